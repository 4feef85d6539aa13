// Dark land: cells turning dark, the spreading and hole filling of `darken`, the area darkening, the dark
// gardener's search and seeding cycle, the shadow herbs and the spores' flight time.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dark/dark_fixture.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim::testing::dark {
namespace {

// Checks how the land of a World turns dark and what brings that about. The tests build small maps
// from characters, set fields such as tick, rng, claimed or a unit's task by hand, call a World
// method and compare the state it leaves. The chain under test starts with find_seed_spot, which
// claims a cell and sets a path to it. From there seed_step plants a herb into w.herbs, and
// herb_step later lets that herb darken the land around it. The last test lets step() drive this
// chain instead of calling its parts.
constexpr std::uint8_t PLAIN_OBJECT = 60;  // an object without a dark variant
constexpr std::uint16_t WITHER_EFFECT = 64, WITHER_SOUND = 69;

bool dark_at(const World& w, grid::Pos p) {
    return w.dark[w.grid.index(p)];
}

// Turns the flat flags back into (x, y) pairs, so that a failed comparison shows coordinates.
// Cells lie row by row: on a map 12 wide, entry 65 becomes x = 65 % 12 = 5 and y = 65 / 12 = 5.
// The result is a set because the order in which cells turned dark does not matter to the tests.
std::set<std::pair<int, int>> dark_cells(const World& w) {
    std::set<std::pair<int, int>> out;
    for (std::size_t i = 0; i < w.dark.size(); ++i)
        if (w.dark[i]) out.insert({int(i % w.grid.size), int(i / w.grid.size)});
    return out;
}

// The cell of spiral entry k around p (inside the map in every use below).
grid::Pos around(const World& w, grid::Pos p, std::size_t k) {
    // The table comes from the world itself, so the tests count entries in the same order as
    // darken and the searches. Entries 1 to 6 are the six neighbours. A sum below zero would wrap
    // to a value near 65535 in the cast, so the entry has to lie on the map.
    const auto s = w.spiral_in_force()[k];
    return {static_cast<std::uint16_t>(p.x + s.dx), static_cast<std::uint16_t>(p.y + s.dy)};
}

// A dark gardener of player 0 at the cell with the task given; its index.
std::size_t put_seeder(World& w, grid::Pos at, task::Seed seed) {
    const std::size_t g = put_unit(w, DARK_GARDENER, 0, at);
    w.veskers[g].task = seed;
    // A unit placed by hand has to be counted before seed_ok or a search is asked about its cell.
    // The test that goes through step() does without this call.
    count_crowd(w);
    return g;
}

// ---- a cell turns dark ----

TEST(SetDarkPoint, TurnsTheCellDarkOnceAndWithersOrDarkensItsObject) {
    struct Row {
        const char* name;
        std::uint8_t object;
        std::optional<std::uint16_t> effect_length;  // in the rules
        std::uint8_t want_object;
        std::optional<std::uint64_t> wither_end;  // none: no withering effect
    };
    // The first three rows expect no withering, so the growth of 77 has to survive in them; the
    // last two lose both the object and its growth. With no length in the rules the effect ends at
    // 100 + 30 = 130, with a length of 9 at 109.
    const Row rows[] = {
        {"an empty cell", 0, std::nullopt, 0, std::nullopt},
        {"a tree with a dark variant", LIGHT_TREE, std::nullopt, DARK_TREE, std::nullopt},
        {"a shadow herb stays", HERB, std::nullopt, HERB, std::nullopt},
        {"any other object withers", PLAIN_OBJECT, std::nullopt, 0, 100 + 30},
        {"the withering lasts the effect's length", PLAIN_OBJECT, 9, 0, 100 + 9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto rules = std::make_shared<DarkRules>();
        if (row.effect_length) {
            // Lengths are looked up by effect number, so the list needs 64 + 1 = 65 entries before
            // entry 64 can be written.
            rules->effect_lengths.assign(WITHER_EFFECT + 1, 0);
            rules->effect_lengths[WITHER_EFFECT] = *row.effect_length;
        }
        World w = dark_world(filled(12, '.'), 2, rules);
        w.tick = 100;
        const grid::Pos c{5, 5};
        w.grid.object[w.grid.index(c)] = row.object;
        w.growth[w.grid.index(c)] = 77;
        const std::uint32_t version = w.dark_version;
        w.set_dark_point(c.x, c.y);
        EXPECT_TRUE(dark_at(w, c));
        EXPECT_EQ(w.dark_version, version + 1);
        EXPECT_EQ(w.grid.object[w.grid.index(c)], row.want_object);
        EXPECT_EQ(w.growth[w.grid.index(c)], row.wither_end ? 0 : 77);
        if (row.wither_end) {
            ASSERT_EQ(w.effects.size(), 1u);
            EXPECT_EQ(w.effects[0], (Effect{.kind = WITHER_EFFECT,
                                            .pos = c,
                                            .start = 100,
                                            .end = *row.wither_end,
                                            .frame_ticks = 1,
                                            .sound = WITHER_SOUND,
                                            .once = true}));
        } else {
            EXPECT_TRUE(w.effects.empty());
        }
        // A dark cell stays dark without counting again.
        w.set_dark_point(c.x, c.y);
        // A caller that watches dark_version may take a change of it as a change of the land. A
        // second call on the same cell must therefore leave it alone.
        EXPECT_EQ(w.dark_version, version + 1);
    }
    World w = dark_world(filled(12, '.'));
    const auto before = dark_cells(w);
    // x = 12 is one past the edge of a map 12 wide. Without a bounds check the flat index 3 * 12 +
    // 12 = 48 would be the cell (0, 4), which would turn dark instead; y = 400 would lie far
    // behind the last flag.
    w.set_dark_point(12, 3);
    w.set_dark_point(3, 400);
    EXPECT_EQ(dark_cells(w), before) << "cells off the map";
}

// ---- darken ----

TEST(Darken, SkipsLandThatNeverTurnsDarkAndFillsEnclosedCells) {
    // The call goes to (5, 4), the sixth neighbour of the hole. The other five are (3, 3), (4, 3),
    // (3, 4), (4, 5) and (5, 5), which shows the shape of the grid: the steps (1, 1) and (-1, -1)
    // lead to neighbours, while (1, -1) and (-1, 1) do not.
    struct Row {
        const char* name;
        std::vector<std::string> map;
        std::set<std::pair<int, int>> turned;  // cells that turn dark
    };
    // The hole at (4, 4) is land that never turns dark by itself; five of its six neighbours are dark.
    const Row rows[] = {
        {"a light mountain stays light and fills nothing",
         {"........", "........", "........", "...dd...", "...dxm..", "....dd..", "........", "........"},
         {}},
        {"a light plain turns dark and fills the hole whatever its ground",
         {"........", "........", "........", "...dd...", "...dx...", "....dd..", "........", "........"},
         {{5, 4}, {4, 4}}},
        {"a cell already dark fills nothing",
         {"........", "........", "........", "...dd...", "...dxd..", "....dd..", "...m....", "........"},
         {}},
        {"water stays light",
         {"........", "........", "........", "...dd...", "...dx#..", "....dd..", "........", "........"},
         {}},
        {"undarkable land stays light",
         {"........", "........", "........", "...dd...", "...dxx..", "....dd..", "........", "........"},
         {}},
    };
    // A hole is filled as a consequence of the darkened cell changing. If (5, 4) stays light or
    // was dark before, the hole stays as it is, even in the third row, where six dark cells
    // already enclose it.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        World w = dark_world(row.map);
        const auto before = dark_cells(w);
        const std::uint32_t version = w.dark_version;
        const Rng rng = w.rng;
        w.darken(5, 4, false);
        auto want = before;
        want.insert(row.turned.begin(), row.turned.end());
        EXPECT_EQ(dark_cells(w), want);
        // The count goes up by one for a cell turned, filled holes included: in the second row (5,
        // 4) and (4, 4) turn, so it rises by 2.
        EXPECT_EQ(w.dark_version, version + row.turned.size());
        EXPECT_EQ(w.rng, rng) << "no draw without spreading";
    }
}

TEST(Darken, SpreadsToThreeInFourOfTheFirstFiveNeighboursAndAlwaysTheSixth) {
    // Counts the neighbours taken in the 40 runs from (8, 8), out of 40 * 5 = 200 draws. At three
    // in four about 150 are expected; the bounds of 100 and 200 leave wide room and still catch a
    // rule that takes half of them or fewer, or the whole lot.
    std::size_t taken = 0;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        for (const grid::Pos c : {grid::Pos{8, 8}, grid::Pos{0, 0}}) {
            World w = dark_world(filled(16, '.'));
            // The factor is odd, so the wrapping multiplication gives 40 different states, spread
            // over the 64 bits.
            w.rng.state = seed * 0x9E3779B97F4A7C15ULL;
            // A copy of the generator predicts the draws. It has to be taken before darken runs,
            // and at the end both generators must stand at the same point.
            Rng draws = w.rng;
            // No light cell can become enclosed here, since the land further out stays light. The
            // expected set therefore needs no filled holes, just the centre and the neighbours
            // taken.
            std::set<std::pair<int, int>> want{{c.x, c.y}};
            const auto steps = w.spiral_in_force();
            for (std::size_t k = 1; k <= 6; ++k) {
                // For a 32-bit draw the shift leaves a value from 0 to 3, and three of these four
                // count as taken. The short circuit at k = 6 matters: the sixth neighbour is taken
                // without a draw, so asking the generator there would put it one step ahead of the
                // world's.
                const bool take = k == 6 || (draws.next() >> 30) != 0;
                const int x = c.x + steps[k].dx, y = c.y + steps[k].dy;
                if (take && w.grid.contains(x, y)) want.insert({x, y});
                if (take && k < 6 && c.x == 8) ++taken;
            }
            w.darken(c.x, c.y, true);
            EXPECT_EQ(dark_cells(w), want) << "seed " << seed << " at " << c.x;
            EXPECT_EQ(w.rng, draws) << "five draws, also for entries off the map";
        }
    }
    EXPECT_GT(taken, 40u * 5 / 2);
    EXPECT_LT(taken, 40u * 5);
}

