// Vehicles: creation, sending over land and water, the vehicle pass, routes and shipyards.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "movement/walk_fixture.hpp"
#include "qx/data/game_data.hpp"
#include "qx/data/rules.hpp"
#include "qx/formats/names.hpp"
#include "qx/sim/core/bounded_queue.hpp"
#include "qx/sim/core/rules_bridge.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using namespace qx::sim;
using qx::sim::testing::ascii_world;
using qx::sim::testing::WalkRules;

constexpr std::uint8_t SHIP = vehicle_kind::TRADE_SHIP;
constexpr std::uint8_t CART = vehicle_kind::CART;

// The map is a list of rows, so a cell is rows[y][x], and every map made here is square.
std::vector<std::string> open_land(std::size_t size) {
    return std::vector<std::string>(size, std::string(size, '.'));
}

// Open land parted by a water column.
std::vector<std::string> parted_land(std::size_t size, std::size_t column) {
    // Each row loses the same x, so the water reaches from the top edge to the bottom and leaves
    // no way round. The column must be less than size.
    std::vector<std::string> rows = open_land(size);
    for (std::string& r : rows)
        r[column] = '#';
    return rows;
}

// A sea of the given size: water ('#') with a land frame of `shore` columns on the left.
std::vector<std::string> sea(std::size_t size, std::size_t shore) {
    // In sea(30, 10) the land covers x 0 to 9 and the water x 10 to 29. The shore must not be
    // wider than size, because the replacement would then make the rows longer than the map is
    // high.
    std::vector<std::string> rows(size, std::string(size, '#'));
    for (std::string& r : rows)
        r.replace(0, shore, std::string(shore, '.'));
    return rows;
}

// The vehicle's id -> its index.
std::size_t index_of(const World& w, std::uint32_t id) {
    // The id must belong to a vehicle in the table, since an empty result is dereferenced
    // unchecked. An index must be looked up again after vehicles have been removed, whereas the id
    // stays good.
    return *w.vehicle_index(id);
}

// Runs the vehicle pass until the vehicle's path is empty (at most `limit` ticks); the ticks it took.
int drive(World& w, std::size_t v, int limit = 5000) {
    // Returning exactly the limit can mean that the vehicle never got there, so callers also
    // compare the count or the position. A path that is empty from the start gives 0 and leaves
    // the world's tick alone.
    int ticks = 0;
    while (!w.vehicles[v].path.empty() && ticks < limit) {
        ++w.tick;
        w.tick_vehicles();
        ++ticks;
    }
    return ticks;
}

// ---- creation ----

TEST(AddVehicle, TakesItsValuesFromKindOwnerAndRules) {
    auto rules = std::make_shared<WalkRules>();
    // The last three values are hit points, boards and iron bars. The cart must come out with
    // needs of {0, 0} in spite of this cost, because add_vehicle skips the building stage.
    rules->set_vehicle(2, CART, 120, 4, 1);
    World w = ascii_world(sea(30, 10), rules);
    // Only player 1 gets the race that has a rule. Player 0 stays with race 0, which has no
    // vehicle rule here, and so the ship ends up with 0 hit points.
    w.players[1].race = 2;
    const std::uint32_t first = w.next_id;
    const std::uint32_t cart = w.add_vehicle(CART, 1, 3, 4);
    const std::uint32_t ship = w.add_vehicle(SHIP, 0, 3, 4);
    w.add_vehicle(vehicle_kind::WAR_MACHINE, 9, 5, 5);
    EXPECT_EQ(cart, first);
    EXPECT_EQ(ship, first + 1);
    EXPECT_EQ(w.next_id, first + 3);

    const Vehicle& c = w.vehicles[0];
    EXPECT_EQ(c.kind, CART);
    EXPECT_EQ(c.race, 2);
    EXPECT_EQ(c.pos, (Pos{3, 4}));
    EXPECT_EQ(c.dir, 2);
    EXPECT_EQ(c.hp, 120);
    EXPECT_EQ(c.needs, (std::array<std::uint8_t, 2>{0, 0})) << "created finished";
    EXPECT_EQ(c.hold.size(), 6u);
    EXPECT_TRUE(c.usable());

    // A ship goes onto the nearest navigable cell: 3 columns beyond the shore.
    const Vehicle& s = w.vehicles[1];
    // The land ends at x = 9. The water at x = 10 and 11 lies within 2 of the shore and is closed
    // to ships, which makes x = 12 the first cell that will do.
    EXPECT_EQ(s.pos, (Pos{12, 4}));
    EXPECT_EQ(s.hold.size(), 8u);
    EXPECT_EQ(s.hp, 0) << "no rule for race 0";
    EXPECT_EQ(w.vehicles[2].race, 0) << "a player slot that does not exist";
    EXPECT_TRUE(w.vehicles[2].hold.empty());
}

