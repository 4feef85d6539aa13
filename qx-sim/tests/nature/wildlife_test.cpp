/*
 * Checks how animals and fliers are placed when a world is made, how an animal returns to a free
 * spawn place, and which cells suit a bird, a gull or a butterfly. Many tests build a small world,
 * run one placement call, then repeat the expected draws on a local Rng and compare both the
 * result and the final generator state. So the order and number of draws are part of what is
 * checked: an added, dropped or moved draw fails here even if the placed creatures look right.
 * Animals draw from the world's generator and fliers from their own, and several tests check that
 * one leaves the other untouched.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "qx/codec/describe.hpp"
#include "qx/formats/map.hpp"
#include "qx/sim/core/domain_record.hpp"
#include "qx/sim/core/setup.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using namespace qx::sim;

using qx::codec::field_names;
using Names = std::vector<std::string_view>;

constexpr std::uint8_t TREE = 7;
constexpr std::uint8_t FLOWER = 184;
// The start state of the world's generator in most fixtures; expected values are replayed from it
// with Rng and not written down as numbers, so a test holds no results tied to this constant.
constexpr std::uint64_t SEED = 0x9E3779B97F4A7C15ULL;

// Test tables with wildlife values, animal kinds, tree objects and a butterfly amount.
// Test tables with wildlife values, animal kinds, tree objects and a butterfly amount.
struct WildRules : qx::testkit::SimRules {
    // Marks object 7 as a standing tree, so that plant_trees raises the tree count of a block.
    WildRules() { standing_tree[TREE] = true; }
};

// Keeps the rules under their own type beside the world. The world holds the same object, so a
// test can change a table through `rules` after the fixture is built and the next placement call
// sees it.
struct Wild {
    World w;
    std::shared_ptr<WildRules> rules;
};

// A size x size world of open meadow (ground 20) with the given players' races and a fixed generator.
Wild wild(std::uint16_t size, std::vector<std::uint8_t> races = {0}) {
    Wild out{qx::testkit::sim_world(size, races.size()), std::make_shared<WildRules>()};
    for (std::size_t i = 0; i < races.size(); ++i)
        out.w.players[i].race = races[i];
    out.w.rules = out.rules;
    out.w.rng.state = SEED;
    out.w.fliers.rng = FLIER_SEED;
    // The limits are wide enough not to interfere, and land_pop at 100 lets any population draw
    // from 0 to 99 pass. A test that wants a refusal has to lower one of them itself.
    out.rules->wildlife.max_animals = 100;
    out.rules->wildlife.max_mystic = 100;
    out.rules->wildlife.land_pop = 100;
    // Treeless blocks are plain land; woods need trees.
    out.rules->wildlife.light_trees = 20;
    out.rules->wildlife.deep_trees = 60;
    return out;
}

// Places n trees in the block whose first cell is (x0, y0), row by row.
void plant_trees(World& w, std::uint16_t x0, std::uint16_t y0, int n) {
    // With i = 16 the remainder is 0 and the quotient 1, so the 17th tree starts the second row.
    // The count must stay at or below 256 and the cells used must lie inside the map, or trees
    // land in another block or past the grid.
    for (int i = 0; i < n; ++i)
        w.grid.object[w.grid.index(static_cast<std::uint16_t>(x0 + i % 16),
                                   static_cast<std::uint16_t>(y0 + i / 16))] = TREE;
}

// For tests where only the number of draws matters: the outputs are thrown away and the state
// after `draws` steps is returned for comparison.
Rng advanced(std::uint64_t state, int draws) {
    Rng r{state};
    for (int i = 0; i < draws; ++i)
        r.next();
    return r;
}

// The draws of one placed animal in a block where every cell inside the map is free: the try draws and
// the wait. Returns the cell.
Pos replay_cell(Rng& r, std::uint16_t x0, std::uint16_t y0) {
    // The top four bits of each output give 0 to 15, an offset inside a block of 16 x 16 cells.
    // The first output is x and the second y, and both are spent even when the cell is then
    // refused.
    const std::uint32_t a = r.next();
    const std::uint32_t b = r.next();
    return {static_cast<std::uint16_t>(x0 + (a >> 28)), static_cast<std::uint16_t>(y0 + (b >> 28))};
}

// ---- animals at set-up ----

TEST(AnimalPlacement, OneBlockDrawsPopulationKindCellAndWaitInOrder) {
    Wild s = wild(16);
    s.rules->animals = {AnimalKind{}};
    s.w.next_id = 7;
    s.w.spawn_animals();

    Rng r{SEED};
    // This spends the population draw, which any value passes with land_pop at 100. The kind draw
    // on the next line is spent too, although below(1) can only give 0; leaving either out would
    // shift the cell and the wait.
    EXPECT_LT(r.below(100), 100u);
    EXPECT_EQ(r.below(1), 0u);
    const Pos cell = replay_cell(r, 0, 0);
    const auto wait = static_cast<std::uint16_t>(r.below(60));

    ASSERT_EQ(s.w.animals.size(), 1u);
    const Animal& a = s.w.animals[0];
    EXPECT_EQ(a.id, 7u);
    EXPECT_EQ(s.w.next_id, 8u);
    EXPECT_EQ(a.kind, 0);
    EXPECT_EQ(a.pos, cell);
    EXPECT_EQ(a.home, cell);
    EXPECT_EQ(a.dir, Dir::SouthEast);
    EXPECT_EQ(a.next, std::nullopt);
    EXPECT_EQ(a.wait, wait);
    EXPECT_TRUE(std::holds_alternative<animal_state::Roam>(a.state));
    EXPECT_EQ(a.progress, 0);
    EXPECT_EQ(a.steps, 0u);
    EXPECT_EQ(a.flee, 0);
    EXPECT_EQ(a.flee_dir, std::nullopt);
    EXPECT_EQ(a.look, 0);
    EXPECT_EQ(s.w.animal_spawns, (std::vector<std::pair<std::uint8_t, Pos>>{{0, cell}}));
    EXPECT_EQ(s.w.rng, r);
}

// Shows at which point a block drops out. Trees, free cells and the animal limit are tested before
// the population draw and cost nothing; a failed population draw or an empty list of kinds comes
// after it and costs that one output.
TEST(AnimalPlacement, BlocksSkippedBeforeTheirDrawSpendNothing) {
    struct Case {
        std::string name;
        std::function<void(Wild&)> arrange;
        int draws;  // generator outputs the placement spends
    };
    const std::vector<Case> cases{
        {"trees between plain and light",
         [](Wild& s) {
             // Three trees are more than 2 and fewer than 5, so the block is neither open land nor
             // light forest and no animal is drawn for it.
             s.rules->wildlife.plain_trees = 2;
             s.rules->wildlife.light_trees = 5;
             s.rules->wildlife.deep_trees = 9;
             plant_trees(s.w, 0, 0, 3);
         },
         0},
        {"fewer than 64 free cells",
         [](Wild& s) {
             // Blocking 193 of the 256 cells leaves 63 free, one below the minimum of 64.
             for (std::size_t c = 0; c < 193; ++c)
                 s.w.blocked[c] = true;
         },
         0},
        {"limit of 0 animals", [](Wild& s) { s.rules->wildlife.max_animals = 0; }, 0},
        {"population draw fails", [](Wild& s) { s.rules->wildlife.land_pop = 0; }, 1},
        {"no kind fits the land", [](Wild& s) { s.rules->animals = {AnimalKind{.land = 1}}; }, 1},
        {"no rules at all", [](Wild& s) { s.rules->animals = {std::nullopt}; }, 1},
    };
    for (const Case& c : cases) {
        Wild s = wild(16);
        s.rules->animals = {AnimalKind{}};
        // Runs after the default kind is set, because two of the cases replace the list of kinds
        // and would otherwise be overwritten.
        c.arrange(s);
        s.w.spawn_animals();
        EXPECT_TRUE(s.w.animals.empty()) << c.name;
        EXPECT_TRUE(s.w.animal_spawns.empty()) << c.name;
        EXPECT_EQ(s.w.rng, advanced(SEED, c.draws)) << c.name;
    }
}

// Each case expects the candidate list in table order. The kind draw picks an index into that
// list, so `candidates` holds kind numbers and its length decides the range of the draw.
TEST(AnimalPlacement, CandidateKindsFollowLandTreesAndMeadows) {
    struct Case {
        std::string name;
        int trees;
        std::uint8_t ground;  // of every cell; 20 is meadow, 19 is not
        std::vector<std::optional<AnimalKind>> kinds;
        std::vector<std::uint8_t> candidates;
    };
    // Both tree limits include their own value: with 12 trees a minimum of 12 and a maximum of 12
    // fit, while 13 and 11 do not. A maximum of 0 means no upper limit. A meadow minimum of 256 is
    // just met by a full block, and 257 cannot be. An empty rule is passed over but keeps its
    // index.
    const std::vector<Case> cases{
        {"open land", 0, 20, {AnimalKind{.land = 0}, AnimalKind{.land = 1}, AnimalKind{.land = 0}}, {0, 2}},
        {"light forest", 6, 20, {AnimalKind{.land = 0}, AnimalKind{.land = 1}, AnimalKind{.land = 2}}, {1}},
        {"deep forest", 12, 20, {AnimalKind{.land = 1}, AnimalKind{.land = 2}, AnimalKind{.land = 3}}, {1}},
        {"minimum trees",
         12,
         20,
         {AnimalKind{.land = 2, .min_trees = 13}, AnimalKind{.land = 2, .min_trees = 12}},
         {1}},
        {"maximum trees",
         12,
         20,
         {AnimalKind{.land = 2, .max_trees = 11}, AnimalKind{.land = 2, .max_trees = 12},
          AnimalKind{.land = 2, .max_trees = 0}},
         {1, 2}},
        {"meadows counted", 0, 20, {AnimalKind{.min_meadow = 256}, AnimalKind{.min_meadow = 257}}, {0}},
        {"no meadows", 0, 19, {AnimalKind{.min_meadow = 1}, AnimalKind{}}, {1}},
        {"missing rule", 0, 20, {std::nullopt, AnimalKind{}}, {1}},
    };
    for (const Case& c : cases) {
        Wild s = wild(16);
        // With these limits 0 trees make land 0, 6 trees land 1 and 12 trees land 2, which are the
        // counts the cases plant.
        s.rules->wildlife.plain_trees = 2;
        s.rules->wildlife.light_trees = 5;
        s.rules->wildlife.deep_trees = 10;
        s.rules->animals = c.kinds;
        s.w.grid.ground.assign(s.w.grid.cells(), c.ground);
        plant_trees(s.w, 0, 0, c.trees);
        s.w.spawn_animals();

        Rng r{SEED};
        r.below(100);
        const std::uint8_t kind = c.candidates[r.below(static_cast<std::uint32_t>(c.candidates.size()))];
        ASSERT_EQ(s.w.animals.size(), 1u) << c.name;
        EXPECT_EQ(s.w.animals[0].kind, kind) << c.name;
        replay_cell(r, 0, 0);
        r.below(60);
        EXPECT_EQ(s.w.rng, r) << c.name;
    }
}

// The percent draw sits between the population and the kind draw, and is spent only if both a
// huntable and another kind are candidates. With one sort alone the percentage has no say:
// huntable kinds are still placed at 0 percent, and other kinds at 100.
TEST(AnimalPlacement, HuntPercentChoosesTheListOnlyWhenBothHaveKinds) {
    struct Case {
        std::string name;
        std::uint16_t hunt_percent;
        std::vector<std::optional<AnimalKind>> kinds;
        bool percent_draw;
        std::vector<std::uint8_t> list;
    };
    const AnimalKind game{.huntable = true};
    const AnimalKind other{};
    const std::vector<Case> cases{
        {"always huntable", 100, {other, game, game}, true, {1, 2}},
        {"never huntable", 0, {other, game, other}, true, {0, 2}},
        {"only huntable kinds", 0, {game, game}, false, {0, 1}},
        {"only other kinds", 100, {other}, false, {0}},
    };
    for (const Case& c : cases) {
        Wild s = wild(16);
        s.rules->wildlife.hunt_percent = c.hunt_percent;
        s.rules->animals = c.kinds;
        s.w.spawn_animals();

        Rng r{SEED};
        r.below(100);
        if (c.percent_draw) r.below(100);
        const std::uint8_t kind = c.list[r.below(static_cast<std::uint32_t>(c.list.size()))];
        replay_cell(r, 0, 0);
        r.below(60);
        ASSERT_EQ(s.w.animals.size(), 1u) << c.name;
        EXPECT_EQ(s.w.animals[0].kind, kind) << c.name;
        EXPECT_EQ(s.w.rng, r) << c.name;
    }
}

TEST(AnimalPlacement, TriesRefuseCellsOutsideTheMapAndBlockedCells) {
    // 20 x 20: block (1, 0) is cut to 4 x 16 cells by the edge, block (0, 0) has only its last four rows
    // free, block (0, 1) is cut to 16 x 4, block (1, 1) has 16 cells and is skipped.
    std::size_t refused_tries = 0;
    std::size_t refused_blocks = 0;
    // A try lands in the free quarter of a block about one time in four, so a single seed may show
    // no block that fails all eight tries. Forty seeds give 120 blocks, and the two counters at
    // the end confirm that both outcomes occurred.
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        Wild s = wild(20);
        s.rules->animals = {AnimalKind{}};
        s.w.rng.state = seed;
        // Rows 12 to 15 stay free, which is 4 x 16 = 64 cells and just enough for the block to be
        // tried. The two blocks cut to four columns or four rows also hold exactly 64.
        for (std::uint16_t y = 0; y < 12; ++y)
            for (std::uint16_t x = 0; x < 16; ++x)
                s.w.blocked[s.w.grid.index(x, y)] = true;
        s.w.spawn_animals();

        Rng r{seed};
        std::vector<std::pair<std::uint8_t, Pos>> spawns;
        for (const auto& [x0, y0] : {std::pair<std::uint16_t, std::uint16_t>{0, 0}, {16, 0}, {0, 16}}) {
            r.below(100);
            r.below(1);
            // Up to eight tries of two draws each. The wait is drawn only after a hit, so a block
            // that finds no cell spends 16 outputs on tries and none on a wait.
            for (int attempt = 0; attempt < 8; ++attempt) {
                const Pos p = replay_cell(r, x0, y0);
                // The bounds come first because a drawn offset can reach x or y 31 on this map of
                // 20, and such a cell has no valid index.
                if (p.x < 20 && p.y < 20 && !s.w.blocked[s.w.grid.index(p)]) {
                    spawns.emplace_back(0, p);
                    r.below(60);
                    break;
                }
                ++refused_tries;
            }
        }
        // Each of the three blocks adds at most one spawn, so the unsigned subtraction cannot go
        // below zero.
        refused_blocks += 3 - spawns.size();
        EXPECT_EQ(s.w.animal_spawns, spawns) << seed;
        EXPECT_EQ(s.w.animals.size(), spawns.size()) << seed;
        EXPECT_EQ(s.w.rng, r) << seed;
        for (const Animal& a : s.w.animals) {
            EXPECT_LT(a.pos.x, 20);
            EXPECT_LT(a.pos.y, 20);
            EXPECT_FALSE(s.w.blocked[s.w.grid.index(a.pos)]);
        }
    }
    // The seeds reach both refused tries and blocks that end without a cell.
    EXPECT_GT(refused_tries, 0u);
    EXPECT_GT(refused_blocks, 0u);
}

TEST(AnimalPlacement, BlocksAreVisitedRowByRowUntilTheLimit) {
    Wild s = wild(48);
    s.rules->animals = {AnimalKind{}};
    // The map has nine blocks, so a limit of 4 stops after the first row of three and the first
    // block of the second row.
    s.rules->wildlife.max_animals = 4;
    s.w.spawn_animals();

    Rng r{SEED};
    std::vector<std::pair<std::uint8_t, Pos>> spawns;
    for (const auto& [x0, y0] : {std::pair<std::uint16_t, std::uint16_t>{0, 0}, {16, 0}, {32, 0}, {0, 16}}) {
        r.below(100);
        r.below(1);
        spawns.emplace_back(0, replay_cell(r, x0, y0));
        r.below(60);
    }
    EXPECT_EQ(s.w.animal_spawns, spawns);
    ASSERT_EQ(s.w.animals.size(), 4u);
    EXPECT_EQ(s.w.animals[3].id, 4u);
    // The fifth block is not looked at: no further draw.
    EXPECT_EQ(s.w.rng, r);
}

TEST(AnimalPlacement, RaceBoundKindsNeedTheRaceAndStopAtTheMysticLimit) {
    // Players have races 0 and 3, so kind 0 can appear and kind 1, bound to race 4, cannot. That
    // is why the kind draw is below(1). After two animals the mystic limit removes kind 0 as well,
    // and the remaining blocks end after their population draw.
    Wild s = wild(32, {0, 3});
    s.rules->wildlife.max_mystic = 2;
    s.rules->animals = {AnimalKind{.race = 3}, AnimalKind{.race = 4}};
    s.w.spawn_animals();

    Rng r{SEED};
    std::vector<std::pair<std::uint8_t, Pos>> spawns;
    for (const auto& [x0, y0] : {std::pair<std::uint16_t, std::uint16_t>{0, 0}, {16, 0}}) {
        r.below(100);
        r.below(1);
        spawns.emplace_back(0, replay_cell(r, x0, y0));
        r.below(60);
    }
    // The last two blocks have no candidate left: only their population draws.
    r.below(100);
    r.below(100);
    EXPECT_EQ(s.w.animal_spawns, spawns);
    EXPECT_EQ(s.w.rng, r);
}

TEST(AnimalPlacement, EmptyMapPlacesNothing) {
    Wild s = wild(0, {});
    s.rules->animals = {AnimalKind{}};
    // Kinds and amounts are all set, so that the empty result comes from the map having no blocks
    // and not from rules that ask for nothing.
    s.rules->flier_count = 5;
    s.rules->wildlife.amount_birds = 5;
    s.rules->wildlife.amount_seagull = 5;
    s.w.spawn_animals();
    s.w.spawn_fliers(5);
    EXPECT_TRUE(s.w.animals.empty());
    EXPECT_TRUE(s.w.fliers.list.empty());
    EXPECT_TRUE(s.w.fliers.coast.empty());
    EXPECT_EQ(s.w.rng.state, SEED);
    EXPECT_EQ(s.w.fliers.rng, FLIER_SEED);
}

// ---- the respawn ----

TEST(AnimalRespawn, ASpawnPlaceIsTakenWhileItsAnimalLivesWhereverItStands) {
    Wild s = wild(16);
    s.w.animal_spawns = {{1, {2, 2}}, {2, {5, 5}}, {3, {8, 8}}};
    // The first place's animal has wandered off but still counts; an animal from elsewhere stands on the
    // second place without taking it.
    Animal away;
    // The match is made on `home`, not on `pos`: this animal holds the place at (2, 2) from the
    // next cell, while the visitor standing on (5, 5) holds nothing there.
    away.home = {2, 2};
    away.pos = {3, 2};
    Animal visitor;
    visitor.home = {9, 9};
    visitor.pos = {5, 5};
    s.w.animals = {away, visitor};
    s.w.tick = 845;
    // The search skips the first place, fills the second with kind 2 and leaves the cursor on the
    // place after it.
    s.w.respawn_animal();
    ASSERT_EQ(s.w.animals.size(), 3u);
    EXPECT_EQ(s.w.animals[2].kind, 2);
    EXPECT_EQ(s.w.animals[2].pos, (Pos{5, 5}));
    EXPECT_EQ(s.w.respawn_cursor, 2u);
    s.w.tick = 2 * 845;
    // Starts from cursor 2, fills the last of the three places and wraps the cursor to 0. One call
    // adds one animal at most here, even with two places free.
    s.w.respawn_animal();
    ASSERT_EQ(s.w.animals.size(), 4u);
    EXPECT_EQ(s.w.animals[3].kind, 3);
    EXPECT_EQ(s.w.respawn_cursor, 0u);
}

// ---- flier records ----

TEST(FlierRecords, FieldsInSavedOrder) {
    // The names are compared in order, so moving a described field fails as well as renaming one.
    // The tests also fill Flier by position, in this same order.
    EXPECT_EQ(field_names<Fliers>(), (Names{"list", "rng", "coast"}));
    EXPECT_EQ(field_names<Flier>(), (Names{"kind", "from", "pos", "dir", "start"}));
    EXPECT_EQ(Fliers{}.rng, 19710629u);
}

// ---- cell tests ----

// A world drawn from rows: '.' meadow (class 0x10), 'f' 0x20, 'm' 0x70, '~' water, '#' rock (0x50), 'd'
// meadow on dark land.
World drawn(const std::vector<std::string>& rows) {
    World w = qx::testkit::sim_world(static_cast<std::uint16_t>(rows.size()));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            // The row count serves as the width too, so the drawing must be square.
            const std::size_t c = y * rows.size() + x;
            const char ch = rows[y][x];
            // The class is the upper four bits of the ground: 17 is 0x11, 40 is 0x28, 120 is 0x78,
            // 3 is 0x03 and 80 is 0x50.
            w.grid.ground[c] = ch == '.' || ch == 'd' ? 17
                               : ch == 'f'            ? 40
                               : ch == 'm'            ? 120
                               : ch == '~'            ? 3
                                                      : 80;
            w.dark[c] = ch == 'd';
        }
    }
    return w;
}

TEST(FlierSpots, EachKindNeedsItsGroundAndASecondCellTwoAway) {
    // (2, 2) is meadow with six meadow neighbours, but its ring (two steps away) is rock.
    const World w = drawn({
        "##########",
        "#..#######",
        "#...###f#m",
        "##..######",
        "##########",
        "#######d#.",
        "##########",
        "~#~#######",
        "##########",
        "#####~####",
    });
    World coastal = w;
    // The 10 x 10 map is a single block, number 0, so this makes all of it coast. The change is
    // made on a copy, and `w` keeps an empty coast for the check that no gull spot exists without
    // one.
    coastal.fliers.coast = {0};
    struct Case {
        // Signed, so that cells left of and above the map can be asked about.
        int x, y;
        bool butterfly, bird, gull;
    };
    const std::vector<Case> cases{
        {2, 2, false, false, false},   // neighbours do not count
        {3, 2, true, true, false},     // (1, 2) lies on its ring
        {0, 0, false, false, false},   // rock
        {7, 2, false, true, false},    // class 0x20 with 0x70 on its ring
        {9, 2, false, true, false},    // class 0x70 with 0x20 on its ring
        {7, 5, true, false, false},    // dark meadow: butterflies still, birds not
        {9, 5, true, true, false},     // a dark ring cell still counts for birds
        {0, 7, false, false, true},    // water with water on its ring
        {5, 9, false, false, false},   // lone water
        {-1, 0, false, false, false},  // outside
        {0, -1, false, false, false}, {10, 2, false, false, false}, {2, 10, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(coastal.butterfly_spot(c.x, c.y), c.butterfly) << c.x << "," << c.y;
        EXPECT_EQ(coastal.bird_spot(c.x, c.y), c.bird) << c.x << "," << c.y;
        EXPECT_EQ(coastal.gull_spot(c.x, c.y), c.gull) << c.x << "," << c.y;
        // Gulls only live on coast blocks.
        EXPECT_FALSE(w.gull_spot(c.x, c.y)) << c.x << "," << c.y;
    }
}

// ---- flier placement ----

TEST(FlierPlacement, CoastsAreMixedBlocksAndWaterBlocksBesideThem) {
    // 3 x 3 blocks of land; block 0 half water, blocks 1 and 2 and 8 all water.
    Wild s = wild(48);
    const auto flood = [&](std::uint16_t x0, std::uint16_t y0, std::uint16_t w, std::uint16_t h) {
        for (std::uint16_t y = y0; y < y0 + h; ++y)
            for (std::uint16_t x = x0; x < x0 + w; ++x)
                s.w.grid.ground[s.w.grid.index(x, y)] = 5;
    };
    // Block 0 becomes half water and so is coast itself; block 1 is all water and counts through
    // that mixed neighbour. Blocks 2 and 8 are all water with no mixed block beside them, so they
    // stay out even where they border land.
    flood(0, 0, 16, 8);
    flood(16, 0, 32, 16);
    flood(32, 32, 16, 16);
    s.w.fliers.coast = {7};  // replaced
    s.w.spawn_fliers(0);
    // Block 2 only touches water blocks and block 8 only land blocks.
    EXPECT_EQ(s.w.fliers.coast, (std::set<std::uint32_t>{0, 1}));
    EXPECT_TRUE(s.w.fliers.list.empty());
    EXPECT_EQ(s.w.fliers.rng, FLIER_SEED);
}

TEST(FlierPlacement, CoastBlocksOfACutEdge) {
    // 20 x 20: the edge blocks hold 4 columns or rows; water only in the corner block (1, 1).
    Wild s = wild(20);
    // One water cell among the 16 of block 3 is enough to make it mixed. Blocks 1 and 2 are also
    // cut by the edge but must not count as coast, so cells beyond the map may not be taken for
    // water.
    s.w.grid.ground[s.w.grid.index(18, 18)] = 5;
    s.w.spawn_fliers(0);
    EXPECT_EQ(s.w.fliers.coast, (std::set<std::uint32_t>{3}));
}

TEST(FlierPlacement, BirdsTakeTheFirstFittingCellOfADrawnBirdBlock) {
    // 2 x 2 blocks of rock; blocks 1 and 3 have a tree count between the limits, block 3 forest ground.
    Wild s = wild(32);
    s.w.grid.ground.assign(s.w.grid.cells(), 80);
    // Starting at x = 17 leaves column 16 as rock, so the first fitting cell in row order is (17,
    // 16), with (19, 16) on its ring. The tree planted on that cell does not rule it out.
    for (std::uint16_t y = 16; y < 32; ++y)
        for (std::uint16_t x = 17; x < 32; ++x)
            s.w.grid.ground[s.w.grid.index(x, y)] = 40;
    plant_trees(s.w, 16, 0, 2);
    plant_trees(s.w, 16, 16, 2);
    s.rules->wildlife.plain_trees = 1;
    s.rules->wildlife.light_trees = 3;
    s.rules->wildlife.amount_birds = 3;
    s.w.tick = 10;
    s.w.spawn_fliers(0);

    Rng r{FLIER_SEED};
    std::vector<Flier> want;
    for (int n = 0; n < 3; ++n) {
        bool found = false;
        // Blocks 1 and 3 are the two candidates, so index 1 is block 3. Index 0 is block 1, which
        // has the right tree count but only rock, and drawing it costs an output and leads to
        // another draw, up to 16 for one bird.
        for (int attempt = 0; attempt < 16 && !found; ++attempt)
            found = r.below(2) == 1;
        ASSERT_TRUE(found);
        const std::uint32_t wait = r.below(20);
        const auto d = static_cast<std::uint8_t>(r.below(12));
        // The start is tick + wait - 16, held at 0. At tick 10 a wait of 7 gives 1, while a wait
        // of 5 would give -1 and becomes 0. Testing for 6 first also keeps the unsigned sum from
        // wrapping.
        want.push_back({FLIER_BIRD, {17, 16}, {17, 16}, d, wait >= 6 ? 10 + wait - 16 : 0});
    }
    EXPECT_EQ(s.w.fliers.list, want);
    EXPECT_EQ(s.w.fliers.rng, r.state);
    EXPECT_EQ(s.w.rng.state, SEED);
}

TEST(FlierPlacement, APassEndsWhenSixteenBlocksHoldNoSpot) {
    Wild s = wild(32);
    s.w.grid.ground.assign(s.w.grid.cells(), 80);
    // With a limit of 1 the treeless blocks count as bird blocks, so blocks are drawn, but their
    // rock offers no spot.
    s.rules->wildlife.light_trees = 1;
    s.rules->wildlife.amount_birds = 5;
    s.w.spawn_fliers(0);
    EXPECT_TRUE(s.w.fliers.list.empty());
    // Sixteen draws in total, not sixteen for each of the five birds: the first bird that finds no
    // spot ends the pass.
    EXPECT_EQ(s.w.fliers.rng, advanced(FLIER_SEED, 16).state);
}

TEST(FlierPlacement, PassesWithoutBlocksOrAmountDrawNothing) {
    struct Case {
        std::string name;
        std::uint16_t plain, light, birds, gulls;
    };
    // Each case takes away one thing a pass needs: blocks with a fitting tree count, coast blocks,
    // or an amount above 0. In the last case the bird blocks exist and still nothing is drawn.
    const std::vector<Case> cases{
        {"no tree count between the limits", 1, 3, 5, 0},
        {"no coast", 0, 0, 0, 5},
        {"amount 0", 0, 3, 0, 0},
    };
    for (const Case& c : cases) {
        Wild s = wild(32);
        s.rules->wildlife.plain_trees = c.plain;
        s.rules->wildlife.light_trees = c.light;
        s.rules->wildlife.amount_birds = c.birds;
        s.rules->wildlife.amount_seagull = c.gulls;
        s.w.spawn_fliers(0);
        EXPECT_TRUE(s.w.fliers.list.empty()) << c.name;
        EXPECT_EQ(s.w.fliers.rng, FLIER_SEED) << c.name;
    }
}

TEST(FlierPlacement, GullsFollowBirdsAndButterfliesFollowGulls) {
    // Meadow with a lake in block 0: every block is a bird block, block 0 the only coast.
    Wild s = wild(32);
    for (std::uint16_t y = 4; y < 10; ++y)
        for (std::uint16_t x = 4; x < 10; ++x)
            s.w.grid.ground[s.w.grid.index(x, y)] = 5;
    s.w.grid.object[s.w.grid.index(20, 20)] = FLOWER;
    s.rules->wildlife.light_trees = 1;
    s.rules->wildlife.amount_birds = 2;
    s.rules->wildlife.amount_seagull = 2;
    s.w.spawn_fliers(1);
    ASSERT_EQ(s.w.fliers.list.size(), 5u);
    EXPECT_EQ(s.w.fliers.list[0].kind, FLIER_BIRD);
    EXPECT_EQ(s.w.fliers.list[1].kind, FLIER_BIRD);
    EXPECT_EQ(s.w.fliers.list[2].kind, FLIER_GULL);
    // The first lake cell in row order, with more water two cells away at (6, 4).
    EXPECT_EQ(s.w.fliers.list[2].pos, (Pos{4, 4}));
    EXPECT_EQ(s.w.fliers.list[3].kind, FLIER_GULL);
    EXPECT_GE(s.w.fliers.list[4].kind, 11);
    EXPECT_LE(s.w.fliers.list[4].kind, 13);
    EXPECT_EQ(s.w.fliers.list[4].pos, (Pos{20, 20}));
    EXPECT_EQ(s.w.fliers.coast, (std::set<std::uint32_t>{0}));
}

TEST(FlierPlacement, ButterfliesDrawCellLookAndDelayPerFlier) {
    Wild s = wild(16);
    const std::vector<Pos> flowers{{2, 1}, {9, 3}, {4, 12}};
    // Gives objects 184, 186 and 188, which all count as flowers; 183 and 189, placed below, lie
    // just outside that range.
    for (std::size_t i = 0; i < flowers.size(); ++i)
        s.w.grid.object[s.w.grid.index(flowers[i])] = static_cast<std::uint8_t>(FLOWER + 2 * i);
    s.w.grid.object[s.w.grid.index(5, 5)] = 189;  // not a flower
    s.w.grid.object[s.w.grid.index(6, 6)] = 183;
    s.w.grid.object[s.w.grid.index(7, 7)] = FLOWER;
    s.w.grid.ground[s.w.grid.index(7, 7)] = 80;  // a flower off meadow
    s.w.spawn_fliers(2);

    Rng r{FLIER_SEED};
    std::vector<Flier> want;
    for (int n = 0; n < 2; ++n) {
        // The draw indexes the flowers in row order and takes from all three each time, so two
        // butterflies may start on the same flower.
        const Pos cell = flowers[r.below(3)];
        const auto look = static_cast<std::uint16_t>(r.below(3));
        const std::uint32_t delay = r.below(20);
        // The same rule as for birds, here at tick 0: a delay of 18 gives start 2, and a delay
        // below 16 gives 0.
        want.push_back({static_cast<std::uint16_t>(11 + look), cell, cell, 0, delay >= 16 ? delay - 16 : 0});
    }
    EXPECT_EQ(s.w.fliers.list, want);
    EXPECT_EQ(s.w.fliers.rng, r.state);
}

TEST(FlierPlacement, AmountsScaleWithTheMapArea) {
    struct Case {
        std::uint16_t size;
        std::size_t butterflies;  // 2 per area unit, at most the 10 flowers
    };
    // The area is counted in whole units of 160 x 160 = 25600 cells, with at least one. A side of
    // 319 has 101761 cells, so 3 units and 6 butterflies; a side of 480 has 9 units and would want
    // 18, but there are only 10 flowers.
    for (const Case c :
         {Case{16, 2}, Case{159, 2}, Case{160, 2}, Case{319, 6}, Case{320, 8}, Case{480, 10}}) {
        Wild s = wild(c.size);
        for (std::uint16_t i = 0; i < 10; ++i)
            s.w.grid.object[s.w.grid.index(i, 5)] = FLOWER;
        s.w.spawn_fliers(2);
        EXPECT_EQ(s.w.fliers.list.size(), c.butterflies) << c.size;
    }
}

// ---- creation ----

TEST(WildlifeAtCreation, AnimalsDrawFromTheWorldAndFliersFromTheirOwnGenerator) {
    qx::testkit::MapDesc d(16);
    d.landscape.fill(1, 20);
    d.players = {qx::formats::MapPlayer{1, 3, 3, "A"}};
    auto parsed = qx::formats::MapFile::parse(qx::testkit::write_map(d), qx::testkit::TEST_MAP_KEY);
    ASSERT_TRUE(parsed.has_value());
    auto rules = std::make_shared<WildRules>();
    rules->wildlife.max_animals = 5;
    rules->wildlife.land_pop = 100;
    rules->wildlife.light_trees = 20;
    rules->wildlife.deep_trees = 60;
    rules->animals = {AnimalKind{}};

    // The baseline: the same map and setup with no wildlife values set, so any difference in the
    // world's generator comes from placing the animal.
    auto quiet = World::from_setup(*parsed, std::make_shared<WildRules>(), 0, qx::sim::Setup{});
    auto lively = World::from_setup(*parsed, rules, 0, qx::sim::Setup{});
    ASSERT_TRUE(quiet.has_value());
    ASSERT_TRUE(lively.has_value());
    EXPECT_TRUE(quiet->animals.empty());
    EXPECT_EQ(quiet->fliers.rng, FLIER_SEED);
    ASSERT_EQ(lively->animals.size(), 1u);
    EXPECT_EQ(lively->animal_spawns.size(), 1u);
    EXPECT_EQ(lively->fliers.rng, FLIER_SEED);
    // No veskers to wait: the animal's five draws are the only ones from the world's generator.
    EXPECT_EQ(lively->rng, advanced(quiet->rng.state, 5));
}

}  // namespace
