#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "gpu_fixture.hpp"
#include "qx/render/terrain.hpp"

using namespace qx::render;
using namespace qx::render::test;
using gpu::LogEntry;

namespace {

constexpr std::uint16_t N = 5;
constexpr std::uint32_t SIDE = 64;

// A 5 x 5 map of ground 16 (Block 0) over a strip whose pixel (x, row) has the colour `paint` gives.
TerrainData map5(const std::function<Rgba(std::size_t x, std::size_t row)>& paint, std::size_t rows = 512) {
    std::vector<std::uint8_t> cells(std::size_t{N} * N * 4, 0);
    for (std::size_t i = 0; i < std::size_t{N} * N; ++i)
        cells[4 * i + 1] = 16;
    std::vector<std::uint8_t> strip;
    strip.reserve(rows * 256 * 4);
    for (std::size_t row = 0; row < rows; ++row) {
        for (std::size_t x = 0; x < 256; ++x) {
            const Rgba c = paint(x, row);
            strip.insert(strip.end(), c.begin(), c.end());
        }
    }
    return TerrainData::make(N, cells, strip, 1);
}

constexpr Rgba TEXEL{150, 100, 50, 255};  // times 1.6 stays below 255

Rgba shaded(Rgba texel, double shade) {
    Rgba out{0, 0, 0, 255};
    for (std::size_t c = 0; c < 3; ++c)
        out[c] = static_cast<std::uint8_t>(std::min(255.0, texel[c] * shade + 0.5));
    return out;
}

// Map point (x, y) at height h in world pixels.
std::array<float, 2> world(float x, float y, float h, float height_px) {
    return {24.0f * (x - y * 0.5f), 12.0f * y - h * height_px};
}

// The centroid of triangle A of tile (col, row) on ground of one height per map row.
std::array<float, 2> centroid_a(std::uint32_t col, std::uint32_t row,
                                const std::function<float(std::uint32_t)>& h, float height_px) {
    const auto tl = world(float(col), float(row), h(row), height_px);
    const auto bl = world(float(col), float(row + 1), h(row + 1), height_px);
    const auto br = world(float(col + 1), float(row + 1), h(row + 1), height_px);
    return {(tl[0] + bl[0] + br[0]) / 3, (tl[1] + bl[1] + br[1]) / 3};
}

class TerrainDraw : public ::testing::Test {
  protected:
    void SetUp() override {
        device = headless_device();
        ASSERT_TRUE(device);
        data = map5([](std::size_t, std::size_t) { return TEXEL; });
        auto made = TerrainGpu::create(*device, gpu::Format::Rgba8Unorm, data);
        ASSERT_TRUE(made) << made.error().to_string();
        terrain.emplace(std::move(*made));
    }

    // Heights per map row.
    void set_heights(const std::function<float(std::uint32_t)>& h) {
        std::vector<std::uint8_t> bytes(std::size_t{N} * N);
        for (std::uint32_t i = 0; i < N * N; ++i)
            bytes[i] = static_cast<std::uint8_t>(h(i / N));
        terrain->write_heights(*device, bytes);
    }
    void set_fog(std::uint8_t light) {
        device->write_texture(terrain->fog(), {0, 0, 0, N, N, 1, N, N},
                              std::vector<std::uint8_t>(N * N, light));
    }
    // The pixel at the middle of a 64 x 64 view centred on `at`.
    Rgba middle(std::array<float, 2> at, float zoom, float height_px) {
        return draw({at, {float(SIDE), float(SIDE)}, zoom, height_px}).at(SIDE / 2, SIDE / 2);
    }
    Picture draw(const ViewParams& view) {
        terrain->prepare(*device, view);
        return render(*device, SIDE, SIDE, CLEAR, [&](gpu::RenderPass& pass) { terrain->paint(pass); });
    }

    std::optional<gpu::Device> device;
    TerrainData data;
    std::optional<TerrainGpu> terrain;
};

}  // namespace