// Seven vehicles all start out sendable, then those at index 1 to 5 are each spoiled in one way:
// unfinished, still held by a yard, busy, without a donkey, or owned by another player. That
// leaves the cart at index 0 and the ship at index 6.
TEST(SendableVehicles, KeepsFinishedReleasedIdleOnesInListOrder) {
    World w = ascii_world(open_land(20));
    std::vector<std::uint32_t> ids;
    for (int k = 0; k < 7; ++k)
        ids.push_back(w.add_vehicle(k < 6 ? CART : SHIP, 0, static_cast<std::uint16_t>(k), 0));
    for (Vehicle& v : w.vehicles)
        v.donkey = 99;
    w.vehicles[1].needs = {1, 0};
    w.vehicles[2].yard = 5;
    w.vehicles[3].state = 2;
    w.vehicles[4].donkey = 0;
    w.vehicles[5].player = 1;
    w.vehicles[5].donkey = 0;
    // The ids are asked for in reverse and end with one that does not exist. The answer {6, 0}
    // shows that the order is that of the request, not of the table, that unknown ids are skipped,
    // and that the result holds indices rather than ids.
    const std::vector<std::uint32_t> asked{ids[6], ids[5], ids[4], ids[3], ids[2], ids[1], ids[0], 4242};
    EXPECT_EQ(w.sendable_vehicles(0, asked), (std::vector<std::size_t>{6, 0}));
    EXPECT_EQ(w.sendable_vehicles(1, asked), (std::vector<std::size_t>{})) << "player 1's cart has no donkey";
    // With a donkey the same cart qualifies for its owner, so the empty answer before was due to
    // the donkey and not to the player.
    w.vehicles[5].donkey = 7;
    EXPECT_EQ(w.sendable_vehicles(1, asked), (std::vector<std::size_t>{5}));
}

// ---- sending ----

TEST(SendVehicle, ShipsStayInTheirSea) {
    // Two seas parted by a land strip: a port on either side cannot exchange ships.
    std::vector<std::string> rows(40, std::string(40, '#'));
    // The strip covers x 18 to 21. Ships keep more than 2 cells away from land, so x = 15 is the
    // last column open to them on the left side, and a goal at x = 16 is refused although it is
    // water.
    for (std::string& r : rows)
        r.replace(18, 4, "....");
    World w = ascii_world(rows);
    const std::size_t left = index_of(w, w.add_vehicle(SHIP, 0, 5, 5));
    EXPECT_TRUE(w.send_vehicle(left, 10, 30));
    // This is a copy, not a reference. A reference would follow the vehicle's path, and the
    // comparison at the end could never fail.
    const auto before = w.vehicles[left].path;
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.back(), (Pos{10, 30}));
    EXPECT_FALSE(w.send_vehicle(left, 30, 30)) << "another sea";
    EXPECT_FALSE(w.send_vehicle(left, 16, 20)) << "within 2 of the shore";
    EXPECT_FALSE(w.send_vehicle(left, 400, 3)) << "off the map";
    EXPECT_EQ(w.vehicles[left].path, before) << "a failed send leaves the path as it was";
}

TEST(SendVehicle, ShipCrossesTheSeaAtEightTicksAStep) {
    World w = ascii_world(sea(40, 5));
    const std::size_t v = index_of(w, w.add_vehicle(SHIP, 0, 8, 2));
    ASSERT_TRUE(w.send_vehicle(v, 36, 37));
    // The path leaves out the cell the ship stands on, so its length is the number of steps. It
    // has to be read before driving, which uses the path up.
    const std::size_t steps = w.vehicles[v].path.size();
    EXPECT_EQ(steps, grid::distance(Pos{8, 2}, Pos{36, 37})) << "a shortest path";
    for (const Pos p : w.vehicles[v].path)
        EXPECT_FALSE(w.ship_blocked[w.grid.index(p)]);
    EXPECT_EQ(drive(w, v), static_cast<int>(8 * steps));
    EXPECT_EQ(w.vehicles[v].pos, (Pos{36, 37}));
    EXPECT_EQ(w.vehicles[v].steps, steps);
}

TEST(SendVehicle, ShipAtTheShoreLeadsInToOpenWater) {
    World w = ascii_world(sea(30, 10));
    const std::size_t v = index_of(w, w.add_vehicle(SHIP, 0, 0, 0));
    // The position is written directly because add_vehicle would have moved the ship out to a
    // navigable cell. Only in this way does it start where ships may not otherwise go.
    w.vehicles[v].pos = {11, 15};  // in the harbour, 2 from the shore
    ASSERT_TRUE(w.send_vehicle(v, 20, 15));
    const auto& path = w.vehicles[v].path;
    ASSERT_GE(path.size(), 2u);
    EXPECT_EQ(path[0], (Pos{12, 15}));
    EXPECT_EQ(path[1], (Pos{13, 15})) << "the lead-in ends on the nearest navigable cell";
    EXPECT_EQ(path.back(), (Pos{20, 15}));
}

