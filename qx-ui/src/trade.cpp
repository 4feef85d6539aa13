#include "qx/ui/trade.hpp"

namespace qx::ui::trade {

namespace {

constexpr std::size_t RACES = 5;
using Key = std::optional<std::string_view>;

// The goods that depend on the race: index by race.
Key by_race(std::uint8_t race, std::array<Key, RACES> keys) {
    return race < RACES ? keys[race] : std::nullopt;
}

}  // namespace

// The trade panel fills in its roles.
Roles roles(const Screens& /*screens*/, std::size_t /*screen*/) {
    return {};
}

std::optional<View> view(const render::scene::MapScene& /*scene*/, const sim::Building& building) {
    if (!building.trade) return std::nullopt;
    View v;
    v.race = building.race;
    const sim::Trade& t = *building.trade;
    for (std::size_t g = 0; g < t.amount.size() && g < 256; ++g)
        v.amounts[static_cast<std::uint8_t>(g)] = t.amount[g];
    for (std::size_t g = 0; g < t.stage.size() && g < 256; ++g)
        v.stages[static_cast<std::uint8_t>(g)] = t.stage[g];
    return v;
}

std::vector<std::optional<bool>> partners(const sim::World& world, std::uint8_t owner) {
    std::vector<std::optional<bool>> out;
    const std::uint16_t mask = owner < world.players.size() ? world.players[owner].partners : 0;
    for (std::size_t k = 0; k < world.players.size(); ++k) {
        if (k == owner)
            out.emplace_back(std::nullopt);
        else
            out.emplace_back(k <= 15 && ((mask >> k) & 1u) != 0);
    }
    return out;
}

std::array<std::optional<std::string_view>, 9> group_goods(std::uint8_t race, std::uint8_t group) {
    switch (group) {
        case 0:
            return {"GOOD_LOG",     "GOOD_BOARD",   "GOOD_STONE", "GOOD_GOLDBAR", "GOOD_IRONBAR",
                    "GOOD_IRONORE", "GOOD_GOLDORE", "GOOD_COAL",  std::nullopt};
        case 1:
            return {
                "GOOD_BREAD",
                "GOOD_FISH",
                "GOOD_MEAT",
                "GOOD_FLOUR",
                "GOOD_GRAIN",
                "GOOD_WATER",
                by_race(race, {"GOOD_WINE", "GOOD_MEAD", "GOOD_TEQUILA", std::nullopt, "GOOD_SUNFLOWEROIL"}),
                by_race(race, {std::nullopt, "GOOD_HONEY", "GOOD_AGAVE", std::nullopt, "GOOD_SUNFLOWER"}),
                std::nullopt};
        case 2:
            return {"GOOD_HAMMER",  "GOOD_SHOVEL", "GOOD_AXE",   "GOOD_SAW",  "GOOD_SCYTHE",
                    "GOOD_PICKAXE", "GOOD_ROD",    std::nullopt, std::nullopt};
        case 3:
            return {"GOOD_SWORD",
                    "GOOD_BOW",
                    by_race(race, {std::nullopt, "GOOD_BATTLEAXE", "GOOD_BLOWGUN", std::nullopt,
                                   "GOOD_BACKPACKCATAPULT"}),
                    "GOOD_ARMOR",
                    std::nullopt,
                    std::nullopt,
                    "GOOD_SULFUR",
                    by_race(race, {"GOOD_AMMO", std::nullopt, "GOOD_GUNPOWDER", std::nullopt,
                                   "GOOD_EXPLOSIVEARROW"}),
                    std::nullopt};
        default:
            return {"GOOD_SWORD", "GOOD_BOW",   std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    }
}

}  // namespace qx::ui::trade
