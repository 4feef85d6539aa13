// The map scripts' queries and actions on small drawn maps, and the script events raised by the economy
// reaching a host end to end.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../../src/core/cache_check.hpp"
#include "economy/economy_fixture.hpp"
#include "qx/sim/save/save.hpp"
#include "qx/sim/script/script.hpp"
#include "qx/sim/script/script_ops.hpp"
#include "qx/sim/transport/vehicle.hpp"
#include "qx/sim/world.hpp"
#include "economy/work_fixture.hpp"

namespace qx::sim::testing {
namespace {

using grid::Pos;

// These are object numbers. OpsRules makes TREE and GRAIN both crops, of crop kind 0 and 1, and
// the deletion test depends on that difference: a script's area deletion takes GRAIN and spares
// TREE.
constexpr std::uint8_t TREE = 30, GRAIN = 31, ROCK = 32;
// SWORD1 to SWORD3 are soldiers of levels 0 to 2. LEADER and NAMELESS are soldiers without a
// level, for two different reasons, and FARMER is no soldier at all, though it has a name level.
constexpr std::uint8_t SWORD1 = 20, SWORD2 = 21, SWORD3 = 22, LEADER = 23, NAMELESS = 24, FARMER = 9;
constexpr std::uint8_t CASTLE = 50, FORT = 46, HUT = 12;

// The fixture and its world share one object of these rules, so a test can change an entry after
// drawing the map and the world's next query sees it. The circle test swaps its table of counts
// this way.
struct OpsRules : WalkRules {
    OpsRules() {
        object_classes[TREE] = ObjectClass{.crop = true, .crop_kind = 0};
        object_classes[GRAIN] = ObjectClass{.crop = true, .crop_kind = 1};
        for (const std::uint8_t k : {SWORD1, SWORD2, SWORD3, LEADER, NAMELESS}) {
            soldier[k] = true;
            sendable[k] = true;
        }
        // Swordsmen of levels 1 to 3, then bowmen.
        garrison_kinds = {SWORD1, SWORD2, SWORD3, 25, 26, 27};
        // Class 5 is what denies LEADER a level. Its name level is 0, the same as SWORD1's, so
        // without this line it would be counted among the swordsmen of level 0.
        vesker_class[LEADER] = 5;
        // Levels from the kinds' names; NAMELESS has no name.
        for (const std::uint8_t k : {SWORD1, LEADER, FARMER}) name_level[k] = 0;
        // Name levels start at 0, so the second swordsman has 1 and the third has 2. Kind 27 gets
        // a level too but is not marked as a soldier here; the level test does that itself.
        name_level[SWORD2] = 1;
        name_level[SWORD3] = 2;
        name_level[27] = 2;
        // Effect 4 lasts 12 ticks; effect 3 has no length of its own.
        effect_lengths = {0, 0, 0, 0, 12};
    }
};

// A fresh fixture is made for each test, so changes to the rules or the world don't carry over.
// The world is usable only after draw() or open(), and the helpers below add to whatever map was
// drawn last.
struct Ops : ::testing::Test {
    std::shared_ptr<OpsRules> rules = std::make_shared<OpsRules>();
    World w;

