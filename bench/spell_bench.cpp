// Spell effects on a 256 x 256 map: a radius-30 terrain cast over burnt land and the 30 rings it leaves,
// ticked one after another (at the map's centre and near its edge), and a freeze over an army of 2,000
// units (the area, the selection and its sort, the marking).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "qx/sim/military/combat.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using qx::sim::World;

constexpr std::uint16_t SIDE = 256;
constexpr std::uint32_t RADIUS = 30;
constexpr std::uint8_t SWORDSMAN = 20, BOWMAN = 21;
constexpr std::uint8_t VIKING = 1, TERRAIN = 3, FREEZE = 4;
constexpr int ARMY = 2000;
constexpr std::uint8_t BURNT = 0x80;

std::shared_ptr<qx::testkit::SimRules> spell_rules() {
    auto r = std::make_shared<qx::testkit::SimRules>();
    r->set_fighter(SWORDSMAN, qx::sim::combat::SWORDSMAN, 2);
    r->set_fighter(BOWMAN, qx::sim::combat::BOWMAN, 3);
    // The per-radius cell counts of the hexagonal area.
    for (std::uint16_t k = 0; k <= 60; ++k)
        r->area_counts.push_back(static_cast<std::uint16_t>(3 * k * (k + 1)));
    return r;
}

World spell_world(std::size_t players) {
    World w = qx::testkit::sim_world(SIDE, players);
    w.rules = spell_rules();
    for (std::size_t p = 0; p < players; ++p)
        w.players[p].team = static_cast<std::uint8_t>(p);
    w.rng.state = 0x5EED;
    return w;
}

qx::sim::SpellCast spell(const World& w, std::uint8_t spell, qx::sim::grid::Pos at, std::uint32_t amount) {
    return qx::sim::SpellCast{.player = 0,
                              .race = VIKING,
                              .spell = spell,
                              .from = at,
                              .at = at,
                              .amount = amount,
                              .radius = RADIUS,
                              .duration = 280,
                              .area = w.spell_points(at, RADIUS)};
}

// Arg 0: the map's centre; arg 1: ten cells from the edge, where the rings leave the map.
void BM_Spell_TerrainRadius30(benchmark::State& state) {
    World w = spell_world(1);
    const qx::sim::grid::Pos at =
        state.range(0) == 0 ? qx::sim::grid::Pos{SIDE / 2, SIDE / 2} : qx::sim::grid::Pos{10, SIDE / 2};
    for (auto _ : state) {
        std::fill(w.grid.ground.begin(), w.grid.ground.end(), BURNT);
        w.spell_effect(spell(w, TERRAIN, at, 10));
        for (std::uint32_t k = 0; k < RADIUS; ++k) {
            ++w.tick;
            w.terrain_step();
        }
        benchmark::DoNotOptimize(w.ground_version);
        w.effects.clear();
        if (!w.terrain_rings.empty()) state.SkipWithError("rings left over");
    }
    state.counters["spells/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["ring_ticks/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * RADIUS), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Spell_TerrainRadius30)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// 2,000 enemy swordsmen and bowmen on the cells of the area around the centre (some cells hold two); each
// cast freezes up to 1,000 of them, their slots reset before the next cast.
void BM_Spell_Marking_Units2000(benchmark::State& state) {
    World w = spell_world(2);
    const qx::sim::grid::Pos at{SIDE / 2, SIDE / 2};
    const auto area = w.spell_points(at, RADIUS);
    for (int k = 0; k < ARMY; ++k) {
        const qx::sim::grid::Pos p = area[static_cast<std::size_t>(k * 7) % area.size()];
        w.add_vesker(k % 3 == 2 ? BOWMAN : SWORDSMAN, 1, p.x, p.y);
    }
    std::int64_t marked = 0;
    for (auto _ : state) {
        for (qx::sim::Vesker& v : w.veskers.all())
            v.effects[1] = 0;
        w.spell_effect(spell(w, FREEZE, at, 1000));
        marked += static_cast<std::int64_t>(std::count_if(
            w.veskers.begin(), w.veskers.end(), [&](const qx::sim::Vesker& v) { return v.effects[1] != 0; }));
        w.effects.clear();
    }
    if (marked != 1000 * static_cast<std::int64_t>(state.iterations()))
        state.SkipWithError("not 1,000 marked");
    state.counters["spells/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(marked);
}
BENCHMARK(BM_Spell_Marking_Units2000)->Unit(benchmark::kMicrosecond);

}  // namespace
