// Long runs of computer players on the test kit's economy maps: each light tribe alone builds a working
// economy, two worlds built alike stay alike, and four players in a whole game finish what they place.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "ai_whole_game.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/ai_world.hpp"

namespace qx::sim::testing::ai {
namespace {

using namespace qx::testkit::ai_kit;

constexpr std::uint64_t TICKS = 30000;
constexpr std::uint64_t CHECK = 1000;
constexpr std::uint8_t MOUNTAIN = 32;

std::uint32_t produced(const World& w, std::uint8_t good) {
    const auto& made = w.players[0].produced;
    return good < made.size() ? made[good] : 0;
}

// What the run showed at its checkpoints: the most finished buildings of each kind at once, and whether a
// geologist was at work on a mountain.
struct Seen {
    std::array<std::uint32_t, 256> finished{};
    bool geologist_on_mountain = false;

    void look(const World& w) {
        for (std::size_t k = 0; k < finished.size(); ++k)
            finished[k] = std::max(finished[k], w.buildings_of(0, static_cast<std::uint8_t>(k), 1));
        for (const Vesker& v : w.veskers) {
            const auto* ex = std::get_if<task::Explore>(&v.task);
            if (v.kind == GEOLOGIST && ex && w.grid.ground[w.grid.index(ex->center)] == MOUNTAIN)
                geologist_on_mountain = true;
        }
    }
};

std::string report(const World& w) {
    std::string out = "buildings:";
    for (const Building& b : w.buildings)
        out += " " + std::to_string(b.kind) + (b.done ? "+" : "-");
    out += "\nproduced:";
    for (std::size_t g = 0; g < w.players[0].produced.size(); ++g)
        out += " " + std::to_string(g) + "=" + std::to_string(w.players[0].produced[g]);
    return out;
}

void lone_player_builds_a_working_economy(std::uint8_t race) {
    World w = ai_world({}, {race});
    const std::uint32_t land_before = w.land_percent(0);
    Seen seen;
    for (std::uint64_t t = 1; t <= TICKS; ++t) {
        w.step();
        if (t % CHECK == 0) seen.look(w);
    }
    SCOPED_TRACE(report(w));
    const auto& f = seen.finished;
    EXPECT_GE(f[WOODCUTTERHUT], 2u);
    EXPECT_GE(f[SAWMILL], 1u);
    EXPECT_GE(f[STONECUTTERHUT], 1u);
    EXPECT_GE(f[FISHERHUT] + f[GRAINFARM], 1u);
    EXPECT_GE(f[MILL] + f[BAKERY], 1u);
    EXPECT_GE(f[COALMINE] + f[IRONMINE], 1u);
    EXPECT_GE(f[SMELTIRON], 1u);
    EXPECT_GE(f[TOOLSMITH] + f[WEAPONSMITH], 1u);
    EXPECT_GE(f[RESIDENCESMALL] + f[RESIDENCEMEDIUM], 1u);
    for (const std::uint8_t good : {LOG, BOARD, STONE, FISH, GRAIN, FLOUR, BREAD, COAL, IRON_ORE, IRON})
        EXPECT_GT(produced(w, good), 5u) << int{good};
    EXPECT_GT(
        produced(w, AXE) + produced(w, PICK) + produced(w, HAMMER) + produced(w, SWORD) + produced(w, BOW),
        0u);
    EXPECT_GE(f[GUARDTOWERSMALL] + f[GUARDTOWERBIG], 2u);
    EXPECT_GT(w.land_percent(0), land_before);
    EXPECT_TRUE(seen.geologist_on_mountain);
}

// One suite per tribe: each run is a test program's start of its own under the test runner.
TEST(AiScenarioRace0, ALoneComputerPlayerBuildsAWorkingEconomy) {
    lone_player_builds_a_working_economy(0);
}
TEST(AiScenarioRace1, ALoneComputerPlayerBuildsAWorkingEconomy) {
    lone_player_builds_a_working_economy(1);
}
TEST(AiScenarioRace2, ALoneComputerPlayerBuildsAWorkingEconomy) {
    lone_player_builds_a_working_economy(2);
}

TEST(AiScenarioDeterminism, TwoWorldsWithTheSameSeedStayAlike) {
    World a = ai_world({}, {1}, 7);
    World b = ai_world({}, {1}, 7);
    for (std::uint64_t t = 1; t <= 15000; ++t) {
        a.step();
        b.step();
        if (t % CHECK == 0) {
            ASSERT_EQ(a.state_hash(), b.state_hash()) << "tick " << t;
        }
    }
    EXPECT_EQ(a.ai_players, b.ai_players);
    EXPECT_GT(a.buildings.size(), 10u);
}

// Four computer players on the kit's four-player world play a whole game, watched as a player would watch it:
// no unbeaten player's construction site waits more than 20,000 ticks from its placement to its finish (one
// still open at the end counts until the end), none gives up more than 50 sites, no unit's errand makes no
// progress for 5,000 ticks while a way exists, no computer player places nothing for 20,000 ticks while it
// has free land and material, and an attack by a player with twice the defender's soldiers takes its target.
// Each seed is a suite of its own, so that the test runner plays them side by side.
constexpr std::uint64_t LONGEST_WAIT = 20000;
constexpr std::uint32_t MOST_GIVEN_UP = 50;

void whole_game_as_a_player_sees_it(std::uint64_t seed, bool check_caches, bool strong_attack_taken) {
    World w = four_player_world(seed);
    // The caches derived from the tables, against a fresh computation: on one game, for it costs a sixth of
    // the game's time under the sanitizers.
    if (check_caches) w.cache_check_every = 500;
    const WholeGame g = play_whole_game(w);
    SCOPED_TRACE(g.text());
    for (std::size_t p = 0; p < g.players.size(); ++p) {
        const WholeGame::Player& r = g.players[p];
        if (r.beaten) continue;
        EXPECT_LE(r.longest_wait, LONGEST_WAIT) << "player " << p;
        EXPECT_LE(r.given_up, MOST_GIVEN_UP) << "player " << p;
        EXPECT_GT(r.finished, 0u) << "player " << p;
    }
    for (const std::string& breach : g.breaches())
        ADD_FAILURE() << breach;
    if (strong_attack_taken) {
        EXPECT_GE(g.taken_strong(), 1u);
    }
}

// Seed 6: two players gave up hundreds of sites and one waited 18,571 ticks for a tower before the computer
// players placed only sites they could supply, and a strong attack of its game takes its target. Seed 4:
// two players gave up 122 and 403 sites, and a small tower waited 41,131 ticks while the stones it needed
// lay in a pocket of land the carriers could not walk to.
TEST(AiWholeGameSeed6, NoSiteWaitsForeverAndAStrongAttackTakesItsTarget) {
    whole_game_as_a_player_sees_it(6, true, true);
}
TEST(AiWholeGameSeed4, NoSiteWaitsForever) {
    whole_game_as_a_player_sees_it(4, false, false);
}

}  // namespace
}  // namespace qx::sim::testing::ai
