#include "qx/render/terrain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace qx::render;

namespace {

using Apexes = std::array<std::uint16_t, 4>;
using Rgba = std::array<std::uint8_t, 4>;

// A map of `size` points of ground `fill` with the given points changed; heights 0.
std::vector<std::uint8_t> cells(std::uint16_t size, std::uint8_t fill,
                                const std::vector<std::pair<std::size_t, std::uint8_t>>& points = {}) {
    std::vector<std::uint8_t> out(std::size_t{size} * size * 4, 0);
    for (std::size_t i = 0; i < std::size_t{size} * size; ++i)
        out[4 * i + 1] = fill;
    for (const auto& [p, g] : points)
        out[4 * p + 1] = g;
    return out;
}

Apexes tile(const TerrainData& t, std::uint32_t col, std::uint32_t row) {
    const std::size_t i = 4 * (std::size_t{row} * t.size + col);
    return {t.tiles[i], t.tiles[i + 1], t.tiles[i + 2], t.tiles[i + 3]};
}

// A classic strip (256 pixels a row) of one colour.
std::vector<std::uint8_t> strip_of(std::size_t rows, Rgba colour) {
    std::vector<std::uint8_t> out;
    out.reserve(rows * 256 * 4);
    for (std::size_t i = 0; i < rows * 256; ++i)
        out.insert(out.end(), colour.begin(), colour.end());
    return out;
}

// The tiles (as point indices) whose apexes are not all 0; no tile of a computed map is.
std::vector<std::uint32_t> rewritten(const TerrainData& t) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < t.size * t.size; ++i) {
        if (tile(t, i % t.size, i / t.size) != Apexes{}) out.push_back(i);
    }
    return out;
}

Rgba texel(const Atlas& a, std::uint64_t x, std::uint64_t y) {
    const std::size_t i = (y * a.width + x) * 4;
    return {a.pixels[i], a.pixels[i + 1], a.pixels[i + 2], a.pixels[i + 3]};
}

}  // namespace

TEST(GroundTable, RegistersEveryEntryUnderItsPatternsInOrder) {
    const GroundTable t = GroundTable::make();
    EXPECT_EQ(t.entries.size(), 101u);
    EXPECT_EQ(t.by_pattern.size(), 237u);
    // Transitions under their three rotations (M, M, m), (m, M, M), (M, m, M); the rest under (g, g, g).
    std::map<std::size_t, std::vector<Pattern>> patterns_of;
    for (const auto& [pattern, entry] : t.by_pattern)
        patterns_of[entry].push_back(pattern);
    for (std::size_t e = 0; e < t.entries.size(); ++e) {
        SCOPED_TRACE(e);
        const std::vector<Pattern>& got = patterns_of[e];
        if (const auto* tr = std::get_if<Transition>(&t.entries[e])) {
            ASSERT_EQ(got.size(), 3u);
            const std::uint8_t m = tr->minority;
            const std::uint8_t big = got[0][0] == m ? got[0][1] : got[0][0];
            std::vector<Pattern> want = {{big, big, m}, {m, big, big}, {big, m, big}};
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want);
        } else {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0][0], got[0][1]);
            EXPECT_EQ(got[0][1], got[0][2]);
            EXPECT_EQ(t.by_ground.at(got[0][0]), e);
        }
    }
    // Spot checks along the registration order.
    struct Case {
        std::size_t index;
        Pattern pattern;
        Tex entry;
    };
    for (const Case& c :
         {Case{0, {16, 16, 16}, Block{0}}, Case{3, {16, 16, 25}, Transition{25, 0, 12, 13}},
          Case{9, {16, 18, 18}, Transition{16, 0, 14, 15}},  // the 25/24 cells
          Case{11, {7, 7, 7}, Block{16}}, Case{18, {6, 6, 6}, Cell{2, 21}},
          Case{36, {8, 8, 7}, Transition{7, 2, 27, 27}},  // column 2 again
          Case{39, {17, 17, 17}, Cell{0, 36}}, Case{98, {16, 16, 29}, Transition{29, 3, 76, 77}},
          Case{100, {29, 29, 29}, Block{84}}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(t.entries.at(c.index), c.entry);
        EXPECT_EQ(t.by_pattern.at(c.pattern), c.index);
    }
    EXPECT_EQ(t.entries[t.by_ground.at(99)], Tex(Cell{0, 20}));

    // A pattern registered again keeps its first entry.
    GroundTable twice;
    twice.transition(1, 2, 0, 5, 6);
    twice.transition(1, 2, 3, 7, 8);
    EXPECT_EQ(twice.entries.size(), 2u);
    EXPECT_EQ(twice.by_pattern.at({1, 1, 2}), 0u);
}

