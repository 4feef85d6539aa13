// Manakopters: twenty of them with ten passengers each flying between random cells of a 256 x 256 map that
// is half dark land; at every landing the passengers get out, board again and it flies on.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "qx/sim/world.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using qx::sim::Pos;
using qx::sim::World;

constexpr std::uint16_t SIDE = 256;
constexpr int KOPTERS = 20;
constexpr int PASSENGERS = 10;

Pos random_cell(qx::testkit::TestRng& rng) {
    return {static_cast<std::uint16_t>(rng.below(SIDE)), static_cast<std::uint16_t>(rng.below(SIDE))};
}

struct Fleet {
    World w;
    std::vector<std::uint32_t> kopters;
    std::vector<std::vector<std::uint32_t>> riders;
    // Per manakopter: whether it is under way (or just arrived) rather than taking its passengers in.
    std::vector<bool> flying;
    qx::testkit::TestRng rng{46};
    std::uint64_t landings = 0;
};

Fleet fleet() {
    Fleet f;
    f.w = qx::testkit::sim_world(SIDE, 2);
    f.w.rules = std::make_shared<qx::testkit::SimRules>();
    for (std::size_t c = 0; c < f.w.grid.cells(); ++c)
        f.w.dark[c] = c % SIDE < SIDE / 2;
    for (int k = 0; k < KOPTERS; ++k) {
        const Pos at = random_cell(f.rng);
        const std::uint32_t id = *f.w.add_manakopter(0, at.x, at.y);
        f.kopters.push_back(id);
        f.riders.emplace_back();
        f.flying.push_back(false);
        for (int p = 0; p < PASSENGERS; ++p) {
            const std::uint32_t unit = f.w.add_vesker(1, 0, at.x, at.y);
            f.riders.back().push_back(unit);
            f.w.send_to_manakopter(*f.w.vesker_index(unit), id);
        }
    }
    return f;
}

// A manakopter standing at its target lets its passengers out and calls them back; once all are aboard it
// flies on.
void direct(Fleet& f) {
    World& w = f.w;
    for (std::size_t k = 0; k < f.kopters.size(); ++k) {
        const qx::sim::Manakopter& m = w.manakopters[*w.manakopter_index(f.kopters[k])];
        if (m.pos != m.target || m.height != -50 || m.progress != 0) continue;
        const std::uint32_t id = m.id;
        if (f.flying[k]) {
            w.unload_manakopter(id);
            ++f.landings;
            for (const std::uint32_t r : f.riders[k])
                w.send_to_manakopter(*w.vesker_index(r), id);
            f.flying[k] = false;
            continue;
        }
        bool waiting = false;
        for (const std::uint32_t r : f.riders[k])
            waiting |= std::holds_alternative<qx::sim::task::Board>(w.vesker(r)->task);
        if (waiting) continue;
        // Those that could not get aboard stay behind.
        // Draws into named values: the order of a call's arguments is the compiler's choice.
        const auto y = static_cast<std::uint16_t>(f.rng.below(SIDE));
        const auto x = static_cast<std::uint16_t>(f.rng.below(SIDE));
        w.fly_manakopter(id, x, y);
        f.flying[k] = true;
    }
}

void BM_Manakopters_20(benchmark::State& state) {
    Fleet f = fleet();
    for (auto _ : state) {
        direct(f);
        f.w.step();
    }
    state.counters["landings"] = static_cast<double>(f.landings);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Manakopters_20)->Unit(benchmark::kMicrosecond);

}  // namespace
