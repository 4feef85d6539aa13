// Housing and strikes: residences bring forth free units until their beds are used up (a step of row 4),
// and the unskilled population that outgrows the beds goes on strike until there are beds again (row 19 and
// every finished residence).

#include <algorithm>
#include <cstdint>

#include "qx/sim/core/tick.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

constexpr grid::Offset DEFAULT_DOOR{0, 1};
// Spiral cells searched for a new resident's place.
constexpr std::size_t SPAWN_CELLS = 811;
// Units a player may reach through residences: a fixed cap in small games, a share of a larger one beyond.
constexpr std::size_t SMALL_GAME = 5;
constexpr std::size_t SMALL_GAME_UNITS = 2500;
constexpr std::size_t ALL_UNITS = 10000;
constexpr std::uint64_t STRIKE_PERIOD = 32;

// Integer division: four players get 2500 units each, five get 2000 and eight get 1250. Zero
// players take the first branch, so nothing is divided by zero.
std::size_t unit_limit(std::size_t players) {
    return players < SMALL_GAME ? SMALL_GAME_UNITS : ALL_UNITS / players;
}

// A unit that may sit down: idle, visible, empty-handed and standing.
bool may_strike(const Vesker& v, std::uint8_t player, std::uint8_t kind) {
    // A striker's task is Strike, not Idle, so it cannot be picked a second time, nor while it is
    // still ending its strike.
    return v.player == player && v.kind == kind && v.task.is<task::Idle>() && v.visible && !v.carrying &&
           v.path.empty();
}

// Sitting down and getting up both start from the same animation; only the flag in the task tells
// them apart.
void start_strike_anim(World& w, Vesker& v, bool ending) {
    v.task = task::Strike{ending};
    v.anim = w.rules->strike_begin_anim;
    v.anim_ticks = 0;
}

}  // namespace

std::uint8_t World::residents_of(const Building& b) const {
    const BuildingRule* rule = rules->building(b.race, b.kind);
    return rule ? rule->beds : 0;
}

void World::spawn_residents(std::size_t index) {
    const Building& b = buildings.at(index);
    const BuildingRule* rule = rules->building(b.race, b.kind);
    // Each bed brings forth one unit: residents counts up to the rule's beds, and next_resident
    // spaces the births.
    if (!rule || !b.done || b.site || rule->beds == 0 || b.residents >= rule->beds || b.next_resident > tick)
        return;
    const std::uint8_t player = b.player;
    // With an interval of 0, a try at tick 100 allows the next one at tick 129.
    const std::uint64_t next = tick + TICKS_PER_SECOND * std::uint64_t{rule->resident_interval} + 29;
    const std::optional<grid::Pos> cell = [&]() -> std::optional<grid::Pos> {
        // Units of every kind count here, not just the free ones.
        const auto own_units = static_cast<std::size_t>(std::count_if(
            veskers.begin(), veskers.end(), [&](const Vesker& v) { return v.player == player; }));
        if (own_units >= unit_limit(players.size())) return std::nullopt;
        const grid::Offset o = rule->door.value_or(DEFAULT_DOOR);
        const std::int64_t dx = std::int64_t{b.pos.x} + o.dx, dy = std::int64_t{b.pos.y} + o.dy;
        if (!grid.contains(dx, dy)) return std::nullopt;
        const grid::Pos door{static_cast<std::uint16_t>(dx), static_cast<std::uint16_t>(dy)};
        // The region numbers read below must be current, or the newcomer could be matched to an
        // outdated region.
        if (regions_dirty) update_regions();
        const auto standing = approach(door.x, door.y);
        if (!standing) return std::nullopt;
        // Candidate cells must share the region of the standing cell found for the door, which
        // keeps a newcomer from appearing somewhere cut off from its home.
        const std::uint32_t region = regions.at(grid.index(*standing));
        const auto steps = spiral_in_force();
        for (std::size_t k = 0; k < steps.size() && k < SPAWN_CELLS; ++k) {
            const std::int64_t x = std::int64_t{door.x} + steps[k].dx;
            const std::int64_t y = std::int64_t{door.y} + steps[k].dy;
            if (!grid.contains(x, y)) continue;
            const std::size_t c = grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
            if (blocked[c] || footprint[c] || claimed[c] || territory[c] != player || regions[c] != region)
                continue;
            // Cells beyond the end of the crowd table count as empty.
            if (c < crowd.count.size() && crowd.count[c] != 0) continue;
            return grid::Pos{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
        }
        return std::nullopt;
    }();
    if (cell) {
        add_vesker(rules->free_kind, player, cell->x, cell->y);
        // Only a unit that was placed uses up a bed.
        ++buildings[index].residents;
    }
    // The timer is set after a failed try too, so a full house limit or a crowded door costs one
    // search per interval, not one per tick.
    buildings[index].next_resident = next;
}

// Brings the number of strikers in line with the housing. Strikers keep their kind and so stay in
// the free count: 20 unskilled units, 3 strikers and 12 beds give a surplus of 5, and five more
// sit down. The next call then finds 20 - 8 - 12 = 0 and changes nothing.
void World::balance_strike(std::uint8_t p) {
    if (p >= players.size()) return;
    const Rules& r = *rules;
    std::int64_t free = 0;
    for (const Vesker& v : veskers)
        if (v.player == p && (v.kind == r.carrier_kind || v.kind == r.free_kind)) ++free;
    std::int64_t beds = players[p].start_beds;
    for (const Building& b : buildings)
        if (b.player == p && b.done && !b.site) beds += residents_of(b);
    std::vector<std::uint32_t>& strikers = players[p].strikers;
    std::int64_t surplus = free - static_cast<std::int64_t>(strikers.size()) - beds;
    if (surplus > 0) {
        // Free units first, then carriers.
        for (const std::uint8_t kind : {r.free_kind, r.carrier_kind})
            for (std::size_t i = 0; i < veskers.size(); ++i) {
                if (surplus == 0) return;
                if (!may_strike(std::as_const(veskers)[i], p, kind)) continue;
                Vesker& v = veskers[i];
                start_strike_anim(*this, v, false);
                strikers.push_back(v.id);
                --surplus;
            }
    } else if (surplus < 0) {
        // The last to strike resumes first; ids of units gone are just dropped.
        const auto k = std::min<std::size_t>(strikers.size(), static_cast<std::size_t>(-surplus));
        // With 10 strikers and a surplus of -2, two resume; with 1 striker and -5, just that one.
        for (std::size_t n = 0; n < k; ++n) {
            const std::uint32_t id = strikers.back();
            strikers.pop_back();
            if (Vesker* v = vesker(id)) start_strike_anim(*this, *v, true);
        }
    }
}

void World::tick_strikes() {
    // Runs at ticks 0, 32, 64 and so on.
    if (tick % STRIKE_PERIOD != 0) return;
    for (std::size_t p = 0; p < players.size() && p <= 0xFF; ++p)
        balance_strike(static_cast<std::uint8_t>(p));
}

void World::end_strike_now(std::size_t vesker) {
    Vesker& v = veskers.at(vesker);
    // The id must leave the list, or balance_strike would go on subtracting a unit that no longer
    // strikes.
    if (v.player < players.size()) std::erase(players[v.player].strikers, v.id);
    v.task = task::Idle{};
    v.anim.reset();
}

}  // namespace qx::sim
