// Manakopters: creation, the orders to fly, board and unload, the flight of each tick with its repair on
// dark land, and bowmen bringing one down with the units aboard.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "military/combat_fixture.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim::testing {
namespace {

using fight::BOWMAN;
using fight::WORKER;

constexpr std::uint16_t HP = 40;

// Both unit kinds roam, so the boarding walks do not depend on whose land lies in between; a kind
// that does not roam is held to its player's own land. The hit points stay a parameter because one
// creation case needs 0 and the crash needs 20.
struct KopterRules : fight::CombatRules {
    explicit KopterRules(std::uint16_t hitpoints = HP) {
        manakopter_hitpoints = hitpoints;
        roaming[WORKER] = true;
        roaming[BOWMAN] = true;
    }
};

// The land is square, so valid coordinates run from 0 to side - 1 and the cases use side itself as
// the first value off the map. The players are 0 and 1, which makes player 2 the refused one.
World open_world(std::uint16_t side, std::uint16_t hitpoints = HP) {
    return fight::combat_world(fight::open_land(side), 2, std::make_shared<KopterRules>(hitpoints));
}

// Looks the id up anew on each call, so it stays right when the list changes between ticks. The
// optional index is dereferenced unchecked: the id must belong to a manakopter that still exists.
Manakopter& kopter(World& w, std::uint32_t id) {
    return w.manakopters.at(*w.manakopter_index(id));
}

// A passenger aboard the manakopter, invisible at the cell.
std::uint32_t passenger(World& w, std::uint32_t kopter_id, grid::Pos at) {
    // Puts the unit straight into the state that boarding ends in, without an order or a walk.
    // Task and visibility must be set together, as a unit that has boarded shows both.
    const std::size_t i = fight::put_unit(w, WORKER, 1, at);
    w.veskers[i].task = task::Aboard{kopter_id};
    w.veskers[i].visible = false;
    return w.veskers[i].id;
}

// ---- creation and orders ----

TEST(Manakopters, ANewOneStandsLandedWithFullHitPoints) {
    struct Case {
        std::string name;
        std::uint16_t hitpoints;  // the rules' value
        std::uint8_t player;
        grid::Pos at;
        std::optional<std::uint16_t> hp;  // none: not added
    };
    // With side 32 the last valid cell is (31, 31), so {32, 4} and {4, 32} break one axis each.
    // Rules that give 0 hit points yield a manakopter with 1.
    const std::vector<Case> cases = {
        {"first player", HP, 0, {3, 4}, HP},           {"last cell", HP, 1, {31, 31}, HP},
        {"hit points 0 read 1", 0, 0, {3, 4}, 1},      {"no such player", HP, 2, {3, 4}, std::nullopt},
        {"off the map", HP, 0, {32, 4}, std::nullopt}, {"off the map below", HP, 0, {4, 32}, std::nullopt},
    };
    for (const Case& c : cases) {
        World w = open_world(32, c.hitpoints);
        // A marker value: after a refused creation it must still read 77, just as the id counter
        // must not have moved.
        w.last_manakopter = 77;
        const std::uint32_t next = w.next_id;
        const auto id = w.add_manakopter(c.player, c.at.x, c.at.y);
        ASSERT_EQ(id.has_value(), c.hp.has_value()) << c.name;
        if (!id) {
            EXPECT_TRUE(w.manakopters.empty()) << c.name;
            EXPECT_EQ(w.last_manakopter, 77u) << c.name;
            EXPECT_EQ(w.next_id, next) << c.name;
            continue;
        }
        EXPECT_EQ(*id, next) << c.name;
        EXPECT_EQ(w.last_manakopter, *id) << c.name;
        const Manakopter want{.id = *id,
                              .player = c.player,
                              .pos = c.at,
                              .from = c.at,
                              .target = c.at,
                              .height = -50,
                              .hp = *c.hp,
                              .progress = 0,
                              .heading = {1, 1}};
        ASSERT_EQ(w.manakopters.size(), 1u) << c.name;
        EXPECT_EQ(w.manakopters[0], want) << c.name;
    }
}

TEST(Manakopters, NoLimitPerPlayerAndTheLastOneIsRemembered) {
    World w = open_world(32);
    const auto a = w.add_manakopter(0, 1, 1);
    const auto b = w.add_manakopter(0, 2, 2);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(w.manakopters.size(), 2u);
    EXPECT_EQ(w.last_manakopter, *b);
}

TEST(Manakopters, FlightTargetsAreClampedToTheMap) {
    struct Case {
        std::string name;
        grid::Pos to;
        grid::Pos target;
    };
    // The map has side 256, so the largest coordinate is 255. Each axis is clamped on its own:
    // {256, 7} becomes {255, 7} and keeps its y. The order changes the target alone; the position
    // waits for the ticks.
    const std::vector<Case> cases = {
        {"far beyond", {5000, 5000}, {255, 255}},
        {"x beyond", {256, 7}, {255, 7}},
        {"inside", {0, 255}, {0, 255}},
    };
    for (const Case& c : cases) {
        World w = open_world(256);
        const std::uint32_t id = *w.add_manakopter(0, 10, 10);
        kopter(w, id).hp = 0;  // flight orders do not look at the damage
        EXPECT_TRUE(w.fly_manakopter(id, c.to.x, c.to.y)) << c.name;
        EXPECT_EQ(kopter(w, id).target, c.target) << c.name;
        EXPECT_EQ(kopter(w, id).pos, (grid::Pos{10, 10})) << c.name;
    }
    World w = open_world(32);
    EXPECT_FALSE(w.fly_manakopter(99, 1, 1));
    EXPECT_FALSE(w.unload_manakopter(99));
    const std::size_t unit = fight::put_unit(w, WORKER, 1, {5, 5});
    EXPECT_FALSE(w.send_to_manakopter(unit, 99));
    EXPECT_EQ(w.veskers[unit].task, Task{task::Idle{}});
}

// ---- the flight ----

// Climbing 30 ticks, a step every 3 ticks (diagonal while both coordinates differ), descending 30 ticks; the
// tick's own row flies it.
TEST(ManakopterFlight, TenStepsFromTenTenToTwentyFourteen) {
    World w = open_world(32);
    const std::uint32_t id = *w.add_manakopter(0, 10, 10);
    ASSERT_TRUE(w.fly_manakopter(id, 20, 14));
    std::vector<std::uint64_t> step_ticks;
    std::vector<grid::Pos> cells;
    std::vector<std::pair<std::int8_t, std::int8_t>> headings;
    std::uint64_t cruising = 0, landed = 0;
    for (int t = 1; t <= 120; ++t) {
        const grid::Pos before = kopter(w, id).pos;
        w.step();
        const Manakopter& m = kopter(w, id);
        // Heights grow more negative going up: -50 is landed, -200 is cruising. The climb covers
        // 150 in 30 ticks, 5 a tick, and must not overshoot either end.
        EXPECT_GE(m.height, -200);
        EXPECT_LE(m.height, -50);
        if (m.pos != before) {
            step_ticks.push_back(w.tick);
            cells.push_back(m.pos);
            headings.push_back(m.heading);
            EXPECT_EQ(m.from, before) << "tick " << w.tick;
        }
        // Both records use 0 for "not seen yet", which works because the first tick looked at is
        // 1. The landing also needs a step taken and the target reached, so standing at -50 before
        // the flight cannot count.
        if (m.height == -200 && cruising == 0) cruising = w.tick;
        if (m.height == -50 && m.pos == m.target && landed == 0 && !step_ticks.empty()) landed = w.tick;
    }
    EXPECT_EQ(cruising, 30u);
    std::vector<std::uint64_t> want_ticks;
    // The climb fills ticks 1 to 30, so the first step falls on 31 and the tenth on 31 + 27 = 58.
    // The position changes at the start of a step, which then runs on to tick 60.
    for (std::uint64_t k = 0; k < 10; ++k)
        want_ticks.push_back(31 + 3 * k);
    EXPECT_EQ(step_ticks, want_ticks);
    EXPECT_EQ(cells.front(), (grid::Pos{11, 11}));
    // Four diagonal steps lead from (10, 10) to (14, 14), where y matches the target; the six left
    // go straight along x to 20. The heading turns from (1, 1) to (1, 0) with them.
    EXPECT_EQ(cells[3], (grid::Pos{14, 14}));
    EXPECT_EQ(cells.back(), (grid::Pos{20, 14}));
    EXPECT_EQ(headings.front(), (std::pair<std::int8_t, std::int8_t>{1, 1}));
    EXPECT_EQ(headings.back(), (std::pair<std::int8_t, std::int8_t>{1, 0}));
    // The last step ends at tick 60; 30 ticks of descent follow.
    EXPECT_EQ(landed, 90u);
    EXPECT_EQ(kopter(w, id).from, (grid::Pos{20, 14}));
}

TEST(ManakopterFlight, OrderedToItsOwnCellWhileCruisingItDescendsWhereItIs) {
    World w = open_world(32);
    const std::uint32_t id = *w.add_manakopter(0, 10, 10);
    Manakopter& m = kopter(w, id);
    // Sets up a cruise in mid-step by hand: full height, a far target, and progress 2, the last of
    // a step's three ticks. The order to its own cell then replaces the target while that step is
    // still running.
    m.height = -200;
    m.target = {20, 20};
    m.progress = 2;
    ASSERT_TRUE(w.fly_manakopter(id, 10, 10));
    w.tick_manakopters();
    EXPECT_EQ(kopter(w, id).progress, 0) << "the running step ends first";
    EXPECT_EQ(kopter(w, id).height, -200);
    // Thirty ticks of 5 bring -200 to -50. With the tick that ended the step the landing takes 31,
    // because the descent does not start while a step is unfinished.
    for (int t = 0; t < 30; ++t)
        w.tick_manakopters();
    EXPECT_EQ(kopter(w, id).pos, (grid::Pos{10, 10}));
    EXPECT_EQ(kopter(w, id).height, -50);
    w.tick_manakopters();
    EXPECT_EQ(kopter(w, id).height, -50) << "landed stays landed";
}

// Only a manakopter standing landed at its target on dark land is repaired, and then in full.
TEST(ManakopterFlight, RepairedOnlyWhenLandedOnDarkLand) {
    struct Case {
        std::string name;
        bool dark;
        std::int16_t height;
        bool moving;
        std::uint16_t hp;  // after one tick
    };
    // Each row left at 7 breaks one condition: the land, the height, or the target being its own
    // cell. From -100 one tick of descent reaches -95, which is still in the air.
    const std::vector<Case> cases = {
        {"landed on dark land", true, -50, false, HP},
        {"landed on light land", false, -50, false, 7},
        {"descending over dark land", true, -100, false, 7},
        {"taking off from dark land", true, -50, true, 7},
    };
    for (const Case& c : cases) {
        World w = open_world(32);
        const std::uint32_t id = *w.add_manakopter(0, 10, 10);
        w.dark[w.grid.index(10, 10)] = c.dark;
        Manakopter& m = kopter(w, id);
        m.hp = 7;
        m.height = c.height;
        if (c.moving) m.target = {12, 10};
        w.tick_manakopters();
        EXPECT_EQ(kopter(w, id).hp, c.hp) << c.name;
    }
    // Moved onto dark land, it is repaired once it has landed there.
    World w = open_world(32);
    const std::uint32_t id = *w.add_manakopter(0, 10, 10);
    w.dark[w.grid.index(12, 10)] = true;
    kopter(w, id).hp = 7;
    w.fly_manakopter(id, 12, 10);
    int ticks = 0;
    while (kopter(w, id).hp == 7 && ticks < 200) {
        EXPECT_FALSE(kopter(w, id).pos == (grid::Pos{12, 10}) && kopter(w, id).height > -50);
        w.tick_manakopters();
        ++ticks;
    }
    EXPECT_EQ(kopter(w, id).hp, HP);
    // That is 30 + 6 + 30 + 1 = 67. The tick that brings the height to -50 does not repair yet;
    // the next one finds the manakopter landed and does.
    EXPECT_EQ(ticks, 30 + 2 * 3 + 30 + 1) << "climb, two steps, descent, then the repair";
}

// ---- boarding and unloading ----

TEST(ManakopterBoarding, AUnitTenAwayWalksToWithinThreeThenGoesAboard) {
    World w = open_world(32);
    const std::uint32_t id = *w.add_manakopter(1, 20, 10);
    const std::uint32_t unit = w.veskers[fight::put_unit(w, WORKER, 1, {10, 10})].id;
    w.veskers[*w.vesker_index(unit)].anim = 5;
    ASSERT_TRUE(w.send_to_manakopter(*w.vesker_index(unit), id));
    const Vesker& v = *w.vesker(unit);
    EXPECT_FALSE(v.anim.has_value());
    EXPECT_EQ(v.task, Task{task::Board{id}});
    ASSERT_FALSE(v.path.empty());
    // The walk ends within 3 cells of the manakopter rather than on its cell, the same range from
    // which a unit goes aboard. Were the path to stop further out, the unit would arrive without
    // boarding.
    EXPECT_LE(grid::distance(v.path.back(), {20, 10}), 3u);
    for (int t = 0; t < 200 && w.vesker(unit)->visible; ++t)
        w.step();
    EXPECT_EQ(w.vesker(unit)->task, Task{task::Aboard{id}});
    EXPECT_FALSE(w.vesker(unit)->visible);
    EXPECT_LE(grid::distance(w.vesker(unit)->pos, {20, 10}), 3u);
}

TEST(ManakopterBoarding, AUnitCloseByBoardsWithoutWalkingAndOneWalledInIsNotSent) {
    // The unit at 'u' stands in a block of water; the manakopter lands at 'k'.
    const std::vector<std::string> rows = {
        "................", "................", "....###.........", "....#u#.........",
        "....###.........", "................", "................", "................",
        "..............k.", "................", "................", "................",
        "................", "................", "................", "................",
    };
    World w = fight::combat_world(rows, 2, std::make_shared<KopterRules>());
    const grid::Pos at = find_char(rows, 'k');
    const std::uint32_t id = *w.add_manakopter(1, at.x, at.y);
    const std::size_t walled = fight::put_unit(w, WORKER, 1, find_char(rows, 'u'));
    EXPECT_FALSE(w.send_to_manakopter(walled, id));
    EXPECT_EQ(w.veskers[walled].task, Task{task::Idle{}});
    EXPECT_TRUE(w.veskers[walled].path.empty());

    // With 'k' at (14, 8) the unit stands at (11, 8), exactly 3 away, so it needs no path and a
    // single step takes it aboard. The cast is needed because the subtraction yields an int, which
    // braces refuse to narrow.
    const std::size_t near = fight::put_unit(w, WORKER, 1, {static_cast<std::uint16_t>(at.x - 3), at.y});
    ASSERT_TRUE(w.send_to_manakopter(near, id));
    EXPECT_TRUE(w.veskers[near].path.empty());
    w.step();
    EXPECT_EQ(w.veskers[near].task, Task{task::Aboard{id}});
    EXPECT_FALSE(w.veskers[near].visible);
}

// The passengers come out around the cell behind the manakopter, each on its own free cell; those aboard
// another one stay in.
TEST(ManakopterUnloading, PassengersComeOutAroundTheCellBehind) {
    struct Case {
        std::string name;
        grid::Pos at;
        std::pair<std::int8_t, std::int8_t> heading;
        grid::Pos base;
    };
    // The base is the position minus the heading, clamped to the map: (10, 10) - (1, 0) gives (9,
    // 10), while (0, 0) - (1, 1) would be (-1, -1) and is pulled back to (0, 0). In both corners
    // the base is thus the manakopter's own cell.
    const std::vector<Case> cases = {
        {"corner, heading (1, 1)", {0, 0}, {1, 1}, {0, 0}},
        {"far corner, heading (-1, -1)", {31, 31}, {-1, -1}, {31, 31}},
        {"inside, heading (1, 0)", {10, 10}, {1, 0}, {9, 10}},
    };
    for (const Case& c : cases) {
        World w = open_world(32);
        const std::uint32_t id = *w.add_manakopter(1, c.at.x, c.at.y);
        const std::uint32_t other = *w.add_manakopter(1, 20, 20);
        Manakopter& m = kopter(w, id);
        m.heading = c.heading;
        m.height = -200;
        // Occupies the base cell, so the first passenger has to take a neighbouring one. Its cell
        // also opens the list of taken cells below, against which the riders are compared.
        const std::uint32_t stander = w.veskers[fight::put_unit(w, WORKER, 0, c.base)].id;
        std::vector<std::uint32_t> riders;
        for (int k = 0; k < 4; ++k)
            riders.push_back(passenger(w, id, {15, 15}));
        const std::uint32_t stays = passenger(w, other, {15, 15});
        // A leftover path must be cleared on leaving, or the idle unit would still hold a walk
        // from before it boarded.
        w.vesker(riders[1])->path.push_back({16, 15});

        ASSERT_TRUE(w.unload_manakopter(id)) << c.name;
        // The cell behind is taken, so the first passenger stands right next to it.
        EXPECT_EQ(grid::distance(w.vesker(riders[0])->pos, c.base), 1u) << c.name;
        std::vector<grid::Pos> cells{w.vesker(stander)->pos};
        for (const std::uint32_t r : riders) {
            const Vesker& v = *w.vesker(r);
            EXPECT_TRUE(v.visible) << c.name;
            EXPECT_EQ(v.task, Task{task::Idle{}}) << c.name;
            EXPECT_TRUE(v.path.empty()) << c.name;
            EXPECT_LE(grid::distance(v.pos, c.base), 2u) << c.name;
            EXPECT_EQ(std::count(cells.begin(), cells.end(), v.pos), 0) << c.name << ": cells are not shared";
            cells.push_back(v.pos);
        }
        EXPECT_EQ(w.vesker(stays)->task, Task{task::Aboard{other}}) << c.name;
        EXPECT_FALSE(w.vesker(stays)->visible) << c.name;
        EXPECT_EQ(kopter(w, id).height, -200) << c.name << ": the manakopter itself stays in the air";
        EXPECT_EQ(kopter(w, id).pos, c.at) << c.name;
    }
}

// ---- shot down ----

// A bowman finds the enemy manakopter on its own, shoots it down from the ground, the passengers die with
// it and the unit still on its way to board turns idle.
TEST(ManakopterCrash, ABowmansShotsBringItDown) {
    World w = open_world(64, 20);
    w.strength = {256, 256};
    const std::uint32_t id = *w.add_manakopter(1, 30, 30);
    // Both stand within 3 cells, so one step puts them aboard. The bowman is added after that has
    // been checked, so no shot can fall before the passengers are in.
    const std::size_t r1 = fight::put_unit(w, WORKER, 1, {31, 30});
    const std::size_t r2 = fight::put_unit(w, WORKER, 1, {29, 31});
    const std::uint32_t rider1 = w.veskers[r1].id, rider2 = w.veskers[r2].id;
    ASSERT_TRUE(w.send_to_manakopter(r1, id));
    ASSERT_TRUE(w.send_to_manakopter(r2, id));
    w.step();
    ASSERT_EQ(w.vesker(rider1)->task, Task{task::Aboard{id}});
    ASSERT_EQ(w.vesker(rider2)->task, Task{task::Aboard{id}});
    // From (2, 60) the way is long enough that the crash catches this unit still walking. Units
    // are followed by id from here on, because deaths take entries out of the list and indices may
    // shift.
    const std::uint32_t late = w.veskers[fight::put_unit(w, WORKER, 1, {2, 60})].id;
    ASSERT_TRUE(w.send_to_manakopter(*w.vesker_index(late), id));
    const std::uint32_t archer = w.veskers[fight::put_unit(w, BOWMAN, 0, {34, 30})].id;

    std::uint64_t crash = 0;
    for (int t = 0; t < 400 && crash == 0; ++t) {
        w.step();
        if (w.manakopters.empty()) crash = w.tick;
    }
    ASSERT_NE(crash, 0u) << "the bowman never brought it down";
    EXPECT_FALSE(w.vesker(rider1)) << "the passengers die with it";
    EXPECT_FALSE(w.vesker(rider2));
    ASSERT_TRUE(w.vesker(late));
    EXPECT_EQ(w.vesker(late)->task, Task{task::Idle{}});
    EXPECT_TRUE(w.vesker(archer));
    // The manakopter had no flight order, so it falls on the cell where it was created. The loop
    // stops at the tick of the crash, so the effects are read before a later tick can change them.
    EXPECT_TRUE(std::any_of(w.effects.begin(), w.effects.end(), [](const Effect& e) {
        return e.kind == 114 && e.pos == grid::Pos{30, 30};
    })) << "the crash is shown where it fell";
}

}  // namespace
}  // namespace qx::sim::testing