TEST(GroundTable, GradientAddsItsEightEntriesInOrderByType) {
    // Cell b1, Cell b2, the pair P at row y, the pair (b1, b2) and the pair Q at row y + 2.
    struct Case {
        int type;
        std::array<std::uint8_t, 2> p, q;  // (majority, minority) of the first entry of P and of Q
    };
    for (const Case c : {Case{1, {1, 2}, {3, 4}}, Case{2, {4, 3}, {1, 2}}, Case{3, {3, 4}, {1, 2}}}) {
        SCOPED_TRACE(c.type);
        GroundTable g;
        g.gradient(c.type, 1, 2, 3, 4, 10);
        const std::vector<Tex> want = {Cell{0, 10},
                                       Cell{1, 10},
                                       Transition{c.p[1], 2, 10, 11},
                                       Transition{c.p[0], 3, 10, 11},
                                       Transition{3, 0, 12, 13},
                                       Transition{2, 1, 12, 13},
                                       Transition{c.q[1], 2, 12, 13},
                                       Transition{c.q[0], 3, 12, 13}};
        EXPECT_EQ(g.entries, want);
        EXPECT_EQ(g.by_pattern.at({c.p[0], c.p[0], c.p[1]}), 2u);
        EXPECT_EQ(g.by_pattern.at({c.p[1], c.p[0], c.p[1]}), 3u);
        EXPECT_EQ(g.by_pattern.at({c.q[1], c.q[0], c.q[1]}), 7u);
        EXPECT_EQ(g.by_ground.at(2), 0u);
        EXPECT_EQ(g.by_ground.at(3), 1u);
    }
}

TEST(GroundTable, ResolvesExactPatternsElseAUniformFallbackGround) {
    const GroundTable t = GroundTable::make();
    struct Case {
        Pattern pattern;
        Tex entry;
        Pattern matched;
    };
    for (const Case& c : {Case{{16, 16, 25}, Transition{25, 0, 12, 13}, {16, 16, 25}},
                          Case{{25, 16, 16}, Transition{25, 0, 12, 13}, {25, 16, 16}},
                          Case{{16, 25, 18}, Block{0}, {16, 16, 16}},  // p1 != p2: p0 first
                          Case{{5, 9, 9}, Cell{1, 21}, {5, 5, 5}},     // 9 has no entry: then p0
                          Case{{9, 3, 4}, Cell{3, 20}, {3, 3, 3}},     // p0 has none: then p1
                          Case{{9, 10, 4}, Cell{0, 21}, {4, 4, 4}},    // then p2
                          Case{{200, 201, 202}, Block{0}, {16, 16, 16}}}) {
        const auto [entry, matched] = t.resolve(c.pattern);
        EXPECT_EQ(t.entries[entry], c.entry);
        EXPECT_EQ(matched, c.matched);
    }
    EXPECT_EQ(t.resolve({16, 16, 25}).first, t.resolve({25, 16, 16}).first);

    // (16, 25, 18) counts as one fallback triangle of its tile; B (16, 18, 18) is exact.
    TerrainData two = TerrainData::make(2, cells(2, 16, {{1, 18}, {2, 25}, {3, 18}}), {}, 1);
    EXPECT_EQ(two.retile(0, 0), 1u);
    EXPECT_EQ(tile(two, 0, 0)[0], 32);  // ground 16's block
}

