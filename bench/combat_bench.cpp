// Combat: two armies of 1,000 swordsmen and bowmen each meet in the middle of a 256 x 256 map while 500
// workers a side stand behind the lines; the first 2,000 ticks, with and without one shaman alive (a shaman
// puts every visible unit, the workers too, into the unit grid).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "qx/sim/military/combat.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using qx::sim::World;

constexpr std::uint8_t SWORDSMAN = 20, BOWMAN = 21, SHAMAN = 26, WORKER = 29;
constexpr std::uint16_t FIGHT_ANIM = 40, SHOOT_ANIM = 41, ANGEL_ANIM = 43;
constexpr std::uint16_t SIDE = 256;
constexpr int ARMY = 1000, WORKERS = 500, TICKS = 2000;

std::shared_ptr<qx::testkit::SimRules> combat_rules() {
    auto r = std::make_shared<qx::testkit::SimRules>();
    r->set_fighter(SWORDSMAN, qx::sim::combat::SWORDSMAN, 2);
    r->set_fighter(BOWMAN, qx::sim::combat::BOWMAN, 3);
    r->set_fighter(SHAMAN, qx::sim::combat::SHAMAN, 4);
    r->set_fighter(WORKER, 0, 0);
    r->set_unit_values(SWORDSMAN, {.health = 100, .damage = 10});
    r->set_unit_values(BOWMAN, {.health = 80, .damage = 8});
    r->set_unit_values(SHAMAN, {.health = 90});
    r->set_fight_anims(SWORDSMAN, FIGHT_ANIM, std::nullopt);
    r->set_fight_anims(SHAMAN, FIGHT_ANIM, std::nullopt);
    r->set_fight_anims(BOWMAN, FIGHT_ANIM, SHOOT_ANIM);
    r->set_anim_length(FIGHT_ANIM, 8);
    r->set_anim_length(SHOOT_ANIM, 10);
    r->set_anim_length(ANGEL_ANIM, 20);
    r->angel_anims = {ANGEL_ANIM, ANGEL_ANIM, ANGEL_ANIM};
    for (const std::uint8_t k : {SWORDSMAN, BOWMAN}) {
        r->soldier[k] = true;
        r->sendable[k] = true;
    }
    // Fighters follow the fight off their player's land.
    r->set_roaming({SWORDSMAN, BOWMAN, SHAMAN});
    r->shaman_mana = 100;
    return r;
}

// Player 0 stands in the west, player 1 in the east, 40 rows of 25 units each; every unit is sent to the
// middle of the map on its own row, so the two fronts meet there.
World battle(bool shaman) {
    World w = qx::testkit::sim_world(SIDE, 2);
    w.rules = combat_rules();
    w.players[0].team = 0;
    w.players[1].team = 1;
    w.strength = {256, 256};
    w.rng.state = 0x5EED;
    w.update_regions();
    for (std::uint8_t side = 0; side < 2; ++side)
        for (int k = 0; k < ARMY; ++k) {
            const auto col = static_cast<std::uint16_t>(k % 25);
            const auto x = static_cast<std::uint16_t>(side == 0 ? 40 + col : SIDE - 41 - col);
            const auto y = static_cast<std::uint16_t>(48 + 4 * (k / 25));
            w.add_vesker(k % 3 == 2 ? BOWMAN : SWORDSMAN, side, x, y);
        }
    for (std::uint8_t side = 0; side < 2; ++side)
        for (int k = 0; k < WORKERS; ++k) {
            const auto col = static_cast<std::uint16_t>(k % 10);
            const auto x = static_cast<std::uint16_t>(side == 0 ? 10 + col : SIDE - 11 - col);
            const auto y = static_cast<std::uint16_t>(28 + 4 * (k / 10));
            w.add_vesker(WORKER, side, x, y);
        }
    // Far behind its own lines, so it lives through the run.
    if (shaman) w.add_vesker(SHAMAN, 0, 4, 4);
    for (std::size_t i = 0; i < w.veskers.size(); ++i) {
        const qx::sim::Vesker& v = w.veskers[i];
        if (v.kind == SHAMAN || v.kind == WORKER) continue;
        const auto goal = static_cast<std::uint16_t>(v.player == 0 ? SIDE / 2 - 2 : SIDE / 2 + 1);
        w.order_soldier_at(i, goal, v.pos.y, goal, v.pos.y);
    }
    return w;
}

void run_battle(benchmark::State& state, bool shaman) {
    const World start = battle(shaman);
    std::uint64_t kills = 0;
    for (auto _ : state) {
        state.PauseTiming();
        World w = start.clone();
        state.ResumeTiming();
        for (int t = 0; t < TICKS; ++t)
            w.step();
        state.PauseTiming();
        kills = w.players[0].kills + w.players[1].kills;
        benchmark::DoNotOptimize(w.veskers.data());
        state.ResumeTiming();
    }
    if (kills == 0) state.SkipWithError("the armies never fought");
    state.counters["ticks_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * TICKS, benchmark::Counter::kIsRate);
    state.counters["kills"] = static_cast<double>(kills);
}

void BM_Combat_Map256_Soldiers2000(benchmark::State& state) {
    run_battle(state, false);
}
BENCHMARK(BM_Combat_Map256_Soldiers2000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Combat_Map256_Soldiers2000_Shaman(benchmark::State& state) {
    run_battle(state, true);
}
BENCHMARK(BM_Combat_Map256_Soldiers2000_Shaman)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