TEST_F(TerrainDraw, ShadesBySlopeAndFog) {
    const auto flat = [](std::uint32_t) { return 0.0f; };
    EXPECT_EQ(terrain->heights().format(), gpu::Format::R8Uint);
    EXPECT_EQ(terrain->map_size(), N);

    // Flat ground: 0.95, in both triangles; outside the map the clear colour stays.
    device->set_logging(true);
    const Picture plain = draw({world(2, 2, 0, 0), {64, 64}, 1, 0});
    EXPECT_TRUE(near(plain.at(32, 40), shaded(TEXEL, 0.95)));  // A of tile (2, 2)
    EXPECT_TRUE(near(plain.at(44, 36), shaded(TEXEL, 0.95)));  // B of tile (2, 2)
    EXPECT_TRUE(near(plain.at(2, 2), CLEAR_BYTES));
    ASSERT_FALSE(device->log().empty());
    EXPECT_EQ(device->log().back(), (LogEntry{LogEntry::Kind::Draw, "terrain", 0, 6, (N - 1) * (N - 1)}));
    device->set_logging(false);

    struct Case {
        std::string name;
        std::function<float(std::uint32_t)> height;  // by map row
        float height_px;
        float zoom;
        std::uint32_t row;  // of the tile probed, column 2
        double shade;
    };
    const std::vector<Case> cases = {
        // Each point one unit above the next row's: grad 1, 0.95 + 0.8 clamped to 1.6.
        {"rise towards the viewer", [](std::uint32_t y) { return 4.0f - float(y); }, 12, 1, 1, 1.6},
        // Half as steep: grad 0.5, 0.95 + 0.8 x 0.5.
        {"gentle rise", [](std::uint32_t y) { return 4.0f - float(y); }, 6, 1, 1, 1.35},
        // Rows falling a quarter: grad -0.25, 0.95 - 0.25 (k 1 below 0).
        {"gentle fall", [](std::uint32_t y) { return float(y); }, 3, 2, 1, 0.7},
        // Each point one unit below the next row's at 9 pixels a unit: grad -0.75, 0.2 clamped to 0.4. (A
        // fall
        // of grad -1 puts every row on the same screen line.)
        {"fall away from the viewer", [](std::uint32_t y) { return float(y); }, 9, 4, 1, 0.4},
        // All points 4 units high: the last row reads itself below, grad 0.
        {"last row", [](std::uint32_t) { return 4.0f; }, 12, 1, 3, 0.95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_heights(c.height);
        EXPECT_TRUE(near(middle(centroid_a(2, c.row, c.height, c.height_px), c.zoom, c.height_px),
                         shaded(TEXEL, c.shade)));
    }

    // Fog: 0 is black, 128 about halves the colour.
    set_heights(flat);
    const auto at = centroid_a(2, 2, flat, 0);
    set_fog(0);
    EXPECT_TRUE(near(middle(at, 1, 0), {0, 0, 0, 255}));
    set_fog(128);
    EXPECT_TRUE(near(middle(at, 1, 0), shaded(TEXEL, 0.95 * 128 / 255)));
}

TEST_F(TerrainDraw, UpdateTilesRewritesTheApexesAsLittleEndianRows) {
    // Strip rows from 1024 on are another colour; every apex moved there shows it.
    constexpr Rgba LOWER{20, 120, 90, 255};
    data = map5([](std::size_t, std::size_t row) { return row < 1024 ? TEXEL : LOWER; }, 1400);
    auto made = TerrainGpu::create(*device, gpu::Format::Rgba8Unorm, data);
    ASSERT_TRUE(made);
    terrain.emplace(std::move(*made));
    const auto at = centroid_a(
        2, 2, [](std::uint32_t) { return 0.0f; }, 0);
    EXPECT_TRUE(near(middle(at, 1, 0), shaded(TEXEL, 0.95)));

    std::vector<std::uint16_t> moved = data.tiles;
    for (std::size_t i = 1; i < moved.size(); i += 2)
        moved[i] = static_cast<std::uint16_t>(moved[i] + 1024);
    device->set_logging(true);
    terrain->update_tiles(*device, moved);
    EXPECT_EQ(device->log().front(), (LogEntry{LogEntry::Kind::Write, "terrain tiles", 8 * N * N}));
    device->set_logging(false);
    EXPECT_TRUE(near(middle(at, 1, 0), shaded(LOWER, 0.95)));
}

TEST_F(TerrainDraw, BlendMixesTheFourNearestTexels) {
    // Texels alternate by strip column, so only a pixel on a texel centre shows a pure texel when blending.
    constexpr Rgba EVEN{140, 40, 90, 255}, ODD{40, 140, 20, 255};
    data = map5([](std::size_t x, std::size_t) { return x % 2 == 0 ? EVEN : ODD; });
    auto made = TerrainGpu::create(*device, gpu::Format::Rgba8Unorm, data);
    ASSERT_TRUE(made);
    terrain.emplace(std::move(*made));
    terrain->set_blend(true);
    EXPECT_TRUE(terrain->blend());

    // In triangle A, u = apex x + 4/3 of the world x from the tile's top-left point; at zoom 4/3 a pixel is
    // one texel wide. With that point at the view's centre, pixel centres fall on texel centres; moved 3/8
    // world pixels, on the edges between texels.
    const auto tl = world(2, 2, 0, 0);
    const std::uint32_t apex_x = data.tiles[4 * (2 * N + 2)];
    const float zoom = 4.0f / 3.0f;
    const auto picture = [&](float shift) { return draw({{tl[0] + shift, tl[1] + 9}, {64, 64}, zoom, 0}); };
    const Picture centres = picture(0);
    for (std::uint32_t x = 29; x < 35; ++x) {
        SCOPED_TRACE(x);
        const bool even = (apex_x + x - 32) % 2 == 0;  // texel apex + (x + 0.5 - 32), floored
        EXPECT_TRUE(near(centres.at(x, 32), shaded(even ? EVEN : ODD, 0.95)));
    }
    const Rgba halfway = shaded({90, 90, 55, 255}, 0.95);
    EXPECT_TRUE(near(picture(0.375f).at(32, 32), halfway));

    // Without blending the same pixel shows one texel or the other.
    terrain->set_blend(false);
    const Rgba plain = picture(0.375f).at(32, 32);
    EXPECT_TRUE(near(plain, shaded(EVEN, 0.95)) || near(plain, shaded(ODD, 0.95)));
}

TEST_F(TerrainDraw, EachTriangleReadsItsOwnApexAndCornerOffsets) {
    // Above strip row 80 texels alternate by column; from row 80 on they are one colour.
    constexpr Rgba EVEN{140, 40, 90, 255}, ODD{40, 140, 20, 255}, LOWER{20, 120, 120, 255};
    data = map5([](std::size_t x, std::size_t row) { return row >= 80 ? LOWER : x % 2 == 0 ? EVEN : ODD; });
    auto made = TerrainGpu::create(*device, gpu::Format::Rgba8Unorm, data);
    ASSERT_TRUE(made);
    terrain.emplace(std::move(*made));
    // Tile (2, 2) is Block 0 at (96, 64) for both triangles; B's apex moves one texel right.
    const std::size_t at = 4 * (2 * N + 2);
    ASSERT_EQ(data.tiles[at], 96);
    ASSERT_EQ(data.tiles[at + 1], 64);
    std::vector<std::uint16_t> tiles = data.tiles;
    tiles[at + 2] = 97;
    terrain->update_tiles(*device, tiles);

    // At zoom 4/3 with the tile's top-left point 12 pixels above the middle, a pixel (x, y) of either
    // triangle reads texel (apex x + x - 32, 2 y + 25): rows 21 to 27 above strip row 80, rows 28 to 35 below
    // it.
    const auto tl = world(2, 2, 0, 0);
    const Picture p = draw({{tl[0], tl[1] + 9}, {64, 64}, 4.0f / 3.0f, 0});
    const auto column = [](std::uint32_t apex, std::uint32_t x) {
        return (apex + x - 32) % 2 == 0 ? EVEN : ODD;
    };
    for (std::uint32_t x = 30; x < 34; ++x)  // A, 4 pixels below its top
        EXPECT_TRUE(near(p.at(x, 24), shaded(column(96, x), 0.95))) << "A " << x;
    for (std::uint32_t x = 38; x < 58; ++x)  // B, between its diagonal and its right edge
        EXPECT_TRUE(near(p.at(x, 24), shaded(column(97, x), 0.95))) << "B " << x;
    EXPECT_TRUE(near(p.at(32, 33), shaded(LOWER, 0.95)));  // A, near its bottom edge
    EXPECT_TRUE(near(p.at(48, 33), shaded(LOWER, 0.95)));  // B, near its bottom corner
}

TEST(TerrainGpu, RefusesSizesBeyondTheDevicesLimitsBeforeMakingAnything) {
    const auto one = [](std::size_t, std::size_t) { return Rgba{1, 2, 3, 255}; };
    struct Case {
        std::string name;
        std::uint32_t limit;
        std::function<TerrainData()> data;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"map side", 4, [&] { return map5(one); },
         "the map of 5 x 5 exceeds the device's texture limit of 4"},
        {"atlas width", 2048,
         [] { return TerrainData::make(2, {}, std::vector<std::uint8_t>((7 * 2048 + 1) * 1024, 7), 1); },
         "the terrain atlas of 2304 x 2048 exceeds the device's texture limit of 2048"},
        {"HD atlas height", 2048,
         [] { return TerrainData::make(2, {}, std::vector<std::uint8_t>(2048, 7), 2); },
         "the terrain atlas of 576 x 4096 exceeds the device's texture limit of 2048"},
        {"empty map", 2048, [] { return TerrainData::make(0, {}, {}, 1); }, "the map has no points"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = headless_device({.limits = {c.limit, 256}});
        ASSERT_TRUE(device);
        EXPECT_EQ(device->limits().max_texture_side, c.limit);
        device->set_logging(true);
        auto refused = TerrainGpu::create(*device, gpu::Format::Rgba8Unorm, c.data());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().to_string(), c.error);
        EXPECT_TRUE(device->log().empty());
    }
    // At the limit it is made.
    auto device = headless_device({.limits = {2048, 256}});
    ASSERT_TRUE(device);
    EXPECT_TRUE(TerrainGpu::create(*device, gpu::Format::Rgba8Unorm, map5(one)));
}