TEST(TerrainData, TilesByTheEntryKindsAndTheirCorners) {
    // Ground 16 (Block 0) with point (2, 2) of ground 25, and the 2 x 2 points from (4, 4) of ground 0.
    const std::uint16_t size = 6;
    const auto map =
        cells(size, 16, {{2 * 6 + 2, 25}, {4 * 6 + 4, 0}, {4 * 6 + 5, 0}, {5 * 6 + 4, 0}, {5 * 6 + 5, 0}});
    const TerrainData t = TerrainData::make(size, map, strip_of(4, {1, 2, 3, 255}), 1);
    // Apexes by hand: x = 16 X, y = 32 Y. The transition rows of T(16 -> 25) are 12 odd, 13 even.
    struct Case {
        std::string name;
        std::uint32_t col, row;
        Apexes want;
    };
    const std::vector<Case> cases = {
        {"block at the origin", 0, 0, {32, 0, 32, 0}},                              // X 2, Y 0
        {"block further right", 3, 0, {128, 0, 128, 0}},                            // X 8
        {"block on the last row", 0, 5, {32, 160, 32, 160}},                        // Y 5
        {"minority first in A and B", 2, 2, {32, 864, 32, 864}},                    // X 2, Y 2 x 13 + 1
        {"minority last in A, middle in B", 1, 1, {16, 832, 16, 832}},              // X 1, Y 26
        {"minority middle in A; B a block", 2, 1, {48, 768, 96, 32}},               // X 3, Y 24 (odd)
        {"A a block; minority last in B", 1, 2, {64, 64, 0, 800}},                  // B: X 0, Y 25
        {"cell on an even tile", 4, 4, {16, 1280, 0, 1280}},                        // Y 40, X 1 and 0
        {"cell on an odd column, last column", 5, 4, {48, 1280, 32, 1280}},         // X 3 and 2
        {"cell on an odd row, last row", 4, 5, {16, 1312, 0, 1312}},                // Y 41
        {"last tile: all corners one point", 5, 5, {48, 1312, 32, 1312}},           //
        {"fallbacks: A to 16's block, B to 0's cell", 3, 4, {128, 128, 32, 1280}},  // (16,16,0), (16,0,0)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tile(t, c.col, c.row), c.want);
    }
    // Both triangles of the five tiles between grounds 16 and 0 have no exact pattern.
    EXPECT_EQ(t.fallback, 10u);

    // Apexes below strip row 2048 move to the next column: Block 84 (ground 29) at y 5376 = 2 x 2048 + 1280.
    const TerrainData deep = TerrainData::make(2, cells(2, 29), {}, 1);
    EXPECT_EQ(tile(deep, 0, 0), (Apexes{2 * 288 + 32, 1280, 2 * 288 + 32, 1280}));

    // On a map of size 4, tile (3, 3) has all four corners at point (3, 3): (25, 25, 25) has no entry.
    const TerrainData clamped = TerrainData::make(4, cells(4, 16, {{15, 25}}), {}, 1);
    EXPECT_EQ(tile(clamped, 3, 3), (Apexes{128, 96, 128, 96}));
    EXPECT_EQ(clamped.fallback, 2u);
}

TEST(TerrainData, ReadsHeightsAndGroundsFromTheCellsAndZeroesPastTheirEnd) {
    const std::vector<std::uint8_t> map = {7, 16, 0xee, 0xee, 9, 18, 0xee, 0xee, 3};
    const TerrainData t = TerrainData::make(2, map, {}, 1);
    EXPECT_EQ(t.heights, (std::vector<std::uint8_t>{7, 9, 3, 0}));
    EXPECT_EQ(t.ground, (std::vector<std::uint8_t>{16, 18, 0, 0}));
    EXPECT_EQ(t.shown_ground, t.ground);
    EXPECT_EQ(t.dark, (std::vector<std::uint8_t>(4, 0)));
    EXPECT_EQ(t.tiles.size(), 16u);
}

