// Building spots: the lattice over the player's land, the cells a footprint may cover, and the scores of
// mines, towers and workplaces on hand-made maps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "../../src/ai/land_scan.hpp"
#include "ai/ai_fixture.hpp"

namespace qx::sim::testing::ai {
namespace {

TEST(AiFindSpot, TheLatticeCellNearestHomeWinsTiesByScanOrder) {
    World w = land_world(40, 12);
    w.ai_players.resize(2);
    EXPECT_EQ(w.ai_find_spot(0, SAWMILL), (grid::Pos{20, 20}));
    // A stack on home: (19, 19) and (20, 21) are both one away; the first in scan order wins, and (20, 21)
    // would cover the stack anyway.
    w.add_stack(LOG, 1, {20, 20}, 0);
    EXPECT_EQ(w.ai_find_spot(0, SAWMILL), (grid::Pos{19, 19}));
    // Cells of other players, blocked cells, building footprints, no-build cells and levelling are avoided.
    World v = land_world(40, 12);
    const auto mark = [&](grid::Pos c, int how) {
        const std::size_t i = v.grid.index(c);
        if (how == 0) v.territory[i] = 1;
        if (how == 1) v.blocked[i] = true;
        if (how == 2) v.footprint[i] = true;
        if (how == 3) v.no_build[i] = 1;
        if (how == 4) v.grid.ground[i] = 21;
    };
    mark({20, 20}, 0);
    mark({18, 19}, 1);
    mark({20, 21}, 2);
    mark({21, 21}, 3);
    mark({22, 20}, 4);
    const auto spot = v.ai_find_spot(0, SAWMILL);
    ASSERT_TRUE(spot);
    for (const grid::Offset o : v.rules->footprint(0, SAWMILL)) {
        const grid::Pos c{static_cast<std::uint16_t>(spot->x + o.dx),
                          static_cast<std::uint16_t>(spot->y + o.dy)};
        for (const grid::Pos bad :
             {grid::Pos{20, 20}, grid::Pos{18, 19}, grid::Pos{20, 21}, grid::Pos{21, 21}, grid::Pos{22, 20}})
            EXPECT_NE(c, bad);
    }
    EXPECT_EQ(grid::distance(*spot, {20, 20}), 2u);
}

TEST(AiFindSpot, NoLandOrNoRuleOrACoastKindGivesNone) {
    World w = land_world(40, 12);
    EXPECT_EQ(w.ai_find_spot(1, SAWMILL), std::nullopt);  // owns nothing
    EXPECT_EQ(w.ai_find_spot(0, 33), std::nullopt);       // no rule
    auto rules = kit_rules();
    rules->building_names.resize(40);
    for (std::uint8_t k = 0; k < 8; ++k) {
        rules->building_names[30 + k] = std::string("BUILDING_PORT") + static_cast<char>('A' + k);
        rules->hut(0, static_cast<std::uint8_t>(30 + k), 1, 1);
    }
    World v = land_world(40, 12, rules);
    EXPECT_TRUE(v.water_variants(30));
    EXPECT_EQ(v.ai_find_spot(0, 30), std::nullopt);
}

// A mine wants more than 11 of its ore in the 64 spiral cells around it, and the richest place near home.
TEST(AiFindSpot, MinesNeedOreAroundThem) {
    World w = land_world(40, 14);
    for (std::uint16_t y = 8; y < 20; ++y)
        for (std::uint16_t x = 8; x < 20; ++x)
            w.grid.ground[w.grid.index(x, y)] = 32;
    EXPECT_EQ(w.ai_find_spot(0, COALMINE), std::nullopt);
    w.grid.resource[w.grid.index(12, 12)] = 0x1B;  // 11: not enough
    EXPECT_EQ(w.ai_find_spot(0, COALMINE), std::nullopt);
    w.grid.resource[w.grid.index(13, 12)] = 0x21;  // iron does not count
    EXPECT_EQ(w.ai_find_spot(0, COALMINE), std::nullopt);
    w.grid.resource[w.grid.index(13, 12)] = 0x11;
    const auto spot = w.ai_find_spot(0, COALMINE);
    ASSERT_TRUE(spot);
    EXPECT_LE(grid::distance(*spot, {12, 12}), 4u);
    EXPECT_EQ(w.ai_find_spot(0, IRONMINE), std::nullopt);
}

// A tower wants more than 11 cells of land not yet the player's within 14, nearer to the border.
TEST(AiFindSpot, TowersGoWhereThereIsLandToClaim) {
    World w = land_world(40, 12);
    const auto spot = w.ai_find_spot(0, GUARDTOWERSMALL);
    ASSERT_TRUE(spot);
    EXPECT_GE(grid::distance(*spot, {20, 20}), 8u);
    // Land surrounded by water: nothing to claim.
    World v = land_world(40, 12);
    for (std::size_t i = 0; i < v.grid.cells(); ++i)
        if (v.territory[i] != 0) v.grid.ground[i] = 4;
    EXPECT_EQ(v.ai_find_spot(0, GUARDTOWERSMALL), std::nullopt);
    // Or surrounded by the player's own land.
    World u = land_world(40, 40);
    EXPECT_EQ(u.ai_find_spot(0, GUARDTOWERSMALL), std::nullopt);
}

// A tower for a stonecutter that found no place goes towards the nearest stone nobody owns; and no site goes
// on land cut off from home or where its material cell is off that land.
TEST(AiFindSpot, TowersGoTowardsStoneAndSitesStayOnLandJoinedToHome) {
    World w = land_world(60, 10);
    w.ai_players.resize(2);
    const auto plain = w.ai_find_spot(0, GUARDTOWERSMALL);
    ASSERT_TRUE(plain);
    w.grid.object[w.grid.index(30, 52)] = STONE_BIG;
    w.ai_players[0].waiting = {{STONECUTTERHUT, 1000}};
    const auto toward = w.ai_find_spot(0, GUARDTOWERSMALL);
    ASSERT_TRUE(toward);
    EXPECT_LT(grid::distance(*toward, {30, 52}), grid::distance(*plain, {30, 52}));
    EXPECT_GT(toward->y, 30);

    // An island of the player's land beside the main land: no building goes there.
    World v = land_world(60, 6);
    for (std::uint16_t y = 40; y <= 52; ++y)
        for (std::uint16_t x = 40; x <= 52; ++x)
            v.territory[v.grid.index(x, y)] = 0;
    for (const std::uint8_t kind : {SAWMILL, GUARDTOWERSMALL})
        if (const auto spot = v.ai_find_spot(0, kind)) {
            EXPECT_LE(grid::distance(*spot, {30, 30}), 6u) << int{kind};
            EXPECT_EQ(v.territory[v.grid.index(spot->x, static_cast<std::uint16_t>(spot->y + 2))], 0)
                << int{kind};
        }
}

// Land joined to home is not enough: the carriers and builders walk over the player's land round trees and
// buildings, so a row of trees across it closes off what lies beyond, unless it has a gap. The tower, which
// would stand north of home, then goes south.
TEST(AiFindSpot, SitesGoOnlyWhereTheyCanBeReachedOnFootFromHome) {
    constexpr std::uint16_t ROW = 17;
    struct Case {
        const char* what;
        bool trees;
        std::optional<std::uint16_t> gap;
        bool north;  // the tower stands north of the row
    };
    const std::vector<Case> cases{
        {"no trees", false, std::nullopt, true},
        {"a row of trees with a gap", true, std::uint16_t{20}, true},
        {"a closed row of trees", true, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w = land_world(40, 12);
        w.ai_players.resize(2);
        if (c.trees)
            for (std::uint16_t x = 0; x < 40; ++x) {
                if (x == c.gap) continue;
                w.grid.object[w.grid.index(x, ROW)] = TREE;
                w.blocked[w.grid.index(x, ROW)] = true;
            }
        const auto spot = w.ai_find_spot(0, GUARDTOWERSMALL);
        ASSERT_TRUE(spot);
        EXPECT_EQ(spot->y < ROW, c.north) << spot->x << ", " << spot->y;
    }
}

// Every cell a site's material goes to must be the player's land within reach, not only the base: the boards
// go east of the base and the stone west of it, and a site with one of them on another player's land would
// be given up at once. With such a cell beside the spot found on open land, the search moves away from it.
TEST(AiFindSpot, EveryCellTheMaterialGoesToIsOwnLand) {
    struct Case {
        const char* what;
        std::uint8_t kind;
        std::int16_t dx;  // of the foreign cell from the material base
    };
    const std::vector<Case> cases{
        {"a tower, the base", GUARDTOWERSMALL, 0},          {"a tower, the boards' cell", GUARDTOWERSMALL, 1},
        {"a tower, the stone's cell", GUARDTOWERSMALL, -1}, {"a sawmill, the base", SAWMILL, 0},
        {"a sawmill, the boards' cell", SAWMILL, 1},        {"a sawmill, the stone's cell", SAWMILL, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w = land_world(40, 12);
        w.ai_players.resize(2);
        const auto plain = w.ai_find_spot(0, c.kind);
        ASSERT_TRUE(plain);
        const grid::Pos foreign{static_cast<std::uint16_t>(plain->x + c.dx),
                                static_cast<std::uint16_t>(plain->y + 2)};
        w.territory[w.grid.index(foreign)] = 1;
        const auto spot = w.ai_find_spot(0, c.kind);
        ASSERT_TRUE(spot);
        EXPECT_NE(*spot, *plain);
        for (const std::size_t cell : qx::sim::ai::site_supply_cells(w, 0, c.kind, *spot, {true, true, true}))
            EXPECT_EQ(w.territory[cell], 0) << spot->x << ", " << spot->y;
    }
}

// The cells the search checks are those the carriers bring the material to, at the edges of the map as well.
TEST(AiSupplyCells, AreTheCarriersDestinations) {
    World w = land_world(40, 12);
    for (const grid::Pos at : {grid::Pos{20, 20}, grid::Pos{0, 10}, grid::Pos{39, 10}, grid::Pos{10, 38},
                               grid::Pos{10, 39}, grid::Pos{0, 39}}) {
        const std::size_t i = put_building(w, GUARDTOWERSMALL, at, 0, false);
        const Building& b = w.buildings[i];
        const auto cells = qx::sim::ai::site_supply_cells(w, 0, GUARDTOWERSMALL, at, {true, true, true});
        ASSERT_EQ(cells.count, 4u);
        EXPECT_EQ(cells.cells[0], w.grid.index(w.material_base(b))) << at.x << ", " << at.y;
        for (std::uint8_t slot = 0; slot < 3; ++slot)
            EXPECT_EQ(cells.cells[1 + slot], w.grid.index(*w.dest_cell(dest::Site{b.id, slot})))
                << at.x << ", " << at.y << " slot " << int{slot};
    }
}

TEST(AiFindSpot, WorkplacesNeedWorkInTheirArea) {
    World w = land_world(40, 14);
    EXPECT_EQ(w.ai_find_spot(0, WOODCUTTERHUT), std::nullopt);
    EXPECT_EQ(w.ai_find_spot(0, STONECUTTERHUT), std::nullopt);
    // Three trees in the north-west: enough.
    for (const grid::Pos t : {grid::Pos{10, 10}, grid::Pos{12, 10}, grid::Pos{11, 12}})
        w.grid.object[w.grid.index(t)] = TREE;
    const auto woodcutter = w.ai_find_spot(0, WOODCUTTERHUT);
    ASSERT_TRUE(woodcutter);
    EXPECT_LT(grid::distance(*woodcutter, {11, 11}), 10u);
    // The forester needs 8 free meadow cells and keeps near the woodcutter.
    put_building(w, WOODCUTTERHUT, *woodcutter);
    const auto forester = w.ai_find_spot(0, FORESTERHUT);
    ASSERT_TRUE(forester);
    EXPECT_LT(grid::distance(*forester, *woodcutter), grid::distance(*forester, {20, 20}));
    // Fish in the water beside the land.
    World v = land_world(40, 12);
    for (std::uint16_t y = 0; y < 40; ++y)
        for (std::uint16_t x = 33; x < 40; ++x) {
            v.grid.ground[v.grid.index(x, y)] = 4;
            v.grid.resource[v.grid.index(x, y)] = 0x04;
            v.blocked[v.grid.index(x, y)] = true;
        }
    const auto fisher = v.ai_find_spot(0, FISHERHUT);
    ASSERT_TRUE(fisher);
    EXPECT_GE(fisher->x, 26);
}

// The bounding box found by testing every cell, the way to check the row search against.
std::optional<LandBox> box_cell_by_cell(const World& w, std::uint8_t p) {
    std::optional<LandBox> box;
    for (std::uint16_t y = 0; y < w.grid.size; ++y)
        for (std::uint16_t x = 0; x < w.grid.size; ++x) {
            if (w.territory[w.grid.index(x, y)] != p) continue;
            if (!box) {
                box = LandBox{x, y, x, y};
                continue;
            }
            box->x0 = std::min(box->x0, x);
            box->x1 = std::max(box->x1, x);
            box->y1 = y;
        }
    return box;
}

// The row search gives the box a test of every cell gives, for land reaching into the corners and edges,
// land that widens the box only in later rows, and scattered cells of several players.
TEST(AiOwnedBox, MatchesTheCellByCellBox) {
    using Cells = std::vector<std::pair<std::uint8_t, grid::Pos>>;
    const std::vector<Cells> cases{
        {},
        {{1, {0, 0}}},
        {{1, {39, 39}}},
        {{1, {39, 0}}, {1, {0, 39}}},
        {{1, {5, 3}}, {1, {30, 3}}, {1, {2, 20}}, {1, {38, 36}}},
        {{2, {0, 10}}, {2, {39, 10}}, {1, {17, 39}}},
        {{0, {39, 25}}, {0, {1, 24}}, {1, {20, 20}}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        World w = land_world(40, 5, kit_rules(), 3);
        for (const auto& [player, cell] : cases[c])
            w.territory[w.grid.index(cell)] = player;
        for (const std::uint8_t player : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}, NOBODY})
            EXPECT_EQ(qx::sim::ai::owned_box(w.territory, w.grid.size, player), box_cell_by_cell(w, player))
                << "case " << c << ", player " << int{player};
    }
    EXPECT_EQ(qx::sim::ai::owned_box(land_world(40, 5).territory, 40, 0), (LandBox{15, 15, 25, 25}));
    // Scattered cells, a few per player, drawn from a fixed sequence.
    std::uint32_t x = 12345;
    const auto next = [&](std::uint32_t n) {
        x = x * 1103515245u + 12345u;
        return (x >> 16) % n;
    };
    for (int round = 0; round < 50; ++round) {
        World w = land_world(40, 0, kit_rules(), 3);
        std::fill(w.territory.begin(), w.territory.end(), NOBODY);
        for (std::uint32_t k = next(12); k > 0; --k)
            w.territory[next(40 * 40)] = static_cast<std::uint8_t>(next(3));
        for (const std::uint8_t player : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}})
            EXPECT_EQ(qx::sim::ai::owned_box(w.territory, w.grid.size, player), box_cell_by_cell(w, player))
                << "round " << round << ", player " << int{player};
    }
}

}  // namespace
}  // namespace qx::sim::testing::ai
