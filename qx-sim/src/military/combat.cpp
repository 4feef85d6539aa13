// Combat: the unit grid, the enemy search, and the threat and animal look-ups.

#include <algorithm>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "qx/sim/military/combat.hpp"
#include "qx/sim/transport/vehicle.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

// ---- the unit grid and the enemy search ----

std::uint8_t World::fight_class_of(std::size_t vesker) const {
    return rules->fight_class[veskers.raw(vesker).kind];
}

std::uint8_t World::unit_kind_of(std::size_t vesker) const {
    return rules->unit_kind[veskers.raw(vesker).kind];
}

// Answers from dead_sorted, a sorted copy of dead, by binary search. Although const, it brings
// dead_sorted and dead_mirrored up to date as it runs, so two threads must not call it at the same
// time.
bool World::is_dead(std::uint32_t id) const {
    // The list only grows between removals, so the mirror takes in the new entries; a list that shrank or
    // was replaced (its first or last mirrored entry no longer mirrored) is mirrored afresh.
    const auto mirrored = [&](std::uint32_t x) {
        return std::binary_search(dead_sorted.begin(), dead_sorted.end(), x);
    };
    // With dead = {7, 3} mirrored and 9 pushed, 7 and 3 are both still found, so just the 9 is
    // taken in. If dead had become {4, 5, 6}, the 4 would not be found and the mirror would start
    // again from nothing.
    if (dead.size() < dead_mirrored ||
        (dead_mirrored > 0 && (!mirrored(dead.front()) || !mirrored(dead[dead_mirrored - 1])))) {
        dead_sorted.clear();
        dead_mirrored = 0;
    }
    // With no new entries the sort is skipped, so repeated questions between two deaths cost a few
    // binary searches.
    if (dead_mirrored < dead.size()) {
        dead_sorted.insert(dead_sorted.end(), dead.begin() + static_cast<std::ptrdiff_t>(dead_mirrored),
                           dead.end());
        std::sort(dead_sorted.begin(), dead_sorted.end());
        dead_mirrored = dead.size();
    }
    return mirrored(id);
}

void World::rebuild_units() {
    // Blocks are 16 by 16 cells, rounded up so that the last cells have one too: a size of 100
    // gives 115 / 16 = 7 per row, and x = 99 falls in block 6.
    const std::uint64_t per_row = (std::uint64_t{grid.size} + 15) / 16;
    if (units.per_row.value != per_row || units.blocks.size() != per_row * per_row) {
        units.per_row = per_row;
        units.blocks.assign(static_cast<std::size_t>(per_row * per_row), {});
    } else {
        // Clearing keeps the memory of each block for the next rebuild.
        for (auto& block : units.blocks)
            block.clear();
    }
    // While a shaman is about, the workers it hunts must be found too. One pass files the fighters and
    // looks for a shaman; only when it finds one are the blocks filled again with everyone.
    const Rules& r = *rules;
    const auto file = [&](bool everyone) {
        bool shaman = false;
        for (std::size_t i = 0; i < veskers.size(); ++i) {
            const Vesker& v = veskers.raw(i);
            // Looked at before the filters below, so a shaman that is invisible or in a garrison
            // also brings the workers in.
            shaman = shaman || r.fight_class[v.kind] == combat::SHAMAN;
            if (!everyone && r.unit_kind[v.kind] < 2) continue;
            // The grid check also guards the block index: a position outside could point past the
            // last block.
            if (!v.visible || v.task.is<task::Garrison>() || !grid.contains(v.pos.x, v.pos.y)) continue;
            // With 7 blocks per row, the cell (35, 20) goes to 7 * 1 + 2 = block 9.
            const std::size_t block = static_cast<std::size_t>(per_row * (v.pos.y / 16) + v.pos.x / 16);
            // Blocks hold places in the vesker table, not ids, so they go stale when veskers are
            // removed, until the next rebuild.
            units.blocks[block].push_back(static_cast<std::uint32_t>(i));
        }
        return shaman;
    };
    if (file(false)) {
        for (auto& block : units.blocks)
            block.clear();
        file(true);
    }
}