TEST(TerrainData, DarkLandSwitchesCleanLandTrianglesOnly) {
    // A strip that reaches the dark rows of Block 0 (y 0 + 5632 and 32 rows more), black.
    const std::size_t rows = DARK_OFFSET + 64;
    const std::vector<std::uint8_t> dark(4, 1);
    // Block 0 at tile (0, 0): x 32, y 0; its dark variant is strip row 5632: column 2, row 1536.
    TerrainData clean = TerrainData::make(2, cells(2, 16), strip_of(rows, {0, 0, 0, 255}), 1);
    EXPECT_TRUE(clean.set_dark(dark));
    EXPECT_EQ(tile(clean, 0, 0), (Apexes{2 * 288 + 32, 1536, 2 * 288 + 32, 1536}));
    // Every tile is a Block 0 position of its own (x 32 or 64, y 0 or 32): eight keys with both triangles.
    EXPECT_EQ(clean.clean_cache.size(), 8u);
    // The second look-up of a key is a cache hit: it answers without reading the (now magenta) atlas.
    for (std::size_t i = 0; i < clean.atlas.pixels.size(); i += 4)
        std::copy_n(Rgba{255, 0, 255, 255}.begin(), 4,
                    clean.atlas.pixels.begin() + static_cast<std::ptrdiff_t>(i));
    EXPECT_TRUE(clean.dark_clean(32, 0, false));
    EXPECT_EQ(clean.clean_cache.size(), 8u);
    EXPECT_FALSE(clean.dark_clean(96, 0, false));
    EXPECT_EQ(clean.clean_cache.size(), 9u);

    // A placeholder texel where triangle A samples (3 rows down, the apex column) keeps A; B switches.
    TerrainData marked = TerrainData::make(2, cells(2, 16), strip_of(rows, {0, 0, 0, 255}), 1);
    const std::uint64_t s = DARK_OFFSET + 3;
    const std::size_t at = ((s % 2048) * marked.atlas.width + (s / 2048) * 288 + 32) * 4;
    std::copy_n(Rgba{230, 40, 210, 255}.begin(), 4,
                marked.atlas.pixels.begin() + static_cast<std::ptrdiff_t>(at));
    EXPECT_TRUE(marked.set_dark(dark));
    EXPECT_EQ(tile(marked, 0, 0), (Apexes{32, 0, 2 * 288 + 32, 1536}));

    // Water (ground below 8) flagged dark never switches, nor does any triangle with only water corners.
    TerrainData water = TerrainData::make(2, cells(2, 0), strip_of(rows, {0, 0, 0, 255}), 1);
    const Apexes before = tile(water, 0, 0);
    EXPECT_TRUE(water.set_dark(dark));
    EXPECT_EQ(tile(water, 0, 0), before);
    EXPECT_TRUE(water.clean_cache.empty());
}

TEST(TerrainData, DarkCleanTellsPlaceholderMagentaFromOtherColours) {
    // One texel on row 1 of triangle B's samples (strip row y + 5633, column x + 1).
    struct Case {
        Rgba colour;
        bool clean;
    };
    for (const Case& c :
         {Case{{255, 0, 255, 255}, false}, Case{{201, 59, 201, 0}, false}, Case{{200, 0, 255, 255}, true},
          Case{{255, 60, 255, 255}, true}, Case{{255, 0, 200, 255}, true}}) {
        SCOPED_TRACE(::testing::PrintToString(c.colour));
        TerrainData t = TerrainData::make(2, cells(2, 0), {}, 1);
        t.atlas = Atlas::from_strip(strip_of(DARK_OFFSET + 64, {0, 0, 0, 255}), 1);
        const std::uint64_t s = DARK_OFFSET + 1;
        const std::size_t at = ((s % 2048) * t.atlas.width + (s / 2048) * 288 + 1) * 4;
        std::copy_n(c.colour.begin(), 4, t.atlas.pixels.begin() + static_cast<std::ptrdiff_t>(at));
        EXPECT_EQ(t.dark_clean(0, 0, true), c.clean);
        EXPECT_TRUE(t.dark_clean(0, 0, false));  // A never samples row 1
    }
}

