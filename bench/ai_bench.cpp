// Computer players: four level-3 computer players, one of each light tribe and a fourth, on a 256 x 256 map
// with the test kit's economy about each castle, timed after 20,000 warm-up ticks; and eight of them on a
// 512 x 512 map after 30,000, when they recruit, form squads and attack, there also with enough stone to
// keep building. The counters give the ticks per second and the share of the tick the computer players
// take; for that share their driver runs right after the rest of the tick instead of before the map
// script's row (there is no script here), so that it can be timed on its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "../qx-sim/tests/ai/ai_whole_game.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/ai_world.hpp"

namespace {

using qx::sim::World;

using qx::sim::grid::Pos;

World warm_world(const qx::testkit::ai_kit::AiMapOptions& map, std::vector<std::uint8_t> races,
                 std::uint64_t warm_up) {
    World w = qx::testkit::ai_kit::ai_world(map, std::move(races));
    for (std::uint64_t t = 0; t < warm_up; ++t)
        w.step();
    return w;
}

// Ticks the world with its computer players timed apart from the rest of the tick.
void run_ticks(benchmark::State& state, World w) {
    double tick_ns = 0, ai_ns = 0;
    for (auto _ : state) {
        qx::testkit::ai_kit::timed_tick(w, tick_ns, ai_ns);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["ticks_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["ai_share_pct"] = tick_ns + ai_ns > 0 ? 100.0 * ai_ns / (tick_ns + ai_ns) : 0.0;
}

void BM_Tick_Ai_Map256_Computers4(benchmark::State& state) {
    static const World warm =
        warm_world({.side = 256, .castles = {Pos{64, 64}, Pos{192, 64}, Pos{64, 192}, Pos{192, 192}}},
                   {0, 1, 2, 0}, 20000);
    run_ticks(state, warm);
}
BENCHMARK(BM_Tick_Ai_Map256_Computers4)->Unit(benchmark::kMicrosecond);

// The test kit's economy is the light tribes' only, so all eight are of them.
void BM_Tick_Ai_Map512_Computers8(benchmark::State& state) {
    static const World warm =
        warm_world({.side = 512,
                    .castles = {Pos{64, 96}, Pos{192, 64}, Pos{320, 96}, Pos{448, 64}, Pos{64, 352},
                                Pos{192, 416}, Pos{320, 352}, Pos{448, 416}}},
                   {0, 1, 2, 0, 1, 2, 0, 1}, 30000);
    run_ticks(state, warm);
}
BENCHMARK(BM_Tick_Ai_Map512_Computers8)->Unit(benchmark::kMicrosecond);

// The same eight on the same map with rock instead of big stones about each castle: on the map above the
// players' stone runs out by tick 15,000, so its figure is taken on economies that have stalled; here they
// still build at tick 30,000.
void BM_Tick_Ai_Map512_Computers8_Stone(benchmark::State& state) {
    static const World warm =
        warm_world({.side = 512,
                    .castles = {Pos{64, 96}, Pos{192, 64}, Pos{320, 96}, Pos{448, 64}, Pos{64, 352},
                                Pos{192, 416}, Pos{320, 352}, Pos{448, 416}},
                    .rich_stone = true},
                   {0, 1, 2, 0, 1, 2, 0, 1}, 30000);
    run_ticks(state, warm);
}
BENCHMARK(BM_Tick_Ai_Map512_Computers8_Stone)->Unit(benchmark::kMicrosecond);

// A whole game: the four computer players of the 256 x 256 map play 100,000 ticks from the start, the same
// game the scenario test checks (qx-sim/tests/ai/ai_whole_game.hpp). The counters give, per player, the
// construction sites placed, finished and given up and the longest wait of a site from placement to finish,
// the attacks sent and those that took their target, all and those of an attacker with at least twice the
// defender's soldiers, and the buildings taken while an attack was under way. The per-seed table of the
// same record: bench/ai_whole_table_main.cpp.
void BM_Game_Ai_Map256_Computers4(benchmark::State& state) {
    using namespace qx::sim::testing::ai;
    for (auto _ : state) {
        World w = four_player_world();
        const WholeGame g = play_whole_game(w);
        for (std::size_t p = 0; p < g.players.size(); ++p) {
            const std::string n = std::to_string(p);
            state.counters["placed_p" + n] = g.players[p].placed;
            state.counters["finished_p" + n] = g.players[p].finished;
            state.counters["given_up_p" + n] = g.players[p].given_up;
            state.counters["longest_wait_p" + n] = static_cast<double>(g.players[p].longest_wait);
        }
        state.counters["attacks"] = static_cast<double>(g.sent.size());
        state.counters["taken_strong"] = static_cast<double>(g.taken_strong());
        state.counters["conquered"] = static_cast<double>(g.conquered);
        state.counters["taken"] = static_cast<double>(
            std::count_if(g.sent.begin(), g.sent.end(), [](const WholeGame::Sent& s) { return s.taken; }));
    }
}
BENCHMARK(BM_Game_Ai_Map256_Computers4)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
