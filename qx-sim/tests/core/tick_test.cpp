#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "movement/walk_digest.hpp"
#include "qx/formats/map.hpp"
#include "qx/sim/core/setup.hpp"
#include "qx/sim/core/tick.hpp"
#include "qx/sim/save/codec.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "qx/testkit/world256.hpp"

namespace {

using namespace qx::sim;

// Object 9 is a sign; animation 3 lasts 30 ticks for race 1 only.
struct TickRules : qx::testkit::SimRules {
    TickRules() {
        sign_objects = {9};
        set_anim_length(1, 3, 30);
    }
};

struct TickTest : ::testing::Test {
    World w = qx::testkit::sim_world(16, 2);
    std::shared_ptr<TickRules> rules = std::make_shared<TickRules>();
    void SetUp() override {
        w.rules = rules;
        w.players[1].race = 1;
        w.regions_dirty = false;
    }
    void run(int ticks) {
        for (int i = 0; i < ticks; ++i)
            w.step();
    }
};

TEST_F(TickTest, TickStartsByCountingAndClearingSounds) {
    w.sounds.emplace_back(std::uint16_t{4}, Pos{1, 1});
    w.messages.push_back(Message{0, 1, {}, 0});
    w.step();
    EXPECT_EQ(w.tick, 1u);
    EXPECT_TRUE(w.sounds.empty());
    EXPECT_EQ(w.messages.size(), 1u);
}

TEST_F(TickTest, EffectsSoundOnTheirFirstTickUnlessTheyAlreadyEnded) {
    w.effects.push_back(Effect{.kind = 1, .pos = {2, 2}, .start = 1, .end = 5, .sound = 7});
    w.effects.push_back(Effect{.kind = 2, .pos = {3, 3}, .start = 1, .end = 1, .sound = 8});
    w.effects.push_back(Effect{.kind = 3, .pos = {4, 4}, .start = 2, .end = 9, .sound = 0});
    w.step();
    ASSERT_EQ(w.effects.size(), 2u);
    EXPECT_EQ(w.sounds, (std::vector<std::pair<std::uint16_t, Pos>>{{7, {2, 2}}}));
    w.step();
    EXPECT_TRUE(w.sounds.empty());
    run(3);
    ASSERT_EQ(w.effects.size(), 1u);
    EXPECT_EQ(w.effects[0].kind, 3);
}

TEST_F(TickTest, CutCellsLoseTheirObjectWhenTheCountRunsOut) {
    for (std::uint16_t x = 0; x < 3; ++x)
        w.grid.object[w.grid.index(x, 0)] = 5;
    w.cut = {{{0, 0}, 0}, {{1, 0}, 1}, {{2, 0}, 2}};
    w.step();
    EXPECT_EQ(w.grid.object[w.grid.index(0, 0)], 0);
    EXPECT_EQ(w.grid.object[w.grid.index(1, 0)], 0);
    EXPECT_EQ(w.grid.object[w.grid.index(2, 0)], 5);
    EXPECT_EQ(w.cut, (std::vector<std::pair<Pos, std::uint16_t>>{{{2, 0}, 1}}));
    w.step();
    EXPECT_EQ(w.grid.object[w.grid.index(2, 0)], 0);
    EXPECT_TRUE(w.cut.empty());
}

TEST_F(TickTest, AngelsLastTheirAnimationOrTwelveTicks) {
    w.angels.push_back(Angel{{1, 1}, 0, 3, 0});  // race 0 knows no length: 12
    w.angels.push_back(Angel{{2, 2}, 1, 3, 0});  // race 1: 30
    run(11);
    EXPECT_EQ(w.angels.size(), 2u);
    w.step();
    ASSERT_EQ(w.angels.size(), 1u);
    EXPECT_EQ(w.angels[0].player, 1);
    run(17);
    EXPECT_EQ(w.angels.size(), 1u);
    w.step();
    EXPECT_TRUE(w.angels.empty());
}

TEST_F(TickTest, SignsExpireAndClearOnlySignObjects) {
    w.grid.object[w.grid.index(1, 1)] = 9;
    w.grid.object[w.grid.index(2, 1)] = 4;  // replaced by something else meanwhile
    w.signs = {{{1, 1}, 2}, {{2, 1}, 2}, {{3, 1}, 50}};
    w.step();
    EXPECT_EQ(w.signs.size(), 3u);
    w.step();
    EXPECT_EQ(w.grid.object[w.grid.index(1, 1)], 0);
    EXPECT_EQ(w.grid.object[w.grid.index(2, 1)], 4);
    EXPECT_EQ(w.signs, (std::vector<std::pair<Pos, std::uint64_t>>{{{3, 1}, 50}}));
}

TEST_F(TickTest, FelledRestsAndRevealsAndEmptyStacksAreCleared) {
    w.felled.push_back(Felled{{1, 1}, 3, felled_stage::Rest{}, 0});
    w.felled.push_back(Felled{{2, 1}, 3, felled_stage::Falling{}, 0});
    w.reveals = {{3, {1, 1}, 0}, {9, {1, 1}, 1}};
    w.stacks = {Stack{1, 2, 0, {1, 1}, 0, 0}, Stack{2, 2, 0, {1, 2}, 1, 0}, Stack{3, 2, 4, {1, 3}, 0, 0}};
    w.step();
    EXPECT_EQ(w.stacks.size(), 2u);
    EXPECT_EQ(w.stacks[0].id, 2u);
    run(2);
    EXPECT_EQ(w.reveals.size(), 1u);
    const auto before = w.object_version;
    run(554);
    EXPECT_EQ(w.felled.size(), 2u);
    w.step();  // tick 558
    EXPECT_EQ(w.felled.size(), 1u);
    EXPECT_EQ(w.object_version, before + 1);
}

TEST_F(TickTest, PlantsGrowThroughThreeStages) {
    rules->crop_growth[7] = 9;  // stage length 3
    w.plant(4, 4, 7, 9);
    const std::size_t c = w.grid.index(4, 4);
    const auto v0 = w.object_version;
    std::vector<std::uint32_t> versions;
    for (int i = 0; i < 10; ++i) {
        w.step();
        versions.push_back(w.object_version - v0);
    }
    // 9 -> 8 (stage 1 -> 1), ..., 6 -> 5 (1 -> 2), 3 -> 2 (2 -> 3), 1 -> 0 (done).
    EXPECT_EQ(versions, (std::vector<std::uint32_t>{0, 0, 1, 1, 1, 2, 2, 2, 3, 3}));
    EXPECT_EQ(w.growth[c], 0);
    EXPECT_TRUE(w.growing.empty());
}

TEST(TickTrails, FadingVisitsOneCellPerTickOnA45Map) {
    World w = qx::testkit::sim_world(45, 1);
    w.regions_dirty = false;
    w.grid.ground.assign(w.grid.cells(), 29);
    w.wear.assign(w.grid.cells(), 11);
    w.step();
    EXPECT_EQ(w.wear_cursor, (std::pair<std::uint16_t, std::uint16_t>{13, 0}));
    EXPECT_EQ(w.wear[w.grid.index(13, 0)], 10);
    EXPECT_EQ(w.grid.ground[w.grid.index(13, 0)], 28);
    EXPECT_EQ(w.ground_version, 1u);
    w.step();
    w.step();
    w.step();  // 26, 39, then 52 - 45 = 7 on the next row
    EXPECT_EQ(w.wear_cursor, (std::pair<std::uint16_t, std::uint16_t>{7, 1}));

    World small = qx::testkit::sim_world(44, 1);
    small.regions_dirty = false;
    small.wear.assign(small.grid.cells(), 5);
    small.grid.ground.assign(small.grid.cells(), 16);
    for (int i = 0; i < 50; ++i)
        small.step();
    EXPECT_EQ(small.wear, std::vector<std::uint8_t>(small.grid.cells(), 5));
}

TEST_F(TickTest, AnimalsReturnOncePerMinuteFromTheCursor) {
    w.animal_spawns = {{1, {1, 1}}, {2, {2, 2}}, {3, {3, 3}}};
    w.respawn_cursor = 1;
    w.blocked[w.grid.index(2, 2)] = true;
    run(844);
    EXPECT_TRUE(w.animals.empty());
    const auto id = w.next_id;
    w.step();
    ASSERT_EQ(w.animals.size(), 1u);
    EXPECT_EQ(w.animals[0].kind, 3);
    EXPECT_EQ(w.animals[0].home, (Pos{3, 3}));
    EXPECT_EQ(w.animals[0].id, id);
    EXPECT_LT(w.animals[0].wait, 60);
    EXPECT_EQ(w.respawn_cursor, 0u);
    run(845);
    ASSERT_EQ(w.animals.size(), 2u);
    EXPECT_EQ(w.respawn_cursor, 1u);
    // Held by hunters, the animals draw nothing themselves.
    for (Animal& a : w.animals)
        a.state = animal_state::Hunted{};
    const Rng rng = w.rng;
    run(845);  // every place taken or blocked: nothing moves
    EXPECT_EQ(w.animals.size(), 2u);
    EXPECT_EQ(w.respawn_cursor, 1u);
    EXPECT_EQ(w.rng, rng);
}

TEST_F(TickTest, DirtyRegionsWaitForAnEvenTick) {
    w.regions_dirty = true;
    w.step();
    EXPECT_TRUE(w.regions_dirty);
    w.step();
    EXPECT_FALSE(w.regions_dirty);
}

TEST(TickDeterminism, TwoWorldsStayEqualOverTwoThousandTicks) {
    const auto build = [] {
        World w = qx::testkit::sim_world(48, 2);
        auto rules = std::make_shared<TickRules>();
        rules->crop_growth[7] = 120;
        w.rules = rules;
        for (std::uint16_t i = 0; i < 40; ++i) {
            w.plant(static_cast<std::uint16_t>(i % 48), static_cast<std::uint16_t>(i / 2), 7, 120);
            w.add_vesker(1, static_cast<std::uint8_t>(i % 2), i, 30);
        }
        w.grid.ground.assign(w.grid.cells(), 28);
        w.wear.assign(w.grid.cells(), 20);
        w.animal_spawns = {{1, {5, 5}}, {2, {40, 40}}};
        for (std::uint64_t t = 1; t < 40; ++t)
            w.effects.push_back(
                Effect{.kind = 1, .pos = {3, 3}, .start = t * 40, .end = t * 40 + 7, .sound = 2});
        return w;
    };
    World a = build();
    World b = build();
    for (int t = 0; t < 2000; ++t) {
        a.step();
        b.step();
        if (t % 250 == 0) {
            ASSERT_EQ(debug_text(a), debug_text(b)) << t;
        }
    }
    EXPECT_EQ(debug_text(a), debug_text(b));
    EXPECT_EQ(a.tick, 2000u);
    EXPECT_EQ(a.animals.size(), 2u);
}

// Two worlds made from the same map and setup, fed the same commands and the same walking orders, compared
// through the records' declarations.
TEST(TickDeterminism, WorldsFromOneSetupStayEqualUnderCommandsAndWalking) {
    qx::testkit::MapDesc d(40);
    d.landscape.fill(1, 20);
    for (std::uint32_t y = 10; y < 30; ++y)
        d.landscape.set(20, y, 1, 4);  // a water wall with a gap at the top and bottom
    d.players = {qx::formats::MapPlayer{0, 8, 8, "A"}, qx::formats::MapPlayer{1, 30, 30, "B"}};
    for (std::uint16_t i = 0; i < 60; ++i)
        d.veskers.push_back(qx::formats::MapVesker{static_cast<std::uint16_t>(2 + i % 30),
                                                   static_cast<std::uint16_t>(2 + i / 30 * 30), 1,
                                                   static_cast<std::uint8_t>(1 + i % 2)});
    qx::formats::MapBuilding house;
    house.x = 5;
    house.y = 5;
    house.kind = 3;
    house.player = 1;
    d.buildings = {house};
    const auto bytes = qx::testkit::write_map(d);
    const auto build = [&] {
        auto file = qx::formats::MapFile::parse(bytes, qx::testkit::TEST_MAP_KEY);
        qx::sim::Setup setup;
        setup.players.resize(2);
        setup.players[1].kit = {{1, 4, 5}, {2, 1, 6}};
        auto w = World::from_setup(*file, std::make_shared<TickRules>(), 0, setup);
        EXPECT_TRUE(w.has_value());
        return std::move(*w);
    };
    World a = build();
    World b = build();
    ASSERT_EQ(debug_text(a), debug_text(b));
    qx::testkit::TestRng orders(5);
    for (int t = 0; t < 2000; ++t) {
        if (t % 40 == 0) {
            const auto cmd = Command{command::SetStopped{0, a.buildings[0].id, t % 80 == 0}};
            a.submit(cmd);
            b.submit(cmd);
            const std::size_t v = orders.below(static_cast<std::uint32_t>(a.veskers.size()));
            const auto x = static_cast<std::uint16_t>(orders.below(40));
            const auto y = static_cast<std::uint16_t>(orders.below(40));
            EXPECT_EQ(a.move_vesker(v, x, y), b.move_vesker(v, x, y));
        }
        a.step();
        b.step();
        if (t % 500 == 0) {
            ASSERT_EQ(debug_text(a), debug_text(b)) << t;
        }
    }
    EXPECT_EQ(debug_text(a), debug_text(b));
    const World start = build();
    std::size_t moved = 0;
    for (std::size_t i = 0; i < a.veskers.size(); ++i)
        moved += a.veskers[i].pos != start.veskers[i].pos;
    EXPECT_GT(moved, 10u);  // the orders really made units walk
    EXPECT_EQ(a.outcomes.size(), 50u);
    EXPECT_EQ(a.outcomes, b.outcomes);
}

// Rows whose rules have not landed run empty operations; the row table says which ones are finished.
TEST(TickRows, TheBuiltRowsAreListed) {
    const auto rows = tick_rows();
    ASSERT_EQ(rows.size(), 40u);
    std::vector<int> built;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k].number, k + 1);
        if (rows[k].built) built.push_back(rows[k].number);
    }
    EXPECT_EQ(built, (std::vector<int>{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                       15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                                       29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40}));
}

// The walking benchmark's world ends in exactly the state it reached before the walk step was made faster
// (the digests were taken then; 500 ticks keep the test short under the sanitizers, and the 2,000-tick state
// hashes of both versions were compared when the change was made). Taken again when two units meeting
// head-on stopped stepping aside together: the lower id now waits for the other. Taken again when walkers
// that wait for each other in a ring let one of them make room (the one with the shortest way off the
// other's way) while the others wait. Taken again when a unit standing idle where a walker has no way round
// it makes room, and when a ring in which nobody has room turns by a step at once.
TEST(TickDeterminism, TheWalkingWorldEndsAsBeforeTheSpeedWork) {
    World w = qx::testkit::world256();
    qx::testkit::TestRng rng(11);
    for (int t = 1; t <= 500; ++t) {
        qx::testkit::send_idle_walkers(w, rng);
        w.step();
        if (t == 100) {
            ASSERT_EQ(qx::sim::test::walk_digest(w), 0xd4945db332623a02ULL);
        }
    }
    EXPECT_EQ(qx::sim::test::walk_digest(w), 0x9c47e0cb6b804bcfULL);
}

}  // namespace
