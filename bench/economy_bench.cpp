// The economy: ticks of a world whose goods keep flowing, one dispatch pass, and the supply search, all on
// the test kit's 256 x 256 economy world (4 players, 2,000 units, 240 buildings, 2,000 stacks).
#include <benchmark/benchmark.h>

#include "qx/sim/carrier.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/economy256.hpp"
#include "qx/testkit/fixtures.hpp"

namespace {

using qx::sim::World;

void BM_Tick_Economy_Map256_Players4_Veskers2000(benchmark::State& state) {
    World w = qx::testkit::economy256();
    qx::testkit::TestRng rng(7);
    // Past the first rush of sends, into the steady flow.
    for (int t = 0; t < 200; ++t) {
        qx::testkit::economy_churn(w, rng);
        w.step();
    }
    for (auto _ : state) {
        qx::testkit::economy_churn(w, rng);
        w.step();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Tick_Economy_Map256_Players4_Veskers2000)->Unit(benchmark::kMicrosecond);

// One pass of both phases over about 1,000 input-pile candidates, each time on a fresh copy of the world.
void BM_Dispatch_Candidates1000(benchmark::State& state) {
    const World start = qx::testkit::economy256();
    for (auto _ : state) {
        state.PauseTiming();
        World w = start.clone();
        state.ResumeTiming();
        w.dispatch_inputs();
        w.dispatch_surplus();
        benchmark::DoNotOptimize(w.veskers.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Dispatch_Candidates1000)->Unit(benchmark::kMicrosecond);

// The plain scan over 2,000 stacks (and the buildings' piles) and the pass's cached search side by side.
void BM_NearestSupply_Stacks2000(benchmark::State& state) {
    const World w = qx::testkit::economy256();
    qx::testkit::TestRng rng(3);
    for (auto _ : state) {
        const auto p = static_cast<std::uint8_t>(rng.below(4));
        const auto good = static_cast<std::uint8_t>(rng.below(qx::testkit::ECONOMY256_GOODS));
        const auto x = static_cast<std::uint16_t>(rng.below(256)),
                   y = static_cast<std::uint16_t>(rng.below(256));
        benchmark::DoNotOptimize(w.nearest_supply(p, good, x, y));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NearestSupply_Stacks2000)->Unit(benchmark::kMicrosecond);

void BM_NearestSupply_Cached_Stacks2000(benchmark::State& state) {
    const World w = qx::testkit::economy256();
    qx::testkit::TestRng rng(3);
    qx::sim::SupplyCache cache;
    for (auto _ : state) {
        const auto p = static_cast<std::uint8_t>(rng.below(4));
        const auto good = static_cast<std::uint8_t>(rng.below(qx::testkit::ECONOMY256_GOODS));
        const auto x = static_cast<std::uint16_t>(rng.below(256)),
                   y = static_cast<std::uint16_t>(rng.below(256));
        benchmark::DoNotOptimize(cache.nearest(w, p, good, x, y));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NearestSupply_Cached_Stacks2000)->Unit(benchmark::kMicrosecond);

}  // namespace
