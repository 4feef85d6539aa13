// How the idle tick grows with the number of veskers. The growth per vesker is the difference of two sizes'
// times over the difference of their counts.
//
// Own land: a 512 x 512 world with 8 players and 2,000, 4,000 or 8,000 veskers, each player's standing on
// every other row of a disc around its start, nearest cells first, all on the player's land.
// Outside: 4 players with 2,000 veskers each in blocks that reach past their land; those outside look for
// a way home.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "qx/formats/map.hpp"
#include "qx/sim/core/grid.hpp"
#include "qx/sim/core/setup.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "tick_hashes.hpp"

namespace {

using qx::sim::World;

constexpr std::uint16_t SIDE = 512;

World make(qx::testkit::MapDesc& d) {
    auto file = qx::formats::MapFile::parse(qx::testkit::write_map(d), qx::testkit::TEST_MAP_KEY);
    auto world = World::from_setup(*file, std::make_shared<qx::testkit::SimRules>(), 0, qx::sim::Setup{});
    return std::move(*world);
}

qx::testkit::MapDesc blank_map() {
    qx::testkit::MapDesc d(SIDE);
    d.landscape.fill(1, 20);
    return d;
}

World own_land_world(std::uint32_t veskers) {
    qx::testkit::MapDesc d = blank_map();
    constexpr std::uint8_t PLAYERS = 8;
    for (std::uint8_t p = 0; p < PLAYERS; ++p)
        d.players.push_back(qx::formats::MapPlayer{0, 64u + 128u * (p % 4), 128u + 256u * (p / 4), "P"});
    const std::uint32_t each = veskers / PLAYERS;
    for (std::uint8_t p = 0; p < PLAYERS; ++p) {
        const auto sx = static_cast<std::uint16_t>(d.players[p].x);
        const auto sy = static_cast<std::uint16_t>(d.players[p].y);
        std::uint32_t placed = 0;
        for (std::uint32_t r = 0; placed < each; ++r)
            for (int dy = -static_cast<int>(r); dy <= static_cast<int>(r) && placed < each; dy += 1) {
                if (dy % 2 != 0) continue;
                for (int dx = -static_cast<int>(r); dx <= static_cast<int>(r) && placed < each; ++dx) {
                    const auto x = static_cast<std::uint16_t>(sx + dx);
                    const auto y = static_cast<std::uint16_t>(sy + dy);
                    if (qx::sim::grid::distance(sx, sy, x, y) != r) continue;
                    d.veskers.push_back(qx::formats::MapVesker{x, y, 1, static_cast<std::uint8_t>(p + 1)});
                    ++placed;
                }
            }
    }
    return make(d);
}

// Each player's veskers fill rows of 40 cells, every other row, from 20 cells above and left of its start.
World outside_world(std::uint32_t veskers) {
    qx::testkit::MapDesc d = blank_map();
    for (std::uint8_t p = 0; p < 4; ++p)
        d.players.push_back(qx::formats::MapPlayer{0, 60u + 256u * (p % 2), 60u + 256u * (p / 2), "P"});
    for (std::uint32_t i = 0; i < veskers; ++i) {
        const auto p = static_cast<std::uint8_t>(i % 4);
        const std::uint32_t k = i / 4;
        const auto x = static_cast<std::uint16_t>(d.players[p].x - 20 + k % 40);
        const auto y = static_cast<std::uint16_t>(d.players[p].y - 20 + k / 40 * 2);
        d.veskers.push_back(qx::formats::MapVesker{x, y, 1, static_cast<std::uint8_t>(p + 1)});
    }
    return make(d);
}

void run_idle(benchmark::State& state, World w, std::uint32_t veskers) {
    for (auto _ : state) {
        w.step();
        qx::bench::tick_hash(w);
    }
    // Untimed: the world still holds every vesker it was made with, and what they do.
    if (w.veskers.size() != veskers)
        state.SkipWithError("the world lost veskers: the benchmark timed a smaller world");
    std::size_t outside = 0, walking = 0;
    for (const qx::sim::Vesker& v : w.veskers) {
        outside += w.territory[w.grid.index(v.pos)] != v.player ? 1 : 0;
        walking += v.path.empty() ? 0 : 1;
    }
    state.counters["veskers"] = static_cast<double>(w.veskers.size());
    state.counters["outside"] = static_cast<double>(outside);
    state.counters["walking"] = static_cast<double>(walking);
    state.SetItemsProcessed(state.iterations());
}

void BM_Tick_Idle_Map512_Veskers2000(benchmark::State& state) {
    run_idle(state, own_land_world(2000), 2000);
}
BENCHMARK(BM_Tick_Idle_Map512_Veskers2000)->Unit(benchmark::kMicrosecond);
QX_BENCH_HASHES(BM_Tick_Idle_Map512_Veskers2000);

void BM_Tick_Idle_Map512_Veskers4000(benchmark::State& state) {
    run_idle(state, own_land_world(4000), 4000);
}
BENCHMARK(BM_Tick_Idle_Map512_Veskers4000)->Unit(benchmark::kMicrosecond);
QX_BENCH_HASHES(BM_Tick_Idle_Map512_Veskers4000);

void BM_Tick_Idle_Map512_Veskers8000(benchmark::State& state) {
    run_idle(state, own_land_world(8000), 8000);
}
BENCHMARK(BM_Tick_Idle_Map512_Veskers8000)->Unit(benchmark::kMicrosecond);
QX_BENCH_HASHES(BM_Tick_Idle_Map512_Veskers8000);

void BM_Tick_Idle_Map512_Veskers8000_Outside(benchmark::State& state) {
    run_idle(state, outside_world(8000), 8000);
}
BENCHMARK(BM_Tick_Idle_Map512_Veskers8000_Outside)->Unit(benchmark::kMicrosecond);
QX_BENCH_HASHES(BM_Tick_Idle_Map512_Veskers8000_Outside);

}  // namespace
