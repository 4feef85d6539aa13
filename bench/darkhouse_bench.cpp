// The dark temples' aura on a 256 x 256 map of dark land: four temples of one player with four mushroom
// farms, 2,000 enemy units spread over the map; each temple turn (every 31 ticks) draws its fires and scans
// every unit for enemies on dark land within its reach.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using qx::sim::World;
using qx::sim::grid::Pos;

constexpr std::uint16_t SIDE = 256;
constexpr int UNITS = 2000;
constexpr std::uint8_t FARM = 80, TEMPLE = 81, SWORDSMAN = 20;
constexpr std::uint64_t PERIOD = 31;

World aura_world() {
    auto r = std::make_shared<qx::testkit::SimRules>();
    r->mushroom_farm_kind = FARM;
    r->dark_temple_kind = TEMPLE;
    r->name_of(FARM) = "BUILDING_MUSHROOMFARM";
    r->name_of(TEMPLE) = "BUILDING_DARKTEMPLE";
    r->set_fighter(SWORDSMAN, 2, 2);
    r->fire_sound = 9;
    for (std::uint8_t race = 0; race < 5; ++race)
        for (const std::uint8_t k : {FARM, TEMPLE})
            r->add_building(race, k).door = qx::sim::grid::Offset{0, 1};
    World w = qx::testkit::sim_world(SIDE, 2);
    w.rules = r;
    w.players[1].team = 1;
    w.players[0].mana = 1000000;
    w.dark.assign(w.grid.cells(), true);
    const auto put = [&](std::uint8_t kind, Pos at) {
        qx::sim::Building b;
        b.id = w.new_id();
        b.kind = kind;
        b.pos = at;
        b.done = true;
        w.buildings.push_back(b);
    };
    for (const Pos at : {Pos{64, 64}, Pos{192, 64}, Pos{64, 192}, Pos{192, 192}}) {
        put(TEMPLE, at);
        put(FARM, Pos{static_cast<std::uint16_t>(at.x + 6), at.y});
    }
    qx::sim::Rng spread{0xDA4C};
    for (int i = 0; i < UNITS; ++i) {
        // Draws into named values: the order of a call's arguments is the compiler's choice.
        const auto y = static_cast<std::uint16_t>(spread.below(SIDE));
        const auto x = static_cast<std::uint16_t>(spread.below(SIDE));
        w.add_vesker(SWORDSMAN, 1, x, y);
    }
    return w;
}

void BM_DarkTemples_Aura(benchmark::State& state) {
    World w = aura_world();
    for (auto _ : state) {
        // One period: every temple takes its turn once.
        for (std::uint64_t k = 0; k < PERIOD; ++k) {
            ++w.tick;
            w.dark_house_step();
        }
        benchmark::DoNotOptimize(w.fliers.rng);
        w.effects.clear();
    }
    state.counters["ticks/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * PERIOD), benchmark::Counter::kIsRate);
    state.counters["temple_turns/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * 4), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DarkTemples_Aura)
    ->Name("BM_DarkTemples_Aura/Map256/Temples4/Units2000")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
