// Two computer players of different tribes at war on the test kit's economy map: both recruit within their
// limits and garrison their forts near the enemy, form squads, attack and hunt intruders; buildings change
// hands and soldiers die on both sides. Two worlds built alike stay alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "qx/sim/world.hpp"
#include "qx/testkit/ai_world.hpp"

namespace qx::sim::testing::ai {
namespace {

using namespace qx::testkit::ai_kit;

constexpr std::uint64_t TICKS = 30000;
constexpr std::uint64_t CHECK = 1000;

// Player 0 (the first tribe) starts with a large army, player 1 (the second) with the kit's few soldiers
// and a geologist astray on player 0's land. Both may attack after five minutes instead of thirty. The
// game is chaotic: in some seeds player 0 overruns player 1 before it recruits; this seed plays a game that
// shows all of it.
// The geologist stands north-east of player 0's castle, on its land but beyond the soldiers about the
// castle and the army mustered south of it. Beside the castle those fall on it at once and it dies within
// 60 ticks, before player 0 has formed the defence squad a hunt draws on: the only hunt left to see is one
// the chaotic war happens to bring about much later, and in most seeds none does.
constexpr std::uint64_t SEED = 1;
constexpr grid::Pos ASTRAY{40, 24};

struct War {
    World world;
    std::uint32_t astray = 0;
};

War war_world() {
    using grid::Pos;
    War war{ai_world({.side = 112, .castles = {Pos{32, 32}, Pos{80, 80}}}, {0, 1}, SEED)};
    World& w = war.world;
    for (int k = 0; k < 40; ++k)
        w.add_vesker(static_cast<std::uint8_t>(SWORDSMAN + k % 3), 0, static_cast<std::uint16_t>(26 + k % 12),
                     static_cast<std::uint16_t>(38 + k / 12));
    for (int k = 0; k < 10; ++k)
        w.add_vesker(BOWMAN, 0, static_cast<std::uint16_t>(26 + k), 44);
    war.astray = w.add_vesker(GEOLOGIST, 1, ASTRAY.x, ASTRAY.y);
    w.set_ai_var(0, "AttackDelay", {5, 5, 5});
    return war;
}

struct Seen {
    bool recruited[2]{};
    bool garrisoned[2]{};
    bool squads[2]{};
    // Player 0 sent a defender after the geologist astray on its land.
    bool hunted = false;
};

void look(const World& w, Seen& seen) {
    for (std::uint8_t p = 0; p < 2; ++p) {
        const auto& orders = w.players[p].orders.soldiers;
        seen.recruited[p] = seen.recruited[p] || orders[0] > 0 || orders[3] > 0;
        for (const Building& b : w.buildings)
            if (b.player == p && b.garrison_set) seen.garrisoned[p] = true;
        if (p < w.ai_players.size())
            seen.squads[p] = seen.squads[p] || !w.ai_players[p].squads.squads.empty();
    }
}

// A hunt lasts only until the intruder leaves or falls: looked for on every tick.
void look_for_hunts(const World& w, std::uint32_t astray, Seen& seen) {
    for (const auto& [defender, intruder] : w.ai_players[0].intruders.defenders)
        seen.hunted = seen.hunted || intruder == astray;
}

TEST(AiWar, TwoComputerPlayersFight) {
    War war = war_world();
    World& w = war.world;
    ASSERT_EQ(w.territory[w.grid.index(ASTRAY.x, ASTRAY.y)], 0);
    Seen seen;
    for (std::uint64_t t = 1; t <= TICKS; ++t) {
        w.step();
        if (!seen.hunted) look_for_hunts(w, war.astray, seen);
        if (t % CHECK == 0) look(w, seen);
    }
    std::string report;
    for (std::uint8_t p = 0; p < 2; ++p)
        report += "player " + std::to_string(p) + ": attacks " + std::to_string(w.ai_players[p].attacks) +
                  ", kills " + std::to_string(w.players[p].kills) + ", losses " +
                  std::to_string(w.players[p].losses) + ", conquered " +
                  std::to_string(w.players[p].conquered) + ", destroyed " +
                  std::to_string(w.players[p].destroyed) + "\n";
    SCOPED_TRACE(report);
    EXPECT_TRUE(seen.recruited[0] && seen.recruited[1]);
    EXPECT_TRUE(seen.garrisoned[0] || seen.garrisoned[1]);
    EXPECT_TRUE(seen.squads[0] && seen.squads[1]);
    EXPECT_GT(w.ai_players[0].attacks, 0u);
    EXPECT_GT(w.players[0].conquered + w.players[0].destroyed + w.players[1].forts_lost, 0u);
    EXPECT_GT(w.players[0].losses, 0u);
    EXPECT_GT(w.players[1].losses, 0u);
    EXPECT_TRUE(seen.hunted);
}

TEST(AiWarDeterminism, TwoWorldsAtWarStayAlike) {
    World a = war_world().world;
    World b = war_world().world;
    for (std::uint64_t t = 1; t <= 12000; ++t) {
        a.step();
        b.step();
        if (t % CHECK == 0) {
            ASSERT_EQ(a.state_hash(), b.state_hash()) << "tick " << t;
        }
    }
    EXPECT_EQ(a.ai_players, b.ai_players);
}

}  // namespace
}  // namespace qx::sim::testing::ai
