/*
 * Draws one small map twice per step, once through the kept picture and once tile by tile, and
 * requires both results to be equal byte for byte. The fixture builds the map and its GPU terrain,
 * and its frame helper renders, reads the pixels back and can hand over the draw labels. The tests
 * combine those pixels and labels with the terrain's running count of picture draws, so they check
 * what is shown as well as how much work it took. View, target size and terrain state live in the
 * fixture and carry over from one frame to the next.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gpu_fixture.hpp"
#include "qx/render/terrain.hpp"

using namespace qx::render;
using namespace qx::render::test;
using gpu::LogEntry;

namespace {

constexpr std::uint16_t N = 12;

// Hills, several grounds and a strip whose every texel differs from its neighbours, so that a picture
// shifted, flipped or filtered by a single pixel shows.
TerrainData hilly_map() {
    // Four bytes a point: byte 0 is the height and byte 1 the ground; the other two stay 0.
    std::vector<std::uint8_t> cells(std::size_t{N} * N * 4, 0);
    for (std::size_t i = 0; i < std::size_t{N} * N; ++i) {
        // Heights run from 0 to 10 and jump between neighbours: points 0, 1 and 2 get 0, 7 and 3.
        cells[4 * i] = static_cast<std::uint8_t>((i * 7) % 11);
        cells[4 * i + 1] = (i / N + i % N) % 3 == 0 ? 20 : 16;
    }
    std::vector<std::uint8_t> strip(std::size_t{2048} * 256 * 4);
    for (std::size_t p = 0; p < strip.size() / 4; ++p) {
        // Red steps by 37 along a row but repeats on each row, since 256 * 37 wraps to 0. Green
        // and blue add the row number, so a vertical shift shows too: texel 0 is (0, 0, 0), texel
        // 1 (37, 11, 0) and texel 256 (0, 5, 3).
        strip[4 * p] = static_cast<std::uint8_t>(p * 37);
        strip[4 * p + 1] = static_cast<std::uint8_t>(p * 11 + p / 256 * 5);
        strip[4 * p + 2] = static_cast<std::uint8_t>(p / 256 * 3);
        strip[4 * p + 3] = 255;
    }
    return TerrainData::make(N, cells, strip, 1);
}

class TerrainPicture : public ::testing::Test {
  protected:
    void SetUp() override {
        device = headless_device();
        // A fatal failure here keeps the test body from running, so the tests may dereference the
        // device and the terrain unchecked.
        ASSERT_TRUE(device);
        data = hilly_map();
        auto made = TerrainGpu::create(*device, gpu::Format::Rgba8Unorm, data);
        ASSERT_TRUE(made) << made.error().to_string();
        terrain.emplace(std::move(*made));
    }

    // One frame into a fresh target as the frame render records it: prepare, the passes ahead, then the
    // frame's pass over the clear colour. `draws` gets the labels of the draws.
    Picture frame(bool picture, std::vector<std::string>* draws = nullptr) {
        terrain->set_picture_on(picture);
        terrain->prepare(*device, view);
        auto target = device->create_texture({"shot", width, height, 1, false, gpu::Format::Rgba8Unorm});
        EXPECT_TRUE(target);
        // Bytes per row rounded up to a multiple of 256: 80 pixels need 320 bytes and take 512.
        // The copy and the unpacking below must use the same stride.
        const std::uint32_t padded = (width * 4 + 255) / 256 * 256;
        auto readback = device->create_buffer(
            {"shot readback", std::uint64_t{padded} * height, gpu::USAGE_MAP_READ | gpu::USAGE_COPY_DST});
        EXPECT_TRUE(readback);
        // Logging starts after prepare and the log is emptied, so the labels come from this
        // frame's encode and paint alone.
        device->set_logging(true);
        device->clear_log();
        auto encoder = device->create_encoder("frame");
        // Must come before the scene pass begins, because the terrain records passes of its own on
        // the same encoder.
        terrain->encode(*device, encoder, target->view());
        {
            auto pass = encoder.begin_render_pass("scene", target->view(), CLEAR);
            terrain->paint(pass);
        }
        encoder.copy_to_buffer(*target, 0, width, height, *readback, 0, padded);
        device->submit(encoder.finish());
        if (draws != nullptr) {
            draws->clear();
            for (const LogEntry& e : device->log())
                if (e.kind == LogEntry::Kind::Draw) draws->push_back(e.label);
        }
        device->set_logging(false);
        auto bytes = device->read_buffer(*readback);
        EXPECT_TRUE(bytes);
        Picture out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
        // Drops the padding: at width 80, row 1 starts at byte 512 of the readback and at byte 320
        // of the picture.
        for (std::uint32_t row = 0; row < height; ++row)
            std::copy_n(bytes->data() + std::size_t{row} * padded, width * 4,
                        out.pixels.data() + std::size_t{row} * width * 4);
        return out;
    }

    std::size_t ground_pixels(const Picture& p) const {
        std::size_t n = 0;
        for (std::uint32_t y = 0; y < p.height; ++y)
            for (std::uint32_t x = 0; x < p.width; ++x)
                n += p.at(x, y) != CLEAR_BYTES;
        return n;
    }

    // Members are destroyed in reverse order, so the terrain goes before the device it was created
    // on.
    std::optional<gpu::Device> device;
    TerrainData data;
    std::optional<TerrainGpu> terrain;
    ViewParams view{{60, 70}, {80, 60}, 1.25f, 2};
    std::uint32_t width = 80, height = 60;
};

}  // namespace

// The cases run in order on one terrain and each change stays in force for the later ones.
// "Nothing changed" and the "again" cases rely on the case just before them, so reordering the
// list changes what is expected.
TEST_F(TerrainPicture, IsRedrawnWhenAnInputChangesAndMatchesTheDirectDrawPixelForPixel) {
    std::vector<std::uint8_t> heights = data.heights;
    std::vector<std::uint16_t> tiles = data.tiles;
    std::vector<std::uint8_t> fog(std::size_t{N} * N, 255);
    const auto same = [] {};
    struct Case {
        std::string name;
        std::function<void()> change;
        bool redraws;
        bool ground = true;  // the view shows some of the map
    };
    const std::vector<Case> cases = {
        {"first frame", same, true},
        {"nothing changed", same, false},
        {"centre",
         [&] {
             view.center = {67.5f, 63.25f};
         },
         true},
        {"zoom", [&] { view.zoom = 1.7f; }, true},
        {"view size",
         [&] {
             // The target is still 80 x 60 here; the next case brings it to the same 96 x 64, so
             // each size is tested as an input of its own.
             view.size = {96, 64};
         },
         true},
        {"target size", [&] { width = 96, height = 64; }, true},
        {"height scale", [&] { view.height_px = 4; }, true},
        {"heights",
         [&] {
             heights[3 * N + 4] = 30;
             terrain->write_heights(*device, heights);
         },
         true},
        {"the same heights again", [&] { terrain->write_heights(*device, heights); }, false},
        {"tiles",
         [&] {
             // Each tile has four values; this shifts the first one, an x coordinate in the atlas,
             // and leaves the others.
             for (std::size_t i = 0; i < tiles.size(); i += 4)
                 tiles[i] = static_cast<std::uint16_t>(tiles[i] + 3);
             terrain->update_tiles(*device, tiles);
         },
         true},
        {"the same tiles again", [&] { terrain->update_tiles(*device, tiles); }, false},
        {"fog",
         [&] {
             // Every third point gets a value from 40 to 181, so nothing wraps and each differs
             // from the 255 it replaces.
             for (std::size_t i = 0; i < fog.size(); i += 3)
                 fog[i] = static_cast<std::uint8_t>(40 + i);
             terrain->write_fog(*device, fog);
         },
         true},
        {"the same fog again", [&] { terrain->write_fog(*device, fog); }, false},
        {"blend", [&] { terrain->set_blend(true); }, true},
        {"partly off the map",
         [&] {
             view.center = {-20, -10};
         },
         true},
        {"wholly off the map",
         [&] {
             // No ground is visible, yet the moved centre still counts as a changed input and
             // costs a redraw.
             view.center = {-900, -900};
         },
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        // Read after the change and before the frame, so the difference is what this one cached
        // frame drew.
        const std::uint64_t before = terrain->picture_draws();
        std::vector<std::string> draws;
        const Picture cached = frame(true, &draws);
        EXPECT_EQ(terrain->picture_draws(), before + (c.redraws ? 1 : 0));
        // A fresh picture costs the tiles once; a kept one only the quad.
        const std::vector<std::string> want = c.redraws
                                                  ? std::vector<std::string>{"terrain", "terrain picture"}
                                                  : std::vector<std::string>{"terrain picture"};
        EXPECT_EQ(draws, want);

        const Picture direct = frame(false, &draws);
        EXPECT_EQ(draws, std::vector<std::string>{"terrain"});
        EXPECT_EQ(terrain->picture_draws(), before + (c.redraws ? 1 : 0));
        // Two blank pictures would also compare equal, so this makes sure that ground is really in
        // view wherever the case says so.
        EXPECT_EQ(c.ground, ground_pixels(direct) > 0);
        ASSERT_EQ(cached.width, direct.width);
        std::size_t differing = 0;
        // Counting pixels gives a failure one telling number instead of a dump of both byte
        // vectors.
        for (std::size_t i = 0; i < direct.pixels.size(); i += 4)
            differing += !std::equal(direct.pixels.begin() + i, direct.pixels.begin() + i + 4,
                                     cached.pixels.begin() + i);
        EXPECT_EQ(differing, 0u);
        // The picture stays valid for the next frame.
        EXPECT_EQ(frame(true).pixels, direct.pixels);
        // Still the same count after the direct frame in between, so switching the picture off and
        // on again does not discard it.
        EXPECT_EQ(terrain->picture_draws(), before + (c.redraws ? 1 : 0));
    }
}

TEST_F(TerrainPicture, WithoutEncodeOrWhenOffTheTilesAreDrawnDirectly) {
    // A caller that records no passes ahead (or a frame after one that did) draws the tiles.
    frame(true);
    // The picture from the frame above exists and is still switched on, but no encode follows this
    // prepare, so paint has to fall back to the tiles.
    terrain->prepare(*device, view);
    device->set_logging(true);
    device->clear_log();
    render(*device, width, height, CLEAR, [&](gpu::RenderPass& pass) { terrain->paint(pass); });
    // Fatal, because calling back() on an empty log would be undefined.
    ASSERT_FALSE(device->log().empty());
    EXPECT_EQ(device->log().back().label, "terrain");
    device->set_logging(false);

    // A map of one point draws nothing either way, and needs no picture.
    auto tiny = TerrainGpu::create(*device, gpu::Format::Rgba8Unorm, TerrainData::make(1, {}, {}, 1));
    ASSERT_TRUE(tiny);
    tiny->prepare(*device, view);
    auto encoder = device->create_encoder("frame");
    auto target = device->create_texture({"shot", 8, 8, 1, false, gpu::Format::Rgba8Unorm});
    ASSERT_TRUE(target);
    tiny->encode(*device, encoder, target->view());
    EXPECT_EQ(tiny->picture_draws(), 0u);
}
