// Siege engines: the aim of warships and war machines, reloading, the price and the impact of a shot, hits
// on vehicles and their destruction, and the building sieges of saboteurs and axe warriors.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "military/combat_fixture.hpp"
#include "transport/vehicle_fixture.hpp"

namespace qx::sim {
namespace {

using testing::fight::AXE;
using testing::fight::BLOWGUN;
using testing::fight::CATAPULT;
using testing::fight::FARM;
using testing::fight::FORT;
using testing::fight::LEADER;
using testing::fight::MEDIC;
using testing::fight::put_building;
using testing::fight::put_unit;
using testing::fight::SABOTEUR;
using testing::fight::SWORDSMAN;
using namespace vehicle_kind;

// A building type warships reload at, the impact sounds, and the values of every vehicle kind.
constexpr std::uint8_t SUPPLY = 81;
constexpr std::uint16_t WATER_SOUND = 90, TARGET_SOUND = 91;
// Against armour 5 a hit of 12 takes 7 from a vehicle and (12 - 5) / 2 = 3 from a building. The
// fire delay of 25 is no divisor of 30, so a second shot at tick 55 falls off the 30-tick rhythm
// on which new aims are sought.
constexpr std::uint16_t HP = 100, DAMAGE = 12, FIRE_DELAY = 25;
// One good of ammunition reloads 4 shots, so a count of 2 fills to exactly 10 with two goods,
// while a count of 7 has no room for one.
constexpr std::uint8_t ARMOR = 5, CAPACITY = 10;
constexpr std::uint32_t SHOT_MANA = 15;
// Race 0 shoots goods of this kind; race 1's war machines shoot mana.
constexpr std::uint8_t SHOT = testing::SHOT;
constexpr std::uint8_t MANA_RACE = 1, DARK_RACE = 3;

// Gives every race the same vehicle values, so a test can change a player's race without changing
// damage, armour or fire delay. The tests' expected numbers rest on these values.
struct SiegeRules : testing::fight::CombatRules {
    SiegeRules() {
        for (std::uint8_t race = 0; race < 5; ++race) {
            // The loop relies on the vehicle kinds being consecutive numbers from WARSHIP to CART.
            for (std::uint8_t kind = WARSHIP; kind <= CART; ++kind) {
                set_vehicle(race, kind, HP, 0, 0, CAPACITY);
                VehicleRule& v = vehicle_rules[race][kind];
                v.damage = DAMAGE;
                v.fire_delay = FIRE_DELAY;
                v.armor = ARMOR;
            }
            // The military flag is what lets axe warriors besiege a fort and not a farm; the
            // supply flag below is what lets a warship reload at a building.
            add_building(race, FORT).military = true;
            add_building(race, SUPPLY).ammo_supply = true;
        }
        // Ammunition is set up here for race 0 alone. The mana test adds it for race 1 itself.
        set_ammunition(0, SHOT);
        // The order gives the slots of a cart's kit their meaning: a kit of {3, 0, 12} is 3
        // boards, no stone and 12 hammers.
        founding_goods = {testing::BOARD, testing::STONE, testing::HAMMER};
        impact_water_sound = WATER_SOUND;
        impact_target_sound = TARGET_SOUND;
        magic.viking_warmachine_shot_cost = static_cast<std::int32_t>(SHOT_MANA);
    }
};

// Players 0 and 1 are enemies, player 2 is player 0's ally, player 3 is the dark tribe (an enemy of all).
struct Siege {
    // Must stay declared before the world, because members are initialised in this order and the
    // world is built from the rules. Tests also change the rules through this pointer after the
    // world exists.
    std::shared_ptr<SiegeRules> rules = std::make_shared<SiegeRules>();
    World w;

