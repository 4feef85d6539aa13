// How the idle tick grows with the number of veskers: the same 512 x 512 world with 4 players and 2,000,
// 4,000 or 8,000 veskers standing in blocks around the players' starts. The growth per vesker is the
// difference of two sizes' times over the difference of their counts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "qx/formats/map.hpp"
#include "qx/sim/core/setup.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "tick_hashes.hpp"

namespace {

using qx::sim::World;

constexpr std::uint16_t SIDE = 512;
constexpr std::uint16_t COLUMNS = 40;

// Each player's veskers fill rows of 40 cells, every other row, from 20 cells above and left of its start.
World idle_world(std::uint32_t veskers) {
    qx::testkit::MapDesc d(SIDE);
    d.landscape.fill(1, 20);
    for (std::uint8_t p = 0; p < 4; ++p)
        d.players.push_back(qx::formats::MapPlayer{0, 60u + 256u * (p % 2), 60u + 256u * (p / 2), "P"});
    for (std::uint32_t i = 0; i < veskers; ++i) {
        const auto p = static_cast<std::uint8_t>(i % 4);
        const std::uint32_t k = i / 4;
        const auto x = static_cast<std::uint16_t>(d.players[p].x - 20 + k % COLUMNS);
        const auto y = static_cast<std::uint16_t>(d.players[p].y - 20 + k / COLUMNS * 2);
        d.veskers.push_back(qx::formats::MapVesker{x, y, 1, static_cast<std::uint8_t>(p + 1)});
    }
    auto file = qx::formats::MapFile::parse(qx::testkit::write_map(d), qx::testkit::TEST_MAP_KEY);
    auto world = World::from_setup(*file, std::make_shared<qx::testkit::SimRules>(), 0, qx::sim::Setup{});
    return std::move(*world);
}

void run_idle(benchmark::State& state, std::uint32_t veskers) {
    World w = idle_world(veskers);
    for (auto _ : state) {
        w.step();
        qx::bench::tick_hash(w);
    }
    // Untimed: the world still holds every vesker it was made with.
    if (w.veskers.size() != veskers)
        state.SkipWithError("the world lost veskers: the benchmark timed a smaller world");
    state.counters["veskers"] = static_cast<double>(w.veskers.size());
    state.SetItemsProcessed(state.iterations());
}

void BM_Tick_Idle_Map512_Veskers2000(benchmark::State& state) {
    run_idle(state, 2000);
}
BENCHMARK(BM_Tick_Idle_Map512_Veskers2000)->Unit(benchmark::kMicrosecond);
QX_BENCH_HASHES(BM_Tick_Idle_Map512_Veskers2000);

void BM_Tick_Idle_Map512_Veskers4000(benchmark::State& state) {
    run_idle(state, 4000);
}
BENCHMARK(BM_Tick_Idle_Map512_Veskers4000)->Unit(benchmark::kMicrosecond);
QX_BENCH_HASHES(BM_Tick_Idle_Map512_Veskers4000);

void BM_Tick_Idle_Map512_Veskers8000(benchmark::State& state) {
    run_idle(state, 8000);
}
BENCHMARK(BM_Tick_Idle_Map512_Veskers8000)->Unit(benchmark::kMicrosecond);
QX_BENCH_HASHES(BM_Tick_Idle_Map512_Veskers8000);

}  // namespace
