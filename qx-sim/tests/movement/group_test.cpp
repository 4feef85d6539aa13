/*
 * Checks how units and vehicles join, lead, follow and leave a player's numbered groups.
 * Membership is kept twice, as a list of ids in the group and as bits in each member's own group
 * field, and the tests compare both sides after assigning, dropping and sweeping. A group with a
 * leader also gets formation steps, which give its soldiers a fight task guarding a cell near the
 * leader. A member that dies, hides or changes sides stays listed until the group sweep runs, so
 * tests call the sweep before they look at the list. The last test runs whole ticks in two equal
 * worlds and compares their hashes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "qx/sim/world.hpp"
#include "movement/unit_fixture.hpp"

namespace qx::sim {
namespace {

using namespace testing;

World group_world(const std::vector<std::string>& rows = open_rows(40)) {
    return unit_world(rows);
}

// Returns the id, which can still be looked up after later units are added or removed.
std::uint32_t unit(World& w, std::uint8_t kind, grid::Pos at, std::uint8_t player = 0) {
    return w.add_vesker(kind, player, at.x, at.y);
}

// A finished vehicle of the player at the cell; returns its id.
std::uint32_t vehicle(World& w, grid::Pos at, std::uint8_t player = 0) {
    return w.vehicles[put_machine(w, at, vehicle_kind::WAR_MACHINE, player)].id;
}

// Units and vehicles share one id space, so the id is tried as a unit first and then as a vehicle.
// It must belong to one that still exists. In the field, bit g marks group g, bit 11 marks a
// member that was there before the leader joined, and the bits from 12 up hold the number of the
// group a leader leads.
std::uint16_t field(World& w, std::uint32_t id) {
    if (const Vesker* v = w.vesker(id)) return v->group;
    return w.vehicles.at(*w.vehicle_index(id)).group;
}

// Copies the ids, so a result taken before a later assignment does not change with the group.
std::vector<std::uint32_t> members(const World& w, std::uint8_t player, std::uint8_t group) {
    const auto span = w.group_members(player, group);
    return {span.begin(), span.end()};
}

TEST(GroupMembership, WhoMayBeAMember) {
    World w = group_world();
    const std::uint32_t soldier = unit(w, SOLDIER, {5, 5});
    const std::uint32_t foreign = unit(w, SOLDIER, {6, 5}, 1);
    const std::uint32_t carrier = unit(w, CARRIER, {7, 5});
    const std::uint32_t specialist = unit(w, SPECIALIST, {8, 5});
    const std::uint32_t priest = unit(w, PRIEST, {9, 5});
    const std::uint32_t hidden = unit(w, SOLDIER, {10, 5});
    // Each unsuitable unit differs from the good soldier in a single point, so a failed case names
    // the condition that broke. The garrisoned one, for example, stays visible and is ruled out by
    // its task alone.
    w.vesker(hidden)->visible = false;
    const std::uint32_t garrisoned = unit(w, SOLDIER, {11, 5});
    w.vesker(garrisoned)->task = task::Garrison{};
    const std::uint32_t dying = unit(w, SOLDIER, {12, 5});
    // Only listed as dead; the unit itself is still in the world, so membership has to look at the
    // list as well.
    w.dead.push_back(dying);
    const std::uint32_t machine = vehicle(w, {5, 8});
    const std::uint32_t unfinished = vehicle(w, {6, 8});
    // The vehicle just added is the last one, so this must come before the next vehicle is made.
    w.vehicles.back().needs = {0, 2};
    const std::uint32_t in_yard = vehicle(w, {7, 8});
    w.vehicles.back().yard = 99;
    const std::uint32_t foreign_machine = vehicle(w, {8, 8}, 1);

    const struct {
        std::uint32_t id;
        bool ok;
        const char* what;
    } cases[] = {
        {soldier, true, "own soldier"},
        {foreign, false, "another player's"},
        {carrier, false, "not groupable"},
        {specialist, true, "specialist"},
        {priest, true, "priest"},
        {hidden, false, "invisible"},
        {garrisoned, false, "garrisoned"},
        {dying, false, "listed dead"},
        {machine, true, "finished vehicle"},
        {unfinished, false, "vehicle still needing goods"},
        {in_yard, false, "vehicle in its yard"},
        {foreign_machine, false, "another player's vehicle"},
        {9999, false, "unknown id"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(w.member_ok(0, c.id), c.ok) << c.what;
}

TEST(GroupMembership, AssignmentSkipsUnsuitableIdsAndAddsARepeatedIdOnce) {
    World w = group_world();
    const std::uint32_t a = unit(w, SOLDIER, {5, 5});
    const std::uint32_t b = unit(w, SOLDIER, {6, 5});
    const std::uint32_t carrier = unit(w, CARRIER, {7, 5});
    const std::uint32_t machine = vehicle(w, {5, 8});
    // Of the six ids the carrier, the unknown 4242 and the second `a` fall away, which leaves a, b
    // and machine in the order given.
    const std::vector<std::uint32_t> ids{a, carrier, 4242, b, a, machine};
    w.assign_group(0, 3, ids);
    const auto got = members(w, 0, 3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(std::count(got.begin(), got.end(), a), 1);
    // Group 3 sets bit 3, a field of 8. The skipped carrier keeps 0.
    EXPECT_EQ(field(w, a), 1u << 3);
    EXPECT_EQ(field(w, machine), 1u << 3);
    EXPECT_EQ(field(w, carrier), 0u);

    // Joining another group leaves the first; assigning a group again empties it first.
    w.assign_group(0, 4, std::vector<std::uint32_t>{b});
    EXPECT_EQ(members(w, 0, 3), (std::vector<std::uint32_t>{a, machine}));
    EXPECT_EQ(field(w, b), 1u << 4);
    // Soldier `a` is not in the new list, so its bit must go along with its entry, or its field
    // would still claim group 3.
    w.assign_group(0, 3, std::vector<std::uint32_t>{machine});
    EXPECT_EQ(members(w, 0, 3), (std::vector<std::uint32_t>{machine}));
    EXPECT_EQ(field(w, a), 0u);

    // No such player or group: nothing happens, and the members asked for are none.
    w.assign_group(7, 3, std::vector<std::uint32_t>{a});
    w.assign_group(0, 11, std::vector<std::uint32_t>{a});
    EXPECT_EQ(field(w, a), 0u);
    // Groups are numbered 1 to 10, so both 0 and 11 are out of range, as is player 7.
    for (const auto& [player, group] : {std::pair{0, 0}, std::pair{0, 11}, std::pair{7, 1}})
        EXPECT_TRUE(
            w.group_members(static_cast<std::uint8_t>(player), static_cast<std::uint8_t>(group)).empty());
}

TEST(GroupMembership, AGroupHoldsAtMostAHundred) {
    World w = group_world();
    std::vector<std::uint32_t> ids;
    // The cells fill rows of 40: unit 39 stands at (39, 0), unit 40 at (0, 1) and the last, 104,
    // at (24, 2).
    for (std::uint16_t k = 0; k < 105; ++k)
        ids.push_back(
            unit(w, SOLDIER, {static_cast<std::uint16_t>(k % 40), static_cast<std::uint16_t>(k / 40)}));
    w.assign_group(0, 1, ids);
    const auto got = members(w, 0, 1);
    ASSERT_EQ(got.size(), 100u);
    // Ids are taken in the order given until the group is full. Number 99 is the last to get in,
    // and number 100 is left with an empty field.
    EXPECT_EQ(got.back(), ids[99]);
    EXPECT_EQ(field(w, ids[100]), 0u);
}

TEST(GroupLeaders, OneLeaderMarksTheMembersBeforeItAndASecondIsLeftOut) {
    World w = group_world();
    const std::uint32_t before = unit(w, SOLDIER, {5, 5});
    const std::uint32_t leader = unit(w, LEADER, {6, 5});
    const std::uint32_t after = unit(w, SOLDIER, {7, 5});
    const std::uint32_t second = unit(w, LEADER, {8, 5});
    // The order of ids matters: `before` joins ahead of the leader and `after` behind it, and only
    // the first of them gets bit 11.
    w.assign_group(0, 10, std::vector<std::uint32_t>{before, leader, after, second});
    EXPECT_EQ(members(w, 0, 10), (std::vector<std::uint32_t>{before, leader, after}));
    // Group 10 is stored at index 9, as the numbers start at 1.
    EXPECT_TRUE(w.players[0].groups[9].leader);
    // Bit 10 for the membership and 10 in the bits from 12 up: 1024 + 40960 = 41984. The member
    // that came before the leader has 1024 + 2048 = 3072.
    EXPECT_EQ(field(w, leader), (1u << 10) | (10u << 12));
    EXPECT_EQ(field(w, before), (1u << 10) | 2048u);
    EXPECT_EQ(field(w, after), 1u << 10);
    EXPECT_EQ(field(w, second), 0u);

    // Removing the leader clears bit 11 on the others and frees the group for a new leader.
    w.drop_member(0, 10, leader);
    EXPECT_FALSE(w.players[0].groups[9].leader);
    EXPECT_EQ(field(w, leader), 0u);
    EXPECT_EQ(field(w, before), 1u << 10);
    // The leader comes first this time, so no member before it is there to be marked.
    w.assign_group(0, 10, std::vector<std::uint32_t>{second, before});
    EXPECT_EQ(members(w, 0, 10), (std::vector<std::uint32_t>{second, before}));
    EXPECT_EQ(field(w, second), (1u << 10) | (10u << 12));

    // A leader leaving all its groups: its field and the group's leader are cleared.
    w.leave_groups(second);
    EXPECT_EQ(field(w, second), 0u);
    EXPECT_FALSE(w.players[0].groups[9].leader);
    EXPECT_EQ(members(w, 0, 10), (std::vector<std::uint32_t>{before}));
}

TEST(GroupSweep, MembersThatMayNoLongerBelongLeave) {
    World w = group_world();
    const std::uint32_t stays = unit(w, SOLDIER, {5, 5});
    const std::uint32_t dies = unit(w, SOLDIER, {6, 5});
    const std::uint32_t hides = unit(w, SOLDIER, {7, 5});
    const std::uint32_t defects = unit(w, SOLDIER, {8, 5});
    const std::uint32_t machine = vehicle(w, {5, 8});
    w.assign_group(0, 2, std::vector<std::uint32_t>{stays, dies, hides, defects, machine});
    w.dead.push_back(dies);
    // The dead unit is gone from the world after this, but its id is still in the group until the
    // sweep.
    w.remove_dead();
    w.vesker(hides)->visible = false;
    w.vesker(defects)->player = 1;
    w.vehicles.back().yard = 5;
    w.tick_group_sweep();
    EXPECT_EQ(members(w, 0, 2), (std::vector<std::uint32_t>{stays}));
    EXPECT_EQ(field(w, stays), 1u << 2);
    // The dead unit is left out because it no longer exists and has no field to read.
    for (const std::uint32_t id : {hides, defects, machine})
        EXPECT_EQ(field(w, id), 0u) << id;
}

// A leader at (20, 20) on open ground with one soldier and `vehicles` vehicles in its group: n members.
struct Formation {
    World w = group_world();
    std::uint32_t leader = 0;
    std::uint32_t soldier = 0;
    std::vector<std::uint32_t> machines;

    // The leader comes first in the group and the vehicles stand far off in row 35, where they
    // only raise the member count. Starting at tick 100 puts the next formation step at 145.
    Formation(grid::Pos soldier_at, std::size_t vehicles) {
        leader = unit(w, LEADER, {20, 20});
        soldier = unit(w, SOLDIER, soldier_at);
        std::vector<std::uint32_t> ids{leader, soldier};
        for (std::size_t k = 0; k < vehicles; ++k) {
            machines.push_back(vehicle(w, {static_cast<std::uint16_t>(2 + k), 35}));
            ids.push_back(machines.back());
        }
        w.assign_group(0, 1, ids);
        w.tick = 100;
    }
    const Vesker& s() { return *w.vesker(soldier); }
    Vesker& l() { return *w.vesker(leader); }
};

TEST(GroupFormation, TheFirstStepSendsEverySoldierToItsCell) {
    Formation f({30, 30}, 0);
    const std::uint32_t second = unit(f.w, SOLDIER, {2, 2});
    const std::uint32_t carrier = unit(f.w, CARRIER, {3, 2});
    // Assigns the group anew with a second soldier. The carrier is passed over as unfit, so it
    // does not use up a formation cell.
    f.w.assign_group(0, 1, std::vector<std::uint32_t>{f.leader, f.soldier, second, carrier});
    f.w.group_step();
    EXPECT_EQ(f.l().group_next, 145u);
    EXPECT_EQ(f.l().group_last, (grid::Pos{20, 20}));
    // The cells: the leader's goal first, then twice the spiral's offsets.
    const auto step1 = spiral::spiral()[1];
    // Offsets can be negative, so the sum is formed in int and narrowed afterwards: an offset of
    // -1 gives 20 - 2 = 18.
    const grid::Pos second_cell{static_cast<std::uint16_t>(20 + 2 * step1.dx),
                                static_cast<std::uint16_t>(20 + 2 * step1.dy)};
    const auto* first = std::get_if<task::Fight>(&f.s().task);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->guard, (grid::Pos{20, 20}));
    EXPECT_FALSE(f.s().path.empty());
    const auto* next = std::get_if<task::Fight>(&f.w.vesker(second)->task);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->guard, second_cell);
    // Not due again before 45 ticks have passed.
    f.w.tick = 144;
    f.w.vesker(f.soldier)->task = task::Idle{};
    f.w.group_step();
    EXPECT_TRUE(f.s().task.is<task::Idle>());
}

TEST(GroupFormation, LaterStepsFetchOnlySoldiersBeyondTheThreshold) {
    // n members give r = isqrt(9n) and the threshold T = r / 4 + 3.
    const struct {
        std::size_t vehicles;
        std::uint16_t threshold;
    } cases[] = {{0, 4}, {8, 5}};  // 2 members: r 4, T 4; 10 members: r 9, T 5
    for (const auto& c : cases) {
        // Tries the threshold itself and one cell more: 4 and 5 for two members, 5 and 6 for ten.
        // The soldier stands in the leader's row, so its distance is the difference in columns.
        for (const std::uint16_t away : {c.threshold, static_cast<std::uint16_t>(c.threshold + 1)}) {
            Formation f({static_cast<std::uint16_t>(20 + away), 20}, c.vehicles);
            // With a last position set, the step is no longer the first one, which would send each
            // soldier off whatever its distance.
            f.l().group_last = grid::Pos{20, 20};
            f.w.group_step();
            EXPECT_EQ(f.s().task.is<task::Fight>(), away > c.threshold)
                << c.vehicles + 2 << " members, soldier " << away << " away";
            for (const std::uint32_t m : f.machines)
                EXPECT_TRUE(f.w.vehicles[*f.w.vehicle_index(m)].path.empty()) << "vehicles never move";
        }
    }
}

TEST(GroupFormation, ALeaderAloneMovesNobodyAndABusySoldierStays) {
    Formation alone({30, 30}, 0);
    alone.w.drop_member(0, 1, alone.soldier);
    alone.w.group_step();
    // A leader without followers records no position, but its next step is still put off by 45
    // ticks.
    EXPECT_FALSE(alone.l().group_last.has_value());
    EXPECT_TRUE(alone.s().task.is<task::Idle>());
    EXPECT_EQ(alone.l().group_next, 145u);

    Formation busy({30, 30}, 0);
    busy.w.vesker(busy.soldier)->task = task::Strike{};
    busy.w.group_step();
    EXPECT_TRUE(busy.s().task.is<task::Strike>());
    // The step did run and recorded the leader's place, so the soldier was passed over for its
    // task and not because nothing happened.
    EXPECT_EQ(busy.l().group_last, (grid::Pos{20, 20}));
}

TEST(GroupFormation, ALeaderOnBlockedGroundGathersEveryoneAtItsGoal) {
    auto rows = open_rows(40);
    // The first index is the row, so this blocks the cell the leader is put on.
    rows[20][20] = '~';
    World w = group_world(rows);
    const std::uint32_t leader = unit(w, LEADER, {20, 20});
    std::vector<std::uint32_t> ids{leader};
    for (std::uint16_t k = 0; k < 4; ++k)
        ids.push_back(unit(w, SOLDIER, {static_cast<std::uint16_t>(5 + k), 5}));
    w.assign_group(0, 1, ids);
    w.group_step();
    // Counted because the check inside the loop is skipped for a soldier that got no fight task;
    // without the count, a step that moved nobody would pass.
    std::size_t moved = 0;
    for (std::size_t k = 1; k < ids.size(); ++k)
        if (const auto* fight = std::get_if<task::Fight>(&w.vesker(ids[k])->task)) {
            EXPECT_EQ(fight->guard, (grid::Pos{20, 20}));
            ++moved;
        }
    EXPECT_EQ(moved, 4u);
}

TEST(VanishingSquads, UnitsLeaveOnArrivalOrWhenTheyStopFighting) {
    World w = group_world();
    const std::uint32_t quits = unit(w, SOLDIER, {5, 5});
    const std::uint32_t marching = unit(w, SOLDIER, {6, 5});
    w.vesker(marching)->task = task::Fight{.guard = {30, 30}};
    // Two cells from its goal already counts as arrived.
    const std::uint32_t arrived = unit(w, SOLDIER, {28, 30});
    w.vesker(arrived)->task = task::Fight{.guard = {30, 30}};
    const std::uint32_t keeper = unit(w, CARRIER, {2, 2});
    w.assign_group(0, 1, std::vector<std::uint32_t>{quits, marching, arrived});
    // The list also holds an id that no unit has and a second entry for `quits`, whose unit is
    // gone once the first is handled. Both entries must be dropped without harm.
    w.vanishing = {
        {quits, {30, 30}}, {marching, {30, 30}}, {arrived, {30, 30}}, {777, {1, 1}}, {quits, {30, 30}}};
    w.squad_step();
    EXPECT_EQ(w.vanishing, (std::vector<std::pair<std::uint32_t, grid::Pos>>{{marching, {30, 30}}}));
    EXPECT_EQ(w.vesker(quits), nullptr);
    EXPECT_EQ(w.vesker(arrived), nullptr);
    EXPECT_NE(w.vesker(marching), nullptr);
    EXPECT_NE(w.vesker(keeper), nullptr);
    EXPECT_TRUE(w.dead.empty());
    EXPECT_TRUE(w.angels.empty()) << "invisible units leave without a figure";
    // The sweep takes the vanished ids out of their group.
    w.tick_group_sweep();
    EXPECT_EQ(members(w, 0, 1), (std::vector<std::uint32_t>{marching}));
}

// Groups with a leader keep formation through the tick; two worlds built alike stay alike.
TEST(GroupTick, TwoWorldsAlikeKeepEqualHashes) {
    // Both worlds run the same calls in the same order, so ids and start states match and any
    // later difference comes from the ticks.
    const auto build = [] {
        World w = group_world();
        std::vector<std::uint32_t> ids{unit(w, LEADER, {20, 20})};
        for (std::uint16_t k = 0; k < 11; ++k)
            ids.push_back(
                unit(w, SOLDIER, {static_cast<std::uint16_t>(3 + k), static_cast<std::uint16_t>(3 + k % 3)}));
        w.assign_group(0, 1, ids);
        // A unit a map script sent off to vanish at (35, 35).
        const std::uint32_t marcher = unit(w, SOLDIER, {30, 35});
        w.vanishing.push_back({marcher, {35, 35}});
        w.vesker(marcher)->task = task::Fight{.guard = {35, 35}};
        // The fight task was set by hand and brings no path, so the march has to be started
        // separately.
        w.move_near(*w.vesker_index(marcher), 35, 35, 0);
        return w;
    };
    World a = build();
    World b = build();
    for (int t = 0; t < 500; ++t) {
        a.step();
        b.step();
        if (t == 100) {
            // The leader is sent off; the members follow at later formation steps.
            for (World* w : {&a, &b})
                ASSERT_TRUE(w->order_soldier_at(*w->vesker_index(w->players[0].groups[0].members[0]), 30, 10,
                                                30, 10));
        }
        // Compared after each tick, so a failure names the first tick at which the worlds differ.
        ASSERT_EQ(a.state_hash(), b.state_hash()) << "tick " << a.tick;
    }
    EXPECT_TRUE(a.vanishing.empty()) << "the marching unit reached its place and left";
    // Thirteen units were made; the marcher left, and the leader with its 11 soldiers remain.
    EXPECT_EQ(a.veskers.size(), 12u);
    EXPECT_EQ(a.players[0].groups[0].members.size(), 12u);
    std::size_t near_goal = 0;
    // Each comparison adds 0 or 1. At least 10 of the 12 must be within 8 cells, which leaves room
    // for two that are still on their way.
    for (const Vesker& v : a.veskers)
        near_goal += grid::distance(v.pos, grid::Pos{30, 10}) <= 8;
    EXPECT_GE(near_goal, 10u) << "the members gathered around the leader's new goal";
}

}  // namespace
}  // namespace qx::sim
