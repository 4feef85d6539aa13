// The program shell's fixed costs: parsing a command line of 40 options with values, one settings round
// (load a 60-key file, apply, store, save through the temporary file), and picking the cell under the
// pointer on a 256 x 256 map whose heights jump by up to 255 between neighbours (1,024 points a round),
// and the frame render with neither scene nor interface into a 1920 x 1080 target on the headless device
// (llvmpipe here): the fixed cost of a frame, waited for through a fence each round.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "qx/game/camera.hpp"
#include "qx/game/config.hpp"
#include "qx/game/gpu.hpp"
#include "qx/game/options.hpp"
#include "qx/testkit/fixtures.hpp"

namespace {

void BM_ParseArgs_40Options(benchmark::State& state) {
    std::vector<std::string> args{"/data"};
    for (int i = 0; i < 5; ++i) {
        for (const char* a :
             {"--click", "10.5,20", "--place", "Burg@12,34", "--vesker", "Krieger@5,6@2", "--route",
              "1,2,3,4,Holz,-1", "--ticks", "1200", "--size", "1600x1000", "--menu", "4,1", "--ai"})
            args.emplace_back(a);
    }
    // 40 options: 35 with values, 5 flags, and the data folder
    for (auto _ : state) {
        auto parsed = qx::game::parse_args(args);
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_ParseArgs_40Options);

void BM_Settings_LoadApplyStoreSave_60Keys(benchmark::State& state) {
    qx::testkit::TempDir dir;
    const auto file = dir / "Config" / "GameSettings.cfg";
    qx::game::GameSettings seed;
    seed.store(qx::game::Options{}, qx::audio::Settings{}, qx::game::WindowSize{1280, 720});
    for (int i = 0; seed.entries.size() < 60; ++i)
        seed.entries.emplace_back(fmt::format("Extra{:02}", i), fmt::format("{}", i * 7));
    qx::game::config::save(seed, file);
    qx::game::Options options;
    qx::audio::Settings audio;
    for (auto _ : state) {
        auto settings = qx::game::config::load(file);
        settings.apply(options, audio);
        settings.store(options, audio, qx::game::WindowSize{1280, 720});
        qx::game::config::save(settings, file);
    }
}
BENCHMARK(BM_Settings_LoadApplyStoreSave_60Keys);

void BM_PickAt_Map256_Steep(benchmark::State& state) {
    qx::sim::Grid grid;
    grid.size = 256;
    grid.height.resize(256 * 256);
    for (std::size_t i = 0; i < grid.height.size(); ++i)
        grid.height[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
    qx::game::CameraController camera;
    camera.size = {1920, 1080};
    camera.zoom = 1.5f;
    camera.center = {24 * 100, 12 * 128};
    for (auto _ : state) {
        std::uint32_t found = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                found +=
                    qx::game::pick_at(camera, grid, static_cast<float>(x) * 60, static_cast<float>(y) * 33)
                        .has_value();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_PickAt_Map256_Steep);

void BM_Render_ClearOnly_1920x1080(benchmark::State& state) {
    auto gpu = qx::game::Gpu::headless();
    if (!gpu) {
        state.SkipWithError(gpu.error().full().c_str());
        return;
    }
    namespace g = qx::render::gpu;
    auto target = gpu->device().create_texture({"target", 1920, 1080, 1, false, g::Format::Rgba8Unorm});
    auto fence = gpu->device().create_buffer({"fence", 4, g::USAGE_MAP_READ | g::USAGE_COPY_DST});
    if (!target || !fence) {
        state.SkipWithError("no target");
        return;
    }
    const qx::render::ViewParams view{{0, 0}, {1920, 1080}, 1, qx::game::HEIGHT_PX};
    for (auto _ : state) {
        qx::game::render(*gpu, target->view(), nullptr, view, nullptr, 1.0f);
        auto done = gpu->device().read_buffer(*fence);  // waits for the frame
        benchmark::DoNotOptimize(done);
    }
}
BENCHMARK(BM_Render_ClearOnly_1920x1080)->Unit(benchmark::kMillisecond);

}  // namespace
