/*
 * Links text elements to the icons beside them and counts the figures that those texts show for
 * one player. The function assign works on the screen's layout alone, while collect goes through
 * the world's buildings, stacks and veskers; the two meet only in the Stat index. Values::text
 * then turns one collected figure into its printed form.
 */
#include "qx/ui/stats.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

namespace qx::ui::stats {

namespace {

// The icon element id of each figure, in figure order.
constexpr std::array<std::uint16_t, 11> ICONS{1663, 1675, 1641, 2330, 2326, 1774,
                                              1772, 2328, 1449, 1418, 1874};

// The goods each stock figure counts.
struct Counted {
    std::string_view good;
    Stat figure;
};
// Several goods may feed one figure, so swords and bows add up under WEAPONS. A name that the
// rules lack is skipped by collect.
constexpr std::array<Counted, 10> GOODS{{
    {"GOOD_BOARD", BOARDS},
    {"GOOD_STONE", STONE},
    {"GOOD_GOLDBAR", GOLD_BARS},
    {"GOOD_SWORD", WEAPONS},
    {"GOOD_BOW", WEAPONS},
    {"GOOD_BATTLEAXE", WEAPONS},
    {"GOOD_BLOWGUN", WEAPONS},
    {"GOOD_BACKPACKCATAPULT", WEAPONS},
    {"GOOD_BREAD", FOOD},
    {"GOOD_FISH", FOOD},
}};
constexpr Counted MEAT{"GOOD_MEAT", FOOD};

// The base of the strength figure by the number of players, 1 to 8.
constexpr std::array<std::uint32_t, 8> STRENGTH_BASE{153, 128, 109, 96, 85, 76, 69, 64};

}  // namespace

// Halves the part above 100: 180 gives 140.
std::uint32_t second_strength(std::uint32_t strength) {
    // Below 100 % the second figure stays at 100: the difference must not wrap.
    return (strength > 100 ? strength - 100 : 0) / 2 + 100;
}

// Weighs c twice as much as a and b, adds the base, then flattens high results. With a 1000, b
// 500, c 200 and 2 players, k is 486 + 128 = 614; the knees make it 371, then 313, and the result
// is 122 percent.
std::uint32_t strength_percent(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::size_t players) {
    const std::size_t q = std::clamp<std::size_t>(players, 1, 8);
    // Sums over u8 values: 64 bits never wrap here.
    std::uint64_t k = ((a + b) * 256 + c * 512 + 120) / 1000 + STRENGTH_BASE[q - 1];
    // The knees must rise, since each works on the result of the one before and halves what still
    // lies above it.
    for (const std::uint64_t knee : {128u, 256u, 320u})
        if (k > knee) k = (k - knee) / 2 + knee;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(k * 100 / 256, 0xFFFFFFFFu));
}

// Gives each text the figure of the closest icon it lies below or to the right of; a text near no
// listed icon gets no role.
Roles assign(const Screens& screens) {
    Roles roles;
    if (screens.size() < 2) return roles;
    const auto& elements = screens[1].elements;
    for (std::size_t t = 0; t < elements.size(); ++t) {
        const Element& text = elements[t];
        if (text.kind != kind::TEXT) continue;
        std::optional<std::pair<int, Stat>> best;  // (gap, figure)
        for (const Element& icon : elements) {
            if (icon.kind != kind::ICON) continue;
            const auto found = std::ranges::find(ICONS, element_id(icon));
            if (found == ICONS.end()) continue;
            const auto figure = static_cast<Stat>(found - ICONS.begin());
            const int tx = text.x, ty = text.y, ix = icon.x, iy = icon.y;
            std::optional<int> gap;
            // Below means at most 4 units sideways and a gap of 0 to 16: an icon at y 10 with
            // height 20 and a text at y 34 have a gap of 4. To the right allows 2 units up or down
            // and a gap under 7.
            if (std::abs(tx - ix) <= 4 && ty >= iy + icon.height && ty - iy - icon.height <= 16)
                gap = ty - iy - icon.height;
            else if (std::abs(ty - iy) <= 2 && tx >= ix + icon.width && tx - ix - icon.width < 7)
                gap = tx - ix - icon.width;
            // On equal gaps the icon that comes first among the elements stays.
            if (gap && (!best || *gap < best->first)) best = std::pair{*gap, figure};
        }
        if (best) roles[{1, t}] = best->second;
    }
    return roles;
}

// The world must have its rules set, as they are read at once. A player number outside the world
// still gets a result, with race, starting beds and mana taken as 0.
Values collect(const sim::World& world, std::uint8_t player) {
    Values out;
    const sim::Rules& rules = *world.rules;
    // One entry for each value a one-byte good can take, so stock can index it without a check.
    std::array<std::optional<Stat>, 256> stock_of{};
    const auto known = [&](const Counted& c) {
        const auto it = std::ranges::find(rules.good_names, c.good);
        if (it != rules.good_names.end() && it - rules.good_names.begin() < 256)
            stock_of[static_cast<std::size_t>(it - rules.good_names.begin())] = c.figure;
    };
    for (const Counted& c : GOODS)
        known(c);
    known(MEAT);
    // Marks the figure as present even when n is 0, which keeps an empty pile apart from no pile
    // at all.
    const auto add = [&](Stat figure, std::uint32_t n) {
        out.present[figure] = true;
        out.figures[figure] += n;
    };
    const auto stock = [&](std::uint8_t good, std::uint32_t n) {
        if (const auto figure = stock_of[good]) add(*figure, n);
    };

    const bool in_game = player < world.players.size();
    const std::uint8_t race = in_game ? world.players[player].race : 0;
    std::uint64_t a = 0, b = 0, c = 0;
    std::uint32_t beds = in_game ? world.players[player].start_beds : 0;
    for (const sim::Building& building : world.buildings) {
        if (building.player != player) continue;
        // Piles count on unfinished buildings too; beds and strength come only from finished ones.
        for (const sim::Pile& pile : building.piles)
            stock(pile.good, pile.amount);
        if (!building.done) continue;
        if (const sim::BuildingRule* rule = rules.building(race, building.kind)) {
            beds += rule->beds;
            a += rule->strength[0];
            b += rule->strength[1];
            c += rule->strength[2];
        }
    }
    for (const sim::Stack& s : world.stacks)
        if (s.owner == player) stock(s.good, s.amount);
    for (const sim::Vesker& v : world.veskers) {
        if (v.player != player) continue;
        // A carried good counts as stock in addition to the vesker itself.
        if (v.carrying) stock(*v.carrying, 1);
        if (v.kind == rules.carrier_kind)
            add(CARRIERS, 1);
        else if (rules.soldier[v.kind])
            add(SOLDIERS, 1);
    }
    const std::uint32_t strength = strength_percent(a, b, c, world.players.size());
    out.figures[BEDS] = beds;
    out.figures[STRENGTH] = strength;
    out.figures[STRENGTH_SECOND] = second_strength(strength);
    out.figures[MANA] = in_game ? world.players[player].mana : 0;
    // These four are present for every player, even at 0; the others only once something was
    // counted.
    for (const Stat s : {BEDS, STRENGTH, STRENGTH_SECOND, MANA})
        out.present[s] = true;
    return out;
}

std::optional<std::string> Values::text(Stat figure) const {
    if (figure >= figures.size()) return std::nullopt;
    // Drawn every frame: a plain number without going through the formatter.
    std::string text = std::to_string(figures[figure]);
    if (figure == STRENGTH || figure == STRENGTH_SECOND) text += '%';
    return text;
}

}  // namespace qx::ui::stats
