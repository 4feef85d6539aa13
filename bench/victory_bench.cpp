// The map scripts' area queries over the economy world's 2,000 units, and the lose and end checks of an
// eight-player game.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "qx/sim/script/script_ops.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/economy256.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using qx::sim::World;
namespace script = qx::sim::script;

// Every area query and `veskers_in` once per iteration, radius 20, around a player's start in turn.
void BM_ScriptQueries_Radius20_Veskers2000(benchmark::State& state) {
    World w = qx::testkit::economy256();
    std::uint64_t sum = 0;
    std::uint8_t p = 0;
    for (auto _ : state) {
        const auto x = static_cast<std::uint16_t>(p % 2 ? 192 : 64);
        const auto y = static_cast<std::uint16_t>(p / 2 ? 192 : 64);
        sum += w.veskers_in(p, std::nullopt, x, y, 20).size();
        sum += w.veskers_in_area(p, qx::testkit::ECONOMY256_CARRIER, x, y, 20);
        sum += w.units_in_area(p, x, y, 20);
        sum += w.area_green(x, y, 20) + w.area_dark(x, y, 20) + w.area_owned(p, x, y, 20);
        sum += w.trees_in_area(x, y, 20);
        sum += w.goods_in_area(p, 1, x, y, 20);
        p = static_cast<std::uint8_t>((p + 1) % 4);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScriptQueries_Radius20_Veskers2000)->Unit(benchmark::kMicrosecond);

// Eight players in four teams over the economy world's buildings, each keeping one castle: the lost
// check and the end check find everybody still in the game.
void BM_GameEndCheck_Players8(benchmark::State& state) {
    World w = qx::testkit::economy256();
    w.players.resize(8);
    for (std::uint8_t p = 0; p < 8; ++p) {
        w.players[p].team = static_cast<std::uint8_t>(p / 2);
        qx::sim::Building castle;
        castle.id = w.new_id();
        castle.kind = 50;
        castle.player = p;
        castle.pos = {static_cast<std::uint16_t>(20 + 25 * p), 240};
        castle.done = true;
        w.buildings.push_back(castle);
    }
    for (auto _ : state) {
        w.default_players_lost_check();
        w.game_end_check();
    }
    if (w.game_over) state.SkipWithError("the game ended: the benchmark would time a finished game");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GameEndCheck_Players8)->Unit(benchmark::kMicrosecond);

}  // namespace