// Every tile whose picture, lifted by up to 255 height units, reaches into the view lies in the drawn window,
// computed the way the vertex stage does; a view of a large map draws a small part of it.
TEST(TerrainWindow, HoldsEveryTileTheViewCanShow) {
    struct Case {
        std::uint32_t cols;
        ViewParams view;
        std::uint8_t highest = 255;  // the map's highest point
    };
    const float lift = 16.0f / 17;
    const std::vector<Case> cases = {
        {254, {{3048, 1524}, {1920, 1080}, 1, lift}},
        {254, {{3048, 1524}, {1920, 1080}, 0.5f, lift}},
        {254, {{3048, 1524}, {1920, 1080}, 2.5f, 0}},
        {254, {{-3000, 3000}, {1920, 1080}, 1, lift}},  // the map's left corner
        {254, {{6000, 100}, {1920, 1080}, 1, lift}},    // its right corner
        {254, {{3000, 3000}, {1920, 1080}, 1, lift}},   // its bottom corner
        {254, {{1000, 3100}, {320, 200}, 1, lift}},     // rows lifted from below the view
        {63, {{700, 350}, {320, 200}, 1, lift}},
        {63, {{1.5f, 2.5f}, {33, 7}, 1.75f, lift}},
        {4, {{30, 20}, {64, 64}, 1, lift}},
        {254, {{3048, 1524}, {1920, 1080}, 1, lift}, 20},
        {254, {{1000, 3000}, {1920, 1080}, 1, lift}, 20},  // near the bottom corner
        {254, {{1000, 3100}, {320, 200}, 1, lift}, 100},
        {63, {{700, 350}, {320, 200}, 1, lift}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cols << " tiles, centre " << c.view.center[0] << ","
                                          << c.view.center[1] << ", zoom " << c.view.zoom);
        const TileWindow w = tile_window(c.cols, c.view, c.highest);
        ASSERT_LE(w.window, c.cols);
        ASSERT_LE(w.first_row + w.rows, c.cols);
        const float hw = c.view.size[0] / (2 * c.view.zoom), hh = c.view.size[1] / (2 * c.view.zoom);
        const float left = c.view.center[0] - hw, right = c.view.center[0] + hw;
        const float top = c.view.center[1] - hh, bottom = c.view.center[1] + hh;
        std::size_t shown = 0;
        for (std::uint32_t row = 0; row < c.cols; ++row) {
            const int first =
                std::clamp(int(std::floor(w.left + float(row) * 0.5f)) - 1, 0, int(c.cols) - int(w.window));
            for (std::uint32_t col = 0; col < c.cols; ++col) {
                const float x0 = 24.0f * (float(col) - float(row + 1) / 2),
                            x1 = 24.0f * (float(col + 1) - float(row) / 2);
                const float y0 = 12.0f * float(row) - float(c.highest) * c.view.height_px,
                            y1 = 12.0f * float(row + 1);
                if (x1 < left || x0 > right || y1 < top || y0 > bottom) continue;
                ++shown;
                EXPECT_TRUE(row >= w.first_row && row < w.first_row + w.rows) << col << "," << row;
                EXPECT_TRUE(int(col) >= first && int(col) < first + int(w.window)) << col << "," << row;
            }
        }
        if (c.cols == 254 && c.view.zoom >= 1) {
            EXPECT_GT(shown, 0u);
            EXPECT_LT(std::size_t{w.rows} * w.window, std::size_t{c.cols} * c.cols / 4);
        }
    }
    // A low map draws fewer rows below the view than one with a point at 255.
    const ViewParams middle{{3048, 1524}, {1920, 1080}, 1, lift};
    EXPECT_EQ(tile_window(254, middle).rows, tile_window(254, middle, 255).rows);
    EXPECT_LT(tile_window(254, middle, 20).rows + 15, tile_window(254, middle).rows);

    // A view beside the map draws nothing; one that cannot be measured draws the whole map.
    EXPECT_EQ(tile_window(63, {{700, -2000}, {320, 200}, 1, 1}).rows, 0u);
    EXPECT_EQ(tile_window(63, {{700, -2000}, {320, 200}, 1, 1}).window, 0u);
    for (const float zoom : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        const TileWindow all = tile_window(63, {{700, 350}, {320, 200}, zoom, 1});
        EXPECT_EQ(all.first_row, 0u);
        EXPECT_EQ(all.rows, 63u);
        EXPECT_EQ(all.window, 63u);
    }
}
