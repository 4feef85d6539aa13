// The map scene on a 256 x 256 world (4 players, 2,000 veskers, 500 buildings, 30 % object points) built from
// a written map over the synthetic game folder: the sprite list of a steady frame and of a frame after a fog
// change (which rebuilds the object layer), the object-layer rebuild alone, building the scene, and the
// scene's frame on the headless device (the GPU update with the sprite list, its packing and upload, and the
// view uniforms of a 1920 x 1080 view).
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "gpu_device.hpp"
#include "map256.hpp"
#include "qx/render/scene.hpp"
#include "qx/render/scene_gpu.hpp"
#include "qx/sim/core/setup.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/synthetic_game.hpp"

namespace {

using qx::render::scene::MapScene;
namespace testkit = qx::testkit;

constexpr std::uint32_t SIDE = qx::bench::MAP256_SIDE;

struct Fixture {
    testkit::TempDir dir;
    std::optional<qx::assets::Installation> inst;
    std::optional<MapScene> scene;
};

Fixture& fixture() {
    static Fixture f;
    if (f.scene) return f;
    testkit::DataFolderBuilder folder;
    testkit::add_synthetic_game(folder);
    folder.file("Map/multiplayer/bench256.map", qx::bench::map256());
    folder.write(f.dir.path());
    f.inst.emplace(*qx::assets::Installation::open_with_hd(f.dir.path(), qx::assets::HdSource::off()));
    const testkit::ScopedMapKey key;
    f.scene.emplace(*MapScene::load_setup(*f.inst, "map/multiplayer/bench256.map", qx::sim::Setup{}));
    // Player 0 has seen the whole map.
    f.scene->world.seen.assign(std::size_t{SIDE} * SIDE, 1);
    return f;
}

void BM_Scene_Instances_Map256_Veskers2000_Steady(benchmark::State& state) {
    MapScene& scene = *fixture().scene;
    benchmark::DoNotOptimize(scene.instances());
    std::size_t sprites = 0;
    for (auto _ : state) {
        const auto list = scene.instances();
        sprites = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["sprites"] = double(sprites);
}
BENCHMARK(BM_Scene_Instances_Map256_Veskers2000_Steady)->Unit(benchmark::kMillisecond);

void BM_Scene_Instances_Map256_Veskers2000_FogChangeEachCall(benchmark::State& state) {
    MapScene& scene = *fixture().scene;
    for (auto _ : state) {
        ++scene.world.fog_version;
        benchmark::DoNotOptimize(scene.instances().data());
    }
}
BENCHMARK(BM_Scene_Instances_Map256_Veskers2000_FogChangeEachCall)->Unit(benchmark::kMillisecond);

void BM_Scene_ObjectLayerRebuild_Map256(benchmark::State& state) {
    MapScene& scene = *fixture().scene;
    for (auto _ : state) {
        ++scene.world.object_version;
        qx::render::scene::refresh_objects(scene);
        benchmark::DoNotOptimize(scene.objects.data());
    }
    state.counters["objects"] = double(scene.objects.size());
}
BENCHMARK(BM_Scene_ObjectLayerRebuild_Map256)->Unit(benchmark::kMillisecond);

void BM_Scene_Build_Map256(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        qx::sim::World world = f.scene->world;
        state.ResumeTiming();
        auto scene = MapScene::from_world(*f.inst, std::move(world));
        benchmark::DoNotOptimize(scene->waves.data());
    }
}
BENCHMARK(BM_Scene_Build_Map256)->Unit(benchmark::kMillisecond);

// One frame's CPU work: `SceneGpu::update` (change checks, the sprite list, the 48-byte packing and its
// upload) and `prepare`, with the fog version raised before each frame when `fog_change` is set.
void scene_frame(benchmark::State& state, bool fog_change) {
    qx::render::gpu::Device* d = qx::bench::device();
    if (d == nullptr) return state.SkipWithError("no headless GPU device");
    MapScene& scene = *fixture().scene;
    scene.fog = true;
    scene.view_player = 0;
    auto gpu = qx::render::scene::upload(scene, *d, qx::render::gpu::Format::Rgba8Unorm);
    if (!gpu) return state.SkipWithError(gpu.error().to_string().c_str());
    const auto [cx, cy] = qx::render::scene::world_flat(SIDE / 2, SIDE / 2);
    const qx::render::ViewParams view{{cx, cy}, {1920, 1080}, 1, 16.0f / 17};
    for (auto _ : state) {
        if (fog_change) ++scene.world.fog_version;
        gpu->update(*d, scene);
        gpu->prepare(*d, view);
    }
    qx::bench::finish(*d);
    state.counters["sprites"] = double(gpu->sprites.packed_count());
    state.counters["drawn"] = double(gpu->sprites.instance_count());
}

void BM_SceneFrame_Map256_Veskers2000_1920x1080_Steady(benchmark::State& state) {
    scene_frame(state, false);
}
BENCHMARK(BM_SceneFrame_Map256_Veskers2000_1920x1080_Steady)->Unit(benchmark::kMillisecond);

void BM_SceneFrame_Map256_Veskers2000_1920x1080_FogChange(benchmark::State& state) {
    scene_frame(state, true);
}
BENCHMARK(BM_SceneFrame_Map256_Veskers2000_1920x1080_FogChange)->Unit(benchmark::kMillisecond);

}  // namespace
