#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "qx/render/scene.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using qx::render::PLAYER_COLOURS;
using qx::render::Rgb;
using qx::render::scene::MapScene;
using qx::render::scene::MinimapLayers;
namespace testkit = qx::testkit;

MapScene fog_scene(std::uint16_t size, std::size_t players = 2) {
    MapScene s;
    s.world = testkit::sim_world(size, players);
    s.size = size;
    return s;
}

std::size_t at(const MapScene& s, std::uint32_t x, std::uint32_t y) {
    return std::size_t{y} * s.size + x;
}

TEST(FogLight, FogOffIsFullLightAndAPlayerBeyondSevenSeesNothing) {
    MapScene s = fog_scene(6);
    s.world.seen.assign(36, 0xFF);
    s.world.explored.assign(36, 0xFF);
    s.fog = false;
    EXPECT_EQ(s.fog_light(), std::vector<std::uint8_t>(36, 255));
    s.fog = true;
    s.view_player = 8;
    EXPECT_EQ(s.fog_light(), std::vector<std::uint8_t>(36, 0));
}

TEST(FogLight, ASingleSeenPointFadesOverItsNeighbours) {
    // Pass one: the point (2 x 255) / 8 = 63, each of its six neighbours 255 / 8 = 31; pass two: the point
    // (2 x 63 + 6 x 31) / 8 = 39, a neighbour (2 x 31 + 63 + two shared neighbours of 31) / 8 = 23.
    MapScene s = fog_scene(9);
    s.view_player = 1;
    s.world.seen[at(s, 4, 4)] = 0b10;
    s.world.seen[at(s, 0, 8)] = 0b01;  // another player's sight counts for nothing
    const auto l = s.fog_light();
    EXPECT_EQ(l[at(s, 4, 4)], 39);
    for (const auto& [x, y] : {std::pair{5u, 4u}, {5u, 5u}, {4u, 5u}, {3u, 4u}, {3u, 3u}, {4u, 3u}})
        EXPECT_EQ(l[at(s, x, y)], 23) << x << "," << y;
    EXPECT_EQ(l[at(s, 6, 4)], 31 / 8);  // one neighbour in common with the point
    EXPECT_EQ(l[at(s, 0, 8)], 0);
}

TEST(FogLight, CornersAverageOverTheirExistingNeighboursOnly) {
    struct Case {
        std::uint32_t x, y;
        std::uint8_t light;
    };
    // (0, 0) has three neighbours: pass one 510 / 5 = 102, its neighbours 42, 31, 42; pass two 319 / 5.
    // (4, 0) has two: pass one 510 / 4 = 127, both neighbours 42; pass two 338 / 4.
    for (const Case c : {Case{0, 0, 63}, Case{4, 0, 84}, Case{4, 4, 63}, Case{0, 4, 84}}) {
        MapScene s = fog_scene(5);
        s.world.seen[at(s, c.x, c.y)] = 1;
        EXPECT_EQ(s.fog_light()[at(s, c.x, c.y)], c.light) << c.x << "," << c.y;
    }
}

TEST(FogLight, ExploredLandIsDimmerThanSeenLand) {
    MapScene s = fog_scene(3);
    s.world.explored.assign(9, 1);
    EXPECT_EQ(s.fog_light(), std::vector<std::uint8_t>(9, 140));
    s.world.seen.assign(9, 1);
    EXPECT_EQ(s.fog_light(), std::vector<std::uint8_t>(9, 255));
}

TEST(DarkBorder, DarkensLandNextToDarkLandButNotWater) {
    MapScene s = fog_scene(4);
    s.world.dark[at(s, 1, 1)] = true;
    s.world.grid.ground[at(s, 2, 1)] = 5;  // water beside the dark point
    const std::vector<std::uint8_t> light(16, 255);
    const auto b = s.dark_border(light);
    EXPECT_EQ(b[at(s, 1, 0)], 107);  // (1,0) has (1,1) below
    EXPECT_EQ(b[at(s, 2, 2)], 107);
    EXPECT_EQ(b[at(s, 2, 1)], 255);  // water
    EXPECT_EQ(b[at(s, 1, 1)], 255);  // the dark point itself
    EXPECT_EQ(b[at(s, 3, 3)], 255);  // not a neighbour
}

