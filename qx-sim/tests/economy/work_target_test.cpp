// Work targets: matching cells, the resumable spiral search, hunting, mines, the smiths' products and
// work areas.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qx/sim/economy/work.hpp"
#include "qx/sim/world.hpp"
#include "economy/work_fixture.hpp"

namespace qx::sim::testing {
namespace {

// TREE and ROCK index rules->object_classes, while BREAD, FISH and ORE are goods carried by piles
// and steps; the two numberings are separate.
constexpr std::uint8_t TREE = 50;
constexpr std::uint8_t ROCK = 53;
constexpr std::uint8_t BREAD = 13;
constexpr std::uint8_t FISH = 14;
constexpr std::uint8_t ORE = 16;

// Sets up the rules before any world exists. Each build() replaces w but keeps the same rules
// object, so settings made through rule() survive a rebuild, and changes made after build() are
// still seen by the world.
struct WorkTargets : ::testing::Test, WorkFixture {
    WorkTargets() {
        rules->object_classes[TREE] = ObjectClass{.crop = true, .crop_kind = 0};
        rules->object_classes[ROCK] = ObjectClass{.stone = true};
        // Crop kinds 0 to 6 become valid indices; the mushroom rows use kind 6, so a smaller table
        // would not do.
        rules->crops.resize(7);
        // Only kind 0 asks for free neighbours here, which is why a tree is refused beside an
        // object where kind 1 is accepted.
        rules->crops[0].free_neighbours = true;
        // Entry r is the number of cells in the first r rings of the six-neighbour lattice,
        // without the centre: 6 for r = 1, 60 for r = 4, 330 for r = 10. The search tests below
        // place targets just inside or outside these counts.
        for (int r = 0; r <= 20; ++r)
            rules->area_counts.push_back(static_cast<std::uint16_t>(3 * r * (r + 1)));
    }
    // Turns a spiral index into a map cell. The sum is narrowed to 16 unsigned bits, so the centre
    // must lie far enough from the west and north edges for the offset not to go below zero.
    grid::Pos spiral_cell(grid::Pos centre, std::size_t i) const {
        const auto s = spiral::spiral()[i];
        return {static_cast<std::uint16_t>(centre.x + s.dx), static_cast<std::uint16_t>(centre.y + s.dy)};
    }
    // Index for the per-cell arrays such as growth, claimed and territory. It asks the current
    // grid, so it is meaningful only after build().
    std::size_t cell(grid::Pos p) const { return w.grid.index(p); }
};

// ---- matching cells ----

TEST_F(WorkTargets, MatchesByCode) {
    // Kind 1 is the contrast to kind 0: same cell {5, 12}, same neighbouring object, opposite
    // answer.
    rules->crops[1].free_neighbours = false;
    build(open_map(16), {8, 8});
    w.set_object(2, 2, TREE);
    w.set_object(2, 5, TREE);
    w.growth[cell({2, 5})] = 3;  // still growing
    w.set_object(5, 2, ROCK);
    w.set_object(11, 2, 99);  // outside the class table
    // The high four bits hold the resource's kind and the low four its amount: 0x23 is kind 2 with
    // 3 left, so a search for kind 2 matches and one for kind 3 does not.
    w.grid.resource[cell({5, 5})] = 0x23;
    w.grid.resource[cell({6, 5})] = 0x20;  // no amount left
    // A lake two cells wide at x 12..13 of rows 10..12 (blocked water) by the land.
    for (std::uint16_t y = 10; y <= 12; ++y)
        for (std::uint16_t x = 12; x <= 13; ++x) {
            w.grid.ground[cell({x, y})] = 4;
            w.blocked[cell({x, y})] = true;
        }
    // Kind 0, amount 4: the fish of the shore row. The cell is in the lake's west column, so land
    // at x 11 is right beside it.
    w.grid.resource[cell({12, 11})] = 0x04;
    w.grid.ground[cell({3, 12})] = 97;
    // One footprint serves two rows: planting fails on {8, 13} itself and on its neighbour {8,
    // 12}. Both rows use kind 1, so the footprint's neighbours are barred even for crops that do
    // not need free neighbours.
    w.footprint[cell({8, 13})] = true;
    w.set_object(6, 12, 99);
    w.grid.ground[cell({1, 14})] = 30;
    // Only this cell is dark; its neighbour {3, 14} stays as it was, so the two mushroom rows
    // differ in nothing but the darkness.
    w.dark[cell({4, 14})] = true;
    struct Row {
        std::string name;
        std::uint8_t code, value;
        grid::Pos at;
        bool expected;
    };
    // The meaning of value depends on the code: a crop kind for Object and Plant, a resource kind
    // for Resource. The last row asks for x 40 on a map 16 cells wide, so matches has to reject
    // such positions itself instead of relying on its caller.
    const std::vector<Row> rows = {
        {"workshop never", Search::Workshop, 0, {1, 1}, false},
        {"grown tree", Search::Object, 0, {2, 2}, true},
        {"tree of another crop kind", Search::Object, 1, {2, 2}, false},
        {"growing tree", Search::Object, 0, {2, 5}, false},
        {"object outside the class table", Search::Object, 0, {11, 2}, false},
        {"stone", Search::Stone, 0, {5, 2}, true},
        {"no stone", Search::Stone, 0, {2, 2}, false},
        {"ore of its kind", Search::Resource, 2, {5, 5}, true},
        {"ore of another kind", Search::Resource, 3, {5, 5}, false},
        {"ore used up", Search::Resource, 2, {6, 5}, false},
        {"fish in water by the shore", Search::Resource, 0, {12, 11}, true},
        {"water cell", Search::Water, 0, {3, 12}, true},
        {"codes above 8 read as water", 9, 0, {3, 12}, true},
        {"plain land is no water", Search::Water, 0, {4, 12}, false},
        {"hunt never", Search::Hunt, 0, {1, 1}, false},
        {"carcass never", Search::Carcass, 0, {1, 1}, false},
        {"none never", Search::None, 0, {1, 1}, false},
        {"plant on free plantable ground", Search::Plant, 1, {1, 8}, true},
        {"plant next to a footprint", Search::Plant, 1, {8, 12}, false},
        {"plant on a footprint", Search::Plant, 1, {8, 13}, false},
        {"tree beside an object", Search::Plant, 0, {5, 12}, false},
        {"grain beside an object", Search::Plant, 1, {5, 12}, true},
        {"plant on other ground", Search::Plant, 1, {1, 14}, false},
        {"mushroom off dark land", Search::Plant, 6, {3, 14}, false},
        {"mushroom on dark land", Search::Plant, 6, {4, 14}, true},
        {"off the map", Search::Stone, 0, {40, 2}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(w.matches(row.code, row.value, row.at.x, row.at.y), row.expected);
    }
    // The same call returned true in the table above. The tree and its growth are untouched, so
    // the entry in w.cut alone must make the cell stop matching.
    w.cut.emplace_back(grid::Pos{2, 2}, 930);
    EXPECT_FALSE(w.matches(Search::Object, 0, 2, 2)) << "a cut field";
}

// Land fills x 0 to 5 and water starts at x 6. Cell 6 is one step from land, cell 7 two steps, and
// cell 9 four, which is out of reach.
TEST_F(WorkTargets, NearLandLooksTwoCellsOut) {
    std::vector<std::string> rows = open_map(12);
    for (auto& r : rows)
        r = "......######";
    build(rows, {2, 2});
    EXPECT_TRUE(w.near_land(6, 5));   // land beside it
    EXPECT_TRUE(w.near_land(7, 5));   // land two cells out
    EXPECT_FALSE(w.near_land(9, 5));  // open water
}

// Offsets are relative to the target at (0, 0). Without a direction the step's own offset is the
// spot; with one, the worker has to end up on a neighbouring cell, facing the target.
TEST_F(WorkTargets, WorkSpotsAndTargetCells) {
    struct Row {
        std::string name;
        std::int32_t dx, dy;
        std::optional<std::uint8_t> dir;
        work::Spot spot;
    };
    // The fallback spot is the target minus one step in the facing direction. Direction 0 gives
    // (-1, 0), direction 3 gives (1, 0) and direction 1 gives (-1, -1). The last member of the
    // spot is true whenever a direction was given.
    const std::vector<Row> rows = {
        {"no direction", 2, -1, std::nullopt, {2, -1, false}},
        {"facing the target", -1, 0, std::uint8_t{0}, {-1, 0, true}},
        {"facing away: one cell behind", 1, 0, std::uint8_t{0}, {-1, 0, true}},
        {"too far: one cell behind", 4, 0, std::uint8_t{3}, {1, 0, true}},
        {"on the target: one cell behind", 0, 0, std::uint8_t{1}, {-1, -1, true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        JobStep s = step(StepKind::Work);
        s.dx = row.dx;
        s.dy = row.dy;
        s.dir = row.dir;
        EXPECT_EQ(work::work_spot(s), row.spot);
    }
    JobStep chop = step(StepKind::WorkOnEntity);
    chop.dir = 0;
    const JobStep go = step(StepKind::GoToTarget);
    // A GoToTarget followed later by a WorkOnEntity yields that step's spot, even with a Wait
    // between them. The three cases below yield nothing: the wrong order, a Plant in between, and
    // a plain Work instead of WorkOnEntity.
    EXPECT_EQ(work::target_cells(std::vector{go, step(StepKind::Wait), chop}), (grid::Offset{-1, 0}));
    EXPECT_FALSE(work::target_cells(std::vector{chop, go}));
    EXPECT_FALSE(work::target_cells(std::vector{go, step(StepKind::Plant), chop}));
    EXPECT_FALSE(work::target_cells(std::vector{go, step(StepKind::Work)}));
}

// ---- the spiral search ----

TEST_F(WorkTargets, TheSearchResumesFromItsCursors) {
    // The middle of a 64 by 64 map, so that all ten rings of the largest search fit without
    // touching an edge.
    const grid::Pos at{32, 32};
    struct Row {
        std::string name;
        Search search;
        std::int32_t radius;
        std::uint8_t program;
        std::optional<std::size_t> placed;  // spiral index of the one target
        // Each program has a pair of cursors, the first for the cells near the centre and the
        // second for those farther out; both are spiral indices.
        std::array<std::uint16_t, 2> cursor, after;
        bool found;
    };
    const Search trees{Search::Object, 0}, fish{Search::Resource, 0};
    // A fruitless call moves {0, 0} to {75, 125}, so one call covers only part of the 330 cells of
    // radius 10. A far find leaves the second cursor on the found index itself: at 200 the first
    // cursor moves on to 75, but at 100, below 150, it stays at 0. Radius 3 covers 60 cells, hence
    // 50 is found and 70 is not. The fisher's index 200 lies beyond the 126 cells of six rings, so
    // it is reached only through the wider search.
    const std::vector<Row> rows = {
        {"radius 3 searches 4", trees, 3, 0, 50, {0, 0}, {0, 75}, true},
        {"radius 3 sees no further", trees, 3, 0, 70, {0, 0}, {0, 0}, false},
        {"nothing found", trees, 10, 0, std::nullopt, {0, 0}, {75, 125}, false},
        {"a far find past 150", trees, 10, 0, 200, {0, 175}, {75, 200}, true},
        {"a far find below 150", trees, 10, 0, 100, {0, 90}, {0, 100}, true},
        {"a near find", trees, 10, 0, 10, {0, 0}, {0, 75}, true},
        {"later programs keep their own cursor", trees, 10, 1, 10, {0, 0}, {0, 75}, true},
        {"a fisher's radius 6 searches 10", fish, 6, 0, 200, {0, 175}, {75, 200}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rule().work_radius = row.radius;
        rule().work_programs = {program({step(StepKind::Work)}, row.search),
                                program({step(StepKind::Work)}, row.search)};
        // A new world for each row, so targets, claims and jobs of the row before cannot influence
        // this one. The cursors are set afterwards because the building is new too.
        build(open_map(64), at);
        std::optional<grid::Pos> target;
        if (row.placed) {
            target = spiral_cell(at, *row.placed);
            if (row.search == fish) {
                // Fish match only in water near land, so the cell becomes a one-cell pond; 0x03 is
                // resource kind 0 with 3 left.
                w.grid.ground[cell(*target)] = 4;
                w.grid.resource[cell(*target)] = 0x03;
            } else {
                w.set_object(target->x, target->y, TREE);
            }
        }
        // Both programs search for the same thing, so program 0 would take the target first.
        // Giving it a search that never matches leaves the find to program 1 and its own cursors.
        if (row.program == 1) rule().work_programs[0].search = {Search::None, 0};
        home().search_cursor[row.program] = row.cursor;
        EXPECT_EQ(w.try_start(0, b()), row.found);
        EXPECT_EQ(home().search_cursor[row.program], row.after);
        if (row.found) {
            EXPECT_EQ(worker().job->target, target);
            EXPECT_EQ(worker().job->program, row.program);
            EXPECT_TRUE(w.claimed[cell(*target)]);
        }
    }
}

// The radius is small enough for a single call to cover the whole area, so each try_start counts
// as one complete sweep.
TEST_F(WorkTargets, EverySecondFruitlessSweepTellsThePlayer) {
    struct Row {
        std::string name;
        Search search;
        std::optional<std::uint16_t> text;
    };
    for (const Row& row : {Row{"trees", {Search::Object, 0}, 2554}, Row{"stone", {Search::Stone, 0}, 2543},
                           Row{"grain", {Search::Object, 1}, std::nullopt}}) {
        SCOPED_TRACE(row.name);
        rule().work_radius = 4;
        rule().work_programs = {program({step(StepKind::Work)}, row.search)};
        build(open_map(32), {16, 16});
        for (int sweep = 1; sweep <= 4; ++sweep) {
            EXPECT_FALSE(w.try_start(0, b()));
            // The first empty sweep sets the flag, the second clears it and sends the message.
            // Over four sweeps the message count runs 0, 1, 1, 2. Grain has no text: its flag
            // still alternates, but nothing is sent.
            EXPECT_EQ(home().search_empty, sweep % 2 == 1);
            EXPECT_EQ(w.messages.size(), row.text ? std::size_t(sweep / 2) : 0u);
        }
        if (row.text) {
            EXPECT_EQ(w.messages[0], (Message{0, *row.text, {16, 16}, 0}));
        }
    }
}

// Two workers compete for the only tree. The claim is held by the cell, so it stops the second
// worker even though he searches for the same building.
TEST_F(WorkTargets, AClaimedTargetIsNotTakenTwice) {
    rule().work_programs = {program({step(StepKind::Work, 5), step(StepKind::CheckIn)}, {Search::Object, 0})};
    build(open_map(32), {16, 16});
    w.set_object(18, 17, TREE);
    const std::uint32_t second = w.add_vesker(WORKER, 0, 16, 17);
    // try_start takes positions in the vesker and building lists, while finish_job takes the
    // position of the worker but the id of the building; do not mix them up.
    const std::size_t other = *w.vesker_index(second);
    ASSERT_TRUE(w.try_start(0, b()));
    EXPECT_TRUE(w.claimed[cell({18, 17})]);
    EXPECT_FALSE(w.try_start(other, b()));
    // The first worker's program ends: the tree is free again.
    w.finish_job(0, shop);
    EXPECT_FALSE(w.claimed[cell({18, 17})]);
    EXPECT_TRUE(w.try_start(other, b()));
}

// Every animal but three breaks exactly the rule named beside it, and several of those are nearer
// than the winner. Among the valid ones the squared distance decides, then the lower id.
TEST_F(WorkTargets, HuntersChooseTheNearestHuntableAnimal) {
    rules->animals = {AnimalKind{.land = 0, .huntable = true}, AnimalKind{.land = 2, .huntable = true},
                      AnimalKind{.land = 0, .huntable = false}};
    rule().work_radius = 6;
    rule().work_programs = {program({step(StepKind::Work, 5)}, {Search::Hunt, 0})};
    const auto animal = [](std::uint32_t id, std::uint8_t kind, grid::Pos at, AnimalState state = {}) {
        return Animal{.id = id, .kind = kind, .pos = at, .state = state};
    };
    build(open_map(32), {16, 16});
    w.territory[cell({16, 13})] = 1;  // someone else's
    w.claimed[cell({17, 16})] = true;
    // Squared distance on this lattice is dx * dx + dy * dy - dx * dy, so (2, 2) gives 4 + 4 - 4 =
    // 4, the same as (-2, 0). Animal 9 is listed before 8 on purpose: list order must not settle
    // the tie.
    w.animals = {
        animal(1, 0, {16, 24}),                        // beyond the radius
        animal(2, 1, {16, 17}),                        // deep-forest game is never hunted
        animal(3, 2, {17, 17}),                        // not huntable
        animal(4, 0, {16, 13}),                        // on foreign land
        animal(5, 0, {17, 16}),                        // on a claimed cell
        animal(6, 3, {15, 16}),                        // a kind without rule
        animal(7, 0, {18, 16}, animal_state::Dead{}),  // dead
        animal(9, 0, {14, 16}),                        // d2 4
        animal(8, 0, {18, 18}),                        // d2 4, lower id
        animal(10, 0, {19, 16}),                       // d2 9
    };
    ASSERT_TRUE(w.try_start(0, b()));
    EXPECT_EQ(worker().job->target, (grid::Pos{18, 18}));
    EXPECT_TRUE(w.claimed[cell({18, 18})]);
    // These are list positions, not ids: position 8 holds animal 8, and position 7 holds animal 9,
    // which lost the tie and must go on roaming.
    EXPECT_EQ(w.animals[8].state, AnimalState{animal_state::Hunted{}});
    EXPECT_EQ(w.animals[7].state, AnimalState{animal_state::Roam{}});

    // A carcass search takes the dead one.
    rule().work_programs[0].search = {Search::Carcass, 0};
    // Dropping the job by hand skips finish_job, so the claim on {18, 18} stays. That does not
    // matter here, as the carcass lies on another cell.
    worker().job.reset();
    ASSERT_TRUE(w.try_start(0, b()));
    EXPECT_EQ(worker().job->target, (grid::Pos{18, 16}));
}

// ---- mines ----

struct Mines : WorkTargets {
    // The rules are set before the world is built. The order of the piles matters to the tests,
    // which address them by position: 0 is bread, 1 is fish, 2 is the ore output.
    void build_mine(std::uint8_t bread, std::uint8_t fish) {
        rule().foods = {BREAD, FISH};
        rule().work_programs = {program({step(StepKind::Work, 3), step(StepKind::PutGood, 1, ORE)},
                                        {Search::Resource, 2}, {BREAD, FISH})};
        build(open_map(32), {16, 16},
              {input_pile({15, 15}, BREAD, bread), input_pile({17, 15}, FISH, fish),
               output_pile({18, 16}, ORE)});
        // A fixed seed makes every roll repeatable.
        w.rng = Rng{12345};
    }
    // Drops the current job so that each call makes a fresh roll. A failed ASSERT here leaves only
    // this helper, not the test that called it.
    void start() {
        worker().job.reset();
        ASSERT_TRUE(w.try_start(0, b()));
    }
};

TEST_F(Mines, FoodGivesRunsByItsPlaceInTheList) {
    struct Row {
        std::string name;
        std::uint8_t bread, fish;
        std::uint8_t runs_left;
        std::array<std::uint8_t, 2> food_left;
    };
    // Bread comes first in rule().foods, so it is eaten while the fish stays, and 9 runs remain.
    // With fish alone just 1 remains: the food's place in the list sets the number of runs.
    for (const Row& row : {Row{"bread first", 1, 1, 9, {0, 1}}, Row{"fish", 0, 1, 1, {0, 0}}}) {
        SCOPED_TRACE(row.name);
        build_mine(row.bread, row.fish);
        // The copy has to be taken before start(). Advanced by two draws it must equal the world's
        // generator, so one draw more or less in a roll fails the test and would shift all later
        // random results.
        Rng expected = w.rng;
        expected.next();
        expected.next();
        start();
        EXPECT_EQ(home().mine_runs, row.runs_left);
        EXPECT_EQ(home().piles[0].amount, row.food_left[0]);
        EXPECT_EQ(home().piles[1].amount, row.food_left[1]);
        EXPECT_EQ(w.rng, expected) << "two draws per roll";
    }
    // Without food and runs the mine does not start.
    build_mine(0, 0);
    // Running out of food is silent, unlike the message sent after a long row of rolls without
    // ore.
    EXPECT_FALSE(w.try_start(0, b()));
    EXPECT_TRUE(w.messages.empty());
}

TEST_F(Mines, RollsWithoutOreMakeTheMineIdle) {
    build_mine(0, 0);
    // Enough runs for all the starts below, so the empty food piles never stop the mine.
    home().mine_runs = 40;
    for (int roll = 1; roll <= 15; ++roll)
        start();
    // Fifteen fruitless rolls only count up. The sixteenth start sends the message and sets the
    // counter back to 0. Each start still succeeds, but its job has no target.
    EXPECT_EQ(home().mine_idle, 15);
    EXPECT_TRUE(w.messages.empty());
    EXPECT_FALSE(worker().job->target) << "no ore: no target";
    start();
    EXPECT_EQ(home().mine_idle, 0);
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_EQ(w.messages[0].text, 2526);
    EXPECT_EQ(work::mine_productivity(home()), 0);
}

TEST_F(Mines, FindsTakeOreAndEnterTheLog) {
    build_mine(0, 0);
    home().mine_runs = 40;
    for (std::uint16_t y = 0; y < 32; ++y)
        for (std::uint16_t x = 0; x < 32; ++x)
            w.grid.resource[cell({x, y})] = 0x2F;
    for (int roll = 0; roll < 3; ++roll)
        start();
    ASSERT_TRUE(worker().job->target);
    const grid::Pos t = *worker().job->target;
    // Only a decrease is checked, since several rolls may take from the same cell.
    EXPECT_LT(w.grid.resource[cell(t)], 0x2F);
    EXPECT_FALSE(w.claimed[cell(t)]) << "a mine's roll claims nothing";
    // Three finds of 100 spread over fifteen log entries give 300 / 15 = 20. New entries come in
    // at the end, so entry 14 is filled while entry 11 is still 0.
    EXPECT_EQ(work::mine_productivity(home()), 20);
    EXPECT_EQ(home().mine_log[14], 100);
    EXPECT_EQ(home().mine_log[11], 0);
    // With a find in the log the mine is not idle.
    start();
    EXPECT_EQ(home().mine_idle, 0);
    // The program puts its ore.
    w.begin_step(0, b(), rule().work_programs[0].steps);
    // Moves the job past its Work step by hand, so the next begin_step runs PutGood without
    // waiting for the timer.
    worker().job->step = 1;
    w.begin_step(0, b(), rule().work_programs[0].steps);
    EXPECT_EQ(home().piles[2].amount, 1);
}

// ---- products ----

TEST_F(WorkTargets, TheSmithsProductChoice) {
    constexpr std::uint8_t W0 = 30, W1 = 31, W2 = 32, W3 = 33;
    rules->weapon_smith_kind = SHOP;
    rules->tool_smith_kind = 8;
    rules->weapon_products = {{W0, W1, W2, W3}};
    rules->tool_products = {{40, 41}};
    // PutGood names no good, so what is made depends on the product the smith chooses when he
    // starts.
    rule().work_programs = {program({step(StepKind::PutGood, 1)})};
    // build() always creates a SHOP, so the kind is overwritten afterwards. The programs are
    // copied by value first, which keeps them valid even if add_building moves its entries.
    const auto smith = [&](std::uint8_t kind) {
        const std::vector<Program> programs = rule().work_programs;
        rules->add_building(0, kind).work_programs = programs;
        build({10, 10}, {input_pile({9, 9}, 15, 8), output_pile({11, 9}, 0, 0)});
        home().kind = kind;
    };
    struct Row {
        std::string name;
        std::uint8_t kind;
        std::vector<std::uint8_t> orders;
        std::uint8_t cursor;
        bool auto_;
        std::array<std::uint32_t, 4> made;
        std::optional<std::uint8_t> current;
        bool works;
        std::optional<std::uint8_t> product;
        std::vector<std::uint8_t> orders_after;
        std::array<std::uint32_t, 4> made_after;
    };
    // Orders, made and ratio share the slot order of the product lists. Ordered pieces lower their
    // order, except the endless 100, and do not count in made. Automatic choice takes the product
    // furthest behind: at 3 to 2 under an even ratio W1 is next, giving 3 to 3. It serves weapons
    // only, so a toolsmith without orders stays idle and keeps his current product.
    const std::vector<Row> rows = {
        {"orders from the cursor on", SHOP, {0, 3, 0, 0}, 1, true, {}, {}, true, W1, {0, 2, 0, 0}, {}},
        {"endless orders stay", SHOP, {0, 0, 100, 0}, 0, true, {}, {}, true, W2, {0, 0, 100, 0}, {}},
        {"auto by the ratio",
         SHOP,
         {0, 0, 0, 0},
         0,
         true,
         {3, 2, 0, 0},
         {},
         true,
         W1,
         {0, 0, 0, 0},
         {3, 3, 0, 0}},
        {"auto off keeps nothing", SHOP, {0, 0, 0, 0}, 0, false, {}, W0, false, W0, {0, 0, 0, 0}, {}},
        {"a toolsmith without orders", 8, {}, 0, true, {}, 40, false, 40, {}, {}},
        {"a toolsmith with orders", 8, {0, 1}, 0, true, {}, {}, true, 41, {0, 0}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        smith(row.kind);
        // Taken after smith(), because the build inside it replaces the whole world and with it
        // the players.
        Orders& o = w.players[0].orders;
        (row.kind == SHOP ? o.weapons : o.tools) = row.orders;
        o.auto_ = row.auto_;
        o.ratio = {50, 50, 0, 0};
        o.made = row.made;
        home().product_cursor = row.cursor;
        home().product = row.current;
        EXPECT_EQ(w.try_start(0, b()), row.works);
        EXPECT_EQ(home().product, row.product);
        EXPECT_EQ(row.kind == SHOP ? o.weapons : o.tools, row.orders_after);
        EXPECT_EQ(o.made, row.made_after);
    }

    // Auto mode alternates over a 50/50 ratio.
    smith(SHOP);
    w.players[0].orders.weapons = {0, 0, 0, 0};
    std::vector<std::uint8_t> made;
    // Counts go from 0:0 to 1:0, 1:1 and 2:1, so the choices are W0, W1, W0, W1; a tie goes to the
    // earlier slot.
    for (int i = 0; i < 4; ++i) {
        worker().job.reset();
        home().piles[1].amount = 0;
        ASSERT_TRUE(w.try_start(0, b()));
        made.push_back(*home().product);
    }
    EXPECT_EQ(made, (std::vector<std::uint8_t>{W0, W1, W0, W1}));
}

// ---- work areas ----

TEST_F(WorkTargets, MovingTheWorkArea) {
    // Player 0 owns the west and the south around a lake (#), and a piece (i) inside player 1's land (E).
    std::vector<std::string> map;
    // Rows 0 to 12 have own land at x 0 to 9, the lake at 10 to 20 and foreign land from 21; from
    // row 13 on everything is own land. The piece at x 24 to 25 is enclosed by foreign land.
    for (int y = 0; y < 28; ++y) {
        std::string row = y < 13 ? "..........###########EEEEEEE" : std::string(28, '.');
        if (y == 2 || y == 3) row.replace(24, 2, "ii");
        map.push_back(row);
    }
    rule().work_radius = 6;
    build(map, {4, 4});
    // Has to follow build(), which gives the whole map to player 0. Both '.' and 'i' stay with
    // player 0.
    for (std::uint16_t y = 0; y < 28; ++y)
        for (std::uint16_t x = 0; x < 28; ++x) {
            const char c = map[y][x];
            w.territory[cell({x, y})] = c == 'E' ? 1 : c == '#' ? NOBODY : 0;
        }
    using namespace command_error;
    struct Row {
        std::string name;
        grid::Pos asked;
        std::expected<grid::Pos, CommandError> result;
    };
    // Going straight west from {13, 6} to {9, 6} would cost 16, more than the 12 of the chosen
    // cell. From {15, 6} the nearest own cell is already at 27, too far to snap to. Errors carry
    // the cell that was asked for.
    const std::vector<Row> cases = {
        {"own land", {6, 6}, grid::Pos{6, 6}},
        // The owned cells nearest on the lattice lie two rows up: d2(-4, -2) = 12.
        {"a lake cell snaps to the first owned cell", {13, 6}, grid::Pos{9, 4}},
        {"an enemy's land", {26, 8}, std::unexpected(CommandError{OffTerritory{{26, 8}}})},
        {"an own piece not connected", {24, 2}, std::unexpected(CommandError{OffTerritory{{24, 2}}})},
        {"nobody's land far from any", {15, 6}, std::unexpected(CommandError{OffTerritory{{15, 6}}})},
    };
    for (const Row& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(w.work_area_target(shop, row.asked.x, row.asked.y), row.result);
    }
    EXPECT_EQ(w.work_area_target(999, 6, 6), std::unexpected(CommandError{NoSuchBuilding{999}}));

    // Setting it resets the search.
    home().search_cursor = {{{5, 80}, {7, 90}}};
    home().search_empty = true;
    ASSERT_TRUE(w.set_work_area(shop, 6, 6));
    EXPECT_EQ(home().work_center, (grid::Pos{6, 6}));
    EXPECT_EQ(home().search_cursor, (std::array<std::array<std::uint16_t, 2>, 2>{}));
    EXPECT_FALSE(home().search_empty);
    EXPECT_EQ(w.work_area(home()), (std::pair<grid::Pos, std::int32_t>{{6, 6}, 6}));
    EXPECT_FALSE(w.set_work_area(shop, 26, 8));
    EXPECT_EQ(home().work_center, (grid::Pos{6, 6})) << "a refused move changes nothing";

    // With radius 0 there is no area to move, and even a cell accepted before is refused.
    rule().work_radius = 0;
    EXPECT_EQ(w.work_area_target(shop, 6, 6), std::unexpected(CommandError{NoWorkArea{shop}}));
    EXPECT_TRUE(w.work_area_marks(shop).empty());
}

// The whole map is own land, so distance alone decides: 60 cells from the shop is refused, 59 is
// accepted.
TEST_F(WorkTargets, AWorkAreaTooFarAway) {
    rule().work_radius = 6;
    build(open_map(80), {5, 5});
    EXPECT_EQ(w.work_area_target(shop, 65, 5), std::unexpected(CommandError{command_error::TooFar{{65, 5}}}));
    EXPECT_TRUE(w.work_area_target(shop, 64, 5));
}

// The offset puts the default centre at {16, 12}. Marks may lie only on own land connected to it,
// although the outer ring would reach past x 19.
TEST_F(WorkTargets, TheRingsStayInTheDefaultCentresSector) {
    rule().work_radius = 6;
    rule().work_offset = grid::Offset{0, 2};
    build(open_map(32), {16, 10});
    // A column of nobody's land cuts the own land in two at x = 19.
    for (std::uint16_t y = 0; y < 32; ++y)
        w.territory[cell({19, y})] = NOBODY;
    const auto marks = w.work_area_marks(shop);
    ASSERT_FALSE(marks.empty());
    std::vector<std::uint64_t> rings;
    for (const auto& [ring, at, count] : marks) {
        EXPECT_EQ(count, 4u);
        EXPECT_LT(at.x, 19) << "outside the sector";
        const std::int64_t d = work::d2(std::int64_t{at.x} - 16, std::int64_t{at.y} - 12);
        // Integer division gives the ring radii: 6 * 1 / 4 = 1, then 3, 4 and 6. The check above
        // each mark is a lower bound only: for the outermost ring d must exceed 25.
        const std::int64_t big_r = 6 * std::int64_t(ring + 1) / 4;
        EXPECT_GT(d, (big_r - 1) * (big_r - 1));
        // Adds a ring only when it differs from the last one, so marks that were not grouped by
        // ring would show up as repeated entries.
        if (rings.empty() || rings.back() != ring) rings.push_back(ring);
    }
    // R = 1, 3, 4, 6: every ring is larger than the one before.
    EXPECT_EQ(rings, (std::vector<std::uint64_t>{0, 1, 2, 3}));

    // A small radius has three rings; the innermost (R = 0) marks nothing.
    rule().work_radius = 2;
    std::vector<std::uint64_t> small;
    for (const auto& [ring, at, count] : w.work_area_marks(shop)) {
        EXPECT_EQ(count, 3u);
        if (small.empty() || small.back() != ring) small.push_back(ring);
    }
    // With radius 2 and three rings the radii are 2 * 1 / 3 = 0, 2 * 2 / 3 = 1 and 2, so ring 0 is
    // absent while the count still says 3.
    EXPECT_EQ(small, (std::vector<std::uint64_t>{1, 2}));
}

}  // namespace
}  // namespace qx::sim::testing
