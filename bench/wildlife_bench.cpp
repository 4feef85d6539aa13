// Wild animals and ambient fliers: shy animals looking for threats among many units, and fliers hopping
// over a map that turns dark under them.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "qx/sim/world.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using qx::sim::Pos;
using qx::sim::World;

constexpr std::uint16_t SIDE = 256;

Pos random_cell(qx::testkit::TestRng& rng) {
    return {static_cast<std::uint16_t>(rng.below(SIDE)), static_cast<std::uint16_t>(rng.below(SIDE))};
}

// 500 shy animals among 5,000 standing units of four players on open land; each look walks the units in
// reach. `plain` steps the animals one by one through World::threat instead of the tick's unit blocks.
World runaway_world() {
    World w = qx::testkit::sim_world(SIDE, 4);
    auto rules = std::make_shared<qx::testkit::SimRules>();
    rules->animals = {qx::sim::AnimalKind{.runaway = true}};
    rules->wildlife.search_radius = 10;
    w.rules = rules;
    qx::testkit::TestRng rng(47);
    for (int k = 0; k < 5000; ++k) {
        qx::sim::Vesker v;
        v.id = w.new_id();
        v.player = static_cast<std::uint8_t>(k % 4);
        v.pos = random_cell(rng);
        w.veskers.push_back(v);
    }
    for (int k = 0; k < 500; ++k) {
        qx::sim::Animal a;
        a.id = w.new_id();
        a.pos = a.home = random_cell(rng);
        a.state = qx::sim::animal_state::Roam{};
        w.animals.push_back(a);
    }
    return w;
}

void BM_Animals_Runaway500_Veskers5000(benchmark::State& state) {
    World w = runaway_world();
    const bool plain = state.range(0) != 0;
    for (auto _ : state) {
        ++w.tick;
        if (plain) {
            for (std::size_t i = 0; i < w.animals.size(); ++i)
                w.step_animal(i);
        } else {
            w.tick_animals();
        }
    }
    std::size_t fleeing = 0;
    for (const qx::sim::Animal& a : w.animals)
        fleeing += a.flee_dir.has_value() ? 1 : 0;
    state.counters["fleeing"] = static_cast<double>(fleeing);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Animals_Runaway500_Veskers5000)->Arg(0)->Arg(1)->ArgName("plain")->Unit(benchmark::kMicrosecond);

// 2,000 fliers (birds, gulls along a lake, butterflies) over meadow; the dark land spreads from the west
// one column every 8 ticks and takes them as it comes. The world is restored (untimed) when all is dark.
void BM_Fliers_2000_Darkening(benchmark::State& state) {
    World w = qx::testkit::sim_world(SIDE, 1);
    auto rules = std::make_shared<qx::testkit::SimRules>();
    rules->wildlife.bird_sound = qx::sim::AmbientSound{1, 10};
    rules->wildlife.gull_sound = qx::sim::AmbientSound{2, 10};
    w.rules = rules;
    w.grid.ground.assign(w.grid.cells(), 17);
    for (std::uint16_t y = 100; y < 156; ++y)
        for (std::uint16_t x = 100; x < 156; ++x)
            w.grid.ground[w.grid.index(x, y)] = 3;
    w.spawn_fliers(0);  // the coast
    qx::testkit::TestRng rng(112);
    for (int k = 0; k < 2000; ++k) {
        const std::uint16_t kind = k % 4 == 0 ? qx::sim::FLIER_GULL
                                   : k % 4 == 1
                                       ? qx::sim::FLIER_BIRD
                                       : static_cast<std::uint16_t>(qx::sim::FLIER_BUTTERFLY + k % 3);
        Pos p = random_cell(rng);
        if (kind == qx::sim::FLIER_GULL)
            p = {static_cast<std::uint16_t>(100 + rng.below(56)),
                 static_cast<std::uint16_t>(100 + rng.below(56))};
        w.fliers.list.push_back({kind, p, p, static_cast<std::uint8_t>(rng.below(12)), rng.below(16)});
    }
    const World start = w;
    std::uint64_t lost = 0;
    for (auto _ : state) {
        ++w.tick;
        if (w.tick % 8 == 0) {
            const std::uint16_t x = static_cast<std::uint16_t>(w.tick / 8 - 1);
            if (x >= SIDE) {
                state.PauseTiming();
                lost += start.fliers.list.size() - w.fliers.list.size();
                w = start;
                state.ResumeTiming();
                continue;
            }
            for (std::uint16_t y = 0; y < SIDE; ++y)
                w.dark[w.grid.index(x, y)] = true;
        }
        w.tick_fliers();
    }
    state.counters["fliers_left"] = static_cast<double>(w.fliers.list.size());
    state.counters["lost_per_round"] = static_cast<double>(lost);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Fliers_2000_Darkening)->Unit(benchmark::kMicrosecond);

}  // namespace