    // With no rows the map is open land of the given size; with rows the size is ignored. The
    // fourth player needed for the dark tribe comes from the count of 4 passed on here.
    explicit Siege(std::uint16_t size = 50, std::vector<std::string> rows = {})
        : w(testing::fight::combat_world(rows.empty() ? testing::fight::open_land(size) : std::move(rows), 4,
                                         rules)) {
        w.players[2].team = 0;
        w.players[3].race = DARK_RACE;
    }
};

// A finished vehicle of the player's race with its full hit points.
std::size_t put_machine(World& w, std::uint8_t kind, std::uint8_t player, grid::Pos at) {
    // The race is read from the player at this moment, so a test that changes a player's race has
    // to do so before placing the machine. The hit points then come from that race's rule. The
    // returned index holds only until an earlier vehicle is erased.
    const std::size_t k = testing::put_vehicle(w, kind, at, player);
    Vehicle& v = w.vehicles[k];
    v.race = w.race_of(player);
    v.hp = w.rules->vehicle_rule(v.race, kind).hit_points;
    return k;
}

// Destroying a vehicle erases it from the vector and shifts later indices, so anything compared
// after a hit needs the id, taken beforehand.
std::uint32_t id_of(const World& w, std::size_t vehicle) {
    return w.vehicles[vehicle].id;
}

// ---- aiming ----

struct Thing {
    // Decides how the kind below is read: as a building type when true, as a vehicle kind when
    // false.
    bool building;
    std::uint8_t kind;
    std::uint8_t player;
    grid::Pos at;
    // Applied to vehicles alone; the test ignores it for buildings.
    bool finished = true;
};

struct AimCase {
    const char* name;
    std::uint8_t shooter;
    std::vector<Thing> things;
    // The index into `things` of the expected target; -1 for none.
    int expected;
    // The default is the firing range: a target 20 away is still in range, one at 21 is not. An
    // idle warship hunts with 30.
    std::uint32_t reach = 20;
};

// Priority depends on the shooter: the same two enemies give a warship the distant warship and a
// war machine the near war machine. Distance is compared within one priority, and ids settle what
// is left. Each case starts a new world and creates its things in the order listed, so among
// buildings, or among vehicles, the earlier entry has the lower id.
TEST(FindAim, PrefersByPriorityThenDistanceThenId) {
    constexpr grid::Pos AT{20, 20};
    const AimCase cases[] = {
        {"a warship takes an enemy warship at 18 over a war machine at 4",
         WARSHIP,
         {{false, WARSHIP, 1, {38, 20}}, {false, WAR_MACHINE, 1, {24, 20}}},
         0},
        {"a war machine takes the war machine at 4 over the warship at 18",
         WAR_MACHINE,
         {{false, WARSHIP, 1, {38, 20}}, {false, WAR_MACHINE, 1, {24, 20}}},
         1},
        {"a building at 3 outranks a ferry at 1",
         WAR_MACHINE,
         {{false, FERRY, 1, {21, 20}}, {true, FARM, 1, {23, 20}}},
         1},
        {"a cart far away outranks a building next to the machine",
         WAR_MACHINE,
         {{true, FARM, 1, {21, 20}}, {false, CART, 1, {30, 20}}},
         1},
        {"of equal priority the nearer",
         WAR_MACHINE,
         {{false, WAR_MACHINE, 1, {30, 20}}, {false, CART, 1, {25, 20}}},
         1},
        {"buildings at equal distance: the lower id",
         WAR_MACHINE,
         {{true, FARM, 1, {25, 20}}, {true, FARM, 1, {15, 20}}},
         0},
        {"vehicles of equal priority and distance: the lower id",
         WARSHIP,
         {{false, CART, 1, {25, 20}}, {false, WAR_MACHINE, 1, {15, 20}}},
         0},
        {"own, allied, unfinished, too near and too far are passed over",
         WAR_MACHINE,
         {{false, WAR_MACHINE, 0, {22, 20}},
          {true, FARM, 2, {22, 20}},
          {false, WAR_MACHINE, 1, {23, 20}, false},
          {false, CART, 1, AT},
          {true, FARM, 1, {41, 20}}},
         -1},
        {"the hunt's reach of 30 finds what 20 does not", WARSHIP, {{true, FARM, 3, {49, 21}}}, 0, 30},
    };
    for (const AimCase& c : cases) {
        Siege s;
        World& w = s.w;
        const std::size_t shooter = put_machine(w, c.shooter, 0, AT);
        // Runs parallel to the case's things, so the expected index picks the target and the
        // position. Ids are collected while placing, as they are not known in the table.
        std::vector<std::pair<Target, grid::Pos>> targets;
        for (const Thing& t : c.things) {
            if (t.building) {
                const std::size_t b = put_building(w, t.kind, t.player, t.at);
                targets.emplace_back(target::Building{w.buildings[b].id}, t.at);
            } else {
                const std::size_t k = put_machine(w, t.kind, t.player, t.at);
                // A good still needed makes the vehicle unfinished, and find_aim must pass over it
                // even though it is an enemy within range.
                if (!t.finished) w.vehicles[k].needs[0] = 1;
                targets.emplace_back(target::Vehicle{id_of(w, k)}, t.at);
            }
        }
        const auto found = w.find_aim(shooter, c.reach);
        if (c.expected < 0) {
            EXPECT_EQ(found, std::nullopt) << c.name;
        } else {
            // Stops the test when nothing was found, since the lines below dereference the result.
            ASSERT_TRUE(found) << c.name;
            EXPECT_EQ(found->first, targets[static_cast<std::size_t>(c.expected)].first) << c.name;
            EXPECT_EQ(found->second, targets[static_cast<std::size_t>(c.expected)].second) << c.name;
        }
    }
}

// Each case puts the unit right beside the vehicle, so distance never decides the answer: it comes
// from the unit's class, the vehicle's kind, the owner's team and whether the vehicle is finished.
TEST(VehicleTargetOk, FightersOfFiveClassesAttackFinishedEnemyMachinesAndCarts) {
    struct Case {
        std::uint8_t unit;
        std::uint8_t kind;
        std::uint8_t owner;
        bool finished;
        bool ok;
    };
    const Case cases[] = {
        {SWORDSMAN, WAR_MACHINE, 1, true, true},   {testing::fight::BOWMAN, CART, 1, true, true},
        {LEADER, WAR_MACHINE, 1, true, true},      {MEDIC, CART, 1, true, true},
        {AXE, WAR_MACHINE, 1, true, true},         {BLOWGUN, WAR_MACHINE, 1, true, false},
        {SABOTEUR, WAR_MACHINE, 1, true, false},   {CATAPULT, CART, 1, true, false},
        {SWORDSMAN, WARSHIP, 1, true, false},      {SWORDSMAN, FERRY, 1, true, false},
        {SWORDSMAN, WAR_MACHINE, 0, true, false},  {SWORDSMAN, WAR_MACHINE, 2, true, false},
        {SWORDSMAN, WAR_MACHINE, 1, false, false},
    };
    for (const Case& c : cases) {
        Siege s;
        const std::size_t unit = put_unit(s.w, c.unit, 0, {10, 10});
        const std::size_t v = put_machine(s.w, c.kind, c.owner, {11, 10});
        // A vehicle that still belongs to a yard counts as unfinished too, a second way besides
        // the open needs used in the aiming test.
        if (!c.finished) s.w.vehicles[v].yard = 99;
        EXPECT_EQ(s.w.vehicle_target_ok(unit, v), c.ok)
            << "unit " << int{c.unit} << " vehicle kind " << int{c.kind} << " owner " << int{c.owner};
    }
}

// ---- hits on vehicles ----

TEST(DamageVehicle, ArmourLeavesAtLeastOneAndTheLastHitDestroys) {
    // The loss is the damage less armour 5, but at least 1. So 12 takes 7: 8 hit points leave 1,
    // while 7 leave 0 and the vehicle is destroyed. A damage of -4 would give -9 and heal the
    // target without the lower bound.
    struct Case {
        std::uint16_t hp;
        std::int32_t damage;
        std::optional<std::uint16_t> left;  // none: destroyed
    };
    const Case cases[] = {
        {HP, 3, 99},   // 3 against armour 5 still removes 1
        {HP, -4, 99},  // so does a blow the strength scaled below 0
        {HP, 12, 93}, {8, 12, 1}, {7, 12, std::nullopt}, {1, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        Siege s;
        const std::size_t v = put_machine(s.w, WAR_MACHINE, 1, {10, 10});
        s.w.vehicles[v].hp = c.hp;
        // The first argument is the attacking player, who is credited with the destruction. The
        // index is stale once the vehicle is gone, so the checks below go by the size of the
        // vector first.
        s.w.damage_vehicle(0, v, c.damage);
        if (c.left) {
            ASSERT_EQ(s.w.vehicles.size(), 1u);
            EXPECT_EQ(s.w.vehicles[0].hp, *c.left) << c.hp << " hit by " << c.damage;
            EXPECT_EQ(s.w.players[0].destroyed, 0u);
        } else {
            EXPECT_TRUE(s.w.vehicles.empty()) << c.hp << " hit by " << c.damage;
            EXPECT_EQ(s.w.players[0].destroyed, 1u);
        }
    }
}

// One machine shoots the cart while a second merely aims at it, which shows that destruction
// clears the aims of others as well as the shooter's own. It also separates the fates of those
// involved: goods fall to the ground, the donkey is freed, the crew dies.
TEST(DestroyVehicle, ADestroyedCartDropsItsKitAndHoldFreesItsDonkeyAndIsNoLongerAimedAt) {
    Siege s;
    World& w = s.w;
    const std::size_t machine = put_machine(w, WAR_MACHINE, 0, {20, 20});
    const std::size_t other = put_machine(w, WAR_MACHINE, 0, {24, 24});
    const std::size_t c = testing::put_cart(w, {26, 20}, 1);
    Vehicle& cart = w.vehicles[c];
    // The ids are copied out now because the cart reference dangles once the shot erases the
    // vehicle.
    const std::uint32_t cart_id = cart.id, donkey = cart.donkey;
    cart.race = 0;
    // Less than the 7 a shot takes, so the first hit destroys the cart.
    cart.hp = 5;
    cart.kit = {3, 0, 12};
    cart.hold = {{20, 5}, {0, 0}, {21, 2}, {0, 0}, {0, 0}, {0, 0}};
    // A home is set so that the check for an empty one afterwards proves that it was cleared.
    w.vesker(donkey)->home = grid::Pos{1, 1};
    const std::uint32_t crew = testing::add_unit(w, testing::PIONEER, {26, 20}, task::Aboard{cart_id});
    w.vehicles[machine].ammo = CAPACITY;
    // This machine has no ammunition, so it cannot be the one that fires; its aim can vanish only
    // through the cart's destruction.
    w.vehicles[other].aim = target::Vehicle{cart_id};
    // A machine without an aim looks for one only on multiples of 30.
    w.tick = 30;

    w.siege_shots();
    EXPECT_EQ(w.vehicles.size(), 2u);
    EXPECT_FALSE(w.vehicle_index(cart_id));
    EXPECT_EQ(w.players[0].destroyed, 1u);
    for (const Vehicle& v : w.vehicles)
        EXPECT_EQ(v.aim, std::nullopt) << "vehicle " << v.id;
    // Amounts are summed per good to compare the totals, while every stack must lie on the cart's
    // cell, belong to the cart's owner and carry no promises.
    std::map<std::uint8_t, int> ground;
    for (const Stack& st : w.stacks) {
        ground[st.good] += st.amount;
        EXPECT_EQ(st.pos, (grid::Pos{26, 20}));
        EXPECT_EQ(st.owner, 1);
        EXPECT_EQ(st.reserved, 0);
    }
    // Kit first (boards, then hammers cut to a stack's 8), then the hold.
    EXPECT_EQ(ground,
              (std::map<std::uint8_t, int>{{testing::BOARD, 3}, {testing::HAMMER, 8}, {20, 5}, {21, 2}}));
    // Empty slots of kit and hold make no stack: boards, hammers and the two filled hold slots
    // give 4. Of the 12 hammers, 4 are lost because no second stack is started.
    ASSERT_EQ(w.stacks.size(), 4u);
    EXPECT_EQ(w.stacks[0].good, testing::BOARD);
    const Vesker& d = *w.vesker(donkey);
    EXPECT_TRUE(d.visible);
    EXPECT_EQ(d.pos, (grid::Pos{26, 20}));
    EXPECT_EQ(d.task, Task{task::Haul{.state = 6}});
    EXPECT_EQ(d.home, std::nullopt);
    // Only the crew is listed, so the donkey of a cart destroyed on land survives.
    EXPECT_EQ(w.dead, (std::vector<std::uint32_t>{crew}));
}

TEST(DestroyVehicle, AFerrysCargoGoesDownWithItsCrewsAndDonkeys) {
    Siege s;
    World& w = s.w;
    const std::size_t f = put_machine(w, FERRY, 1, {10, 10});
    const std::uint32_t ferry = id_of(w, f);
    const std::size_t c = testing::put_cart(w, {10, 10}, 1);
    const std::uint32_t cart = id_of(w, c), donkey = w.vehicles[c].donkey;
    const std::uint32_t crew = testing::add_unit(w, testing::PIONEER, {10, 10}, task::Aboard{cart});
    const std::uint32_t passenger = testing::add_unit(w, 3, {10, 10}, task::Aboard{ferry});
    // Loading by hand: the cart is moved out, its emptied entry erased, and the cart stored in the
    // ferry. The ferry was placed first, so its index f stays valid after the erase.
    Vehicle carried = std::move(w.vehicles[c]);
    w.vehicles.erase(w.vehicles.begin() + static_cast<std::ptrdiff_t>(c));
    w.vehicles[f].cargo.push_back(std::move(carried));
    const std::size_t aiming = put_machine(w, WARSHIP, 0, {14, 10});
    w.vehicles[aiming].aim = target::Vehicle{ferry};

    // Called directly, without a shot or an attacker. The ferry is erased, so the warship placed
    // after it moves to index 0.
    w.destroy_vehicle(f);
    ASSERT_EQ(w.vehicles.size(), 1u);
    EXPECT_EQ(w.vehicles[0].aim, std::nullopt);
    // The order is fixed: first the ferry's own passenger, then the carried cart's crew, then its
    // donkey. Here the donkey dies, unlike that of a cart destroyed on land.
    EXPECT_EQ(w.dead, (std::vector<std::uint32_t>{passenger, crew, donkey}));
    // A ferry leaves no goods behind, and a cart aboard it none either.
    EXPECT_TRUE(w.stacks.empty());
}

// ---- the fire step ----

TEST(FireStep, AShotAtABuildingCostsAmmunitionTellsTheOwnerAndCountsTheFall) {
    // Follows one machine with two shots through three stages: the first shot and its traces, the
    // wait for the next, and the silence once the ammunition is gone. No goods lie about, so the
    // reload attempts add nothing to the count.
    Siege s;
    World& w = s.w;
    const std::size_t m = put_machine(w, WAR_MACHINE, 0, {20, 20});
    w.vehicles[m].ammo = 2;
    const std::size_t fort = put_building(w, FORT, 1, {25, 20});
    const std::uint32_t fort_id = w.buildings[fort].id;
    w.tick = 30;

    w.siege_shots();
    const Vehicle& v = w.vehicles[m];
    EXPECT_EQ(v.aim, Target{target::Building{fort_id}});
    EXPECT_EQ(v.ammo, 1);
    EXPECT_EQ(v.fired, 30u);
    // The two timers are separate: the next shot is due at 30 + 25 = 55, the next reload at 30 +
    // 20 = 50.
    EXPECT_EQ(v.fire_at, 30u + FIRE_DELAY);
    EXPECT_EQ(v.reload_at, 50u);
    EXPECT_EQ(v.dir, static_cast<std::uint8_t>(Dir::East));
    // 12 damage takes (12 - 5) / 2 hit points.
    EXPECT_EQ(w.building(fort_id)->hp, 20 - 3);
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_EQ(w.messages[0], (Message{1, 2448, {25, 20}, 30}));
    ASSERT_EQ(w.effects.size(), 1u);
    EXPECT_EQ(w.effects[0], (Effect{.kind = 4,
                                    .pos = {25, 20},
                                    .offset = {0, 0},
                                    .start = 30,
                                    .end = 40,
                                    .frame_ticks = 1,
                                    .sound = 0,
                                    .once = false,
                                    .to = std::nullopt}));
    EXPECT_EQ(w.sounds, (std::vector<std::pair<std::uint16_t, grid::Pos>>{{TARGET_SOUND, {25, 20}}}));

    // Not before the fire delay has passed; then the kept aim is fired at off the 30-tick rhythm.
    w.tick = 54;
    w.siege_shots();
    EXPECT_EQ(w.vehicles[m].fired, 30u);
    w.tick = 55;
    // With 1 hit point left the next hit of 3 brings the fort down, and the fall counts for the
    // shooter just as a vehicle's does.
    w.building(fort_id)->hp = 1;
    w.siege_shots();
    EXPECT_EQ(w.vehicles[m].fired, 55u);
    EXPECT_EQ(w.vehicles[m].ammo, 0);
    EXPECT_FALSE(w.building(fort_id));
    EXPECT_EQ(w.players[0].destroyed, 1u);

    // Without ammunition a machine of a race that uses it holds its fire.
    put_building(w, FORT, 1, {22, 20});
    // The rhythm allows a new aim at 90, the delay ended at 80 and an enemy fort is 2 away, so the
    // empty count alone holds the fire.
    w.tick = 90;
    w.siege_shots();
    EXPECT_EQ(w.vehicles[m].fired, 55u);
    EXPECT_EQ(w.vehicles[m].ammo, 0);
}

// The target decides effect, duration and sound: a building, a ship or a land vehicle. The shooter
// is a warship throughout, standing on open land, since the fire step does not ask what ground it
// is on.
TEST(FireStep, TheImpactShowsWhatWasHit) {
    struct Case {
        bool building;
        std::uint8_t kind;
        std::uint16_t effect;
        std::uint64_t ticks;
        std::uint16_t sound;
    };
    const Case cases[] = {
        {true, FARM, 4, 10, TARGET_SOUND},         {false, WARSHIP, 3, 10, WATER_SOUND},
        {false, FERRY, 3, 10, WATER_SOUND},        {false, TRADE_SHIP, 3, 10, WATER_SOUND},
        {false, WAR_MACHINE, 2, 16, TARGET_SOUND}, {false, CART, 2, 16, TARGET_SOUND},
    };
    for (const Case& c : cases) {
        Siege s;
        World& w = s.w;
        const std::size_t m = put_machine(w, WARSHIP, 0, {20, 20});
        w.vehicles[m].ammo = 1;
        const std::uint16_t hp_before = HP;
        if (c.building)
            put_building(w, c.kind, 1, {20, 26});
        else
            put_machine(w, c.kind, 1, {20, 26});
        w.tick = 60;
        w.siege_shots();
        ASSERT_EQ(w.effects.size(), 1u) << int{c.kind};
        EXPECT_EQ(w.effects[0].kind, c.effect) << int{c.kind};
        EXPECT_EQ(w.effects[0].end, 60 + c.ticks) << int{c.kind};
        EXPECT_EQ(w.effects[0].pos, (grid::Pos{20, 26}));
        EXPECT_EQ(w.sounds, (std::vector<std::pair<std::uint16_t, grid::Pos>>{{c.sound, {20, 26}}}));
        if (!c.building) {
            // The shooter was placed first, so the target is at index 1; a hit leaves it 100 - 7 =
            // 93.
            EXPECT_EQ(w.vehicles[1].hp, hp_before - (DAMAGE - ARMOR)) << int{c.kind};
        }
    }
}

TEST(FireStep, AnAimOutOfRangeIsDroppedAndRenewedOnlyOnTheNextMultipleOf30) {
    Siege s;
    World& w = s.w;
    const std::size_t m = put_machine(w, WAR_MACHINE, 0, {20, 20});
    w.vehicles[m].ammo = CAPACITY;
    // Exactly 20 away, the last distance in range.
    const std::size_t a = put_machine(w, WAR_MACHINE, 1, {40, 20});
    const std::uint32_t first = id_of(w, a);
    // A step raises the tick before it runs, so the shot of tick 30 happens in the 30th step. The
    // 31st shows that the aim is kept afterwards.
    for (int t = 0; t < 31; ++t)
        w.step();
    ASSERT_EQ(w.tick, 31u);
    EXPECT_EQ(w.vehicles[m].aim, Target{target::Vehicle{first}});
    EXPECT_EQ(w.vehicles[m].fired, 30u);

    // The target walks to 21 while the machine reloads; a new enemy comes within range. The aim is
    // dropped when the machine is ready again (tick 55), and nothing is fired until tick 60.
    w.vehicles[a].pos = {41, 20};
    const std::uint32_t second = id_of(w, put_machine(w, CART, 1, {30, 20}));
    // The range is checked again when the fire delay ends, which is why the stale aim is required
    // to be gone from 55 on but not before. The cart at distance 10 must wait until 60, the next
    // multiple of 30.
    while (w.tick < 59) {
        w.step();
        EXPECT_EQ(w.vehicles[m].fired, 30u) << "tick " << w.tick;
        if (w.tick >= 55) {
            EXPECT_EQ(w.vehicles[m].aim, std::nullopt) << "tick " << w.tick;
        }
    }
    w.step();
    EXPECT_EQ(w.vehicles[m].aim, Target{target::Vehicle{second}});
    EXPECT_EQ(w.vehicles[m].fired, 60u);
}

// A path that is not empty makes the fire step skip the machine and leave its force flag alone.
// Once it stands, the same tick clears the flag, finds the farm and fires.
TEST(FireStep, AWalkingMachineNeitherAimsNorFiresAndKeepsItsForce) {
    Siege s;
    World& w = s.w;
    const std::size_t m = put_machine(w, WAR_MACHINE, 0, {20, 20});
    w.vehicles[m].ammo = CAPACITY;
    w.vehicles[m].force = true;
    w.vehicles[m].path = {grid::Pos{21, 20}};
    put_building(w, FARM, 1, {23, 20});
    w.tick = 30;
    w.siege_shots();
    EXPECT_TRUE(w.vehicles[m].force);
    EXPECT_EQ(w.vehicles[m].aim, std::nullopt);
    w.vehicles[m].path.clear();
    w.siege_shots();
    EXPECT_FALSE(w.vehicles[m].force);
    EXPECT_EQ(w.vehicles[m].fired, 30u);
}

TEST(FireStep, AManaMachinePaysEachShotAndItsAmmunitionNeverWraps) {
    Siege s;
    World& w = s.w;
    // The rules also give the mana race ammunition, so each shot would take one from an empty count.
    s.rules->set_ammunition(MANA_RACE, SHOT);
    w.players[0].race = MANA_RACE;
    // 40 mana pays for two shots: 40 to 25 to 10. The third, at tick 80, is refused because 10 is
    // less than 15, and it must change neither mana nor fired.
    w.players[0].mana = 2 * SHOT_MANA + 10;
    const std::size_t m = put_machine(w, WAR_MACHINE, 0, {20, 20});
    ASSERT_EQ(w.vehicles[m].race, MANA_RACE);
    put_building(w, FORT, 1, {24, 20});
    const std::uint64_t ticks[] = {30, 30 + FIRE_DELAY, 30 + 2 * FIRE_DELAY};
    const std::uint32_t mana_after[] = {SHOT_MANA + 10, 10, 10};
    const std::uint64_t fired_after[] = {30, 30 + FIRE_DELAY, 30 + FIRE_DELAY};
    for (std::size_t k = 0; k < 3; ++k) {
        w.tick = ticks[k];
        w.siege_shots();
        EXPECT_EQ(w.players[0].mana, mana_after[k]) << "shot " << k;
        EXPECT_EQ(w.vehicles[m].fired, fired_after[k]) << "shot " << k;
        // The count is an unsigned byte, so taking one from 0 would wrap to 255 and give the
        // machine a huge stock.
        EXPECT_EQ(w.vehicles[m].ammo, 0) << "shot " << k;
    }
    // With ammunition in stock a shot still takes one, and the mana too.
    w.players[0].mana = SHOT_MANA;
    w.vehicles[m].ammo = 3;
    // No multiple of 30, so this shot also shows that the aim outlived the unpaid attempt at 80.
    // The fort took 3 from each of two hits and still stands at 14.
    w.tick = 200;
    w.siege_shots();
    EXPECT_EQ(w.vehicles[m].fired, 200u);
    EXPECT_EQ(w.players[0].mana, 0u);
    EXPECT_EQ(w.vehicles[m].ammo, 2);
}

// The farm is 30 away, beyond the range of 20 but within the hunt's 30. The hunt gives the ship a
// path and no aim, so nothing is fired; aiming is left to a later fire step, once the ship is
// close enough.
TEST(FireStep, AnIdleWarshipHuntsATargetBeyondItsRangeFourStepsAtATime) {
    // Open sea with a strip of enemy land in the east.
    std::vector<std::string> rows(40, std::string(34, '#') + std::string(6, '.'));
    Siege s(40, rows);
    World& w = s.w;
    const std::size_t ship = put_machine(w, WARSHIP, 0, {5, 20});
    w.vehicles[ship].ammo = CAPACITY;
    put_building(w, FARM, 1, {35, 20});
    w.tick = 30;
    w.siege_shots();
    const Vehicle& v = w.vehicles[ship];
    EXPECT_EQ(v.aim, std::nullopt);
    EXPECT_EQ(v.fired, 0u);
    // Towards the sea cell nearest the target, the first of the smallest distance in row order.
    ASSERT_EQ(v.path.size(), 4u);
    const grid::Pos goal{31, 16};
    // Compared by distance and not by cells, so any shortest route passes: 4 steps must bring the
    // ship 4 nearer, which means none of them is wasted.
    EXPECT_EQ(grid::distance(v.path.back(), goal), grid::distance(grid::Pos{5, 20}, goal) - 4);

    // A busy warship stays on its course; so does every ship off the 30-tick rhythm.
    w.vehicles[ship].path.clear();
    // Only the state differs from the situation that gave a path before, so the empty path is due
    // to the ship being busy. The second check reverses it: idle again, but at tick 61.
    w.vehicles[ship].state = 1;
    w.tick = 60;
    w.siege_shots();
    EXPECT_TRUE(w.vehicles[ship].path.empty());
    w.vehicles[ship].state = 0;
    w.tick = 61;
    w.siege_shots();
    EXPECT_TRUE(w.vehicles[ship].path.empty());
}

// ---- reloading ----

TEST(Reload, AWarMachineTakesUnpromisedGoodsFromStacksThenOutputPilesWithin5) {
    struct StackAt {
        std::uint8_t owner;
        grid::Pos at;
        std::uint8_t amount;
        std::uint8_t reserved = 0;
        std::uint8_t good = SHOT;
    };
    struct PileAt {
        bool done;
        bool input;
        grid::Pos cell;
        std::uint8_t amount;
    };
    struct Case {
        const char* name;
        std::uint8_t ammo;
        std::vector<StackAt> stacks;
        std::vector<PileAt> piles;
        std::uint8_t ammo_after;
        std::vector<std::uint8_t> left;  // stacks, then piles
    };
    const Case cases[] = {
        {"2 of 10 reloads two goods", 2, {{0, {23, 20}, 5, 1}}, {}, 10, {3}},
        {"stacks first, in their order, then piles",
         2,
         {{0, {25, 20}, 2, 1}},
         {{true, false, {20, 25}, 3}},
         10,
         {1, 2}},
        {"foreign, distant, other goods, input piles and unfinished buildings give nothing",
         2,
         {{1, {21, 20}, 5}, {0, {26, 20}, 5}, {0, {21, 20}, 5, 0, testing::BOARD}, {0, {21, 20}, 3, 3}},
         {{true, true, {21, 21}, 5}, {false, false, {21, 21}, 5}},
         2,
         {5, 5, 5, 3, 5, 5}},
        {"3 missing is less than a good", 7, {{0, {21, 20}, 5}}, {}, 7, {5}},
        {"a count above the capacity takes nothing", 200, {{0, {21, 20}, 5}}, {}, 200, {5}},
    };
    for (const Case& c : cases) {
        Siege s;
        World& w = s.w;
        const std::size_t m = put_machine(w, WAR_MACHINE, 0, {20, 20});
        w.vehicles[m].ammo = c.ammo;
        for (const StackAt& st : c.stacks) {
            // The new stack is expected at the back, where the next line sets its promises.
            w.add_stack(st.good, st.amount, st.at, st.owner);
            w.stacks.back().reserved = st.reserved;
        }
        std::vector<std::uint32_t> buildings;
        for (const PileAt& p : c.piles) {
            // The building stands at (30, 30), far beyond 5, while its pile lies near the machine.
            // For war machines the distance to the pile counts, not that to the building.
            buildings.push_back(testing::add_building(
                w, {30, 30}, {Pile{.cell = p.cell, .good = SHOT, .input = p.input, .amount = p.amount}}));
            w.building(buildings.back())->done = p.done;
        }
        w.tick = 7;
        w.siege_shots();
        EXPECT_EQ(w.vehicles[m].ammo, c.ammo_after) << c.name;
        // The next attempt is set 20 ticks on even when nothing was loaded. In the case of 200
        // shots, 10 - 200 must not wrap into a large room for goods.
        EXPECT_EQ(w.vehicles[m].reload_at, 27u) << c.name;
        std::vector<std::uint8_t> left;
        for (const Stack& st : w.stacks)
            left.push_back(st.amount);
        for (const std::uint32_t b : buildings)
            left.push_back(w.building(b)->piles[0].amount);
        EXPECT_EQ(left, c.left) << c.name;
    }
}

// Unlike a war machine, a warship draws on input piles, only at supply buildings, and from one
// pile per attempt. It does not fill up from the next pile when the nearest runs short.
TEST(Reload, AWarshipTakesFromTheNearestInputPileOfASupplyBuildingWithin20) {
    Siege s;
    World& w = s.w;
    const std::size_t ship = put_machine(w, WARSHIP, 0, {20, 20});
    w.vehicles[ship].ammo = 1;  // wants two goods
    const auto supply = [&](grid::Pos at, std::uint8_t kind, std::uint8_t player, grid::Pos pile,
                            std::uint8_t amount, std::uint8_t reserved) {
        const std::uint32_t id = testing::add_building(
            w, at, {Pile{.cell = pile, .good = SHOT, .input = true, .amount = amount, .reserved = reserved}},
            kind, player);
        return id;
    };
    const std::uint32_t far = supply({28, 20}, SUPPLY, 0, {28, 21}, 5, 0);
    const std::uint32_t near = supply({24, 20}, SUPPLY, 0, {24, 21}, 4, 3);
    const std::uint32_t plain = supply({22, 20}, FARM, 0, {22, 20}, 5, 0);
    // The building is 21 away though its pile lies right beside the ship: for warships the
    // building's distance decides.
    const std::uint32_t beyond = supply({41, 20}, SUPPLY, 0, {20, 21}, 5, 0);
    // In range and with a pile beside the ship, but owned by an enemy.
    const std::uint32_t foreign = supply({20, 22}, SUPPLY, 1, {20, 21}, 5, 0);
    w.tick = 20;
    w.siege_shots();
    // Only the nearest pile is used, though it has a single good beyond its promises.
    EXPECT_EQ(w.vehicles[ship].ammo, 5);
    EXPECT_EQ(w.building(near)->piles[0].amount, 3);
    for (const std::uint32_t b : {far, plain, beyond, foreign})
        EXPECT_EQ(w.building(b)->piles[0].amount, 5) << b;
    // The near pile now holds 3 goods, all promised, so it is passed over. The far one gives a
    // single good, because from 5 shots a second would exceed 10.
    w.tick = 40;
    w.siege_shots();
    EXPECT_EQ(w.vehicles[ship].ammo, 9);
    EXPECT_EQ(w.building(far)->piles[0].amount, 4);
}

// ---- building sieges ----

TEST(SiegeTarget, ChoosesBuildingsByClassRaceOwnerAndReach) {
    // The fort at (20, 20) has builder places (20, 22) and (22, 20); the farm, without a list, (20, 22).
    struct Case {
        const char* name;
        std::uint8_t unit;
        grid::Pos unit_at;
        std::uint8_t kind;
        std::uint8_t owner;
        bool done;
        EnemySearch::Kind expected;
    };
    using K = EnemySearch::Kind;
    const Case cases[] = {
        {"a saboteur on a builder place", SABOTEUR, {20, 22}, FORT, 1, true, K::InReach},
        {"a saboteur on a place of any building", SABOTEUR, {20, 22}, FARM, 1, true, K::InReach},
        {"a saboteur one off the place", SABOTEUR, {20, 23}, FORT, 1, true, K::Approach},
        {"a saboteur beyond the near radius", SABOTEUR, {20, 36}, FORT, 1, true, K::None},
        {"a saboteur with a place within 12", SABOTEUR, {20, 33}, FORT, 1, true, K::Approach},
        {"own building", SABOTEUR, {20, 22}, FORT, 0, true, K::None},
        {"allied building", SABOTEUR, {20, 22}, FORT, 2, true, K::None},
        {"construction site", SABOTEUR, {20, 22}, FORT, 1, false, K::None},
        {"dark-tribe building, saboteur", SABOTEUR, {20, 22}, FARM, 3, true, K::None},
        {"dark-tribe building, axe warrior", AXE, {20, 22}, FORT, 3, true, K::None},
        {"an axe warrior within 2 of a place", AXE, {20, 24}, FORT, 1, true, K::InReach},
        {"an axe warrior 3 from the places", AXE, {20, 25}, FORT, 1, true, K::Approach},
        {"an axe warrior takes military buildings only", AXE, {20, 22}, FARM, 1, true, K::None},
        {"beyond the search radius", AXE, {20, 42}, FORT, 1, true, K::None},
    };
    for (const Case& c : cases) {
        Siege s;
        World& w = s.w;
        const std::size_t b = put_building(w, c.kind, c.owner, {20, 20});
        w.buildings[b].done = c.done;
        const std::uint32_t id = w.buildings[b].id;
        const std::size_t unit = put_unit(w, c.unit, 0, c.unit_at);
        const SiegeSpec& spec = c.unit == SABOTEUR ? SABOTEUR_SIEGE : AXE_SIEGE;
        const EnemySearch found = w.siege_target(unit, spec);
        EXPECT_EQ(found.kind, c.expected) << c.name;
        // An id means something only when a building was found.
        if (c.expected != K::None) {
            EXPECT_EQ(found.id, id) << c.name;
        }
        // The separate reach check must agree with the search for the same unit, building and
        // spec, also where the owner or an unfinished site rules the building out.
        EXPECT_EQ(w.siege_in_reach(unit, id, spec), c.expected == K::InReach) << c.name;
    }
}

TEST(SiegeTarget, TheCheapestPlaceWinsAndCrowdedPlacesCostTheSaboteurMore) {
    Siege s;
    World& w = s.w;
    // Fort A's nearest place (20, 22) and fort B's place (16, 26) both lie 4 from the saboteur.
    const std::uint32_t a = w.buildings[put_building(w, FORT, 1, {20, 20})].id;
    const std::size_t b = put_building(w, FORT, 1, {14, 26});
    const std::uint32_t b_id = w.buildings[b].id;
    const std::size_t sab = put_unit(w, SABOTEUR, 0, {20, 26});
    const std::size_t axe = put_unit(w, AXE, 0, {20, 26});
    // The crowd count has one entry per cell and is filled by hand here, since no step runs to
    // count the units.
    w.crowd.count.assign(w.grid.cells(), 0);
    EXPECT_EQ(w.siege_target(sab, SABOTEUR_SIEGE), (EnemySearch{EnemySearch::Kind::Approach, a}))
        << "equal costs go to the lower id";

    // Two neighbours of A's place taken, and the place itself: 4 + 2 + 2 + 8. The saboteur's own cell
    // never counts.
    for (const grid::Pos p : {grid::Pos{20, 22}, grid::Pos{21, 22}, grid::Pos{19, 22}})
        w.crowd.count[w.grid.index(p)] = 1;
    // Two because saboteur and axe warrior share this cell. Were it counted, the place (20, 25)
    // next to it would cost more than its distance of 1.
    w.crowd.count[w.grid.index(grid::Pos{20, 26})] = 2;
    EXPECT_EQ(w.place_cost(sab, {20, 26}, {20, 22}, SABOTEUR_SIEGE), 16u);
    EXPECT_EQ(w.place_cost(sab, {20, 26}, {16, 26}, SABOTEUR_SIEGE), 4u);
    EXPECT_EQ(w.place_cost(sab, {20, 26}, {20, 25}, SABOTEUR_SIEGE), 1u + 0u) << "its own cell is no crowd";
    EXPECT_EQ(w.place_cost(axe, {20, 26}, {20, 22}, AXE_SIEGE), 4u) << "the axe warrior ignores crowds";
    // Crowding raises A's place to 16 against B's 4, so the saboteur switches, while the axe
    // warrior still sees equal costs and stays with the lower id.
    EXPECT_EQ(w.siege_target(sab, SABOTEUR_SIEGE), (EnemySearch{EnemySearch::Kind::Approach, b_id}));
    EXPECT_EQ(w.siege_target(axe, AXE_SIEGE), (EnemySearch{EnemySearch::Kind::Approach, a}));

    // The placement: of B's places (14, 28) costs 8 and (16, 26) 4.
    EXPECT_EQ(w.siege_place(sab, b, SABOTEUR_SIEGE), (grid::Pos{16, 26}));
    // A blocked place, or one beyond the place radius, is not priced.
    w.blocked[w.grid.index(grid::Pos{16, 26})] = true;
    EXPECT_EQ(w.place_cost(sab, {20, 26}, {16, 26}, SABOTEUR_SIEGE), std::nullopt);
    EXPECT_EQ(w.siege_place(sab, b, SABOTEUR_SIEGE), (grid::Pos{14, 28}));
    // The place is 9 away from the axe warrior, so the result is no price at all and not a high
    // one.
    EXPECT_EQ(w.place_cost(axe, {20, 26}, {20, 35}, AXE_SIEGE), std::nullopt);
}

// ---- a whole siege ----

// Two lines of war machines with their ammunition beside them and a row of forts behind each line.
World siege_field() {
    Siege s;
    World& w = s.w;
    for (std::uint8_t side = 0; side < 2; ++side)
        for (std::uint16_t k = 0; k < 4; ++k) {
            const auto y = static_cast<std::uint16_t>(10 + 8 * k);
            const auto front = static_cast<std::uint16_t>(side == 0 ? 16 : 30);
            const auto back = static_cast<std::uint16_t>(side == 0 ? 6 : 40);
            put_building(w, FORT, side, {back, y});
            const std::size_t m = put_machine(w, WAR_MACHINE, side, {front, y});
            w.vehicles[m].ammo = static_cast<std::uint8_t>(2 * k);
            w.add_stack(SHOT, 8, {front, static_cast<std::uint16_t>(y + 1)}, side);
            w.add_stack(SHOT, 8, {front, static_cast<std::uint16_t>(y + 2)}, side);
        }
    // A member of a local object is not moved implicitly on return, so the move is spelled out.
    return std::move(s.w);
}

// The clone is taken before the first step, and both worlds then run without further input, so a
// differing hash means that a step depends on something outside the cloned state.
TEST(SiegeScenario, TwoWorldsSideBySideKeepEqualStateAndMachinesNeverOverfill) {
    World a = siege_field();
    World b = a.clone();
    std::uint32_t shots = 0;
    for (int t = 0; t < 1200; ++t) {
        a.step();
        b.step();
        for (const Vehicle& v : a.vehicles) {
            ASSERT_LE(v.ammo, CAPACITY);
            // After a step the tick is the one just run, so a shot is counted once. A machine that
            // fires and is destroyed in the same step is missed, which makes this a lower bound.
            if (v.fired == a.tick) ++shots;
        }
        // Comparing every 100 ticks narrows a divergence down to that span; the check after the
        // loop covers the last stretch.
        if (t % 100 == 0) {
            ASSERT_EQ(a.state_hash(), b.state_hash()) << "tick " << a.tick;
        }
    }
    EXPECT_EQ(a.state_hash(), b.state_hash());
    // Equal hashes would also come from two worlds in which nothing happens, so shots and at least
    // one destruction are required.
    EXPECT_GT(shots, 10u);
    EXPECT_GT(a.players[0].destroyed + a.players[1].destroyed, 0u);
}

}  // namespace
}  // namespace qx::sim
