// Unit groups: the ten groups of each player, their membership mirrored in the units' group fields, the
// sweep that drops members who may no longer belong, the formation a leader keeps, and the squads a map
// script sends off to vanish.

#include <algorithm>
#include <utility>
#include <vector>

#include "qx/sim/core/spiral.hpp"
#include "qx/sim/core/territory.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

constexpr std::size_t MAX_MEMBERS = 100;
constexpr std::uint8_t LEADER_CLASS = 5;
// Bit 11 of a group field: the unit's group had a leader when the unit was in it as the leader joined.
constexpr std::uint16_t LED = 1u << 11;
// Bits 12 to 15 hold the number of the group the unit leads, above the membership bits and LED;
// the leader of group 3 has 8 + 12288 = 12296.
constexpr int LEADS_SHIFT = 12;
constexpr std::uint64_t FORMATION_PERIOD = 45;
// Spiral entries 1 to 99 give a leader's formation cells.
constexpr std::size_t FORMATION_ENTRIES = 100;
// A vanishing unit leaves once it stands this close to its place.
constexpr std::uint32_t VANISH_REACH = 3;

std::uint16_t member_bit(std::uint8_t group) {
    return static_cast<std::uint16_t>(1u << group);
}

// The number of the group the unit leads; 0 for none.
std::uint8_t leads(std::uint16_t field) {
    return static_cast<std::uint8_t>((field >> LEADS_SHIFT) & 0xF);
}

bool valid_group(std::uint8_t group) {
    return group >= 1 && group <= GROUPS;
}

// The group field and owner of the vesker or vehicle with the id; null when neither exists.
struct Unit {
    // Points into the unit itself, so it holds only until units are added or removed.
    std::uint16_t* group = nullptr;
    std::uint8_t player = 0;
};

Unit find_unit(World& w, std::uint32_t id) {
    if (Vesker* v = w.vesker(id)) return {&v->group, v->player};
    if (const auto i = w.vehicle_index(id)) return {&w.vehicles[*i].group, w.vehicles[*i].player};
    return {};
}

}  // namespace

// A vesker already listed in `dead` fails even while it can still be found by id, and so does an
// id that names neither a vesker nor a vehicle.
bool World::member_ok(std::uint8_t player, std::uint32_t id) const {
    if (const Vesker* v = vesker(id)) {
        const Rules& r = *rules;
        const bool kind_ok = r.specialist(v->kind) || r.sendable[v->kind] || v->kind == r.priest_kind ||
                             v->kind == r.dark_gardener_kind;
        return v->player == player && kind_ok && v->visible && !v->task.is<task::Garrison>() &&
               std::find(dead.begin(), dead.end(), id) == dead.end();
    }
    if (const auto i = vehicle_index(id)) {
        const Vehicle& v = vehicles[*i];
        return v.player == player && v.usable();
    }
    return false;
}

// Takes the id off the list first, so a unit that no longer exists still leaves it. A plain member
// then loses just this group's bit; a leader loses its whole field, and LED is cleared from those
// who remain.
void World::drop_member(std::uint8_t player, std::uint8_t group, std::uint32_t id) {
    World& w = *this;
    if (player >= w.players.size() || !valid_group(group)) return;
    Group& g = w.players[player].groups.at(group - 1);
    const auto it = std::find(g.members.begin(), g.members.end(), id);
    if (it == g.members.end()) return;
    g.members.erase(it);
    const Unit unit = find_unit(w, id);
    if (!unit.group) return;
    if (leads(*unit.group) != group) {
        *unit.group = static_cast<std::uint16_t>(*unit.group & ~member_bit(group));
        return;
    }
    *unit.group = 0;
    g.leader = false;
    for (const std::uint32_t other : g.members)
        if (const Unit m = find_unit(w, other); m.group)
            *m.group = static_cast<std::uint16_t>(*m.group & ~LED);
}

void World::leave_groups(std::uint32_t id) {
    const Unit unit = find_unit(*this, id);
    if (!unit.group) return;
    // A copy, because drop_member changes the field while the loop still reads it.
    const std::uint16_t field = *unit.group;
    for (std::uint8_t g = 1; g <= GROUPS; ++g)
        if ((field & member_bit(g)) != 0) drop_member(unit.player, g, id);
    // Nothing above adds or removes units, so the field is still where it was.
    *unit.group = 0;
}