constexpr Rgb GROUND{100, 120, 140};
constexpr Rgb OWN{1, 200, 1}, ENEMY{200, 1, 1}, OTHER{50, 50, 250};

// A 6 x 6 land map, drawn 6 pixels high, with marker colours; vesker kind 1 is a soldier.
MapScene minimap_scene(bool with_markers = true) {
    MapScene s = fog_scene(6);
    std::array<Rgb, 256> ground{};
    ground[20] = GROUND;
    s.minimap_colors = ground;
    auto rules = std::make_shared<qx::data::rules::Rules>();
    if (with_markers) rules->minimap_colors = qx::data::MinimapColors{OWN, Rgb{7, 7, 7}, ENEMY, OTHER};
    rules->soldiers = {false, true};
    s.tables = rules;
    return s;
}

// The minimap pixel that samples map point (col, row), and its alpha.
std::pair<Rgb, std::uint8_t> pixel(const qx::render::scene::Minimap& m, std::uint32_t size, std::uint32_t col,
                                   std::uint32_t row) {
    const float s = float(m.height) / float(size);
    for (std::uint32_t y = 0; y < m.height; ++y) {
        if (std::uint32_t(std::floor((float(y) + 0.5f) / s)) != row) continue;
        for (std::uint32_t x = 0; x < m.width; ++x) {
            const float c = 0.5f * float(row) + (float(x) + 0.5f - 0.5f * float(m.height)) / s;
            if (c >= 0 && std::uint32_t(c) == col) {
                const std::uint8_t* p = &m.pixels[(std::size_t{y} * m.width + x) * 4];
                return {Rgb{p[0], p[1], p[2]}, p[3]};
            }
        }
    }
    ADD_FAILURE() << "no pixel samples " << col << "," << row;
    return {};
}

void add_vesker(MapScene& s, std::uint8_t kind, std::uint8_t player, std::uint16_t x, std::uint16_t y,
                bool camouflaged = false) {
    qx::sim::Vesker v;
    v.kind = kind;
    v.player = player;
    v.pos = {x, y};
    v.camouflaged = camouflaged;
    s.world.veskers.push_back(v);
}

TEST(Minimap, HasTheParallelogramSizeAndLeavesTheCornersTransparent) {
    MapScene s = minimap_scene();
    s.fog = false;
    const auto one = s.minimap(1, {});
    EXPECT_EQ(one.width, 1u);
    EXPECT_EQ(one.height, 1u);
    EXPECT_EQ(one.pixels[3], 255);
    const auto m = s.minimap(6, {});
    EXPECT_EQ(m.width, 9u);
    EXPECT_EQ(m.pixels.size(), 9u * 6 * 4);
    EXPECT_EQ(m.pixels[3], 0);                    // top left: left of row 0
    EXPECT_EQ(m.pixels[(5 * 9 + 8) * 4 + 3], 0);  // bottom right: right of the last row
    EXPECT_EQ(pixel(m, 6, 0, 0), (std::pair{GROUND, std::uint8_t{255}}));
}

TEST(Minimap, ReliefShadesByTheFiveBitSignedHeightStep) {
    MapScene s = minimap_scene();
    s.fog = false;
    s.world.grid.height[at(s, 2, 1)] = 20;  // above (2, 2); d = 20 reads as -12, shade -48
    s.world.grid.height[at(s, 3, 1)] = 4;   // above (3, 2); d = 4, shade 16
    const auto m = s.minimap(6, {});
    EXPECT_EQ(pixel(m, 6, 2, 2).first, (Rgb{52, 72, 92}));
    EXPECT_EQ(pixel(m, 6, 3, 2).first, (Rgb{116, 136, 156}));
    // Row 0 stands in for the row above it: 0 - 20 reads as 12, shade 48.
    EXPECT_EQ(pixel(m, 6, 2, 0).first, (Rgb{148, 168, 188}));
}