TEST(SendVehicle, LandVehicleLeavesABlockedCellThroughItsApproach) {
    std::vector<std::string> rows = open_land(20);
    // Rows 4 to 6 together make a blocked patch of 3 by 3 cells with the cart's cell (4, 5) in its
    // middle, so none of the cells next to it in its row or column is free.
    rows[5].replace(3, 3, "~~~");
    rows[6].replace(3, 3, "~~~");
    rows[4].replace(3, 3, "~~~");
    World w = ascii_world(rows);
    const std::size_t v = index_of(w, w.add_vehicle(CART, 0, 4, 5));
    ASSERT_TRUE(w.send_vehicle(v, 15, 15));
    const auto& path = w.vehicles[v].path;
    const auto a = w.approach(4, 5);
    ASSERT_TRUE(a);
    // The expected path is the direct line to the approach cell followed by a searched path. The
    // direct line may run over blocked cells, so it is compared cell by cell, and only the cells
    // after it are required to be free.
    const auto lead_in = w.direct_path(4, 5, a->x, a->y);
    ASSERT_GE(path.size(), lead_in.size());
    for (std::size_t k = 0; k < lead_in.size(); ++k)
        EXPECT_EQ(path[k], lead_in[k]);
    for (std::size_t k = lead_in.size(); k < path.size(); ++k)
        EXPECT_FALSE(w.blocked[w.grid.index(path[k])]) << k;
    EXPECT_EQ(path.back(), (Pos{15, 15}));
    // Counted before driving: driving empties the path, and the order in which the two sides of a
    // comparison are evaluated is up to the compiler.
    const int expected_ticks = static_cast<int>(9 * path.size());
    EXPECT_EQ(drive(w, v), expected_ticks) << "nine ticks a step on land";

    // A blocked goal: the cart drives to its approach cell.
    ASSERT_TRUE(w.send_vehicle(v, 4, 5));
    // The map has not changed since the approach cell was worked out, so it is still the right
    // answer for the way back.
    EXPECT_EQ(w.vehicles[v].path.back(), *a);
}

TEST(SendVehicle, BetweenCellsTheVehicleFirstEntersItsNextCell) {
    World w = ascii_world(open_land(20));
    const std::size_t v = index_of(w, w.add_vehicle(CART, 0, 10, 10));
    ASSERT_TRUE(w.send_vehicle(v, 15, 10));
    // A step on land takes nine ticks, so four calls stop the cart part of the way into its first
    // step. Calling move_vehicles alone keeps the rest of the vehicle pass out of the count.
    for (int t = 0; t < 4; ++t)
        w.move_vehicles();
    ASSERT_EQ(w.vehicles[v].progress, 4);
    const Pos next = w.vehicles[v].path.front();
    EXPECT_EQ(w.vehicles[v].dir, static_cast<std::uint8_t>(Dir::East)) << "faces its next cell";
    ASSERT_TRUE(w.send_vehicle(v, 5, 10));
    // The new path must keep the cell being entered as its first entry, because the progress of 4
    // belongs to that step. Five more calls complete the nine, and the cart is then on that cell
    // even though its new goal lies the other way.
    EXPECT_EQ(w.vehicles[v].path.front(), next);
    EXPECT_EQ(w.vehicles[v].progress, 4) << "the step goes on";
    EXPECT_EQ(w.vehicles[v].path.back(), (Pos{5, 10}));
    for (int t = 0; t < 5; ++t)
        w.move_vehicles();
    EXPECT_EQ(w.vehicles[v].pos, next);

    // Standing still, a send to its own cell leaves an empty path.
    drive(w, v);
    // The send succeeds although there is nothing to drive. An empty path therefore does not show
    // that a send failed; only the return value does.
    ASSERT_TRUE(w.send_vehicle(v, 5, 10));
    EXPECT_TRUE(w.vehicles[v].path.empty());
}

TEST(SendVehicle, LandVehiclesCannotCrossWater) {
    World w = ascii_world(parted_land(20, 10));
    const std::size_t v = index_of(w, w.add_vehicle(CART, 0, 2, 2));
    EXPECT_FALSE(w.send_vehicle(v, 15, 2));
    EXPECT_TRUE(w.vehicles[v].path.empty());
    EXPECT_FALSE(w.land_path({2, 2}, {15, 2}));
    EXPECT_EQ(w.vehicle_goal(v, 10, 2), w.approach(10, 2)) << "a click on water: the nearest free cell";
    // This cell is free but lies beyond the water, out of the cart's reach. vehicle_goal only
    // picks a cell to stand on, and it is send_vehicle that finds out whether a path leads there.
    EXPECT_EQ(w.vehicle_goal(v, 12, 3), (Pos{12, 3}));
}

// ---- routes ----

TEST(VehicleRoutes, RepeatingRouteRestartsAtItsRestartPoint) {
    World w = ascii_world(open_land(30));
    const std::size_t v = index_of(w, w.add_vehicle(CART, 0, 5, 5));
    // The field at is the index of the point being driven to, and restart is the index to go back
    // to after the last point. With restart at 1 the starting point (5, 5) is never visited again.
    w.vehicles[v].route = Route{.points = {{5, 5}, {10, 5}, {10, 10}}, .at = 1, .restart = 1, .once = false};
    ASSERT_TRUE(w.send_vehicle(v, 10, 5));
    // Each advance happens where the vehicle stands on the point it was heading for.
    std::vector<int> heading;
    std::vector<Pos> reached;
    for (int t = 0; t < 2000 && heading.size() < 4; ++t) {
        const Pos was = w.vehicles[v].pos;
        // The index is read before the tick and compared after it, so each advance is caught in
        // the tick in which it happens, together with the cell where the cart then stands.
        const std::uint8_t at = w.vehicles[v].route->at;
        ++w.tick;
        w.tick_vehicles();
        // A dropped route has to end the test here, because the next line dereferences it.
        ASSERT_TRUE(w.vehicles[v].route);
        if (w.vehicles[v].route->at != at) {
            heading.push_back(w.vehicles[v].route->at);
            reached.push_back(w.vehicles[v].pos);
            EXPECT_NE(w.vehicles[v].pos, was) << "arrived this tick";
        }
    }
    // Reaching point 1 turns the index to 2. Reaching point 2, the last one, turns it back to
    // restart, which is 1, and not to 0.
    EXPECT_EQ(heading, (std::vector<int>{2, 1, 2, 1}));
    EXPECT_EQ(reached, (std::vector<Pos>{{10, 5}, {10, 10}, {10, 5}, {10, 10}}));
}

