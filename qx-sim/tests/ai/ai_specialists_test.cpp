// The specialists turn: geologists sent to mountains of their own region, ten orders a turn and again after
// 500 ticks; pioneers sent towards safe unowned land next to the player's, their target kept a while; the
// influence of units on the blocks of the map.

#include <gtest/gtest.h>

#include <vector>

#include "ai/ai_fixture.hpp"

namespace qx::sim::testing::ai {
namespace {

const task::Go* going(const World& w, std::size_t unit) {
    return std::get_if<task::Go>(&w.veskers[unit].task);
}

// Mountain (ground 32) in a band of rows.
void mountain_rows(World& w, std::uint16_t y0, std::uint16_t y1) {
    for (std::uint16_t y = y0; y <= y1; ++y)
        for (std::uint16_t x = 0; x < w.grid.size; ++x)
            w.grid.ground[w.grid.index(x, y)] = 32;
}

TEST(AiGeologists, SentToMountainsOfTheirRegionElseHomeWithForce) {
    for (const bool classic : {true, false}) {
        auto rules = kit_rules();
        std::uint8_t geologist = GEOLOGIST;
        if (!classic) {
            // A data set whose geologist has another catalog index.
            geologist = 60;
            rules->sent_kinds.geologist = geologist;
            rules->sendable[geologist] = true;
            rules->unit_kind[geologist] = 7;
            rules->roaming[geologist] = true;
        }
        World w = land_world(60, 10, rules);
        mountain_rows(w, 44, 46);
        w.update_regions();
        const std::size_t g = put_unit(w, geologist, {30, 30});
        const std::size_t other = put_unit(w, classic ? std::uint8_t{60} : GEOLOGIST, {31, 30});
        w.ai_players.resize(2);
        w.specialists_turn(0);
        ASSERT_TRUE(going(w, g)) << classic;
        EXPECT_FALSE(going(w, g)->force);
        EXPECT_GE(going(w, g)->to.y, 42);
        EXPECT_FALSE(going(w, other));
        EXPECT_EQ(w.ai_players[0].specialists.geologists,
                  (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{w.veskers[g].id, 0}}));
    }
    // A water channel cuts the mountain off: home, with force.
    World w = land_world(60, 10);
    mountain_rows(w, 44, 46);
    for (std::uint16_t x = 0; x < 60; ++x)
        w.grid.ground[w.grid.index(x, 40)] = 4, w.blocked[w.grid.index(x, 40)] = true;
    w.regions_dirty = true;
    const std::size_t g = put_unit(w, GEOLOGIST, {30, 30});
    w.ai_players.resize(2);
    w.specialists_turn(0);
    EXPECT_FALSE(w.regions_dirty);
    ASSERT_TRUE(going(w, g));
    EXPECT_TRUE(going(w, g)->force);
    EXPECT_LE(grid::distance(going(w, g)->to, w.ai_centre(0)), 2u);
}

TEST(AiGeologists, TenOrdersATurnAndBusyOnesAgainAfter500Ticks) {
    World w = land_world(60, 10);
    mountain_rows(w, 44, 46);
    w.update_regions();
    std::vector<std::size_t> units;
    for (std::uint16_t k = 0; k < 12; ++k)
        units.push_back(put_unit(w, GEOLOGIST, {static_cast<std::uint16_t>(24 + k), 30}));
    w.ai_players.resize(2);
    w.tick = 1000;
    w.specialists_turn(0);
    const auto& list = w.ai_players[0].specialists.geologists;
    ASSERT_EQ(list.size(), 12u);
    for (std::size_t k = 0; k < 12; ++k)
        EXPECT_EQ(list[k].second, k < 10 ? 1000u : 0u) << k;
    // Next turn: the two left over, the ten walking are not due.
    w.tick = 1100;
    w.specialists_turn(0);
    for (std::size_t k = 0; k < 12; ++k)
        EXPECT_EQ(w.ai_players[0].specialists.geologists[k].second, k < 10 ? 1000u : 1100u) << k;
    w.tick = 1500;
    w.specialists_turn(0);
    for (std::size_t k = 0; k < 10; ++k)
        EXPECT_EQ(w.ai_players[0].specialists.geologists[k].second, 1500u) << k;
    // A geologist that is gone is forgotten.
    w.veskers[units[0]].kind = CARRIER;
    w.specialists_turn(0);
    EXPECT_EQ(w.ai_players[0].specialists.geologists.size(), 11u);
}

TEST(AiPioneers, SentToTheLeastHostileBlockNextToTheLandAndKeptThere) {
    World w = land_world(80, 10);  // land around (40, 40): blocks 1..3
    const std::size_t a = put_unit(w, PIONEER, {40, 40});
    const std::size_t b = put_unit(w, PIONEER, {41, 40});
    w.ai_players.resize(2);
    w.tick = 200;
    w.specialists_turn(0);
    ASSERT_TRUE(going(w, a));
    const grid::Pos target = w.ai_players[0].specialists.target->first;
    EXPECT_EQ(w.ai_players[0].specialists.target->second, 200u);
    EXPECT_EQ(w.territory[w.grid.index(target)], NOBODY);
    EXPECT_TRUE(going(w, b));
    // The next turn keeps it and sends only idle pioneers.
    w.veskers[b].task = task::Idle{};
    w.veskers[a].task = task::Go{{1, 1}, false};
    w.tick = 300;
    w.specialists_turn(0);
    EXPECT_EQ(w.ai_players[0].specialists.target->first, target);
    EXPECT_EQ(w.ai_players[0].specialists.target->second, 200u);
    EXPECT_EQ(going(w, a)->to, (grid::Pos{1, 1}));
    EXPECT_TRUE(going(w, b));
    // Enemy soldiers in its block make it hostile: a new target, and every pioneer goes.
    for (std::uint16_t k = 0; k < 2; ++k)
        put_unit(w, SWORDSMAN + 1, {target.x, static_cast<std::uint16_t>(target.y)}, 1);
    w.players[1].team = 9;
    w.tick = 400;
    w.specialists_turn(0);
    EXPECT_NE(w.ai_players[0].specialists.target->first, target);
    EXPECT_EQ(w.ai_players[0].specialists.target->second, 400u);
    EXPECT_NE(going(w, a)->to, (grid::Pos{1, 1}));
}

TEST(AiPioneers, NotSentWhenTheScriptSaysNo) {
    for (const std::int32_t use : {0, 1, 2}) {
        World w = land_world(80, 10);
        w.set_ai_var(0, "UsePioneers", {use, use, use});
        const std::size_t a = put_unit(w, PIONEER, {40, 40});
        w.ai_players.resize(2);
        w.specialists_turn(0);
        EXPECT_EQ(going(w, a) != nullptr, use != 0) << use;
    }
}

TEST(AiInfluence, UnitsWeighOnTheirBlockAndTheEightAround) {
    World w = land_world(64, 4);
    w.players[1].team = 7;
    put_unit(w, SWORDSMAN, {20, 20});         // level 1: 2, own block 16
    put_unit(w, SWORDSMAN + 2, {20, 20}, 1);  // level 3: 4, own block 32
    put_unit(w, PIONEER, {40, 20});           // 1 everywhere
    put_unit(w, CARRIER, {40, 40});           // nothing
    const Influence inf = w.ai_influence(0);
    ASSERT_EQ(inf.per_row, 4);
    const auto at = [&](int bx, int by) { return static_cast<std::size_t>(bx + 4 * by); };
    EXPECT_EQ(inf.all[at(1, 1)], 16 + 32 + 1);
    EXPECT_EQ(inf.friendly[at(1, 1)], 16 + 1);
    EXPECT_EQ(inf.hostile(at(1, 1)), 32);
    EXPECT_EQ(inf.all[at(0, 0)], 6);
    EXPECT_EQ(inf.all[at(2, 1)], 6 + 1);
    EXPECT_EQ(inf.all[at(3, 1)], 1);
    EXPECT_EQ(inf.all[at(3, 3)], 0);
    EXPECT_EQ(inf.hostile(at(2, 2)), 4);
}

TEST(AiPioneers, UnownedSpotIsTheFirstCellOfTheBlockInTheRegion) {
    World w = land_world(40, 20);
    const std::uint32_t region = w.regions[w.grid.index(20, 20)];
    EXPECT_EQ(w.unowned_spot(region, 0, 0), std::nullopt);  // every cell of the block is owned
    World v = land_world(40, 5);
    const std::uint32_t r = v.regions[v.grid.index(20, 20)];
    EXPECT_EQ(v.unowned_spot(r, 1, 1), (grid::Pos{22, 16}));  // the cells before are within 5 of the centre
    EXPECT_EQ(v.unowned_spot(r, 2, 2), (grid::Pos{32, 32}));
    EXPECT_EQ(v.unowned_spot(r + 1, 1, 1), std::nullopt);
    EXPECT_EQ(v.unowned_spot(r, 3, 0), std::nullopt);  // off the map
}

}  // namespace
}  // namespace qx::sim::testing::ai