// Replaces the members with up to 100 of the ids that pass member_ok. Each unit first leaves all
// its groups, so an id given twice is listed once, at its later place.
void World::assign_group(std::uint8_t player, std::uint8_t group, std::span<const std::uint32_t> ids) {
    World& w = *this;
    if (player >= w.players.size() || !valid_group(group)) return;
    // Looked up afresh after each call that may touch the groups.
    const auto target = [&]() -> Group& { return w.players[player].groups.at(group - 1); };
    // Goes through drop_member so that the old members' group fields lose their bits too.
    while (!target().members.empty())
        w.drop_member(player, group, target().members.back());
    target().leader = false;
    const Rules& r = *w.rules;
    for (const std::uint32_t id : ids) {
        if (!w.member_ok(player, id)) continue;
        w.leave_groups(id);
        const Unit unit = find_unit(w, id);
        Group& g = target();
        if (g.members.size() >= MAX_MEMBERS || (*unit.group & member_bit(group)) != 0) continue;
        Vesker* v = w.vesker(id);
        if (v && r.vesker_class[v->kind] == LEADER_CLASS) {
            // One leader per group: a second one is passed over, having already left its former
            // groups.
            if (v->group != 0 || g.leader) continue;
            v->group = static_cast<std::uint16_t>(member_bit(group) | (group << LEADS_SHIFT));
            v->group_last.reset();
            // The leader is not yet listed, so LED goes to those who joined before it; units later
            // in `ids` get just the member bit.
            for (const std::uint32_t other : g.members)
                if (const Unit m = find_unit(w, other); m.group) *m.group |= LED;
            g.leader = true;
        } else {
            *unit.group |= member_bit(group);
        }
        g.members.push_back(id);
    }
}

std::span<const std::uint32_t> World::group_members(std::uint8_t player, std::uint8_t group) const {
    if (player >= players.size() || !valid_group(group)) return {};
    return players[player].groups.at(group - 1).members;
}

void World::tick_group_sweep() {
    for (std::size_t p = 0; p < players.size(); ++p) {
        const auto player = static_cast<std::uint8_t>(p);
        for (std::uint8_t g = 1; g <= GROUPS; ++g) {
            // Gathered first, since drop_member erases from the very list being read.
            std::vector<std::uint32_t> leaving;
            for (const std::uint32_t id : players[p].groups.at(g - 1).members)
                if (!member_ok(player, id)) leaving.push_back(id);
            for (const std::uint32_t id : leaving) {
                drop_member(player, g, id);
                // A unit that changed owner keeps no trace of this player's groups; the groups of its new
                // owner never listed it.
                if (Vesker* v = vesker(id); v && v->player != player)
                    v->group = 0;
                else
                    leave_groups(id);
            }
        }
    }
}