    // '#' water, '~' blocked land, 'D' dark land, 'd' dark water, anything else free land.
    void draw(const std::vector<std::string>& rows) {
        // Dark cells are a second layer that is laid over the map afterwards. The copy turns 'd'
        // into water and 'D' into free land for ascii_world, while the untouched rows still tell
        // which cells to darken.
        std::vector<std::string> plain = rows;
        for (auto& r : plain)
            for (char& c : r)
                c = c == 'd' ? '#' : c == 'D' ? '.' : c;
        // This replaces the whole world, so units, buildings and ids from an earlier draw are
        // gone. Tests that draw twice have to place their things again.
        w = ascii_world(plain, rules);
        // Both loops run to the number of rows, so a map has to be square: a row shorter than the
        // map is high would be read past its end.
        for (std::uint16_t y = 0; y < rows.size(); ++y)
            for (std::uint16_t x = 0; x < rows.size(); ++x)
                w.dark[w.grid.index(x, y)] = rows[y][x] == 'd' || rows[y][x] == 'D';
    }
    void open(std::size_t size = 16) { draw(open_map(size)); }
    // Returns the unit's index in the table, not its id. An index holds only until a unit is taken
    // out, so tests that kill units keep the id instead. The unit must have been added, since the
    // look-up is dereferenced directly.
    std::size_t unit(std::uint8_t kind, Pos at, std::uint8_t player = 0) {
        return *w.vesker_index(w.add_vesker(kind, player, at.x, at.y));
    }
    // The vehicle goes straight into the table, without the checks of a script call. It has no
    // needs, which counts as finished, and 0 health. Use the reference or copy the id before
    // adding another vehicle, because growing the table may move its entries.
    Vehicle& vehicle(std::uint8_t kind, Pos at, std::uint8_t player = 0) {
        w.vehicles.push_back(Vehicle{});
        Vehicle& v = w.vehicles.back();
        v.id = w.new_id();
        v.kind = kind;
        v.player = player;
        v.pos = at;
        return v;
    }
    // The building is added first and then marked finished or not, so done = false gives a
    // building site. As with vehicles, take what you need from the reference before the next
    // building is added.
    Building& building(std::uint8_t kind, Pos at, std::uint8_t player = 0, bool done = true) {
        add_building(w, at, {}, kind, player);
        w.buildings.back().done = done;
        return w.buildings.back();
    }
};

// ---- circles ----

TEST_F(Ops, CirclesFollowTheSpiralAndTheRulesTable) {
    open(16);
    // `table` holds the number of cells around the centre for each radius, and `cells` is the size
    // expected with the centre included. An entry of 7 for radius 2 therefore gives 8 cells, while
    // a radius without an entry gives 1 + 3 * 2 * 3 = 19.
    struct Case {
        std::vector<std::uint16_t> table;
        Pos at;
        std::uint32_t r;
        std::size_t cells;
    };
    for (const Case& c : std::vector<Case>{
             {{}, {8, 8}, 0, 1},
             {{}, {8, 8}, 1, 7},
             {{0, 6}, {8, 8}, 2, 19},    // beyond the table: 3 r (r + 1)
             {{0, 6, 7}, {8, 8}, 2, 8},  // the table's own count
             {{}, {0, 0}, 1, 4},         // cells off the map are left out
         }) {
        // The world was drawn before the table changes, so the circle must read the rules at each
        // call rather than keep counts from when it was made.
        rules->area_counts = c.table;
        const std::vector<Pos> cells = w.circle(c.at.x, c.at.y, c.r);
        EXPECT_EQ(cells.size(), c.cells) << "r " << c.r;
        // Stops the test before front() is called on an empty list, which would be undefined.
        ASSERT_FALSE(cells.empty());
        // The order matters as well as the count: the centre comes first, which is what lets
        // searches for the nearest free cell start at the place asked for.
        EXPECT_EQ(cells.front(), c.at);
    }
}

TEST_F(Ops, AHugeRadiusCostsOneWalkOfTheSpiral) {
    open(16);
    // 3 r (r + 1) of the largest radius does not fit in 64 bits; the circle ends with the spiral.
    const std::vector<Pos> cells = w.circle(8, 8, std::numeric_limits<std::uint32_t>::max());
    // The map has 16 * 16 = 256 cells. An equal count means that the circle covers the map and
    // that steps falling outside it add nothing.
    EXPECT_EQ(cells.size(), w.grid.cells());
    EXPECT_EQ(w.trees_in_area(8, 8, std::numeric_limits<std::uint32_t>::max()), 0u);
}

// ---- area queries ----

TEST_F(Ops, AreaQueriesOverLandWaterAndDarkLand) {
    // The top three rows are water with one dark cell at (6, 0). Below lies land with a dark block
    // of 3 by 3 around (4, 5), just large enough to fill a circle of radius 1.
    draw({
        "######d#",
        "########",
        "########",
        "........",
        "...DDD..",
        "...DDD..",
        "...DDD..",
        "........",
    });
    // Only the land rows are given to player 1. The water stays unowned, so a circle that lies
    // wholly in water can show that ownership doesn't look at it.
    for (std::uint16_t y = 3; y < 8; ++y)
        for (std::uint16_t x = 0; x < 8; ++x)
            w.territory[w.grid.index(x, y)] = 1;
    struct Case {
        const char* name;
        Pos at;
        std::uint32_t r;
        bool green, dark, owned_by_1, owned_by_0;
    };
    // Green asks that no cell be dark, water included. Dark and owned look at land alone, so they
    // hold for a circle without land: around (2, 1) all four answers are true, even ownership by
    // both players at once. Around (4, 4) the open cells of row 3 make dark false.
    for (const Case& c : {
             Case{"water only", {2, 1}, 1, true, true, true, true},
             Case{"water with a dark cell", {6, 1}, 1, false, true, true, true},
             Case{"dark land", {4, 5}, 1, false, true, true, false},
             Case{"some dark land", {4, 4}, 1, false, false, true, false},
             Case{"open land", {1, 5}, 1, true, false, true, false},
             Case{"land and water", {1, 2}, 1, true, false, true, false},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(w.area_green(c.at.x, c.at.y, c.r), c.green);
        EXPECT_EQ(w.area_dark(c.at.x, c.at.y, c.r), c.dark);
        EXPECT_EQ(w.area_owned(1, c.at.x, c.at.y, c.r), c.owned_by_1);
        EXPECT_EQ(w.area_owned(0, c.at.x, c.at.y, c.r), c.owned_by_0);
    }
}

TEST_F(Ops, DarkSquaresCountSixteenBySixteenBlocks) {
    // A side of 100 cells makes six full squares of 16 and a seventh that is only 4 wide, from 96
    // to 99. That gives 7 * 7 = 49 squares.
    open(100);
    // An argument of 0 doesn't mean that every square counts: without a dark cell the answer is 0.
    EXPECT_EQ(w.dark_squares(0), 0u);
    // One dark cell in every square of the 7 x 7, the partial last row and column included.
    for (int sy = 0; sy < 7; ++sy)
        for (int sx = 0; sx < 7; ++sx)
            w.dark[w.grid.index(static_cast<std::uint16_t>(std::min(sx * 16 + 3, 98)),
                                static_cast<std::uint16_t>(std::min(sy * 16 + 3, 98)))] = true;
    // The last square and the first now have two dark cells each, at (98, 98) and (99, 99) and at
    // (3, 3) and (0, 0). The number of squares with a dark cell stays at 49.
    w.dark[w.grid.index(99, 99)] = true;
    w.dark[w.grid.index(0, 0)] = true;
    EXPECT_EQ(w.dark_squares(0), 49u);
    // The argument is the least number of dark cells a square must hold, and 0 works like 1. With
    // 2 only the two corner squares remain, and with 3 none does.
    EXPECT_EQ(w.dark_squares(0), w.dark_squares(1));
    EXPECT_EQ(w.dark_squares(2), 2u);
    EXPECT_EQ(w.dark_squares(3), 0u);
}

TEST_F(Ops, AlmostAllExploredIsNinetyFivePercentOfTheLand) {
    // 20 land cells and 5 water cells.
    draw({"#....", "#....", "#....", "#....", "#...."});
    std::vector<std::size_t> land;
    for (std::size_t c = 0; c < w.grid.cells(); ++c)
        if (w.grid.ground[c] > 8) land.push_back(c);
    // The checks below use 19 and 18 cells as 95 and 90 percent, which is right only for exactly
    // 20 land cells.
    ASSERT_EQ(land.size(), 20u);
    // Leaves the first n land cells explored by everyone and takes the given players' bits from
    // the rest. Each call fills the whole map again first, so no call depends on the one before.
    // Water stays explored throughout and must not help the result.
    const auto explore = [&](std::size_t n, std::uint8_t bits) {
        std::fill(w.explored.begin(), w.explored.end(), std::uint8_t{0xFF});
        for (std::size_t i = n; i < land.size(); ++i)
            w.explored[land[i]] = static_cast<std::uint8_t>(~bits);
    };
    // Names the player slot whose exploration is asked about. Slot 2 is bit 1 << 2 in each cell.
    w.explore_check = 2;
    explore(19, 1u << 2);
    EXPECT_TRUE(w.almost_all_explored());
    explore(18, 1u << 2);
    EXPECT_FALSE(w.almost_all_explored());
    // Another player's exploration does not count.
    explore(20, 1u << 3);
    EXPECT_TRUE(w.almost_all_explored());
    // All land lacks bit 2 here but keeps the bits of the other seven slots, and the water is
    // explored as well. The answer is still no.
    explore(0, 1u << 2);
    EXPECT_FALSE(w.almost_all_explored());
    // Without a slot to check the answer is no, even though the next call leaves the whole map
    // explored.
    w.explore_check.reset();
    explore(20, 0);
    EXPECT_FALSE(w.almost_all_explored());
    // The fog keeps bits for slots 0 to 7 only: slot 8 would read slot 0's.
    w.explore_check = 8;
    EXPECT_FALSE(w.almost_all_explored());
}

TEST_F(Ops, AreasConnectedNeedsOwnedFreeCellsOfOneRegion) {
    draw({
        "....#...",
        "....#...",
        "..~.#...",
        "....#...",
        "....#...",
        "....#...",
        "....#...",
        "....#...",
    });
    // The land left of the water is split between two owners at x = 2 but is one region, so a
    // connection may run between cells of different players.
    for (std::uint16_t y = 0; y < 8; ++y)
        for (std::uint16_t x = 0; x < 8; ++x)
            w.territory[w.grid.index(x, y)] = x < 2 ? 0 : 1;
    // Each side is a player and a cell, and the player must own that cell. The owners of a and b
    // may differ; only the region must be the same.
    struct Case {
        std::pair<std::uint8_t, Pos> a, b;
        bool connected;
    };
    for (const Case& c : {
             Case{{0, {0, 0}}, {1, {3, 7}}, true},
             Case{{0, {0, 0}}, {0, {1, 6}}, true},
             Case{{0, {0, 0}}, {1, {6, 0}}, false},  // across the water
             Case{{1, {0, 0}}, {1, {3, 7}}, false},  // a's cell is not a's
             Case{{0, {0, 0}}, {0, {3, 7}}, false},  // b's cell is not b's
             Case{{1, {2, 2}}, {1, {3, 7}}, false},  // blocked
             Case{{0, {0, 0}}, {0, {200, 0}}, false},
         }) {
        EXPECT_EQ(w.areas_connected(c.a, c.b), c.connected)
            << c.a.second.x << "," << c.a.second.y << " " << c.b.second.x << "," << c.b.second.y;
    }
    // Dirty regions are renumbered first: a new wall splits the land.
    for (std::uint16_t y = 0; y < 8; ++y)
        w.set_blocked(w.grid.index(2, y), true);
    // The flag makes the next query number the regions again. Without that it could still answer
    // from the numbers given before column 2 was walled off.
    w.regions_dirty = true;
    EXPECT_FALSE(w.areas_connected({0, {0, 0}}, {1, {3, 7}}));
    // The query changes the world: it renumbers and clears the flag, so later callers in the tick
    // find the regions current.
    EXPECT_FALSE(w.regions_dirty);
}

// ---- units and vehicles in an area ----

TEST_F(Ops, VeskersInTheCircleAreVisibleAndAlive) {
    open(16);
    const std::size_t a = unit(SWORD1, {8, 8});
    unit(SWORD2, {8, 9});
    const std::size_t hidden = unit(SWORD1, {9, 8});
    const std::size_t dying = unit(SWORD1, {7, 8});
    unit(SWORD1, {8, 8}, 1);
    unit(SWORD1, {12, 8});
    w.veskers[hidden].visible = false;
    // A unit on the list of the dead is still in the table until it is taken out. The area queries
    // have to skip it during that time, just as they skip the hidden one.
    w.dead.push_back(w.veskers[dying].id);
    // Of the four SWORD1 units in the circle one is hidden, one is dying and one belongs to player
    // 1, which leaves a. Without the kind filter SWORD2 at (8, 9) joins it, and without the player
    // filter the unit of player 1 does too.
    EXPECT_EQ(w.veskers_in(0, SWORD1, 8, 8, 1), (std::vector<std::size_t>{a}));
    EXPECT_EQ(w.veskers_in_area(0, std::nullopt, 8, 8, 1), 2u);
    EXPECT_EQ(w.veskers_in(std::nullopt, std::nullopt, 8, 8, 1).size(), 3u);
    EXPECT_EQ(w.veskers_in_area(0, std::nullopt, 8, 8, 4), 3u);
    EXPECT_EQ(w.veskers_in_area(7, std::nullopt, 8, 8, 4), 0u);
    // The player's vehicles within r count with its units, finished or not.
    vehicle(vehicle_kind::CART, {8, 10}).needs = {1, 0};
    vehicle(vehicle_kind::CART, {8, 13});
    // Two units and the cart at (8, 10) make 3. The other cart is 5 cells away.
    EXPECT_EQ(w.units_in_area(0, 8, 8, 2), 3u);
}

TEST_F(Ops, VehiclesAreCountedByModeAndArea) {
    open(16);
    vehicle(vehicle_kind::WARSHIP, {4, 4});
    vehicle(vehicle_kind::WARSHIP, {5, 4}).needs = {3, 1};  // still in its yard
    Vehicle& ferry = vehicle(vehicle_kind::FERRY, {6, 4});
    // A vehicle carried by a ferry lives in the ferry's cargo and not in the world's table.
    // Counting by player must look into the cargo, while the area query doesn't.
    Vehicle aboard;
    aboard.kind = vehicle_kind::WARSHIP;
    aboard.player = 0;
    ferry.cargo.push_back(aboard);
    vehicle(vehicle_kind::WARSHIP, {4, 5}, 1);
    struct Case {
        std::uint8_t player, kind, mode;
        std::uint32_t count;
    };
    // Mode 0 counts all of the player's warships, 1 those still unfinished and 2 the finished ones
    // with those in cargo, so 3 = 1 + 2. An unknown mode such as 7 counts like 0, and an unknown
    // player gives 0. Buildings number their modes differently.
    for (const Case c : {Case{0, vehicle_kind::WARSHIP, 0, 3}, Case{0, vehicle_kind::WARSHIP, 1, 1},
                         Case{0, vehicle_kind::WARSHIP, 2, 2}, Case{0, vehicle_kind::WARSHIP, 7, 3},
                         Case{1, vehicle_kind::WARSHIP, 0, 1}, Case{0, vehicle_kind::CART, 0, 0},
                         Case{9, vehicle_kind::FERRY, 0, 0}})
        EXPECT_EQ(w.vehicles_of(c.player, c.kind, c.mode), c.count)
            << int{c.player} << " " << int{c.kind} << " " << int{c.mode};
    // Only finished vehicles in the table count in an area.
    EXPECT_EQ(w.vehicles_in_area(0, vehicle_kind::WARSHIP, 4, 4, 3), 1u);
    // A vehicle with 0 health still gives a value. An empty result means that no vehicle stands on
    // the cell, so callers must not treat the two alike.
    EXPECT_EQ(w.vehicle_health_at(4, 4), std::optional<std::uint16_t>{0});
    w.vehicles[0].hp = 70;
    EXPECT_EQ(w.vehicle_health_at(4, 4), std::optional<std::uint16_t>{70});
    EXPECT_EQ(w.vehicle_health_at(9, 9), std::nullopt);
}

TEST_F(Ops, FerryCargoCountsLevelsAndCartsButNeverTheFifthCounter) {
    // A level comes from the kind's name and not from its class: with class 0, SWORD3 is still
    // counted at level 2.
    rules->vesker_class[SWORD3] = 0;
    open(16);
    const std::uint32_t near = vehicle(vehicle_kind::FERRY, {4, 4}).id;
    Vehicle& far_ferry = vehicle(vehicle_kind::FERRY, {14, 14});
    const std::uint32_t far = far_ferry.id;
    Vehicle cart;
    cart.kind = vehicle_kind::CART;
    // The ferries are reached through the table by index from here on, because both have been
    // added and their places are settled.
    w.vehicles[0].cargo = {cart, cart};
    w.vehicles[1].cargo = {cart};
    // Each unit stands at (4, 4), even the one aboard the far ferry. That one is missing from the
    // small circle, so passengers count by where their ferry is and not by their own cell.
    const auto board = [&](std::uint8_t kind, std::uint32_t ferry) {
        w.veskers[unit(kind, {4, 4})].task = task::Aboard{ferry};
    };
    board(FARMER, near);
    board(SWORD1, near);
    board(SWORD2, near);
    board(SWORD3, near);
    board(SWORD3, near);
    board(LEADER, near);  // leaders have no level
    board(NAMELESS, near);
    board(SWORD1, far);
    w.veskers[unit(SWORD1, {4, 4})].task = task::Board{near};  // still boarding
    // The first counter takes those without a level: FARMER, LEADER and NAMELESS make 3. The next
    // three are levels 0 to 2, the fifth stays 0, and the last counts the vehicles carried. Radius
    // 20 adds the far ferry's SWORD1 and its one cart.
    EXPECT_EQ(w.ferry_cargo_in_area(0, 4, 4, 2), (std::array<std::uint32_t, 6>{3, 1, 1, 2, 0, 2}));
    EXPECT_EQ(w.ferry_cargo_in_area(0, 4, 4, 20), (std::array<std::uint32_t, 6>{3, 2, 1, 2, 0, 3}));
    // The ferries belong to player 0, so player 1 gets zeros although the place is the same.
    EXPECT_EQ(w.ferry_cargo_in_area(1, 4, 4, 20), (std::array<std::uint32_t, 6>{}));
}

TEST(SoldierLevel, ForSoldiersThatAreNoLeaders) {
    OpsRules r;
    // Kind 27 stands in the garrison list and has a name level, but OpsRules doesn't make it a
    // soldier.
    r.soldier[27] = true;
    EXPECT_EQ(script::soldier_level(r, SWORD1), std::optional<std::uint8_t>{0});
    EXPECT_EQ(script::soldier_level(r, SWORD2), std::optional<std::uint8_t>{1});
    EXPECT_EQ(script::soldier_level(r, SWORD3), std::optional<std::uint8_t>{2});
    EXPECT_EQ(script::soldier_level(r, 27), std::optional<std::uint8_t>{2});
    EXPECT_EQ(script::soldier_level(r, NAMELESS), std::nullopt);
    // Another soldier kind named "..._03" is level 2 like the garrison kinds.
    r.soldier[28] = true;
    r.name_level[28] = 2;
    EXPECT_EQ(script::soldier_level(r, 28), std::optional<std::uint8_t>{2});
    // LEADER and FARMER both have name level 0. The first is refused for its class and the second
    // because it is no soldier, so a name level alone is not enough.
    EXPECT_EQ(script::soldier_level(r, LEADER), std::nullopt);
    EXPECT_EQ(script::soldier_level(r, FARMER), std::nullopt);
}

// ---- buildings, goods and look-ups ----

TEST_F(Ops, BuildingCountsAndLookUps) {
    open(16);
    Building& site = building(HUT, {2, 2}, 0, false);
    // The ids 77, 5 and 6 belong to no unit in this world. The counts below go by the length of
    // the list and not by looking the units up.
    site.soldiers = {77};
    // The id is copied now because adding the next building may move this one and leave the
    // reference dangling.
    const std::uint32_t site_id = site.id;
    Building& hut = building(HUT, {6, 2});
    hut.soldiers = {5, 6};
    const std::uint32_t hut_id = hut.id;
    building(HUT, {6, 9}, 1);
    struct Case {
        std::uint8_t player, kind, mode;
        std::uint32_t count;
        bool in_area;  // within 3 of (3, 3)
    };
    // For buildings mode 0 counts sites and 1 finished ones, and 5 counts both. The site at (2, 2)
    // is 1 cell from (3, 3). The hut at (6, 2) is 4 away, since a step that goes right and up at
    // once costs two on this grid.
    for (const Case c : {Case{0, HUT, 0, 1, true}, Case{0, HUT, 1, 1, false}, Case{0, HUT, 5, 2, true},
                         Case{1, HUT, 5, 1, false}, Case{0, FORT, 5, 0, false}, Case{9, HUT, 5, 0, false}}) {
        EXPECT_EQ(w.buildings_of(c.player, c.kind, c.mode), c.count) << int{c.player} << " " << int{c.mode};
        EXPECT_EQ(w.building_in_area(c.player, c.kind, 3, 3, 3, c.mode), c.in_area);
    }
    // The first building is the first of its kind in the table, finished or not, and 0 means none.
    EXPECT_EQ(w.first_building(0, HUT), site_id);
    EXPECT_EQ(w.first_building(0, FORT), 0u);
    // Inhabitants count soldiers, finished or not; only a finished building is inhabited.
    EXPECT_EQ(w.inhabitants(0, HUT), 3u);
    EXPECT_TRUE(w.building_inhabited(0, HUT));
    // The site still has its soldier, yet the kind counts as uninhabited, because the only
    // finished hut is empty.
    w.building(hut_id)->soldiers.clear();
    EXPECT_FALSE(w.building_inhabited(0, HUT));
    // A worker is enough to make a finished building inhabited; no soldier is needed.
    w.building(hut_id)->worker = 42;
    EXPECT_TRUE(w.building_inhabited(0, HUT));
    EXPECT_FALSE(w.building_inhabited(1, HUT));
    // The trade record's destination.
    EXPECT_EQ(w.trade_target(hut_id), 0u);
    w.building(hut_id)->trade.emplace();
    w.building(hut_id)->trade->dest = 321;
    EXPECT_EQ(w.trade_target(hut_id), 321u);
    // A building without a trade record and an id without a building both give 0, so a caller
    // can't tell them apart.
    EXPECT_EQ(w.trade_target(9999), 0u);
}

TEST_F(Ops, WorkAreasAndGoods) {
    open(16);
    BuildingRule& r = rules->add_building(0, HUT);
    r.work_radius = 3;
    // The offset moves the centre of the work area from the hut at (4, 8) to (6, 8). The radius
    // itself lies outside: (8, 8) is 2 away and counts, (9, 8) is 3 away and doesn't. The hut is
    // unfinished, which makes no difference.
    r.work_offset = grid::Offset{2, 0};
    building(HUT, {4, 8}, 0, false);
    EXPECT_TRUE(w.in_work_area(0, HUT, 6, 8));
    EXPECT_TRUE(w.in_work_area(0, HUT, 8, 8));  // distance 2 < 3
    EXPECT_FALSE(w.in_work_area(0, HUT, 9, 8));
    EXPECT_FALSE(w.in_work_area(1, HUT, 6, 8));
    EXPECT_FALSE(w.in_work_area(0, FORT, 6, 8));

    w.add_stack(3, 4, {2, 2}, 0);
    w.add_stack(3, 2, {3, 2}, 0);
    w.add_stack(3, 5, {2, 2}, 1);
    w.add_stack(4, 5, {2, 2}, 0);
    w.add_stack(3, 5, {9, 9}, 0);
    // Player 0 has 4 + 2 = 6 of the good near (2, 2), and with the 5 at (9, 9) 11 on the whole
    // map. An unknown good or player gives 0.
    EXPECT_EQ(w.goods_in_area(0, 3, 2, 2, 1), 6u);
    EXPECT_EQ(w.goods_in_area(1, 3, 2, 2, 1), 5u);
    EXPECT_EQ(w.goods_amount(0, 3), 11u);
    EXPECT_EQ(w.goods_amount(0, 200), 0u);
    EXPECT_EQ(w.goods_amount(5, 3), 0u);
    std::fill(w.territory.begin(), w.territory.begin() + 64, std::uint8_t{1});
    // 64 of the 256 cells are 25 percent. The other cells have no owner and must not fall to
    // player 0.
    EXPECT_EQ(w.land_percent(1), 25u);
    EXPECT_EQ(w.land_percent(0), 0u);
    EXPECT_EQ(w.land_percent(5), 0u);

    // Deleting keeps only what carriers were promised; the empty stacks go with the tick.
    w.stacks[0].reserved = 1;
    w.delete_goods(2, 2, 1, 3);
    // The indices still fit because emptied stacks stay in the table for now. One unit is
    // reserved, so one remains of the first stack. The third goes although it is player 1's, the
    // fourth is another good, and the fifth lies outside the circle.
    EXPECT_EQ(w.stacks[0].amount, 1);
    EXPECT_EQ(w.stacks[1].amount, 0);
    EXPECT_EQ(w.stacks[2].amount, 0);
    EXPECT_EQ(w.stacks[3].amount, 5);
    EXPECT_EQ(w.stacks[4].amount, 5);
}

// ---- players ----

TEST_F(Ops, FixedStrengthClampsBeforeItScales) {
    open(8);
    struct Case {
        std::int32_t percent;
        std::uint16_t stored;
    };
    // 256 stands for 100 percent, and the percentage is held between 0 and 150 before it is
    // multiplied. 151 thus becomes 150 * 256 / 100 = 384, and the largest value can't overflow. 1
    // percent is 2.56 and is cut to 2.
    for (const Case c :
         {Case{50, 128}, Case{100, 256}, Case{150, 384}, Case{151, 384},
          Case{std::numeric_limits<std::int32_t>::max(), 384}, Case{0, 0}, Case{-5, 0}, Case{1, 2}}) {
        // Starting from an empty table shows that setting slot 1 also creates slot 0, with the
        // value 0.
        w.strength_fixed.clear();
        w.set_fixed_strength(1, c.percent);
        EXPECT_EQ(w.strength_fixed, (std::vector<std::uint16_t>{0, c.stored})) << c.percent;
        EXPECT_EQ(w.strength.size(), w.players.size());
    }
    // An unknown slot only lengthens the table.
    w.strength_fixed.clear();
    w.set_fixed_strength(7, 50);
    // The table grows to one entry for each of the two players, and nothing is stored for slot 7.
    EXPECT_EQ(w.strength_fixed, (std::vector<std::uint16_t>{0, 0}));
}

TEST_F(Ops, ManaStaysWithinItsRange) {
    open(8);
    struct Case {
        std::uint32_t mana;
        std::int32_t delta;
        std::uint32_t after;
    };
    // Mana stops at both ends instead of wrapping: 10 - 20 gives 0, and 0xFFFFFFF0 + 100 gives the
    // largest value. The smallest delta is a case of its own because negating it doesn't fit in 32
    // bits.
    for (const Case c : {Case{10, 5, 15}, Case{10, -20, 0}, Case{0xFFFFFFF0u, 100, 0xFFFFFFFFu},
                         Case{5, std::numeric_limits<std::int32_t>::min(), 0}}) {
        w.players[0].mana = c.mana;
        w.change_mana(0, c.delta);
        EXPECT_EQ(w.players[0].mana, c.after);
    }
    // A player that doesn't exist is ignored, so the call has to check the slot before it reaches
    // for the player.
    w.change_mana(9, 5);
}

TEST_F(Ops, ComputerSettingsFromTheScript) {
    open(8);
    w.set_ai_var(0, "aggression", {1, 2, 3});
    w.set_ai_var(2, "aggression", {4, 5, 6});
    w.set_ai_var(0, "aggression", {7, 8, 9});
    // Player bytes are stored as given, without a slot check.
    w.set_ai_var(200, "x", {0, 0, 1});
    using Var = std::tuple<std::uint8_t, std::string, std::array<std::int32_t, 3>>;
    // The second call for the same player and name replaces the three values and adds no row.
    // Player 2's variable of that name is left alone.
    EXPECT_EQ(w.ai.vars,
              (std::vector<Var>{
                  {0, "aggression", {7, 8, 9}}, {2, "aggression", {4, 5, 6}}, {200, "x", {0, 0, 1}}}));
    // Flags add up and are taken away bit by bit: 1010 and 0011 give 1011, and clearing 0110
    // leaves 1001. Bits that weren't set may be cleared without effect.
    w.set_ai_flags(1, 0b1010, true);
    w.set_ai_flags(1, 0b0011, true);
    w.set_ai_flags(1, 0b0110, false);
    EXPECT_EQ(w.ai.flags, (std::vector<std::uint32_t>{0, 0b1001}));
    // Unlike the variables, flags are kept by player slot, so a slot past the last player changes
    // nothing.
    w.set_ai_flags(5, 1, true);
    EXPECT_EQ(w.ai.flags, (std::vector<std::uint32_t>{0, 0b1001}));
}

TEST_F(Ops, SquadsOfFreeSoldiers) {
    open(24);
    w.players[0].start = {3, 3};
    w.players[1].team = 1;
    // Adds four units and returns the indices of the two a squad may use. The third is a soldier
    // but busy, and the fourth is idle but no soldier, so each breaks one of the two conditions.
    const auto squad = [&] {
        std::vector<std::size_t> s{unit(SWORD1, {10, 10}), unit(SWORD2, {11, 10})};
        w.veskers[unit(SWORD1, {12, 10})].task = task::Fight{{12, 10}, 99, 0, false};  // busy fighting
        w.veskers[unit(FARMER, {13, 10})].task = task::Idle{};                         // no soldier
        return s;
    };
    // An order shows at once as a path, so no tick needs to run before checking.
    const auto walking = [&](std::size_t i) { return !w.veskers[i].path.empty(); };

    // Mode 8 without a target and mode 9 without an enemy fort do nothing; nor does an unknown mode.
    const std::vector<std::size_t> s = squad();
    EXPECT_EQ(w.free_soldiers(0), s);
    w.script_squad(0, 8, std::nullopt);
    w.script_squad(0, 9, std::nullopt);
    w.script_squad(0, 3, Pos{20, 20});
    for (const std::size_t i : s)
        EXPECT_FALSE(walking(i));
    EXPECT_TRUE(w.vanishing.empty());

    // A computer player's request goes on to the computer players, which are not built yet.
    w.players[0].ai = 1;
    w.script_squad(0, 13, Pos{20, 20});
    EXPECT_FALSE(walking(s[0]));
    // Player 0 is still a computer player, but with the computer players switched off the squad
    // order is carried out directly.
    w.ai.off = true;
    w.script_squad(0, 8, Pos{20, 20});
    EXPECT_TRUE(walking(s[0]) && walking(s[1]));
    ASSERT_EQ(w.vanishing.size(), 2u);
    // Mode 8 also lists each unit it sends, together with the target cell. The list holds ids
    // because indices shift when units leave the table.
    EXPECT_EQ(w.vanishing[0], std::pair(w.veskers[s[0]].id, Pos{20, 20}));
    EXPECT_EQ(w.free_soldiers(1), std::vector<std::size_t>{});
}

TEST_F(Ops, SuicideMissionsHeadForTheNearestEnemyFort) {
    open(24);
    w.players[1].team = 1;
    w.players.resize(3);
    w.players[2].team = 2;
    building(CASTLE, {20, 20}, 1);
    building(FORT, {14, 14}, 1, false);  // unfinished
    building(FORT, {2, 2}, 0);           // own
    building(HUT, {12, 12}, 1);          // no fort
    building(FORT, {12, 6}, 2);
    // The hut on the spot is no fort, the fort 2 cells away is unfinished and the one at (2, 2) is
    // the player's own. That leaves player 2's at distance 6, ahead of the castle at distance 8.
    EXPECT_EQ(w.nearest_enemy_fort(0, {12, 12}), (std::optional<Pos>{Pos{12, 6}}));
    w.players[2].lost = true;
    // A player who has lost is no longer an enemy to attack, so the castle, though farther, is now
    // the nearest.
    EXPECT_EQ(w.nearest_enemy_fort(0, {12, 12}), (std::optional<Pos>{Pos{20, 20}}));
    EXPECT_EQ(w.nearest_enemy_fort(1, {12, 12}), (std::optional<Pos>{Pos{2, 2}}));
    EXPECT_EQ(w.nearest_enemy_fort(9, {12, 12}), std::nullopt);
    const std::size_t s = unit(SWORD1, {12, 12});
    w.script_squad(0, 9, std::nullopt);
    ASSERT_FALSE(w.veskers[s].path.empty());
    // The fort's own cell isn't required as the goal; the walk may end up to 2 cells from it.
    EXPECT_LE(grid::distance(w.veskers[s].path.back(), Pos{20, 20}), 2u);
    // Unlike mode 8 with a target, mode 9 puts nobody on the vanishing list.
    EXPECT_TRUE(w.vanishing.empty());
}

// ---- veskers ----

TEST_F(Ops, AddedVeskersTakeFreeLandFromTheSpiral) {
    draw({"..#", ".~.", "..."});
    w.add_vesker(FARMER, 0, 0, 0);
    w.players[0].targets = {{FARMER, 9}};
    // Nothing asked: nothing made, and the professions are left alone.
    EXPECT_TRUE(w.script_add_veskers(1, 1, 0, FARMER, 0).empty());
    EXPECT_EQ(w.players[0].targets, (std::vector<std::pair<std::uint8_t, std::uint32_t>>{{FARMER, 9}}));
    // 9 cells: one water, one blocked, one taken; a script may ask for any number.
    const std::vector<std::uint32_t> ids =
        w.script_add_veskers(1, 1, 0, FARMER, std::numeric_limits<std::uint32_t>::max());
    // The place asked for is itself blocked, so the search must go on past its centre. It ends
    // when the map has no free cell left and not when the number asked for is reached.
    EXPECT_EQ(ids.size(), 6u);
    std::vector<Pos> cells;
    for (const std::uint32_t id : ids) {
        cells.push_back(w.vesker(id)->pos);
        EXPECT_LT(w.vesker(id)->wait, 60);
    }
    // Sorting by row and then column compares which cells were taken, without depending on the
    // order of the spiral.
    std::sort(cells.begin(), cells.end(),
              [](Pos a, Pos b) { return std::pair(a.y, a.x) < std::pair(b.y, b.x); });
    EXPECT_EQ(cells, (std::vector<Pos>{{1, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}));
    // Units that are really made do change the player's profession targets, in contrast to the
    // request for none above.
    EXPECT_NE(w.players[0].targets, (std::vector<std::pair<std::uint8_t, std::uint32_t>>{{FARMER, 9}}));
    EXPECT_TRUE(w.script_add_veskers(1, 1, 7, FARMER, 3).empty());
}

TEST_F(Ops, HealthIsSetFromTheFullHealth) {
    open(8);
    struct Case {
        std::uint32_t health;
        std::uint8_t hurt;
    };
    // Every kind has the full health of 10 while the unit values give none.
    for (const Case c : {Case{0, 9}, Case{1, 9}, Case{4, 6}, Case{10, 0}, Case{11, 0}, Case{300, 0},
                         Case{std::numeric_limits<std::uint32_t>::max(), 0}}) {
        w.veskers.clear();
        const std::size_t v = unit(SWORD1, {4, 4});
        const std::size_t other = unit(SWORD1, {4, 4}, 1);
        const std::size_t farmer = unit(FARMER, {4, 4});
        // 77 is a value the call would not store here, so a unit that still has it was not
        // touched. All three stand on the same cell, which leaves only the player and the kind to
        // tell them apart.
        for (const std::size_t i : {v, other, farmer})
            w.veskers[i].hurt = 77;
        w.set_health_in_area(0, SWORD1, 4, 4, 0, c.health);
        EXPECT_EQ(w.veskers[v].hurt, c.hurt) << c.health;
        EXPECT_EQ(w.veskers[other].hurt, 77);
        EXPECT_EQ(w.veskers[farmer].hurt, 77);
    }
    // The unit values' health where they give one.
    rules->set_unit_values(SWORD1, {50, 0, 0, 0});
    const std::size_t v = unit(SWORD1, {4, 4});
    w.set_health_in_area(0, SWORD1, 4, 4, 0, 20);
    // With a full health of 50, setting 20 leaves a damage of 30.
    EXPECT_EQ(w.veskers[v].hurt, 30);
}

TEST_F(Ops, KillingVeskers) {
    open(16);
    rules->angel_anims = {std::uint16_t{5}, std::uint16_t{5}, std::uint16_t{5}};
    // Ids are kept because each death removes a table entry and shifts the indices behind it.
    const std::uint32_t a = w.veskers[unit(SWORD1, {4, 4})].id;
    unit(SWORD1, {4, 5});
    unit(SWORD2, {4, 5});
    const std::uint32_t far = w.veskers[unit(SWORD1, {12, 12})].id;
    w.script_kill(a);
    w.script_kill(a);
    w.script_kill(12345);
    // Only the first call finds the unit. Killing it again, or an id nobody has, must neither
    // remove another unit nor make a second angel.
    EXPECT_EQ(w.veskers.size(), 3u);
    EXPECT_EQ(w.angels.size(), 1u);
    // Unseen deaths leave no angels.
    w.kill_veskers(0, SWORD1, 4, 4, 2, false);
    EXPECT_EQ(w.veskers.size(), 2u);
    EXPECT_EQ(w.angels.size(), 1u);
    w.kill_veskers(std::nullopt, std::nullopt, 4, 4, 2, true);
    ASSERT_EQ(w.veskers.size(), 1u);
    EXPECT_EQ(w.veskers[0].id, far);
    // SWORD2 is the only unit left near (4, 4). Its death is seen, so it adds the second angel.
    EXPECT_EQ(w.angels.size(), 2u);
}

// ---- ferries ----

TEST_F(Ops, FerriesTakeFifteenLoadOfUnitsAndVehiclesUpToTen) {
    open(16);
    struct Case {
        std::size_t vehicles_aboard, units_aboard;
        std::uint32_t asked, made;
    };
    // A vehicle takes 5 of the 15 places and a unit takes 1. One vehicle leaves room for 10 of the
    // 20 asked for, three vehicles leave none, and 3 units with 5 more stay below the limit.
    for (const Case c :
         {Case{0, 0, 20, 15}, Case{1, 0, 20, 10}, Case{0, 3, 5, 5}, Case{3, 0, 20, 0}, Case{0, 0, 0, 0}}) {
        w.veskers.clear();
        w.vehicles.clear();
        Vehicle& f = vehicle(vehicle_kind::FERRY, {5, 5}, 1);
        f.cargo.resize(c.vehicles_aboard);
        const std::uint32_t ferry = f.id;
        for (std::size_t k = 0; k < c.units_aboard; ++k) {
            const std::size_t u = unit(FARMER, {5, 5}, 1);
            w.veskers[u].task = task::Aboard{ferry};
            w.veskers[u].visible = false;
        }
        w.script_add_to_ferry(ferry, SWORD1, c.asked);
        // The units put aboard by the test are subtracted, so only those the call made are
        // compared.
        EXPECT_EQ(w.veskers.size() - c.units_aboard, c.made) << c.vehicles_aboard << " " << c.asked;
        // New passengers must look just like those already aboard: hidden, tied to this ferry, and
        // of the ferry's player, which the call isn't told.
        for (const Vesker& v : w.veskers) {
            EXPECT_FALSE(v.visible);
            EXPECT_EQ(v.task, Task{task::Aboard{ferry}});
            EXPECT_EQ(v.player, 1);
        }
    }
    // Vehicles: a third goes onto a load of 10, not onto 11.
    w.veskers.clear();
    w.vehicles.clear();
    Vehicle& f = vehicle(vehicle_kind::FERRY, {5, 5});
    const std::uint32_t ferry = f.id;
    vehicle(vehicle_kind::CART, {9, 9});
    w.script_add_vehicle_to_ferry(ferry, vehicle_kind::CART);
    w.script_add_vehicle_to_ferry(ferry, vehicle_kind::CART);
    w.script_add_vehicle_to_ferry(ferry, vehicle_kind::CART);
    // The three carts went into the ferry's cargo. The table still holds only the ferry and the
    // cart at (9, 9).
    ASSERT_EQ(w.vehicles.size(), 2u);
    EXPECT_EQ(w.vehicles[0].cargo.size(), 3u);
    // Two carts are a load of 10, which would still admit a third. The unit on its way to board
    // makes it 11, so places are already held for those who have not arrived.
    w.vehicles[0].cargo.pop_back();
    w.veskers[unit(FARMER, {5, 5})].task = task::Board{ferry};
    w.script_add_vehicle_to_ferry(ferry, vehicle_kind::CART);
    EXPECT_EQ(w.vehicles[0].cargo.size(), 2u);
    // No ferry of that id: nothing.
    w.script_add_vehicle_to_ferry(w.vehicles[1].id, vehicle_kind::CART);
    // This id belongs to a cart, so it isn't enough that the vehicle exists; it must be a ferry.
    w.script_add_to_ferry(w.vehicles[1].id, FARMER, 3);
    EXPECT_EQ(w.vehicles[1].cargo.size(), 0u);
    EXPECT_EQ(w.veskers.size(), 1u);
}

TEST_F(Ops, VehiclesMadeAndDestroyedByScripts) {
    open(16);
    rules->set_vehicle(0, vehicle_kind::WAR_MACHINE, 50, 1, 1);
    rules->vehicle_rules[0][vehicle_kind::WAR_MACHINE].max_ammo = 6;
    const std::uint32_t m = w.script_add_vehicle(4, 4, 0, vehicle_kind::WAR_MACHINE, 3, 4);
    ASSERT_NE(m, 0u);
    EXPECT_EQ(w.vehicles.back().dir, 3);
    EXPECT_EQ(w.vehicles.back().ammo, 4);
    w.script_add_vehicle(5, 4, 0, vehicle_kind::WAR_MACHINE, 6, 500);
    // Ammunition is held between 0 and the rules' maximum: 500 becomes 6 and -3 becomes 0. A
    // direction of 6 is out of range and is not stored.
    EXPECT_EQ(w.vehicles.back().ammo, 6);
    EXPECT_NE(w.vehicles.back().dir, 6);
    w.script_add_vehicle(6, 4, 1, vehicle_kind::CART, 0, -3);
    EXPECT_EQ(w.vehicles.back().ammo, 0);
    // An unknown player or a place off the map gives 0 and adds no vehicle, which the table's size
    // confirms below.
    EXPECT_EQ(w.script_add_vehicle(4, 4, 9, vehicle_kind::CART, 0, 0), 0u);
    EXPECT_EQ(w.script_add_vehicle(400, 4, 0, vehicle_kind::CART, 0, 0), 0u);
    ASSERT_EQ(w.vehicles.size(), 3u);

    // Radius 0 reaches only the exact cell, so the war machine at (5, 4) survives. The next call
    // takes it by player, and the cart of player 1 within the same circle is spared.
    w.kill_vehicles(std::nullopt, vehicle_kind::WAR_MACHINE, 4, 4, 0);
    EXPECT_EQ(w.vehicles.size(), 2u);
    w.kill_vehicles(0, std::nullopt, 4, 4, 5);
    ASSERT_EQ(w.vehicles.size(), 1u);
    EXPECT_EQ(w.vehicles[0].player, 1);
    w.kill_vehicles(std::nullopt, std::nullopt, 6, 4, 0);
    EXPECT_TRUE(w.vehicles.empty());
}

// ---- buildings, piles, objects and effects ----

TEST_F(Ops, ScriptBuildingsStandFinishedWithoutTerritory) {
    open(16);
    BuildingRule& r = rules->add_building(0, HUT);
    r.footprint = {{0, 0}};
    const std::uint32_t id = w.script_add_building(5, 5, 0, HUT);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(w.building(id)->done);
    EXPECT_FALSE(w.building(id)->site);
    // A place taken, an unknown kind or player: 0.
    EXPECT_EQ(w.script_add_building(5, 5, 0, HUT), 0u);
    EXPECT_EQ(w.script_add_building(9, 9, 7, HUT), 0u);
    // The second removal finds nothing and says so, which means the id is gone at once and not
    // only after a tick.
    EXPECT_TRUE(w.script_remove_building(id));
    EXPECT_FALSE(w.script_remove_building(id));
}

TEST_F(Ops, PilesGoOnTheNearestFreeLand) {
    draw({"#...", "....", "....", "...."});
    // Each cell nearest the place is barred for a reason of its own: (0, 0) is water, (1, 0) has a
    // pile and (0, 1) lies under a building's footprint.
    w.add_stack(3, 1, {1, 0}, 0);
    w.footprint[w.grid.index(0, 1)] = true;
    std::fill(w.territory.begin(), w.territory.end(), std::uint8_t{1});
    const std::uint32_t id = w.script_add_pile(0, 0, 4, 20);
    ASSERT_NE(id, 0u);
    // A pile holds at most 8, so 20 is cut down. A request for 0 is raised to 1, so no empty pile
    // is made.
    EXPECT_EQ(w.stack(id)->amount, 8);
    // The call names no owner; the pile belongs to whoever owns the land, here player 1.
    EXPECT_EQ(w.stack(id)->owner, 1);
    EXPECT_NE(w.stack(id)->pos, (Pos{0, 0}));
    EXPECT_NE(w.stack(id)->pos, (Pos{1, 0}));
    EXPECT_NE(w.stack(id)->pos, (Pos{0, 1}));
    EXPECT_EQ(w.stack(w.script_add_pile(3, 3, 4, 0))->amount, 1);
    // A map full of water holds no pile.
    draw({"##", "##"});
    EXPECT_EQ(w.script_add_pile(0, 0, 4, 1), 0u);
}

TEST_F(Ops, ObjectsAddedAndDeleted) {
    open(16);
    // Cleared by hand so that a flag found set later can only come from the call being tested.
    w.regions_dirty = false;
    EXPECT_TRUE(w.script_add_object(8, 8, ROCK));
    EXPECT_FALSE(w.regions_dirty);
    EXPECT_TRUE(regions_match_fresh(w));
    EXPECT_FALSE(w.script_add_object(9, 8, ROCK));  // an object within the circle of 3
    unit(FARMER, {2, 4});
    EXPECT_FALSE(w.script_add_object(3, 4, ROCK));  // somebody standing there
    EXPECT_FALSE(w.script_add_object(300, 4, ROCK));
    w.set_object(2, 12, TREE);
    w.set_object(3, 12, GRAIN);
    w.set_object(4, 12, ROCK);
    w.set_object(5, 12, 77);  // no class
    struct Case {
        std::uint32_t r;
        bool only;
        std::uint8_t object;
        std::vector<std::uint8_t> left;  // cells (2..5, 12)
    };
    // Radius 0 deletes nothing, not even at its centre, and neither does 75. Within 3 cells the
    // call takes grain, rock and the object without a class, but leaves the tree even when trees
    // alone are asked for.
    const std::vector<Case> cases{
        {0, false, 0, {TREE, GRAIN, ROCK, 77}}, {75, false, 0, {TREE, GRAIN, ROCK, 77}},
        {3, true, ROCK, {TREE, GRAIN, 0, 77}},  {3, true, TREE, {TREE, GRAIN, ROCK, 77}},
        {3, false, 0, {TREE, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Puts back what the case before deleted. The tree at x = 2 is left out because no case
        // removes it.
        for (std::uint16_t x = 3; x <= 5; ++x)
            w.set_object(x, 12, std::array<std::uint8_t, 3>{GRAIN, ROCK, 77}[x - 3]);
        w.regions_dirty = false;
        const std::uint32_t version = w.object_version;
        w.script_delete_objects(3, 12, c.r, c.only, c.object);
        std::vector<std::uint8_t> left;
        for (std::uint16_t x = 2; x <= 5; ++x)
            left.push_back(w.grid.object[w.grid.index(x, 12)]);
        EXPECT_EQ(left, c.left) << c.r << " " << c.only;
        // Objects that block nothing here: the regions stay as they are, and current.
        EXPECT_FALSE(w.regions_dirty) << c.r << " " << c.only;
        EXPECT_TRUE(regions_match_fresh(w)) << c.r << " " << c.only;
        const std::vector<std::uint8_t> all{TREE, GRAIN, ROCK, 77};
        // The version must move exactly when an object went, so that what is kept by it is neither
        // stale nor rebuilt for nothing.
        EXPECT_EQ(w.object_version != version, c.left != all);
    }
    w.script_delete_reef(2, 12);
    // Unlike the area deletion, this call clears its one cell whatever stands there, so the tree
    // goes.
    EXPECT_EQ(w.grid.object[w.grid.index(2, 12)], 0);
    w.regions_dirty = false;
    // The cell is empty now and x = 999 is off the map. Both calls must leave the regions' flag
    // alone.
    w.script_delete_reef(2, 12);
    w.script_delete_reef(999, 12);
    EXPECT_FALSE(w.regions_dirty);
}

TEST_F(Ops, ScriptEffectsStartAfterTheirDelayAndSaturate) {
    open(8);
    w.tick = 100;
    w.script_effect(0, 1, 2, 2, 5);
    // Effect number 0 stands for no effect, so nothing is queued even with a sound given.
    EXPECT_TRUE(w.effects.empty());
    w.script_effect(3, 9, 2, 3, 5);
    w.script_effect(4, 0, 2, 3, 0);
    w.script_effect(3, 0, 2, 3, std::numeric_limits<std::uint64_t>::max());
    ASSERT_EQ(w.effects.size(), 3u);
    // The start is tick 100 plus the delay of 5. The rules give effect 3 a length of 0, so it runs
    // the usual 30 ticks to 135, while effect 4 starts at 100 and ends at 112.
    EXPECT_EQ(w.effects[0].start, 105u);
    EXPECT_EQ(w.effects[0].end, 135u);
    EXPECT_EQ(w.effects[0].sound, 9);
    EXPECT_TRUE(w.effects[0].once);
    EXPECT_EQ(w.effects[0].frame_ticks, 1);
    // The rules' length where they have one, else 30.
    EXPECT_EQ(w.effects[1].end, 112u);
    // A delay that would wrap starts at the largest tick instead of in the past.
    EXPECT_EQ(w.effects[2].start, std::numeric_limits<std::uint64_t>::max());
    // The end is held at the largest tick too; adding 30 to such a start would wrap and put the
    // end before it.
    EXPECT_EQ(w.effects[2].end, std::numeric_limits<std::uint64_t>::max());
}

TEST_F(Ops, ALostPlayersEnemiesAndTheFog) {
    open(8);
    w.players.resize(3);
    w.players[1].team = 1;
    w.players[2].team = 1;
    w.reset_fog();
    // A reset clears the bits of every player in every cell, so no cell may keep a value other
    // than 0.
    EXPECT_EQ(std::count(w.explored.begin(), w.explored.end(), 0), std::ptrdiff_t(w.explored.size()));
    // Players 1 and 2 share team 1, so when player 1's enemies lose only player 0 does; an ally is
    // spared.
    w.enemy_players_lost(1);
    EXPECT_TRUE(w.players[0].lost);
    EXPECT_FALSE(w.players[2].lost);
}

// ---- map objects placed and taken by a script keep the regions current ----

// Runs one change of the map's objects in its tick.
class ObjectHost : public script::ScriptHost {
  public:
    // The world calls tick() on each step, and the change runs every time. A change meant to
    // happen once has to keep track of that itself.
    explicit ObjectHost(std::function<void(World&)> change) : change_(std::move(change)) {}
    void tick(World& w) override { change_(w); }
    bool victory_check(World&) override { return false; }
    std::array<double, 9> vars() const override { return {}; }
    std::optional<script::SavedScript> saved() const override { return std::nullopt; }

  private:
    std::function<void(World&)> change_;
};

TEST_F(Ops, ObjectsChangedByAScriptKeepTheRegionsByTheLocalRule) {
    // Water with a strait of one cell at (8, 12). A script places objects only where nothing blocks within
    // 3 cells, so a rock that closes the strait blocks within 5.
    std::vector<std::string> strait = open_map(24);
    // Column 8 becomes water except at y = 12. The rock at (12, 12) is 4 cells from that gap, so a
    // reach of 5 closes it although the rock doesn't stand in it.
    for (std::size_t y = 0; y < strait.size(); ++y)
        if (y != 12) strait[y][8] = '#';
    struct Case {
        const char* name;
        std::vector<std::string> map;
        std::uint8_t reach;  // of the rock's blocking
        bool rock_before;    // a rock stands at `at` before the script runs
        Pos at;
        std::function<void(World&)> change;
        bool renumbered;  // the change may cut or join regions: left for the renumbering of the next tick
        std::uint32_t regions_before, regions_after;
    };
    // The three cases on open land must keep the regions current within the tick. The two at the
    // strait change the count, from 1 to 2 or back, so they may only raise the flag.
    const std::vector<Case> cases{
        {"a rock on open land",
         open_map(16),
         1,
         false,
         {5, 5},
         [](World& x) { EXPECT_TRUE(x.script_add_object(5, 5, ROCK)); },
         false,
         1,
         1},
        {"rocks deleted from open land",
         open_map(16),
         1,
         true,
         {5, 5},
         [](World& x) { x.script_delete_objects(5, 6, 3, false, 0); },
         false,
         1,
         1},
        {"a reef deleted from open land",
         open_map(16),
         1,
         true,
         {5, 5},
         [](World& x) { x.script_delete_reef(5, 5); },
         false,
         1,
         1},
        {"a rock closing a strait",
         strait,
         5,
         false,
         {12, 12},
         [](World& x) { EXPECT_TRUE(x.script_add_object(12, 12, ROCK)); },
         true,
         1,
         2},
        {"a rock taken out of a strait",
         strait,
         5,
         true,
         {12, 12},
         [](World& x) { x.script_delete_reef(12, 12); },
         true,
         2,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rules->blocking[ROCK] = c.reach;
        draw(c.map);
        // The rock must stand before the regions are numbered. Otherwise the case that takes it
        // out of the strait would start with 1 region and not 2.
        if (c.rock_before) w.set_object(c.at.x, c.at.y, ROCK);
        w.update_regions();
        ASSERT_FALSE(w.regions_dirty);
        ASSERT_EQ(w.region_count, c.regions_before);
        // Every tick's caches, the regions among them, against a fresh computation.
        w.cache_check_every = 1;
        // The world is stepped twice but the change may run only once. The host holds this flag by
        // reference, so it must be gone before the flag is.
        bool ran = false;
        w.script = script::ScriptSlot::make(std::make_unique<ObjectHost>([&](World& world) {
            if (ran) return;
            ran = true;
            c.change(world);
            EXPECT_EQ(world.regions_dirty, c.renumbered);
            // Region numbers are compared with a fresh numbering only when the change claims to
            // have kept them current; with the flag set they are allowed to be out of date.
            if (!world.regions_dirty) {
                EXPECT_TRUE(regions_match_fresh(world));
            }
        }));
        w.step();
        ASSERT_TRUE(ran);
        EXPECT_EQ(w.grid.object[w.grid.index(c.at)], c.rock_before ? 0 : ROCK);
        // A change that left nothing to renumber costs the next tick no pass over the map.
        EXPECT_EQ(w.regions_dirty, c.renumbered);
        // The next tick does the renumbering that was put off, so afterwards the flag is clear in
        // all cases.
        w.step();
        EXPECT_FALSE(w.regions_dirty);
        EXPECT_TRUE(regions_match_fresh(w));
        EXPECT_EQ(reach::compute_regions(w).second, c.regions_after);
        // Drops the host before its captured flag goes out of scope, and leaves the world without
        // a script for the next case.
        w.script.reset();
    }
}

// ---- a host that acts during its tick ----

class ActingHost : public script::ScriptHost {
  public:
    // The host doesn't own the list it writes to, so the list must outlive the world that holds
    // the host.
    explicit ActingHost(std::vector<std::vector<script::ScriptEvent>>* seen) : seen_(seen) {}
    void tick(World& w) override {
        // Takes the queued events and leaves an empty queue, so each tick's entry holds only what
        // came since the last one. Ticks without events are recorded as well.
        seen_->push_back(std::exchange(w.script_events, {}));
        if (w.tick == 3) {
            // A pile and a unit at once; the later rows of this tick see them.
            w.script_add_pile(2, 2, 3, 2);
            w.script_add_veskers(5, 5, 0, FARMER, 2);
            w.script_effect(3, 4, 1, 1, 0);
        }
        // The units made on tick 3 stand around (5, 5), so radius 3 reaches both of them one tick
        // later.
        if (w.tick == 4) w.kill_veskers(0, std::nullopt, 5, 5, 3, true);
    }
    bool victory_check(World&) override { return false; }
    std::array<double, 9> vars() const override { return {}; }
    std::optional<script::SavedScript> saved() const override { return std::nullopt; }

  private:
    std::vector<std::vector<script::ScriptEvent>>* seen_;
};

TEST_F(Ops, AHostActingInItsTickChangesTheSameTickAndStaysDeterministic) {
    open(16);
    std::vector<std::vector<script::ScriptEvent>> seen_a, seen_b;
    // Both worlds are copied before a host is attached, so they start equal and each gets a host
    // with its own list.
    World a = w;
    World b = w;
    a.script = script::ScriptSlot::make(std::make_unique<ActingHost>(&seen_a));
    b.script = script::ScriptSlot::make(std::make_unique<ActingHost>(&seen_b));
    for (int t = 0; t < 3; ++t)
        a.step();
    // The effect made in row 32 has its sound played by row 39 of the same tick.
    EXPECT_EQ(a.sounds, (std::vector<std::pair<std::uint16_t, Pos>>{{4, {1, 1}}}));
    // The pile and both units made by the host are in the tables as soon as the third step is
    // over.
    EXPECT_EQ(a.stacks.size(), 1u);
    EXPECT_EQ(a.veskers.size(), 2u);
    for (int t = 0; t < 3; ++t)
        b.step();
    // World a ran its three ticks before b began. Equal hashes show that what the host did depends
    // only on its own world.
    EXPECT_EQ(a.state_hash(), b.state_hash());
    a.step();
    b.step();
    EXPECT_TRUE(a.veskers.empty());
    EXPECT_EQ(a.state_hash(), b.state_hash());
}

// ---- the economy's script events, end to end ----

class RecordingHost : public script::ScriptHost {
  public:
    explicit RecordingHost(std::vector<std::pair<std::uint64_t, std::vector<script::ScriptEvent>>>* seen)
        : seen_(seen) {}
    void tick(World& w) override {
        // The events are moved out even on ticks that aren't recorded. Only ticks with events make
        // an entry, each with its tick number.
        auto events = std::exchange(w.script_events, {});
        if (!events.empty()) seen_->emplace_back(w.tick, std::move(events));
    }
    bool victory_check(World&) override { return false; }
    std::array<double, 9> vars() const override { return {}; }
    std::optional<script::SavedScript> saved() const override { return std::nullopt; }

  private:
    std::vector<std::pair<std::uint64_t, std::vector<script::ScriptEvent>>>* seen_;
};

TEST(ScriptEvents, TheEconomyTellsTheScriptInQueueOrder) {
    constexpr std::uint8_t BREAD = 3, TRUNK = 4, AXE = 6, CUTTER = 8, SOLDIER = 11;
    WorkFixture f;
    // The soldier must be sendable as well, or the order given below would be refused and its
    // event would be missing.
    f.rules->soldier[SOLDIER] = true;
    f.rules->sendable[SOLDIER] = true;
    f.rules->set_tool(0, CUTTER, AXE);
    f.rule().work_programs = {program({step(StepKind::PutGood, 1, TRUNK)})};
    f.build({10, 10}, {input_pile({9, 9}, BREAD, 0), output_pile({11, 9}, TRUNK, 0)});
    World& w = f.w;
    std::vector<std::pair<std::uint64_t, std::vector<script::ScriptEvent>>> seen;
    w.script = script::ScriptSlot::make(std::make_unique<RecordingHost>(&seen));

    // A carrier on the input pile with a bread for it.
    const std::uint32_t carrier = w.add_vesker(1, 0, 9, 9);
    w.vesker(carrier)->carrying = BREAD;
    w.vesker(carrier)->task = task::Deliver{dest::Pile{f.shop, 0}, BREAD};
    // The pile must expect the good the carrier brings. Carrying, task and count are set by hand
    // here, so they have to agree with one another.
    w.building(f.shop)->piles[0].incoming = 1;
    // A free unit on the axe it fetches to become a woodcutter.
    const std::uint32_t axes = w.add_stack(AXE, 1, {4, 4}, 0);
    const std::uint32_t learner = w.add_vesker(3, 0, 4, 4);
    // The axe is reserved before the learner gets its task, as it would be for a unit really sent
    // for it. The learner already stands on the stack, so it can finish on the first tick.
    w.reserve(Source{source::Stack{axes}});
    w.vesker(learner)->task = task::GetTool{source::Stack{axes}, CUTTER};
    // The workplace's worker puts a trunk on its pile.
    ASSERT_TRUE(w.try_start(0, f.b()));
    // A soldier sent by the local player: the event is queued before the tick.
    const std::uint32_t soldier = w.add_vesker(SOLDIER, 0, 15, 15);
    // The order has to succeed, because its event is one of the five expected on the first tick.
    ASSERT_TRUE(w.send(0, std::vector<std::uint32_t>{soldier}, 18, 18, false).has_value());

    for (int t = 0; t < 4; ++t)
        w.step();
    // The worker's first program put its trunk down when it started, before the soldier was sent; the
    // delivery and the new woodcutter follow in the walking pass of tick 1. The host gets them all on that
    // tick, in queue order; later programs tell it again on later ticks.
    using E = script::ScriptEvent;
    // Both entries are read by index below, so the test stops here if there are fewer.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, 1u);
    EXPECT_EQ(seen[0].second, (std::vector<E>{{21, {TRUNK, 1, 0}, 2},
                                              {17, {SHOP, TRUNK, 1}, 3},
                                              {9, {0, 0, 0}, 0},
                                              {17, {SHOP, BREAD, 1}, 3},
                                              {18, {CUTTER, 0, 0}, 1}}));
    EXPECT_GT(seen[1].first, 1u);
    // Later on only the worker has something to tell. The delivery, the new woodcutter and the
    // order happened once and must not be reported again.
    EXPECT_EQ(seen[1].second, (std::vector<E>{{21, {TRUNK, 1, 0}, 2}, {17, {SHOP, TRUNK, 1}, 3}}));
}

}  // namespace
}  // namespace qx::sim::testing
