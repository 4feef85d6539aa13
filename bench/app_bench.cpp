// One game frame of the application on the 256 x 256 world (4 players, 2,000 veskers, 500 buildings):
// unpaused with exactly one tick due, muted, drawn into a 1920 x 1080 frame on the headless device. The time
// is the CPU's to the present (no vertical synchronisation): the tick, the world's queues, the scene's GPU
// update and the render pass recorded and submitted. The GPU is waited for outside the timing.
// `ground_redraws`: how often per frame the terrain's cached picture was drawn anew; the TilesEveryFrame
// variant draws the terrain's tiles every frame instead, for comparison.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>

#include "fake_window.hpp"
#include "map256.hpp"
#include "qx/game/app.hpp"
#include "qx/testkit/env_guard.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/synthetic_game.hpp"

namespace {

using namespace qx::game;
namespace testkit = qx::testkit;

// `picture`: the terrain drawn from its cached picture (the program's way), or its tiles every frame.
void game_frame(benchmark::State& state, bool picture) {
    testkit::TempDir dir;
    testkit::DataFolderBuilder folder;
    testkit::add_synthetic_game(folder);
    folder.file("Map/multiplayer/bench256.map", qx::bench::map256());
    folder.write(dir.path());
    testkit::TempDir config;
    const testkit::EnvGuard config_env("QX_CONFIG_DIR", config.path().string());
    const testkit::ScopedMapKey key;
    auto inst = qx::assets::Installation::open_with_hd(dir.path(), qx::assets::HdSource::off());
    if (!inst) return state.SkipWithError(inst.error().to_string().c_str());

    Instant now = std::chrono::steady_clock::now();
    Args args;
    args.mute = true;
    args.at = U32Pair{128, 128};
    args.no_intro = true;
    App app = App::make(std::move(*inst), {"map/multiplayer/bench256.map"}, 0, args,
                        {.clock = [&] { return now; }, .log = [](std::string_view) {}});
    test::FakeLoop loop;
    app.resumed(loop);
    if (!app.scene) return state.SkipWithError(app.error ? app.error->to_string().c_str() : "no game");
    app.window_event(loop, event::Resized{1920, 1080});
    // Player 0 has seen the whole map.
    app.scene->map.world.seen.assign(app.scene->map.world.seen.size(), 1);

    // 0.5 carried and 1 / 14.08 s make exactly one tick and carry 0.5 again.
    const auto tick_time = std::chrono::nanoseconds(71'005'917);
    auto& device = app.surface->gpu.device();
    auto fence =
        device.create_buffer({"fence", 4, qx::render::gpu::USAGE_MAP_READ | qx::render::gpu::USAGE_COPY_DST});
    if (!fence) return state.SkipWithError("no fence buffer");
    app.scene->gpu.terrain.set_picture_on(picture);
    const std::uint64_t first = app.scene->map.world.tick;
    const std::uint64_t first_picture = app.scene->gpu.terrain.picture_draws();
    for (auto _ : state) {
        app.tick_acc = 0.5;
        now += tick_time;
        app.redraw();
        state.PauseTiming();
        benchmark::DoNotOptimize(device.read_buffer(*fence));
        state.ResumeTiming();
    }
    state.counters["ticks"] = double(app.scene->map.world.tick - first) / double(state.iterations());
    state.counters["sprites"] = double(app.scene->gpu.sprites.packed_count());
    state.counters["drawn"] = double(app.scene->gpu.sprites.instance_count());
    state.counters["ground_redraws"] =
        double(app.scene->gpu.terrain.picture_draws() - first_picture) / double(state.iterations());
}

void BM_App_GameFrame_Map256_Veskers2000_1920x1080(benchmark::State& state) {
    game_frame(state, true);
}
BENCHMARK(BM_App_GameFrame_Map256_Veskers2000_1920x1080)->Unit(benchmark::kMillisecond);

void BM_App_GameFrame_Map256_Veskers2000_1920x1080_TilesEveryFrame(benchmark::State& state) {
    game_frame(state, false);
}
BENCHMARK(BM_App_GameFrame_Map256_Veskers2000_1920x1080_TilesEveryFrame)->Unit(benchmark::kMillisecond);

}  // namespace
