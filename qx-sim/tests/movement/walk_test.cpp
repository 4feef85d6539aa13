#include <gtest/gtest.h>

#include "economy/economy_fixture.hpp"
#include "movement/walk_fixture.hpp"
#include "qx/testkit/fixtures.hpp"

namespace qx::sim {
namespace {

using testing::ascii_world;

World open_world(std::uint16_t size, std::shared_ptr<testing::WalkRules> rules = nullptr) {
    World w = ascii_world(std::vector<std::string>(size, std::string(size, '.')), std::move(rules));
    std::fill(w.territory.begin(), w.territory.end(), std::uint8_t{0});
    return w;
}

std::size_t add(World& w, std::uint8_t kind, Pos at, std::uint8_t player = 0) {
    w.add_vesker(kind, player, at.x, at.y);
    return w.veskers.size() - 1;
}

void run(World& w, int ticks) {
    for (int t = 0; t < ticks; ++t) {
        ++w.tick;
        w.walk_step();
    }
}

TEST(Walk, StepsTakeNineTicksAndWornPathsAreFasterForPathWalkers) {
    World w = open_world(10);
    w.grid.ground[w.grid.index(2, 0)] = 29;
    const std::size_t carrier = add(w, 1, {0, 0});
    const std::size_t soldier = add(w, 7, {0, 2});
    w.veskers[carrier].path = {{1, 0}, {2, 0}};
    w.veskers[soldier].path = {{1, 2}, {2, 2}};
    w.grid.ground[w.grid.index(2, 2)] = 29;
    for (auto* v : {&w.veskers[carrier], &w.veskers[soldier]})
        v->wait = 1000;
    run(w, 8);
    EXPECT_EQ(w.veskers[carrier].pos, (Pos{0, 0}));
    run(w, 1);
    EXPECT_EQ(w.veskers[carrier].pos, (Pos{1, 0}));
    EXPECT_EQ(w.veskers[carrier].steps, 1u);
    EXPECT_EQ(w.veskers[carrier].dir, Dir::East);
    run(w, 6);
    EXPECT_EQ(w.veskers[carrier].pos, (Pos{1, 0}));
    run(w, 1);
    EXPECT_EQ(w.veskers[carrier].pos, (Pos{2, 0}));
    EXPECT_EQ(w.veskers[carrier].step_len, 7);
    // 16 ticks in, a kind that is no path walker is still on its second cell.
    EXPECT_EQ(w.veskers[soldier].pos, (Pos{1, 2}));
    run(w, 2);
    EXPECT_EQ(w.veskers[soldier].pos, (Pos{2, 2}));
}

TEST(Walk, CarriersWearTrailsIntoGrass) {
    struct Case {
        const char* what;
        std::uint8_t kind;
        bool visible;
        bool evading;
        std::uint8_t ground_after_10;
        std::uint8_t ground_after_15;
    };
    const Case cases[] = {
        {"carrier", 1, true, false, 28, 29},    {"donkey", 2, true, false, 28, 29},
        {"free kind", 3, true, false, 28, 29},  {"soldier", 7, true, false, 16, 16},
        {"invisible", 1, false, false, 16, 16}, {"evading", 1, true, true, 16, 16},
    };
    for (const Case& c : cases) {
        World w = open_world(5);
        const std::size_t cell = w.grid.index(2, 2);
        w.grid.ground[cell] = 16;
        const std::size_t i = add(w, c.kind, {2, 2});
        w.veskers[i].visible = c.visible;
        w.veskers[i].evading = c.evading;
        for (int k = 0; k < 10; ++k)
            w.wear_trail(i);
        EXPECT_EQ(w.grid.ground[cell], c.ground_after_10) << c.what;
        for (int k = 0; k < 5; ++k)
            w.wear_trail(i);
        EXPECT_EQ(w.grid.ground[cell], c.ground_after_15) << c.what;
        EXPECT_EQ(w.ground_version, c.ground_after_15 == 29 ? 2u : 0u) << c.what;
    }
    // A footprint cell does not wear.
    World w = open_world(5);
    w.grid.ground[0] = 16;
    w.footprint[0] = true;
    const std::size_t i = add(w, 1, {0, 0});
    for (int k = 0; k < 15; ++k)
        w.wear_trail(i);
    EXPECT_EQ(w.wear[0], 0);
}

TEST(Walk, ASpellboundVeskerNeitherMovesNorAnimates) {
    World w = open_world(6);
    const std::size_t i = add(w, 1, {0, 0});
    w.veskers[i].path = {{1, 0}};
    w.veskers[i].effects[1] = 20;
    w.veskers[i].anim_ticks = 3;
    run(w, 15);
    EXPECT_EQ(w.veskers[i].pos, (Pos{0, 0}));
    EXPECT_EQ(w.veskers[i].progress, 0);
    EXPECT_EQ(w.veskers[i].anim_ticks, 3);
}

TEST(Walk, ABlockedStepWaitsTwoTicksThenGoesAround) {
    World w = open_world(12);
    const std::size_t stander = add(w, 7, {5, 5});
    w.veskers[stander].wait = 1000;
    const std::size_t walker = add(w, 7, {4, 5});
    w.veskers[walker].path = {{5, 5}, {6, 5}};
    w.veskers[walker].task = task::Go{{6, 5}, false};
    run(w, 1);
    EXPECT_EQ(w.veskers[walker].stuck, 1);
    run(w, 1);
    EXPECT_EQ(w.veskers[walker].stuck, 2);
    EXPECT_EQ(w.veskers[walker].path.front(), (Pos{5, 5}));
    run(w, 1);
    const Vesker& v = w.veskers[walker];
    EXPECT_EQ(v.stuck, 0);
    EXPECT_EQ(v.pos, (Pos{4, 5}));
    EXPECT_NE(v.path.front(), (Pos{5, 5}));
    EXPECT_EQ(grid::distance(v.pos, v.path.front()), 1u);
    EXPECT_EQ(v.path.back(), (Pos{6, 5}));
    bool arrived = false;
    for (int t = 0; t < 60 && !arrived; ++t) {
        run(w, 1);
        arrived = w.veskers[walker].pos == Pos{6, 5};
    }
    EXPECT_TRUE(arrived);
    EXPECT_EQ(w.veskers[stander].pos, (Pos{5, 5}));

    // Idle with a single cell to go: it just stops.
    World idle = open_world(12);
    const std::size_t s2 = add(idle, 7, {5, 5});
    idle.veskers[s2].wait = 1000;
    const std::size_t w2 = add(idle, 7, {4, 5});
    idle.veskers[w2].path = {{5, 5}};
    run(idle, 3);
    EXPECT_TRUE(idle.veskers[w2].path.empty());
    EXPECT_EQ(idle.veskers[w2].pos, (Pos{4, 5}));
}

TEST(Walk, TwoVeskersWalkingIntoEachOtherPassInACorridor) {
    const std::vector<std::string> corridor{
        "############", "############", "############", "############", "############", "............",
        "............", "############", "############", "############", "############", "############",
    };
    World w = ascii_world(corridor);
    std::fill(w.territory.begin(), w.territory.end(), std::uint8_t{0});
    const std::size_t a = add(w, 7, {3, 5});
    const std::size_t b = add(w, 7, {4, 5});
    w.veskers[a].task = task::Go{{10, 5}, false};
    w.veskers[b].task = task::Go{{0, 5}, false};
    ASSERT_TRUE(w.move_vesker(a, 10, 5));
    ASSERT_TRUE(w.move_vesker(b, 0, 5));
    const auto before = w.veskers[a].path;
    run(w, 1);
    // The first in table order re-plans at once.
    EXPECT_NE(w.veskers[a].path, before);
    EXPECT_EQ(w.veskers[a].path.back(), (Pos{10, 5}));
    run(w, 300);
    EXPECT_EQ(w.veskers[a].pos, (Pos{10, 5}));
    EXPECT_EQ(w.veskers[b].pos, (Pos{0, 5}));
    EXPECT_TRUE(w.veskers[a].task.is<task::Idle>());
}

// Each wants the cell the other stands on. Stepping aside together they would meet again and again; the
// one with the higher id steps aside while the other keeps its way, and both arrive.
TEST(Walk, TwoVeskersThatWantEachOthersCellSwapPlaces) {
    World w = open_world(12);
    const std::size_t a = add(w, 7, {5, 5});
    const std::size_t b = add(w, 7, {6, 5});
    w.veskers[a].task = task::Go{{6, 5}, false};
    w.veskers[b].task = task::Go{{5, 5}, false};
    w.veskers[a].path = {{6, 5}};
    w.veskers[b].path = {{5, 5}};
    bool a_kept_its_way = true;
    for (int t = 0; t < 6; ++t) {
        run(w, 1);
        a_kept_its_way = a_kept_its_way && w.veskers[a].path.size() == 1;
    }
    EXPECT_TRUE(a_kept_its_way);
    EXPECT_GT(w.veskers[b].path.size(), 1u);  // b stepped aside
    bool a_arrived = false, b_arrived = false;
    for (int t = 0; t < 200; ++t) {
        run(w, 1);
        a_arrived = a_arrived || w.veskers[a].pos == Pos{6, 5};
        b_arrived = b_arrived || w.veskers[b].pos == Pos{5, 5};
    }
    EXPECT_TRUE(a_arrived);
    EXPECT_TRUE(b_arrived);
}

TEST(Walk, IdleVeskersStepAsideOnlyWhenCrowded) {
    World w = open_world(12);
    const std::size_t lone = add(w, 7, {2, 2});
    const std::size_t other = add(w, 7, {8, 8});
    run(w, 1);
    EXPECT_TRUE(w.veskers[lone].path.empty());
    EXPECT_TRUE(w.veskers[other].path.empty());

    World crowded = open_world(12);
    const std::size_t first = add(crowded, 7, {5, 5});
    const std::size_t second = add(crowded, 7, {5, 5});
    run(crowded, 1);
    // The first one registered keeps the cell; the next one moves off.
    EXPECT_EQ(crowded.veskers[second].path.size(), 1u);
    EXPECT_TRUE(crowded.veskers[second].evading);
    EXPECT_EQ(crowded.veskers[second].wait, 22);
    EXPECT_EQ(grid::distance(crowded.veskers[second].path.front(), {5, 5}), 1u);
    (void)first;
}

TEST(Walk, AVeskerInTheWayLeavesTowardsOpenGround) {
    World w = open_world(12);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            w.footprint[w.grid.index(static_cast<std::uint16_t>(5 + dx),
                                     static_cast<std::uint16_t>(5 + dy))] = true;
    const std::size_t i = add(w, 7, {5, 5});
    w.crowd.count.assign(w.grid.cells(), 0);
    w.crowd.first.assign(w.grid.cells(), crowd::Crowd::NONE);
    EXPECT_EQ(w.evade(i, false), std::optional<Pos>(Pos{6, 5}));
}

// Where an idle vesker may step to, by what stands on and around its cell: "nowhere" is the common answer
// and draws nothing; a stack or footprint under it, or somebody beside it, makes it look for a step. Each
// case from the middle of the map and from its edge, where the neighbours are looked up one by one.
TEST(Walk, EvasionAnswersByWhatStandsAround) {
    struct Case {
        const char* what;
        Pos at;
        bool stack_here, footprint_here, crowded;
        std::vector<Pos> others;  // cells somebody else stands on
        bool moves;
    };
    const std::vector<Case> cases{
        {"alone", {5, 5}, false, false, false, {}, false},
        {"alone at the edge", {0, 5}, false, false, false, {}, false},
        {"alone in a corner", {11, 11}, false, false, false, {}, false},
        {"on a stack", {5, 5}, true, false, false, {}, true},
        {"on a stack at the edge", {5, 0}, true, false, false, {}, true},
        {"on a footprint", {5, 5}, false, true, false, {}, true},
        {"somebody beside, not crowded", {5, 5}, false, false, false, {{6, 6}}, true},
        {"somebody beside at the edge", {0, 5}, false, false, false, {{0, 4}}, true},
        {"somebody two cells off", {5, 5}, false, false, false, {{7, 5}}, false},
        {"crowded, nobody beside", {5, 5}, false, false, true, {}, true},
    };
    for (const Case& c : cases) {
        World w = open_world(12);
        const std::size_t i = add(w, 7, c.at);
        w.crowd.count.assign(w.grid.cells(), 0);
        w.crowd.first.assign(w.grid.cells(), crowd::Crowd::NONE);
        w.crowd.count[w.grid.index(c.at)] = 1;
        for (const Pos o : c.others)
            w.crowd.count[w.grid.index(o)] = 1;
        if (c.stack_here) {
            Stack st;
            st.id = w.new_id();
            st.pos = c.at;
            w.stacks.push_back(st);
        }
        if (c.footprint_here) w.footprint[w.grid.index(c.at)] = true;
        const Rng before = w.rng;
        const std::optional<Pos> to = w.evade(i, c.crowded);
        EXPECT_EQ(to.has_value(), c.moves) << c.what;
        if (to) {
            EXPECT_EQ(grid::distance(*to, c.at), 1u) << c.what;
        } else {
            EXPECT_EQ(w.rng, before) << c.what << ": no draw without a step";
        }
    }
}

// The cells holding stacks are gathered for each look anew: a stack of one world, or of an earlier state of
// the same world, is not seen in the next look.
TEST(Walk, StacksOfAnEarlierLookAreForgotten) {
    const auto lone = [](std::uint16_t size, Pos at, bool stack) {
        World w = open_world(size);
        const std::size_t i = add(w, 7, at);
        w.crowd.count.assign(w.grid.cells(), 0);
        w.crowd.first.assign(w.grid.cells(), crowd::Crowd::NONE);
        if (stack) {
            Stack st;
            st.id = w.new_id();
            st.pos = at;
            w.stacks.push_back(st);
        }
        return std::pair(std::move(w), i);
    };
    auto [a, i] = lone(12, {5, 5}, true);
    EXPECT_TRUE(a.evade(i, false).has_value());
    a.stacks.clear();
    EXPECT_FALSE(a.evade(i, false).has_value());
    auto [b, j] = lone(12, {5, 5}, false);
    EXPECT_FALSE(b.evade(j, false).has_value());
    auto [c, k] = lone(20, {15, 15}, true);
    EXPECT_TRUE(c.evade(k, false).has_value());
    auto [d, m] = lone(12, {5, 5}, false);
    EXPECT_FALSE(d.evade(m, false).has_value());
}

TEST(Walk, CrowdCountsSaturateWithoutDrifting) {
    World w = open_world(12);
    for (int k = 0; k < 300; ++k)
        w.veskers.push_back([&] {
            Vesker v;
            v.id = w.new_id();
            v.kind = 7;
            v.pos = {5, 5};
            v.wait = 1000;
            return v;
        }());
    const std::size_t mover = add(w, 7, {5, 5});
    w.veskers[mover].path = {{6, 5}};
    run(w, 1);
    const std::size_t here = w.grid.index(5, 5);
    EXPECT_EQ(w.crowd.count[here], 255);
    EXPECT_EQ(w.crowd.count[w.grid.index(6, 5)], 1);
    EXPECT_EQ(w.crowd.first[w.grid.index(6, 5)], mover);
    EXPECT_EQ(w.crowd.used, (std::vector<std::uint32_t>{static_cast<std::uint32_t>(here),
                                                        static_cast<std::uint32_t>(w.grid.index(6, 5))}));
    // The next tick rebuilds the table from the cells it used.
    w.veskers.resize(1);
    run(w, 1);
    EXPECT_EQ(w.crowd.count[w.grid.index(6, 5)], 0);
    EXPECT_EQ(w.crowd.count[here], 1);
}

TEST(Walk, IdleCarriersPlayIdleAnimationsFromTimeToTime) {
    auto rules = std::make_shared<testing::WalkRules>();
    rules->idle_anims = {77};
    rules->set_anim_length(77, 5);
    World w = open_world(8, rules);
    w.rng.state = 99;
    const std::size_t carrier = add(w, 1, {2, 2});
    const std::size_t soldier = add(w, 7, {5, 5});
    bool played = false;
    for (int t = 0; t < 3000 && !played; ++t) {
        run(w, 1);
        played = w.veskers[carrier].anim == std::optional<std::uint16_t>(77);
    }
    ASSERT_TRUE(played);
    EXPECT_EQ(w.veskers[carrier].idle, 0);
    EXPECT_GE(w.veskers[carrier].idle_limit, 300);
    EXPECT_LT(w.veskers[carrier].idle_limit, 600);
    EXPECT_FALSE(w.veskers[soldier].anim);
    // A path makes it stop playing.
    w.veskers[carrier].path = {{3, 2}};
    run(w, 1);
    EXPECT_FALSE(w.veskers[carrier].anim);
}

TEST(Walk, AConfinedVeskerOutsideItsLandWalksBack) {
    auto rules = std::make_shared<testing::WalkRules>();
    World w = open_world(12, rules);
    for (std::size_t c = 0; c < w.grid.cells(); ++c)
        w.territory[c] = w.grid.pos_of(c).x < 5 ? 0 : 1;
    const std::size_t i = add(w, 1, {8, 5});
    run(w, 1);
    ASSERT_FALSE(w.veskers[i].path.empty());
    // (4, 1) and (4, 5) are both 4 cells away; the smaller row wins.
    EXPECT_EQ(w.veskers[i].path.back(), (Pos{4, 1}));
    run(w, 60);
    EXPECT_LT(w.veskers[i].pos.x, 5);
}

// The walk home's answer by its definition: every cell of the 97 x 97 square, nearest first, then by row and
// column.
std::optional<Pos> home_by_scan(const World& w, Pos from, std::uint8_t player,
                                const std::vector<std::size_t>& occupied) {
    std::optional<Pos> best;
    std::uint32_t best_d = 0;
    for (int dy = -48; dy <= 48; ++dy)
        for (int dx = -48; dx <= 48; ++dx) {
            const int x = from.x + dx, y = from.y + dy;
            if (!w.grid.contains(x, y)) continue;
            const Pos c{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
            const std::size_t ci = w.grid.index(c);
            if (w.territory[ci] != player || w.blocked[ci]) continue;
            if (std::find(occupied.begin(), occupied.end(), ci) != occupied.end()) continue;
            const std::uint32_t d = grid::distance(from, c);
            if (!best || d < best_d) {
                best = c;
                best_d = d;
            }
        }
    return best;
}

TEST(Walk, AConfinedVeskerOutsideItsLandHeadsForTheNearestFreeCellOfIt) {
    struct Case {
        const char* what;
        Pos at;
        std::uint64_t seed;
        int patches;  // random patches of land; 0: the land is one far corner
    };
    const Case cases[] = {
        {"scattered patches", {60, 60}, 1, 12},          {"a few patches", {60, 60}, 2, 3},
        {"near the map's edge", {3, 110}, 3, 6},         {"one patch", {20, 90}, 4, 1},
        {"land only beyond the square", {10, 10}, 5, 0}, {"many patches", {70, 40}, 6, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto rules = std::make_shared<testing::WalkRules>();
        World w = open_world(120, rules);
        std::fill(w.territory.begin(), w.territory.end(), std::uint8_t{1});
        testkit::TestRng rng(c.seed);
        if (c.patches == 0)
            for (std::uint16_t y = 100; y < 120; ++y)
                for (std::uint16_t x = 100; x < 120; ++x)
                    w.territory[w.grid.index(x, y)] = 0;
        for (int k = 0; k < c.patches; ++k) {
            const int px = static_cast<int>(rng.below(120)), py = static_cast<int>(rng.below(120));
            const int r = 1 + static_cast<int>(rng.below(3));
            for (int y = py - r; y <= py + r; ++y)
                for (int x = px - r; x <= px + r; ++x)
                    if (w.grid.contains(x, y) &&
                        grid::distance(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                                       static_cast<std::uint16_t>(px),
                                       static_cast<std::uint16_t>(py)) <= static_cast<std::uint32_t>(r))
                        w.territory[w.grid.index(static_cast<std::uint16_t>(x),
                                                 static_cast<std::uint16_t>(y))] = 0;
        }
        w.territory[w.grid.index(c.at)] = 1;
        const std::size_t i = add(w, 1, c.at);
        // The nearest cells are taken: one blocked, one with a vesker on it.
        std::vector<std::size_t> occupied;
        if (const auto first = home_by_scan(w, c.at, 0, occupied)) {
            w.set_blocked(w.grid.index(*first), true);
            if (const auto second = home_by_scan(w, c.at, 0, occupied)) {
                add(w, 1, *second);
                occupied.push_back(w.grid.index(*second));
            }
        }
        w.update_regions();
        const auto expected = home_by_scan(w, c.at, 0, occupied);
        ++w.tick;
        w.walk_step();
        if (!expected) {
            EXPECT_TRUE(w.veskers[i].path.empty());
            EXPECT_EQ(w.veskers[i].wait, 30);
            continue;
        }
        ASSERT_FALSE(w.veskers[i].path.empty());
        EXPECT_EQ(w.veskers[i].path.back(), *expected);
    }
}

TEST(Walk, WorldsWithTheSameStartWalkAlike) {
    const auto make = [] {
        World w = open_world(32);
        testkit::TestRng rng(5);
        for (int k = 0; k < 60; ++k) {
            const auto x = static_cast<std::uint16_t>(rng.below(32)),
                       y = static_cast<std::uint16_t>(rng.below(32));
            w.add_vesker(static_cast<std::uint8_t>(1 + k % 7), 0, x, y);
        }
        for (int k = 0; k < 40; ++k) {
            const auto x = static_cast<std::uint16_t>(rng.below(32)),
                       y = static_cast<std::uint16_t>(rng.below(32));
            w.set_blocked(w.grid.index(x, y), true);
        }
        w.update_regions();
        for (std::size_t i = 0; i < w.veskers.size(); i += 2) {
            const auto x = static_cast<std::uint16_t>(rng.below(32)),
                       y = static_cast<std::uint16_t>(rng.below(32));
            w.veskers[i].task = task::Go{{x, y}, false};
            w.move_near(i, x, y, 1);
        }
        return w;
    };
    World a = make(), b = make();
    run(a, 600);
    run(b, 600);
    EXPECT_EQ(a.veskers, b.veskers);
    EXPECT_EQ(a.rng, b.rng);
    EXPECT_EQ(a.crowd, b.crowd);
    EXPECT_EQ(a.stack_points(), b.stack_points());
}

// ---- walkers that meet head-on ----

// A wall across the map with a one-cell gap at (7, 7). North of it a building: its ground 'B' beside the
// gap's mouth, its output pile of stone at the mouth; south of it two input piles.
const std::vector<std::string> GAP_MAP{
    "................", "................", "................", "................",
    "................", ".....BB.........", ".....BB.........", "#######.########",
    "................", "................", "................", "................",
    "................", "................", "................", "................",
};

// One carrier fetches stone from the pile at the gap for the south, another brings stone from the north
// through the gap: they meet head-on at the pile, in either order of their ids and at every phase of their
// steps. Both errands end within a bound, and each good arrives.
TEST(HeadOn, TwoCarriersMeetingAtAPileInAOneCellGapBothFinish) {
    struct Case {
        grid::Pos pile;
        std::uint16_t fetcher_x, deliverer_x;  // rows 12 and 1
        bool fetcher_first;                    // the fetching carrier has the lower id
        int delay;                             // ticks the delivering carrier starts later
    };
    std::vector<Case> cases;
    for (const grid::Pos pile : {grid::Pos{7, 6}, grid::Pos{8, 6}})
        for (const int dx : {0, 2})
            for (const bool first : {true, false})
                for (int delay = 0; delay <= 30; delay += 2)
                    cases.push_back({pile, static_cast<std::uint16_t>(4 + dx),
                                     static_cast<std::uint16_t>(7 + dx), first, delay});
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "pile (" << c.pile.x << ", " << c.pile.y << "), fetcher from x " << c.fetcher_x
                     << ", fetcher first " << c.fetcher_first << ", delay " << c.delay);
        std::vector<std::string> rows = GAP_MAP;
        World w = testing::economy_world(rows);
        for (std::uint16_t y = 0; y < 16; ++y)
            for (std::uint16_t x = 0; x < 16; ++x)
                if (rows[y][x] == 'B') {
                    w.set_blocked(w.grid.index(x, y), true);
                    w.footprint[w.grid.index(x, y)] = true;
                }
        w.update_regions();
        const std::uint32_t north = testing::add_building(w, {5, 5}, {testing::output_pile(c.pile, 3, 4)});
        const std::uint32_t south = testing::add_building(
            w, {8, 13}, {testing::input_pile({6, 13}, 3), testing::input_pile({10, 13}, 3)});
        const grid::Pos fetcher_at{c.fetcher_x, 12}, deliverer_at{c.deliverer_x, 1};
        std::size_t fetcher, deliverer;
        if (c.fetcher_first) {
            fetcher = testing::add_carrier(w, fetcher_at);
            deliverer = testing::add_carrier(w, deliverer_at);
        } else {
            deliverer = testing::add_carrier(w, deliverer_at);
            fetcher = testing::add_carrier(w, fetcher_at);
        }
        // Carrying already, so that the errand goes to the other one.
        w.veskers[deliverer].carrying = 3;
        ASSERT_TRUE(w.send_carrier(0, source::Pile{north, 0}, dest::Pile{south, 0}, 3));
        testing::pile_of(w, south, 0).reserved = 1;
        ASSERT_TRUE(w.veskers[fetcher].task.is<task::Fetch>());
        run(w, c.delay);
        w.veskers[deliverer].task = task::Deliver{dest::Pile{south, 1}, 3};
        testing::pile_of(w, south, 1).reserved = 1;
        ASSERT_TRUE(w.move_onto(deliverer, 10, 13));
        EXPECT_TRUE(testing::run_errands(w, 600));
        EXPECT_EQ(testing::pile_of(w, south, 0).amount, 1);
        EXPECT_EQ(testing::pile_of(w, south, 1).amount, 1);
        EXPECT_EQ(testing::pile_of(w, north, 0).amount, 3);
    }
}

// Rows of a 16 x 16 map: open land above and below walls, joined by a one-cell way down column 7.
std::vector<std::string> narrow_map(int from_row, int to_row, bool dead_end) {
    std::vector<std::string> rows(16, std::string(16, '.'));
    for (int y = from_row; y <= to_row; ++y)
        rows[static_cast<std::size_t>(y)] = "#######.########";
    if (dead_end)
        for (int y = to_row + 1; y < 16; ++y)
            rows[static_cast<std::size_t>(y)] = std::string(16, '#');
    return rows;
}

// Two walkers that must pass each other where there is room for one: a gap in a wall, a corridor, a dead
// end that one leaves while the other goes in. Whoever has the lower id and whenever they meet, both get
// where they are going.
TEST(HeadOn, WalkersMeetingWhereOnlyOneFitsBothArrive) {
    struct Place {
        const char* what;
        std::vector<std::string> rows;
        Pos a_from, a_to, b_from, b_to;
    };
    const std::vector<Place> places{
        {"a gap in a wall", narrow_map(7, 7, false), {7, 2}, {7, 12}, {7, 12}, {7, 2}},
        {"a corridor", narrow_map(5, 10, false), {7, 2}, {7, 13}, {7, 13}, {7, 2}},
        {"a dead end", narrow_map(5, 10, true), {7, 1}, {7, 10}, {7, 9}, {7, 1}},
        {"a dead end, entered at a slant", narrow_map(5, 10, true), {6, 4}, {7, 10}, {7, 9}, {8, 1}},
    };
    for (const Place& p : places)
        for (const std::uint8_t kind : {std::uint8_t{1}, std::uint8_t{7}})
            for (const bool a_first : {true, false})
                for (const int delay : {0, 4, 9, 13}) {
                    SCOPED_TRACE(::testing::Message() << p.what << ", kind " << int{kind} << ", a first "
                                                      << a_first << ", delay " << delay);
                    World w = ascii_world(p.rows);
                    std::fill(w.territory.begin(), w.territory.end(), std::uint8_t{0});
                    std::size_t a, b;
                    if (a_first) {
                        a = add(w, kind, p.a_from);
                        b = add(w, kind, p.b_from);
                    } else {
                        b = add(w, kind, p.b_from);
                        a = add(w, kind, p.a_from);
                    }
                    w.veskers[a].task = task::Go{p.a_to, false};
                    ASSERT_TRUE(w.move_vesker(a, p.a_to.x, p.a_to.y));
                    run(w, delay);
                    w.veskers[b].task = task::Go{p.b_to, false};
                    ASSERT_TRUE(w.move_vesker(b, p.b_to.x, p.b_to.y));
                    bool a_there = false, b_there = false;
                    for (int t = 0; t < 600 && !(a_there && b_there); ++t) {
                        run(w, 1);
                        a_there = a_there || (w.veskers[a].pos == p.a_to && w.veskers[a].path.empty());
                        b_there = b_there || (w.veskers[b].pos == p.b_to && w.veskers[b].path.empty());
                    }
                    EXPECT_TRUE(a_there);
                    EXPECT_TRUE(b_there);
                }
}

// A unit standing idle where a walker must pass never moves on its own: in a gap, a corridor, or on a way
// across a row of trees that grew after the way was planned, the walker cannot go round it and would step
// aside and come back for good. It asks the unit to make room, whatever the unit is or carries, and gets
// where it is going.
TEST(HeadOn, AUnitStandingIdleInANarrowWayMakesRoom) {
    struct Place {
        const char* what;
        std::vector<std::string> rows;
        Pos stands;
        int trees_row = -1;  // blocked across the map once the walker's way is planned
        Pos to{7, 14};
    };
    const std::vector<Place> places{
        {"a gap in a wall", narrow_map(7, 7, false), {7, 7}},
        {"a corridor", narrow_map(4, 11, false), {7, 8}},
        {"a corridor's mouth", narrow_map(4, 11, false), {7, 4}},
        {"trees grown across the way", std::vector<std::string>(16, std::string(16, '.')), {7, 8}, 8},
        {"the end of a dead end the walker goes to", narrow_map(5, 10, true), {7, 10}, -1, {7, 10}},
        {"a dead end's mouth", narrow_map(5, 10, true), {7, 5}, -1, {7, 10}},
    };
    for (const Place& p : places)
        for (const std::uint8_t kind : {std::uint8_t{1}, std::uint8_t{7}})
            for (const bool carrying : {false, true})
                for (const bool idle_first : {true, false}) {
                    SCOPED_TRACE(::testing::Message()
                                 << p.what << ", standing kind " << int{kind} << ", carrying " << carrying
                                 << ", idle first " << idle_first);
                    World w = ascii_world(p.rows);
                    std::fill(w.territory.begin(), w.territory.end(), std::uint8_t{0});
                    const Pos from{7, 1}, to = p.to;
                    std::size_t idle, walker;
                    if (idle_first) {
                        idle = add(w, kind, p.stands);
                        walker = add(w, 7, from);
                    } else {
                        walker = add(w, 7, from);
                        idle = add(w, kind, p.stands);
                    }
                    if (carrying) w.veskers[idle].carrying = 3;
                    w.veskers[walker].task = task::Go{to, false};
                    ASSERT_TRUE(w.move_vesker(walker, to.x, to.y));
                    if (p.trees_row >= 0)
                        for (std::uint16_t x = 0; x < 16; ++x)
                            w.set_blocked(w.grid.index(x, static_cast<std::uint16_t>(p.trees_row)), true);
                    bool there = false;
                    for (int t = 0; t < 600 && !there; ++t) {
                        run(w, 1);
                        there = w.veskers[walker].pos == to && w.veskers[walker].path.empty();
                    }
                    EXPECT_TRUE(there);
                    EXPECT_TRUE(w.veskers[idle].task.is<task::Idle>());
                    EXPECT_EQ(w.veskers[idle].carrying.has_value(), carrying);
                }
}

// Walkers that want each other's cells where none of them has room to step aside (a closed pocket, a door
// with a queue behind each) pass each other: the ring turns by a step at once.
TEST(HeadOn, ARingWithNoRoomAtAllTurnsAtOnce) {
    const std::vector<std::vector<Pos>> rings{
        {Pos{7, 7}, Pos{7, 8}},
        {Pos{7, 7}, Pos{8, 7}, Pos{8, 8}},
    };
    for (const std::vector<Pos>& cells : rings) {
        SCOPED_TRACE(cells.size());
        std::vector<std::string> rows(16, std::string(16, '#'));
        for (const Pos c : cells)
            rows[c.y][c.x] = '.';
        World w = ascii_world(rows);
        std::fill(w.territory.begin(), w.territory.end(), std::uint8_t{0});
        std::vector<std::size_t> at;
        for (const Pos c : cells)
            at.push_back(add(w, 7, c));
        for (std::size_t k = 0; k < cells.size(); ++k) {
            const Pos to = cells[(k + 1) % cells.size()];
            w.veskers[at[k]].task = task::Go{to, false};
            w.veskers[at[k]].path = {to};
        }
        std::vector<bool> arrived(cells.size(), false);
        for (int t = 0; t < 100; ++t) {
            run(w, 1);
            for (std::size_t k = 0; k < cells.size(); ++k)
                arrived[k] = arrived[k] || w.veskers[at[k]].pos == cells[(k + 1) % cells.size()];
        }
        EXPECT_EQ(arrived, std::vector<bool>(cells.size(), true));
    }
}

// Three walkers round a triangle, each wanting the next one's cell: the lowest id keeps its way while the
// others make room, and all three arrive.
TEST(HeadOn, ARingOfThreeOpensAtItsLowestId) {
    const std::array<Pos, 3> cells{Pos{5, 5}, Pos{6, 5}, Pos{6, 6}};
    for (std::size_t keeper = 0; keeper < 3; ++keeper) {
        SCOPED_TRACE(keeper);
        World w = open_world(12);
        std::array<std::size_t, 3> at{};
        // Walker k stands on cells[k] and wants cells[k + 1]; the one added first has the lowest id.
        for (std::size_t n = 0; n < 3; ++n) {
            const std::size_t k = (keeper + n) % 3;
            at[k] = add(w, 7, cells[k]);
        }
        for (std::size_t k = 0; k < 3; ++k) {
            const Pos to = cells[(k + 1) % 3];
            w.veskers[at[k]].task = task::Go{to, false};
            w.veskers[at[k]].path = {to};
        }
        bool kept = true;
        std::array<bool, 3> arrived{};
        for (int t = 0; t < 300; ++t) {
            run(w, 1);
            for (std::size_t k = 0; k < 3; ++k)
                arrived[k] = arrived[k] || w.veskers[at[k]].pos == cells[(k + 1) % 3];
            if (!arrived[keeper]) kept = kept && w.veskers[at[keeper]].path.size() == 1;
        }
        EXPECT_TRUE(kept) << "the lowest id never steps aside";
        EXPECT_EQ(arrived, (std::array<bool, 3>{true, true, true}));
    }
}

}  // namespace
}  // namespace qx::sim
