// Squads and attacks: the reservoir of free soldiers, the nearest ones and a group's centre, suicide squads
// and the global group, the scripts' squad requests, the offence goals weakest first, the army's strength,
// the squads sent and the attack turn's chance.

#include <gtest/gtest.h>

#include <vector>

#include "ai/ai_fixture.hpp"

namespace qx::sim::testing::ai {
namespace {

// Player 0 west, player 1 (another team) east, both computer players with records.
World two_sides() {
    World w = land_world(96, 20);
    for (std::uint16_t y = 0; y < 96; ++y)
        for (std::uint16_t x = 60; x < 96; ++x)
            if (grid::distance(grid::Pos{76, 48}, grid::Pos{x, y}) <= 16) w.territory[w.grid.index(x, y)] = 1;
    w.players[1].team = 3;
    w.players[1].ai = 3;
    w.players[1].start = {76, 48};
    w.ai_players.resize(2);
    w.ai_first_use(0);
    w.ai_first_use(1);
    return w;
}

std::vector<std::uint32_t> soldiers(World& w, std::uint8_t player, grid::Pos from, int n,
                                    std::uint8_t kind = SWORDSMAN) {
    std::vector<std::uint32_t> ids;
    for (int k = 0; k < n; ++k)
        ids.push_back(w.veskers[put_unit(w, kind,
                                         {static_cast<std::uint16_t>(from.x + k % 8),
                                          static_cast<std::uint16_t>(from.y + k / 8)},
                                         player)]
                          .id);
    return ids;
}

TEST(AiSquads, ReservoirNearestAndCentre) {
    World w = two_sides();
    const auto own = soldiers(w, 0, {40, 40}, 3);
    const auto away = soldiers(w, 0, {2, 90}, 2);
    w.veskers[*w.vesker_index(own[2])].task = task::GoWork{1};  // not free
    w.ai_players[0].squads.global = {own[1]};                   // busy
    std::vector<std::size_t> on_land = w.ai_reservoir(0, true);
    ASSERT_EQ(on_land.size(), 1u);
    EXPECT_EQ(w.veskers[on_land[0]].id, own[0]);
    std::vector<std::size_t> off_land = w.ai_reservoir(0, false);
    EXPECT_EQ(off_land.size(), 2u);
    EXPECT_EQ(w.take_nearest(off_land, {9, 91}, 1), std::vector<std::uint32_t>{away[1]});
    EXPECT_EQ(off_land.size(), 1u);
    EXPECT_EQ(w.group_centre(std::vector<std::uint32_t>{own[0], own[1], own[2], 999}), (grid::Pos{41, 40}));
    EXPECT_EQ(w.group_centre(std::vector<std::uint32_t>{999}), std::nullopt);
}

TEST(AiSquads, ASuicideSquadKeepsItsTargetAThousandTicks) {
    World w = two_sides();
    put_building(w, GUARDTOWERSMALL, {70, 48}, 1);
    const auto ids = soldiers(w, 0, {50, 40}, 4);
    w.tick = 100;
    w.ai_new_squad(0, 9, std::nullopt);
    ASSERT_EQ(w.ai_players[0].squads.squads.size(), 1u);
    const Squad& s = w.ai_players[0].squads.squads[0];
    EXPECT_EQ(s.kind, SquadKind::Suicide);
    EXPECT_EQ(s.members, ids);
    EXPECT_EQ(s.target->second, 100u);
    // Called to a halt, they are not ordered again before the target is 1000 ticks old.
    for (const std::uint32_t id : ids)
        w.veskers[*w.vesker_index(id)].task = task::Idle{};
    w.tick = 900;
    w.squad_turn(0);
    EXPECT_TRUE(w.veskers[*w.vesker_index(ids[0])].task.is<task::Idle>());
    w.tick = 1200;
    w.squad_turn(0);
    EXPECT_FALSE(w.veskers[*w.vesker_index(ids[0])].task.is<task::Idle>());
    EXPECT_EQ(w.ai_players[0].squads.squads[0].target->second, 1200u);
    // With no enemy building left the squad turns home.
    w.buildings.clear();
    w.squad_turn(0);
    EXPECT_EQ(w.ai_players[0].squads.squads[0].kind, SquadKind::Home);
}

TEST(AiSquads, HomeSquadsDissolveAtHomeAndDeadMembersLeave) {
    World w = two_sides();
    // On the player's land, 12 cells from home.
    const auto ids = soldiers(w, 0, {36, 44}, 3);
    w.ai_new_squad(0, 7, std::nullopt);
    ASSERT_EQ(w.ai_players[0].squads.squads.size(), 1u);
    EXPECT_EQ(w.ai_players[0].squads.squads[0].kind, SquadKind::Home);
    w.dead.push_back(ids[0]);
    w.squad_turn(0);
    ASSERT_EQ(w.ai_players[0].squads.squads.size(), 1u);
    EXPECT_EQ(w.ai_players[0].squads.squads[0].members.size(), 2u);
    w.dead.clear();
    for (const std::uint32_t id : ids)
        w.veskers[*w.vesker_index(id)].pos = w.ai_centre(0);
    w.squad_turn(0);
    EXPECT_TRUE(w.ai_players[0].squads.squads.empty());
}

TEST(AiSquads, TheGlobalGroupOfSlotZeroNeverTargetsTowersBySlot) {
    for (const std::uint8_t p : {std::uint8_t{0}, std::uint8_t{1}}) {
        World w = two_sides();
        w.players[1 - p].team = 9;
        // The other player's tower far off; slot 0's tower far off in the same region.
        put_building(w, GUARDTOWERSMALL, {90, 90}, 0);
        const auto ids = soldiers(w, p, {10, 60}, 2);
        w.ai_players[p].squads.global = ids;
        w.squad_turn(p);
        const auto& t = w.ai_players[p].squads.global_target;
        EXPECT_EQ(t.has_value(), p != 0) << int{p};
    }
}

TEST(AiSquads, VehicleRequestsSendShipsAndLetThemVanish) {
    World w = two_sides();
    const std::uint32_t ship = w.add_vehicle(1, 0, 30, 30);
    w.add_vehicle(5, 0, 31, 30);  // a cart is no ship
    w.ai_new_squad(0, 8, grid::Pos{40, 40});
    EXPECT_EQ(w.ai_players[0].squads.vanishing,
              (std::vector<std::pair<std::uint32_t, grid::Pos>>{{ship, {40, 40}}}));
    EXPECT_TRUE(w.vanishing.empty());  // the scripts' own list is another one
    w.ai_new_squad(0, 13, grid::Pos{41, 41});
    EXPECT_EQ(w.ai_players[0].squads.vanishing.size(), 1u);
    w.ai_new_squad(0, 8, std::nullopt);
    w.ai_new_squad(0, 11, grid::Pos{41, 41});
    EXPECT_EQ(w.ai_players[0].squads.vanishing.size(), 1u);
}

// Priests cast only what the player can pay: with no mana nothing is available, yet the race's draws are
// made; a squad in which nobody cast tries again 30 ticks later, and one not yet due draws nothing.
TEST(AiPriests, NobodyCastsWithoutManaButTheDrawsAreMade) {
    World w = two_sides();
    w.players[0].mana = 0;
    const std::uint32_t priest = w.veskers[put_unit(w, CARRIER, {40, 40})].id;
    soldiers(w, 1, {44, 40}, 5);  // five enemies: no draw for their number
    w.ai_players[0].squads.squads.push_back(
        Squad{.members = soldiers(w, 0, {30, 30}, 1), .priests = {priest}});
    w.tick = 500;
    const std::uint32_t before = w.ai_players[0].rng;
    w.priests_cast(0);
    // The first tribe with fewer than ten allies about draws once for its defence spell.
    EXPECT_EQ(w.ai_players[0].rng, before * 1812433253u + 1u);
    EXPECT_EQ(w.ai_players[0].squads.squads[0].next_cast, 530u);
    w.tick = 529;
    w.priests_cast(0);
    EXPECT_EQ(w.ai_players[0].rng, before * 1812433253u + 1u);
    // Without enemies about, a priest neither draws nor casts.
    World calm = two_sides();
    const std::uint32_t alone = calm.veskers[put_unit(calm, CARRIER, {40, 40})].id;
    calm.ai_players[0].squads.squads.push_back(
        Squad{.members = soldiers(calm, 0, {30, 30}, 1), .priests = {alone}});
    const std::uint32_t calm_rng = calm.ai_players[0].rng;
    calm.priests_cast(0);
    EXPECT_EQ(calm.ai_players[0].rng, calm_rng);
    EXPECT_EQ(calm.ai_players[0].squads.squads[0].next_cast, calm.tick + 30);
}

TEST(AiAttack, OffenceGoalsWeakestFirst) {
    World w = two_sides();
    const std::size_t strong = put_building(w, GUARDTOWERSMALL, {70, 40}, 1);
    const std::size_t weak = put_building(w, GUARDTOWERBIG, {70, 60}, 1);
    put_building(w, WOODCUTTERHUT, {72, 50}, 1);           // not a goal kind
    put_building(w, GUARDTOWERSMALL, {74, 52}, 1, false);  // unfinished
    soldiers(w, 1, {70, 36}, 3);                           // near the strong one only
    const auto goals = w.offence_goals(0);
    ASSERT_EQ(goals.size(), 2u);
    EXPECT_EQ(std::get<1>(goals[0]), w.buildings[weak].id);
    EXPECT_EQ(std::get<1>(goals[1]), w.buildings[strong].id);
    EXPECT_LT(std::get<0>(goals[1]), std::get<0>(goals[0]));
    w.players[1].lost = true;
    EXPECT_TRUE(w.offence_goals(0).empty());
}

TEST(AiAttack, StrengthAndTargetsByTheOwnersArmy) {
    World w = two_sides();
    put_building(w, GUARDTOWERSMALL, {70, 60}, 1);
    soldiers(w, 0, {20, 40}, 4, SWORDSMAN + 2);  // weight 4 each
    soldiers(w, 1, {80, 40}, 3);                 // weight 2 each
    EXPECT_EQ(w.ai_attack_strength(0, 0), 0u);
    EXPECT_EQ(w.ai_attack_strength(0, 2), 4u * 16u / 2u);
    EXPECT_TRUE(w.ai_attack_target(0, false, 0, 7));
    EXPECT_FALSE(w.ai_attack_target(0, false, 0, 6));
    EXPECT_FALSE(w.ai_attack_target(0, true, 0, 100));  // restricted to another enemy
}

// All squads but one in five, plus one, go; at most 50.
TEST(AiAttack, SquadsSentLeaveAReserve) {
    const std::vector<std::pair<int, std::size_t>> cases{{1, 0},   {5, 3},   {10, 7},
                                                         {60, 47}, {63, 50}, {70, 50}};
    for (const auto& [n, sent] : cases) {
        World w = two_sides();
        for (int k = 0; k < n; ++k)
            w.ai_players[0].squads.squads.push_back(
                Squad{.kind = SquadKind::Defence,
                      .members = soldiers(w, 0, {20, static_cast<std::uint16_t>(k % 60)}, 1)});
        const bool ok = w.ai_send_squads(0, 0, 77, 1, {70, 60});
        EXPECT_EQ(ok, sent > 0) << n;
        EXPECT_EQ(w.ai_players[0].squads.squads.size(), static_cast<std::size_t>(n) - sent) << n;
        if (ok) {
            EXPECT_EQ(w.ai_players[0].attack->soldiers.size(), sent);
            EXPECT_EQ(w.ai_players[0].attack->until, w.tick + 5070);
            EXPECT_EQ(w.ai_players[0].attacks, 1u);
        }
    }
}

TEST(AiAttack, ANegativeScriptCountSendsOneSquadNotAll) {
    for (const auto& [count, sent] :
         {std::pair{std::uint32_t{2}, 2u}, std::pair{static_cast<std::uint32_t>(-3), 1u},
          std::pair{std::uint32_t{0}, 1u}}) {
        World w = two_sides();
        put_building(w, GUARDTOWERSMALL, {70, 60}, 1);
        for (int k = 0; k < 10; ++k)
            w.ai_players[0].squads.squads.push_back(
                Squad{.kind = SquadKind::Defence,
                      .members = soldiers(w, 0, {20, static_cast<std::uint16_t>(2 * k)}, 1)});
        w.ai_attack_now(0, 1, count);
        ASSERT_TRUE(w.ai_players[0].attack) << count;
        EXPECT_EQ(w.ai_players[0].attack->soldiers.size(), sent) << count;
    }
}

TEST(AiAttack, TheFirstTryOnlyRaisesTheChance) {
    World w = two_sides();
    w.tick = 30 * 845 + 1;
    w.ai_players[0].next_attack = w.tick;
    w.attack_turn(0);
    EXPECT_EQ(w.ai_players[0].chance, 1310u);
    const std::uint64_t wait = w.ai_players[0].next_attack - w.tick;
    EXPECT_TRUE(wait == 512 || wait == 768);
    EXPECT_EQ(wait, ((w.ai_players[0].rng >> 20) & 1u) ? 768u : 512u);
    // Before the delay the turn only waits.
    World v = two_sides();
    v.tick = 100;
    v.attack_turn(0);
    EXPECT_EQ(v.ai_players[0].next_attack, 100u + 845u);
    EXPECT_EQ(v.ai_players[0].chance, 0u);
    v.set_ai_var(0, "AttackMode", {0, 0, 0});
    v.attack_turn(0);
    EXPECT_EQ(v.ai_players[0].next_attack, 100u + 845u);
}

TEST(AiAttack, ARunningAttackEndsWhenItsTargetFalls) {
    World w = two_sides();
    const std::size_t tower = put_building(w, GUARDTOWERSMALL, {70, 60}, 1);
    const auto ids = soldiers(w, 0, {50, 50}, 3);
    w.ai_players[0].attack =
        Attack{.target = w.buildings[tower].id, .enemy = 1, .at = {70, 60}, .soldiers = ids, .until = 10000};
    w.tick = 500;
    w.attack_turn(0);
    ASSERT_TRUE(w.ai_players[0].attack);
    EXPECT_EQ(w.ai_players[0].next_attack, 612u);
    w.buildings[tower].player = 0;  // taken
    w.attack_turn(0);
    EXPECT_FALSE(w.ai_players[0].attack);
    EXPECT_EQ(w.ai_players[0].next_attack, 1012u);
}

}  // namespace
}  // namespace qx::sim::testing::ai