// Every 45 ticks a leader's soldiers are sent to cells around its goal. An empty group_last marks
// a first round, in which distance does not matter; in later rounds soldiers near enough are left
// alone.
void World::group_step() {
    std::vector<std::size_t> due;
    // A leader's number in bits 12 to 15 makes the field at least 4096; plain members, with LED as
    // their highest bit, stay below.
    for (std::size_t i = 0; i < veskers.size(); ++i)
        if (const Vesker& v = veskers.raw(i); v.group >= (1u << LEADS_SHIFT) && v.group_next <= tick)
            due.push_back(i);
    const Rules& r = *rules;
    const auto steps = spiral::spiral();
    for (const std::size_t leader : due) {
        Vesker& lead = veskers[leader];
        lead.group_next = tick + FORMATION_PERIOD;
        const std::uint8_t g = leads(lead.group);
        std::vector<std::uint32_t> members;
        if (valid_group(g) && lead.player < players.size())
            members = players[lead.player].groups[g - 1].members;
        const std::size_t n = members.size();
        // A leader on its own forgets its last goal, so members who join later are first ordered
        // regardless of distance.
        if (n <= 1) {
            lead.group_last.reset();
            continue;
        }
        // The allowed distance grows with the square root of the group's size: 16 members give 12
        // / 4 + 3 = 6.
        const auto threshold = static_cast<std::uint32_t>(territory::isqrt(9 * std::uint64_t{n}) / 4 + 3);
        const grid::Pos goal = lead.path.empty() ? lead.pos : lead.path.back();
        const grid::Pos leader_pos = lead.pos;
        const std::uint32_t leader_id = lead.id;
        const bool had_last = lead.group_last.has_value();
        const std::uint32_t region = vesker_region(leader);

        // The goal is listed even when it lies outside the leader's region, so the list is never
        // empty and the cursor's modulo never divides by zero.
        std::vector<grid::Pos> cells{goal};
        if (const std::size_t at = grid.index(goal);
            region != NO_REGION && at < regions.size() && regions[at] == region) {
            // Doubling the spiral step leaves gaps between units: from goal (20, 20) a step of (1,
            // 0) gives (22, 20). Cells off the map or in other regions are passed over, so fewer
            // than n may be found.
            for (std::size_t k = 1; k < FORMATION_ENTRIES && k < steps.size() && cells.size() < n; ++k) {
                const std::int64_t cx = std::int64_t{goal.x} + 2 * std::int64_t{steps[k].dx};
                const std::int64_t cy = std::int64_t{goal.y} + 2 * std::int64_t{steps[k].dy};
                if (!grid.contains(cx, cy)) continue;
                const grid::Pos cell{static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
                if (const std::size_t c = grid.index(cell); c < regions.size() && regions[c] == region)
                    cells.push_back(cell);
            }
        }

        std::size_t cursor = 0;
        for (const std::uint32_t id : members) {
            if (id == leader_id) continue;
            const auto m = vesker_index(id);
            if (!m || !r.soldier[veskers[*m].kind]) continue;
            const grid::Pos cell = cells[cursor];
            // Moves on before the checks below, so a soldier left alone still uses up its cell;
            // with fewer cells than soldiers it wraps and cells are shared.
            cursor = (cursor + 1) % cells.size();
            const Vesker& member = veskers[*m];
            if (had_last) {
                const auto* fight = std::get_if<task::Fight>(&member.task);
                // A fighting soldier is judged by the place it guards, so being drawn away from it
                // does not by itself bring a new order.
                const grid::Pos ref = fight ? fight->guard : member.pos;
                if (grid::distance(ref, leader_pos) <= threshold || grid::distance(ref, cell) <= threshold)
                    continue;
            }
            if (!member.task.is<task::Idle>() && !member.task.is<task::Go>() &&
                !member.task.is<task::Fight>())
                continue;
            stop_exploring(*m);
            // Set only when move_near succeeds; the cell is then the soldier's reference in the
            // next round.
            if (move_near(*m, cell.x, cell.y, 2)) veskers[*m].task = task::Fight{.guard = cell};
        }
        veskers[leader].group_last = goal;
    }
}

// An entry ends when its unit is gone, has arrived or no longer has a Fight task. In the last two
// cases the unit is hidden and listed in `dead`, wherever it stands, and remove_dead runs after
// the loop.
void World::squad_step() {
    if (vanishing.empty()) return;
    std::vector<std::uint32_t> leaving;
    std::erase_if(vanishing, [&](const std::pair<std::uint32_t, grid::Pos>& entry) {
        const Vesker* v = vesker(entry.first);
        if (!v) return true;
        // The path must be empty as well, so a unit merely passing within 3 cells walks on.
        const bool arrived = v->path.empty() && grid::distance(v->pos, entry.second) <= VANISH_REACH;
        if (!v->task.is<task::Fight>() || arrived) {
            leaving.push_back(entry.first);
            return true;
        }
        return false;
    });
    for (const std::uint32_t id : leaving) {
        Vesker* v = vesker(id);
        if (!v) continue;
        v->visible = false;
        // Listed once: a unit named twice must not be given up twice.
        if (std::find(dead.begin(), dead.end(), id) == dead.end()) dead.push_back(id);
    }
    remove_dead();
}

}  // namespace qx::sim
