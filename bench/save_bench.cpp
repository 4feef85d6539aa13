// State hash, save state and cloning of the walking 256 x 256 world with 4 players and 2,000 veskers, after
// 500 ticks of walking (so paths, trails and wear are in the state).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "qx/data/rules.hpp"
#include "qx/sim/rules_bridge.hpp"
#include "qx/sim/save.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/world256.hpp"

namespace {

using qx::sim::World;

const World& walked_world() {
    static const World w = [] {
        World world = qx::testkit::world256();
        qx::testkit::TestRng rng(11);
        for (int t = 0; t < 500; ++t) {
            qx::testkit::send_idle_walkers(world, rng);
            world.step();
        }
        return world;
    }();
    return w;
}

void BM_StateHash_Map256_Veskers2000(benchmark::State& state) {
    const World& w = walked_world();
    for (auto _ : state)
        benchmark::DoNotOptimize(w.state_hash());
}
BENCHMARK(BM_StateHash_Map256_Veskers2000)->Unit(benchmark::kMicrosecond);

void BM_SaveToBytes_Map256_Veskers2000(benchmark::State& state) {
    const World& w = walked_world();
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = w.to_bytes();
        size = bytes->size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_SaveToBytes_Map256_Veskers2000)->Unit(benchmark::kMillisecond);

void BM_SaveFromBytes_Map256_Veskers2000(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = *walked_world().to_bytes();
    const qx::data::rules::Rules tables;
    for (auto _ : state)
        benchmark::DoNotOptimize(World::from_bytes(bytes, tables));
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_SaveFromBytes_Map256_Veskers2000)->Unit(benchmark::kMillisecond);

void BM_Clone_Map256_Veskers2000(benchmark::State& state) {
    const World& w = walked_world();
    for (auto _ : state)
        benchmark::DoNotOptimize(w.clone());
}
BENCHMARK(BM_Clone_Map256_Veskers2000)->Unit(benchmark::kMicrosecond);

}  // namespace
