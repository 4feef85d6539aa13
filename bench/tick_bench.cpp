// World ticks per second: a 256 x 256 world made from a written map, 4 players with 500 veskers each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "qx/sim/world.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/world256.hpp"
#include "tick_hashes.hpp"

namespace {

using qx::sim::World;

// Untimed: the world still holds the veskers the benchmark claims to time.
void check_world(benchmark::State& state, const World& w) {
    if (w.veskers.size() != qx::testkit::WORLD256_VESKERS)
        state.SkipWithError("the world lost veskers: the benchmark timed a smaller world");
    // How much the walking row could skip: veskers napping at the end, naps ended early per tick.
    state.counters["napping"] = static_cast<double>(w.veskers.napping());
    state.counters["woken"] = benchmark::Counter(static_cast<double>(w.veskers.wakes()) /
                                                 static_cast<double>(std::max<std::uint64_t>(w.tick, 1)));
}

World make_world() {
    return qx::testkit::world256();
}

void BM_Tick_Idle_Map256_Veskers2000(benchmark::State& state) {
    World w = make_world();
    for (auto _ : state) {
        w.step();
        qx::bench::tick_hash(w);
    }
    check_world(state, w);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Tick_Idle_Map256_Veskers2000)->Unit(benchmark::kMicrosecond);
QX_BENCH_HASHES(BM_Tick_Idle_Map256_Veskers2000);

// Every vesker that stands still is sent to a random cell within 30 cells of where it is; the path searches
// count as part of the tick.
void BM_Tick_Walking_Map256_Veskers2000(benchmark::State& state) {
    World w = make_world();
    qx::testkit::TestRng rng(11);
    const std::uint64_t searches = w.reroute_window.searches, expanded = w.reroute_window.expanded;
    for (auto _ : state) {
        qx::testkit::send_idle_walkers(w, rng);
        w.step();
        qx::bench::tick_hash(w);
    }
    check_world(state, w);
    // The reroute searches of an average timed tick, and the cells they expanded: with a profile's share
    // of the searches, the cost of an expansion within the tick.
    const auto ticks = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["tick_searches"] = static_cast<double>(w.reroute_window.searches - searches) / ticks;
    state.counters["tick_expanded"] = static_cast<double>(w.reroute_window.expanded - expanded) / ticks;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Tick_Walking_Map256_Veskers2000)->Unit(benchmark::kMicrosecond);
QX_BENCH_HASHES(BM_Tick_Walking_Map256_Veskers2000);

}  // namespace
