// Pictures without a window on the synthetic 64 x 64 map. The shot is timed in its three steps: the frame
// rendered into the 1600 x 1000 texture (GPU work waited for), the pixels read back, and the PNG encoded and
// written; each step's mean is a counter in milliseconds. The automation run is timed whole: a fresh device,
// the map loaded, 100 ticks, the report and its picture.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string_view>

#include "qx/game/automation.hpp"
#include "qx/game/headless.hpp"
#include "qx/render/scene_gpu.hpp"
#include "qx/testkit/env_guard.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/synthetic_game.hpp"

namespace {

using namespace qx::game;
namespace testkit = qx::testkit;
namespace scene = qx::render::scene;
using Clock = std::chrono::steady_clock;

constexpr std::string_view MAP = "map/multiplayer/synth64.map";

// The synthetic installation folder, opened without HD graphics.
struct Folder {
    // Member order matters here: the directory and the key exist before the constructor body
    // writes and opens the game, and destruction runs in reverse, so inst is gone before its
    // directory is.
    testkit::TempDir dir;
    testkit::ScopedMapKey key;
    std::optional<qx::assets::Installation> inst;

    // A failed open is not reported here; it leaves inst empty, so both benchmarks test
    // folder.inst before they use the installation.
    Folder() {
        testkit::DataFolderBuilder folder;
        testkit::add_synthetic_game(folder);
        folder.write(dir.path());
        if (auto opened = qx::assets::Installation::open_with_hd(dir.path(), qx::assets::HdSource::off()))
            inst.emplace(std::move(*opened));
    }
};

// Converts through a floating-point duration so that fractions survive: 2,500 microseconds come
// out as 2.5, not 2.
double millis(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Folder, map, device, uploaded scene and view are made once before the loop, so the first timed
// work is creating the texture. SkipWithError returns void, which lets a failed step mark the run
// as skipped and leave in one statement.
void BM_Shot_1600x1000_Map64(benchmark::State& state) {
    Folder folder;
    if (!folder.inst) return state.SkipWithError("no installation");
    auto loaded = scene::MapScene::load_setup(*folder.inst, MAP, {});
    if (!loaded) return state.SkipWithError(loaded.error().to_string().c_str());
    scene::MapScene& map = *loaded;
    auto gpu = Gpu::headless();
    if (!gpu) return state.SkipWithError(gpu.error().to_string().c_str());
    auto& device = gpu->device();
    auto scene_gpu = scene::upload(map, device, qx::render::gpu::Format::Rgba8Unorm);
    if (!scene_gpu) return state.SkipWithError(scene_gpu.error().to_string().c_str());
    SceneOf<scene::SceneGpu> layer(*scene_gpu);
    const qx::render::ViewParams view = automation::run_camera(SHOT_WIDTH, SHOT_HEIGHT, map.size, {}).view();
    // Four bytes whose content does not matter; reading them back after a frame serves as the wait
    // for the GPU.
    auto fence =
        device.create_buffer({"fence", 4, qx::render::gpu::USAGE_MAP_READ | qx::render::gpu::USAGE_COPY_DST});
    if (!fence) return state.SkipWithError("no fence buffer");
    testkit::TempDir out;
    const auto path = out.path() / "shot.png";

    // Totals over all iterations, divided by the iteration count after the loop.
    Clock::duration rendering{}, reading{}, writing{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // A new texture for each pass, so its creation is part of render_ms.
        auto texture = device.create_texture({.label = "shot", .width = SHOT_WIDTH, .height = SHOT_HEIGHT});
        if (!texture) return state.SkipWithError(texture.error().text.c_str());
        render(*gpu, texture->view(), &layer, view, nullptr, ui_scale(float(SHOT_HEIGHT)));
        // This has to come before t1, otherwise rendering still pending on the GPU would be
        // charged to the readback step.
        benchmark::DoNotOptimize(device.read_buffer(*fence));
        const auto t1 = Clock::now();
        auto pixels = headless::read_pixels(*gpu, *texture);
        if (!pixels) return state.SkipWithError(pixels.error().to_string().c_str());
        const auto t2 = Clock::now();
        // Each pass writes to the same path, so no pictures pile up however many iterations run.
        if (auto written = png::write_file(path, *pixels, SHOT_WIDTH, SHOT_HEIGHT); !written)
            return state.SkipWithError(written.error().to_string().c_str());
        const auto t3 = Clock::now();
        // Neighbouring steps share a time point, so the sums leave no gap: points at 0, 5, 7 and
        // 30 ms add 5, 2 and 23.
        rendering += t1 - t0;
        reading += t2 - t1;
        writing += t3 - t2;
    }
    const double n = double(state.iterations());
    state.counters["render_ms"] = millis(rendering) / n;
    state.counters["readback_ms"] = millis(reading) / n;
    state.counters["png_ms"] = millis(writing) / n;
}
// Wall time is used because the thread's CPU time would leave out the waits for the GPU.
BENCHMARK(BM_Shot_1600x1000_Map64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Automation_Map64_Ticks100(benchmark::State& state) {
    Folder folder;
    if (!folder.inst) return state.SkipWithError("no installation");
    // Both guards are given no value and live until the function returns, so they cover every run
    // of the loop.
    const testkit::EnvGuard no_hd("QX_NO_HD", std::nullopt);
    const testkit::EnvGuard no_effects("QX_EFFECTS", std::nullopt);
    testkit::TempDir out;
    const std::string path = (out.path() / "run.png").string();
    Args args;
    args.ticks = 100;
    // Counts the callback's calls over all runs; the counter below is the mean, so 3 runs of 12
    // lines report 12.
    std::size_t lines = 0;
    for (auto _ : state) {
        auto run = headless_shot(*folder.inst, MAP, args, {}, path, [&](std::string_view) { ++lines; });
        if (!run) return state.SkipWithError(run.error().to_string().c_str());
    }
    state.counters["lines"] = double(lines) / double(state.iterations());
}
BENCHMARK(BM_Automation_Map64_Ticks100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
