// A command log replayed on two worlds and on a third loaded from a save halfway. Apart from the table of
// every arm (apply_test.cpp): together the two passed 45 s of compile CPU.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/apply_fixture.hpp"
#include "qx/sim/save/save.hpp"
#include "qx/testkit/command_mix.hpp"

namespace qx::sim {
namespace {

using testing::ApplyRules;
using testing::BUILDER;
using testing::FERRY;
using testing::GARDENER;
using testing::LEADER;
using testing::MACHINE;
using testing::PRIEST;
using testing::put_cart;
using testing::put_vehicle;
using testing::SOLDIER;
using testing::SPADE;

// ---- replay ----

// The closed economy of four players on two islands, with soldiers, a leader, a gardener, a priest, a war
// machine, a cart with its donkey and a ferry for each player, mana and spell costs.
World replay_world() {
    World w = testing::closed_economy(11, std::make_shared<ApplyRules>());
    for (std::uint8_t p = 0; p < 4; ++p) {
        const auto x0 = static_cast<std::uint16_t>(p >= 2 ? 24 : 3);
        const auto y0 = static_cast<std::uint16_t>(p % 2 ? 24 : 3);
        const auto at = [&](int dx, int dy) {
            return grid::Pos{static_cast<std::uint16_t>(x0 + dx), static_cast<std::uint16_t>(y0 + dy)};
        };
        for (const std::uint8_t kind : {SOLDIER, SOLDIER, LEADER, GARDENER, PRIEST, std::uint8_t{4}})
            w.add_vesker(kind, p, at(kind % 7, kind % 5).x, at(kind % 7, kind % 5).y);
        put_vehicle(w, MACHINE, at(8, 2), p);
        put_cart(w, at(8, 6), p);
        put_vehicle(w, FERRY, {static_cast<std::uint16_t>(p >= 2 ? 20 : 19), at(0, 10).y}, p);
        w.players[p].mana = 500;
        w.players[p].spell_costs = {5, 10, 15, 20, 25, 30, 35, 40};
        w.players[p].race = p;
    }
    w.add_stack(SPADE, 2, {5, 5}, 0);
    w.add_stack(testing::SHOT, 8, {25, 25}, 2);
    w.water_info = w.compute_water_info();
    return w;
}

// The mix of every variant as a log: one command every `every` ticks.
std::vector<std::pair<std::uint64_t, Command>> command_log(const World& w, std::uint64_t ticks,
                                                           std::uint64_t every) {
    const std::vector<std::uint8_t> kinds{1, BUILDER, GARDENER, SOLDIER};
    std::vector<Command> mix = testkit::command_mix(w, ticks / every, 2024, kinds);
    std::vector<std::pair<std::uint64_t, Command>> log;
    for (std::size_t k = 0; k < mix.size(); ++k) {
        EXPECT_EQ(mix[k].index(), k % std::variant_size_v<Command::variant>);
        log.emplace_back(k * every, std::move(mix[k]));
    }
    return log;
}

// Feeds the log's commands of the coming tick and steps once.
void step_with(World& w, const std::vector<std::pair<std::uint64_t, Command>>& log, std::size_t& at) {
    for (; at < log.size() && log[at].first == w.tick; ++at)
        w.submit(log[at].second);
    w.step();
}

TEST(ApplyReplay, ACommandLogGivesEqualHashesAndOutcomesAlsoAfterASaveAndLoad) {
    constexpr std::uint64_t TICKS = 10000;
    constexpr std::uint64_t SAVE_AT = 5000;
    World a = replay_world();
    World b = replay_world();
    const auto log = command_log(a, TICKS, 4);
    std::optional<World> c;
    std::size_t at_a = 0, at_b = 0, at_c = 0;
    std::size_t accepted = 0;
    while (a.tick < TICKS) {
        step_with(a, log, at_a);
        step_with(b, log, at_b);
        if (c) step_with(*c, log, at_c);
        if (a.tick == SAVE_AT) {
            const auto bytes = a.to_bytes();
            ASSERT_TRUE(bytes.has_value());
            auto loaded = World::from_bytes(*bytes, a.rules);
            ASSERT_TRUE(loaded.has_value()) << loaded.error().to_string();
            c = std::move(*loaded);
            at_c = at_a;
        }
        if (a.tick % 16 != 0) continue;
        const std::uint64_t hash = a.state_hash();
        ASSERT_EQ(b.state_hash(), hash) << "tick " << a.tick;
        if (c) {
            ASSERT_EQ(c->state_hash(), hash) << "tick " << a.tick << " after the load";
        }
    }
    EXPECT_EQ(a.outcomes, b.outcomes);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->outcomes, a.outcomes);
    for (const Outcome& o : a.outcomes)
        accepted += o.result.error() == nullptr;
    // The log must do something: a good share of the commands is carried out.
    EXPECT_GT(accepted, log.size() / 5);
    EXPECT_EQ(a.outcomes.size(), log.size());
}

}  // namespace
}  // namespace qx::sim
