// Regions, path finding, walking, territory and fog on large maps.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

#include "qx/sim/movement/reach.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "qx/testkit/world256.hpp"

namespace {

using qx::sim::PathCells;
using qx::sim::Pos;
using qx::sim::World;

constexpr std::uint8_t TOWER = 10;

// Rule tables with one land-claiming tower kind and a territory spiral of all offsets within 44 cells.
struct BenchRules : qx::testkit::SimRules {
    BenchRules() {
        add_building(0, TOWER).territory = {1381, 4999, 44};
        std::vector<std::tuple<int, int, int, int>> all;
        for (int dy = -44; dy <= 44; ++dy)
            for (int dx = -44; dx <= 44; ++dx) {
                const auto r = static_cast<int>(qx::sim::grid::distance(
                    100, 100, static_cast<std::uint16_t>(100 + dx), static_cast<std::uint16_t>(100 + dy)));
                if (r <= 44) all.emplace_back(r, dx * dx - dx * dy + dy * dy, dy, dx);
            }
        std::sort(all.begin(), all.end());
        for (const auto& [r, d2, dy, dx] : all) {
            territory_spiral.push_back({static_cast<std::int8_t>(dx), static_cast<std::int8_t>(dy)});
            territory_rings.push_back(static_cast<std::uint8_t>(r));
        }
        for (int k = 0; k <= 60; ++k)
            area_counts.push_back(static_cast<std::uint16_t>(3 * k * (k + 1)));
    }
};

// Rows of wall every 4th row, each with one gap alternating between the two ends: one long winding way.
World maze(std::uint16_t side) {
    World w = qx::testkit::sim_world(side, 1);
    for (std::uint16_t y = 2; y < side; y += 4) {
        const std::uint16_t gap = (y / 4) % 2 == 0 ? side - 1 : 0;
        for (std::uint16_t x = 0; x < side; ++x)
            if (x != gap) w.blocked[w.grid.index(x, y)] = true;
    }
    w.rules = std::make_shared<BenchRules>();
    w.update_regions();
    return w;
}

World scattered(std::uint16_t side, std::uint32_t percent) {
    World w = qx::testkit::sim_world(side, 1);
    qx::testkit::TestRng rng(11);
    for (std::size_t c = 0; c < w.grid.cells(); ++c)
        if (rng.below(100) < percent) w.blocked[c] = true;
    w.blocked[0] = false;
    w.blocked[w.grid.cells() - 1] = false;
    w.rules = std::make_shared<BenchRules>();
    w.update_regions();
    return w;
}

void BM_FindNear_Maze512_LongPath(benchmark::State& state) {
    World w = maze(512);
    for (auto _ : state) {
        const auto p =
            w.path_finder.find_near(w.grid, w.blocked, std::nullopt, {0, 0}, {511, 511}, 0, w.grid.cells());
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_FindNear_Maze512_LongPath)->Unit(benchmark::kMillisecond);

// An enclosed goal while the regions are dirty: the search runs its 12000-node budget and fails.
void BM_FindNear_Maze512_UnreachableDirty(benchmark::State& state) {
    World w = maze(512);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx != 0 || dy != 0)
                w.blocked[w.grid.index(static_cast<std::uint16_t>(300 + dx),
                                       static_cast<std::uint16_t>(300 + dy))] = true;
    w.regions_dirty = true;
    for (auto _ : state) {
        const auto budget = w.search_limit({0, 0}, {300, 300}, 0);
        const auto p =
            w.path_finder.find_near(w.grid, w.blocked, std::nullopt, {0, 0}, {300, 300}, 0, *budget);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_FindNear_Maze512_UnreachableDirty)->Unit(benchmark::kMicrosecond);

// Corner to corner across a 256 x 256 map with 25 % scattered obstacles.
void BM_FindNear_Obstacles256(benchmark::State& state) {
    World w = scattered(256, 25);
    for (auto _ : state) {
        const auto p =
            w.path_finder.find_near(w.grid, w.blocked, std::nullopt, {0, 0}, {255, 255}, 1, w.grid.cells());
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_FindNear_Obstacles256)->Unit(benchmark::kMicrosecond);

void BM_ComputeRegions_512(benchmark::State& state) {
    World w = scattered(512, 30);
    for (auto _ : state) {
        auto r = qx::sim::reach::compute_regions(w);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_ComputeRegions_512)->Unit(benchmark::kMillisecond);

void add_units(World& w, std::size_t n, std::uint16_t side) {
    qx::testkit::TestRng rng(3);
    for (std::size_t k = 0; k < n; ++k) {
        // Draws into named values: the order of a call's arguments is the compiler's choice.
        const auto y = static_cast<std::uint16_t>(rng.below(side));
        const auto x = static_cast<std::uint16_t>(rng.below(side));
        w.add_vesker(7, static_cast<std::uint8_t>(k % 4), x, y);
    }
}

void BM_UpdateFog_512_10000Sources(benchmark::State& state) {
    World w = qx::testkit::sim_world(512, 4);
    w.rules = std::make_shared<BenchRules>();
    add_units(w, 10000, 512);
    for (auto _ : state) {
        w.update_fog();
        benchmark::DoNotOptimize(w.seen.data());
    }
}
BENCHMARK(BM_UpdateFog_512_10000Sources)->Unit(benchmark::kMillisecond);

World towers(bool spiral) {
    World w = qx::testkit::sim_world(256, 2);
    auto rules = std::make_shared<BenchRules>();
    if (!spiral) {
        rules->territory_spiral.clear();
        rules->territory_rings.clear();
    }
    w.rules = rules;
    qx::testkit::TestRng rng(5);
    for (int k = 0; k < 40; ++k) {
        qx::sim::Building b;
        b.id = w.new_id();
        b.kind = TOWER;
        b.player = static_cast<std::uint8_t>(k % 2);
        b.pos = {static_cast<std::uint16_t>(rng.below(256)), static_cast<std::uint16_t>(rng.below(256))};
        b.done = true;
        b.soldiers = {1};
        w.buildings.push_back(b);
    }
    return w;
}

void BM_UpdateTerritory_D2_40Towers(benchmark::State& state) {
    World w = towers(false);
    for (auto _ : state) {
        w.update_territory(128, 128);
        benchmark::DoNotOptimize(w.territory.data());
    }
}
BENCHMARK(BM_UpdateTerritory_D2_40Towers)->Unit(benchmark::kMicrosecond);

void BM_UpdateTerritory_Spiral_40Towers(benchmark::State& state) {
    World w = towers(true);
    for (auto _ : state) {
        w.update_territory(128, 128);
        benchmark::DoNotOptimize(w.territory.data());
    }
}
BENCHMARK(BM_UpdateTerritory_Spiral_40Towers)->Unit(benchmark::kMicrosecond);

// 10,000 units sent across a 512 x 512 map; one iteration is one walk tick (items = ticks).
void BM_Walk_512_10000Veskers(benchmark::State& state) {
    World w = scattered(512, 10);
    std::fill(w.territory.begin(), w.territory.end(), std::uint8_t{0});
    add_units(w, 10000, 512);
    qx::testkit::TestRng rng(9);
    for (std::size_t i = 0; i < w.veskers.size(); ++i) {
        const auto x = static_cast<std::uint16_t>(rng.below(512)),
                   y = static_cast<std::uint16_t>(rng.below(512));
        w.veskers[i].task = qx::sim::task::Go{{x, y}, false};
        w.move_near(i, x, y, 2);
    }
    for (auto _ : state) {
        ++w.tick;
        w.walk_step();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Walk_512_10000Veskers)->Unit(benchmark::kMillisecond)->Iterations(1000);

// The re-planning of the walking world of the tick benchmarks after 300 ticks: every vesker with a path
// re-plans the stretch ahead from where it stands, as a blocked one does, and gets its path back after each
// search. The time of the same calls to a stretch that is already walked (no search) is taken off, so that
// only the searches count (items = cells expanded). The time is the thread's processor time, as the machine
// is often shared. Counters: the searches and expanded cells of one
// iteration, and of an average tick of the walking world (ticks 201 to 300).
void BM_Reroute_Map256_WalkingWorld(benchmark::State& state) {
    World w = qx::testkit::world256();
    qx::testkit::TestRng rng(11);
    std::uint64_t searches = 0, expanded = 0;
    for (int t = 0; t < 300; ++t) {
        if (t == 200) {
            searches = w.reroute_window.searches;
            expanded = w.reroute_window.expanded;
        }
        qx::testkit::send_idle_walkers(w, rng);
        w.step();
    }
    state.counters["tick_searches"] = static_cast<double>(w.reroute_window.searches - searches) / 100;
    state.counters["tick_expanded"] = static_cast<double>(w.reroute_window.expanded - expanded) / 100;
    std::vector<std::size_t> walkers;
    for (std::size_t i = 0; i < w.veskers.size(); ++i)
        if (w.veskers[i].path.size() >= 2) walkers.push_back(i);
    PathCells saved;
    const auto now = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
    };
    searches = w.reroute_window.searches;
    expanded = w.reroute_window.expanded;
    for (auto _ : state) {
        const double t0 = now();
        for (const std::size_t i : walkers) {
            saved = w.veskers[i].path;
            const Pos at = w.veskers[i].pos;
            benchmark::DoNotOptimize(w.reroute(i, at.x, at.y, w.veskers[i].dir, {}));
            w.veskers[i].path = saved;
        }
        const double t1 = now();
        for (const std::size_t i : walkers) {
            saved = w.veskers[i].path;
            // The target is where it stands: no search.
            w.veskers[i].path.assign(1, w.veskers[i].pos);
            const Pos at = w.veskers[i].pos;
            benchmark::DoNotOptimize(w.reroute(i, at.x, at.y, w.veskers[i].dir, {}));
            w.veskers[i].path = saved;
        }
        const double t2 = now();
        state.SetIterationTime(std::max(0.0, (t1 - t0) - (t2 - t1)));
    }
    if (walkers.size() < 100) state.SkipWithError("the world has too few walkers to time");
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["searches"] = static_cast<double>(w.reroute_window.searches - searches) / iterations;
    state.counters["expanded"] = static_cast<double>(w.reroute_window.expanded - expanded) / iterations;
    state.SetItemsProcessed(static_cast<std::int64_t>(w.reroute_window.expanded - expanded));
}
BENCHMARK(BM_Reroute_Map256_WalkingWorld)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