namespace {

// A player number outside the table is on nobody's team, not even its own, which is why callers
// compare the numbers themselves first.
bool same_team(const std::vector<Player>& players, std::uint8_t a, std::uint8_t b) {
    return a < players.size() && b < players.size() && players[a].team == players[b].team;
}

// The two competitions of the enemy search: the nearest target by (distance, id), and the best target in
// reach by (priority, nearer, lower id).
struct Competition {
    std::uint32_t reach = 0;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> nearest{};
    std::optional<std::tuple<std::uint8_t, std::uint32_t, std::uint32_t>> best{};

    // Every offer competes for nearest, but only those within reach compete for best. With a reach
    // of 2, a priority 3 target at distance 2 beats a priority 0 target at distance 1 for best,
    // while the latter stays nearest.
    void offer(std::uint32_t d, std::uint32_t id, std::uint8_t priority) {
        if (!nearest || std::pair(d, id) < *nearest) nearest = std::pair(d, id);
        if (d > reach) return;
        // The empty tuple merely gives the names something to bind to; the test of best comes
        // first, so its zeros are never compared.
        const auto& [bp, bd, bid] = best.value_or(std::tuple<std::uint8_t, std::uint32_t, std::uint32_t>{});
        if (!best || priority > bp || (priority == bp && std::pair(d, id) < std::pair(bd, bid)))
            best = std::tuple(priority, d, id);
    }
    // A target in reach wins over a nearer one of lower priority; nearest counts only when nothing
    // is in reach.
    EnemySearch result() const {
        if (best) return {EnemySearch::Kind::InReach, std::get<2>(*best)};
        if (nearest) return {EnemySearch::Kind::Approach, nearest->second};
        return {};
    }
};

}  // namespace

combat::Priority World::target_ok(std::size_t attacker, std::size_t target) const {
    if (attacker >= veskers.size() || target >= veskers.size()) return {};
    const Vesker& a = veskers[attacker];
    const Vesker& t = veskers[target];
    if (!t.visible || t.task.is<task::Garrison>()) return {};
    const std::uint8_t c = fight_class_of(attacker);
    // A guard outside its fort is met only by swordsmen.
    if (t.task.is<task::Guard>() && c != combat::SWORDSMAN) return {};
    if (t.player == a.player || same_team(players, a.player, t.player)) return {};
    // effects[4] is the tick at which that effect ends: at that very tick the unit can be chosen
    // again.
    if (t.camouflaged || tick < t.effects[4]) return {};
    // The dead stay in the table until remove_dead runs, so a unit killed earlier in the tick has
    // to be passed over here.
    if (is_dead(t.id)) return {};
    return combat::priority(c, unit_kind_of(target));
}

