/*
 * Runs the scene's water life over a 64 x 64 map and checks when and where jumps start, which ones
 * are refused and when they are removed. water_scene builds the map and its sprite set,
 * flood_blocks turns part of it into water, and run moves the clock on and collects the jumps. The
 * state lies in s.water: the seed, the last tick handled and the running jumps. Each draw advances
 * the seed, so the number and order of draws are part of the behaviour under test.
 */
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "qx/render/scene.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "qx/testkit/sprite_writer.hpp"

namespace {

using qx::render::scene::Jump;
using qx::render::scene::MapScene;
namespace testkit = qx::testkit;

constexpr std::size_t JUMP_FRAMES = 50;  // a jump lasts 100 ticks

// A 64 x 64 land map with sprite set 8 of two jobs, six directions of 50 frames each; no fog.
MapScene water_scene() {
    MapScene s;
    s.world = testkit::sim_world(64);
    s.size = 64;
    s.fog = false;
    auto rules = std::make_shared<qx::data::rules::Rules>();
    // The fish cases rest on this limit: a resource of 5 gives no jump, 6 does.
    rules->fish_min = 5;
    s.tables = rules;
    testkit::SpriteSetWriter w;
    std::vector<std::uint16_t> colours(256, 0x7FFF);
    const std::size_t first = w.add_colours(colours);
    const std::uint8_t pixel[] = {7};
    const auto image = testkit::SpriteImage::from_indices(1, 1, pixel);
    // Only jobs 0 and 1 and directions 0 to 5 get frames, so a jump with job 5 or direction 6
    // finds none.
    for (std::size_t j = 0; j < 2; ++j) {
        w.begin_job();
        w.set_palette(j, first);
        for (int d = 0; d < 6; ++d) {
            w.begin_direction();
            for (std::size_t i = 0; i < JUMP_FRAMES; ++i)
                w.add_image(image);
        }
    }
    auto set = w.finish().open();
    // An ASSERT would not compile here, because it returns without a value and this function
    // returns a scene.
    EXPECT_TRUE(set);
    s.frames.sets.emplace(8, std::move(*set));
    s.water.swimmers = {0};
    return s;
}

// Water on the first `count` points of every 16 x 16 block, in the block's row order.
void flood_blocks(MapScene& s, std::size_t count) {
    // A count of 201 fills rows 0 to 11 of a block, 192 points, and nine points of row 12.
    for (std::uint32_t y = 0; y < s.size; ++y)
        for (std::uint32_t x = 0; x < s.size; ++x)
            if ((y % 16) * 16 + x % 16 < count) s.world.grid.ground[std::size_t{y} * s.size + x] = 5;
}

// Every jump started over `ticks` ticks with the view over blocks 0..3 (world pixel 480, 480).
std::set<std::tuple<std::uint64_t, std::uint16_t, std::uint16_t>> run(MapScene& s, std::uint64_t ticks,
                                                                      float vx = 480, float vy = 480) {
    // A jump lasts 100 ticks and the clock moves by 20, so the same jump turns up after several
    // steps; the set keeps it once.
    std::set<std::tuple<std::uint64_t, std::uint16_t, std::uint16_t>> started;
    // The limit is an absolute tick and not a duration: a second call on the same scene needs a
    // higher one, or it does nothing.
    while (s.world.tick < ticks) {
        s.world.tick += 20;
        s.water_life_step(vx, vy);
        for (const Jump& j : s.water.jumps)
            started.emplace(j.tick, j.x, j.y);
    }
    return started;
}

TEST(WaterLife, TheGeneratorSequenceIsGolden) {
    std::uint32_t seed = qx::render::scene::WATER_SEED;
    // Braces evaluate their elements from left to right, so the four draws are made in the order
    // in which they are stored.
    const std::uint32_t draws[] = {qx::render::scene::water_draw(seed), qx::render::scene::water_draw(seed),
                                   qx::render::scene::water_draw(seed), qx::render::scene::water_draw(seed)};
    EXPECT_EQ(draws[0], 22870u);
    EXPECT_EQ(draws[1], 62099u);
    EXPECT_EQ(draws[2], 53998u);
    EXPECT_EQ(draws[3], 7684u);
    // The seed after four draws is checked too, as it decides every later draw.
    EXPECT_EQ(seed, 503599409u);
}

TEST(WaterLife, LargeJumpsNeedMoreThanTwoHundredWaterPointsInTheBlock) {
    MapScene few = water_scene();
    flood_blocks(few, 200);
    EXPECT_TRUE(run(few, 3000).empty());

    MapScene enough = water_scene();
    flood_blocks(enough, 201);
    const auto jumps = run(enough, 3000);
    ASSERT_FALSE(jumps.empty());
    for (const auto& [tick, x, y] : jumps) {
        // Large jumps start on multiples of 11, although run moves the clock by 20.
        EXPECT_EQ(tick % 11, 0u);
        EXPECT_LT(y % 16, 12 + 0u) << "the 5 x 5 square lies in the water rows";
        EXPECT_EQ(enough.world.grid.ground[std::size_t{y} * 64 + x], 5);
    }

    // Under the fog, water nobody has seen shows no jump.
    MapScene fogged = water_scene();
    flood_blocks(fogged, 201);
    fogged.fog = true;
    EXPECT_TRUE(run(fogged, 3000).empty());
}

TEST(WaterLife, AMissingMonsterJobEndsTheAttemptAfterTheDraws) {
    // A seed whose third draw (after the two block draws) picks the monster.
    std::uint32_t seed = 1;
    for (;; ++seed) {
        // water_draw advances the seed it is given, so the search draws from a copy and keeps the
        // starting value.
        std::uint32_t probe = seed;
        qx::render::scene::water_draw(probe);
        qx::render::scene::water_draw(probe);
        if (qx::render::scene::water_draw(probe) % 100 == 0) break;
    }
    MapScene s = water_scene();
    flood_blocks(s, 256);
    s.water.seed = seed;
    // Exactly one tick is due. 11 is a multiple of 11 but not of 3, so a large jump is tried and
    // no fish.
    s.water.last_tick = 10;
    s.world.tick = 11;
    s.water_life_step(480, 480);
    EXPECT_TRUE(s.water.jumps.empty());
    // Block x, block y, monster, side, x, y.
    for (int i = 0; i < 6; ++i)
        qx::render::scene::water_draw(seed);
    // The attempt has to use up all six draws even though no jump comes of it, or the sequence
    // after it would shift.
    EXPECT_EQ(s.water.seed, seed);
    EXPECT_EQ(s.water.last_tick, 11u);
}

TEST(WaterLife, AViewLeftOfTheMapPicksNegativeBlocksAndDoesNothing) {
    MapScene s = water_scene();
    flood_blocks(s, 256);
    s.water.fish = 1;
    // Water and fishing grounds cover the whole map, so only the view can keep both kinds of jump
    // away.
    s.world.grid.resource.assign(64 * 64, 10);
    EXPECT_TRUE(run(s, 2000, -24 * 200, 480).empty());
    EXPECT_TRUE(run(s, 4000, 480, -12 * 200).empty());
    // Views no block index can hold, as a damaged save's camera gave them, pick no block either.
    const float inf = std::numeric_limits<float>::infinity();
    // Converting a float to an integer type that cannot hold it, or converting NaN, is undefined
    // in C++, so these values have to be caught before the conversion.
    const std::pair<float, float> far[] = {
        {3e38f, 480}, {480, -3e38f}, {-inf, inf}, {std::numeric_limits<float>::quiet_NaN(), 480}};
    // Raised by 400 for each view, because the clock keeps running from one call to the next.
    std::uint64_t until = 4000;
    for (const auto& [vx, vy] : far)
        EXPECT_TRUE(run(s, until += 400, vx, vy).empty()) << vx << " " << vy;
}

TEST(WaterLife, FishJumpFromTheFirstFishingGroundAboveTheMinimumOutsideDarkLand) {
    struct Case {
        std::uint8_t resource;
        bool dark;
        bool jumps;
    };
    // Both ends of the range are tested: above the minimum of 5 and up to 15. The last case has a
    // good resource but dark land.
    for (const Case c : {Case{6, false, true}, Case{15, false, true}, Case{5, false, false},
                         Case{16, false, false}, Case{10, true, false}}) {
        MapScene s = water_scene();
        s.water.fish = 1;
        const std::size_t at = 5 * 64 + 3;  // (3, 5) in block (0, 0)
        // This is the one point given a resource and nothing is flooded, so any jump has to be a
        // fish at (3, 5).
        s.world.grid.resource[at] = c.resource;
        s.world.dark[at] = c.dark;
        const auto jumps = run(s, 3000);
        EXPECT_EQ(!jumps.empty(), c.jumps) << int(c.resource) << " " << c.dark;
        for (const auto& [tick, x, y] : jumps) {
            EXPECT_EQ(tick % 3, 0u);
            EXPECT_EQ(std::pair(x, y), (std::pair<std::uint16_t, std::uint16_t>{3, 5}));
        }
    }
}

TEST(WaterLife, AnUnchangedTickRunsNoAttemptButRemovesFinishedJumps) {
    MapScene s = water_scene();
    flood_blocks(s, 256);
    s.world.tick = 500;
    s.water.last_tick = 500;
    // The first three fields are job, direction and starting tick. At tick 500 the jump from 400
    // has run exactly 100 ticks and counts as ended, while the one from 401 has a tick left.
    s.water.jumps = {Jump{0, 0, 400, 1, 1}, Jump{0, 0, 401, 2, 2}, Jump{0, 6, 450, 3, 3},
                     Jump{5, 0, 450, 4, 4}};
    const std::uint32_t seed = s.water.seed;
    s.water_life_step(480, 480);
    EXPECT_EQ(s.water.seed, seed);
    // 400 + 100 has ended; 401 runs; direction 6 and job 5 have no frames.
    EXPECT_EQ(s.water.jumps, (std::vector<Jump>{Jump{0, 0, 401, 2, 2}}));
}

TEST(WaterLife, JumpsAreListedWithTheirJobNameOrAnEmptyLabel) {
    MapScene s = water_scene();
    // The sprite set's jobs were written without names, so the label is empty, but the jump is
    // still listed with its point.
    s.water.jumps = {Jump{0, 0, 1, 7, 9}};
    const auto listed = s.water_jumps();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].first, "");
    EXPECT_EQ(listed[0].second, (qx::sim::grid::Pos{7, 9}));
}

}  // namespace
