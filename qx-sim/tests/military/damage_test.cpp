// Blows, damage and death, buildings falling, the removal of the dead, fighting strength, and the units a
// spell marks.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "military/combat_fixture.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim::testing::fight {
namespace {

// Checks the fighting rules one at a time, mostly through tables of cases that each build a fresh
// world and call one World method. The first half follows a blow: its size from strength, land and
// leader, then the wound, with shield, race and armour, and the kills and notices it causes. The
// second half covers falling buildings, the removal of listed units, the strength a player draws
// from his buildings, and the area search for spells. Several tests copy the random generator
// beforehand and compare it afterwards, so a draw too many or too few also fails.
constexpr std::int32_t I32_MAX = std::numeric_limits<std::int32_t>::max();

struct BlowCase {
    const char* name;
    std::uint8_t damage;
    // In 256ths, so 256 is full strength. At home a lower value acts as 256, and only half of the
    // excess above 256 counts: 384 becomes 256 + 64 = 320.
    std::uint16_t strength;
    bool own_land;
    std::int32_t bloodlust;              // the rules' factor; 0 = no bloodlust running
    std::optional<std::int32_t> leader;  // the race's share when a squad leader leads the unit
    std::int32_t want;                   // without the random rounding of the leader's share
    bool rounds = false;                 // the leader's share has a fraction that a draw may round up
};

TEST(Blow, StrengthBloodlustAndTheLeadersShare) {
    // With damage 10, strength 200 gives 7.8 and so 8, while 320 gives 12.5 and so 12: an exact
    // half goes down. Bloodlust and the leader's share are added on top, also in 256ths: 256 adds
    // the whole damage again, and 64 adds 2.5. The last case must stop at the largest 32-bit value
    // and not overflow.
    const BlowCase cases[] = {
        {"full strength", 10, 256, false, 0, std::nullopt, 10},
        {"weak abroad", 10, 200, false, 0, std::nullopt, 8},
        {"weak at home acts as 256", 10, 200, true, 0, std::nullopt, 10},
        {"strong abroad", 10, 384, false, 0, std::nullopt, 15},
        {"strong at home acts as 320", 10, 384, true, 0, std::nullopt, 12},
        {"damage 1 stays 1", 1, 256, false, 0, std::nullopt, 1},
        {"never below 1", 1, 10, false, 0, std::nullopt, 1},
        {"bloodlust doubles", 10, 256, false, 256, std::nullopt, 20},
        {"a negative bloodlust adds nothing", 10, 256, false, -512, std::nullopt, 10},
        {"a leader share of 0 still draws", 10, 256, false, 0, 0, 10},
        {"a quarter share, its fraction at random", 10, 256, false, 0, 64, 12, true},
        {"huge factors stay in range", 255, 65535, false, I32_MAX, I32_MAX, I32_MAX},
    };
    for (const BlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto rules = std::make_shared<CombatRules>();
        rules->set_unit_values(SWORDSMAN, {100, c.damage, 0, 0});
        rules->bloodlust_factor = c.bloodlust;
        rules->leader_factor = {c.leader.value_or(0)};
        World w = combat_world(open_land(8), 2, rules);
        w.tick = 50;
        w.rng.state = 0x9E3779B97F4A7C15ULL;
        w.strength = {c.strength, 256};
        const std::size_t u = put_unit(w, SWORDSMAN, 0, {3, 3});
        if (c.own_land) w.territory[w.grid.index(3, 3)] = 0;
        // The effect ends at tick 51 and the world is at 50, so bloodlust runs for just this
        // moment.
        if (c.bloodlust != 0) w.veskers[u].effects[3] = 51;
        if (c.leader) w.veskers[u].group = 2048 | 7;

        // A copy of the generator makes the draw that unit_blow() is expected to make, so the test
        // knows both the random byte and the state the generator must be left in.
        Rng expected = w.rng;
        std::int32_t want = c.want;
        if (c.leader) {
            const std::uint32_t byte = (expected.next() >> 16) & 0xFF;
            // The share's fraction (of 256) decides how often the draw rounds up.
            if (c.rounds && byte < (std::int64_t{*c.leader} * 10) % 256) ++want;
        }
        EXPECT_EQ(w.unit_blow(u), want);
        // Compares the whole generator state. A share of 0 must still draw, and a unit without a
        // leader must not, or worlds that run side by side would drift apart.
        EXPECT_EQ(w.rng, expected) << "one draw exactly when a leader leads";
    }
}

TEST(Blow, StrengthDamageFallsBackToFullStrengthAndClamps) {
    World w = combat_world(8);
    // The table covers player 0 only, so player 1 exercises the fallback.
    w.strength = {128};
    EXPECT_EQ(w.strength_damage(0, 10, {1, 1}), 5);
    EXPECT_EQ(w.strength_damage(1, 10, {1, 1}), 10) << "a player past the table fights at 256";
    EXPECT_EQ(w.strength_damage(0, 10, {900, 900}), 5) << "a cell off the map is nobody's land";
    // The amount is cut to the 32-bit maximum first and scaled by 128 / 256 afterwards, which
    // leaves half of the maximum and not the maximum itself.
    EXPECT_EQ(w.strength_damage(0, std::int64_t{1} << 40, {1, 1}), I32_MAX / 2);
    EXPECT_EQ(w.strength_damage(0, -50, {1, 1}), 1);
    // An ally's land counts as home.
    w.players[1].team = 0;
    // The cell now belongs to player 1, who has just joined player 0's team. The weak strength of
    // 128 is lifted to 256 there, so the same blow is worth 10 and no longer 5.
    w.territory[w.grid.index(1, 1)] = 1;
    EXPECT_EQ(w.strength_damage(0, 10, {1, 1}), 10);
}

struct HitCase {
    const char* name;
    std::uint8_t kind;
    std::uint8_t race;
    bool shielded;
    std::int32_t amount;
    std::uint8_t want;  // hurt afterwards, from 0
};

TEST(DealDamage, ShieldRaceAndArmour) {
    // The shield halves and rounds down, 7 to 3, but a hit that takes place always wounds by at
    // least 1. That holds even for a negative amount, while exactly 0 is no hit at all. A leader's
    // armour of 3 is subtracted, 10 - 3 = 7, and the wound stops at 255.
    const HitCase cases[] = {
        {"plain", SWORDSMAN, 0, false, 7, 7},
        {"shield halves", SWORDSMAN, 0, true, 7, 3},
        {"shield never below 1", SWORDSMAN, 0, true, 1, 1},
        {"negative amounts still wound by 1", SWORDSMAN, 0, false, -9, 1},
        {"dark race 1 -> 1", SWORDSMAN, 3, false, 1, 1},
        {"dark race 5 -> 4", SWORDSMAN, 3, false, 5, 4},
        {"leader armour 1 against 3 -> 1", LEADER, 0, false, 1, 1},
        {"leader armour 10 against 3 -> 7", LEADER, 0, false, 10, 7},
        {"capped at 255", LEADER, 0, false, I32_MAX, 255},
        {"0 does nothing", SWORDSMAN, 0, false, 0, 0},
    };
    for (const HitCase& c : cases) {
        SCOPED_TRACE(c.name);
        World w = combat_world(16);
        w.tick = 10;
        w.players[1].race = c.race;
        const std::size_t t = put_unit(w, c.kind, 1, {5, 5});
        // The shield ends at tick 11 and the world is at 10, so it is still running.
        if (c.shielded) w.veskers[t].effects[0] = 11;
        w.deal_damage(0, t, c.amount);
        EXPECT_EQ(w.veskers[t].hurt, c.want);
    }
}

TEST(DealDamage, GuardsSaboteursAndUntouchables) {
    World w = combat_world(16);
    w.tick = 30;
    const std::size_t fort = put_building(w, FORT, 1, {8, 8});
    const std::size_t guard = put_unit(w, LEADER, 1, {8, 9});
    w.veskers[guard].task = task::Guard{.building = w.buildings[fort].id};
    w.deal_damage(0, guard, 10);
    // The same leader would take 7 by the armour rule in the table above; on guard at the door he
    // takes all 10. The hit also sets guard_since to the current tick, so his time outside starts
    // again.
    EXPECT_EQ(w.veskers[guard].hurt, 10) << "no armour outside the fort";
    EXPECT_EQ(w.buildings[fort].fort.guard_since, 30u);

    const std::size_t sab = put_unit(w, SABOTEUR, 1, {2, 2});
    w.veskers[sab].camouflaged = true;
    w.deal_damage(0, sab, 1);
    EXPECT_FALSE(w.veskers[sab].camouflaged);
    // The wound ends the camouflage and puts the next check 45 ticks ahead, 30 + 45 = 75.
    EXPECT_EQ(w.veskers[sab].next_check, 75u);

    // Three targets that must be skipped: a unit that is not visible, one inside a building, and
    // index 99, which lies past the end of the unit list and must not be read.
    const std::size_t hidden = put_unit(w, SWORDSMAN, 1, {3, 3});
    w.veskers[hidden].visible = false;
    const std::size_t inside = put_unit(w, SWORDSMAN, 1, {8, 8});
    w.veskers[inside].task = task::Garrison{w.buildings[fort].id};
    w.deal_damage(0, hidden, 50);
    w.deal_damage(0, inside, 50);
    w.deal_damage(0, 99, 50);
    EXPECT_EQ(w.veskers[hidden].hurt, 0);
    EXPECT_EQ(w.veskers[inside].hurt, 0);
}

TEST(DealDamage, DeathCountsOnceAndHealthZeroMeansTen) {
    World w = combat_world(16);
    const std::size_t worker = put_unit(w, WORKER, 1, {4, 4});  // health 0 in the rules
    // A health of 0 in the rules stands for 10. Nine points leave the worker alive and the tenth
    // kills him, so a unit dies when its wounds reach its health.
    w.deal_damage(0, worker, 9);
    EXPECT_TRUE(w.dead.empty());
    EXPECT_EQ(w.full_health(worker), 10u);
    w.deal_damage(0, worker, 1);
    EXPECT_EQ(w.dead, std::vector<std::uint32_t>{w.veskers[worker].id});

    // Two lethal hits in one tick: one kill, one loss, listed once.
    const std::size_t sword = put_unit(w, SWORDSMAN, 1, {6, 6});
    // Clears what the worker's death has counted, so the numbers below belong to the swordsman
    // alone.
    w.players[0].kills = w.players[1].losses = 0;
    w.deal_damage(0, sword, 100);
    w.deal_damage(0, sword, 100);
    EXPECT_EQ(w.dead, (std::vector<std::uint32_t>{w.veskers[worker].id, w.veskers[sword].id}));
    EXPECT_EQ(w.players[0].kills, 1u);
    EXPECT_EQ(w.players[1].losses, 1u);
    // The second hit still adds to the wounds, 100 + 100, but counts no further kill or loss
    // because the unit is already listed.
    EXPECT_EQ(w.veskers[sword].hurt, 200);

    // An attacker without a player slot counts nothing for itself.
    const std::size_t third = put_unit(w, SWORDSMAN, 1, {7, 7});
    w.deal_damage(9, third, 100);
    EXPECT_EQ(w.players[1].losses, 2u);
}

TEST(DealDamage, AttackNoticesPerAreaAndPlayer) {
    World w = combat_world(120);
    w.tick = 1000;
    // Wounds a fresh unit at the given cell and returns how many messages that raised.
    const auto hit_at = [&](grid::Pos at) {
        const std::size_t t = put_unit(w, SWORDSMAN, 1, at);
        const std::size_t before = w.messages.size();
        w.deal_damage(0, t, 1);
        return w.messages.size() - before;
    };
    EXPECT_EQ(hit_at({5, 5}), 1u);
    EXPECT_EQ(w.messages.back().text, 2450);
    EXPECT_EQ(w.messages.back().player, 1);
    EXPECT_EQ(w.messages.back().pos, (grid::Pos{5, 5}));
    // (30, 5) is exactly 25 away from the notice at (5, 5) and stays silent; (31, 5) is 26 away
    // and gets a notice of its own.
    EXPECT_EQ(hit_at({30, 5}), 0u) << "within 25 of a live notice";
    EXPECT_EQ(hit_at({31, 5}), 1u);
    // A notice lives for 420 ticks: at 1419 it still silences the area, at 1420 it is gone. The
    // silent hit at 1419 does not renew it, or the last hit would stay silent too.
    w.tick += 419;
    EXPECT_EQ(hit_at({5, 6}), 0u);
    w.tick += 1;
    EXPECT_EQ(hit_at({5, 6}), 1u) << "the first notices ran out";
    // Both notices from tick 1000 have been dropped, and only the new one is left.
    EXPECT_EQ(w.attack_notes.size(), 1u);

    // Fifteen live notices at once; the sixteenth area stays silent.
    w.attack_notes.clear();
    std::size_t raised = 0;
    for (std::uint16_t i = 0; i < 16; ++i)
        raised +=
            hit_at({static_cast<std::uint16_t>(26 * (i % 4)), static_cast<std::uint16_t>(26 * (i / 4))});
    EXPECT_EQ(raised, 15u);
    // Another player's notices are its own.
    const std::size_t mine = put_unit(w, SWORDSMAN, 0, {0, 0});
    const std::size_t before = w.messages.size();
    w.deal_damage(1, mine, 1);
    EXPECT_EQ(w.messages.size(), before + 1);
}

TEST(DamageBuilding, LossAndFall) {
    struct Case {
        const char* name;
        std::uint8_t hp;
        std::int32_t amount;
        std::optional<std::uint8_t> left;  // none: the building fell
    };
    // The losses fit half of the amount less 5, kept within 1 to 255: 11 gives 3, 513 gives 254,
    // and 6 still costs 1. Amounts of 0 and below do nothing, unlike a negative wound on a unit. A
    // building falls when its last point is gone, as 3 - 3 does.
    const Case cases[] = {
        {"below 7 loses 1", 3, 6, 2},
        {"7 loses 1", 3, 7, 2},
        {"0 nothing", 3, 0, 3},
        {"negative nothing", 3, -40, 3},
        {"11 loses 3 and falls", 3, 11, std::nullopt},
        {"capped at 255", 255, 100000, std::nullopt},
        {"loss 254 of 255", 255, 513, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = combat_world(24);
        const std::size_t b = put_building(w, FORT, 1, {10, 10});
        w.buildings[b].hp = c.hp;
        // Kept because a fallen building leaves the list; afterwards only a lookup by id can tell
        // whether it still exists.
        const std::uint32_t id = w.buildings[b].id;
        const std::size_t s1 = put_unit(w, SWORDSMAN, 1, {10, 10});
        const std::size_t s2 = put_unit(w, BOWMAN, 1, {10, 10});
        const std::vector<std::uint32_t> ids{w.veskers[s1].id, w.veskers[s2].id};
        // The garrison is built by hand, so the building's list and the soldiers' own tasks have
        // to be set to agree.
        w.buildings[b].soldiers = ids;
        for (const std::size_t s : {s1, s2})
            w.veskers[s].task = task::Garrison{id};
        w.damage_building(b, c.amount, true, 0);
        if (c.left) {
            ASSERT_NE(w.building(id), nullptr);
            EXPECT_EQ(w.building(id)->hp, *c.left);
            EXPECT_TRUE(w.dead.empty());
        } else {
            EXPECT_EQ(w.building(id), nullptr);
            EXPECT_EQ(w.dead, ids) << "its garrison dies with it";
        }
    }
}

TEST(DamageBuilding, FallingMushroomFarmsAreCountedWhenAsked) {
    for (const bool count : {false, true}) {
        World w = combat_world(24);
        const std::size_t farm = put_building(w, FARM, 1, {10, 10});
        const std::size_t fort = put_building(w, FORT, 1, {15, 15});
        w.buildings[fort].hp = 1;
        w.damage_building(farm, 100, count, 0);
        // The farm has been erased and the fort has moved down to index 0. Its fall must not be
        // counted as a farm, even when counting is asked for.
        w.damage_building(0, 100, count, 0);  // the fort, now first
        EXPECT_TRUE(w.buildings.empty());
        EXPECT_EQ(w.players[0].farms_destroyed, count ? 1u : 0u);
    }
}

TEST(RemoveDead, EachListedUnitLeavesOnceWithOneAngel) {
    World w = combat_world(24);
    const std::size_t fort = put_building(w, FORT, 1, {12, 12});
    const std::size_t a = put_unit(w, SWORDSMAN, 1, {3, 3});
    const std::size_t b = put_unit(w, BOWMAN, 1, {4, 3});
    const std::size_t c = put_unit(w, WORKER, 1, {5, 3});
    const std::uint32_t keep = w.veskers[put_unit(w, SWORDSMAN, 0, {6, 3})].id;
    // Ids are taken now because the removal shifts the indexes of the units that stay.
    const std::uint32_t ida = w.veskers[a].id, idb = w.veskers[b].id, idc = w.veskers[c].id;
    // An invisible unit is removed like the others but leaves no angel, makes no sound and takes
    // no random draw.
    w.veskers[c].visible = false;
    w.veskers[b].carrying = 5;
    w.buildings[fort].places = {0, idb, ida};
    w.buildings[fort].soldiers = {ida, idb};
    w.buildings[fort].worker = idc;
    // A blow lists a; then its player loses in the same tick, which lists every unit of the player.
    w.deal_damage(0, a, 200);
    ASSERT_EQ(w.dead, std::vector<std::uint32_t>{ida});
    // One draw for each of the two visible units. A third would mean that the unit listed twice,
    // or the hidden worker, was handled as well.
    Rng expected = w.rng;
    expected.next();
    expected.next();
    w.player_lost(1);
    EXPECT_TRUE(w.dead.empty());
    ASSERT_EQ(w.veskers.size(), 1u);
    EXPECT_EQ(w.veskers[0].id, keep);
    EXPECT_EQ(w.angels.size(), 2u) << "one angel for each visible unit, none for a unit listed twice";
    EXPECT_EQ(w.sounds.size(), 2u);
    EXPECT_EQ(w.rng, expected);
    EXPECT_EQ(w.angels[0].pos, (grid::Pos{3, 3}));
    // Places are fixed slots: they are set to 0 and the list keeps its length, whereas the soldier
    // list shrinks.
    EXPECT_EQ(w.buildings[fort].places, (std::vector<std::uint32_t>{0, 0, 0}));
    EXPECT_TRUE(w.buildings[fort].soldiers.empty());
    EXPECT_FALSE(w.buildings[fort].worker);
    ASSERT_EQ(w.stacks.size(), 1u) << "the carried good stays on the ground";
    EXPECT_EQ(w.stacks[0].good, 5);
    EXPECT_EQ(w.stacks[0].amount, 1);
    EXPECT_FALSE(w.is_dead(ida));
}

struct StrengthCase {
    const char* name;
    std::vector<std::pair<std::uint8_t, std::array<std::uint8_t, 3>>> buildings;  // kind, strength values
    std::size_t copies;
    GameMode mode;
    // 0 means that no fixed strength is set. Any other value is taken as it is, so 300 stays 300
    // in economy mode and is not quartered.
    std::uint16_t fixed;
    std::uint16_t want;
};

TEST(Strength, FromBuildingsWithTheCurveAndTheModes) {
    // A kind outside the run 64 to 75 that forms the full set, so its values are counted apart
    // from those of the set.
    const std::uint8_t other = 90;
    const StrengthCase cases[] = {
        {"no buildings", {}, 1, GameMode::Conflict, 0, 128},
        {"B = 1000", {{SET_FIRST, {250, 250, 250}}}, 1, GameMode::Conflict, 0, 352},
        {"A = 40", {{other, {10, 20, 5}}}, 1, GameMode::Conflict, 0, 133},
        {"a full set of twelve",
         {{64, {1, 0, 0}},
          {65, {1, 0, 0}},
          {66, {1, 0, 0}},
          {67, {1, 0, 0}},
          {68, {1, 0, 0}},
          {69, {1, 0, 0}},
          {70, {1, 0, 0}},
          {71, {1, 0, 0}},
          {72, {1, 0, 0}},
          {73, {1, 0, 0}},
          {74, {1, 0, 0}},
          {75, {1, 0, 0}}},
         1,
         GameMode::Conflict,
         0,
         147},
        {"economy quarters 256", {{other, {250, 250, 250}}}, 1, GameMode::Economy, 0, 64},
        {"economy quarters the base", {}, 1, GameMode::Economy, 0, 32},
        {"a fixed strength replaces it", {{other, {250, 250, 250}}}, 1, GameMode::Economy, 300, 300},
        {"sums past 32 bits", {{SET_FIRST, {255, 255, 255}}}, 10000, GameMode::Conflict, 0, 384},
    };
    for (const StrengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto rules = std::make_shared<CombatRules>();
        for (const auto& [kind, values] : c.buildings)
            rules->add_building(0, kind).strength = values;
        World w = combat_world(open_land(8), 2, rules);
        w.mode = c.mode;
        w.strength_fixed = {c.fixed};
        for (std::size_t n = 0; n < c.copies; ++n)
            for (const auto& [kind, values] : c.buildings) {
                // All copies share one cell. Only their number and kind matter for the strength,
                // so no room on the map is needed.
                put_building(w, kind, 0, {1, 1});
                // The other player's unfinished copy counts nothing.
                w.buildings[put_building(w, kind, 1, {2, 2})].done = false;
            }
        w.update_strength();
        ASSERT_EQ(w.strength.size(), 2u);
        EXPECT_EQ(w.strength[0], c.want);
        // Player 1 owns only unfinished buildings and has no entry in the fixed table, so he stays
        // at the base of 128, or a quarter of it, 32, in economy mode.
        EXPECT_EQ(w.strength[1], c.mode == GameMode::Economy ? 32 : 128);
    }
}

TEST(SpellArea, SpiralCellsOnTheMap) {
    World w = combat_world(16);
    EXPECT_EQ(w.spell_points({5, 5}, 0), (std::vector<grid::Pos>{{5, 5}}));
    const auto ring = w.spell_points({5, 5}, 1);
    // The centre and its six neighbours. In the corner only (0, 0), (1, 0), (0, 1) and (1, 1) are
    // on the map, hence 4.
    ASSERT_EQ(ring.size(), 7u);
    for (const grid::Pos p : ring)
        EXPECT_LE(grid::distance({5, 5}, p), 1u);
    EXPECT_EQ(w.spell_points({0, 0}, 1).size(), 4u) << "cells off the map are dropped";
    // Past the area table the spiral's own radius decides: the fixture's table ends at 60.
    const auto area = w.spell_points({8, 8}, 61);
    // The radius reaches over the whole map of 16 by 16 cells, so each cell must come back exactly
    // once.
    EXPECT_EQ(area.size(), 256u);
    auto tables = std::make_shared<CombatRules>();
    // Leaves entries for radius 0 and 1 only, so that radius 2 already falls back on the distance
    // rule: 1 + 6 + 12 = 19 cells.
    tables->area_counts.resize(2);
    World v = combat_world(open_land(64), 2, tables);
    EXPECT_EQ(v.spell_points({30, 30}, 2).size(), 19u) << "dx^2 - dx*dy + dy^2 <= 4 covers radius 2";
}

TEST(MarkUnits, FriendsOrEnemiesOfTheKindsInAreaOrder) {
    World w = combat_world(32, 3);
    w.players[2].team = 0;
    w.tick = 20;
    const grid::Pos c{10, 10};
    // Placed first but standing two cells out, so it has to come last: the result follows the
    // cells from the centre outwards, and the order of the units only within one cell.
    const std::size_t own_far = put_unit(w, SWORDSMAN, 0, {12, 10});
    const std::size_t own_centre = put_unit(w, BOWMAN, 0, {10, 10});
    const std::size_t ally = put_unit(w, SWORDSMAN, 2, {10, 11});
    const std::size_t own_centre2 = put_unit(w, SWORDSMAN, 0, {10, 10});
    const std::size_t enemy = put_unit(w, SWORDSMAN, 1, {11, 10});
    const std::size_t enemy_worker = put_unit(w, WORKER, 1, {9, 10});
    const std::size_t hidden = put_unit(w, SWORDSMAN, 0, {10, 9});
    // From here on come units that fit by side and kind but must be left out: one not visible, one
    // already listed as dead, one inside a building and one beyond the radius.
    w.veskers[hidden].visible = false;
    const std::size_t listed = put_unit(w, SWORDSMAN, 0, {10, 9});
    w.dead.push_back(w.veskers[listed].id);
    const std::size_t inside = put_unit(w, SWORDSMAN, 0, {10, 9});
    w.veskers[inside].task = task::Garrison{1};
    put_unit(w, SWORDSMAN, 0, {20, 20});  // outside the area

    // One bit for each group of kinds: bit 2 finds the swordsmen, bit 3 the bowman and bit 0 the
    // worker.
    const std::uint32_t soldiers = (1u << 2) | (1u << 3);
    EXPECT_EQ(w.mark_units(0, c, 2, true, soldiers),
              (std::vector<std::size_t>{own_centre, own_centre2, ally, own_far}));
    EXPECT_EQ(w.mark_units(0, c, 2, true, 1u << 3), std::vector<std::size_t>{own_centre});
    EXPECT_EQ(w.mark_units(0, c, 2, false, soldiers), std::vector<std::size_t>{enemy});
    EXPECT_EQ(w.mark_units(0, c, 2, false, 1u), std::vector<std::size_t>{enemy_worker});
    EXPECT_EQ(w.mark_units(2, c, 2, false, soldiers), std::vector<std::size_t>{enemy});

    // The own units whose slot has run out, at most n of them.
    w.veskers[own_centre].effects[0] = 21;
    EXPECT_EQ(w.mark_own_units(0, c, 2, true, soldiers, 0, 2), (std::vector<std::size_t>{own_centre2, ally}));
    EXPECT_EQ(w.mark_own_units(0, c, 2, true, soldiers, 0, 0), std::vector<std::size_t>{});
    // Slot 5 yields no unit, although a limit of 9 would leave room for all of them.
    EXPECT_EQ(w.mark_own_units(0, c, 2, true, soldiers, 5, 9), std::vector<std::size_t>{});
}

}  // namespace
}  // namespace qx::sim::testing::fight
