// Training toward the players' targets: one training pass over the test kit's 256 x 256 economy world
// (4 players, 2,000 units, 2,000 stacks) with a target for every trained kind, the targets swinging up and
// down each pass so that units are made, sent for their tools and dismissed again.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "qx/sim/world.hpp"
#include "qx/testkit/economy256.hpp"

namespace {

using qx::sim::World;

// Builders and diggers, and five specialist kinds; diggers and geologists are made with a tool whose good
// the world's stacks hold (goods 3 and 5).
struct TrainingKitRules : qx::testkit::EconomyKitRules {
    static constexpr std::uint8_t BUILDER = 3, DIGGER = 4, GARDENER = 5, GEOLOGIST = 6, SABOTEUR = 7,
                                  PIONEER = 8, THIEF = 9;
    TrainingKitRules() {
        builder_kind = BUILDER;
        digger_kind = DIGGER;
        specialist_kinds = {GARDENER, GEOLOGIST, SABOTEUR, PIONEER, THIEF};
        thief_kind = THIEF;
        set_tool(0, DIGGER, 3);
        set_tool(0, GEOLOGIST, 5);
    }
};

using Targets = std::vector<std::pair<std::uint8_t, std::uint32_t>>;

Targets targets(std::uint32_t swing) {
    using R = TrainingKitRules;
    return {{qx::testkit::ECONOMY256_CARRIER, 240 + swing},
            {R::BUILDER, 5 + swing},
            {R::DIGGER, 5 + swing},
            {R::GARDENER, 3 + swing},
            {R::GEOLOGIST, 3 + swing},
            {R::SABOTEUR, 3 + swing},
            {R::PIONEER, 3 + swing},
            {R::THIEF, 3 + swing}};
}

void BM_Training_Players4(benchmark::State& state) {
    World w = qx::testkit::economy256();
    w.rules = std::make_shared<TrainingKitRules>();
    const std::array<Targets, 2> swings{targets(0), targets(4)};
    // Into the steady swing: the first passes make most of the professions.
    for (int k = 0; k < 20; ++k) {
        for (auto& p : w.players)
            p.targets = swings[k % 2];
        w.tick_training();
    }
    std::size_t pass = 0;
    for (auto _ : state) {
        for (auto& p : w.players)
            p.targets = swings[pass % 2];
        w.tick_training();
        ++pass;
    }
    std::size_t fetching = 0;
    for (const qx::sim::Vesker& v : w.veskers)
        fetching += v.task.is<qx::sim::task::GetTool>() ? 1 : 0;
    state.counters["fetching_tools"] = static_cast<double>(fetching);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Training_Players4)->Unit(benchmark::kMicrosecond);

}  // namespace