TEST(Minimap, MarkersFollowTheLayersAndTheOwnUnitRule) {
    MapScene s = minimap_scene();
    s.fog = false;  // every marker shows; own units are player 0's
    qx::sim::Building b;
    b.pos = {1, 1};
    s.world.buildings.push_back(b);
    add_vesker(s, 0, 1, 2, 1);        // civilian
    add_vesker(s, 1, 0, 3, 1);        // own soldier
    add_vesker(s, 1, 1, 4, 1);        // enemy soldier
    add_vesker(s, 1, 1, 4, 2, true);  // camouflaged enemy soldier
    add_vesker(s, 1, 1, 1, 1);        // a later marker overwrites the building's
    struct Case {
        MinimapLayers layers;
        std::array<Rgb, 5> expect;  // (1,1), (2,1), (3,1), (4,1), (4,2)
    };
    const Case cases[] = {
        {{true, true, true, false}, {ENEMY, OTHER, OWN, ENEMY, OWN}},
        {{true, false, false, false}, {OTHER, GROUND, GROUND, GROUND, GROUND}},
        {{false, false, true, false}, {GROUND, OTHER, GROUND, GROUND, GROUND}},
        {{false, true, false, false}, {ENEMY, GROUND, OWN, ENEMY, OWN}},
    };
    for (const Case& c : cases) {
        const auto m = s.minimap(6, c.layers);
        const std::array<std::pair<std::uint32_t, std::uint32_t>, 5> points{
            {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {4, 2}}};
        for (std::size_t i = 0; i < points.size(); ++i)
            EXPECT_EQ(pixel(m, 6, points[i].first, points[i].second).first, c.expect[i]) << i;
    }
    // Without the rules' marker colours there are no markers.
    MapScene bare = minimap_scene(false);
    bare.fog = false;
    bare.world.buildings = s.world.buildings;
    bare.world.veskers = s.world.veskers;
    const auto m = bare.minimap(6, {true, true, true, false});
    EXPECT_EQ(pixel(m, 6, 1, 1).first, GROUND);
    EXPECT_EQ(pixel(m, 6, 4, 1).first, GROUND);
}

TEST(Minimap, TerritoryShowsOwnersOrOnlyTheirBorders) {
    MapScene s = minimap_scene();
    s.fog = false;
    s.colors = {0, 5};
    for (std::uint32_t y = 1; y <= 4; ++y)
        for (std::uint32_t x = 1; x <= 4; ++x)
            s.world.territory[at(s, x, y)] = 1;
    const Rgb owner = PLAYER_COLOURS[5];
    const auto all = s.minimap(6, {false, false, false, true});
    EXPECT_EQ(pixel(all, 6, 2, 2).first, owner);
    EXPECT_EQ(pixel(all, 6, 1, 2).first, owner);
    EXPECT_EQ(pixel(all, 6, 0, 2).first, GROUND);
    const auto borders = s.minimap(6, {});
    EXPECT_EQ(pixel(borders, 6, 2, 2).first, GROUND);  // every neighbour is its owner's
    EXPECT_EQ(pixel(borders, 6, 1, 2).first, owner);   // next to unowned land
    // An owner beyond the colour list wears its own number.
    s.world.territory[at(s, 2, 2)] = 3;
    EXPECT_EQ(pixel(s.minimap(6, {false, false, false, true}), 6, 2, 2).first, PLAYER_COLOURS[3]);
}

TEST(Minimap, FogHalvesExploredLandBlackensTheUnknownAndHidesMarkers) {
    MapScene s = minimap_scene();
    s.view_player = 1;
    s.world.seen[at(s, 1, 1)] = 0b10;
    s.world.explored[at(s, 2, 1)] = 0b10;
    s.world.dark[at(s, 3, 1)] = true;
    s.world.seen[at(s, 3, 1)] = 0b10;
    add_vesker(s, 1, 0, 2, 1);  // an enemy on explored land stays hidden
    const auto m = s.minimap(6, {true, true, true, true});
    EXPECT_EQ(pixel(m, 6, 1, 1).first, GROUND);
    EXPECT_EQ(pixel(m, 6, 2, 1).first, (Rgb{50, 60, 70}));
    EXPECT_EQ(pixel(m, 6, 0, 1).first, (Rgb{9, 9, 9}));
    const std::uint8_t grey = (100 + 120 + 2 * 140) / 4;
    EXPECT_EQ(pixel(m, 6, 3, 1).first, (Rgb{grey, grey, grey}));

    s.view_player = 8;
    const auto none = s.minimap(6, {true, true, true, true});
    for (std::size_t i = 0; i < none.pixels.size(); i += 4) {
        if (none.pixels[i + 3] == 0) continue;
        ASSERT_EQ((Rgb{none.pixels[i], none.pixels[i + 1], none.pixels[i + 2]}), (Rgb{9, 9, 9})) << i;
    }
}

}  // namespace
