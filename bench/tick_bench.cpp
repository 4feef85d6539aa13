// World ticks per second: a 256 x 256 world made from a written map, 4 players with 500 veskers each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "qx/sim/world.hpp"
#include "qx/testkit/fixtures.hpp"
#include "world256.hpp"

namespace {

using qx::sim::World;

using qx::bench::SIDE;
using qx::bench::VESKERS;

World make_world() {
    return qx::bench::make_world256();
}

void BM_Tick_Idle_Map256_Veskers2000(benchmark::State& state) {
    World w = make_world();
    for (auto _ : state)
        w.step();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Tick_Idle_Map256_Veskers2000)->Unit(benchmark::kMicrosecond);

// Every vesker that stands still is sent to a random cell within 30 cells of where it is; the path searches
// count as part of the tick.
void BM_Tick_Walking_Map256_Veskers2000(benchmark::State& state) {
    World w = make_world();
    qx::testkit::TestRng rng(11);
    for (auto _ : state) {
        for (std::size_t i = 0; i < w.veskers.size(); ++i) {
            if (!w.veskers[i].path.empty()) continue;
            const auto& pos = w.veskers[i].pos;
            const int x = std::clamp(int{pos.x} + int(rng.below(61)) - 30, 0, SIDE - 1);
            const int y = std::clamp(int{pos.y} + int(rng.below(61)) - 30, 0, SIDE - 1);
            w.move_vesker(i, static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
        }
        w.step();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Tick_Walking_Map256_Veskers2000)->Unit(benchmark::kMicrosecond);

}  // namespace