TEST(VehicleRoutes, OnceRouteStopsAtItsLastPointAndIsGone) {
    World w = ascii_world(open_land(30));
    const std::size_t v = index_of(w, w.add_vehicle(CART, 0, 5, 5));
    // The cart already stands on point 0 and no send is made, so the vehicle pass itself has to
    // notice the arrival and set off for the next point.
    w.vehicles[v].route = Route{.points = {{5, 5}, {8, 5}, {8, 9}}, .at = 0, .restart = 0, .once = true};
    // A fixed number of ticks is used because drive would return at once on the path that is still
    // empty. The two legs have 3 and 4 steps, about 63 ticks at nine each, so 500 leaves plenty of
    // room.
    for (int t = 0; t < 500; ++t) {
        ++w.tick;
        w.tick_vehicles();
    }
    EXPECT_EQ(w.vehicles[v].pos, (Pos{8, 9}));
    EXPECT_FALSE(w.vehicles[v].route);
    EXPECT_TRUE(w.vehicles[v].path.empty());
}

TEST(VehicleRoutes, WaitsWhileBusyAndDropsAnUnreachablePoint) {
    World w = ascii_world(parted_land(30, 15));
    const std::size_t v = index_of(w, w.add_vehicle(CART, 0, 5, 5));
    // The water is at x = 15, so (8, 5) can be reached and (20, 5) cannot. The constant copy stays
    // as it is, to be compared with the vehicle's route after each pass.
    const Route route{.points = {{5, 5}, {8, 5}, {20, 5}}, .at = 0, .restart = 0, .once = false};
    w.vehicles[v].route = route;
    // The cart stands on its current point, so the route would advance at the next pass. Only the
    // state, and after it the aim, can be what holds it back.
    w.vehicles[v].state = 2;
    w.vehicle_routes();
    EXPECT_EQ(w.vehicles[v].route, route) << "a trading vehicle keeps its route";
    w.vehicles[v].state = 0;
    w.vehicles[v].aim = Target{target::Building{3}};
    w.vehicle_routes();
    EXPECT_EQ(w.vehicles[v].route, route) << "so does one that aims";
    w.vehicles[v].aim.reset();
    drive(w, v);
    // With nothing in the way any more, this pass turns the route to point 1 and sends the cart to
    // (8, 5); the drive that follows takes it there.
    w.vehicle_routes();
    drive(w, v);
    EXPECT_EQ(w.vehicles[v].pos, (Pos{8, 5}));
    w.vehicle_routes();
    EXPECT_FALSE(w.vehicles[v].route) << "the point beyond the water cannot be reached";

    // A damaged route whose index lies past its points is dropped, not followed.
    w.vehicles[v].route = Route{.points = {{5, 5}}, .at = 0, .restart = 7, .once = false};
    w.vehicle_routes();
    EXPECT_FALSE(w.vehicles[v].route);
}

// ---- yards ----

constexpr std::uint8_t YARD = 10;
constexpr std::uint8_t BOARD = 1;
constexpr std::uint8_t IRON = 4;
constexpr std::uint8_t WORKER = 6;

// A finished yard at (10, 10) on a land map of 30 by 30, with its worker inside, five boards and
// five iron bars in its input piles, and the same rule for vehicle kinds 1 to 5: 50 hit points, 2
// boards and 1 iron bar. The yard is kept as an id but the worker as an index into the vesker
// table, so the index holds only while no vesker before it is removed.
struct YardFixture {
    std::shared_ptr<WalkRules> rules = std::make_shared<WalkRules>();
    World w;
    std::uint32_t yard = 0;
    std::size_t worker = 0;

    explicit YardFixture(const std::string& name = "BUILDING_SHIPYARDC") {
        // The first material good is the one the yard counts as boards, and the iron bar good is
        // set apart from it. The two parts of a vehicle's needs and cost are in this order, boards
        // and then iron.
        rules->material_goods = {BOARD, 2, 3};
        rules->iron_bar_good = IRON;
        BuildingRule& r = rules->add_building(0, YARD);
        r.vehicle_yard = true;
        // The launch cell is the building's position plus this offset: (10, 10) and (4, 0) give
        // (14, 10), the cell the tests below expect.
        r.water_point = grid::Offset{4, 0};
        const auto program = [](std::vector<JobStep> steps) {
            Program p;
            p.steps = std::move(steps);
            return p;
        };
        const auto job = [&](std::uint8_t good) {
            return program({JobStep{.duration = 3, .good = good, .kind = StepKind::GetGood},
                            JobStep{.kind = StepKind::CheckIn}});
        };
        // The order matters, because a job stores the index of its program: 0 is the work itself,
        // 1 fetches a board and 2 fetches an iron bar.
        r.work_programs = {program({JobStep{.duration = 5, .kind = StepKind::Work}}), job(BOARD), job(IRON)};
        rules->name_of(YARD) = name;
        for (std::uint8_t kind = 1; kind <= 5; ++kind)
            rules->set_vehicle(0, kind, 50, 2, 1);
        w = ascii_world(open_land(30), rules);
        Building b;
        b.id = w.new_id();
        b.kind = YARD;
        b.pos = {10, 10};
        b.done = true;
        b.piles = {Pile{.cell = {9, 11}, .good = BOARD, .input = true, .amount = 5},
                   Pile{.cell = {11, 11}, .good = IRON, .input = true, .amount = 5}};
        yard = b.id;
        const std::uint32_t unit = w.add_vesker(WORKER, 0, 10, 11);
        b.worker = unit;
        b.staffed = true;
        // The table receives a copy, so the worker and the piles have to be set on b before this.
        // A later change to b would not reach the world.
        w.buildings.push_back(b);
        worker = *w.vesker_index(unit);
        w.veskers[worker].task = task::Work{yard};
        w.veskers[worker].visible = false;
    }
    // The yard is looked up on every call, so no reference is kept that a growing building table
    // could leave dangling.
    Building& building() { return *w.building(yard); }
    Vesker& unit() { return w.veskers[worker]; }
    // One decision of the yard, the worker's pause skipped.
    void decide() {
        unit().wait = 0;
        w.yard_tick(worker, *w.building_index(yard));
    }
    // The vehicle the yard is working on, or null if the yard is gone or its vehicle id is no
    // longer in the table. The pointer leads into the vehicle table, so it must be fetched again
    // after vehicles are added or removed.
    const Vehicle* built() const {
        const Building* b = w.building(yard);
        const auto v = b ? w.vehicle_index(b->vehicle) : std::nullopt;
        return v ? &w.vehicles[*v] : nullptr;
    }
};

