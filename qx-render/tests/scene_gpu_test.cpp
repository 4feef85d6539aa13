#include "qx/render/scene_gpu.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_fixture.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using namespace qx::render;
using namespace qx::render::test;
using gpu::LogEntry;
using scene::MapScene;
using scene::SceneGpu;

constexpr std::uint16_t N = 6;

// A 6 x 6 land scene without sprites, its terrain over a plain strip.
MapScene gpu_scene() {
    MapScene s;
    s.world = qx::testkit::sim_world(N);
    s.size = N;
    std::vector<std::uint8_t> cells(std::size_t{N} * N * 4, 0);
    for (std::size_t i = 0; i < std::size_t{N} * N; ++i)
        cells[4 * i + 1] = 20;
    const std::vector<std::uint8_t> strip(256 * 512 * 4, 200);
    s.terrain = TerrainData::make(N, cells, strip, 1);
    return s;
}

// The labels of the texture writes since the last call.
class SceneGpuUpdate : public ::testing::Test {
  protected:
    void SetUp() override {
        device = headless_device();
        ASSERT_TRUE(device);
        device->set_logging(true);
        auto made = scene::upload(s, *device, gpu::Format::Rgba8Unorm);
        ASSERT_TRUE(made) << made.error().to_string();
        gpu.emplace(std::move(*made));
        first = writes();
    }
    void TearDown() override {
        if (device) device->set_logging(false);
    }
    std::vector<std::string> writes() {
        std::vector<std::string> out;
        for (const LogEntry& e : device->log())
            if (e.kind == LogEntry::Kind::Write &&
                (e.label == "fog" || e.label == "terrain heights" || e.label == "terrain tiles"))
                out.push_back(e.label);
        device->clear_log();
        return out;
    }
    std::vector<std::string> update() {
        writes();
        gpu->update(*device, s);
        return writes();
    }

    std::optional<gpu::Device> device;
    MapScene s = gpu_scene();
    std::optional<SceneGpu> gpu;
    std::vector<std::string> first;  // the writes of the update inside `upload`
};

const std::vector<std::string> FOG{"fog", "fog"};  // the terrain's border light, then the sprites' light

TEST_F(SceneGpuUpdate, TheFirstUpdateUploadsTheFogAndAnUnchangedWorldWritesNothing) {
    // Creation fills the heights and a lit terrain fog; the update then writes both lights, not the heights.
    EXPECT_EQ(std::count(first.begin(), first.end(), "fog"), 3);
    EXPECT_EQ(std::count(first.begin(), first.end(), "terrain heights"), 1);
    EXPECT_EQ(s.fog_key.fog, 1);
    EXPECT_TRUE(update().empty());
    EXPECT_TRUE(update().empty());
}

TEST_F(SceneGpuUpdate, FogAndViewChangesRefreshTheLightOnlyWhenTheyShowDifferently) {
    s.fog = false;
    EXPECT_EQ(update(), FOG);
    s.view_player = 3;
    EXPECT_TRUE(update().empty());  // fog off: every player sees the same
    s.fog = true;
    EXPECT_EQ(update(), FOG);
    s.view_player = 2;
    EXPECT_EQ(update(), FOG);
    s.world.fog_version++;
    EXPECT_EQ(update(), FOG);
}

TEST_F(SceneGpuUpdate, DarkLandRetilesAndRefreshesTheLightAndHeightsFollowTheirVersion) {
    s.world.dark[7] = true;
    s.world.dark_version++;
    const auto dark = update();
    EXPECT_EQ(std::count(dark.begin(), dark.end(), "terrain tiles"), 1);
    EXPECT_EQ(std::count(dark.begin(), dark.end(), "fog"), 2);

    const auto before = s.terrain.heights;
    s.world.grid.height[3] = 9;
    EXPECT_TRUE(update().empty());
    EXPECT_EQ(s.terrain.heights, before);
    s.world.height_version++;
    EXPECT_EQ(update(), std::vector<std::string>{"terrain heights"});
    EXPECT_EQ(s.terrain.heights[3], 9);

    // The rows drawn below a view follow the highest point: a view above the map reaches the first rows only
    // once a hill there can lift them into it.
    const ViewParams above{{30, -60}, {64, 64}, 1, 1};
    gpu->prepare(*device, above);
    EXPECT_EQ(gpu->terrain.window().rows, 0u);
    s.world.grid.height[3] = 40;
    s.world.height_version++;
    update();
    gpu->prepare(*device, above);
    EXPECT_GT(gpu->terrain.window().rows, 0u);
}

TEST_F(SceneGpuUpdate, TheTerrainPictureIsRedrawnOnlyWhenTheWorldChangesWhatTheGroundShows) {
    auto target = device->create_texture({"shot", 48, 32, 1, false, gpu::Format::Rgba8Unorm});
    ASSERT_TRUE(target);
    const ViewParams view{{30, 30}, {48, 32}, 1, 1};
    // One frame's passes ahead; whether the picture was drawn anew.
    const auto redrawn = [&] {
        const std::uint64_t before = gpu->terrain.picture_draws();
        gpu->update(*device, s);
        gpu->prepare(*device, view);
        auto encoder = device->create_encoder("frame");
        gpu->encode(*device, encoder, target->view());
        device->submit(encoder.finish());
        return gpu->terrain.picture_draws() != before;
    };
    ASSERT_TRUE(redrawn());
    struct Case {
        std::string name;
        std::function<void()> change;
        bool redraws;
    };
    const std::vector<Case> cases = {
        {"nothing", [] {}, false},
        // The fog is recomputed but every point keeps its light.
        {"fog version alone", [&] { s.world.fog_version++; }, false},
        {"fog switched off", [&] { s.fog = false; }, true},
        {"height",
         [&] {
             s.world.grid.height[8] = 7;
             s.world.height_version++;
         },
         true},
        {"ground",
         [&] {
             s.world.grid.ground[14] = 16;
             s.world.ground_version++;
         },
         true},
        {"dark land",
         [&] {
             s.world.dark[20] = true;
             s.world.dark_version++;
         },
         true},
        {"an unchanged ground version bump", [&] { s.world.ground_version++; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(redrawn(), c.redraws);
        EXPECT_FALSE(redrawn());
    }
}

}  // namespace