// Units, vehicles, manakopters and fort doors are offered to one competition, so their priorities
// are weighed directly against each other and the order of the loops does not matter as long as
// ids differ.
EnemySearch World::find_enemy(std::size_t attacker) const {
    if (attacker >= veskers.size()) return {};
    const std::uint8_t c = fight_class_of(attacker);
    if (!combat::searching(c)) return {};
    const combat::ClassValues values = combat::class_values(c);
    const grid::Pos at = veskers[attacker].pos;
    const std::uint8_t player = veskers[attacker].player;
    // Both bounds belong to the range; a target closer than the minimum is left out altogether,
    // even as one to approach.
    const auto within = [&](std::uint32_t d) { return d >= values.minimum && d <= values.radius; };
    Competition competition{.reach = values.reach};

    units.for_each_near(at, values.radius, [&](std::uint32_t t) {
        if (t == attacker || t >= veskers.size()) return;
        const std::uint32_t d = grid::distance(at, veskers[t].pos);
        if (!within(d)) return;
        const combat::Priority p = target_ok(attacker, t);
        if (p.ok) competition.offer(d, veskers[t].id, p.value);
    });
    const bool machine_hunter = c == combat::SWORDSMAN || c == combat::BOWMAN || c == combat::SQUAD_LEADER ||
                                c == combat::MEDIC || c == combat::AXE_WARRIOR;
    for (std::size_t i = 0; i < vehicles.size(); ++i) {
        const Vehicle& v = vehicles[i];
        const std::uint32_t d = grid::distance(at, v.pos);
        if (!within(d) || !vehicle_target_ok(attacker, i)) continue;
        const bool machine = v.kind == vehicle_kind::WAR_MACHINE || v.kind == vehicle_kind::CART;
        // War machines and carts get 3 from the classes listed above; other vehicles, and other
        // attackers, get 0.
        competition.offer(d, v.id, machine_hunter && machine ? 3 : 0);
    }
    if (c == combat::BOWMAN)
        for (const Manakopter& k : manakopters) {
            const std::uint32_t d = grid::distance(at, k.pos);
            if (!within(d) || k.hp == 0 || k.player == player || same_team(players, player, k.player))
                continue;
            competition.offer(d, k.id, 3);
        }
    if (c == combat::SWORDSMAN)
        for (std::size_t b = 0; b < buildings.size(); ++b) {
            // A cheap first test on the building's own position. The 8 cells of slack allow for a
            // door that lies nearer than that position; the door's exact distance is tested below.
            // A building whose door lay further off than this could be missed.
            if (grid::distance(at, buildings[b].pos) > values.radius + 8) continue;
            const auto door = door_target(attacker, b);
            if (!door) continue;
            const std::uint32_t d = grid::distance(at, *door);
            // A door's 6 outranks the 3 of machines and manakopters, once it is within reach.
            if (within(d)) competition.offer(d, buildings[b].id, 6);
        }
    return competition.result();
}

// ---- threat and animal look-ups ----

// The state bits of animal_at follow the alternatives' order.
static_assert(std::is_base_of_v<std::variant<animal_state::Roam, animal_state::Hunted, animal_state::Dead>,
                                AnimalState>);

std::optional<std::pair<std::uint32_t, grid::Pos>> World::threat(
    std::size_t animal, std::uint32_t radius, std::optional<std::uint8_t> ignore_race) const {
    if (animal >= animals.size()) return std::nullopt;
    const grid::Pos at = animals[animal].pos;
    std::optional<std::pair<std::uint32_t, grid::Pos>> best;
    for (const Vesker& v : veskers) {
        if (!v.visible) continue;
        // With a race to ignore, units of players outside the table are skipped as well, since
        // their race cannot be looked up.
        if (ignore_race && (v.player >= players.size() || players[v.player].race == *ignore_race)) continue;
        const std::uint32_t d = grid::distance(at, v.pos);
        if (d > radius) continue;
        // Equal distances are settled by the smaller y, then the smaller x, so table order has no
        // say: at distance 3, (10, 4) wins over (2, 5).
        if (!best ||
            std::tuple(d, v.pos.y, v.pos.x) < std::tuple(best->first, best->second.y, best->second.x))
            best = std::pair(d, v.pos);
    }
    return best;
}

// Bit 0 of states admits Roam, bit 1 Hunted and bit 2 Dead, so 5 asks for roaming or dead animals.
// Of several on the cell the lowest id wins; the result is a place in the table, not an id.
std::optional<std::size_t> World::animal_at(grid::Pos cell, std::uint8_t states) const {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < animals.size(); ++i) {
        const Animal& a = animals[i];
        if (a.pos != cell || ((states >> a.state.index()) & 1u) == 0) continue;
        if (!found || a.id < animals[*found].id) found = i;
    }
    return found;
}

}  // namespace qx::sim
