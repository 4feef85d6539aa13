// The ships' water map and a ship's path across a large sea.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "qx/sim/world.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using qx::sim::World;

// A sea with an island of 4 to 11 cells square in every 32 x 32 block, at a drawn place inside it.
World islands(std::uint16_t side) {
    World w = qx::testkit::sim_world(side, 1);
    w.grid.ground.assign(w.grid.cells(), 4);
    qx::testkit::TestRng rng(7);
    for (std::uint32_t by = 0; by + 32 <= side; by += 32)
        for (std::uint32_t bx = 0; bx + 32 <= side; bx += 32) {
            const std::uint32_t size = 4 + rng.below(8);
            const std::uint32_t x0 = bx + 4 + rng.below(32 - 8 - size);
            const std::uint32_t y0 = by + 4 + rng.below(32 - 8 - size);
            for (std::uint32_t y = y0; y < y0 + size; ++y)
                for (std::uint32_t x = x0; x < x0 + size; ++x)
                    w.grid
                        .ground[w.grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y))] =
                        20;
        }
    return w;
}

void BM_Water_Map512(benchmark::State& state) {
    World w = islands(512);
    for (auto _ : state) {
        w.water_regions.clear();
        w.water();
        benchmark::DoNotOptimize(w.water_regions.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 512 * 512);
}
BENCHMARK(BM_Water_Map512)->Unit(benchmark::kMillisecond);

// One ship sent from one corner of the sea to the other: the whole map is the search's budget.
void BM_SendShip_Map512(benchmark::State& state) {
    World w = islands(512);
    const std::size_t ship = *w.vehicle_index(w.add_vehicle(qx::sim::vehicle_kind::TRADE_SHIP, 0, 2, 2));
    std::size_t cells = 0;
    for (auto _ : state) {
        w.vehicles[ship].path.clear();
        if (!w.send_vehicle(ship, 511, 511)) state.SkipWithError("no sea path");
        cells = w.vehicles[ship].path.size();
    }
    state.counters["path_cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_SendShip_Map512)->Unit(benchmark::kMicrosecond);

}  // namespace