TEST(Yards, OrderChangesClampToNinetyNineAndKeepEndless) {
    struct Case {
        std::uint8_t before;
        std::int8_t change;
        std::uint8_t after;
    };
    // A count of 100 stands for endless and ordinary sums stop at 99, so 80 + 50 gives 99 and
    // never turns endless by accident. Two changes are special: 100 sets endless whatever the
    // count was, and 0 clears even an endless order. Any other change, such as -3, leaves endless
    // as it is.
    const Case cases[] = {{3, -5, 0},  {80, 50, 99}, {100, 1, 100}, {100, -3, 100}, {7, 100, 100},
                          {100, 0, 0}, {0, -1, 0},   {98, 1, 99},   {99, 1, 99}};
    for (const Case c : cases) {
        YardFixture f;
        f.building().orders[3] = c.before;
        f.w.change_vehicle_order(f.yard, 3, c.change);
        EXPECT_EQ(f.building().orders[3], c.after) << int{c.before} << " " << int{c.change};
    }
    YardFixture f;
    // The orders array has six entries and the kinds run from 1 to 5. Kind 0 has an entry that
    // must stay unused, while 6 and 255 would write past the end if they were let through.
    for (const std::uint8_t kind : {std::uint8_t{0}, std::uint8_t{6}, std::uint8_t{255}})
        f.w.change_vehicle_order(f.yard, kind, 5);
    f.w.change_vehicle_order(4242, 3, 5);
    EXPECT_EQ(f.building().orders, (std::array<std::uint8_t, 6>{}));
    // The world shares this rules object, so the change takes effect on the yard that already
    // stands.
    f.rules->add_building(0, YARD).vehicle_yard = false;
    f.w.change_vehicle_order(f.yard, 3, 5);
    EXPECT_EQ(f.building().orders[3], 0) << "not a yard";
}

TEST(Yards, CommandsActOnTheirPlayersOwnYardOnly) {
    YardFixture f;
    f.building().orders[3] = 1;
    f.decide();
    const auto refused = [&](Command c) {
        const ApplyResult r = f.w.apply(std::move(c));
        // Another player's yard gives the same error as a yard that does not exist, so the test
        // compares the error itself and not only the failure.
        return !r && r.error() == CommandError{command_error::NoSuchBuilding{f.yard}};
    };
    EXPECT_TRUE(refused(command::ChangeVehicleOrder{1, f.yard, 3, 5}));
    EXPECT_TRUE(refused(command::CancelVehicle{1, f.yard}));
    // Starting the vehicle used up the single order, so the count was already 0. A change of 5
    // that slipped through would show here.
    EXPECT_EQ(f.building().orders[3], 0);
    EXPECT_NE(f.building().vehicle, 0u) << "another player's commands change nothing";
    EXPECT_TRUE(f.w.apply(command::ChangeVehicleOrder{0, f.yard, 3, 5}));
    EXPECT_EQ(f.building().orders[3], 5);
    EXPECT_TRUE(f.w.apply(command::CancelVehicle{0, f.yard}));
    EXPECT_EQ(f.building().vehicle, 0u);
}

TEST(Yards, OrderCursorAlternatesBetweenOrderedKinds) {
    YardFixture f;
    f.building().orders[3] = 2;
    f.building().orders[5] = 100;
    // The search starts at the kind after the cursor, so kind 3 comes first. It then goes on from
    // the kind last built and wraps round: 3, 5, 3, 5, and once the two orders for kind 3 are used
    // up, 5 again.
    f.building().order_cursor = 2;
    std::vector<int> kinds;
    for (int k = 0; k < 5; ++k) {
        f.decide();
        ASSERT_TRUE(f.built());
        kinds.push_back(f.built()->kind);
        // Finished and driven off the launch cell.
        const std::size_t v = index_of(f.w, f.built()->id);
        // With nothing left to build in, the next decision only releases the vehicle. It must then
        // leave the launch cell, or the yard would not start another.
        f.w.vehicles[v].needs = {0, 0};
        f.decide();
        f.w.vehicles[v].pos = {1, static_cast<std::uint16_t>(k)};
    }
    EXPECT_EQ(kinds, (std::vector<int>{3, 5, 3, 5, 5}));
    EXPECT_EQ(f.building().orders[3], 0);
    EXPECT_EQ(f.building().orders[5], 100) << "endless";
}

