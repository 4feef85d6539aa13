// Formations: the cells for 100 units sent together, and the formation step of 40 group leaders with 100
// members each once their soldiers hold their cells.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using qx::sim::World;

constexpr std::uint8_t SOLDIER = 10, LEADER = 11;

// Both benchmarks start from this world. The kinds must be marked as soldiers and sendable in the
// rules before any group is formed from them.
World open_world(std::size_t players) {
    World w = qx::testkit::sim_world(256, players);
    auto rules = std::make_shared<qx::testkit::SimRules>();
    for (const std::uint8_t k : {SOLDIER, LEADER}) {
        rules->soldier[k] = true;
        rules->sendable[k] = true;
    }
    rules->vesker_class[LEADER] = 5;
    w.rules = rules;
    w.update_regions();
    return w;
}

void BM_FormationPlaces_Count100(benchmark::State& state) {
    const World w = open_world(1);
    const std::uint32_t region = w.regions[w.grid.index(128, 128)];
    for (auto _ : state) {
        auto cells = w.formation_places(256, w.regions, region, 128, 128, 100);
        benchmark::DoNotOptimize(cells.data());
    }
}
BENCHMARK(BM_FormationPlaces_Count100)->Unit(benchmark::kMicrosecond);

void BM_GroupStep_Leaders40_Members100(benchmark::State& state) {
    World w = open_world(4);
    // Leaders stand in 5 columns and 8 rows, ten in a row of k to each player. For k = 23 that is
    // player 2, group 4, at x = 24 + 50 * 3 = 174 and y = 16 + 30 * 4 = 136.
    for (std::uint16_t k = 0; k < 40; ++k) {
        const auto lx = static_cast<std::uint16_t>(24 + 50 * (k % 5));
        const auto ly = static_cast<std::uint16_t>(16 + 30 * (k / 5));
        const auto player = static_cast<std::uint8_t>(k / 10);
        std::vector<std::uint32_t> ids{w.add_vesker(LEADER, player, lx, ly)};
        // The 99 soldiers fill a block ten wide, 8 to 17 rows below their leader. With leaders 50
        // columns and 30 rows apart, no two blocks overlap.
        for (std::uint16_t m = 0; m < 99; ++m)
            ids.push_back(w.add_vesker(SOLDIER, player, static_cast<std::uint16_t>(lx - 5 + m % 10),
                                       static_cast<std::uint16_t>(ly + 8 + m / 10)));
        w.assign_group(player, static_cast<std::uint8_t>(k % 10 + 1), ids);
    }
    // The first step sends every soldier; put each on its cell as if it had walked there.
    w.tick = 1;
    w.group_step();
    for (qx::sim::Vesker& v : w.veskers.all())
        if (const auto* fight = std::get_if<qx::sim::task::Fight>(&v.task)) {
            // The path goes too, since a unit already on its cell must not keep walking. The timed
            // loop then measures formations that are in place, not the first send.
            v.pos = fight->guard;
            v.path.clear();
        }
    for (auto _ : state) {
        // The tick moves on before each step, to 46, 91 and so on, so no step repeats an earlier
        // tick.
        w.tick += 45;
        w.group_step();
        benchmark::DoNotOptimize(w.veskers.data());
    }
    // One item is one leader's group, so the rate is groups per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 40);
}
BENCHMARK(BM_GroupStep_Leaders40_Members100)->Unit(benchmark::kMicrosecond);

}  // namespace
