// World geometry: hex distance, disks of cells, and nearest-free-cell walks along the built-in spiral.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "qx/sim/core/disk.hpp"
#include "qx/sim/core/grid.hpp"
#include "qx/sim/core/spiral.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/fixtures.hpp"

namespace {

using qx::sim::Pos;

constexpr std::uint16_t SIDE = 512;

// The seed is fixed, so every call restarts the same sequence: inputs are identical from run to
// run, and a shorter list equals the start of a longer one. Coordinates are drawn below SIDE, and
// a cell can occur more than once.
std::vector<Pos> random_cells(std::size_t n) {
    qx::testkit::TestRng rng(7);
    std::vector<Pos> out(n);
    for (Pos& p : out)
        p = {static_cast<std::uint16_t>(rng.below(SIDE)), static_cast<std::uint16_t>(rng.below(SIDE))};
    return out;
}

void BM_Distance_4096Pairs(benchmark::State& state) {
    const auto a = random_cells(4096);
    // One cell more than a, because both lists come from the same seed and b[i] equals a[i].
    // Pairing a[i] with b[i + 1] avoids measuring each cell against itself, and the last pair,
    // a[4095] with b[4096], needs the extra element.
    const auto b = random_cells(4097);
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            sum += qx::sim::grid::distance(a[i], b[i + 1]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(a.size()));
}
BENCHMARK(BM_Distance_4096Pairs);

// Disks of radius r around random cells of a 512 x 512 map (cells listed per second).
void BM_Disk_Map512(benchmark::State& state) {
    const auto r = static_cast<std::uint8_t>(state.range(0));
    const auto centres = random_cells(256);
    // Adds up the sizes actually returned, over all iterations, so the rate does not rest on an
    // assumed cell count per radius.
    std::int64_t cells = 0;
    for (auto _ : state) {
        for (const Pos c : centres) {
            const auto disk = qx::sim::world::disk(SIDE, c.x, c.y, r);
            cells += static_cast<std::int64_t>(disk.size());
            benchmark::DoNotOptimize(disk.data());
        }
    }
    state.SetItemsProcessed(cells);
}
BENCHMARK(BM_Disk_Map512)->Arg(2)->Arg(8)->Arg(20);

// Uses the same centres as BM_Disk_Map512 and shares its radii 8 and 20, but hands each cell to a
// callback instead of returning a list, so the two rates can be set side by side.
void BM_DiskNoAlloc_Map512(benchmark::State& state) {
    const auto r = static_cast<std::uint8_t>(state.range(0));
    const auto centres = random_cells(256);
    std::int64_t cells = 0;
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (const Pos c : centres)
            qx::sim::world::for_each_in_disk(SIDE, c.x, c.y, r, [&](Pos p) {
                // Makes the result depend on each visited cell, so the compiler cannot drop the
                // walk.
                sum += p.x ^ p.y;
                ++cells;
            });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(cells);
}
BENCHMARK(BM_DiskNoAlloc_Map512)->Arg(8)->Arg(20);

// The first free cell along the spiral, on a 512 x 512 map where a share of the cells (in per mille) is
// taken; 1000 walks per iteration. 1000 per mille walks the whole spiral every time.
void BM_SpiralWalk_Map512_1000Walks(benchmark::State& state) {
    const auto taken_per_mille = static_cast<std::uint32_t>(state.range(0));
    qx::testkit::TestRng rng(11);
    std::vector<bool> taken(std::size_t{SIDE} * SIDE);
    // A draw below 1000 is compared with the share: 500 takes about half the cells, 990 about 99
    // in 100, and 1000 takes them all.
    for (std::size_t i = 0; i < taken.size(); ++i)
        taken[i] = rng.below(1000) < taken_per_mille;
    const auto centres = random_cells(1000);
    const auto steps = qx::sim::spiral::spiral();
    std::int64_t visited = 0;
    for (auto _ : state) {
        for (const Pos c : centres) {
            // Entry 0 of the spiral is not tried; a walk begins at entry 1.
            for (std::size_t k = 1; k < steps.size(); ++k) {
                // Counted before the bounds test, so steps that fall outside the map are part of
                // the reported rate.
                ++visited;
                // Signed, because a centre at x = 0 with dx = -1 gives -1; the test below must
                // reject that before the cast to an index.
                const int x = c.x + steps[k].dx;
                const int y = c.y + steps[k].dy;
                if (x < 0 || y < 0 || x >= SIDE || y >= SIDE) continue;
                // Cells are stored row by row: x = 3, y = 2 is index 2 * 512 + 3 = 1027. The break
                // ends this centre's walk only.
                if (!taken[static_cast<std::size_t>(y) * SIDE + static_cast<std::size_t>(x)]) {
                    benchmark::DoNotOptimize(k);
                    break;
                }
            }
        }
    }
    state.SetItemsProcessed(visited);
}
BENCHMARK(BM_SpiralWalk_Map512_1000Walks)->Arg(500)->Arg(990)->Arg(1000);

// Leaving cores: 2000 idle veskers on core cells of a crowded 512 x 512 map walk the spiral in force.
void BM_LeaveCores_Map512_2000Veskers(benchmark::State& state) {
    qx::sim::World base;
    base.grid = qx::sim::Grid::from_chunks(SIDE, {}, {});
    const std::size_t n = base.grid.cells();
    base.grid.ground.assign(n, 20);
    base.blocked.assign(n, false);
    base.core.assign(n, false);
    qx::testkit::TestRng rng(5);
    // Draws 0 to 7 out of 0 to 9 block the cell, so about 80 percent of the map is blocked.
    for (std::size_t i = 0; i < n; ++i)
        if (rng.below(10) < 8) base.blocked[i] = true;
    // A repeated cell is simply marked as core again but still gets another vesker. Blocked flags
    // stay as drawn, so a core cell can be blocked too.
    for (const Pos c : random_cells(2000)) {
        base.core[base.grid.index(c)] = true;
        base.add_vesker(1, 0, c.x, c.y);
    }
    for (auto _ : state) {
        // leave_cores changes the world it runs on, so each iteration starts from a fresh copy of
        // base, made with the clock stopped.
        state.PauseTiming();
        qx::sim::World w = base;
        state.ResumeTiming();
        w.leave_cores();
        benchmark::DoNotOptimize(w.veskers.data());
    }
}
BENCHMARK(BM_LeaveCores_Map512_2000Veskers)->Unit(benchmark::kMillisecond);

}  // namespace