TEST(Yards, NewVehicleStandsOnTheLaunchCellUnfinished) {
    YardFixture f;
    f.building().orders[1] = 1;
    const std::uint32_t id = f.w.next_id;
    f.decide();
    const Vehicle* v = f.built();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->id, id);
    EXPECT_EQ(v->kind, 1);
    EXPECT_EQ(v->pos, (Pos{14, 10}));
    EXPECT_EQ(v->yard, f.yard);
    EXPECT_EQ(v->cost, (std::array<std::uint8_t, 2>{2, 1}));
    // The cost stays as the full price, while needs starts equal to it and counts down as goods
    // are built in.
    EXPECT_EQ(v->needs, v->cost);
    EXPECT_EQ(v->hp, 50);
    EXPECT_EQ(v->dir, 5);
    EXPECT_FALSE(v->usable());
    EXPECT_EQ(f.building().order_cursor, 1);
    EXPECT_EQ(f.unit().wait, 31);
    EXPECT_TRUE(f.w.sendable_vehicles(0, std::vector<std::uint32_t>{id}).empty());
}

TEST(Yards, LaunchDirectionFollowsTheCoastLetter) {
    // The letter counts only as a single one right after SHIPYARD. G gives 0 but GG falls back to
    // 2, and CARTYARD also gives 2 although it ends in D, which would give 1.
    const std::pair<const char*, int> cases[] = {{"BUILDING_SHIPYARDA", 4},
                                                 {"BUILDING_SHIPYARDB", 2},
                                                 {"BUILDING_SHIPYARDC", 5},
                                                 {"BUILDING_SHIPYARDD", 1},
                                                 {"BUILDING_SHIPYARDE", 2},
                                                 {"BUILDING_SHIPYARDF", 2},
                                                 {"BUILDING_SHIPYARDG", 0},
                                                 {"BUILDING_SHIPYARDH", 3},
                                                 {"BUILDING_SHIPYARDGG", 2},
                                                 {"BUILDING_CARTYARD", 2},
                                                 {"", 2}};
    for (const auto& [name, dir] : cases) {
        YardFixture f(name);
        f.building().orders[5] = 1;
        f.decide();
        ASSERT_TRUE(f.built()) << name;
        EXPECT_EQ(f.built()->dir, dir) << name;
    }
}

TEST(Yards, StartsNothingWithoutOrderRuleOrFreeLaunchCell) {
    {
        YardFixture f;
        f.decide();
        EXPECT_EQ(f.building().vehicle, 0u) << "no orders";
        EXPECT_EQ(f.unit().wait, 31);
    }
    {
        YardFixture f;
        f.building().orders[2] = 1;
        // The cart belongs to player 1, which shows that a vehicle of any owner keeps the launch
        // cell taken. The order is not used up while the yard waits.
        f.w.add_vehicle(CART, 1, 14, 10);
        f.decide();
        EXPECT_EQ(f.building().vehicle, 0u) << "the launch cell is taken";
        EXPECT_EQ(f.building().orders[2], 1);
        EXPECT_EQ(f.unit().wait, 31);
        f.w.vehicles[0].pos = {3, 3};
        f.decide();
        EXPECT_NE(f.building().vehicle, 0u) << "free again";
    }
    {
        YardFixture f;
        f.building().orders[2] = 1;
        // The water point lies at 27 + 4 = 31, while the map's columns end at 29.
        f.building().pos = {27, 10};
        f.decide();
        EXPECT_EQ(f.building().vehicle, 0u) << "the launch cell lies off the map";
    }
    {
        YardFixture f;
        f.building().orders[2] = 1;
        f.rules->add_building(0, YARD).water_point.reset();
        // Without a water point the launch cell is the door, by default one row below the
        // position. From y = 29 that is row 30, just off the map.
        f.building().pos = {10, 29};
        f.decide();
        EXPECT_EQ(f.building().vehicle, 0u) << "no water point and the door lies off the map";
    }
}

