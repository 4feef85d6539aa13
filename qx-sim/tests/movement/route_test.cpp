/*
 * Checks how groups spread over cells and how move orders turn into routes. A waypoint builds a
 * repeating route and a queued order a once route, though a near or idle unit may get a plain
 * order instead. Both share one Route: its points, the index `at` of the current one, the index
 * `restart` to go on from after the last, and the flag `once`. Except in the patrol test, which
 * steps the world, paths are planned but not walked. Orders name units by id, while the advance
 * and move functions take table indexes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "movement/unit_fixture.hpp"
#include "qx/sim/core/spiral.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {
namespace {

using namespace testing;

World route_world(const std::vector<std::string>& rows = open_rows(40)) {
    return unit_world(rows);
}

// Returns the id, which the order calls take; advance_vesker_route and move_near need the index
// that vesker_index looks up from it.
std::uint32_t soldier(World& w, grid::Pos at, std::uint8_t player = 0) {
    return w.add_vesker(SOLDIER, player, at.x, at.y);
}

// Returns the place in w.vehicles, not the id, so callers read the id from there before giving
// orders.
std::size_t machine(World& w, grid::Pos at, std::uint8_t kind = vehicle_kind::WAR_MACHINE) {
    return put_machine(w, at, kind);
}

std::vector<std::uint32_t> ids(std::initializer_list<std::uint32_t> list) {
    return list;
}

// The order calls take a list of vesker ids and then one of vehicle ids; this fills the one a test
// does not use.
const std::vector<std::uint32_t> NONE{};

// The error carries the refused cell, so comparing with it also checks which target was turned
// down.
CommandError unreachable(grid::Pos at) {
    return CommandError{command_error::Unreachable{at}};
}

// The sum is taken in int and then cut to 16 bits, so `at` must lie far enough from the top and
// left edges to keep it from going negative. An entry of (-1, 0) around (20, 20) gives (18, 20).
grid::Pos doubled(grid::Pos at, std::size_t entry) {
    const auto s = spiral::spiral()[entry];
    return {static_cast<std::uint16_t>(at.x + 2 * s.dx), static_cast<std::uint16_t>(at.y + 2 * s.dy)};
}

TEST(Formations, CellsTwoApartInSpiralOrder) {
    World w = route_world();
    const std::uint32_t region = w.regions[w.grid.index(20, 20)];
    // No units at all still yield the target cell, and 150 units get only 100 cells, so the list
    // can be shorter than the group.
    const struct {
        std::size_t count;
        std::size_t cells;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {7, 7}, {100, 100}, {150, 100}};
    for (const auto& c : cases) {
        const auto cells = w.formation_places(40, w.regions, region, 20, 20, c.count);
        ASSERT_EQ(cells.size(), c.cells) << c.count;
        EXPECT_EQ(cells[0], (grid::Pos{20, 20}));
        for (std::size_t k = 1; k < cells.size(); ++k)
            EXPECT_EQ(cells[k], doubled({20, 20}, k)) << c.count << " units, cell " << k;
    }
}

TEST(Formations, ATargetOutsideTheRegionSnapsOrFallsBack) {
    // A wall splits the map; the right-hand part is one region, the left another.
    auto rows = open_rows(40);
    for (auto& row : rows)
        row[20] = '#';
    World w = route_world(rows);
    const std::uint32_t left = w.regions[w.grid.index(5, 5)];
    // Column 20 is the wall, so the left region ends at column 19 and its nearest cells are 3 away
    // from (22, 10). For the later target in column 39 the gap is 20, more than the 16 rings
    // searched.
    const auto near = w.formation_places(40, w.regions, left, 22, 10, 3);
    ASSERT_EQ(near.size(), 3u);
    EXPECT_EQ(w.regions[w.grid.index(near[0])], left);
    EXPECT_EQ(grid::distance(near[0], grid::Pos{22, 10}), 3u);
    // Beyond the 811 spiral entries (16 rings) no cell of the region: the commanded cell for everyone.
    EXPECT_EQ(w.formation_places(40, w.regions, left, 39, 10, 3), (std::vector<grid::Pos>{{39, 10}}));
}

TEST(Formations, VehiclesSpreadInTheirOwnLayer) {
    // Land on the left, open sea on the right: ships form up on water, carts on land.
    auto rows = open_rows(40);
    for (auto& row : rows)
        for (std::size_t x = 12; x < 40; ++x)
            row[x] = '#';
    World w = route_world(rows);
    const std::size_t ship = machine(w, {30, 20}, vehicle_kind::WARSHIP);
    const std::size_t cart = machine(w, {5, 20}, vehicle_kind::WAR_MACHINE);
    // One index repeated stands in for a fleet: the number of places follows the length of the
    // list, and the layer follows the vehicle.
    const std::vector<std::size_t> ships{ship, ship, ship};
    const auto at_sea = w.vehicle_places(ships, 30, 10);
    ASSERT_EQ(at_sea.size(), 3u);
    EXPECT_EQ(at_sea[0], (grid::Pos{30, 10}));
    for (const grid::Pos p : at_sea)
        EXPECT_NE(w.water_regions[w.grid.index(p)], 0u);
    const std::vector<std::size_t> carts{cart, cart};
    // Column 16 is water, so the first place has to move to one of the land columns 0 to 11.
    const auto ashore = w.vehicle_places(carts, 16, 10);
    ASSERT_EQ(ashore.size(), 2u);
    EXPECT_LT(ashore[0].x, 12) << "a target at sea snaps to the land region";
    EXPECT_TRUE(w.vehicle_places({}, 30, 10).empty());
}

TEST(Waypoints, NearUnitsAreOrderedFartherOnesGetAPatrol) {
    World w = route_world();
    const std::uint32_t near = soldier(w, {20, 18});
    const std::uint32_t far = soldier(w, {20, 30});
    // From (20, 18) to (20, 20) is 2 cells, from (20, 30) to (20, 27) is 3: the two soldiers sit
    // on either side of the limit for a route.
    ASSERT_TRUE(w.add_waypoint(0, ids({near}), NONE, {20, 20}));
    EXPECT_FALSE(w.vesker(near)->route.has_value()) << "2 cells away: an order instead of a route";
    EXPECT_EQ(w.vesker(near)->task, (Task{task::Fight{.guard = {20, 20}}}));

    ASSERT_TRUE(w.add_waypoint(0, ids({far}), NONE, {20, 27}));
    const Vesker& v = *w.vesker(far);
    ASSERT_TRUE(v.route.has_value()) << "3 cells away: a route";
    // The unit's own cell goes in as point 0 and `at` starts at 1, so it heads for the waypoint
    // first, and restart 0 later brings it back.
    EXPECT_EQ(*v.route, (Route{.points = {{20, 30}, {20, 27}}, .at = 1, .restart = 0, .once = false}));
    EXPECT_EQ(std::get<task::Fight>(v.task).guard, (grid::Pos{20, 27}));
    EXPECT_FALSE(v.path.empty());

    // A further waypoint extends the route.
    ASSERT_TRUE(w.add_waypoint(0, ids({far}), NONE, {5, 5}));
    EXPECT_EQ(w.vesker(far)->route->points.back(), (grid::Pos{5, 5}));
}

TEST(Waypoints, RefusalsAndTheSplitOfSpecialists) {
    World w = route_world();
    const std::uint32_t unit = soldier(w, {10, 10});
    const std::uint32_t specialist = w.add_vesker(SPECIALIST, 0, 12, 10);
    const std::uint32_t foreign = soldier(w, {14, 10}, 1);
    const std::uint32_t busy = soldier(w, {16, 10});
    w.vesker(busy)->task = task::Strike{};

    // Columns and rows run from 0 to 39, so 40 is the first value off the map in either direction.
    EXPECT_EQ(w.add_waypoint(0, ids({unit}), NONE, {40, 3}).error(), unreachable({40, 3}));
    EXPECT_EQ(w.queue_order(0, ids({unit}), NONE, {3, 40}).error(), unreachable({3, 40}));
    EXPECT_FALSE(w.add_waypoint(0, ids({busy}), NONE, {30, 30}).has_value()) << "no unit could take it";
    EXPECT_FALSE(w.add_waypoint(0, ids({foreign}), NONE, {30, 30}).has_value()) << "sent, and refused";

    // Specialists are sent to the target instead of getting a route; the sending counts as success.
    ASSERT_TRUE(w.add_waypoint(0, ids({specialist}), NONE, {30, 10}));
    EXPECT_FALSE(w.vesker(specialist)->route.has_value());
    EXPECT_TRUE(w.vesker(specialist)->task.is<task::Go>());
}

// A unit that cannot start towards its first point gets no route: it would stay idle with a route that
// never advances.
TEST(Waypoints, AUnitThatCannotWalkThereGetsNoRoute) {
    auto rows = open_rows(40);
    // The wall runs the full height, so columns 21 to 39 form a region of their own that the unit
    // cannot enter.
    for (auto& row : rows)
        row[20] = '#';
    World w = route_world(rows);
    const std::uint32_t unit = soldier(w, {2, 10});
    EXPECT_EQ(w.add_waypoint(0, ids({unit}), NONE, {38, 10}).error(), unreachable({38, 10}));
    EXPECT_FALSE(w.vesker(unit)->route.has_value());
    EXPECT_TRUE(w.vesker(unit)->task.is<task::Idle>());
}

TEST(Waypoints, ARouteHoldsAtMost256Points) {
    World w = route_world();
    const std::uint32_t unit = soldier(w, {10, 10});
    // Starting from 255 points, one more reaches the limit and is taken; the next is refused and
    // leaves the list as it was.
    Route full;
    full.points.assign(255, grid::Pos{10, 10});
    w.vesker(unit)->route = full;
    ASSERT_TRUE(w.add_waypoint(0, ids({unit}), NONE, {11, 10}));
    EXPECT_EQ(w.vesker(unit)->route->points.size(), 256u);
    EXPECT_EQ(w.add_waypoint(0, ids({unit}), NONE, {12, 10}).error(), unreachable({12, 10}));
    // A queued order builds once routes, so the flag is switched to put the same limit to the test
    // for queue_order.
    w.vesker(unit)->route->once = true;
    EXPECT_FALSE(w.queue_order(0, ids({unit}), NONE, {12, 10}).has_value());
    EXPECT_EQ(w.vesker(unit)->route->points.size(), 256u);
    EXPECT_EQ(w.vesker(unit)->route->points.back(), (grid::Pos{11, 10}));
}

TEST(Queues, IdleUnitsAreOrderedBusyOnesGetAOnceRoute) {
    World w = route_world();
    const std::uint32_t idle = soldier(w, {10, 10});
    const std::uint32_t walking = soldier(w, {10, 20});
    // Planned but not walked, as no tick runs: the soldier still stands on (10, 20), which becomes
    // point 0 of its queued route.
    w.move_near(*w.vesker_index(walking), 30, 20, 0);
    const std::uint32_t fighting = soldier(w, {10, 30});
    // Guard cell and position differ, (12, 30) against (10, 30), so the check below can tell which
    // of them opens the route.
    w.vesker(fighting)->task = task::Fight{.guard = {12, 30}};

    ASSERT_TRUE(w.queue_order(0, ids({idle}), NONE, {15, 10}));
    EXPECT_FALSE(w.vesker(idle)->route.has_value());
    EXPECT_EQ(w.vesker(idle)->task, (Task{task::Fight{.guard = {15, 10}}}));

    ASSERT_TRUE(w.queue_order(0, ids({walking}), NONE, {15, 20}));
    // `at` is 0, not 1 as after a waypoint: the walk under way is kept, and the first advance is
    // what leads to (15, 20).
    EXPECT_EQ(w.vesker(walking)->route,
              (Route{.points = {{10, 20}, {15, 20}}, .at = 0, .restart = 0, .once = true}));
    EXPECT_EQ(w.vesker(walking)->path.back(), (grid::Pos{30, 20})) << "its walk goes on";

    ASSERT_TRUE(w.queue_order(0, ids({fighting}), NONE, {15, 30}));
    EXPECT_EQ(w.vesker(fighting)->route->points.front(), (grid::Pos{12, 30})) << "from its guard cell";
    ASSERT_TRUE(w.queue_order(0, ids({fighting}), NONE, {18, 30}));
    EXPECT_EQ(w.vesker(fighting)->route->points.size(), 3u);
}

TEST(Routes, AdvanceOrderOfRepeatingAndOnceRoutes) {
    World w = route_world();
    const std::uint32_t unit = soldier(w, {10, 10});
    const std::vector<grid::Pos> three{{10, 10}, {14, 10}, {14, 14}};
    const struct {
        // Index to go on with after the last point. With 1, point 0 is left for good and the unit
        // shuttles between points 1 and 2.
        std::uint8_t restart;
        bool once;
        std::vector<int> ats;  // -1: the route is gone
    } cases[] = {
        {0, false, {1, 2, 0, 1, 2, 0}},
        {1, false, {1, 2, 1, 2, 1}},
        {0, true, {1, 2, -1}},
    };
    for (const auto& c : cases) {
        // The world never ticks here, so the unit stays on (10, 10); in the first case it is even
        // sent to its own cell, which does not end the route.
        w.vesker(unit)->route = Route{.points = three, .at = 0, .restart = c.restart, .once = c.once};
        for (const int expected : c.ats) {
            w.advance_vesker_route(*w.vesker_index(unit));
            const Vesker& v = *w.vesker(unit);
            if (expected < 0) {
                EXPECT_FALSE(v.route.has_value());
                continue;
            }
            ASSERT_TRUE(v.route.has_value());
            EXPECT_EQ(v.route->at, expected);
            EXPECT_EQ(std::get<task::Fight>(v.task).guard, three[static_cast<std::size_t>(expected)]);
        }
    }
}

TEST(Routes, AUnitThatCannotWalkOnDropsItsRoute) {
    auto rows = open_rows(20);
    for (auto& row : rows)
        row[10] = '#';
    World w = route_world(rows);
    const std::uint32_t unit = soldier(w, {5, 5});
    // With `at` 0 the advance picks (15, 5), behind the wall in column 10. As no way leads there,
    // the route goes and the unit is left guarding (5, 5), its own cell.
    w.vesker(unit)->route = Route{.points = {{5, 5}, {15, 5}}, .at = 0};
    w.advance_vesker_route(*w.vesker_index(unit));
    EXPECT_FALSE(w.vesker(unit)->route.has_value());
    EXPECT_EQ(std::get<task::Fight>(w.vesker(unit)->task).guard, (grid::Pos{5, 5}));
}

// Through the tick: the fight step walks a patrol back and forth between its points.
TEST(Routes, APatrolWalksItsPointsTick_by_tick) {
    World w = route_world();
    const std::uint32_t unit = soldier(w, {5, 20});
    ASSERT_TRUE(w.add_waypoint(0, ids({unit}), NONE, {25, 20}));
    bool reached_far = false;
    bool back_home = false;
    // The points are 20 cells apart; at nine ticks a step a round trip takes about 360 ticks, so
    // the bound leaves ample room and only stops a patrol that hangs.
    for (int t = 0; t < 1500 && !back_home; ++t) {
        w.step();
        const grid::Pos at = w.vesker(unit)->pos;
        reached_far |= grid::distance(at, grid::Pos{25, 20}) <= 2;
        // The unit starts on (5, 20), so being near it counts only once the far end has been
        // reached; otherwise the loop would end on the first tick.
        back_home = reached_far && grid::distance(at, grid::Pos{5, 20}) <= 2;
    }
    EXPECT_TRUE(reached_far);
    EXPECT_TRUE(back_home);
    EXPECT_TRUE(w.vesker(unit)->route.has_value()) << "a patrol repeats";
}

TEST(VehicleRoutes, WaypointAndQueue) {
    World w = route_world();
    // An index stays good when a second machine is appended further down, while a reference into
    // w.vehicles might not.
    const std::size_t patrol = machine(w, {5, 5});
    const std::uint32_t patrol_id = w.vehicles[patrol].id;
    ASSERT_TRUE(w.add_waypoint(0, NONE, ids({patrol_id}), {15, 5}));
    // restart is 1 here, where a soldier's patrol has 0; the starting cell is still stored as
    // point 0.
    EXPECT_EQ(w.vehicles[patrol].route,
              (Route{.points = {{5, 5}, {15, 5}}, .at = 1, .restart = 1, .once = false}));
    EXPECT_FALSE(w.vehicles[patrol].path.empty());
    // A queued order for a patrolling vehicle changes nothing but counts as taken.
    ASSERT_TRUE(w.queue_order(0, NONE, ids({patrol_id}), {20, 20}));
    EXPECT_EQ(w.vehicles[patrol].route->points.size(), 2u);

    const std::size_t moving = machine(w, {5, 30});
    const std::uint32_t moving_id = w.vehicles[moving].id;
    ASSERT_TRUE(w.queue_order(0, NONE, ids({moving_id}), {10, 30})) << "standing: sent at once";
    EXPECT_FALSE(w.vehicles[moving].route.has_value());
    // A moving vehicle's queue starts where its present path ends, not at the cell it stands on,
    // (5, 30). The end is read from the path rather than assumed to be (10, 30).
    const grid::Pos end = w.vehicles[moving].path.back();
    ASSERT_TRUE(w.queue_order(0, NONE, ids({moving_id}), {20, 30}));
    EXPECT_EQ(w.vehicles[moving].route,
              (Route{.points = {end, {20, 30}}, .at = 0, .restart = 0, .once = true}));
    ASSERT_TRUE(w.queue_order(0, NONE, ids({moving_id}), {25, 30}));
    EXPECT_EQ(w.vehicles[moving].route->points.size(), 3u);
}

}  // namespace
}  // namespace qx::sim
