/*
 * Finds the parts of the two trade screens by id, image and position, and reads a building's trade
 * state and a player's partners for them. The function roles tells which element is which slot,
 * group or partner; group_goods names the goods that fill the nine slots of a group. The parts
 * share no state and meet in these numbers, so slot order here and goods order there must agree.
 */
#include "qx/ui/trade.hpp"

#include <algorithm>
#include <cstdlib>

namespace qx::ui::trade {

namespace {

constexpr std::size_t RACES = 5;
constexpr std::size_t AMOUNTS = 53, STAGES = 54;
// Must match the length of the array that group_goods returns.
constexpr std::size_t SLOTS = 9;
constexpr std::uint16_t SLOT_IMAGE = 402, MARK_IMAGE = 155, STAGE_IMAGE = 161;
constexpr std::uint16_t PARTNER = 1549;
using Key = std::optional<std::string_view>;

// The goods that depend on the race: index by race.
Key by_race(std::uint8_t race, std::array<Key, RACES> keys) {
    // A race number past the table has no such good, just like an empty entry.
    return race < RACES ? keys[race] : std::nullopt;
}

}  // namespace

// Maps element indices to roles, in passes where a later one replaces an earlier role of the same
// element. Screens other than the two give an empty result.
Roles roles(const Screens& screens, std::size_t screen) {
    Roles out;
    const formats::Screen* s = screen_at(screens, screen);
    if (s == nullptr || (screen != AMOUNTS && screen != STAGES)) return out;
    const auto& els = s->elements;
    static constexpr std::pair<std::uint16_t, std::uint8_t> GROUPS[] = {
        {1414, 0}, {1428, 1}, {1519, 2}, {1525, 3}};
    // The signed step is carried in the role as it stands; it has to fit eight bits, so 127 is the
    // upper limit.
    static constexpr std::pair<std::uint16_t, std::int8_t> CHANGES[] = {{2334, -1}, {2336, 1},   {2338, -5},
                                                                        {2340, 5},  {2342, 100}, {2345, 0}};
    for (std::size_t i = 0; i < els.size(); ++i) {
        const std::uint16_t id = element_id(els[i]);
        for (const auto& [group_id, group] : GROUPS)
            if (id == group_id) out[i] = Role{RoleKind::Group, group, 0};
        if (screen == AMOUNTS)
            for (const auto& [change_id, step] : CHANGES)
                if (id == change_id) out[i] = Role{RoleKind::Change, 0, step};
    }
    // Picks the elements that pass the test and returns their indices, by x or in reading order.
    // Rows need exactly equal y: (50, 10), (5, 12) and (10, 10) come out as x 10, 50, 5.
    const auto sorted = [&](auto test, bool by_x) {
        std::vector<std::size_t> picked;
        for (std::size_t i = 0; i < els.size(); ++i)
            if (test(els[i])) picked.push_back(i);
        if (by_x)
            std::ranges::stable_sort(picked, {}, [&](std::size_t i) { return els[i].x; });
        else
            std::ranges::stable_sort(picked, {}, [&](std::size_t i) {
                return std::pair{els[i].y, els[i].x};
            });
        return picked;
    };
    // The element of the kind (and image, when given) just below a slot.
    const auto below = [&](const Element& slot, std::uint8_t kind, std::optional<std::uint16_t> image,
                           int reach) -> std::optional<std::size_t> {
        // The element may start from 4 units above the slot's lower edge to 8 below it: a slot at
        // y 100 with height 30 accepts y 126 to 138. The first match in element order is taken,
        // not the nearest.
        const int bottom = int{slot.y} + int{slot.height};
        for (std::size_t j = 0; j < els.size(); ++j) {
            const Element& e = els[j];
            if (e.kind != kind || (image && e.image != *image)) continue;
            if (std::abs(int{e.x} - int{slot.x}) <= reach && bottom - 4 <= int{e.y} && int{e.y} <= bottom + 8)
                return j;
        }
        return std::nullopt;
    };
    if (screen == AMOUNTS) {
        auto slots = sorted([](const Element& e) { return e.kind == 2 && e.image == SLOT_IMAGE; }, false);
        // Slots past the ninth would have no entry in group_goods.
        if (slots.size() > SLOTS) slots.resize(SLOTS);
        for (std::size_t k = 0; k < slots.size(); ++k) {
            const auto slot = static_cast<std::uint8_t>(k);
            out[slots[k]] = Role{RoleKind::Slot, slot, 0};
            // A slot without a text below it keeps its own role and simply has no amount.
            if (const auto text = below(els[slots[k]], 4, std::nullopt, 2))
                out[*text] = Role{RoleKind::SlotAmount, slot, 0};
        }
        // Partners, group marks and stages are looked for on the other screen only.
        return out;
    }
    auto partners = sorted([](const Element& e) { return element_id(e) == PARTNER; }, false);
    // The number is the place in reading order, limited to eight.
    for (std::size_t k = 0; k < partners.size() && k < 8; ++k)
        out[partners[k]] = Role{RoleKind::Partner, static_cast<std::uint8_t>(k), 0};
    // Marks are numbered from left to right, and four at most get a role, as many as GROUPS has
    // groups.
    auto marks = sorted([](const Element& e) { return e.kind == kind::ICON && e.image == MARK_IMAGE; }, true);
    for (std::size_t k = 0; k < marks.size() && k < 4; ++k)
        out[marks[k]] = Role{RoleKind::GroupMark, static_cast<std::uint8_t>(k), 0};
    auto slots =
        sorted([](const Element& e) { return e.kind == kind::PLAIN && e.image == SLOT_IMAGE; }, false);
    if (slots.size() > SLOTS) slots.resize(SLOTS);
    for (std::size_t k = 0; k < slots.size(); ++k) {
        const auto slot = static_cast<std::uint8_t>(k);
        out[slots[k]] = Role{RoleKind::Slot, slot, 0};
        if (const auto stage = below(els[slots[k]], 6, STAGE_IMAGE, 4))
            out[*stage] = Role{RoleKind::SlotStage, slot, 0};
    }
    return out;
}

// Copies the building's amounts and stages, keyed by good; a building without trade gives none.
std::optional<View> view(const render::scene::MapScene& /*scene*/, const sim::Building& building) {
    if (!building.trade) return std::nullopt;
    View v;
    v.race = building.race;
    const sim::Trade& t = *building.trade;
    // The key is one byte: index 256 would become 0 and replace the first good's amount.
    for (std::size_t g = 0; g < t.amount.size() && g < 256; ++g)
        v.amounts[static_cast<std::uint8_t>(g)] = t.amount[g];
    for (std::size_t g = 0; g < t.stage.size() && g < 256; ++g)
        v.stages[static_cast<std::uint8_t>(g)] = t.stage[g];
    return v;
}

// One entry per player: none for the owner, otherwise whether the owner's mask has that player's
// bit. With three players, owner 1 and mask 5, the result is true, none, true.
std::vector<std::optional<bool>> partners(const sim::World& world, std::uint8_t owner) {
    std::vector<std::optional<bool>> out;
    // An owner outside the world has an empty mask, so each entry is false.
    const std::uint16_t mask = owner < world.players.size() ? world.players[owner].partners : 0;
    for (std::size_t k = 0; k < world.players.size(); ++k) {
        if (k == owner)
            out.emplace_back(std::nullopt);
        else
            out.emplace_back(k <= 15 && ((mask >> k) & 1u) != 0);
    }
    return out;
}

// The goods of a group by slot. An empty slot is kept as none instead of closing the gap, so a
// good stays in the same slot whatever the race.
std::array<std::optional<std::string_view>, 9> group_goods(std::uint8_t race, std::uint8_t group) {
    switch (group) {
        case 0:
            return {"GOOD_LOG",     "GOOD_BOARD",   "GOOD_STONE", "GOOD_GOLDBAR", "GOOD_IRONBAR",
                    "GOOD_IRONORE", "GOOD_GOLDORE", "GOOD_COAL",  std::nullopt};
        // Slots 6 and 7 depend on the race: race 1 has mead and honey there, race 0 wine and
        // nothing, race 3 neither.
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
        // For race 2 this reads sword, bow, blowgun, armor, two empty slots, sulfur, gunpowder and
        // a last empty slot.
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
        // A group number above 3 still gives a full array, with only the first two slots filled.
        default:
            return {"GOOD_SWORD", "GOOD_BOW",   std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    }
}

}  // namespace qx::ui::trade
