// World ticks per second: a 256 x 256 world made from a written map, 4 players with 500 veskers each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "qx/formats/map.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using qx::sim::World;

constexpr std::uint16_t SIDE = 256;
constexpr std::uint16_t VESKERS = 2000;

World make_world() {
    qx::testkit::MapDesc d(SIDE);
    d.landscape.fill(1, 20);
    for (std::uint8_t p = 0; p < 4; ++p)
        d.players.push_back(qx::formats::MapPlayer{0, 40u + 170u * (p % 2), 40u + 170u * (p / 2), "P"});
    for (std::uint16_t i = 0; i < VESKERS; ++i) {
        const auto p = static_cast<std::uint8_t>(i % 4);
        const auto x = static_cast<std::uint16_t>(d.players[p].x - 20 + (i / 4) % 40);
        const auto y = static_cast<std::uint16_t>(d.players[p].y - 20 + (i / 4) / 40 * 2);
        d.veskers.push_back(qx::formats::MapVesker{x, y, 1, static_cast<std::uint8_t>(p + 1)});
    }
    auto file = qx::formats::MapFile::parse(qx::testkit::write_map(d), qx::testkit::TEST_MAP_KEY);
    auto world = World::from_setup(*file, std::make_shared<qx::testkit::SimRules>(), 0, qx::sim::Setup{});
    return std::move(*world);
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