TEST(DarkenArea, DarkensEveryDarkableCellOfTheArea) {
    World w = dark_world({"..........", "..........", "....#.....", "....xm....", "....T.....", "..........",
                          "..........", "..........", "..........", ".........."});
    // The area darkening is wider than darken with its spreading switched off: a mountain refuses
    // darken but turns dark here. Undarkable land stays light in both.
    w.darken_area(5, 4, 1);
    std::set<std::pair<int, int>> want;
    for (const grid::Pos p : w.spell_points({5, 4}, 1))
        if (p != grid::Pos{4, 3}) want.insert({p.x, p.y});  // the undarkable cell
    EXPECT_EQ(dark_cells(w), want) << "the mountain too";
    EXPECT_EQ(w.grid.object[w.grid.index(4, 4)], DARK_TREE);
    EXPECT_FALSE(dark_at(w, {4, 2})) << "water, outside the radius";
}

// ---- the dark gardener ----

TEST(SeedOk, WantsLightFreeEmptyDarkableLand) {
    struct Row {
        const char* name;
        char cell;
        std::function<void(World&, grid::Pos)> change;
        bool ok;
    };
    const auto none = [](World&, grid::Pos) {};
    const Row rows[] = {
        {"light land", '.', none, true},
        {"dark land", 'd', none, false},
        {"mountain", 'm', none, false},
        {"water", '#', none, false},
        {"undarkable land", 'x', none, false},
        {"an object", 'T', none, false},
        {"claimed", '.', [](World& w, grid::Pos p) { w.claimed[w.grid.index(p)] = true; }, false},
        {"blocked", '.', [](World& w, grid::Pos p) { w.blocked[w.grid.index(p)] = true; }, false},
        {"a footprint", '.', [](World& w, grid::Pos p) { w.footprint[w.grid.index(p)] = true; }, false},
        {"a unit", '.',
         [](World& w, grid::Pos p) {
             put_unit(w, WORKER, 1, p);
             count_crowd(w);
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> map = filled(8, '.');
        // Maps are indexed by row first, so this is the cell x = 4, y = 3, the one seed_ok is
        // asked about below.
        map[3][4] = row.cell;
        World w = dark_world(map);
        row.change(w, {4, 3});
        EXPECT_EQ(w.seed_ok(4, 3), row.ok);
    }
    World w = dark_world(filled(8, '.'));
    // x = 8 is just past the edge, and 65535 is what a step of -1 from row 0 becomes in a 16-bit
    // coordinate. Both have to be refused rather than looked up.
    EXPECT_FALSE(w.seed_ok(8, 0));
    EXPECT_FALSE(w.seed_ok(0, 65535));
}

// The search looks at 64 spiral entries starting at batch and takes the seedable cell with the
// lowest score. Success claims the cell, sets a path ending on it and moves to phase 0. Failure
// keeps phase 2, sets the timer to 1, counts the failure and moves batch on by 64, so that the
// next search looks further out.
TEST(FindSeedSpot, WalksToTheBestSeedableCellOfItsWindow) {
    const grid::Pos p{12, 12};
    struct Row {
        const char* name;
        std::vector<grid::Offset> light;  // cells around p left light; the rest is dark
        grid::Offset centre;
        std::uint16_t batch;
        std::optional<grid::Offset> chosen;
    };
    // Scores in units of 10000 for cells east of p: the distance to p squared plus four times the distance
    // to the centre squared.
    const Row rows[] = {
        {"the nearest cell with the centre on it", {{-1, 0}, {2, 1}}, {0, 0}, 0, grid::Offset{-1, 0}},
        {"the centre weighs four times: 9 + 0 against 1 + 16",
         {{1, 0}, {3, 0}},
         {3, 0},
         0,
         grid::Offset{3, 0}},
        {"the own cell still counts: 1 + 16 against 16 + 4", {{1, 0}, {4, 0}}, {3, 0}, 0, grid::Offset{1, 0}},
        {"a tie keeps the earlier cell", {{1, 0}, {-1, 0}}, {0, 0}, 0, grid::Offset{1, 0}},
        {"nothing seedable in the window", {{5, 0}}, {0, 0}, 0, std::nullopt},
        {"a later window", {{1, 0}, {5, 0}}, {0, 0}, 64, grid::Offset{5, 0}},
        {"the window wraps at 16 bits", {{1, 0}, {5, 0}}, {0, 0}, 65500, grid::Offset{1, 0}},
    };
    // In the tie row both cells score 1 + 4 = 5 and the earlier spiral entry stays, so a later
    // cell has to be strictly better. In the last row the window begins at 65500 and would end at
    // 65564, which is 28 in 16 bits. It therefore comes round to the start of the spiral and finds
    // the near cell again.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The map starts wholly dark, which makes the cells of row.light the sole candidates of
        // the search.
        World w = dark_world(filled(40, 'd'));
        const auto at = [&](grid::Offset o) {
            return grid::Pos{static_cast<std::uint16_t>(p.x + o.dx), static_cast<std::uint16_t>(p.y + o.dy)};
        };
        for (const grid::Offset o : row.light)
            w.dark[w.grid.index(at(o))] = false;
        const grid::Pos centre = at(row.centre);
        const std::size_t g = put_seeder(
            w, p, task::Seed{.center = centre, .cell = p, .phase = 2, .fails = 3, .batch = row.batch});
        w.find_seed_spot(g);
        const Vesker& v = w.veskers[g];
        if (row.chosen) {
            const grid::Pos q = at(*row.chosen);
            // The fields not named here have their defaults, so this comparison also demands that
            // a successful search clears the 3 failures and the batch it started with.
            EXPECT_EQ(v.task, (Task{task::Seed{.center = centre, .cell = q, .phase = 0}}));
            EXPECT_TRUE(w.claimed[w.grid.index(q)]);
            ASSERT_FALSE(v.path.empty());
            EXPECT_EQ(v.path.back(), q);
        } else {
            EXPECT_EQ(v.task, (Task{task::Seed{.center = centre,
                                               .cell = p,
                                               .phase = 2,
                                               .timer = 1,
                                               .fails = 4,
                                               .batch = static_cast<std::uint16_t>(row.batch + 64)}}));
            EXPECT_TRUE(v.path.empty());
        }
    }
}

TEST(FindSeedSpot, ComparesOnly32Candidates) {
    // Entries 1 to 31 and 40 light: entry 40, the best by its score, is the 32nd candidate and chosen; one
    // more light cell before it ends the search first.
    const grid::Pos p{24, 24};
    for (const bool one_more : {false, true}) {
        World w = dark_world(filled(48, 'd'));
        for (std::size_t k = 1; k <= 31; ++k)
            w.dark[w.grid.index(around(w, p, k))] = false;
        // Entry 32 lies before entry 40 in the spiral. With it light, entries 1 to 32 use up the
        // 32 comparisons and the better cell at entry 40 is not reached.
        if (one_more) w.dark[w.grid.index(around(w, p, 32))] = false;
        const grid::Pos best = around(w, p, 40);
        w.dark[w.grid.index(best)] = false;
        // A centre three times as far out in the same direction.
        const grid::Pos centre{static_cast<std::uint16_t>(p.x + 3 * (best.x - p.x)),
                               static_cast<std::uint16_t>(p.y + 3 * (best.y - p.y))};
        // With entry 40 at distance d and the centre at 3d, that entry scores d² + 4 * (2d)² =
        // 17d². A cell half as far out on the same line scores 0.25d² + 4 * (2.5d)² = 25.25d², so
        // entry 40 wins whenever it is compared.
        const std::size_t g = put_seeder(w, p, task::Seed{.center = centre, .cell = p, .phase = 2});
        w.find_seed_spot(g);
        const auto* seed = std::get_if<task::Seed>(&w.veskers[g].task);
        ASSERT_NE(seed, nullptr);
        EXPECT_EQ(seed->cell == best, !one_more) << (one_more ? "33 candidates" : "32 candidates");
    }
}

// The light cell (4, 3) has water on its six neighbours, so no walk leads there. The windows of 56
// failures span 56 * 64 = 3584 entries, far more than the 100 cells of this map. The cell
// therefore does come up and has to be turned down for being out of reach.
TEST(FindSeedSpot, StaysInItsRegionAndGivesUpAtThe57thFailure) {
    // A light cell behind water is no candidate.
    World w = dark_world({"dddddddddd", "dddddddddd", "ddd##ddddd", "ddd#.#dddd", "dddd##dddd", "dddddddddd",
                          "dddddddddd", "dddddddddd", "dddddddddd", "dddddddddd"});
    const std::size_t g = put_seeder(w, {2, 6}, task::Seed{.center = {2, 6}, .cell = {2, 6}, .phase = 2});
    for (std::uint16_t f = 0; f < 56; ++f) {
        w.find_seed_spot(g);
        const auto* seed = std::get_if<task::Seed>(&w.veskers[g].task);
        ASSERT_NE(seed, nullptr);
        EXPECT_EQ(seed->fails, f + 1);
        EXPECT_EQ(seed->batch, 64 * (f + 1));
    }
    w.find_seed_spot(g);
    EXPECT_TRUE(w.veskers[g].task.is<task::Idle>());
    EXPECT_FALSE(w.claimed[w.grid.index(4, 3)]);
}

// Phase 0 stands for having arrived, phase 1 for seeding and phase 2 for searching. The first call
// picks a neighbour, moves the claim over to it and starts the animation. The second call plants
// there, releases that claim, darkens the cell the gardener stands on and goes straight on to the
// next search.
TEST(SeedCycle, SeedsANeighbourPlantsAHerbThereAndDarkensItsOwnCell) {
    const grid::Pos p{10, 10};
    World w = dark_world(filled(24, '.'));
    w.tick = 500;
    // Entry 1 is dark already: the gardener seeds entry 2.
    const grid::Pos first = around(w, p, 1), second = around(w, p, 2);
    w.dark[w.grid.index(first)] = true;
    // Stands in for the claim that the search makes on its chosen cell; seed_step has to give it
    // back on arrival.
    w.claimed[w.grid.index(p)] = true;
    const std::size_t g = put_seeder(w, p, task::Seed{.center = {14, 10}, .cell = p, .phase = 0});
    w.seed_step(g);
    Vesker& v = w.veskers[g];
    EXPECT_EQ(v.task,
              (Task{task::Seed{.center = {14, 10}, .cell = second, .phase = 1, .timer = SEED_TICKS}}));
    EXPECT_FALSE(w.claimed[w.grid.index(p)]);
    EXPECT_TRUE(w.claimed[w.grid.index(second)]);
    EXPECT_EQ(v.anim, SEED_ANIM);
    const auto towards = grid::direction(p, second);
    ASSERT_TRUE(towards);
    EXPECT_EQ(v.dir, *towards);

    const std::uint32_t version = w.dark_version;
    // The timer still stands at SEED_TICKS, yet this call finishes the seeding: seed_step does not
    // count the timer down itself. Whoever calls it has to wait for the timer first.
    w.seed_step(g);
    EXPECT_EQ(w.grid.object[w.grid.index(second)], HERB);
    EXPECT_EQ(w.herbs, (std::vector<std::pair<grid::Pos, std::uint64_t>>{{second, 500}}));
    EXPECT_FALSE(w.claimed[w.grid.index(second)]);
    EXPECT_TRUE(dark_at(w, p));
    EXPECT_FALSE(dark_at(w, second)) << "the herb darkens it later";
    // The rise of one belongs to the gardener's own cell. The planted cell adds nothing yet, as a
    // herb darkens land later on, through herb_step.
    EXPECT_EQ(w.dark_version, version + 1);
    EXPECT_EQ(w.veskers[g].anim, std::nullopt);
    // The next search has run: off to a new light cell.
    const auto* seed = std::get_if<task::Seed>(&w.veskers[g].task);
    ASSERT_NE(seed, nullptr);
    EXPECT_EQ(seed->phase, 0);
    EXPECT_TRUE(w.claimed[w.grid.index(seed->cell)]);
}

TEST(SeedCycle, PlantsNothingWhereItCannot) {
    struct Row {
        const char* name;
        std::function<void(World&, std::size_t)> arrange;
        bool herb;
    };
    const grid::Pos p{10, 10}, target{11, 10};
    // These rows enter at the end of the seeding, in phase 1. Planting is refused on the
    // gardener's own cell, on an object, on dark land and without a herb in the rules, but such a
    // refusal must not stop the gardener from darkening its own cell.
    const Row rows[] = {
        {"a target beside it", [](World&, std::size_t) {}, true},
        {"standing on its target",
         [&](World& w, std::size_t g) { std::get<task::Seed>(w.veskers[g].task).cell = p; }, false},
        {"an object on the target",
         [&](World& w, std::size_t) { w.set_object(target.x, target.y, PLAIN_OBJECT); }, false},
        {"the target turned dark", [&](World& w, std::size_t) { w.dark[w.grid.index(target)] = true; },
         false},
        {"no shadow herb in the rules",
         [](World& w, std::size_t) {
             auto rules = std::make_shared<DarkRules>();
             rules->shadow_herb.reset();
             w.rules = rules;
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        World w = dark_world(filled(24, '.'));
        const std::size_t g =
            put_seeder(w, p, task::Seed{.center = p, .cell = target, .phase = 1, .timer = 1});
        w.claimed[w.grid.index(target)] = true;
        row.arrange(w, g);
        w.seed_step(g);
        EXPECT_EQ(w.herbs.size(), row.herb ? 1u : 0u);
        EXPECT_EQ(w.grid.object[w.grid.index(target)] == HERB, row.herb);
        EXPECT_TRUE(dark_at(w, p)) << "its own cell in every case";
    }
    // Nothing seedable around it: it turns its own cell dark after one call.
    World w = dark_world(filled(24, 'x'));
    // The ground is changed under the gardener alone. It can turn dark there, while its neighbours
    // stay undarkable and offer nothing to seed. In that case the gardener becomes its own target,
    // with a timer of 1 in place of the full seeding time.
    w.grid.ground[w.grid.index(p)] = LAND;
    const std::size_t g = put_seeder(w, p, task::Seed{.center = p, .cell = p, .phase = 0});
    w.seed_step(g);
    EXPECT_EQ(w.veskers[g].task, (Task{task::Seed{.center = p, .cell = p, .phase = 1, .timer = 1}}));
    w.seed_step(g);
    EXPECT_TRUE(w.herbs.empty());
    EXPECT_TRUE(dark_at(w, p));
}

TEST(SeedCycle, TheSeedingLasts20TicksWithoutItsAnimationLength) {
    auto rules = std::make_shared<DarkRules>();
    // With the list empty there is no entry for SEED_ANIM, and the seeding has to fall back to a
    // fixed length instead of reading past the end.
    rules->anim_lengths.clear();
    World w = dark_world(filled(24, '.'), 2, rules);
    const std::size_t g =
        put_seeder(w, {10, 10}, task::Seed{.center = {10, 10}, .cell = {10, 10}, .phase = 0});
    w.seed_step(g);
    EXPECT_EQ(std::get<task::Seed>(w.veskers[g].task).timer, 20);
}

// ---- shadow herbs ----

TEST(Herbs, DarkenAt14And45TicksAndWitherAt61) {
    World w = dark_world(filled(24, '.'));
    const grid::Pos c{10, 10};
    w.set_object(c.x, c.y, HERB);
    w.herbs = {{c, 1000}};
    for (std::uint64_t t = 1000; t <= 1062; ++t) {
        w.tick = t;
        const Rng rng = w.rng;
        const auto before = dark_cells(w);
        w.herb_step();
        const std::uint64_t age = t - 1000;
        // A spreading darken draws five numbers, so a changed generator shows that the herb has
        // darkened at this age. This also works at age 45, when the neighbours may be dark already
        // and the cells alone might show no change. The herb survives its own darkening, as
        // set_dark_point leaves a shadow herb standing.
        const bool spreads = age == 14 || age == 45;
        EXPECT_EQ(w.rng != rng, spreads) << "age " << age;
        if (spreads) {
            EXPECT_TRUE(dark_at(w, c));
        } else {
            EXPECT_EQ(dark_cells(w), before);
        }
        EXPECT_EQ(w.herbs.size(), age >= 61 ? 0u : 1u) << "age " << age;
        EXPECT_EQ(w.grid.object[w.grid.index(c)], age >= 61 ? 0 : HERB);
    }
}

// An entry of w.herbs is valid as long as its cell still holds the herb. Once another object
// stands there, the next herb_step drops the entry, and a new herb on that cell does not bring it
// back.
TEST(Herbs, AHerbGoneBeforeItsTimeIsDroppedAndDarkensNothing) {
    World w = dark_world(filled(24, '.'));
    const grid::Pos c{10, 10};
    w.set_object(c.x, c.y, HERB);
    w.herbs = {{c, 1000}};
    w.tick = 1005;
    w.set_object(c.x, c.y, PLAIN_OBJECT);
    w.herb_step();
    EXPECT_TRUE(w.herbs.empty());
    w.set_object(c.x, c.y, HERB);  // planted anew without an entry
    // Age 14 for the old entry, the first age at which it would have darkened the land.
    w.tick = 1014;
    w.herb_step();
    EXPECT_TRUE(dark_cells(w).empty());

    // Without the shadow herb in the rules every entry is dropped.
    auto rules = std::make_shared<DarkRules>();
    // The herb still stands on the cell and the entry is again at age 14. The missing rule alone
    // is what drops it.
    rules->shadow_herb.reset();
    w.rules = rules;
    w.herbs = {{c, 1000}};
    w.herb_step();
    EXPECT_TRUE(w.herbs.empty());
    EXPECT_TRUE(dark_cells(w).empty());
}

// The two herbs share one generator, so the list order decides which of them gets the first five
// draws. Sorting the list or walking it backwards would change the land and put simulations with
// the same seed apart.
TEST(Herbs, TwoHerbsOfOneTickDrawInListOrder) {
    const grid::Pos a{10, 10}, b{11, 10};
    for (const bool a_first : {true, false}) {
        World w = dark_world(filled(24, '.'));
        w.rng.state = 0xDEADBEEFCAFEULL;
        w.set_object(a.x, a.y, HERB);
        w.set_object(b.x, b.y, HERB);
        w.herbs = a_first ? decltype(w.herbs){{a, 100}, {b, 100}} : decltype(w.herbs){{b, 100}, {a, 100}};
        // The copy starts with the same land and the same generator, so two darken calls in list
        // order have to end in the same state as one herb_step.
        World manual = w;
        w.tick = manual.tick = 114;
        w.herb_step();
        manual.darken(a_first ? a.x : b.x, 10, true);
        manual.darken(a_first ? b.x : a.x, 10, true);
        EXPECT_EQ(dark_cells(w), dark_cells(manual));
        EXPECT_EQ(w.rng, manual.rng);
        EXPECT_EQ(w.herbs.size(), 2u);
    }
}

// ---- spores ----

TEST(SporeTicks, IsTheFlightOverFivePixelsATick) {
    struct Row {
        grid::Pos from, farm;
        std::uint64_t ticks;
    };
    // The rows fit a grid where a step in x is 24 pixels and a step in y is 12 down and 12 back,
    // with the farm's point 48 left of and 72 above its cell. From (10, 10) to (14, 12) this gives
    // dx = 4 * 24 - 2 * 12 - 48 = 24 and dy = 2 * 12 - 72 = -48. The root of 2880 is cut to 53,
    // and 53 / 5 to 10.
    const Row rows[] = {
        {{10, 10}, {10, 10}, 17},   // dx -48, dy -72: isqrt(7488) = 86
        {{10, 10}, {14, 12}, 10},   // dx 24, dy -48: isqrt(2880) = 53
        {{10, 10}, {15, 16}, 1},    // the farm's point right above the cell: at least 1
        {{0, 0}, {255, 255}, 848},  // dx 3012, dy 2988: isqrt(18000288) = 4242
        {{255, 255}, {0, 0}, 882},  // dx -3108, dy -3132: isqrt(19469088) = 4412
    };
    for (const Row& row : rows)
        EXPECT_EQ(World::spore_ticks(row.from, row.farm), row.ticks)
            << row.from.x << "," << row.from.y << " to " << row.farm.x << "," << row.farm.y;
}

// ---- the whole cycle in the tick ----

TEST(DarkGardener, SeedsLandDarkInTheTickAndCountsEveryFlip) {
    World w = dark_world(filled(32, '.'));
    w.rng.state = 77;
    const std::size_t g = put_unit(w, DARK_GARDENER, 0, {16, 16});
    w.veskers[g].task = task::Seed{.center = {16, 16}, .cell = {16, 16}, .phase = 2, .timer = 1};
    std::vector<bool> seen = w.dark;
    std::uint32_t flips = 0;
    std::size_t herbs_planted = 0;
    for (int t = 0; t < 1500; ++t) {
        const std::size_t herbs = w.herbs.size();
        w.step();
        // A tick that plants one herb while another withers leaves the size unchanged and is
        // missed here. The count is therefore a lower bound, which is enough for the check below.
        if (w.herbs.size() > herbs) ++herbs_planted;
        for (std::size_t i = 0; i < seen.size(); ++i)
            if (seen[i] != w.dark[i]) ++flips;
        seen = w.dark;
    }
    // Holds if dark_version starts at 0 and no cell flips twice within a tick, since the land is
    // compared once a tick. A flip that bypasses the count, or a count without a flip, breaks the
    // equality.
    EXPECT_EQ(w.dark_version, flips);
    EXPECT_GT(herbs_planted, 5u);
    EXPECT_GT(dark_cells(w).size(), 30u);
    EXPECT_TRUE(w.veskers[g].task.is<task::Seed>());
}

}  // namespace
}  // namespace qx::sim::testing::dark
