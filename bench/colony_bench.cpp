// The self-running colony of the scenario test: a 48 x 48 map, one player, 20 buildings placed by commands,
// 16 units at the start. One iteration runs the whole game of 20,000 ticks from tick 0, the world built
// outside the timing; the time per tick is reported as the items' rate.
#include <benchmark/benchmark.h>

#include <vector>

#include "qx/sim/world.hpp"
#include "qx/testkit/colony.hpp"
#include "tick_hashes.hpp"

namespace {

namespace colony = qx::testkit::colony;

constexpr int TICKS = 20000;

void BM_Colony_Map48_Units16_Buildings20_20000Ticks(benchmark::State& state) {
    const std::vector<colony::Order> orders = colony::orders();
    const qx::sim::World start = colony::colony();
    for (auto _ : state) {
        state.PauseTiming();
        qx::sim::World w = start;
        state.ResumeTiming();
        std::size_t next = 0;
        for (int t = 0; t < TICKS; ++t) {
            colony::submit_due(w, orders, next);
            w.step();
        }
        benchmark::DoNotOptimize(w.tick);
    }
    state.SetItemsProcessed(state.iterations() * TICKS);
}
BENCHMARK(BM_Colony_Map48_Units16_Buildings20_20000Ticks)->Unit(benchmark::kMillisecond);

// Only for the state hashes: one tick of the same game per iteration.
void BM_Colony_Map48_Units16_Buildings20(benchmark::State& state) {
    const std::vector<colony::Order> orders = colony::orders();
    qx::sim::World w = colony::colony();
    std::size_t next = 0;
    for (auto _ : state) {
        colony::submit_due(w, orders, next);
        w.step();
        qx::bench::tick_hash(w);
    }
    state.SetItemsProcessed(state.iterations());
}
QX_BENCH_HASHES(BM_Colony_Map48_Units16_Buildings20);

}  // namespace
