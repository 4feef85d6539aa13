// Command application: commands per second over a mix of every variant, applied one by one to the economy
// world of four players (256 x 256, 2,000 units, 240 buildings) with soldiers, priests, specialists and
// vehicles added.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "qx/sim/world.hpp"
#include "qx/testkit/command_mix.hpp"
#include "qx/testkit/economy256.hpp"

namespace {

using qx::sim::World;

// Builds one populated world, makes a fixed list of commands against it and times World::apply on
// a clone while walking down that list. The rules below give the kind numbers their roles, and
// command_world installs them before it adds units of those kinds. The base world stays const, so
// a clone taken when the list runs out is again the state the commands were made for.
constexpr std::uint8_t BUILDER = 3, SOLDIER = 10, LEADER = 11, GARDENER = 12, PRIEST = 13;

struct CommandKitRules : qx::testkit::EconomyKitRules {
    CommandKitRules() {
        builder_kind = BUILDER;
        for (const std::uint8_t k : {SOLDIER, LEADER}) {
            soldier[k] = true;
            sendable[k] = true;
        }
        vesker_class[LEADER] = 5;
        vesker_class[GARDENER] = 7;
        specialist_kinds = {GARDENER, GARDENER, GARDENER, GARDENER, GARDENER};
        priest_kind = PRIEST;
        magic.default_spell_range = 15;
    }
};

World command_world() {
    World w = qx::testkit::economy256();
    w.rules = std::make_shared<CommandKitRules>();
    for (std::uint8_t p = 0; p < 4; ++p) {
        const qx::sim::grid::Pos at = w.players[p].start;
        for (std::uint16_t k = 0; k < 40; ++k) {
            const std::uint8_t kind = std::array<std::uint8_t, 4>{SOLDIER, LEADER, GARDENER, PRIEST}[k % 4];
            // Ten of each kind in two rows of twenty: k = 0 stands at (x - 10, y), k = 19 at (x +
            // 9, y) and k = 20 at (x - 10, y + 1). A start nearer than 10 to the left edge would
            // wrap in the cast.
            w.add_vesker(kind, p, static_cast<std::uint16_t>(at.x - 10 + k % 20),
                         static_cast<std::uint16_t>(at.y + k / 20));
        }
        for (std::uint8_t kind = 4; kind <= 5; ++kind) {
            qx::sim::Vehicle v;
            // The vehicle goes straight into the vector, so its id has to be drawn from the world
            // here.
            v.id = w.new_id();
            v.kind = kind;
            v.player = p;
            v.pos = {static_cast<std::uint16_t>(at.x + 4 * kind), static_cast<std::uint16_t>(at.y - 6)};
            w.vehicles.push_back(v);
        }
        w.players[p].mana = 1000;
    }
    return w;
}

void BM_Apply_CommandMix(benchmark::State& state) {
    const World base = command_world();
    const std::vector<std::uint8_t> kinds{qx::testkit::ECONOMY256_CARRIER, BUILDER, GARDENER, SOLDIER};
    const std::vector<qx::sim::Command> mix = qx::testkit::command_mix(base, 41 * 100, 7, kinds);
    World w = base.clone();
    std::size_t next = 0;
    std::size_t accepted = 0;
    for (auto _ : state) {
        const qx::sim::ApplyResult r = w.apply(mix[next]);
        // Refused commands are timed as well; the counter shows the accepted share, so 3,075 of
        // 4,100 would read 0.75.
        accepted += r.has_value() ? 1 : 0;
        benchmark::DoNotOptimize(r);
        // The mix demolishes and sends away what later commands name: start again from the same world.
        if (++next == mix.size()) {
            state.PauseTiming();
            w = base.clone();
            next = 0;
            state.ResumeTiming();
        }
    }
    state.counters["accepted"] =
        benchmark::Counter(static_cast<double>(accepted) / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Apply_CommandMix)->Unit(benchmark::kMicrosecond);

}  // namespace