TEST(Atlas, LaysTheStripOutInWrappedColumns) {
    struct Case {
        std::string name;
        std::size_t rows;
        std::uint64_t scale;
        std::uint64_t width, height;
    };
    for (const Case& c :
         {Case{"one full column", 2048, 1, 288, 2048}, Case{"one row more", 2049, 1, 576, 2048},
          Case{"scale 2", 2 * 2049, 2, 1152, 4096}, Case{"scale 0 counts as 1", 3, 0, 288, 2048}}) {
        SCOPED_TRACE(c.name);
        const std::uint64_t b = std::max<std::uint64_t>(c.scale, 1);
        // Strip pixel (x, i) is (x, i, i >> 8, 255); a trailing partial row is left out.
        std::vector<std::uint8_t> strip;
        for (std::size_t i = 0; i < c.rows; ++i) {
            for (std::size_t x = 0; x < 256 * b; ++x) {
                const std::uint8_t px[] = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(i),
                                           static_cast<std::uint8_t>(i >> 8), 255};
                strip.insert(strip.end(), px, px + 4);
            }
        }
        strip.insert(strip.end(), 100, 9);
        const Atlas a = Atlas::from_strip(strip, c.scale);
        EXPECT_EQ(a.width, c.width);
        EXPECT_EQ(a.height, c.height);
        EXPECT_EQ(a.scale, b);
        ASSERT_EQ(a.pixels.size(), a.width * a.height * 4);
        for (const std::uint64_t i : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{c.rows - 1}}) {
            SCOPED_TRACE(i);
            const std::uint64_t x0 = i / (2048 * b) * 288 * b, y = i % (2048 * b);
            const auto strip_px = [&](std::uint64_t x) {
                return Rgba{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(i),
                            static_cast<std::uint8_t>(i >> 8), 255};
            };
            EXPECT_EQ(texel(a, x0, y), strip_px(0));
            EXPECT_EQ(texel(a, x0 + 256 * b - 1, y), strip_px(256 * b - 1));
            // The wrap: texels 256..287 (times the scale) repeat 0..31.
            for (std::uint64_t x = 0; x < 32 * b; ++x)
                ASSERT_EQ(texel(a, x0 + 256 * b + x, y), strip_px(x)) << x;
        }
        // What no strip row covers is transparent black: the rows below the last of a partial column.
        if (c.rows % (2048 * b) != 0) {
            EXPECT_EQ(texel(a, a.width - 1, a.height - 1), (Rgba{0, 0, 0, 0}));
        }
    }
    // The first row of the second column is strip row 2048.
    const Atlas two = Atlas::from_strip(strip_of(2049, {4, 5, 6, 7}), 1);
    EXPECT_EQ(texel(two, 288, 0), (Rgba{4, 5, 6, 7}));
    EXPECT_EQ(texel(two, 288, 1), (Rgba{0, 0, 0, 0}));

    // A strip shorter than one row: one all-zero column.
    for (const std::uint64_t scale : {1u, 2u}) {
        const Atlas empty = Atlas::from_strip(std::vector<std::uint8_t>(1024 * scale - 1, 0xff), scale);
        EXPECT_EQ(empty.width, 288 * scale);
        EXPECT_EQ(empty.height, 2048 * scale);
        EXPECT_TRUE(
            std::all_of(empty.pixels.begin(), empty.pixels.end(), [](std::uint8_t v) { return v == 0; }));
    }
}

