// Work programs: starting, timing, the step kinds' effects, ending and calling off.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qx/sim/economy/work.hpp"
#include "qx/sim/world.hpp"
#include "economy/work_fixture.hpp"

namespace qx::sim::testing {
namespace {

// Pins down how work programs behave when a worker runs them step by step. Most tests write the
// rules, build a world with one workshop and one worker, and then drive it in one of two ways:
// through try_start and tick, which lets timers and chaining act, or by placing the worker in a
// chosen step with run() and calling begin_step, harvest or finish_job directly. Rules survive a
// build() while the world is made anew, so table tests rebuild for each row. The closing scenario
// runs woodcutters, foresters, a sawmill and carriers together and checks claims, goods and
// determinism as it goes.
constexpr std::uint8_t TRUNK = 11;
constexpr std::uint8_t BREAD = 13;
constexpr std::uint8_t IRON = 15;

// googletest creates a new object of this type for each test, so the members inherited from
// WorkFixture start over. Within one test nothing resets the rules except the test itself.
struct Programs : ::testing::Test, WorkFixture {};

// ---- timing ----

TEST_F(Programs, TimedStepsOccupyTheirDurationPlusOneTick) {
    // A timer of n keeps the job through n further ticks, and the tick after that ends the step.
    // Duration 5 therefore finishes at 6, and an animation of length 7 at 8. A duration of 0 with
    // no known animation length still counts as 1, which gives 2.
    struct Row {
        std::string name;
        std::int32_t duration;
        std::optional<std::uint16_t> anim;
        std::uint64_t finished_after;  // ticks after the start in which the worker is put on its door
    };
    // Animation 9 gets a length of 7 ticks. Animation 8 in the table is deliberately left without
    // one, to reach the fallback to a single tick.
    rules->set_anim_length(0, 9, 7);
    const std::vector<Row> rows = {
        {"duration 5", 5, std::nullopt, 6},
        {"duration 0 without animation", 0, std::nullopt, 2},
        {"duration 0 with an animation of unknown length", 0, std::uint16_t{8}, 2},
        {"duration 0 takes the animation's length", 0, std::uint16_t{9}, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        JobStep work = step(StepKind::Work, row.duration);
        work.anim = row.anim;
        rule().work_programs = {program({work, step(StepKind::CheckIn)})};
        rule().job_pause = 25;
        build();
        // Away from the door at (10, 11), so that the position check below can only pass if the
        // check-in really moved the worker.
        worker().pos = {3, 3};
        w.tick = 100;
        // Starts the job directly at tick 100, without a tick() of its own, so the loop below
        // counts its ticks from the start itself.
        w.work_tick(0, shop);
        ASSERT_TRUE(worker().job);
        // Checks each tick before the last, so a job that ends too early fails at the exact tick
        // instead of passing because it is over in the end.
        for (std::uint64_t t = 1; t < row.finished_after; ++t) {
            tick();
            ASSERT_TRUE(worker().job) << "tick t+" << t;
        }
        tick();
        EXPECT_FALSE(worker().job);
        EXPECT_EQ(worker().pos, (grid::Pos{10, 11}));
        EXPECT_EQ(worker().wait, 25);
        EXPECT_FALSE(worker().visible);
    }
}

// The timer is kept within 1 to 65535: 70000 is cut to the upper bound rather than wrapping to
// 4464, and a timer set to 0 is raised to 1.
TEST_F(Programs, DurationsAreClampedTo65535) {
    rule().work_programs = {program({step(StepKind::Work, 70000), step(StepKind::CheckIn)})};
    build();
    ASSERT_TRUE(w.try_start(0, b()));
    EXPECT_EQ(worker().job->timer, 65535);
    World::set_timer(w.veskers, 0, 0);
    EXPECT_EQ(worker().job->timer, 1);
}

// Only the check-in step brings the pause. Without one, the tick that ends the last step also
// begins the next program, so the job is back at step 0 with a full timer of 1 and no wait.
TEST_F(Programs, AProgramWithoutCheckInChainsIntoTheNextWithoutAPause) {
    rule().work_programs = {program({step(StepKind::Work, 1)})};
    build();
    ASSERT_TRUE(w.try_start(0, b()));
    tick();
    tick();  // the step ended: the next program starts at once
    ASSERT_TRUE(worker().job);
    EXPECT_EQ(worker().job->step, 0);
    EXPECT_EQ(worker().job->timer, 1);
    EXPECT_EQ(worker().wait, 0);
}

// The put happens as the step begins, so the pile goes from 7 to its limit of 8 at the start. When
// the step ends two ticks later, the same program finds no room, and with no check-in the worker
// is still out on the map and has to be sent home.
TEST_F(Programs, WithNothingToChainTheWorkerWalksHomeOrFinishesWhereItStands) {
    // The program fills the only output pile, so it cannot start a second time.
    rule().work_programs = {program({step(StepKind::PutGood, 1, TRUNK)})};
    rule().job_pause = 25;
    build({10, 10}, {output_pile({11, 10}, TRUNK, 7)});
    worker().pos = {10, 18};
    ASSERT_TRUE(w.try_start(0, b()));
    tick();
    tick();
    EXPECT_FALSE(worker().job);
    EXPECT_TRUE(worker().task.is<task::GoWork>());
    EXPECT_TRUE(worker().visible);
    EXPECT_FALSE(worker().path.empty());

    // A door off the map: the job ends on the spot.
    build({10, 23}, {output_pile({11, 22}, TRUNK, 7)});
    worker().pos = {4, 4};
    ASSERT_TRUE(w.try_start(0, b()));
    tick();
    tick();
    EXPECT_FALSE(worker().job);
    EXPECT_TRUE(worker().task.is<task::Work>());
    EXPECT_EQ(worker().pos, (grid::Pos{4, 4}));
    EXPECT_EQ(worker().wait, 25);
}

// ---- starting ----

TEST_F(Programs, TryStartFollowsThePileStates) {
    constexpr std::uint8_t A = 20, B = 21;
    struct Row {
        std::string name;
        std::vector<Program> programs;
        std::vector<Pile> piles;
        bool starts;
        std::vector<std::uint8_t> after;  // pile amounts after the start
    };
    // Names no good, so the building's piles decide where the product goes. A pile holds at most
    // 8, and a full one is passed over.
    const JobStep put_any = step(StepKind::PutGood, 1);
    const std::vector<Row> rows = {
        {"put without good: 3 and 3 -> first",
         {program({put_any})},
         {output_pile({9, 9}, A, 3), output_pile({11, 9}, B, 3)},
         true,
         {4, 3}},
        {"put without good: 8 and 2 -> second",
         {program({put_any})},
         {output_pile({9, 9}, A, 8), output_pile({11, 9}, B, 2)},
         true,
         {8, 3}},
        {"put without good: all full",
         {program({put_any})},
         {output_pile({9, 9}, A, 8), output_pile({11, 9}, B, 8)},
         false,
         {8, 8}},
        {"put without good and no piles", {program({put_any})}, {}, false, {}},
        {"put of a good whose pile is full",
         {program({step(StepKind::PutGood, 1, A)})},
         {output_pile({9, 9}, A, 8), output_pile({11, 9}, B, 0)},
         false,
         {8, 0}},
        {"goods list without the good",
         {program({step(StepKind::Work)}, {Search::Workshop, 0}, {BREAD})},
         {input_pile({9, 9}, BREAD, 0)},
         false,
         {0}},
        {"goods list with the good",
         {program({step(StepKind::Work)}, {Search::Workshop, 0}, {BREAD})},
         {input_pile({9, 9}, BREAD, 1)},
         true,
         {1}},
        {"get of a missing good",
         {program({step(StepKind::GetGood, 1, BREAD)})},
         {input_pile({9, 9}, BREAD, 0)},
         false,
         {0}},
        {"get of a good",
         {program({step(StepKind::GetGood, 1, BREAD)})},
         {input_pile({9, 9}, BREAD, 2)},
         true,
         {1}},
        {"search None never starts", {program({step(StepKind::Work)}, {Search::None, 0})}, {}, false, {}},
        {"a non-producing program with full output piles",
         {program({step(StepKind::Work)})},
         {output_pile({9, 9}, A, 8)},
         false,
         {8}},
        {"productive programs first",
         {program({step(StepKind::Work)}), program({put_any})},
         {output_pile({9, 9}, A, 0)},
         true,
         {1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rule().work_programs = row.programs;
        // Gives each row a fresh worker and fresh piles. A job left over from the previous row
        // would otherwise mix with the next start.
        build({10, 10}, row.piles);
        EXPECT_EQ(w.try_start(0, b()), row.starts);
        std::vector<std::uint8_t> amounts;
        for (const Pile& p : home().piles)
            amounts.push_back(p.amount);
        EXPECT_EQ(amounts, row.after);
    }
    // The last row started the productive program, index 1.
    EXPECT_EQ(worker().job->program, 1);
}

// A smith needs both iron in its input and room in its output. With 3 iron but 8 swords, or with
// no iron at all, the tick starts nothing and sets a wait of 60 instead.
TEST_F(Programs, SmithsWithFullOutputOrAnEmptyInputStartNothingAndPause60) {
    constexpr std::uint8_t SWORD = 30;
    rules->weapon_smith_kind = SHOP;
    rules->weapon_products = {{SWORD}};
    rule().work_programs = {program({step(StepKind::PutGood, 1)})};
    struct Row {
        std::string name;
        std::vector<Pile> piles;
        bool starts;
    };
    const std::vector<Row> rows = {
        {"full output", {input_pile({9, 9}, IRON, 3), output_pile({11, 9}, SWORD, 8)}, false},
        {"empty input", {input_pile({9, 9}, IRON, 0), output_pile({11, 9}, SWORD, 0)}, false},
        {"room and iron", {input_pile({9, 9}, IRON, 1), output_pile({11, 9}, SWORD, 7)}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        build({10, 10}, row.piles);
        // Has to come after build(), which replaces the world and its players, so an order entered
        // earlier would be lost.
        w.players[0].orders.weapons = {1};
        tick();
        EXPECT_EQ(worker().job.has_value(), row.starts);
        if (!row.starts) {
            EXPECT_EQ(worker().wait, 60);
        }
    }
    // These two checks read the world of the last row, the one that starts: its output pile held 7
    // swords and the put made it 8.
    EXPECT_EQ(home().product, SWORD);
    EXPECT_EQ(home().piles[1].amount, 8) << "the smith puts its product";
}

// ---- the arms of the hub ----

TEST_F(Programs, TheWorkArmsStateTable) {
    rule().work_programs = {program({step(StepKind::Work, 3), step(StepKind::CheckIn)})};
    rule().job_pause = 25;
    build();

    // Arrival: staffed, on the door, invisible, pausing.
    home().staffed = false;
    worker().task = task::GoWork{shop};
    worker().visible = true;
    worker().pos = {4, 4};
    w.on_arrival(0);
    EXPECT_TRUE(home().staffed);
    EXPECT_EQ(worker().task, Task{task::Work{shop}});
    EXPECT_EQ(worker().pos, (grid::Pos{10, 11}));
    EXPECT_EQ(worker().wait, 25);
    EXPECT_FALSE(worker().visible);

    // The pause runs down before the first start.
    for (int i = 0; i < 25; ++i)
        tick();
    EXPECT_FALSE(worker().job);
    tick();
    EXPECT_TRUE(worker().job);

    struct Row {
        std::string name;
        std::function<void()> set;
        std::uint16_t wait;
    };
    const std::vector<Row> rows = {
        {"stopped", [&] { home().stopped = true; }, 30},
        {"no programs", [&] { rule().no_programs = true; }, 30},
        {"an idle yard", [&] { rule().vehicle_yard = true; }, 30},
        // The yard step's own pause: this yard has no launch cell.
        {"a yard with an order goes to the yard step",
         [&] {
             rule().vehicle_yard = true;
             home().orders[2] = 1;
         },
         31},
        // An animal ranch without an output pile: the ranch step, which neither starts nor waits.
        {"a ranch goes to the ranch step", [&] { rule().building_class = 0; }, 0},
        {"nothing to start",
         [&] {
             rule().work_programs[0].search = {Search::None, 0};
         },
         60},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the flags set by the row before. The rules outlive build(), so `no_programs` or
        // `vehicle_yard` would otherwise carry over and hide the branch under test.
        rule() = BuildingRule{};
        rule().work_programs = {program({step(StepKind::Work, 3), step(StepKind::CheckIn)})};
        build();
        // Runs after build() because some rows change the building itself, and a rebuild would
        // discard that. The lambdas look up home() when called, so they reach the new building.
        row.set();
        tick();
        EXPECT_FALSE(worker().job);
        EXPECT_EQ(worker().wait, row.wait);
    }

    // A vanished workplace turns its worker idle; so does arriving at one.
    build();
    w.buildings.clear();
    tick();
    EXPECT_TRUE(worker().task.is<task::Idle>());
    EXPECT_TRUE(worker().visible);
}

// The job stores the index of its program, not the program. Once the list shrinks to one entry,
// index 1 points nowhere, and the next tick ends the job on the door although 4 ticks were left on
// the timer.
TEST_F(Programs, AProgramThatLeftTheListFinishesTheJob) {
    rule().work_programs = {program({step(StepKind::Work, 9)}), program({step(StepKind::Work, 9)})};
    build();
    run(1, 0, std::nullopt);
    worker().job->timer = 4;
    rule().work_programs.pop_back();
    tick();
    EXPECT_FALSE(worker().job);
    EXPECT_EQ(worker().pos, (grid::Pos{10, 11}));
}

// The worker rules are looked up by race and then by worker kind. The worker's own program is
// reached under index 255, while index 1 finds nothing, so a stored job index of 255 still leads
// back to these steps.
TEST_F(Programs, TheWorkersOwnProgramServesABuildingWithout) {
    rules->worker_rules.resize(1);
    WorkerRule own;
    own.steps = {step(StepKind::Work, 2), step(StepKind::CheckIn)};
    own.search = {Search::Workshop, 0};
    rules->worker_rules[0][WORKER] = own;
    build();
    ASSERT_EQ(w.programs(0, b()).size(), 1u);
    EXPECT_EQ(w.program(0, b(), 255)->steps.size(), 2u);
    EXPECT_FALSE(w.program(0, b(), 1));
    EXPECT_TRUE(w.try_start(0, b()));
}

// ---- step effects ----

TEST_F(Programs, TriggersPatchesAndWorkerFieldsOfAStep) {
    rules->triggers = {{}, {EffectSpawn{2, -1, 40, 12, 3}}};
    rule().patches = {PatchRule{1, true}, PatchRule{2, true}, PatchRule{1, true}};
    JobStep s = step(StepKind::Wait, 4);
    s.trigger = 1;
    s.patch = PATCH_START;
    s.patch_group = 1;
    s.anim = 3;
    s.visible = true;
    s.on_ways = true;
    s.reverse = true;
    s.dir = 4;
    JobStep stop = step(StepKind::Work, 1);
    stop.patch = PATCH_STOP;
    stop.patch_group = 1;
    JobStep hide = step(StepKind::Work, 1);
    hide.patch = 7;
    hide.patch_group = 2;
    rule().work_programs = {program({s, stop, hide})};
    build();
    // Patch 2 is already running since tick 5, to show that a start does not restart it.
    home().patches = {patch_state::Resting{}, patch_state::Resting{}, patch_state::Running{5}};
    w.tick = 50;
    ASSERT_TRUE(w.try_start(0, b()));
    ASSERT_EQ(w.effects.size(), 1u);
    // The effect sits at the building's position with the spawn's offset kept apart. Its end is
    // the current tick plus the spawn's 12 ticks: 50 + 12 = 62.
    EXPECT_EQ(
        w.effects[0],
        (Effect{.kind = 40, .pos = {10, 10}, .offset = {2, -1}, .start = 50, .end = 62, .frame_ticks = 3}));
    EXPECT_EQ(home().patches[0], PatchState{patch_state::Running{50}});
    EXPECT_EQ(home().patches[1], PatchState{patch_state::Resting{}});
    EXPECT_EQ(home().patches[2], PatchState{patch_state::Running{5}}) << "a running patch keeps its start";
    EXPECT_TRUE(worker().visible);
    EXPECT_EQ(worker().anim, 3);
    EXPECT_TRUE(worker().anim_hold);
    EXPECT_TRUE(worker().job->on_ways && worker().job->reverse);
    EXPECT_EQ(worker().dir, grid::Dir::NorthWest);

    // The new tick makes the two times of a stopping patch distinguishable: it keeps its start at
    // 50 and records the stop at 60.
    w.tick = 60;
    worker().job->step = 1;
    w.begin_step(0, b(), rule().work_programs[0].steps);
    EXPECT_EQ(home().patches[0], PatchState{(patch_state::Stopping{50, 60})});
    EXPECT_EQ(home().patches[1], PatchState{patch_state::Resting{}});
    EXPECT_FALSE(worker().anim_hold);
    worker().job->step = 2;
    w.begin_step(0, b(), rule().work_programs[0].steps);
    EXPECT_EQ(home().patches[1], PatchState{patch_state::Hidden{}});
}

// The first blow fells the tree, and the following ones chop it through stages 1 to 3, where it
// stays. All six blows work on one felled entry and renew its `since`, even when the stage no
// longer changes: the sixth leaves Chopped 3 with 205.
TEST_F(Programs, TreeBlowsFellAndChopTheTree) {
    constexpr std::uint8_t TREE = 50;
    rules->object_classes[TREE] = ObjectClass{.crop = true, .crop_kind = 0};
    rules->tree_fall_sound = 77;
    const std::vector<JobStep> blows(6, step(StepKind::WorkOnEntity, 2));
    rule().work_programs = {program(blows, {Search::Object, 0})};
    build();
    w.set_object(12, 5, TREE);
    // Taken after the tree is placed, so the single increase expected below counts the blows
    // alone. Like the fall sound, it comes once for the tree and not once per blow.
    const std::uint32_t version = w.object_version;
    struct Row {
        FelledStage stage;
    };
    const std::vector<FelledStage> expected = {felled_stage::Falling{},  felled_stage::Chopped{1},
                                               felled_stage::Chopped{2}, felled_stage::Chopped{3},
                                               felled_stage::Chopped{3}, felled_stage::Chopped{3}};
    for (std::uint8_t i = 0; i < blows.size(); ++i) {
        SCOPED_TRACE(i);
        w.tick = 200 + i;
        run(0, i, grid::Pos{12, 5});
        w.begin_step(0, b(), blows);
        ASSERT_EQ(w.felled.size(), 1u);
        EXPECT_EQ(w.felled[0].stage, expected[i]);
        EXPECT_EQ(w.felled[0].since, 200u + i);
    }
    EXPECT_EQ(w.felled[0].object, TREE);
    EXPECT_EQ(w.object_version, version + 1);
    EXPECT_EQ(w.sounds, (std::vector<std::pair<std::uint16_t, grid::Pos>>{{77, {12, 5}}}));
    // Anything but a tree takes no blows.
    w.tree_blow(3, 3, 0);
    EXPECT_EQ(w.felled.size(), 1u);
}

// One harvest call has different effects depending on the search of the program the worker is
// running, so every case needs a job on the matching program before it harvests.
TEST_F(Programs, HarvestsByTheProgramsSearch) {
    constexpr std::uint8_t TREE = 50, HIVE = 51, WHEAT = 52, ROCK = 53, PEBBLE = 54;
    rules->object_classes[TREE] = ObjectClass{.crop = true, .crop_kind = 0};
    rules->object_classes[HIVE] = ObjectClass{.crop = true, .crop_kind = 4};
    rules->object_classes[WHEAT] = ObjectClass{.crop = true, .crop_kind = 1};
    rules->object_classes[ROCK] = ObjectClass{.stone = true, .next = PEBBLE};
    rules->object_classes[PEBBLE] = ObjectClass{.stone = true};
    rules->crops.resize(7);
    rules->crops[4] = Crop{.objects = {HIVE}, .growth = 0, .regrows = true};
    rules->cut_crop[WHEAT] = true;
    rule().work_programs = {program({}, {Search::Object, 0}), program({}, {Search::Stone, 0}),
                            program({}, {Search::Resource, 0}), program({}, {Search::Carcass, 0})};
    build();
    // run() must come first: it makes `index` the current program, and harvest() reads its search
    // from there.
    const auto harvest = [&](std::uint8_t index, grid::Pos at) {
        run(index, 0, at);
        w.harvest(0, b(), at.x, at.y);
    };
    const auto object = [&](grid::Pos at) { return w.grid.object[w.grid.index(at)]; };

    // A felled tree rests and leaves the map.
    w.set_object(1, 1, TREE);
    w.felled.push_back(Felled{.pos = {1, 1}, .object = TREE, .stage = felled_stage::Chopped{3}});
    w.tick = 300;
    harvest(0, {1, 1});
    EXPECT_EQ(object({1, 1}), 0);
    EXPECT_EQ(w.felled[0].stage, FelledStage{felled_stage::Rest{}});
    EXPECT_EQ(w.felled[0].since, 300u);

    // A regrowing crop stays and grows again, at least for one tick.
    w.set_object(2, 2, HIVE);
    harvest(0, {2, 2});
    harvest(0, {2, 2});
    EXPECT_EQ(object({2, 2}), HIVE);
    EXPECT_EQ(w.growth[w.grid.index(2, 2)], 1);
    EXPECT_EQ(std::count(w.growing.begin(), w.growing.end(), w.grid.index(2, 2)), 1);

    // Wheat is cut once, however often it is harvested.
    w.set_object(3, 3, WHEAT);
    // Both harvests raise the object version, hence + 2, though the second adds no entry to the
    // cut list.
    const std::uint32_t version = w.object_version;
    harvest(0, {3, 3});
    harvest(0, {3, 3});
    EXPECT_EQ(object({3, 3}), WHEAT);
    EXPECT_EQ(w.cut, (std::vector<std::pair<grid::Pos, std::uint16_t>>{{{3, 3}, 930}}));
    EXPECT_EQ(w.object_version, version + 2);

    // Stone steps down to its next object, then to nothing.
    w.set_object(4, 4, ROCK);
    harvest(1, {4, 4});
    EXPECT_EQ(object({4, 4}), PEBBLE);
    harvest(1, {4, 4});
    EXPECT_EQ(object({4, 4}), 0);

    // Fish: the amount drops; at 1 the whole byte clears.
    auto& fish = w.grid.resource[w.grid.index(5, 5)];
    fish = 0x02;
    harvest(2, {5, 5});
    EXPECT_EQ(fish, 0x01);
    harvest(2, {5, 5});
    EXPECT_EQ(fish, 0x00);

    // A carcass: the dead animal with the lowest id goes.
    w.animals = {Animal{.id = 9, .pos = {6, 6}, .state = animal_state::Dead{}},
                 Animal{.id = 4, .pos = {6, 6}, .state = animal_state::Dead{}},
                 Animal{.id = 2, .pos = {6, 6}, .state = animal_state::Roam{}}};
    harvest(3, {6, 6});
    ASSERT_EQ(w.animals.size(), 2u);
    EXPECT_EQ(w.animals[0].id, 9u);
    EXPECT_EQ(w.animals[1].id, 2u);
}

// A race's trees come from its own rows of `tree_objects`, with empty slots skipped. Ground 64
// opens rows 10 and 11 to race 2 but changes nothing for race 0. A race without trees, like 3,
// plants the objects of crop 0 instead.
TEST_F(Programs, ForestersPlantTheirRacesTrees) {
    rules->tree_objects[1] = {std::uint8_t{61}, std::uint8_t{62}};
    rules->tree_objects[2] = {std::uint8_t{63}, std::nullopt};
    rules->tree_objects[10] = {std::uint8_t{70}, std::nullopt};
    rules->tree_objects[11] = {std::nullopt, std::uint8_t{71}};
    rules->crops.resize(7);
    rules->crops[0] = Crop{.objects = {90, 91, 92}, .growth = 500, .free_neighbours = true};
    build();
    EXPECT_EQ(w.race_trees(0, 3, 3), (std::vector<std::uint8_t>{61, 62, 63}));
    EXPECT_EQ(w.race_trees(3, 3, 3), (std::vector<std::uint8_t>{}));
    w.grid.ground[w.grid.index(3, 3)] = 64;
    EXPECT_EQ(w.race_trees(2, 3, 3), (std::vector<std::uint8_t>{70, 71}));
    EXPECT_EQ(w.race_trees(0, 3, 3), (std::vector<std::uint8_t>{61, 62, 63}));

    rule().work_programs = {program({step(StepKind::Plant, 3)}, {Search::Plant, 0})};
    // Race 3 needs a rule of its own for the same building kind, because the loop below changes
    // the building's race after it is built.
    rules->add_building(3, SHOP).work_programs = {program({step(StepKind::Plant, 3)}, {Search::Plant, 0})};
    struct Row {
        std::uint8_t race;
        grid::Pos at;
        std::uint8_t planted;
    };
    // (13 y + 7 x + race) mod n: race 0 at (10, 20) over 3 trees -> 330 mod 3 = 0; race 3 over the crop's own
    // 3 objects at (4, 5) -> 96 mod 3 = 0, at (5, 5) -> 103 mod 3 = 1.
    for (const Row& row : {Row{0, {10, 20}, 61}, Row{3, {4, 5}, 90}, Row{3, {5, 5}, 91}}) {
        SCOPED_TRACE(int{row.race});
        build();
        home().race = row.race;
        run(0, 0, row.at);
        w.begin_step(0, b(), rule().work_programs[0].steps);
        EXPECT_EQ(w.grid.object[w.grid.index(row.at)], row.planted);
        EXPECT_EQ(w.growth[w.grid.index(row.at)], 500);
    }
}

// A put without a good follows what the worker carries if the building has an output pile for it,
// and otherwise turns it into the pile's good. Bread has no output pile here, so it is used up and
// the trunk pile goes from 2 to 3, counted as one trunk produced.
TEST_F(Programs, PutGoodCountsTheProductionAndWakesTheDispatch) {
    rule().work_programs = {program({step(StepKind::GetGood, 1, BREAD), step(StepKind::PutGood, 1)})};
    build({10, 10}, {input_pile({9, 9}, BREAD, 1), output_pile({11, 9}, TRUNK, 2)});
    ASSERT_TRUE(w.try_start(0, b()));
    EXPECT_EQ(worker().carrying, BREAD);
    EXPECT_EQ(home().piles[0].amount, 0);
    tick();
    tick();
    EXPECT_EQ(home().piles[1].amount, 3);
    EXPECT_FALSE(worker().carrying);
    // The production list is indexed by good and may be shorter than the good's number, so its
    // size has to be checked before the access.
    ASSERT_GT(w.players[0].produced.size(), TRUNK);
    EXPECT_EQ(w.players[0].produced[TRUNK], 1u);

    // A carried good with a pile of its own goes there.
    rule().work_programs = {program({step(StepKind::Gather, 1, TRUNK), step(StepKind::PutGood, 1)})};
    // The pile of good 40 comes first and is emptier, so a choice by room or order would pick it.
    // The carried trunk must still go to the second pile.
    build({10, 10}, {output_pile({9, 9}, 40, 0), output_pile({11, 9}, TRUNK, 5)});
    ASSERT_TRUE(w.try_start(0, b()));
    tick();
    tick();
    EXPECT_EQ(home().piles[1].amount, 6);
    EXPECT_EQ(home().piles[0].amount, 0);
}

// The put begins with no target and an empty bread pile. Nothing reaches the output, and the
// worker keeps what it holds, so the failed run does not swallow the good.
TEST_F(Programs, AMineWithoutOrePutsNothing) {
    rule().work_programs = {program({step(StepKind::PutGood, 1)}, {Search::Resource, 2}, {BREAD})};
    build({10, 10}, {input_pile({9, 9}, BREAD, 0), output_pile({11, 9}, IRON, 0)});
    home().mine_runs = 3;
    run(0, 0, std::nullopt);
    worker().carrying = BREAD;
    w.begin_step(0, b(), rule().work_programs[0].steps);
    EXPECT_EQ(home().piles[1].amount, 0);
    EXPECT_EQ(worker().carrying, BREAD);
}

// ---- ending and calling off ----

TEST_F(Programs, FinishingAtAYardLowersTheVehiclesNeeds) {
    rules->iron_bar_good = IRON;
    rule().vehicle_yard = true;
    build();
    w.vehicles.push_back(Vehicle{});
    w.vehicles.back().id = 77;
    w.vehicles.back().needs = {2, 1};
    home().vehicle = 77;
    struct Row {
        std::optional<std::uint8_t> carried;
        std::array<std::uint8_t, 2> needs;
    };
    for (const Row& row :
         {Row{IRON, {2, 0}}, Row{IRON, {2, 0}}, Row{TRUNK, {1, 0}}, Row{std::nullopt, {1, 0}}}) {
        run(0, 0, std::nullopt);
        worker().carrying = row.carried;
        w.finish_job(0, shop);
        EXPECT_EQ(w.vehicles[0].needs, row.needs);
    }
}

// A recall has to undo everything the job holds: the claim on the cell, the hunted animal and the
// carried good, which ends up as a stack of 1. A claim left behind would keep the cell taken with
// no job to release it.
TEST_F(Programs, RecallingAWorkerDropsItsGoodAndFreesItsTarget) {
    rule().work_programs = {program({step(StepKind::Work, 9)}, {Search::Hunt, 0})};
    build();
    worker().pos = {5, 5};
    run(0, 0, grid::Pos{5, 5});
    w.claimed[w.grid.index(5, 5)] = true;
    // Two hunted animals share the target cell, with the lower id second in the list, so picking
    // by position instead of id would free the wrong one.
    w.animals = {Animal{.id = 8, .pos = {5, 5}, .state = animal_state::Hunted{}},
                 Animal{.id = 3, .pos = {5, 5}, .state = animal_state::Hunted{}}};
    worker().carrying = TRUNK;
    w.recall_worker(0, shop);
    EXPECT_FALSE(w.claimed[w.grid.index(5, 5)]);
    EXPECT_EQ(w.animals[1].state, AnimalState{animal_state::Roam{}}) << "the lowest id lets go";
    EXPECT_EQ(w.animals[0].state, AnimalState{animal_state::Hunted{}});
    EXPECT_FALSE(worker().carrying);
    EXPECT_FALSE(worker().job);
    ASSERT_EQ(w.stacks.size(), 1u);
    EXPECT_EQ(w.stacks[0].good, TRUNK);
    EXPECT_EQ(w.stacks[0].amount, 1);
    EXPECT_TRUE(worker().task.is<task::GoWork>());

    // With the workplace gone there is nothing to walk back to, so the worker becomes idle
    // instead.
    w.buildings.clear();
    w.recall_worker(0, shop);
    EXPECT_TRUE(worker().task.is<task::Idle>());
}

}  // namespace
}  // namespace qx::sim::testing

namespace qx::sim::testing {
namespace {

// ---- a small forest economy ----

constexpr std::uint8_t WOODCUTTER = 7, FORESTER = 8, SAWMILL = 9;
constexpr std::uint8_t CUTTER_KIND = 5, FORESTER_KIND = 6, SAWYER_KIND = 10;
constexpr std::uint8_t TREE_OBJECT = 50;
constexpr std::uint8_t LOG = 11, PLANK = 12;

// Sets up a closed chain: cutters turn trees into logs, the sawyer turns logs into planks, and
// foresters plant the same tree object again. The production steps refer to each other by good, so
// the log gathered by the cutter must be the one the sawmill gets.
std::shared_ptr<EconomyRules> forest_rules() {
    auto r = std::make_shared<EconomyRules>();
    r->object_classes[TREE_OBJECT] = ObjectClass{.crop = true, .crop_kind = 0};
    r->crop_growth[TREE_OBJECT] = 240;
    r->crops.resize(7);
    r->crops[0] = Crop{.objects = {TREE_OBJECT}, .growth = 240, .free_neighbours = true};
    r->tree_objects[1] = {TREE_OBJECT, std::nullopt};
    const auto workplace = [&](std::uint8_t kind, std::uint8_t worker, std::vector<Program> programs) {
        BuildingRule& b = r->add_building(0, kind);
        b.worker = worker;
        // Read before `programs` is moved from in the next line. After the move its size could no
        // longer be relied on.
        b.programs = static_cast<std::uint16_t>(programs.size());
        b.work_programs = std::move(programs);
        b.work_radius = 8;
        b.job_pause = 20;
    };
    JobStep home = step(StepKind::GoHome, 0);
    // Leads to the door, one cell below the building, where the worker can put its good and check
    // in.
    home.dy = 1;
    workplace(
        WOODCUTTER, CUTTER_KIND,
        {program({step(StepKind::GoToTarget), step(StepKind::WorkOnEntity, 2),
                  step(StepKind::WorkOnEntity, 2), step(StepKind::WorkOnEntity, 2),
                  step(StepKind::Gather, 1, LOG), home, step(StepKind::PutGood, 1), step(StepKind::CheckIn)},
                 {Search::Object, 0})});
    workplace(FORESTER, FORESTER_KIND,
              {program({step(StepKind::GoToTarget), step(StepKind::Plant, 3), home, step(StepKind::CheckIn)},
                       {Search::Plant, 0})});
    workplace(SAWMILL, SAWYER_KIND,
              {program({step(StepKind::GetGood, 1, LOG), step(StepKind::Work, 5),
                        step(StepKind::PutGood, 1, PLANK), step(StepKind::CheckIn)})});
    return r;
}

// Places 4 rows of 6 trees, 24 in all, and workplaces whose workers are already in place. Log
// piles and sawmill lie apart, so planks depend on the carriers. Two calls must give equal worlds,
// as the scenario compares a pair of them.
World forest() {
    World w = economy_world(open_map(32), forest_rules());
    for (std::uint16_t y = 3; y <= 12; y += 3)
        for (std::uint16_t x = 4; x <= 14; x += 2)
            w.set_object(x, y, TREE_OBJECT);
    // Links both sides by id: the worker's task names the building, and the building names its
    // worker and counts as staffed. Ids are looked up again at each use, so no reference has to
    // survive the vectors growing.
    const auto staffed = [&](grid::Pos at, std::uint8_t kind, std::uint8_t worker, std::vector<Pile> piles) {
        const std::uint32_t id = add_building(w, at, std::move(piles), kind);
        const std::uint32_t v = w.add_vesker(worker, 0, at.x, static_cast<std::uint16_t>(at.y + 1));
        w.vesker(v)->task = task::Work{id};
        w.vesker(v)->visible = false;
        w.building(id)->worker = v;
        w.building(id)->staffed = true;
    };
    staffed({9, 16}, WOODCUTTER, CUTTER_KIND, {output_pile({10, 16}, LOG)});
    staffed({13, 16}, WOODCUTTER, CUTTER_KIND, {output_pile({14, 16}, LOG)});
    staffed({5, 16}, FORESTER, FORESTER_KIND, {});
    staffed({22, 22}, SAWMILL, SAWYER_KIND, {input_pile({23, 21}, LOG), output_pile({23, 23}, PLANK)});
    for (int k = 0; k < 4; ++k)
        add_carrier(w, {18, 18});
    return w;
}

// Runs two equal worlds in lockstep for 3000 ticks and checks the invariants after every tick, so
// a broken claim or a lost good is reported when it happens. The amounts at the end show that each
// part of the chain really worked.
TEST(WorkScenario, TreesBecomeLogsLogsBecomePlanksForestersReplant) {
    World w = forest();
    World twin = forest();
    const std::int64_t start = goods_in_economy(w);
    std::int64_t used = 0;
    std::size_t planted = 0;
    for (int t = 1; t <= 3000; ++t) {
        // A sawyer that has just taken a log from its input pile.
        std::vector<bool> held;
        // Matched with the workers by index after the step, which relies on `w.veskers` keeping
        // its size and order while stepping.
        for (const Vesker& v : w.veskers)
            held.push_back(v.kind == SAWYER_KIND && v.carrying.has_value());
        // A copy, not a reference, so it still holds the objects from before the step. A cell that
        // goes from empty to a tree then counts as one planting.
        const auto objects = w.grid.object;
        w.step();
        twin.step();
        // Counts a log in the tick the sawyer picks it up. The `held` test stops the same log from
        // being counted again on the following ticks.
        for (std::size_t i = 0; i < w.veskers.size(); ++i)
            if (w.veskers[i].kind == SAWYER_KIND && w.veskers[i].carrying == LOG && !held[i]) ++used;
        for (std::size_t c = 0; c < objects.size(); ++c)
            if (objects[c] == 0 && w.grid.object[c] == TREE_OBJECT) ++planted;

        // No two running programs hold one target; every claimed cell is a running program's target.
        std::vector<std::size_t> targets;
        for (const Vesker& v : w.veskers)
            if (v.job && v.job->target) targets.push_back(w.grid.index(*v.job->target));
        // Sorting brings equal cells together, so adjacent_find can spot a shared target, and it
        // is also what binary_search below requires.
        std::sort(targets.begin(), targets.end());
        ASSERT_EQ(std::adjacent_find(targets.begin(), targets.end()), targets.end()) << "tick " << t;
        // Checked in one direction: a claim without a running job fails, while a target whose cell
        // is not claimed is accepted.
        for (std::size_t c = 0; c < w.claimed.size(); ++c)
            if (w.claimed[c]) {
                ASSERT_TRUE(std::binary_search(targets.begin(), targets.end(), c)) << "tick " << t;
            }

        // The goods ledger: what was made, less what was used.
        std::int64_t produced = 0;
        for (const std::uint32_t n : w.players[0].produced)
            produced += n;
        // With 10 logs and 3 planks produced and 4 logs taken by the sawyer, the economy must hold
        // 10 + 3 - 4 = 9 goods more than at the start. Goods moved by carriers must not change the
        // total.
        ASSERT_EQ(goods_in_economy(w) - start, produced - used) << "tick " << t;
    }
    const auto& produced = w.players[0].produced;
    ASSERT_GT(produced.size(), PLANK);
    EXPECT_GE(produced[LOG], 10u) << "trees become logs";
    EXPECT_GE(produced[PLANK], 5u) << "logs become planks";
    EXPECT_GE(planted, 5u) << "foresters replant";
    // Both worlds had the same start and the same number of steps, so any difference means that a
    // step depended on something outside the world's state.
    EXPECT_EQ(w.state_hash(), twin.state_hash());
}

}  // namespace
}  // namespace qx::sim::testing
