// Specialists: creating a vesker, the send command, the end of an activity, the pioneers' search and land
// claims, the geologists' search and reports, and a long run of explorers sent about at random.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "movement/walk_fixture.hpp"
#include "qx/sim/economy/on_foot.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim::testing {
namespace {

// Kinds: carriers 1, donkeys 2, free 3 and thieves 4 as in the walking rules.
constexpr std::uint8_t THIEF = 4, PIONEER = 10, GEOLOGIST = 11, PRIEST = 12, SOLDIER = 13, DARK_GARDENER = 14,
                       GARDENER = 15, SABOTEUR = 16;
// Two different numbers, so that a test can tell from a unit's animation which of the two work
// steps it is in.
constexpr std::uint16_t WORK_ANIM = 50, LOOK_ANIM = 51;
// WORK_TICKS is set as the length of the work animation, while LOOK_STEP is a duration written
// into the step itself. Because the two differ, a timer of 4 or 7 shows which source it was taken
// from.
constexpr std::uint16_t WORK_TICKS = 4, LOOK_STEP = 7;
// The sign list: 100 for nothing found, then three levels for each of the resource kinds 1 to 5.
constexpr std::uint8_t NOTHING_SIGN = 100;
constexpr std::uint16_t FOUND_SOUND = 9;
constexpr std::uint8_t FORT = 46, GOOD = 7;
// The kind of ground sits in the high four bits: 0x20 >> 4 is 2, the value the sign test below
// checks for every cell with a sign.
constexpr std::uint8_t MOUNTAIN_GROUND = 0x20;

// Extends the walking rules with what sending, searching, working and reporting need. Tests that
// change a rule fill in their own copy and hand it to explore_world; the others get a fresh
// default.
struct ExploreRules : WalkRules {
    ExploreRules() {
        priest_kind = PRIEST;
        dark_gardener_kind = DARK_GARDENER;
        specialist_kinds = {GARDENER, GEOLOGIST, SABOTEUR, PIONEER, THIEF};
        sent_kinds = {
            .geologist = GEOLOGIST, .pioneer = PIONEER, .gardener = GARDENER, .dark_gardener = DARK_GARDENER};
        // The priest is left out of this list and is known to the rules by priest_kind alone,
        // while the soldier gets its own unit kind below.
        for (const std::uint8_t k : {PIONEER, GEOLOGIST, THIEF, GARDENER, SABOTEUR, DARK_GARDENER}) {
            unit_kind[k] = 7;
            vesker_class[k] = 7;
        }
        unit_kind[SOLDIER] = 2;
        soldier[SOLDIER] = true;
        sendable[SOLDIER] = true;
        set_roaming({PIONEER, GEOLOGIST, THIEF, SOLDIER, PRIEST, DARK_GARDENER});
        // Sixteen objects, 100 to 115: entry 0 for nothing found, then 5 kinds times 3 levels. The
        // sign for kind k at level l (0 to 2) is therefore 101 + 3 * (k - 1) + l; kind 2 at level
        // 1 gives 105.
        for (std::uint8_t s = 0; s < 16; ++s)
            sign_objects.push_back(static_cast<std::uint8_t>(NOTHING_SIGN + s));
        geologist_found_sound = FOUND_SOUND;
        // The work: the work animation for its length, facing south-west; a step that is no work step; a
        // look round of fixed length.
        WorkerRule work;
        // The three steps cover the three ways a duration is read: 0 takes the length of the
        // animation, a negative one is skipped, and a positive one is used as it stands. Only two
        // work steps are left, the first and the third entry.
        work.steps = {JobStep{.anim = WORK_ANIM, .duration = 0, .dir = 2}, JobStep{.duration = -1},
                      JobStep{.anim = LOOK_ANIM, .duration = LOOK_STEP}};
        // One table for each of five races, all with the same work, so the tests do not depend on
        // the race of a player.
        worker_rules.resize(5);
        for (auto& race : worker_rules) {
            race[PIONEER] = work;
            race[GEOLOGIST] = work;
        }
        set_anim_length(WORK_ANIM, WORK_TICKS);
        // Longer than LOOK_STEP on purpose: if the look step wrongly took its animation's length,
        // its timer would be 20 and not 7.
        set_anim_length(LOOK_ANIM, 20);
        for (std::uint8_t race = 0; race < 5; ++race)
            add_building(race, FORT).territory = {.r2 = 10, .count = 0, .reach = 0};
    }
};

// A world drawn in rows: '.' free land, 'm' free mountain, 'o' land of player 0, 'e' of player 1 (another
// team), 'a' of player 2 (player 0's team), '#' water. Player 0 is the local player.
World explore_world(const std::vector<std::string>& rows, std::shared_ptr<ExploreRules> rules = nullptr) {
    // A null pointer means the default rules. A test that alters the rules does so before this
    // call and passes them in.
    if (!rules) rules = std::make_shared<ExploreRules>();
    // Three players are made, since the rows can name the land of players 0, 1 and 2. Teams are
    // set right after, because whether land counts as allied or enemy depends on them.
    World w = ascii_world(rows, rules, 3);
    w.players[0].team = 0;
    w.players[1].team = 1;
    w.players[2].team = 0;
    // Both loops run to the number of rows, so the map must be square: a row shorter than the
    // number of rows would be read past its end.
    for (std::uint16_t y = 0; y < rows.size(); ++y)
        for (std::uint16_t x = 0; x < rows.size(); ++x) {
            const std::size_t i = w.grid.index(x, y);
            switch (rows[y][x]) {
                case 'm':
                    w.grid.ground[i] = MOUNTAIN_GROUND;
                    break;
                case 'o':
                    w.territory[i] = 0;
                    break;
                case 'e':
                    w.territory[i] = 1;
                    break;
                case 'a':
                    w.territory[i] = 2;
                    break;
                // Free land and water need nothing more here; ascii_world has already laid them
                // out and the territory stays as it made it.
                default:
                    break;
            }
        }
    return w;
}

// Gives n rows of n characters, the square shape explore_world relies on.
std::vector<std::string> land(std::size_t n, char c = '.') {
    return std::vector<std::string>(n, std::string(n, c));
}

// Returns the index into veskers and not the id, because the stepping methods such as find_spot
// take an index while commands take ids. It relies on add_vesker appending the new unit at the
// back.
std::size_t put(World& w, std::uint8_t kind, grid::Pos at, std::uint8_t player = 0) {
    w.add_vesker(kind, player, at.x, at.y);
    return w.veskers.size() - 1;
}

bool is_claimed(const World& w, grid::Pos p) {
    return w.claimed[w.grid.index(p)];
}

std::uint8_t owner(const World& w, grid::Pos p) {
    return w.territory[w.grid.index(p)];
}

// Success is an expected value that holds an empty optional, so comparing with it also checks that
// the command handed nothing back.
ApplyResult ok() {
    return ApplyResult{std::nullopt};
}

// Wraps the error so that a whole result can be compared at once, including the id or cell the
// error carries.
ApplyResult refused(CommandError e) {
    return std::unexpected(std::move(e));
}

// A map script that does nothing: the world queues script events only while one is attached.
struct QuietScript : script::ScriptHost {
    void tick(World&) override {}
    bool victory_check(World&) override { return false; }
    std::array<double, 9> vars() const override { return {}; }
    std::optional<script::SavedScript> saved() const override { return std::nullopt; }
};

// Needed before a test can say anything about script events: without a script the list would stay
// empty whatever the command did.
void attach_script(World& w) {
    w.script = script::ScriptSlot::make(std::make_unique<QuietScript>());
}

// Runs whole ticks until the predicate holds; false when it never does within the limit.
bool run_until(World& w, const std::function<bool()>& done, int limit) {
    // The predicate is asked before each step, so a condition that already holds costs no tick.
    // After the last step it is asked once more below, so a condition met by exactly the limit-th
    // tick still counts.
    for (int t = 0; t < limit; ++t) {
        if (done()) return true;
        w.step();
    }
    return done();
}

// ---- creating a vesker ----

TEST(AddVesker, StartsIdleVisibleFacingSouthEastWithTheFirstSignOfTheRules) {
    // Run with and without a sign list, because the first sign of the list becomes the unit's
    // last_sign and an empty list must give 0 instead of a read from nothing.
    for (const bool signs : {true, false}) {
        auto rules = std::make_shared<ExploreRules>();
        if (!signs) rules->sign_objects.clear();
        World w = explore_world(land(8), rules);
        // A known next id shows that the unit gets the current number and the counter moves on by
        // one, from 40 to 41.
        w.next_id = 40;
        const std::uint32_t id = w.add_vesker(PIONEER, 1, 3, 4);
        EXPECT_EQ(id, 40u);
        EXPECT_EQ(w.next_id, 41u);
        const Vesker& v = w.veskers.back();
        EXPECT_EQ(v.kind, PIONEER);
        EXPECT_EQ(v.player, 1);
        EXPECT_EQ(v.pos, (grid::Pos{3, 4}));
        EXPECT_TRUE(v.task.is<task::Idle>());
        EXPECT_TRUE(v.visible);
        EXPECT_EQ(v.dir, grid::Dir::SouthEast);
        EXPECT_EQ(v.step_len, 9);
        EXPECT_EQ(v.last_sign, signs ? NOTHING_SIGN : 0);
        EXPECT_TRUE(v.path.empty());
        EXPECT_FALSE(v.carrying);
        // A unit that joins later through the queue starts the same way.
        const std::uint32_t queued = w.queue_add_vesker(GEOLOGIST, 0, 5, 5);
        w.apply_entity_queue();
        const Vesker& q = *w.vesker(queued);
        EXPECT_EQ(q.dir, grid::Dir::SouthEast);
        EXPECT_EQ(q.step_len, 9);
        EXPECT_EQ(q.last_sign, signs ? NOTHING_SIGN : 0);
    }
}

// ---- the send command ----

// A 24 x 24 map: player 0 owns the west half, player 1 the east half; an island of land walled in by water
// in the south-west corner.
std::vector<std::string> send_map() {
    std::vector<std::string> rows = land(24);
    for (std::size_t y = 0; y < 24; ++y)
        for (std::size_t x = 0; x < 24; ++x)
            rows[y][x] = x < 12 ? 'o' : 'e';
    // Water fills x 0 to 6 and y 17 to 23, and the line after the loops puts the single cell (3,
    // 20) back as land. Three cells of water lie on each side of it, so a unit placed there has no
    // way out.
    for (std::size_t y = 17; y < 24; ++y)
        for (std::size_t x = 0; x < 7; ++x)
            rows[y][x] = '#';
    rows[20][3] = 'o';
    return rows;
}

// Each case builds its own units and states the refusal it expects. The hash is taken after the
// units are added and again after the command, so any change a refused command makes to the hashed
// state, such as a task given to an earlier unit in the list, fails the test.
TEST(Send, RefusesTheFirstBadUnitBeforeAnyOrderAndLeavesTheWorldAsItWas) {
    struct Case {
        std::string name;
        // Adds the units and gives the command's ids, target and expected refusal.
        std::function<std::tuple<std::vector<std::uint32_t>, grid::Pos, ApplyResult>(World&)> make;
    };
    const std::vector<Case> cases = {
        {"an unknown id",
         [](World& w) {
             // The good unit comes first in the list, so an implementation that gave orders while
             // still checking would already have changed it when it met id 999.
             const std::uint32_t good = w.add_vesker(PIONEER, 0, 5, 5);
             return std::tuple{std::vector{good, 999u}, grid::Pos{8, 8},
                               refused(command_error::NoSuchVesker{999})};
         }},
        {"another player's unit",
         [](World& w) {
             // A unit of another player is refused exactly like an id that does not exist, with
             // its own id in the error.
             const std::uint32_t theirs = w.add_vesker(PIONEER, 1, 15, 5);
             return std::tuple{std::vector{theirs}, grid::Pos{8, 8},
                               refused(command_error::NoSuchVesker{theirs})};
         }},
        {"a pioneer carrying a good",
         [](World& w) {
             const std::uint32_t good = w.add_vesker(PIONEER, 0, 5, 5);
             const std::uint32_t laden = w.add_vesker(PIONEER, 0, 6, 5);
             // The good is put into the pioneer's hands after it is made. The error names the
             // laden unit and not the free one ahead of it, which shows that the error carries the
             // id that failed.
             w.vesker(laden)->carrying = GOOD;
             return std::tuple{std::vector{good, laden}, grid::Pos{8, 8},
                               refused(command_error::NotSendable{laden})};
         }},
        {"a dark gardener carrying a good",
         [](World& w) {
             const std::uint32_t laden = w.add_vesker(DARK_GARDENER, 0, 6, 5);
             w.vesker(laden)->carrying = GOOD;
             return std::tuple{std::vector{laden}, grid::Pos{8, 8},
                               refused(command_error::NotSendable{laden})};
         }},
        {"a carrier",
         [](World& w) {
             const std::uint32_t carrier = w.add_vesker(1, 0, 6, 5);
             return std::tuple{std::vector{carrier}, grid::Pos{8, 8},
                               refused(command_error::NotSendable{carrier})};
         }},
        {"an unseen pioneer",
         [](World& w) {
             const std::uint32_t hidden = w.add_vesker(PIONEER, 0, 6, 5);
             w.vesker(hidden)->visible = false;
             return std::tuple{std::vector{hidden}, grid::Pos{8, 8},
                               refused(command_error::NotSendable{hidden})};
         }},
        {"a soldier busy building",
         [](World& w) {
             const std::uint32_t busy = w.add_vesker(SOLDIER, 0, 6, 5);
             // A soldier is sendable by the rules and visible, so only its present task can cause
             // this refusal.
             w.vesker(busy)->task = task::Build{77};
             return std::tuple{std::vector{busy}, grid::Pos{8, 8}, refused(command_error::NotSendable{busy})};
         }},
        {"an empty list",
         [](World&) {
             // With no units there is none to blame, so the refusal is Unreachable with the target
             // cell.
             return std::tuple{std::vector<std::uint32_t>{}, grid::Pos{8, 8},
                               refused(command_error::Unreachable{{8, 8}})};
         }},
        {"a cell off the map",
         [](World& w) {
             const std::uint32_t good = w.add_vesker(PIONEER, 0, 5, 5);
             // The map is 24 cells wide, so x runs from 0 to 23 and 24 is the first column
             // outside. The unit itself is fine, which leaves the target as the only cause.
             return std::tuple{std::vector{good}, grid::Pos{24, 3},
                               refused(command_error::Unreachable{{24, 3}})};
         }},
        {"a unit on an island far from the goal",
         [](World& w) {
             // The soldier stands on the one-cell island at (3, 20). The goal (10, 2) is good
             // land, so the refusal comes from the missing way between them, and the error carries
             // the goal and not the unit.
             const std::uint32_t stranded = w.add_vesker(SOLDIER, 0, 3, 20);
             return std::tuple{std::vector{stranded}, grid::Pos{10, 2},
                               refused(command_error::Unreachable{{10, 2}})};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = explore_world(send_map());
        attach_script(w);
        const auto [ids, to, expected] = c.make(w);
        // Must be read after make has added the units, since adding them changes the state as
        // well.
        const std::uint64_t before = w.state_hash();
        EXPECT_EQ(w.apply(command::Send{0, ids, to, false}), expected);
        EXPECT_EQ(w.state_hash(), before);
    }
}

// The same target is given to each kind, and the task that results is compared: specialists and
// the priest get a Go that carries the force flag, soldiers get a Fight with the target as the
// cell to guard. For a soldier the force flag ends up in walk_only.
TEST(Send, EachKindOfUnitGetsItsOwnOrder) {
    const grid::Pos to{8, 8};
    struct Case {
        std::string name;
        std::uint8_t kind;
        bool force;
        std::function<bool(const Vesker&)> check;
    };
    const std::vector<Case> cases = {
        {"a pioneer walks", PIONEER, false,
         [](const Vesker& v) {
             // The path must be there right after the command, before any tick: the route is
             // planned when the order is given.
             return v.task == Task{task::Go{{8, 8}, false}} && !v.path.empty();
         }},
        {"a forced geologist walks", GEOLOGIST, true,
         [](const Vesker& v) {
             return v.task == Task{task::Go{{8, 8}, true}};
         }},
        {"a priest walks", PRIEST, false, [](const Vesker& v) { return v.task.is<task::Go>(); }},
        {"an empty-handed dark gardener walks", DARK_GARDENER, false,
         [](const Vesker& v) { return v.task.is<task::Go>(); }},
        {"a soldier is ordered", SOLDIER, false,
         [](const Vesker& v) {
             return v.task == Task{task::Fight{.guard = {8, 8}}} && !v.walk_only;
         }},
        {"a forced soldier only walks", SOLDIER, true,
         [](const Vesker& v) { return v.task.is<task::Fight>() && v.walk_only; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = explore_world(send_map());
        attach_script(w);
        const std::size_t i = put(w, c.kind, {3, 3});
        // Starts the flag at the opposite of what a soldier should end with. An unforced order
        // must turn true into false and a forced one false into true, so an order that forgot to
        // write it would fail in both cases.
        w.veskers[i].walk_only = !c.force;
        ASSERT_EQ(w.apply(command::Send{0, {w.veskers[i].id}, to, c.force}), ok());
        EXPECT_TRUE(c.check(w.veskers[i]));
        // Script event 9 goes out for soldiers of the local player only.
        const bool warrior = c.kind == SOLDIER;
        ASSERT_EQ(w.script_events.size(), warrior ? 1u : 0u);
        if (warrior) {
            EXPECT_EQ(w.script_events[0].event, script::EVENT_WARRIOR_SENT);
        }
    }
    // The same order for player 1's soldier works, but player 0 is the local player, so no script
    // event may appear even though a script is attached.
    World w = explore_world(send_map());
    attach_script(w);
    const std::size_t theirs = put(w, SOLDIER, {20, 3}, 1);
    ASSERT_EQ(w.apply(command::Send{1, {w.veskers[theirs].id}, {18, 8}, false}), ok());
    EXPECT_TRUE(w.veskers[theirs].task.is<task::Fight>());
    EXPECT_TRUE(w.script_events.empty());
}

// The job follows from the order: 2 when forced, 1 when the thief is laden and goes to own land,
// otherwise 0. Loot is dropped only for job 0. Home becomes the thief's cell when it stands on its
// own land or has no home yet; abroad, an existing home is kept.
TEST(Send, AThiefDropsItsLootBeforeRaidingAndKeepsItsHome) {
    struct Case {
        std::string name;
        grid::Pos from;
        std::optional<grid::Pos> home;
        bool laden;
        grid::Pos to;
        bool force;
        std::uint8_t job;
        bool still_laden;
        grid::Pos new_home;
    };
    // After the name come the start cell, the home before, whether it is laden, the target, the
    // force flag, then the expected job, whether it is still laden and the expected home. On this
    // map x below 12 is own land, so (5, 5) and (8, 8) are at home, and (16, 5) and (18, 8)
    // abroad.
    const std::vector<Case> cases = {
        {"laden, to enemy land: drops its loot",
         {5, 5},
         std::nullopt,
         true,
         {18, 8},
         false,
         0,
         false,
         {5, 5}},
        {"laden, to own land: takes it there", {5, 5}, std::nullopt, true, {8, 8}, false, 1, true, {5, 5}},
        {"empty, to own land", {5, 5}, std::nullopt, false, {8, 8}, false, 0, false, {5, 5}},
        {"forced: only walks", {5, 5}, std::nullopt, true, {18, 8}, true, 2, true, {5, 5}},
        {"abroad with a home keeps it", {16, 5}, grid::Pos{2, 2}, false, {18, 8}, false, 0, false, {2, 2}},
        {"abroad without a home", {16, 5}, std::nullopt, false, {18, 8}, false, 0, false, {16, 5}},
        {"at home on own land takes its cell",
         {5, 5},
         grid::Pos{2, 2},
         false,
         {18, 8},
         false,
         0,
         false,
         {5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = explore_world(send_map());
        const std::size_t i = put(w, THIEF, c.from);
        w.veskers[i].home = c.home;
        if (c.laden) w.veskers[i].carrying = GOOD;
        ASSERT_EQ(w.apply(command::Send{0, {w.veskers[i].id}, c.to, c.force}), ok());
        const Vesker& thief = w.veskers[i];
        // Whatever the job, the order starts at phase 0 with no source chosen; picking something
        // to steal comes later.
        const Task steal = task::Steal{.job = c.job, .phase = 0, .timer = 0, .src = std::nullopt};
        EXPECT_EQ(thief.task, steal);
        EXPECT_EQ(thief.carrying.has_value(), c.still_laden);
        EXPECT_EQ(thief.home, c.new_home);
        // Loot that leaves the thief's hands must turn up on the ground: one stack of one good,
        // owned by the thief's player, on the cell where it stood. In every other case no stack
        // may appear.
        const bool dropped = c.laden && !c.still_laden;
        ASSERT_EQ(w.stacks.size(), dropped ? 1u : 0u);
        if (dropped) {
            EXPECT_EQ(w.stacks[0].good, GOOD);
            EXPECT_EQ(w.stacks[0].amount, 1);
            EXPECT_EQ(w.stacks[0].owner, 0);
            EXPECT_EQ(w.stacks[0].pos, c.from);
        }
    }
}

// ---- the end of an activity ----

TEST(StopExploring, ReleasesWhatTheActivityHolds) {
    // A geologist holds two cells, the one it works on and the one above it, where its sign goes.
    // A pioneer holds only its own.
    const grid::Pos cell{6, 6}, above{6, 5};
    struct Case {
        std::string name;
        std::uint8_t kind;
        Task task;
        std::vector<grid::Pos> released;
        std::vector<grid::Pos> kept;
        bool idle;
    };
    // What is held depends on the stage: Explore holds its cell in steps 0 to 2 and nothing in
    // step 3, the search; Heal holds its cell in phase 0 but not in phase 2. The last case has a
    // task of another sort, which must be left running with its animation.
    const std::vector<Case> cases = {
        {"a walking pioneer",
         PIONEER,
         task::Explore{.center = cell, .cell = cell, .step = 0},
         {cell},
         {above},
         true},
        {"a working geologist",
         GEOLOGIST,
         task::Explore{.center = cell, .cell = cell, .step = 2},
         {cell, above},
         {},
         true},
        {"a searching pioneer holds nothing",
         PIONEER,
         task::Explore{.center = cell, .cell = cell, .step = 3},
         {},
         {cell},
         true},
        {"a healing gardener",
         GARDENER,
         task::Heal{.center = cell, .cell = cell, .phase = 0},
         {cell},
         {},
         true},
        {"a searching gardener holds nothing",
         GARDENER,
         task::Heal{.center = cell, .cell = cell, .phase = 2},
         {},
         {cell},
         true},
        {"a seeding dark gardener",
         DARK_GARDENER,
         task::Seed{.center = cell, .cell = cell, .phase = 1},
         {cell},
         {},
         true},
        {"a worker is none of these", PIONEER, task::Build{5}, {}, {cell, above}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = explore_world(land(12));
        const std::size_t i = put(w, c.kind, cell);
        // Both cells are claimed in every case, also where the activity holds neither. A claim
        // there stands for someone else's, and releasing it would let two explorers work on one
        // cell.
        w.claimed[w.grid.index(cell)] = true;
        w.claimed[w.grid.index(above)] = true;
        w.veskers[i].task = c.task;
        w.veskers[i].anim = WORK_ANIM;
        w.stop_exploring(i);
        for (const grid::Pos p : c.released)
            EXPECT_FALSE(is_claimed(w, p));
        for (const grid::Pos p : c.kept)
            EXPECT_TRUE(is_claimed(w, p));
        EXPECT_EQ(w.veskers[i].task.is<task::Idle>(), c.idle);
        EXPECT_EQ(w.veskers[i].anim.has_value(), !c.idle);
    }
}

// The thief has a stack as its source and one piece of it reserved. Stopping must give that piece
// back exactly once, as a second release would eat into the reservation of another unit.
TEST(StopExploring, AThiefsReservationIsReleasedOnce) {
    World w = explore_world(land(12));
    const std::uint32_t stack = w.add_stack(GOOD, 3, {8, 8}, 1);
    w.stack(stack)->reserved = 1;
    const std::size_t i = put(w, THIEF, {6, 6});
    w.veskers[i].task = task::Steal{.job = 0, .phase = 1, .timer = 0, .src = source::Stack{stack}};
    w.stop_exploring(i);
    EXPECT_EQ(w.stack(stack)->reserved, 0);
    EXPECT_TRUE(w.veskers[i].task.is<task::Idle>());
    // A new order afterwards has nothing more to release.
    w.stack(stack)->reserved = 1;
    ASSERT_EQ(w.apply(command::Send{0, {w.veskers[i].id}, {3, 3}, false}), ok());
    EXPECT_EQ(w.stack(stack)->reserved, 1);
}

// ---- work steps ----

TEST(ExploreStep, WorkStepsComeFromTheKindsJobStepsWithoutTheNegativeOnes) {
    struct Case {
        std::string name;
        std::uint8_t kind;
        std::uint8_t step;
        std::int32_t first_duration;
        std::uint8_t step_after;
        std::uint16_t timer;
        std::optional<std::uint16_t> anim;
        grid::Dir dir;
    };
    // For the cut, a duration of 90 ends as 31. The second and the two last cases expect
    // south-east, the facing a new unit starts with, because their steps set no direction; the
    // first entry turns the unit south-west.
    const std::vector<Case> cases = {
        {"first: the animation's length and facing", PIONEER, 1, 0, 1, WORK_TICKS, WORK_ANIM,
         grid::Dir::SouthWest},
        {"second: the step after the skipped one", PIONEER, 2, 0, 2, LOOK_STEP, LOOK_ANIM,
         grid::Dir::SouthEast},
        {"a long step is cut to 31 ticks", GEOLOGIST, 1, 90, 1, 31, WORK_ANIM, grid::Dir::SouthWest},
        {"past the last step: done at once", PIONEER, 3, 0, 2, 1, std::nullopt, grid::Dir::SouthEast},
        {"a kind without a rule: done at once", GARDENER, 1, 0, 2, 1, std::nullopt, grid::Dir::SouthEast},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rules = std::make_shared<ExploreRules>();
        // The gardener has no work rule to change, so its case touches the pioneer's entry
        // instead, which it never reads. All races are changed, so it does not matter which one
        // the player has.
        for (auto& race : rules->worker_rules)
            race[c.kind == GARDENER ? PIONEER : c.kind]->steps[0].duration = c.first_duration;
        World w = explore_world(land(12), rules);
        const std::size_t i = put(w, c.kind, {5, 5});
        w.veskers[i].task = task::Explore{.center = {5, 5}, .cell = {5, 5}, .step = 0};
        w.start_explore_step(i, c.step);
        const auto& ex = std::get<task::Explore>(w.veskers[i].task);
        EXPECT_EQ(ex.step, c.step_after);
        EXPECT_EQ(ex.timer, c.timer);
        EXPECT_EQ(w.veskers[i].anim, c.anim);
        EXPECT_EQ(w.veskers[i].dir, c.dir);
    }
}

// ---- pioneers ----

TEST(Pioneer, ClaimsOnlyFreeOrMarkedEnemyLandClearOfBuildingsAndUnits) {
    const grid::Pos cell{10, 10};
    struct Case {
        std::string name;
        std::function<void(World&)> change;
        bool with_claims_ok;
        bool without_claims_ok;
    };
    const std::vector<Case> cases = {
        {"free land", [](World&) {}, true, true},
        {"own land", [&](World& w) { w.territory[w.grid.index(cell)] = 0; }, false, false},
        {"allied land", [&](World& w) { w.territory[w.grid.index(cell)] = 2; }, false, false},
        {"enemy land", [&](World& w) { w.territory[w.grid.index(cell)] = 1; }, false, false},
        {"enemy land with bit 7",
         [&](World& w) {
             // Enemy land is refused on its own, as the case before shows. Bit 7 of the land
             // flags, 0x80, is what opens it to a pioneer.
             w.territory[w.grid.index(cell)] = 1;
             w.grid.land_flags[w.grid.index(cell)] = 0x80;
         },
         true, true},
        {"blocked", [&](World& w) { w.blocked[w.grid.index(cell)] = true; }, false, false},
        {"water", [&](World& w) { w.grid.ground[w.grid.index(cell)] = 8; }, false, false},
        {"ground 129", [&](World& w) { w.grid.ground[w.grid.index(cell)] = 129; }, false, false},
        {"a footprint", [&](World& w) { w.footprint[w.grid.index(cell)] = true; }, false, false},
        {"claimed", [&](World& w) { w.claimed[w.grid.index(cell)] = true; }, false, true},
        {"a unit stands there",
         [&](World& w) {
             w.add_vesker(1, 1, cell.x, cell.y);
             w.walk_step();
         },
         false, true},
        {"a garrisoned fort of another player close by",
         [&](World& w) {
             // This fort and the one in the next case differ only in the soldiers list. The land
             // round a fort is kept from pioneers by its garrison, not by the building.
             Building b;
             b.id = w.new_id();
             b.kind = FORT;
             b.player = 1;
             b.pos = {12, 12};
             b.done = true;
             b.soldiers = {1};
             w.buildings.push_back(b);
         },
         false, false},
        {"an empty fort close by",
         [&](World& w) {
             Building b;
             b.id = w.new_id();
             b.kind = FORT;
             b.player = 1;
             b.pos = {12, 12};
             b.done = true;
             w.buildings.push_back(b);
         },
         true, true},
        {"a site that levels the cell",
         [&](World& w) {
             Building b;
             b.id = w.new_id();
             b.kind = FORT;
             b.pos = {9, 9};
             b.site = Site{};
             b.site->plan.assign(961, 0);
             // The plan is a square of 31 x 31 = 961 cells centred on the site. The site is at (9,
             // 9) and the cell at (10, 10), so the offset is (1, 1) and the index is 16 * 31 + 16
             // = 512. One non-zero entry there is enough to refuse the cell.
             b.site->plan[(1 + 15) * 31 + (1 + 15)] = 3;
             w.buildings.push_back(b);
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = explore_world(land(24));
        // Stands well away from the tested cell, so the pioneer itself never counts as the unit on
        // it.
        const std::size_t pioneer = put(w, PIONEER, {3, 3});
        c.change(w);
        EXPECT_EQ(w.claim_ok(pioneer, cell, true), c.with_claims_ok);
        EXPECT_EQ(w.claim_ok(pioneer, cell, false), c.without_claims_ok);
    }
}

// Runs the end of the pioneer's work on its cell: the claim, then its next search.
void finish_work(World& w, std::size_t pioneer) {
    const grid::Pos at = w.veskers[pioneer].pos;
    w.claimed[w.grid.index(at)] = true;
    w.veskers[pioneer].task = task::Explore{.center = at, .cell = at, .step = 2, .timer = 1};
    w.explore_step(pioneer);
}

// Claiming the gap closes the ring. The cells inside are then taken as well if there are at most
// 128 of them and they touch neither an enemy's cell nor the edge of the map.
TEST(Pioneer, TakesAPocketOfUpTo128FreeCellsItsLandEncloses) {
    // A w x h pocket at (x0, 4), walled in by a ring of player 0's land; the pioneer stands on the one gap
    // in the ring's top row.
    struct Case {
        std::string name;
        int w, h, x0;
        bool enemy_in_ring;
        bool taken;
    };
    // 16 x 8 is exactly 128 and 43 x 3 is 129, one too many. With x0 at 2 the wide pocket's ring
    // runs from x 1 to 45, so it stays inside the 48 columns and its size alone decides.
    const std::vector<Case> cases = {
        {"128 cells", 16, 8, 4, false, true},
        {"129 cells", 43, 3, 2, false, false},
        {"touching an enemy cell", 16, 8, 4, true, false},
        {"touching the map edge", 16, 8, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> rows = land(48);
        for (int y = 3; y <= 4 + c.h; ++y)
            for (int x = c.x0 - 1; x <= c.x0 + c.w; ++x) {
                // With x0 at 0 the left wall would lie at x = -1. Leaving it out makes the pocket
                // touch the edge of the map, which is the point of that case.
                if (x < 0) continue;
                const bool ring = y == 3 || y == 4 + c.h || x == c.x0 - 1 || x == c.x0 + c.w;
                if (ring) rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = 'o';
            }
        // The middle of the top wall: for the first case x = 4 + 16 / 2 = 12 and y = 3. It is set
        // back to free land after the ring is drawn over it.
        const grid::Pos gap{static_cast<std::uint16_t>(c.x0 + c.w / 2), 3};
        rows[gap.y][gap.x] = '.';
        // Replaces one cell of the bottom wall. The pocket is still closed, but one of its
        // neighbours is now an enemy's.
        if (c.enemy_in_ring)
            rows[static_cast<std::size_t>(4 + c.h)][static_cast<std::size_t>(c.x0 + 2)] = 'e';
        World w = explore_world(rows);
        const std::size_t pioneer = put(w, PIONEER, gap);
        const std::uint32_t version = w.territory_version;
        finish_work(w, pioneer);
        EXPECT_EQ(owner(w, gap), 0);
        EXPECT_FALSE(is_claimed(w, gap));
        // Counts the pocket only, without the gap, so the result is either its full size or 0; a
        // pocket taken in part fails too.
        std::size_t own = 0;
        for (int y = 4; y < 4 + c.h; ++y)
            for (int x = c.x0; x < c.x0 + c.w; ++x)
                own += owner(w, {static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)}) == 0 ? 1 : 0;
        EXPECT_EQ(own, c.taken ? static_cast<std::size_t>(c.w * c.h) : 0u);
        // The version goes up once for the claimed cell and once more for the whole pocket, not
        // once for each cell in it.
        EXPECT_EQ(w.territory_version, version + (c.taken ? 2u : 1u));
        // Nothing outside the ring changed hands.
        EXPECT_EQ(owner(w, {40, 40}), NOBODY);
    }
}

// All land is the enemy's and only this cell carries bit 7. The carrier is given a task first, so
// that being idle afterwards shows the change of owner ended it. The version rises by one, as
// there is no pocket to take.
TEST(Pioneer, TakingEnemyLandMakesTheFormerOwnerLeaveIt) {
    std::vector<std::string> rows = land(16, 'e');
    World w = explore_world(rows);
    const grid::Pos cell{8, 8};
    w.grid.land_flags[w.grid.index(cell)] = 0x80;
    const std::size_t pioneer = put(w, PIONEER, cell);
    const std::size_t carrier = put(w, 1, cell, 1);
    w.veskers[carrier].task = task::Build{0};
    const std::uint32_t version = w.territory_version;
    finish_work(w, pioneer);
    EXPECT_EQ(owner(w, cell), 0);
    EXPECT_EQ(w.territory_version, version + 1);
    // The enemy's unit standing there gave up its errand.
    EXPECT_TRUE(w.veskers[carrier].task.is<task::Idle>());
}

// A claim tells the carriers' memo of land pieces what it changed: every player's numbers are kept, cells
// nobody owned join their new owner's pieces one by one, and a player's land is numbered anew only when the
// claim joined two of its pieces or took land from another player, never all players' land at once.
TEST(Pioneer, ClaimsKeepTheCarriersPiecesOfLand) {
    struct Case {
        std::string name;
        std::vector<std::string> rows;
        grid::Pos at;
        // Players whose land is numbered anew: one by a claim that joins two of its pieces, two when the
        // claim takes another player's land.
        std::uint64_t numberings;
        // Whether the claimed cell lies on the same piece as the player's cell to its left.
        bool joined_left;
    };
    const auto rows_of = [](const std::function<char(int, int)>& at) {
        std::vector<std::string> rows = land(16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = at(x, y);
        return rows;
    };
    const auto left_half = rows_of([](int x, int) { return x < 8 ? 'o' : '.'; });
    // Column 8 is nobody's and parts the player's land in two, so a claim at (8, 8) becomes a
    // bridge between the pieces.
    const auto two_strips = rows_of([](int x, int) { return x == 8 ? '.' : 'o'; });
    // A ring of the player's land round a 6 x 4 pocket, open at (7, 3).
    const auto ring = rows_of([](int x, int y) {
        const bool inside = x >= 5 && x <= 10 && y >= 4 && y <= 7;
        const bool around = x >= 4 && x <= 11 && y >= 3 && y <= 8;
        return around && !inside && !(x == 7 && y == 3) ? 'o' : '.';
    });
    const auto enemy = rows_of([](int x, int) { return x < 8 ? 'o' : 'e'; });
    // The last two values are the expected numberings and whether the cell shares the piece of its
    // left neighbour. At (12, 8) the neighbour (11, 8) is nobody's, so the claim starts a piece of
    // its own. The pocket joins cell by cell without a new numbering, and the enemy's cell costs
    // one for each of the two players.
    const std::vector<Case> cases = {
        {"a cell of nobody's land next to its own", left_half, {8, 8}, 0, true},
        {"a cell away from its land", left_half, {12, 8}, 0, false},
        {"a cell that joins two pieces of its land", two_strips, {8, 8}, 1, true},
        {"a cell that closes a pocket", ring, {7, 3}, 0, true},
        {"a cell of an enemy's land", enemy, {8, 8}, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = explore_world(c.rows);
        // Set in every case, though it matters only where the cell is an enemy's, which could not
        // be claimed without it.
        w.grid.land_flags[w.grid.index(c.at)] = 0x80;
        const std::size_t pioneer = put(w, PIONEER, c.at);
        // Each player's pieces numbered before the claim.
        for (std::uint8_t p = 0; p < 2; ++p)
            (void)foot::around(w, p, c.at);
        // Both counters are read after the memo is filled and before the claim, so the differences
        // below show what the claim itself costs.
        const std::uint64_t start_overs = w.foot_memo.start_overs;
        const std::uint64_t numberings = w.foot_memo.numberings;
        finish_work(w, pioneer);
        ASSERT_EQ(owner(w, c.at), 0);
        const grid::Pos left{static_cast<std::uint16_t>(c.at.x - 1), c.at.y};
        EXPECT_EQ(foot::piece(w, w.grid.index(c.at)) == foot::piece(w, w.grid.index(left)), c.joined_left);
        EXPECT_NE(foot::piece(w, w.grid.index(c.at)), foot::NONE);
        (void)foot::around(w, 1, {15, 15});
        // Keeping the numbers saves work only if they stay right, so the memo is also held against
        // a fresh numbering. The lookup for player 1 just before lets any numbering still due for
        // that player happen first, so that it is counted below.
        EXPECT_TRUE(foot::matches_fresh(w));
        EXPECT_EQ(w.foot_memo.start_overs, start_overs);
        EXPECT_EQ(w.foot_memo.numberings - numberings, c.numberings);
    }
}

// The goal stays the centre of the search while the cell moves with the pioneer. A found cell is
// claimed and a path to it set at once, with the step back at 0 for walking; a failed pass leaves
// the step at 3 with a timer of 1.
TEST(Pioneer, SearchesNearTheGoalAndWaitsATickBetweenFailedPasses) {
    // Free land round the goal: the first pass picks the neighbour toward the goal.
    {
        World w = explore_world(land(24));
        const std::size_t pioneer = put(w, PIONEER, {5, 10});
        w.walk_step();
        w.veskers[pioneer].task = task::Explore{.center = {15, 10}, .cell = {5, 10}, .step = 3};
        w.find_spot(pioneer);
        const auto& ex = std::get<task::Explore>(w.veskers[pioneer].task);
        EXPECT_EQ(ex.step, 0);
        EXPECT_EQ(ex.center, (grid::Pos{15, 10}));
        // The pioneer starts at x = 5 and the goal is at x = 15, so a larger x means it moved
        // toward the goal; the distance check below keeps it from jumping ahead.
        EXPECT_GT(ex.cell.x, 5);
        EXPECT_LE(grid::distance(ex.cell, {5, 10}), 2u);
        EXPECT_TRUE(is_claimed(w, ex.cell));
        EXPECT_FALSE(w.veskers[pioneer].path.empty());
    }
    // Nothing to claim: one pass per call, 32 cells further each time, idle after 29 passes.
    World w = explore_world(land(24, 'o'));
    const std::size_t pioneer = put(w, PIONEER, {10, 10});
    w.veskers[pioneer].task = task::Explore{.center = {10, 10}, .cell = {10, 10}, .step = 3};
    // Covers passes 1 to 28. After pass 28 fails is 28 and batch 32 * 28 = 896; the call after the
    // loop is the 29th failure and ends the search.
    for (std::uint16_t pass = 1; pass < 29; ++pass) {
        w.find_spot(pioneer);
        const Task expected = task::Explore{.center = {10, 10},
                                            .cell = {10, 10},
                                            .step = 3,
                                            .timer = 1,
                                            .fails = pass,
                                            .batch = static_cast<std::uint16_t>(32 * pass)};
        // The whole task is compared, so a change to the centre or the cell during a failed pass
        // would be caught as well.
        ASSERT_EQ(w.veskers[pioneer].task, expected) << "pass " << pass;
    }
    w.find_spot(pioneer);
    EXPECT_TRUE(w.veskers[pioneer].task.is<task::Idle>());
}

// The island has 36 cells and the pioneer starts in its corner. A forced order is a plain walk and
// must claim nothing; an unforced one goes on searching and working until no cell is left, and
// then ends by itself.
TEST(Pioneer, SentUnforcedClaimsAnIslandCellByCellThenStandsIdle) {
    // A 6 x 6 island in the corner of the sea; nobody owns it. It touches the map edge, so it is no pocket.
    std::vector<std::string> rows = land(14, '#');
    for (std::size_t y = 0; y < 6; ++y)
        for (std::size_t x = 0; x < 6; ++x)
            rows[y][x] = '.';
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "forced" : "unforced");
        World w = explore_world(rows);
        const std::size_t pioneer = put(w, PIONEER, {0, 0});
        ASSERT_EQ(w.apply(command::Send{0, {w.veskers[pioneer].id}, {3, 3}, force}), ok());
        if (force) {
            ASSERT_TRUE(run_until(
                w, [&] { return w.veskers[pioneer].task.is<task::Idle>(); }, 200));
            // Two cells of slack, so the test does not insist on the exact goal cell as the place
            // where the pioneer comes to rest.
            EXPECT_LE(grid::distance(w.veskers[pioneer].pos, {3, 3}), 2u);
            EXPECT_EQ(std::count(w.territory.begin(), w.territory.end(), 0), 0);
            continue;
        }
        // An idle task alone is not enough here: the test also waits for the path to run empty, so
        // the pioneer really has come to a stop.
        ASSERT_TRUE(run_until(
            w, [&] { return w.veskers[pioneer].task.is<task::Idle>() && w.veskers[pioneer].path.empty(); },
            5000));
        // 6 x 6 = 36, every cell of the island. No claim may be left over, since a forgotten one
        // would keep the cell from other explorers.
        EXPECT_EQ(std::count(w.territory.begin(), w.territory.end(), 0), 36);
        EXPECT_EQ(std::count(w.claimed.begin(), w.claimed.end(), true), 0);
    }
}

// ---- geologists ----

TEST(Geologist, WorksOnlyFreeMountainWithFreeNeighbours) {
    const grid::Pos cell{6, 6};
    struct Case {
        std::string name;
        std::function<void(World&)> change;
        bool free_ok;
        bool claimed_ok;
    };
    const std::vector<Case> cases = {
        {"free mountain", [](World&) {}, true, false},
        {"claimed mountain", [&](World& w) { w.claimed[w.grid.index(cell)] = true; }, false, true},
        {"not mountain", [&](World& w) { w.grid.ground[w.grid.index(cell)] = 20; }, false, false},
        {"an object on a neighbour", [&](World& w) { w.grid.object[w.grid.index(5, 5)] = 3; }, false, false},
        {"a unit on it",
         [&](World& w) {
             w.add_vesker(1, 0, cell.x, cell.y);
             w.walk_step();
         },
         false, false},
        {"blocked", [&](World& w) { w.blocked[w.grid.index(cell)] = true; }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = explore_world(land(12, 'm'));
        c.change(w);
        EXPECT_EQ(w.mountain_ok(cell, false), c.free_ok);
        EXPECT_EQ(w.mountain_ok(cell, true), c.claimed_ok);
    }
    // The cell and its neighbours must lie inside the map with x and y at least 1.
    World w = explore_world(land(12, 'm'));
    // The map is 12 x 12. From x = 1 a neighbour lies at 0, below the limit of 1, and from x = 11
    // one lies at 12, off the map. So 2 and 10 are the outermost values that pass, as the two
    // checks after the loop show.
    for (const grid::Pos edge : {grid::Pos{1, 6}, grid::Pos{6, 1}, grid::Pos{11, 6}, grid::Pos{6, 11}})
        EXPECT_FALSE(w.mountain_ok(edge, false));
    EXPECT_TRUE(w.mountain_ok({2, 2}, false));
    EXPECT_TRUE(w.mountain_ok({10, 10}, false));
}

// A geologist on mountain at (8, 8) that has just finished its work; the resource byte of (8, 7) is r.
struct Report {
    World w = explore_world(land(16, 'm'));
    std::size_t geologist = put(w, GEOLOGIST, {8, 8});
    const grid::Pos cell{8, 7};

    // Sets the resource and both claims and puts the geologist on the last tick of its last step,
    // so one call ends the work and writes the report. The task is written anew on each call, so a
    // test can finish on the same spot several times.
    void finish(std::uint8_t r) {
        w.grid.resource[w.grid.index(cell)] = r;
        w.claimed[w.grid.index(8, 8)] = true;
        w.claimed[w.grid.index(cell)] = true;
        w.veskers[geologist].task = task::Explore{.center = {8, 8}, .cell = {8, 8}, .step = 2, .timer = 1};
        w.explore_step(geologist);
    }
    std::uint8_t object() const { return w.grid.object[w.grid.index(cell)]; }
};

// The resource byte holds the kind in its high four bits and the amount in the low four. 0x27 is
// kind 2 with amount 7, which gives the middle level and sign 101 + 3 + 1 = 105; 0x3C is kind 3
// with amount 12, the top level and sign 101 + 6 + 2 = 109.
TEST(Geologist, ReportsTheResourceAboveWithASignAndAMessageForANewFind) {
    struct Case {
        std::string name;
        std::uint8_t resource;
        std::optional<std::uint8_t> sign;
        std::optional<std::uint16_t> text;
        bool sound;
    };
    // The message numbers do not follow the order of the kinds: kind 2 has 1921 and kind 3 has
    // 1920. The sound goes with the two finds of the top level. Kind 6 lies past the end of the
    // sign list and must leave nothing at all, not even the sign for nothing found.
    const std::vector<Case> cases = {
        {"nothing", 0x00, NOTHING_SIGN, std::nullopt, false},
        {"kind 1, amount 3", 0x13, 101, 1919, false},
        {"kind 1, amount 0 counts as 1", 0x10, 101, 1919, false},
        {"kind 2, amount 7", 0x27, 105, 1921, false},
        {"kind 3, amount 12: rich", 0x3C, 109, 1920, true},
        {"kind 4, amount 15", 0x4F, 112, 1923, true},
        {"kind 5, amount 1", 0x51, 113, 1922, false},
        {"kind 6 has no sign", 0x61, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Report f;
        f.finish(c.resource);
        // 0 is the value of a cell without an object, so a missing sign is checked by the same
        // line.
        EXPECT_EQ(f.object(), c.sign.value_or(0));
        EXPECT_EQ(f.w.signs.size(), c.sign ? 1u : 0u);
        ASSERT_EQ(f.w.messages.size(), c.text ? 1u : 0u);
        if (c.text) {
            EXPECT_EQ(f.w.messages[0].text, *c.text);
            EXPECT_EQ(f.w.messages[0].player, 0);
            EXPECT_EQ(f.w.messages[0].pos, f.cell);
        }
        const bool sounded = std::any_of(f.w.sounds.begin(), f.w.sounds.end(),
                                         [&](const auto& s) { return s.first == FOUND_SOUND; });
        EXPECT_EQ(sounded, c.sound);
    }
}

// Whether a find is new depends on its kind and not its amount: 0x13 and 0x14 are both kind 1, so
// the second gives no message.
TEST(Geologist, TellsOfTheSameFindOnceAndOfAFieldOfFiveSignsAlways) {
    Report f;
    f.finish(0x13);
    ASSERT_EQ(f.w.messages.size(), 1u);
    // The same kind again on a fresh cell: no new message.
    f.w.set_object(f.cell.x, f.cell.y, 0);
    f.finish(0x14);
    EXPECT_EQ(f.w.messages.size(), 1u);
    // Four more signs of the kind close by make a field: the field message comes every time.
    f.w.set_object(f.cell.x, f.cell.y, 0);
    // Sign 102 is kind 1 at the middle level, while the report of 0x13 sets 101. All three levels
    // of a kind, 101 to 103, stand for the same resource, so four of these and the new one make
    // the five that count as a field.
    for (const grid::Pos p : {grid::Pos{9, 7}, grid::Pos{7, 7}, grid::Pos{8, 6}, grid::Pos{9, 8}})
        f.w.set_object(p.x, p.y, 102);
    f.finish(0x13);
    f.w.set_object(f.cell.x, f.cell.y, 0);
    f.finish(0x13);
    ASSERT_EQ(f.w.messages.size(), 3u);
    EXPECT_EQ(f.w.messages[1].text, 1935);
    EXPECT_EQ(f.w.messages[2].text, 1935);
}

TEST(Geologist, ANewSignReplacesTheOldEntryOfItsCell) {
    Report f;
    f.w.tick = 1000;
    // Each entry is a cell and the tick until which its sign stands. The entry for the reported
    // cell is put in the middle, so the test can see it taken out and the new one added at the
    // end, with the order of the others unchanged.
    f.w.signs = {{{3, 3}, 2000}, {f.cell, 1500}, {{4, 4}, 2500}};
    f.finish(0x00);
    const std::vector<std::pair<grid::Pos, std::uint64_t>> expected = {
        {{3, 3}, 2000}, {{4, 4}, 2500}, {f.cell, 1000 + 6760}};
    EXPECT_EQ(f.w.signs, expected);
    EXPECT_EQ(f.object(), NOTHING_SIGN);
    // A cell that holds an object gets no sign and keeps its entry.
    f.w.set_object(f.cell.x, f.cell.y, 5);
    // At tick 3000 a rewritten entry would hold 3000 + 6760 = 9760, so an entry still at 7760
    // shows it was not touched. The other two, at 2000 and 2500, are past their time but stay,
    // because finishing the work does not clear old signs.
    f.w.tick = 3000;
    f.finish(0x13);
    EXPECT_EQ(f.object(), 5);
    EXPECT_EQ(f.w.signs, expected);
}

// The geologist starts on the plain and must walk to the mountain first. Waiting for five signs
// shows that it goes on from one cell to the next after each report.
TEST(Geologist, SentToAMountainSearchesItAndLeavesSigns) {
    std::vector<std::string> rows = land(32);
    for (std::size_t y = 8; y < 24; ++y)
        for (std::size_t x = 8; x < 24; ++x)
            rows[y][x] = 'm';
    World w = explore_world(rows);
    const std::size_t geologist = put(w, GEOLOGIST, {4, 4});
    ASSERT_EQ(w.apply(command::Send{0, {w.veskers[geologist].id}, {15, 15}, false}), ok());
    ASSERT_TRUE(run_until(
        w, [&] { return w.signs.size() >= 5; }, 3000));
    // Every sign stands on mountain.
    for (const auto& [cell, until] : w.signs)
        EXPECT_EQ(w.grid.ground[w.grid.index(cell)] >> 4, 2) << cell.x << "," << cell.y;
    // A geologist sent away from a plain gives up at once.
    World plain = explore_world(land(16));
    const std::size_t lost = put(plain, GEOLOGIST, {4, 4});
    // Set straight into the search, with no mountain anywhere on the map. One call ends it, unlike
    // the pioneer, which tries 29 passes before it gives up.
    plain.veskers[lost].task = task::Explore{.center = {4, 4}, .cell = {4, 4}, .step = 3};
    plain.find_spot(lost);
    EXPECT_TRUE(plain.veskers[lost].task.is<task::Idle>());
}

// ---- back to carriers ----

TEST(ConvertSpecialists, OnlySpecialistsOnOwnLandTurnCarriersAndTheirClaimsAreReleased) {
    std::vector<std::string> rows = land(16, 'o');
    for (std::size_t x = 10; x < 16; ++x)
        rows[4][x] = x < 13 ? '.' : 'e';
    World w = explore_world(rows);
    const std::size_t working = put(w, GEOLOGIST, {5, 8});
    w.veskers[working].task = task::Explore{.center = {5, 8}, .cell = {5, 8}, .step = 1};
    w.claimed[w.grid.index(5, 8)] = true;
    w.claimed[w.grid.index(5, 7)] = true;
    const std::size_t unowned = put(w, PIONEER, {11, 4});
    const std::size_t abroad = put(w, PIONEER, {14, 4});
    const std::size_t priest = put(w, PRIEST, {6, 6});
    const std::size_t theirs = put(w, PIONEER, {7, 7}, 1);
    std::vector<std::uint32_t> ids;
    for (const std::size_t i : {working, unowned, abroad, priest})
        ids.push_back(w.veskers[i].id);
    // An unknown id is skipped and the command still succeeds, unlike the send command, which
    // refuses the whole list for it.
    ids.push_back(999);
    // Another player's unit among them refuses the whole command.
    std::vector<std::uint32_t> with_theirs = ids;
    with_theirs.push_back(w.veskers[theirs].id);
    // The refusal must come before any change: the geologist is first in the list and would be a
    // carrier already if units were changed one by one while checking.
    EXPECT_FALSE(w.apply(command::ConvertSpecialists{0, with_theirs}).has_value());
    EXPECT_EQ(w.veskers[working].kind, GEOLOGIST);
    ASSERT_EQ(w.apply(command::ConvertSpecialists{0, ids}), ok());
    EXPECT_EQ(w.veskers[working].kind, 1);
    EXPECT_TRUE(w.veskers[working].task.is<task::Idle>());
    // Both cells must be free again, the one worked on and the one above. A carrier has no
    // exploring task that could release them later.
    EXPECT_FALSE(is_claimed(w, {5, 8}));
    EXPECT_FALSE(is_claimed(w, {5, 7}));
    for (const std::size_t i : {unowned, abroad, theirs})
        EXPECT_EQ(w.veskers[i].kind, PIONEER);
    EXPECT_EQ(w.veskers[priest].kind, PRIEST);
}

// ---- many explorers sent about ----

// The cells the explorers hold: the work cell of every explorer not searching, and the cell above for a
// geologist. Fails when two explorers hold one cell.
std::set<std::size_t> held_cells(const World& w) {
    std::set<std::size_t> held;
    for (const Vesker& v : w.veskers) {
        const auto* ex = std::get_if<task::Explore>(&v.task);
        if (!ex || ex->step == 3) continue;
        EXPECT_TRUE(held.insert(w.grid.index(ex->cell)).second) << "two explorers on one cell";
        if (v.kind == GEOLOGIST) {
            // The y - 1 cannot wrap round for a cell that passed mountain_ok, which asks for y of
            // at least 2.
            EXPECT_TRUE(held.insert(w.grid.index(ex->cell.x, ex->cell.y - 1)).second);
        }
    }
    return held;
}

// Sends explorers about for 5000 ticks and compares tasks and claims along the way, to catch
// claims lost or left behind when a new order cuts an activity short at an odd moment. A second
// world gets the same orders and must keep the same hash, which shows that the run depends on
// nothing but its state and the commands.
TEST(Explorers, ClaimsAlwaysBelongToALiveExplorerAndTwoWorldsStayEqual) {
    // Mountains in the north-east, free land elsewhere, player 0's land in the west, player 1's in the east.
    std::vector<std::string> rows = land(48);
    for (std::size_t y = 0; y < 48; ++y)
        for (std::size_t x = 0; x < 48; ++x) {
            // The west strip is 10 columns wide, which gives player 0 its 480 cells at the start.
            // The water at x = 20 runs from y 31 to the southern edge, so walkers there have to go
            // round it.
            if (x < 10) rows[y][x] = 'o';
            if (x >= 40) rows[y][x] = 'e';
            if (x >= 24 && x < 40 && y < 20) rows[y][x] = 'm';
            if (x == 20 && y > 30) rows[y][x] = '#';
        }
    World a = explore_world(rows);
    a.rng.state = 0x5EED;
    std::vector<std::uint32_t> ids;
    for (std::uint16_t k = 0; k < 12; ++k) {
        // The kinds take turns, and the units with k of 3, 7 and 11 go to player 1: a geologist, a
        // pioneer and a thief, so each side has all three kinds.
        const auto kind = k % 3 == 0 ? GEOLOGIST : k % 3 == 1 ? PIONEER : THIEF;
        ids.push_back(a.add_vesker(kind, k % 4 == 3 ? 1 : 0, static_cast<std::uint16_t>(4 + k), 6));
    }
    // Copied once all units are in place and before the first tick, so both worlds start with the
    // same units, ids and random state.
    World b = a.clone();
    // The sequence of mt19937 is fixed by the C++ standard, and taking remainders keeps it so; the
    // library's distributions may give different numbers on different platforms.
    std::mt19937 pick(1234);
    for (int t = 0; t < 5000; ++t) {
        if (t % 40 == 0) {
            const std::uint32_t id = ids[pick() % ids.size()];
            // Inside braces the two calls are evaluated from left to right, so x takes the first
            // number and y the second with every compiler. As function arguments in parentheses
            // their order would be open.
            const auto to =
                grid::Pos{static_cast<std::uint16_t>(pick() % 48), static_cast<std::uint16_t>(pick() % 48)};
            const bool force = pick() % 5 == 0;
            const Vesker* v = a.vesker(id);
            ASSERT_NE(v, nullptr);
            // The player is taken from the unit itself, so no order fails for coming from the
            // wrong side. An order may still be refused, for instance for a goal on water; the
            // result is not checked, since both worlds get the same command.
            const command::Send send{v->player, {id}, to, force};
            a.apply(send);
            b.apply(send);
        }
        a.step();
        b.step();
        // Orders come every 40 ticks and checks every 25, so the checks fall at varying distances
        // from the last order: 25 ticks after it, then 10, then 35.
        if (t % 25 != 0) continue;
        const std::set<std::size_t> held = held_cells(a);
        // Compares in both directions: a claimed cell without a holder would stay closed for good,
        // and a held cell without a claim could be given to a second explorer.
        for (std::size_t c = 0; c < a.claimed.size(); ++c)
            ASSERT_EQ(a.claimed[c], held.count(c) == 1) << "cell " << c << " tick " << t;
        for (const Stack& s : a.stacks)
            ASSERT_EQ(s.reserved, 0) << "tick " << t;
        ASSERT_EQ(a.state_hash(), b.state_hash()) << "tick " << t;
    }
    // The explorers did their work on the way.
    EXPECT_GT(std::count(a.territory.begin(), a.territory.end(), 0), 10 * 48);
    EXPECT_FALSE(a.signs.empty());
}

}  // namespace
}  // namespace qx::sim::testing
