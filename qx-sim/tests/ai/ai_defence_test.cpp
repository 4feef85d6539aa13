// Defence and intruders: defence squads formed at the player's towers and castles from its free soldiers,
// topped up and moved towards threats, and defenders that hunt enemy specialists near the player's land.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ai/ai_fixture.hpp"

namespace qx::sim::testing::ai {
namespace {

World defended(int free_soldiers) {
    World w = land_world(96, 24);
    w.players[1].team = 3;
    w.ai_players.resize(2);
    w.ai_first_use(0);
    put_building(w, CASTLE, {48, 48});
    for (int k = 0; k < free_soldiers; ++k)
        put_unit(w, SWORDSMAN,
                 {static_cast<std::uint16_t>(40 + k % 10), static_cast<std::uint16_t>(40 + k / 10)});
    return w;
}

TEST(AiDefence, NoTowersNoSquads) {
    World w = land_world(96, 24);
    w.ai_players.resize(2);
    w.ai_first_use(0);
    for (int k = 0; k < 12; ++k)
        put_unit(w, SWORDSMAN, {static_cast<std::uint16_t>(40 + k), 40});
    w.ai_players[0].squads.squads.push_back(Squad{.kind = SquadKind::Defence, .members = {1}, .goal = 77});
    const auto goals = w.defence_turn(0);
    ASSERT_TRUE(goals);
    EXPECT_TRUE(goals->empty());
    EXPECT_TRUE(w.ai_players[0].squads.squads.empty());
}

TEST(AiDefence, SevenFreeSoldiersFormOneSquadOfSeven) {
    World w = defended(7);
    const auto goals = w.defence_turn(0);
    ASSERT_TRUE(goals);
    ASSERT_EQ(w.ai_players[0].squads.squads.size(), 1u);
    const Squad& s = w.ai_players[0].squads.squads[0];
    EXPECT_EQ(s.kind, SquadKind::Defence);
    EXPECT_EQ(s.members.size(), 7u);
    EXPECT_EQ(s.goal, w.buildings[0].id);
    EXPECT_TRUE(w.ai_reservoir(0, true).empty());
}

// With squads, L = 10 + 2 per squad; shortfalls are topped up five at most at a time.
TEST(AiDefence, SquadsAreToppedUpAndANewOneFormsOnlyWhenTheReservoirCoversIt) {
    World w = defended(30);
    put_building(w, GUARDTOWERSMALL, {56, 56});
    const std::uint32_t castle = w.buildings[0].id;
    std::vector<std::uint32_t> few;
    for (int k = 0; k < 4; ++k)
        few.push_back(w.veskers[static_cast<std::size_t>(k)].id);
    w.ai_players[0].squads.squads.push_back(
        Squad{.kind = SquadKind::Defence, .members = few, .goal = castle});
    // L = 12: deficit 8; 26 free soldiers cover 8 + 12: a squad for the tower, then a top-up of 5.
    w.defence_turn(0);
    const auto& squads = w.ai_players[0].squads.squads;
    ASSERT_EQ(squads.size(), 2u);
    EXPECT_EQ(squads[0].members.size(), 9u);
    EXPECT_EQ(squads[1].members.size(), 12u);
}

// The squad at the castle stands far off, so that only the enemies rate the two goals: one enemy beside
// each gives equal threats; three at the tower make its threat more than twice the castle's.
TEST(AiDefence, AThreatMovesASquadOnlyWhenTwiceAsGreat) {
    for (const int enemies : {1, 3}) {
        World w = defended(0);
        const std::size_t tower = put_building(w, GUARDTOWERSMALL, {64, 64});
        const std::uint32_t castle = w.buildings[0].id;
        std::vector<std::uint32_t> members;
        for (int k = 0; k < 10; ++k)
            members.push_back(w.veskers[put_unit(w, SWORDSMAN, {static_cast<std::uint16_t>(5 + k), 5})].id);
        w.ai_players[0].squads.squads.push_back(
            Squad{.kind = SquadKind::Defence, .members = members, .goal = castle});
        put_unit(w, SWORDSMAN, {49, 50}, 1);
        for (int k = 0; k < enemies; ++k)
            put_unit(w, SWORDSMAN, {static_cast<std::uint16_t>(64 + k), 66}, 1);
        w.tick = 500;
        w.defence_turn(0);
        ASSERT_EQ(w.ai_players[0].squads.squads.size(), 1u);
        const bool moved = w.ai_players[0].squads.squads[0].goal == w.buildings[tower].id;
        EXPECT_EQ(moved, enemies == 3) << enemies;
        EXPECT_EQ(w.ai_players[0].squads.squads[0].since, moved ? 500u : 0u);
    }
}

TEST(AiIntruders, AnEnemySpecialistNearTheLandIsHunted) {
    World w = defended(0);
    w.players[1].team = 3;
    const std::size_t geologist = put_unit(w, GEOLOGIST, {50, 60}, 1);
    std::vector<std::uint32_t> members;
    for (int k = 0; k < 6; ++k)
        members.push_back(w.veskers[put_unit(w, SWORDSMAN, {static_cast<std::uint16_t>(40 + k), 40})].id);
    w.ai_players[0].squads.squads.push_back(Squad{.kind = SquadKind::Defence, .members = members, .goal = 1});
    w.tick = 10;
    w.intruder_turn(0);
    EXPECT_EQ(w.ai_players[0].intruders.next, 47u);
    ASSERT_EQ(w.ai_players[0].intruders.defenders.size(), 1u);
    const auto [defender, hunted] = w.ai_players[0].intruders.defenders[0];
    EXPECT_EQ(hunted, w.veskers[geologist].id);
    EXPECT_EQ(w.ai_players[0].squads.squads[0].members.size(), 5u);
    const std::vector<std::uint32_t> busy = w.ai_busy(0);
    EXPECT_TRUE(std::find(busy.begin(), busy.end(), defender) != busy.end());
    // The intruder leaves: the defender is free, then sent home and released.
    w.veskers[geologist].pos = {95, 95};
    w.intruder_turn(0);
    EXPECT_TRUE(w.ai_players[0].intruders.defenders.empty());
}

TEST(AiIntruders, SmallSquadsGiveNobody) {
    World w = defended(0);
    put_unit(w, GEOLOGIST, {50, 60}, 1);
    std::vector<std::uint32_t> members;
    for (int k = 0; k < 5; ++k)
        members.push_back(w.veskers[put_unit(w, SWORDSMAN, {static_cast<std::uint16_t>(40 + k), 40})].id);
    w.ai_players[0].squads.squads.push_back(Squad{.kind = SquadKind::Defence, .members = members, .goal = 1});
    w.intruder_turn(0);
    EXPECT_TRUE(w.ai_players[0].intruders.defenders.empty());
    EXPECT_EQ(w.ai_players[0].squads.squads[0].members.size(), 5u);
}

}  // namespace
}  // namespace qx::sim::testing::ai
