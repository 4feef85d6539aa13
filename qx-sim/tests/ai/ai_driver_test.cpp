// The computer players' driver: tunables and their overrides, the fixed values, the generator and the
// stagger of a player's first turns, which slots are driven, the vanishing of transported units, and the
// shared queries.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "ai/ai_fixture.hpp"

namespace qx::sim::testing::ai {
namespace {

using Vars = std::vector<std::tuple<std::uint8_t, std::string, std::array<std::int32_t, 3>>>;

struct VarCase {
    const char* what;
    Vars vars;
    std::optional<std::uint8_t> level;  // of slot 0; none: no computer player
    bool off;
    std::string key;
    std::int32_t want;
};

TEST(AiVar, OverridesTheTableByLevelColumn) {
    const std::vector<VarCase> cases{
        {"built-in, level 3", {}, 3, false, "SoldierLimitAbsolute", 0},
        {"built-in, level 1", {}, 1, false, "AttackDelay", 75},
        {"a stored level 0 counts as 1", {}, 0, false, "AttackDelay", 75},
        {"a level past 3 counts as 3", {}, 9, false, "AttackDelay", 30},
        {"not a computer player: middle column", {}, std::nullopt, false, "AttackDelay", 45},
        {"all computers off: middle column", {}, 3, true, "AttackDelay", 45},
        {"unknown key", {}, 3, false, "NoSuchKey", 0},
        {"keys are case-sensitive", {}, 3, false, "attackdelay", 0},
        {"all-players override beats the table", {{0, "AttackDelay", {1, 2, 3}}}, 3, false, "AttackDelay", 3},
        {"all-players override of an unknown key", {{0, "Mine", {7, 8, 9}}}, 2, false, "Mine", 8},
        {"the slot's own override wins, listed last",
         {{0, "UsePioneers", {5, 5, 5}}, {1, "UsePioneers", {0, 0, 0}}},
         3,
         false,
         "UsePioneers",
         0},
        {"the slot's own override wins, listed first",
         {{1, "UsePioneers", {0, 0, 0}}, {0, "UsePioneers", {5, 5, 5}}},
         3,
         false,
         "UsePioneers",
         0},
        {"another slot's override is not read", {{2, "UsePioneers", {0, 0, 0}}}, 3, false, "UsePioneers", 2},
    };
    for (const VarCase& c : cases) {
        World w = land_world();
        w.players[0].ai = c.level;
        w.ai.off = c.off;
        w.ai.vars = c.vars;
        EXPECT_EQ(w.ai_var(0, c.key), c.want) << c.what;
    }
}

TEST(AiVar, ScriptOverridesSetThroughTheBridgeAreRead) {
    World w = land_world();
    w.set_ai_var(0, "SoldierLimitRelative", {100, 2000000000, 7});
    w.set_ai_var(1, "SoldierLimitRelative", {1, 1, 9});
    EXPECT_EQ(w.ai_var(0, "SoldierLimitRelative"), 9);
    EXPECT_EQ(w.ai_var(1, "SoldierLimitRelative"), 2000000000);  // slot 1 is no computer player
}

TEST(AiCfg, FixedValuesByKey) {
    const std::vector<std::pair<std::string, std::int32_t>> cases{
        {"SquadMinFighters", 10},
        {"SquadMaxRecruits", 5},
        {"SquadMinExtraFighters", 2},
        {"VikingMilitarySpellThorsHammer", 15},
        {"RomanMilitarySpellChanceNone", 5},
        {"MilitarySpellChance", 5},
        {"SquadMinFightsrs", 0},
        {"", 0},
    };
    for (const auto& [key, want] : cases)
        EXPECT_EQ(World::ai_cfg(key), want) << key;
}

TEST(AiDriver, FirstUseSeedsTheGeneratorAndStaggersTheTimersFromThatTick) {
    World w = land_world(40, 12, kit_rules(), 3);
    w.players[2].ai = 1;
    w.tick = 500;
    w.ai_step();
    ASSERT_EQ(w.ai_players.size(), 3u);
    EXPECT_EQ(w.ai_players[1], AiPlayer{});  // no computer player
    const AiPlayer& a = w.ai_players[2];
    EXPECT_EQ(a.rng, 0x5EED0002u);
    EXPECT_EQ(a.next_eco, 514u);
    EXPECT_EQ(a.next_army, 525u);
    EXPECT_EQ(a.next_attack, 531u);
    EXPECT_EQ(a.specialists.next, 511u);
    EXPECT_EQ(a.intruders.next, 508u);
    EXPECT_EQ(a.squads.next, 522u);
    EXPECT_EQ(a.next_recruit, 0u);
    // Slot 0's turns were due at once.
    EXPECT_EQ(w.ai_players[0].next_eco, 556u);
    EXPECT_EQ(w.ai_players[0].next_army, 503u);
    EXPECT_EQ(w.ai_players[0].specialists.next, 501u);
}

TEST(AiDriver, TheGeneratorStepsItsOwnStateOnly) {
    World w = land_world();
    w.ai_step();
    const std::uint64_t world_rng = w.rng.state;
    std::uint32_t x = 0x5EED0000u;
    for (int k = 0; k < 5; ++k) {
        x = x * 1812433253u + 1u;
        EXPECT_EQ(w.ai_random(0), x >> 16);
    }
    EXPECT_EQ(w.ai_players[0].rng, x);
    EXPECT_EQ(w.rng.state, world_rng);
}

TEST(AiDriver, ARecordWithGeneratorZeroStartsAgain) {
    World w = land_world();
    w.ai_step();
    w.ai_players[0].rng = 0;
    w.tick = 9000;
    w.ai_step();
    EXPECT_EQ(w.ai_players[0].rng, 0x5EED0000u);
    EXPECT_EQ(w.ai_players[0].next_eco, 9056u);  // set up at 9000, then the turn ran at once
}

TEST(AiDriver, OffLostClosedAndDarkPlayersRunNoTurns) {
    {
        World w = land_world();
        w.ai.off = true;
        w.ai_step();
        EXPECT_TRUE(w.ai_players.empty());
    }
    for (const bool lost : {true, false}) {
        World w = land_world();
        (lost ? w.players[0].lost : w.players[0].closed) = true;
        w.ai_step();
        EXPECT_TRUE(w.ai_players.empty());
    }
    World w = land_world();
    w.players[0].race = 3;
    const std::uint32_t unit = w.add_vesker(BUILDER, 0, 20, 20);
    w.dead.push_back(unit);
    for (int t = 0; t < 300; ++t) {
        ++w.tick;
        w.ai_step();
    }
    ASSERT_EQ(w.ai_players.size(), 2u);
    EXPECT_EQ(w.ai_players[0].next_eco, 1u);  // set up at tick 1, never run
    EXPECT_TRUE(w.players[0].targets.empty());
    EXPECT_EQ(w.dead, std::vector<std::uint32_t>{unit});  // the driver removes no dead for it
}

TEST(AiDriver, TransportedUnitsVanishWithTheirVehicleOnArrival) {
    World w = land_world();
    w.ai_step();
    const std::uint32_t moving = w.add_vehicle(5, 0, 10, 10);
    const std::uint32_t arrived = w.add_vehicle(5, 0, 12, 10);
    w.vehicles[*w.vehicle_index(moving)].path = {{11, 10}};
    const std::size_t rider = put_unit(w, SWORDSMAN, {12, 10});
    w.veskers[rider].task = task::Aboard{arrived};
    const std::uint32_t rider_id = w.veskers[rider].id;
    const std::size_t walker = put_unit(w, SWORDSMAN, {13, 10});
    w.ai_players[0].squads.vanishing = {{999, {1, 1}}, {moving, {11, 10}}, {arrived, {12, 10}}};
    w.ai_vanish(0);
    EXPECT_EQ(w.ai_players[0].squads.vanishing,
              (std::vector<std::pair<std::uint32_t, grid::Pos>>{{moving, {11, 10}}}));
    EXPECT_FALSE(w.vehicle_index(arrived));
    ASSERT_TRUE(w.vehicle_index(moving));
    EXPECT_FALSE(w.vesker(rider_id)->visible);
    EXPECT_EQ(w.dead, std::vector<std::uint32_t>{rider_id});
    EXPECT_TRUE(w.veskers[walker].visible);
    // Within the driver the dead leave the game in the same tick.
    w.ai_players[0].squads.vanishing.emplace_back(moving, grid::Pos{11, 10});
    w.vehicles[*w.vehicle_index(moving)].path.clear();
    w.ai_step();
    EXPECT_FALSE(w.vesker(rider_id));
    EXPECT_TRUE(w.ai_players[0].squads.vanishing.empty());
}

// The driver removes the dead only when some are listed: a removal with nobody listed changes nothing, now or
// in the ticks after it, in a game at war with napping units and manned forts.
TEST(AiDriver, ARemovalWithNobodyListedChangesNothing) {
    using grid::Pos;
    World w = qx::testkit::ai_kit::ai_world({.side = 112, .castles = {Pos{32, 32}, Pos{80, 80}}}, {0, 1}, 5);
    for (int k = 0; k < 24; ++k)
        w.add_vesker(SWORDSMAN, 0, static_cast<std::uint16_t>(70 + k % 8),
                     static_cast<std::uint16_t>(72 + k / 8));
    int compared = 0;
    for (std::uint64_t t = 1; t <= 3000; ++t) {
        w.step();
        if (t % 500 != 0 || !w.dead.empty()) continue;
        World removed = w;
        removed.remove_dead();
        ASSERT_EQ(removed.state_hash(), w.state_hash()) << "tick " << t;
        World kept = w;
        for (int k = 0; k < 100; ++k) {
            kept.step();
            removed.step();
        }
        ASSERT_EQ(removed.state_hash(), kept.state_hash()) << "tick " << t;
        ++compared;
    }
    EXPECT_GT(compared, 3);
    EXPECT_GT(w.players[0].kills + w.players[1].kills, 0u);
}

// The home is the castle by name, else the first finished fortification by its rule, else the start; the
// fortification kinds are the classic catalog's by default and any others a data set gives.
TEST(AiHome, CastleThenFortificationByRoleThenStart) {
    for (const bool classic : {true, false}) {
        auto rules = kit_rules();
        std::uint8_t tower = GUARDTOWERSMALL;
        if (!classic) {
            // A data set whose towers sit elsewhere in the catalog.
            tower = 30;
            rules->set_places(0, tower, {false, true}).conquerable = true;
            rules->remove_building(0, GUARDTOWERSMALL);
        }
        World w = land_world(40, 12, rules);
        EXPECT_TRUE(w.ai_fort_kind(0, tower));
        EXPECT_FALSE(w.ai_fort_kind(0, WOODCUTTERHUT));
        EXPECT_EQ(w.ai_home(0), centre_of(w));
        put_building(w, tower, {14, 15}, 0, false);
        put_building(w, WOODCUTTERHUT, {16, 16});
        put_building(w, tower, {18, 17});
        put_building(w, tower, {19, 17}, 1);
        EXPECT_EQ(w.ai_home(0), (grid::Pos{18, 17})) << classic;
        put_building(w, CASTLE, {25, 22}, 0, false);
        EXPECT_EQ(w.ai_home(0), (grid::Pos{18, 17}));
        put_building(w, CASTLE, {24, 23});
        EXPECT_EQ(w.ai_home(0), (grid::Pos{24, 23}));
        EXPECT_EQ(w.ai_centre(0), (grid::Pos{24, 24}));
    }
}

// A player that took another's castle keeps its own as home, though the taken one stands earlier in the
// table; the castle or fortification nearest to where it started is home, the first of equals in table order.
TEST(AiHome, IsTheCastleOrFortificationNearestToTheStart) {
    World w = land_world(40, 12, kit_rules());
    const grid::Pos start = centre_of(w);
    const auto at = [&](int dx, int dy) {
        return grid::Pos{static_cast<std::uint16_t>(start.x + dx), static_cast<std::uint16_t>(start.y + dy)};
    };
    put_building(w, GUARDTOWERSMALL, at(-9, -9));
    put_building(w, GUARDTOWERSMALL, at(4, 3));
    EXPECT_EQ(w.ai_home(0), at(4, 3));
    put_building(w, CASTLE, at(-12, -12));  // taken from another player
    EXPECT_EQ(w.ai_home(0), at(-12, -12));
    const std::size_t own = put_building(w, CASTLE, at(2, 2));
    put_building(w, CASTLE, at(-2, -2));
    EXPECT_EQ(w.ai_home(0), at(2, 2));
    w.buildings.erase(w.buildings.begin() + static_cast<std::ptrdiff_t>(own));
    EXPECT_EQ(w.ai_home(0), at(-2, -2));
}

TEST(AiHome, TheCentreTakesTheDoorOffsetInsideTheMap) {
    auto rules = kit_rules();
    rules->add_building(0, CASTLE).door = grid::Offset{2, -1};
    World w = land_world(40, 12, rules);
    put_building(w, CASTLE, {10, 0});
    EXPECT_EQ(w.ai_centre(0), (grid::Pos{10, 0}));  // the door would lie off the map
    w.buildings.clear();
    put_building(w, CASTLE, {10, 5});
    EXPECT_EQ(w.ai_centre(0), (grid::Pos{12, 4}));
    w.buildings.clear();
    EXPECT_EQ(w.ai_centre(0), centre_of(w));  // no building at the start cell
}

TEST(AiQueries, NearOwnLandLooksFourStepsInEachDirection) {
    World w = land_world(40, 0);  // player 0 owns the centre (20, 20) only
    const std::vector<std::pair<grid::Pos, bool>> cases{
        {{20, 20}, true}, {{24, 20}, true},  {{25, 20}, false}, {{16, 16}, true}, {{15, 15}, false},
        {{20, 24}, true}, {{22, 18}, false}, {{21, 22}, false}, {{0, 0}, false},  {{16, 20}, true},
    };
    for (const auto& [cell, want] : cases)
        EXPECT_EQ(w.near_own_land(0, cell), want) << cell.x << "," << cell.y;
    EXPECT_FALSE(w.near_own_land(1, {20, 20}));
}

TEST(AiQueries, AliveBusyAndOrders) {
    World w = land_world();
    const std::size_t far = put_unit(w, SWORDSMAN, {5, 20});
    const std::size_t near = put_unit(w, SWORDSMAN, {19, 20});
    const std::size_t busy = put_unit(w, SWORDSMAN, {5, 25});
    w.veskers[busy].task = task::Go{{1, 1}, false};
    const std::uint32_t other = w.veskers[put_unit(w, SWORDSMAN, {6, 6}, 1)].id;
    const std::uint32_t far_id = w.veskers[far].id;
    EXPECT_TRUE(w.alive_of(0, far_id));
    EXPECT_FALSE(w.alive_of(0, other));
    EXPECT_FALSE(w.alive_of(0, 9999));
    w.dead.push_back(far_id);
    EXPECT_FALSE(w.alive_of(0, far_id));
    w.dead.clear();

    w.ai_step();
    AiPlayer& a = w.ai_players[0];
    a.squads.squads = {Squad{.members = {1, 2}, .priests = {3}}, Squad{.members = {4}}};
    a.squads.global = {5};
    a.intruders.defenders = {{6, 60}, {7, 0}};
    a.attack = Attack{.soldiers = {8, 9}};
    EXPECT_EQ(w.ai_busy(0), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));

    const std::vector<std::uint32_t> ids{far_id, w.veskers[near].id, w.veskers[busy].id, 424242};
    w.ai_order(ids, {20, 20});
    EXPECT_TRUE(w.veskers[far].task.is<task::Fight>() || !w.veskers[far].path.empty());
    EXPECT_TRUE(w.veskers[near].task.is<task::Idle>());
    EXPECT_TRUE(w.veskers[busy].task.is<task::Go>());
}

}  // namespace
}  // namespace qx::sim::testing::ai
