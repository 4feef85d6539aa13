/*
 * Times three pieces of map scene work on synthetic worlds: fog light with its dark border, the
 * minimap, and water life. Each benchmark builds its own scene before the timed loop, so setup
 * stays out of the result. The water benchmark advances one scene through all its iterations.
 */
#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>

#include "qx/render/scene.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using qx::render::scene::MapScene;

// A land map with a quarter seen, another quarter explored and a strip of dark land, for player 0.
MapScene fog_map(std::uint16_t size) {
    MapScene s;
    s.world = qx::testkit::sim_world(size, 4);
    s.size = size;
    const std::size_t n = std::size_t{size} * size;
    for (std::size_t i = 0; i < n; ++i) {
        s.world.seen[i] = (i % size) < size / 4 ? 1 : 0;
        s.world.explored[i] = (i % size) < size / 2 ? 1 : 0;
        // The dark strip is 8 rows deep and repeats every 64 rows, so a 1024 map has 16 of them,
        // crossing seen and unseen columns alike.
        s.world.dark[i] = (i / size) % 64 < 8;
        s.world.grid.height[i] = static_cast<std::uint8_t>((i * 7) % 40);
    }
    std::array<qx::render::Rgb, 256> ground{};
    ground.fill({90, 130, 60});
    s.minimap_colors = ground;
    return s;
}

void BM_FogLight_DarkBorder_Map1024(benchmark::State& state) {
    const MapScene s = fog_map(1024);
    for (auto _ : state) {
        const auto light = s.fog_light();
        benchmark::DoNotOptimize(s.dark_border(light));
    }
}
BENCHMARK(BM_FogLight_DarkBorder_Map1024)->Unit(benchmark::kMillisecond);

void BM_Minimap160_Map256(benchmark::State& state) {
    MapScene s = fog_map(256);
    for (std::uint32_t i = 0; i < 2000; ++i) {
        qx::sim::Vesker v;
        // Positions repeat every 256 veskers: 0 and 256 both land on (0, 0), so the 2,000 share
        // 256 tiles.
        v.pos = {static_cast<std::uint16_t>(i % 256), static_cast<std::uint16_t>((i * 37) % 256)};
        v.player = static_cast<std::uint8_t>(i % 4);
        s.world.veskers.push_back(v);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(s.minimap(160, {true, true, true, true}));
}
BENCHMARK(BM_Minimap160_Map256)->Unit(benchmark::kMicrosecond);

void BM_WaterLifeStep_40TickCatchUp(benchmark::State& state) {
    MapScene s = fog_map(256);
    s.fog = false;
    s.world.grid.ground.assign(std::size_t{256} * 256, 5);
    s.world.grid.resource.assign(std::size_t{256} * 256, 10);
    s.water.swimmers = {0};
    s.water.fish = 1;
    for (auto _ : state) {
        // The tick must move before each step, giving it 40 new ticks to work through.
        s.world.tick += 40;
        s.water_life_step(3000, 1500);
    }
}
BENCHMARK(BM_WaterLifeStep_40TickCatchUp)->Unit(benchmark::kMicrosecond);

}  // namespace