// A yard on land, as the rules make the vehicle hall from its building data (no water lines), launches at
// its door: the rule's door offset, else (0, 1).
TEST(Yards, LandYardFromRuleDataLaunchesAtItsDoor) {
    for (const std::optional<qx::data::Offset> door :
         {std::optional{qx::data::Offset{2, 1}}, std::optional<qx::data::Offset>{}}) {
        qx::data::GameData data;
        qx::data::Building& hall = data.races[0].second.buildings["BUILDING_VEHICLEHALL"];
        hall.id = "BUILDING_VEHICLEHALL";
        hall.door = door;
        qx::formats::ExeNames names;
        // A building's kind is its position in this list, which makes the hall kind 1. The
        // compiled names and rules below must keep the same order, with an empty rule in slot 0.
        names.buildings = {"BUILDING_NO_BUILDING", "BUILDING_VEHICLEHALL"};
        auto [triggers, spawns] = qx::data::rules::Triggers::build(data, names);
        auto rule = qx::data::rules::building_rule(0, data.races[0].second, data, names, triggers,
                                                   "BUILDING_VEHICLEHALL");
        ASSERT_TRUE(rule);
        ASSERT_TRUE(rule->vehicle_yard);
        ASSERT_FALSE(rule->water_point);
        qx::data::rules::Rules compiled;
        compiled.building_names = {"BUILDING_NO_BUILDING", "BUILDING_VEHICLEHALL"};
        compiled.building_rules[0] = {std::nullopt, *rule};

        World w = qx::testkit::sim_world(30);
        w.rules = bridge_rules(compiled);
        Building b;
        b.id = w.new_id();
        b.kind = 1;
        b.pos = {10, 10};
        b.done = true;
        b.orders[vehicle_kind::WAR_MACHINE] = 2;
        w.buildings.push_back(b);
        const std::uint32_t unit = w.add_vesker(1, 0, 10, 11);
        const grid::Pos at = door ? grid::Pos{12, 11} : grid::Pos{10, 11};
        // yard_launch_cell takes the building's index in the table, not its id.
        ASSERT_EQ(w.yard_launch_cell(0), at);
        w.yard_tick(*w.vesker_index(unit), 0);
        ASSERT_EQ(w.vehicles.size(), 1u);
        EXPECT_EQ(w.vehicles[0].kind, vehicle_kind::WAR_MACHINE);
        EXPECT_EQ(w.vehicles[0].pos, at);
        EXPECT_EQ(w.vehicles[0].yard, b.id);
        // Without costs it is released at the next decision; the next one waits for the door to clear.
        w.yard_tick(*w.vesker_index(unit), 0);
        EXPECT_EQ(w.vehicles[0].yard, 0u);
        w.yard_tick(*w.vesker_index(unit), 0);
        EXPECT_EQ(w.vehicles.size(), 1u) << "the door is taken";
        w.vehicles[0].pos = {3, 3};
        w.yard_tick(*w.vesker_index(unit), 0);
        ASSERT_EQ(w.vehicles.size(), 2u);
        EXPECT_EQ(w.vehicles[1].pos, at);
    }
}

// The worker brings boards first, then iron bars; every good taken from a pile is built in.
TEST(Yards, WorkerBuildsBoardByBoardThenIronAndReleases) {
    YardFixture f;
    f.building().orders[3] = 1;
    f.decide();
    const std::uint32_t id = f.built()->id;
    std::vector<std::array<std::uint8_t, 2>> needs{f.built()->needs};
    for (int t = 0; t < 2000 && f.building().vehicle != 0; ++t) {
        ++f.w.tick;
        // work_tick runs the worker's whole routine with its pauses and fetching steps, unlike
        // decide, so the test follows the goods through every tick.
        f.w.work_tick(f.worker, f.yard);
        const Vehicle& v = f.w.vehicles[index_of(f.w, id)];
        if (v.needs != needs.back()) needs.push_back(v.needs);
        // The goods ledger: what left the piles is built in or carried.
        const int taken = (5 - f.building().piles[0].amount) + (5 - f.building().piles[1].amount);
        const int built = (2 - v.needs[0]) + (1 - v.needs[1]);
        EXPECT_EQ(taken, built + (f.unit().carrying ? 1 : 0)) << "tick " << t;
    }
    EXPECT_EQ(needs, (std::vector<std::array<std::uint8_t, 2>>{{2, 1}, {1, 1}, {0, 1}, {0, 0}}));
    const Vehicle& v = f.w.vehicles[index_of(f.w, id)];
    EXPECT_EQ(v.yard, 0u) << "released";
    EXPECT_TRUE(v.usable());
    ASSERT_EQ(f.w.messages.size(), 1u);
    // The tick is compared with itself, so only the player, the text and the place are really
    // tested.
    EXPECT_EQ(f.w.messages[0], (Message{0, 1925, {14, 10}, f.w.messages[0].tick}));
}

TEST(Yards, WorkerWaitsWhileNoPileHoldsAMissingGood) {
    YardFixture f;
    f.building().orders[3] = 1;
    f.decide();
    // With no boards left the worker turns to the iron bars. Boards first is only a preference and
    // does not hold up the other good.
    f.building().piles[0].amount = 0;
    f.decide();
    ASSERT_TRUE(f.unit().job) << "iron bars are missing too: their program qualifies";
    EXPECT_EQ(f.unit().job->program, 2);
    // The iron bar just taken is put back by hand: the job and the load are cleared and the pile
    // is filled to 5 again, so that the second half starts afresh.
    f.unit().job.reset();
    f.unit().carrying.reset();
    f.building().piles[1].amount = 5;
    const std::size_t v = index_of(f.w, f.built()->id);
    f.w.vehicles[v].needs = {2, 0};
    f.decide();
    EXPECT_FALSE(f.unit().job) << "only boards are missing and none lie in the pile";
    EXPECT_EQ(f.unit().wait, 31);
}