TEST(TerrainData, UpdatesRetileOnlyAroundChangedPoints) {
    const std::uint16_t size = 4;
    TerrainData t = TerrainData::make(size, cells(size, 16), {}, 1);
    const auto tiles = t.tiles;

    // Unchanged layers recompute nothing.
    std::fill(t.tiles.begin(), t.tiles.end(), 0);
    EXPECT_FALSE(t.set_ground(t.ground));
    EXPECT_FALSE(t.set_dark(t.dark));
    EXPECT_FALSE(t.set_overlay({}, 28));
    EXPECT_TRUE(std::all_of(t.tiles.begin(), t.tiles.end(), [](std::uint16_t v) { return v == 0; }));

    // retile_around of point 0 recomputes tile (0, 0) only; a point past the map recomputes nothing.
    const std::uint32_t points[] = {0, 16, 1000};
    t.retile_around(points);
    EXPECT_EQ(tile(t, 0, 0), (Apexes{32, 0, 32, 0}));
    EXPECT_EQ(rewritten(t), (std::vector<std::uint32_t>{0}));
    // Point (2, 1) is a corner of tiles (1, 0), (2, 0), (1, 1) and (2, 1).
    std::fill(t.tiles.begin(), t.tiles.end(), 0);
    const std::uint32_t inner = 6;
    t.retile_around({&inner, 1});
    EXPECT_EQ(rewritten(t), (std::vector<std::uint32_t>{1, 2, 5, 6}));
    t.tiles = tiles;

    // A changed ground retiles its tiles.
    std::vector<std::uint8_t> world = t.ground;
    world[10] = 18;
    EXPECT_TRUE(t.set_ground(world));
    EXPECT_EQ(t.shown_ground[10], 18);
    EXPECT_NE(t.tiles, tiles);

    // An overlay shows its ground; a changed real ground under it is stored but not shown.
    const std::uint32_t p = 5;  // point (1, 1)
    EXPECT_TRUE(t.set_overlay({&p, 1}, 28));
    EXPECT_EQ(t.shown_ground[p], 28);
    EXPECT_EQ(t.overlay, (std::vector<std::uint32_t>{p}));
    const auto under_overlay = t.tiles;
    world[p] = 24;
    EXPECT_FALSE(t.set_ground(world));
    EXPECT_EQ(t.ground[p], 24);
    EXPECT_EQ(t.shown_ground[p], 28);
    EXPECT_EQ(t.tiles, under_overlay);
    // Setting the same overlay again changes nothing; an empty list brings the real ground back.
    EXPECT_FALSE(t.set_overlay({&p, 1}, 28));
    EXPECT_TRUE(t.set_overlay({}, 28));
    EXPECT_EQ(t.shown_ground[p], 24);
    EXPECT_TRUE(t.overlay.empty());
    // Moving an overlay restores the old point and covers the new one.
    const std::uint32_t q = 9;
    EXPECT_TRUE(t.set_overlay({&p, 1}, 28));
    EXPECT_TRUE(t.set_overlay({&q, 1}, 28));
    EXPECT_EQ(t.shown_ground[p], 24);
    EXPECT_EQ(t.shown_ground[q], 28);
    EXPECT_TRUE(t.set_overlay({}, 28));
    // Points beyond the map are ignored, and a layer longer than the map is read only as far as the map.
    const std::uint32_t outside = 99;
    EXPECT_FALSE(t.set_overlay({&outside, 1}, 28));
    world.resize(40, 77);
    EXPECT_FALSE(t.set_ground(world));
    EXPECT_FALSE(t.set_dark(std::vector<std::uint8_t>(40, 0)));
    // A changed dark flag retiles even where the triangle's variant stays (the strip is empty).
    std::vector<std::uint8_t> dark(16, 0);
    dark[0] = 1;
    EXPECT_TRUE(t.set_dark(dark));
    EXPECT_EQ(t.dark[0], 1);
}

TEST(TerrainDataDeath, RetileOutsideTheMapAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TerrainData t = TerrainData::make(2, cells(2, 16), {}, 1);
    EXPECT_DEATH(t.retile(2, 0), "internal error");
    EXPECT_DEATH(t.retile(0, 2), "internal error");
}
