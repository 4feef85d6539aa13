/*
 * Each test here puts a unit straight into some task and state, calls the world's arrival hub for
 * it, and checks the task, wait, animation, facing and claims that come out. Nothing walks first:
 * the unit stands at (12, 12) and the hub is called by index, so one call is one step of the
 * task's own clock. The fixture's rules object is shared with the world, which lets a table row
 * change an animation or a slot list between two calls. World and rules carry over from row to
 * row, so a loop sets again whatever the former row may have changed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using namespace qx::sim;

// PLAIN is left out of the sent kinds below, which makes it the ordinary unit that has no special
// work at the end of a walk.
constexpr std::uint8_t GEOLOGIST = 11, PIONEER = 12, GARDENER = 13, DARK_GARDENER = 14, PLAIN = 15;
constexpr std::uint8_t SITE_KIND = 7, RACE = 1;
// LONG_ANIM has a length but no role in the rules, so a test can tell an animation that was left
// playing from one the hub started.
constexpr std::uint16_t B_WORK = 40, DIG = 41, STRIKE2 = 42, LONG_ANIM = 43;

struct HubRules : qx::testkit::SimRules {
    HubRules() {
        sent_kinds = {
            .geologist = GEOLOGIST, .pioneer = PIONEER, .gardener = GARDENER, .dark_gardener = DARK_GARDENER};
        build_anim = B_WORK;
        dig_anim = DIG;
        strike_anim = STRIKE2;
        // The lengths all differ, so a wait of 6 can only come from B_WORK and one of 5 from DIG.
        // They are set for race 1 alone; a player of race 2 has none and shows the fallback. The
        // first entry is spelled as a pair because the braces after it take their type from it.
        for (const auto& [anim, length] : {std::pair{B_WORK, 6}, {DIG, 5}, {STRIKE2, 4}, {LONG_ANIM, 10}})
            set_anim_length(RACE, anim, static_cast<std::uint16_t>(length));
    }
    // Assigns the whole list, so the slots of an earlier row do not linger.
    void set_slots(std::vector<BuilderSlot> slots) {
        add_building(RACE, SITE_KIND).builder_slots = std::move(slots);
    }
};

// A 32 x 32 world of player 0 (race 1) with one construction site at (10, 10) and one unit at (12, 12).
struct Hub : ::testing::Test {
    // The world gets this same object in reset(), so a change made through `rules` reaches the hub
    // at its next call. A reset makes a new world but keeps the rules as the test left them.
    std::shared_ptr<HubRules> rules = std::make_shared<HubRules>();
    World w = qx::testkit::sim_world(32, 1);
    std::uint32_t site_id = 0;

    void SetUp() override { reset(); }
    // A fresh world with the site and the unit, for tables whose rows change the tables.
    void reset() {
        w = qx::testkit::sim_world(32, 1);
        w.rules = rules;
        w.players[0].race = RACE;
        w.regions_dirty = false;
        Building b;
        b.id = site_id = w.new_id();
        b.kind = SITE_KIND;
        b.race = RACE;
        b.pos = {10, 10};
        b.site = Site{};
        // The plan covers 31 x 31 cells, from 15 before the site's position to 15 after it on both
        // axes, and 31 * 31 = 961. An offset (dx, dy) lies at (dy + 15) * 31 + (dx + 15).
        b.site->plan.assign(961, 0);
        w.buildings.push_back(b);
        w.add_vesker(PLAIN, 0, 12, 12);
    }
    Vesker& unit() { return w.veskers[0]; }
    // Valid only while the first building exists and still has its site. Tests that finish the
    // site or remove the building must not call this afterwards.
    Site& site() { return *w.buildings[0].site; }
    // Calls the hub directly for unit 0. No other part of the tick runs, so animation ticks stay
    // where the test put them unless the hub itself changes them.
    void arrive(int times = 1) {
        for (int i = 0; i < times; ++i)
            w.on_arrival(0);
    }
};

// ---- every task: standing tasks stay, errands whose target vanished end idle within a few calls ----

struct TaskRow {
    std::string name;
    Task task;
    bool stands;  // the hub leaves the task as it is
};

TEST_F(Hub, NoUnitWaitsForeverForAVanishedTarget) {
    // No object of the fixture has this id, so each row that names it points at nothing.
    constexpr std::uint32_t GONE = 9999;
    const std::vector<TaskRow> rows = {
        {"Fetch", task::Fetch{source::Stack{GONE}, dest::Pile{GONE, 0}, 1}, false},
        {"Deliver", task::Deliver{dest::Site{GONE, 0}, 1}, false},
        {"GetTool", task::GetTool{source::Stack{GONE}, 3}, false},
        {"GoBuild", task::GoBuild{GONE}, false},
        {"Build", task::Build{GONE}, false},
        {"GoWork", task::GoWork{GONE}, false},
        {"Work", task::Work{GONE}, false},
        {"GoDig", task::GoDig{GONE}, false},
        {"Dig", task::Dig{GONE, {12, 12}}, false},
        {"Enlist", task::Enlist{GONE, 3}, false},
        {"GoGarrison", task::GoGarrison{GONE}, false},
        {"Garrison", task::Garrison{GONE}, true},
        {"Guard", task::Guard{GONE, 0, 0, false}, true},
        {"Go", task::Go{{12, 12}, false}, false},
        // An explorer on its last search pass, past every cell of the map.
        {"Explore", task::Explore{{12, 12}, {12, 12}, 3, 2, 28, 3700}, false},
        {"Steal", task::Steal{0, 0, 3, std::nullopt}, false},
        // Gardeners on their last search pass, past the end of the spiral.
        {"Heal", task::Heal{{12, 12}, {12, 12}, false, 2, 2, 56, 65000}, false},
        {"Seed", task::Seed{{12, 12}, {12, 12}, 2, 2, 56, 65000}, false},
        // With nothing to fight, a fight on its post ends.
        {"Fight", task::Fight{{12, 12}, 0, 0, false}, false},
        {"Haul", task::Haul{0, GONE, GONE, {}, 0}, false},
        {"Board", task::Board{GONE}, false},
        {"Aboard", task::Aboard{GONE}, true},
        {"Cast", task::Cast{1, {3, 3}, 2}, false},
        {"Serve", task::Serve{GONE}, false},
        {"Supply", task::Supply{GONE, source::Stack{GONE}, 1, 0, false}, false},
    };
    // Compares the table with the number of task types. A new type makes this fail until it gets a
    // row here or a test of its own and a higher count.
    ASSERT_EQ(rows.size() + 2,
              std::variant_size_v<Task::variant>);  // Idle and Strike have tests of their own
    for (const TaskRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The unit is reused for all rows, so the wait is zeroed to keep a former task's cycle out
        // of this one.
        unit().task = row.task;
        unit().wait = 0;
        // Four calls leave room for the short countdowns. The Cast row starts at timer 2: the
        // first call leaves 1 and the second runs the step that ends it.
        arrive(4);
        if (row.stands)
            EXPECT_EQ(unit().task, row.task);
        else
            EXPECT_TRUE(unit().task.is<task::Idle>());
        // Also holds for Aboard, since the row sets that task directly and skips the boarding call
        // that hides a unit.
        EXPECT_TRUE(unit().visible);
    }
}

// ---- builders ----

TEST_F(Hub, AnArrivingBuilderTurnsToItsSlotsFacingAndStartsWorking) {
    using Slot = BuilderSlot;
    struct Row {
        std::string name;
        std::vector<Slot> slots;
        grid::Pos at;
        grid::Dir facing;
    };
    // Slot offsets count from the building's position, so the unit at (12, 12) on a site at (10,
    // 10) matches dx 2, dy 2. Kind 0 is passed over, and kind 2 stands at (0, 2) whatever offsets
    // it lists, here (10, 12) instead of (17, 17). The facing numbers map to directions as the
    // rows show: 2 SouthWest, 3 West, 4 NorthWest, 5 NorthEast.
    const std::vector<Row> rows = {
        {"a listed slot", {{.dx = 2, .dy = 2, .kind = 1, .facing = 4}}, {12, 12}, grid::Dir::NorthWest},
        {"the first matching slot wins",
         {{.dx = 2, .dy = 2, .kind = 1, .facing = 2}, {.dx = 2, .dy = 2, .kind = 1, .facing = 5}},
         {12, 12},
         grid::Dir::SouthWest},
        {"an unused slot is skipped",
         {{.dx = 2, .dy = 2, .kind = 0, .facing = 3}, {.dx = 2, .dy = 2, .kind = 1, .facing = 5}},
         {12, 12},
         grid::Dir::NorthEast},
        {"the default slot stands at (0, 2)",
         {{.dx = 7, .dy = 7, .kind = 2, .facing = 3}},
         {10, 12},
         grid::Dir::West},
        {"off every slot the facing stays",
         {{.dx = 1, .dy = 2, .kind = 1, .facing = 4}},
         {12, 12},
         grid::Dir::East},
        {"a slot without facing keeps it",
         {{.dx = 2, .dy = 2, .kind = 1, .facing = std::nullopt}},
         {12, 12},
         grid::Dir::East},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rules->set_slots(row.slots);
        unit().pos = row.at;
        // No slot in the table leads to East, so finding East afterwards means the facing was
        // kept. The wait of 5 shows that the arrival clears a leftover wait, so that the first
        // work cycle starts at the next call.
        unit().dir = grid::Dir::East;
        unit().wait = 5;
        unit().task = task::GoBuild{site_id};
        arrive();
        EXPECT_EQ(unit().dir, row.facing);
        // Holds for the rows off every slot too: a missing slot costs the builder its turn, not
        // its work.
        EXPECT_EQ(unit().task, Task{task::Build{site_id}});
        EXPECT_EQ(unit().wait, 0);
    }
}

TEST_F(Hub, ABuilderWorksInCyclesOfTheWorkAnimation) {
    struct Row {
        std::string name;
        std::optional<std::uint16_t> anim;
        std::uint8_t race;
        std::uint16_t cycle;
    };
    // Without a known length the cycle lasts 8 calls.
    const std::vector<Row> rows = {
        {"the race's B_WORK length", B_WORK, RACE, 6},
        {"no length for the race", B_WORK, 2, 8},
        {"no B_WORK at all", std::nullopt, RACE, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rules->build_anim = row.anim;
        // Only the player's race changes while the building stays of race 1. The fallback in the
        // second row therefore shows that the length is looked up by the race of the unit's
        // player.
        w.players[0].race = row.race;
        site().state = 2;
        site().builders = 1;
        unit().task = task::Build{site_id};
        // A wait of 0 means no cycle is running, so the next call starts one and sets the wait to
        // its full length.
        unit().wait = 0;
        arrive();
        EXPECT_EQ(unit().wait, row.cycle);
        // While levelling is not done the builder waits cycle after cycle without building.
        for (int cycle = 0; cycle < 3; ++cycle) {
            // For a cycle of 6 the loop sees 6, 5, 4, 3 and 2, the check after it sees 1, and the
            // call after that sets 6 again. A cycle thus takes exactly as many calls as its
            // length.
            for (std::uint16_t k = row.cycle; k > 1; --k) {
                EXPECT_EQ(unit().wait, k);
                arrive();
            }
            EXPECT_EQ(unit().wait, 1);
            arrive();
            EXPECT_EQ(unit().wait, row.cycle);
            EXPECT_EQ(unit().task, Task{task::Build{site_id}});
        }
        // Waiting neither releases the builder's place at the site nor counts as work.
        EXPECT_EQ(site().builders, 1);
        EXPECT_EQ(site().work, 0u);
    }
}

TEST_F(Hub, ABuilderStopsWhenItsSiteIsFinishedOrHasNothingToBuild) {
    // A cycle that ends on a levelled site with no material runs the build step, which stops the builder.
    site().state = 5;
    site().builders = 1;
    unit().task = task::Build{site_id};
    // With 1 left, the next call ends the cycle.
    unit().wait = 1;
    arrive();
    EXPECT_TRUE(unit().task.is<task::Idle>());
    EXPECT_EQ(site().builders, 0);

    // A site that was finished in the meantime stops the builder on its next call, mid-cycle too.
    w.buildings[0].site.reset();
    w.buildings[0].done = true;
    unit().task = task::Build{site_id};
    unit().wait = 4;
    arrive();
    EXPECT_TRUE(unit().task.is<task::Idle>());
}

// ---- diggers ----

TEST_F(Hub, ADiggerAtALevelledOrVanishedSiteReleasesItsCellWithoutDigging) {
    struct Row {
        std::string name;
        std::uint8_t state;
        bool remove_site;
        bool remove_building;
        // Read only for the rows that keep their site; the 0 of the others is not checked, as no
        // count is left to look at.
        std::uint8_t diggers_after;
    };
    const std::vector<Row> rows = {
        {"levelled (state 4)", 4, false, false, 1},
        {"building (state 5)", 5, false, false, 1},
        {"finished site", 2, true, false, 0},
        {"vanished building", 2, false, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows take away the site or the whole building, so each needs a world of its own.
        reset();
        const std::size_t cell = w.grid.index(12, 12);
        // Height 5 against a planned 9 leaves work to do on the cell, so an unchanged height
        // proves that the digger stopped without digging. The plan index for (12, 12) is 17 * 31 +
        // 17 = 544.
        w.grid.height[cell] = 5;
        site().plan[(12 - 10 + 15) * 31 + (12 - 10 + 15)] = 9;
        site().state = row.state;
        // Two diggers are counted so that a drop to 1 shows the unit giving back its own place and
        // no more.
        site().diggers = 2;
        w.claimed[cell] = true;
        unit().task = task::Dig{site_id, {12, 12}};
        unit().anim = DIG;
        // The digger is in the middle of a cycle and must stop on this very call instead of
        // playing the animation out.
        unit().wait = 3;
        if (row.remove_site) w.buildings[0].site.reset();
        if (row.remove_building) w.buildings.clear();
        arrive();
        EXPECT_TRUE(unit().task.is<task::Idle>());
        EXPECT_FALSE(unit().anim);
        EXPECT_FALSE(w.claimed[cell]);
        EXPECT_EQ(w.grid.height[cell], 5);
        if (!row.remove_site && !row.remove_building) {
            EXPECT_EQ(site().diggers, row.diggers_after);
        }
    }
}

TEST_F(Hub, ADiggerPlaysItsDigAnimationOnceAndThenDigs) {
    struct Row {
        std::string name;
        std::optional<std::uint16_t> anim;
        std::optional<std::uint16_t> length;
        std::uint16_t cycle;
    };
    // When no usable length exists the cycle lasts 12 calls. A length of 1 is the shortest: the
    // call after the one that starts the cycle already digs.
    const std::vector<Row> rows = {
        {"the race's length", DIG, 5, 5},
        {"length 1", DIG, 1, 1},
        {"a stored length 0 is no length", DIG, 0, 12},
        {"no length for the race", DIG, std::nullopt, 12},
        // Without any dig animation the cycle is timed by `wait` alone and still ends in a dig.
        {"no dig animation", std::nullopt, std::nullopt, 12},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rules->dig_anim = row.anim;
        // Wipes the length left by the constructor or by the former row, since a stored 0 counts
        // as no length.
        rules->set_anim_length(RACE, DIG, 0);
        if (row.length) rules->set_anim_length(RACE, DIG, *row.length);
        site().state = 2;
        site().diggers = 1;
        // The cell already has its planned height: the dig step finds nothing to dig there and nothing
        // else on the site, so the digger stops and hands back its claim.
        const std::size_t cell = w.grid.index(12, 12);
        w.grid.height[cell] = 5;
        site().plan.assign(961, 0);
        site().plan[(12 - 10 + 15) * 31 + (12 - 10 + 15)] = 5;
        w.claimed[cell] = true;
        unit().task = task::Dig{site_id, {12, 12}};
        unit().anim.reset();
        unit().wait = 0;

        // The first call only starts the cycle: it sets the animation, its tick count and the
        // wait, and digs nothing.
        arrive();
        EXPECT_EQ(unit().anim, row.anim);
        EXPECT_EQ(unit().anim_ticks, 0);
        EXPECT_EQ(unit().wait, row.cycle);
        // With a cycle of 5 the four calls here leave waits of 4, 3, 2 and 1, and the digger keeps
        // task and claim. Together with the starting call and the one that digs, that makes 6
        // calls.
        for (std::uint16_t k = row.cycle; k > 1; --k) {
            arrive();
            EXPECT_EQ(unit().wait, k - 1);
            EXPECT_EQ(unit().task, (Task{task::Dig{site_id, {12, 12}}}));
        }
        arrive();  // the cycle runs out: the dig step runs
        EXPECT_FALSE(unit().anim);
        EXPECT_TRUE(unit().task.is<task::Idle>());
        EXPECT_FALSE(w.claimed[cell]);
        EXPECT_EQ(site().diggers, 0);
    }
}

// Runs the fallback cycle through the walk step instead of calling the hub directly. The first
// tick sets the wait to 12, the next eleven bring it down to 1, and the thirteenth runs the dig
// step, which ends the task. A unit with neither a path nor an animation must therefore still
// reach the hub on each tick.
TEST_F(Hub, ADiggerOfARaceWithoutDigAnimationDigsWithinTheTick) {
    rules->dig_anim = std::nullopt;
    site().state = 2;
    site().diggers = 1;
    w.claimed[w.grid.index(12, 12)] = true;
    unit().task = task::Dig{site_id, {12, 12}};
    unit().wait = 0;
    for (int t = 0; t < 12; ++t) {
        w.walk_step();
        ASSERT_TRUE(unit().task.is<task::Dig>()) << "tick " << t;
    }
    w.walk_step();
    EXPECT_TRUE(unit().task.is<task::Idle>());
    EXPECT_FALSE(w.claimed[w.grid.index(12, 12)]);
}

// ---- the end of a sent walk ----

TEST_F(Hub, TheEndOfASentWalkStartsASpecialistsWork) {
    // Differs from the unit's own place on purpose: the new task takes its center from the walk's
    // target, but its cell from where the unit stands, (12, 12).
    const grid::Pos to{20, 21};
    struct Row {
        std::uint8_t kind;
        bool force;
        std::function<bool(const Task&)> expected;
    };
    // Builds a check that compares the whole task, so a wrong timer or count fails as well as a
    // wrong type.
    const auto is = [](Task t) { return [t](const Task& got) { return got == t; }; };
    // An explorer's first search runs at once: on this plain a geologist finds no mountain and gives up,
    // while a pioneer sets out for the first cell it claims. So does a gardener's, which finds no dark land
    // and counts its first failed search.
    const auto sets_out = [&](const Task& got) {
        const auto* ex = std::get_if<task::Explore>(&got);
        return ex && ex->center == to && ex->step == 0 && w.claimed[w.grid.index(ex->cell)];
    };
    // A forced walk ends idle even for a gardener, who would otherwise start searching. A dark
    // gardener's unforced walk is missing here because it draws a random number, and this table
    // demands that none is drawn.
    const std::vector<Row> rows = {
        {GEOLOGIST, true, is(task::Idle{})},
        {GEOLOGIST, false, is(task::Idle{})},
        {PIONEER, false, sets_out},
        {GARDENER, true, is(task::Idle{})},
        {GARDENER, false,
         is(task::Heal{.center = to,
                       .cell = {12, 12},
                       .mushroom = false,
                       .phase = 2,
                       .timer = 1,
                       .fails = 1,
                       .batch = 48})},
        {PLAIN, false, is(task::Idle{})},
        {DARK_GARDENER, true, is(task::Idle{})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "kind " << int{row.kind} << " force " << row.force);
        unit().kind = row.kind;
        unit().task = task::Go{to, row.force};
        // The generator's state takes part in keeping two runs alike, so a stray draw on any of
        // these paths would shift all later random results.
        const Rng before = w.rng;
        arrive();
        EXPECT_TRUE(row.expected(unit().task));
        EXPECT_EQ(w.rng, before);
    }
}

TEST_F(Hub, ADarkGardenersFirstCountdownIsOneDrawOf1To16) {
    unit().kind = DARK_GARDENER;
    std::set<std::uint16_t> seen;
    for (std::uint64_t n = 1; n <= 400; ++n) {
        // The product is formed before the `| 1`, so each start state is odd and therefore not 0.
        // The states are fixed, which makes the test give the same result on each run.
        w.rng.state = n * 0x9E3779B97F4A7C15ULL | 1;
        // A copy is advanced by one draw, which gives both the timer to expect and the state the
        // world's generator must end in. The shift leaves 0 to 15, so a draw of 0 gives timer 1
        // and one with its top four bits set gives 16.
        Rng expected = w.rng;
        const auto timer = static_cast<std::uint16_t>(1 + (expected.next() >> 28));
        unit().task = task::Go{{20, 21}, false};
        arrive();
        const Task seed = task::Seed{.center = {20, 21}, .cell = {12, 12}, .phase = 2, .timer = timer};
        ASSERT_EQ(unit().task, seed);
        ASSERT_EQ(w.rng, expected);  // exactly one draw
        seen.insert(timer);
    }
    // Sixteen different values with least 1 and greatest 16 mean that the whole range was hit.
    EXPECT_EQ(seen.size(), 16u);
    EXPECT_EQ(*seen.begin(), 1);
    EXPECT_EQ(*seen.rbegin(), 16);
}

// ---- countdowns ----

TEST_F(Hub, CountdownsDropByOnePerCallAndRunTheirStepAt1) {
    // The unit stays of the plain kind throughout, so the task alone decides that the hub counts
    // down.
    const std::vector<std::pair<std::string, Task>> rows = {
        {"Explore", task::Explore{.timer = 3}}, {"Steal", task::Steal{.timer = 3}},
        {"Heal", task::Heal{.timer = 3}},       {"Seed", task::Seed{.timer = 3}},
        {"Cast", task::Cast{.timer = 3}},
    };
    // Reads the timer of whichever task is held. A task without one gives -1, so a countdown that
    // ended too early fails the comparison instead of failing to compile.
    const auto timer = [](const Task& t) {
        return std::visit(
            [](const auto& x) -> int {
                if constexpr (requires { x.timer; })
                    return x.timer;
                else
                    return -1;
            },
            static_cast<const Task::variant&>(t));
    };
    for (const auto& [name, start] : rows) {
        SCOPED_TRACE(name);
        unit().task = start;
        arrive();
        EXPECT_EQ(timer(unit().task), 2);
        arrive();
        EXPECT_EQ(timer(unit().task), 1);
        // At timer 1 the third call runs the step instead of counting to 0. What the step leads to
        // differs by task, so only a change of the task is asked for.
        const Task before = unit().task;
        arrive();
        EXPECT_NE(unit().task, before);  // the step ran
    }
}

TEST_F(Hub, ACastEndsIdleWithoutAnimation) {
    // Spell 200 only comes from a damaged save: it fizzles like the others end, without an effect.
    for (const std::uint8_t spell : {std::uint8_t{2}, std::uint8_t{200}}) {
        // A timer of 0 runs the step at once, like a timer of 1, so one call is enough.
        unit().task = task::Cast{.spell = spell, .at = {4, 5}, .timer = 0};
        unit().anim = LONG_ANIM;
        w.effects.clear();
        arrive();
        EXPECT_TRUE(unit().task.is<task::Idle>()) << int{spell};
        EXPECT_FALSE(unit().anim) << int{spell};
        if (spell == 200) {
            EXPECT_TRUE(w.effects.empty());
        }
    }
}

// ---- strikers ----

TEST_F(Hub, AStrikerLoopsItsAnimationUntilTheStrikeEnds) {
    struct Row {
        std::string name;
        std::optional<std::uint16_t> anim;
        std::uint16_t ticks;
        bool ending;
        std::optional<std::uint16_t> strike_rule;
        Task task;
        std::optional<std::uint16_t> anim_after;
        std::uint16_t ticks_after;
    };
    // LONG_ANIM lasts 10 ticks, so 9 is still playing and 10 is played out. A missing animation,
    // or one without a length such as 99, counts as one tick long. Looping sets the ticks back to
    // 0, while ending clears the animation and leaves the ticks as they were. Without a strike
    // animation in the rules the strike itself goes on with none.
    const std::vector<Row> rows = {
        {"still playing", LONG_ANIM, 9, false, STRIKE2, task::Strike{false}, LONG_ANIM, 9},
        {"played out: again", LONG_ANIM, 10, false, STRIKE2, task::Strike{false}, STRIKE2, 0},
        {"played out, ending", LONG_ANIM, 10, true, STRIKE2, task::Idle{}, std::nullopt, 10},
        {"no animation: one tick", std::nullopt, 0, false, STRIKE2, task::Strike{false}, std::nullopt, 0},
        {"no animation, one tick played", std::nullopt, 1, false, STRIKE2, task::Strike{false}, STRIKE2, 0},
        {"no length for the animation", 99, 1, true, STRIKE2, task::Idle{}, std::nullopt, 1},
        {"rules without C_STRIKE2", LONG_ANIM, 10, false, std::nullopt, task::Strike{false}, std::nullopt, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rules->strike_anim = row.strike_rule;
        unit().task = task::Strike{row.ending};
        unit().anim = row.anim;
        unit().anim_ticks = row.ticks;
        arrive();
        EXPECT_EQ(unit().task, row.task);
        EXPECT_EQ(unit().anim, row.anim_after);
        EXPECT_EQ(unit().anim_ticks, row.ticks_after);
    }
}

// ---- boarding ----

TEST_F(Hub, AUnitBoardsAVehicleWithin10OrAFlyingManakopterWithin3) {
    struct Row {
        std::string name;
        std::optional<grid::Pos> vehicle;
        std::optional<std::pair<grid::Pos, std::uint16_t>> manakopter;  // place, hit points
        bool boards;
    };
    // The unit stands at (12, 12); cells along the row are at their column distance.
    const std::vector<Row> rows = {
        {"ferry 10 cells away", grid::Pos{22, 12}, std::nullopt, true},
        {"ferry 11 cells away", grid::Pos{23, 12}, std::nullopt, false},
        {"manakopter 3 cells away", std::nullopt, std::pair{grid::Pos{15, 12}, std::uint16_t{5}}, true},
        {"manakopter 3 cells away with hp 0", std::nullopt, std::pair{grid::Pos{15, 12}, std::uint16_t{0}},
         false},
        {"manakopter 4 cells away", std::nullopt, std::pair{grid::Pos{16, 12}, std::uint16_t{5}}, false},
        {"nothing with the id", std::nullopt, std::nullopt, false},
    };
    // Vehicle and manakopter rows use the same id, so the hub has to look for it among both.
    constexpr std::uint32_t FERRY = 500;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        w.vehicles.clear();
        w.manakopters.clear();
        Vehicle other;
        other.id = FERRY + 1;
        other.pos = {12, 12};
        w.vehicles.push_back(other);  // another id right beside the unit never counts
        if (row.vehicle) {
            Vehicle v;
            v.id = FERRY;
            v.pos = *row.vehicle;
            w.vehicles.push_back(v);
        }
        if (row.manakopter) {
            Manakopter m;
            m.id = FERRY;
            m.pos = row.manakopter->first;
            m.hp = row.manakopter->second;
            w.manakopters.push_back(m);
        }
        // A former row that boarded has hidden the unit, so it is shown again before the next try.
        unit().visible = true;
        unit().task = task::Board{FERRY};
        arrive();
        if (row.boards) {
            EXPECT_EQ(unit().task, Task{task::Aboard{FERRY}});
            EXPECT_FALSE(unit().visible);
        } else {
            EXPECT_TRUE(unit().task.is<task::Idle>());
            EXPECT_TRUE(unit().visible);
        }
    }
}

}  // namespace