TEST(Yards, ReleaseMessagesByKindGoThroughTheBoundedQueue) {
    const std::pair<std::uint8_t, std::optional<std::uint16_t>> cases[] = {
        {1, 1963}, {2, std::nullopt}, {3, 1925}, {4, 1910}, {5, 1910}};
    for (const auto& [kind, text] : cases) {
        YardFixture f;
        // The queue starts full, so adding one message first drops QUEUE_DROP others, which leaves
        // QUEUE_LIMIT + 1 - QUEUE_DROP. The filler text 7 differs from every expected text, so the
        // last entry must be the new one.
        f.w.messages.assign(QUEUE_LIMIT, Message{1, 7, {0, 0}, 0});
        f.building().orders[kind] = 1;
        f.decide();
        f.w.vehicles[index_of(f.w, f.built()->id)].needs = {0, 0};
        f.decide();
        EXPECT_EQ(f.building().vehicle, 0u);
        if (text) {
            ASSERT_EQ(f.w.messages.size(), QUEUE_LIMIT + 1 - QUEUE_DROP) << int{kind};
            EXPECT_EQ(f.w.messages.back().text, *text);
        } else {
            EXPECT_EQ(f.w.messages.size(), QUEUE_LIMIT) << "a ferry gets no message";
        }
    }
}

TEST(Yards, VanishedVehicleIsForgottenWithoutPause) {
    YardFixture f;
    f.building().orders[3] = 1;
    f.decide();
    // The yard still holds the id of a vehicle that is no longer in the table. The decision only
    // clears that id and sets no pause, so the worker can decide again at once.
    f.w.vehicles.clear();
    f.unit().wait = 0;
    f.w.yard_tick(f.worker, *f.w.building_index(f.yard));
    EXPECT_EQ(f.building().vehicle, 0u);
    EXPECT_EQ(f.unit().wait, 0);
}

TEST(Yards, CancellingRemovesTheSkeletonAndRecallsTheWorker) {
    YardFixture f;
    f.building().orders[3] = 2;
    f.decide();
    const std::uint32_t id = f.built()->id;
    const std::uint32_t other = f.w.add_vehicle(CART, 0, 2, 2);
    // One effect lies on the launch cell and one elsewhere. Cancelling must take away only the
    // first and then add its own at the same cell, running for 32 ticks from the current tick,
    // here 40 to 72.
    f.w.effects.push_back(Effect{.kind = 5, .pos = {14, 10}, .end = 900});
    f.w.effects.push_back(Effect{.kind = 6, .pos = {2, 2}, .end = 900});
    f.decide();
    ASSERT_TRUE(f.unit().job);
    ASSERT_TRUE(f.unit().carrying) << "took a board";
    f.w.tick = 40;
    f.w.cancel_vehicle(f.yard);
    EXPECT_FALSE(f.w.vehicle_index(id));
    EXPECT_TRUE(f.w.vehicle_index(other));
    EXPECT_EQ(f.building().vehicle, 0u);
    // Starting the vehicle used one of the two orders, and cancelling does not give it back.
    EXPECT_EQ(f.building().orders[3], 1) << "orders are left alone";
    ASSERT_EQ(f.w.effects.size(), 2u);
    EXPECT_EQ(f.w.effects[0].kind, 6);
    EXPECT_EQ(f.w.effects[1],
              (Effect{.kind = 62, .pos = {14, 10}, .start = 40, .end = 72, .frame_ticks = 1}));
    EXPECT_FALSE(f.unit().job) << "recalled";
    EXPECT_FALSE(f.unit().carrying);
    ASSERT_EQ(f.w.stacks.size(), 1u) << "the board it carried lies on the ground";
    EXPECT_EQ(f.w.stacks[0].good, BOARD);

    // A finished vehicle is not cancelled.
    f.decide();
    const std::uint32_t next = f.built()->id;
    // The vehicle is complete but not yet released, so the yard still refers to it. Cancelling has
    // to go by the needs, not merely by whether the yard has a vehicle.
    f.w.vehicles[index_of(f.w, next)].needs = {0, 0};
    f.w.cancel_vehicle(f.yard);
    EXPECT_TRUE(f.w.vehicle_index(next));
    // A yard id that does not exist must simply be ignored.
    f.w.cancel_vehicle(4242);
}

// ---- determinism ----

TEST(Vehicles, TwoWorldsBuiltAlikeKeepEqualHashes) {
    const auto build = [] {
        auto f = std::make_unique<YardFixture>();
        // Land vehicles, which drive off the launch cell on this land map.
        f->building().orders[4] = 1;
        f->building().orders[5] = 100;
        const std::size_t c = index_of(f->w, f->w.add_vehicle(CART, 0, 2, 2));
        f->w.vehicles[c].route = Route{.points = {{2, 2}, {20, 25}, {25, 3}}, .at = 0, .restart = 1};
        return f;
    };
    auto a = build();
    auto b = build();
    for (int t = 0; t < 1500; ++t) {
        for (YardFixture* f : {a.get(), b.get()}) {
            ++f->w.tick;
            f->w.work_tick(f->worker, f->yard);
            // Both worlds must run these steps in the same order, since the comparison is only
            // fair if each gets exactly the same calls.
            f->w.tick_vehicles();
            // Finished vehicles drive off the launch cell.
            for (std::size_t k = 0; k < f->w.vehicles.size(); ++k)
                if (f->w.vehicles[k].usable() && f->w.vehicles[k].pos == Pos{14, 10})
                    f->w.send_vehicle(k, 20, static_cast<std::uint16_t>(k));
        }
        // Comparing after every tick makes a failure name the first tick at which the worlds part,
        // rather than only showing that they differ at the end.
        ASSERT_EQ(a->w.state_hash(), b->w.state_hash()) << "tick " << t;
    }
    // The cart with its route, two built from the 5 boards, and a third waiting for boards.
    EXPECT_EQ(a->w.vehicles.size(), 4u);
}

}  // namespace
