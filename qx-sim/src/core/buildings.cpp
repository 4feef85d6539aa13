// Buildings: look-up by cell, their piles and patches at creation.

#include <vector>

#include "qx/sim/world.hpp"

namespace qx::sim {

// A pile place whose cell falls off the map is left out, so positions in the result need not match
// positions in the rule table. The sums are taken in 64 bits: a building at x 0 with an offset of
// -1 gives -1, which fails the grid test instead of wrapping to 65535.
std::vector<Pile> World::piles_for(const Building& b) const {
    std::vector<Pile> out;
    for (const PilePlace& place : rules->pile_places(b.race, b.kind)) {
        const std::int64_t x = std::int64_t{b.pos.x} + place.dx;
        const std::int64_t y = std::int64_t{b.pos.y} + place.dy;
        if (!grid.contains(x, y)) continue;
        Pile pile;
        pile.cell = {static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
        pile.good = place.good;
        pile.input = place.input;
        pile.storage = place.storage;
        pile.trade = place.trade;
        out.push_back(pile);
    }
    return out;
}

// Gives one state per patch rule, in rule order. Of the rules with a negative group the first runs
// and the others are hidden, unless the building class is 2, where the first 255 run. Three such
// rules give Running, Hidden, Hidden, or three times Running for class 2. A kind the race lacks
// gives an empty list.
std::vector<PatchState> World::patches_for(std::uint8_t player, std::uint8_t kind) const {
    const std::uint8_t race = players.at(player).race;
    std::vector<PatchState> out;
    if (!rules->has_building(race, kind)) return out;
    const bool many_run = rules->building_class(race, kind) == 2;
    std::size_t ungrouped = 0;
    for (const PatchRule& rule : rules->patch_rules(race, kind)) {
        if (rule.group < 0) {
            const bool runs = ungrouped == 0 || (many_run && ungrouped < 255);
            ++ungrouped;
            if (runs)
                out.push_back(patch_state::Running{tick});
            else
                out.push_back(patch_state::Hidden{});
        } else if (rule.start_visible) {
            out.push_back(patch_state::Resting{});
        } else {
            out.push_back(patch_state::Hidden{});
        }
    }
    return out;
}

const Building* World::building_at(std::uint16_t x, std::uint16_t y) const {
    const Rules& tables = *rules;
    for (const Building& b : buildings) {
        // Compared without wrapping, so a building at one edge never covers cells at the other.
        for (const grid::Offset o : tables.footprint(b.race, b.kind))
            if (std::int64_t{b.pos.x} + o.dx == x && std::int64_t{b.pos.y} + o.dy == y) return &b;
    }
    return nullptr;
}

}  // namespace qx::sim
