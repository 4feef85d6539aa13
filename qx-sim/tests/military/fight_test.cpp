// Fights: the fight step of one unit (blows, targets, walks, the end of a fight, shamans' orders), the
// periodic target check, soldier orders and target positions, and a battle of two armies.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "military/combat_fixture.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim::testing {
namespace {

using fight::BOWMAN;
using fight::SHAMAN;
using fight::SWORDSMAN;
using fight::WORKER;
constexpr std::uint16_t SWING = fight::FIGHT_ANIM, SHOOT = fight::SHOOT_ANIM, ENSLAVE = 44;
// CROP and ROCK are objects on the map, IRON and BOARD goods, HALL a building kind. Only CROP is
// marked in cut_crop, so ROCK serves as the object that the rot has to leave alone.
constexpr std::uint8_t CROP = 50, ROCK = 51, IRON = 7, BOARD = 8, HALL = 90;

// The combat rules with a shot longer than a blow may last, the shamans' enslaving, the goods and the hall
// of their orders, and a crop.
struct FightRules : fight::CombatRules {
    FightRules() {
        // The shot has to be longer than 31 ticks, the most a fight step gives a blow, or the
        // manakopter test could not see the cut.
        set_anim_length(SHOOT, 40);
        enslave_anim = ENSLAVE;
        // With this armour a bowman's 8 damage takes 6 from a manakopter: 9 hp fall to 3, and the
        // second shot brings it down.
        manakopter_armor = 2;
        iron_bar_good = IRON;
        founding_goods[0] = BOARD;
        manakopter_hall_kind = HALL;
        cut_crop[CROP] = true;
        // Fighters go where the fight leads them, off their player's land.
        for (const std::uint8_t k : {SWORDSMAN, BOWMAN, SHAMAN})
            roaming[k] = true;
    }
};

// Builds a square map of n rows of n open cells. Tests overwrite single characters to block cells
// before handing the rows to arena.
std::vector<std::string> open_map(std::size_t n) {
    return std::vector<std::string>(n, std::string(n, '.'));
}

// Two hostile players of full strength on open land.
World arena(std::shared_ptr<FightRules> rules = std::make_shared<FightRules>(),
            const std::vector<std::string>& rows = open_map(32)) {
    // The default argument is evaluated anew at each call, so worlds built without explicit rules
    // do not share them. A test that changes its rules passes its own pointer.
    World w = fight::combat_world(rows, 2, rules);
    w.strength = {256, 256};
    return w;
}

// A handle that keeps the id and looks the unit up at each use, because indices and references
// into veskers do not last when units are added or removed. It points to the world, so the world
// must stay where it is, and the unit must still exist: at() dereferences the lookup without a
// check.
struct Unit {
    World* w;
    std::uint32_t id;
    std::size_t at() const { return *w->vesker_index(id); }
    Vesker& v() const { return w->veskers[at()]; }
};

Unit put(World& w, std::uint8_t kind, std::uint8_t player, grid::Pos at) {
    return {&w, w.add_vesker(kind, player, at.x, at.y)};
}

// The unit is about to land a blow on the target: its next fight step acts.
void striking(const Unit& u, const Unit& target) {
    // A timer of 1 runs out in the very next fight_tick, and striking makes that call land the
    // blow. The guard is the unit's own cell, so it already stands at its post.
    u.v().task = task::Fight{.guard = u.v().pos, .target = target.id, .timer = 1, .striking = true};
}

// ---- the fight step ----

TEST(FightTick, TheTimerRunsDownThenTheBlowLandsAndTheNextOneStarts) {
    World w = arena();
    const Unit a = put(w, SWORDSMAN, 0, {5, 5});
    const Unit b = put(w, SWORDSMAN, 1, {6, 5});
    // Five calls are needed: the first four take the timer from 5 to 1 and change nothing else
    // checked here, the fifth lands the blow.
    a.v().task = task::Fight{.guard = {5, 5}, .target = b.id, .timer = 5, .striking = true};
    a.v().effects[4] = 900;
    // The tests call fight_tick directly, so the clock stands still unless it is set by hand. The
    // odd value shows that last_blow takes the current tick.
    w.tick = 77;
    for (int call = 0; call < 4; ++call)
        w.fight_tick(a.at());
    EXPECT_EQ(std::get<task::Fight>(a.v().task).timer, 1);
    EXPECT_EQ(b.v().hurt, 0);
    EXPECT_EQ(a.v().effects[4], 900u);

    w.fight_tick(a.at());
    EXPECT_EQ(b.v().hurt, 10);
    EXPECT_EQ(a.v().effects[4], 0u) << "striking ends the unit's protection";
    // The blow and the start of the next one happen in the same call: striking stays set and the
    // timer is at 8 again, with no idle tick between.
    EXPECT_EQ(a.v().task, (Task{task::Fight{.guard = {5, 5}, .target = b.id, .timer = 8, .striking = true}}));
    EXPECT_EQ(a.v().anim, SWING);
    EXPECT_EQ(a.v().dir, grid::Dir::East);
    EXPECT_EQ(w.last_blow, 77u);
}

TEST(FightTick, ABlowOnATargetThatWalkedOffDealsNothingAndTheUnitFollows) {
    World w = arena();
    const Unit a = put(w, SWORDSMAN, 0, {5, 5});
    const Unit b = put(w, SWORDSMAN, 1, {6, 5});
    striking(a, b);
    b.v().pos = {15, 5};
    // The target was moved by hand, so the index of units by map block has to be rebuilt before
    // the step may rely on it.
    w.rebuild_units();
    w.fight_tick(a.at());
    EXPECT_EQ(b.v().hurt, 0);
    // The missed blow clears both timer and striking but keeps the target, so the unit goes over
    // from hitting to following.
    EXPECT_EQ(a.v().task, (Task{task::Fight{.guard = {5, 5}, .target = b.id}}));
    EXPECT_EQ(a.v().anim, std::nullopt);
    // The target is ten cells away, yet only two steps are stored, so a target that keeps moving
    // is not chased along a stale path.
    EXPECT_EQ(a.v().path.size(), 2u) << "the walk is planned again every two steps";
}

TEST(FightTick, AnUnreachableTargetMakesTheUnitWait30Ticks) {
    std::vector<std::string> rows = open_map(32);
    // Blocks a 7 by 7 square except its centre. The enemy stands there with three blocked cells on
    // each side, eight cells from the swordsman, so no walk brings the two next to each other.
    for (int y = 3; y <= 9; ++y)
        for (int x = 10; x <= 16; ++x)
            rows[y][x] = (x == 13 && y == 6) ? '.' : '#';
    World w = arena(std::make_shared<FightRules>(), rows);
    const Unit a = put(w, SWORDSMAN, 0, {5, 6});
    const Unit b = put(w, SWORDSMAN, 1, {13, 6});
    a.v().task = task::Fight{.guard = {5, 6}};
    w.rebuild_units();
    w.fight_tick(a.at());
    // The unit keeps neither the target nor a path, only the wait. The pause spares a fresh path
    // search on each tick.
    EXPECT_EQ(a.v().task, (Task{task::Fight{.guard = {5, 6}, .timer = 30}}));
    // 29 calls take the timer from 30 to 1. The call after them searches again and, finding no
    // way, sets 30 once more.
    for (int call = 0; call < 29; ++call)
        w.fight_tick(a.at());
    EXPECT_EQ(std::get<task::Fight>(a.v().task).timer, 1);
    EXPECT_EQ(b.v().hurt, 0);
    w.fight_tick(a.at());
    EXPECT_EQ(std::get<task::Fight>(a.v().task).timer, 30) << "searched again, and again no way";
}

TEST(FightTick, WithNoEnemyLeftTheUnitWalksBackToItsPostOrTurnsIdle) {
    World w = arena();
    const Unit away = put(w, SWORDSMAN, 0, {5, 5});
    const Unit home = put(w, SWORDSMAN, 0, {20, 20});
    // No unit has the id 12345, which stands for a target that has vanished in mid-fight. The post
    // is four cells off, so this unit has to walk back, while the other already stands on its
    // guard cell.
    away.v().task = task::Fight{.guard = {9, 5}, .target = 12345, .timer = 0, .striking = true};
    home.v().task = task::Fight{.guard = {20, 20}};
    w.rebuild_units();
    w.fight_tick(away.at());
    w.fight_tick(home.at());
    // On the way back the task is still a fight with only the guard left in it. It turns into Idle
    // at the post, as the second unit shows.
    EXPECT_EQ(away.v().task, (Task{task::Fight{.guard = {9, 5}}}));
    EXPECT_FALSE(away.v().path.empty());
    EXPECT_TRUE(home.v().task.is<task::Idle>());
    EXPECT_FALSE(home.v().walk_only);
}

TEST(FightTick, BowmenBringDownManakoptersAndThoseAboardDie) {
    World w = arena();
    const Unit bow = put(w, BOWMAN, 0, {5, 5});
    const Unit aboard = put(w, SWORDSMAN, 1, {9, 5});
    const Unit boarding = put(w, SWORDSMAN, 1, {20, 20});
    const std::uint32_t copter = w.new_id();
    // A fight's target may be the id of a unit or of a manakopter; the step has to look in both
    // places.
    w.manakopters.push_back(Manakopter{.id = copter, .player = 1, .pos = {9, 5}, .hp = 9});
    // A passenger is hidden and carries the manakopter's id in its task, which is how the crash
    // finds it. The other soldier is still on the ground on its way to board, so it loses its task
    // but not its life.
    aboard.v().visible = false;
    aboard.v().task = task::Aboard{copter};
    boarding.v().task = task::Board{copter};
    bow.v().task = task::Fight{.guard = {5, 5}, .target = copter, .timer = 1, .striking = true};
    w.rebuild_units();

    w.fight_tick(bow.at());
    EXPECT_EQ(w.manakopters.at(0).hp, 3) << "8 less the armour of 2";
    EXPECT_EQ(std::get<task::Fight>(bow.v().task).timer, 31) << "a 40-tick shot is cut to 31";
    EXPECT_EQ(bow.v().anim, SHOOT);

    // Skips the 31 ticks of waiting so that the second shot lands at once. It meets 3 hp with 6
    // damage.
    std::get<task::Fight>(bow.v().task).timer = 1;
    w.tick = 40;
    w.fight_tick(bow.at());
    EXPECT_TRUE(w.manakopters.empty());
    EXPECT_EQ(w.dead, (std::vector<std::uint32_t>{aboard.id}));
    EXPECT_TRUE(boarding.v().task.is<task::Idle>());
    // One effect after two shots: the hit that left the manakopter flying added none. The crash
    // effect starts at tick 40 and ends at 70, so it lasts 30 ticks.
    ASSERT_EQ(w.effects.size(), 1u);
    EXPECT_EQ(w.effects[0].kind, 114);
    EXPECT_EQ(w.effects[0].sound, 101);
    EXPECT_EQ(w.effects[0].pos, (grid::Pos{9, 5}));
    EXPECT_EQ(w.effects[0].end, 70u);
}

TEST(FightTick, AShamanEnslavesOnlyWithManaForIt) {
    // Enslaving costs 10, and spent may not pass 100. From 95 it would reach 105, so nothing
    // happens; from 90 it reaches exactly 100, which is still allowed.
    for (const std::uint16_t spent : {std::uint16_t{95}, std::uint16_t{90}}) {
        SCOPED_TRACE(spent);
        World w = arena();
        const Unit shaman = put(w, SHAMAN, 0, {5, 5});
        const Unit worker = put(w, WORKER, 1, {7, 5});
        shaman.v().spent = spent;
        striking(shaman, worker);
        w.tick = 10;
        w.fight_tick(shaman.at());
        if (spent == 95) {
            EXPECT_TRUE(w.enslavements.empty());
            EXPECT_EQ(shaman.v().spent, 95);
            continue;
        }
        EXPECT_EQ(shaman.v().spent, 100);
        ASSERT_EQ(w.enslavements.size(), 1u);
        // The spell is only booked here: it falls due at tick 15, five after the cast at 10, and
        // names the target, the shaman and the shaman's player. Its effect starts at the same tick
        // on the worker's cell.
        EXPECT_EQ(w.enslavements[0],
                  std::make_tuple(std::uint64_t{15}, worker.id, shaman.id, std::uint8_t{0}));
        ASSERT_EQ(w.effects.size(), 1u);
        EXPECT_EQ(w.effects[0].kind, 76);
        EXPECT_EQ(w.effects[0].start, 15u);
        EXPECT_EQ(w.effects[0].pos, (grid::Pos{7, 5}));
    }
}

// ---- the shamans' orders once nothing is left to fight ----

struct IdleShaman {
    // The world has to be declared before the unit, since members are initialised in that order
    // and put needs a finished world. The unit keeps a pointer to this member, so the struct must
    // not be copied or moved.
    World w = arena();
    Unit shaman = put(w, SHAMAN, 0, {5, 5});
    IdleShaman() {
        // The shaman stands on its own guard cell with no enemy on the map, so the next fight step
        // ends the fight and turns to the order cell.
        shaman.v().task = task::Fight{.guard = {5, 5}};
        shaman.v().order_at = grid::Pos{12, 12};
        w.tick = 50;
    }
};

TEST(ShamanOrders, GoodsOnTheOrderCellGoToTheHallUpToTheirReservedPart) {
    IdleShaman s;
    World& w = s.w;
    Building hall;
    hall.id = w.new_id();
    hall.kind = HALL;
    hall.done = true;
    hall.pos = {25, 25};
    hall.dark = DarkHouse{dark_house::Hall{}};
    w.buildings.push_back(hall);
    w.add_stack(IRON, 5, {12, 12}, 0);
    // Of the 5 iron bars 2 are reserved, so 3 may go. They arrive in slot 2 of the hall's stock,
    // and the stack stays on the map with the reserved 2.
    w.stacks.back().reserved = 2;
    w.rebuild_units();
    w.fight_tick(s.shaman.at());
    EXPECT_TRUE(s.shaman.v().task.is<task::Idle>());
    EXPECT_EQ(w.stacks.at(0).amount, 2);
    EXPECT_EQ(std::get<dark_house::Hall>(*w.buildings[0].dark).hall.stock,
              (std::array<std::uint8_t, 3>{0, 0, 3}));
    // The teleport costs 15 however many goods it moves: 3 bars here and 4 boards below cost the
    // same, which makes 30 after both.
    EXPECT_EQ(s.shaman.v().spent, 15);
    // A spell that was cast uses up its order. Otherwise the shaman would cast it again after its
    // next fight.
    EXPECT_EQ(s.shaman.v().order_at, std::nullopt);
    // The teleport's own effect, then the spell's target effect of the dark tribe's spell 7.
    ASSERT_EQ(w.effects.size(), 2u);
    EXPECT_EQ(w.effects[0].kind, 102);
    EXPECT_EQ(w.effects[0].sound, 63);
    EXPECT_EQ(w.effects[1].kind, 102);
    EXPECT_EQ(w.effects[1].sound, 0);
    EXPECT_EQ(w.effects[1].pos, w.effects[0].pos);

    // Boards fill slot 1, and a stack left with nothing is gone.
    w.stacks.clear();
    w.add_stack(BOARD, 4, {12, 12}, 0);
    s.shaman.v().order_at = grid::Pos{12, 12};
    s.shaman.v().task = task::Fight{.guard = {5, 5}};
    w.fight_tick(s.shaman.at());
    EXPECT_TRUE(w.stacks.empty());
    EXPECT_EQ(std::get<dark_house::Hall>(*w.buildings[0].dark).hall.stock,
              (std::array<std::uint8_t, 3>{0, 4, 3}));
    EXPECT_EQ(s.shaman.v().spent, 30);
}

TEST(ShamanOrders, RotClearsTheCropsOfTheArea) {
    auto rules = std::make_shared<FightRules>();
    // The four crops lie 0, 1, 2 and 3 cells from the order cell, so a radius of 2 includes its
    // edge and leaves just the last one standing.
    rules->rot_radius = 2;
    IdleShaman s;
    World& w = s.w;
    w.rules = rules;
    const grid::Pos crops[] = {{12, 12}, {13, 12}, {12, 14}, {12, 15}};
    for (const grid::Pos p : crops) {
        w.grid.object[w.grid.index(p)] = CROP;
        // Growth is kept apart from the object, so clearing a crop has to reset both; a leftover
        // value would pass to whatever is planted there next.
        w.growth[w.grid.index(p)] = 400;
    }
    // The rock is one cell from the centre, well inside the radius, so only its missing cut_crop
    // mark can save it.
    w.grid.object[w.grid.index(grid::Pos{11, 12})] = ROCK;
    w.rebuild_units();
    w.fight_tick(s.shaman.at());
    for (const grid::Pos p : crops) {
        const bool inside = grid::distance(p, grid::Pos{12, 12}) <= 2;
        EXPECT_EQ(w.grid.object[w.grid.index(p)], inside ? 0 : CROP) << p.x << "," << p.y;
        EXPECT_EQ(w.growth[w.grid.index(p)], inside ? 0 : 400);
    }
    EXPECT_EQ(w.grid.object[w.grid.index(grid::Pos{11, 12})], ROCK);
    EXPECT_EQ(s.shaman.v().spent, 20);
    // The rot's own effect, then the spell's target effect of the dark tribe's spell 2.
    ASSERT_EQ(w.effects.size(), 2u);
    EXPECT_EQ(w.effects[0].kind, 101);
    EXPECT_EQ(w.effects[0].sound, 59);
    EXPECT_EQ(w.effects[1].kind, 101);
    EXPECT_EQ(w.effects[1].sound, 0);

    // Without mana left the order waits.
    s.shaman.v().order_at = grid::Pos{12, 12};
    // The rot costs 20 and nothing is left of the 100. Unlike a cast spell, the refused one keeps
    // its order cell for a later try.
    s.shaman.v().spent = 100;
    s.shaman.v().task = task::Fight{.guard = {5, 5}};
    w.fight_tick(s.shaman.at());
    EXPECT_EQ(w.effects.size(), 2u);
    EXPECT_EQ(s.shaman.v().order_at, (grid::Pos{12, 12}));
}

// ---- the periodic target check ----

// A swordsman with id 7 checks at ticks 23, 53, ...; an enemy coming at tick 24 is taken up at 53.
TEST(TargetCheck, IdleUnitsTakeUpEnemiesAtTheirStaggeredTicks) {
    struct Case {
        const char* name;
        std::size_t effect_slot;  // 0: none
        std::uint64_t taken;      // 0: never
    };
    const Case cases[] = {{"free", 0, 53}, {"frozen", 1, 0}, {"halted", 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = arena();
        // Fixes the id, since a unit's check falls due when tick plus id is a multiple of 30: 23 +
        // 7 = 30 and 53 + 7 = 60. The units added later get 8 and 9.
        w.next_id = 7;
        const Unit a = put(w, SWORDSMAN, 0, {5, 5});
        ASSERT_EQ(a.id, 7u);
        // The slot holds the tick at which the effect ends. 1000 lies beyond the loop, so the unit
        // is held back at each of its checks.
        if (c.effect_slot != 0) a.v().effects[c.effect_slot] = 1000;
        std::uint64_t taken = 0;
        for (std::uint64_t t = 20; t < 90 && taken == 0; ++t) {
            w.tick = t;
            if (t == 24) {
                // The worker is nearer, three cells against four, but the soldier with id 9 is the
                // expected target.
                put(w, WORKER, 1, {8, 5});
                put(w, SWORDSMAN, 1, {9, 5});
            }
            w.rebuild_units();
            w.tick_fights();
            if (const auto* f = std::get_if<task::Fight>(&a.v().task); f && f->target != 0) taken = t;
        }
        EXPECT_EQ(taken, c.taken);
        if (taken != 0) {
            EXPECT_EQ(std::get<task::Fight>(a.v().task), (task::Fight{.guard = {5, 5}, .target = 9}));
        }
    }
}

TEST(TargetCheck, WalkersUnderOrdersTurnToEnemiesUnlessForced) {
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced);
        World w = arena();
        const Unit a = put(w, SWORDSMAN, 0, {5, 5});
        const Unit enemy = put(w, SWORDSMAN, 1, {12, 5});
        ASSERT_TRUE(w.order_soldier_at(a.at(), 25, 5, 25, 5));
        // Set after the order, so both runs start from the same walk and differ in this flag
        // alone.
        a.v().walk_only = forced;
        // Makes tick plus id equal to 30, so the unit's check is due in this one call.
        w.tick = 30 - a.id;
        w.rebuild_units();
        w.tick_fights();
        if (forced) {
            EXPECT_EQ(std::get<task::Fight>(a.v().task).target, 0u);
            EXPECT_GT(a.v().path.size(), 1u);
        } else {
            // The guard stays the ordered cell, not the place where the enemy was met, so the unit
            // goes on to its goal after the fight.
            EXPECT_EQ(a.v().task, (Task{task::Fight{.guard = {25, 5}, .target = enemy.id}}));
            EXPECT_EQ(a.v().path.size(), 1u) << "the walk stops after its next step";
        }
    }
}

TEST(TargetCheck, IdleWorkersNeverFightAndShamansRefillOnDarkLand) {
    World w = arena();
    const Unit worker = put(w, WORKER, 0, {5, 5});
    put(w, SWORDSMAN, 1, {6, 5});
    const Unit shaman = put(w, SHAMAN, 0, {20, 20});
    const Unit prey = put(w, WORKER, 1, {22, 20});
    shaman.v().spent = 100;
    // Thirty ticks in a row hold one check for each unit whatever its id, so an idle unit
    // afterwards was really passed over.
    for (std::uint64_t t = 1; t <= 30; ++t) {
        w.tick = t;
        w.rebuild_units();
        w.tick_fights();
    }
    EXPECT_TRUE(worker.v().task.is<task::Idle>());
    EXPECT_TRUE(shaman.v().task.is<task::Idle>()) << "no mana, no enslaving";

    // Dark land under the shaman's own cell is what refills it. With spent back at 0 the worker
    // two cells away, ignored before, becomes its target.
    w.dark[w.grid.index(grid::Pos{20, 20})] = true;
    for (std::uint64_t t = 31; t <= 60; ++t) {
        w.tick = t;
        w.rebuild_units();
        w.tick_fights();
    }
    EXPECT_EQ(shaman.v().spent, 0);
    EXPECT_EQ(shaman.v().task, (Task{task::Fight{.guard = {20, 20}, .target = prey.id}}));
}

// ---- orders ----

TEST(OrderSoldier, AnOrderIsAFightWithThePostAsGuard) {
    std::vector<std::string> rows = open_map(32);
    // Blocks a whole row, which cuts the map in two: cells below it exist and are open but cannot
    // be reached.
    rows[20] = std::string(32, '#');
    World w = arena(std::make_shared<FightRules>(), rows);
    const Unit sword = put(w, SWORDSMAN, 0, {5, 5});
    const Unit shaman = put(w, SHAMAN, 0, {6, 5});

    EXPECT_FALSE(w.order_soldier_at(sword.at(), 40, 5, 10, 5)) << "a cell off the map";
    // Here the first pair is on the map and the second is not, so each pair is checked for itself.
    EXPECT_FALSE(w.order_soldier_at(sword.at(), 10, 5, 10, 40));
    EXPECT_FALSE(w.order_soldier_at(sword.at(), 10, 25, 10, 25)) << "across the water";
    // A refused order must leave the unit as it was; the three refusals above changed neither task
    // nor path.
    EXPECT_TRUE(sword.v().task.is<task::Idle>());
    EXPECT_TRUE(sword.v().path.empty());

    ASSERT_TRUE(w.order_soldier_at(sword.at(), 12, 9, 12, 9));
    EXPECT_EQ(sword.v().task, (Task{task::Fight{.guard = {12, 9}}}));
    EXPECT_FALSE(sword.v().path.empty());
    EXPECT_EQ(sword.v().order_at, std::nullopt) << "only shamans keep their order cell";

    ASSERT_TRUE(w.order_soldier_at(shaman.at(), 14, 9, 14, 9));
    EXPECT_EQ(shaman.v().order_at, (grid::Pos{14, 9}));
}

// A click on an own building's blocked cell asks its garrison to take the soldier; the unit never walks
// there instead.
TEST(OrderSoldier, AClickOnAnOwnBuildingGoesToItsGarrison) {
    auto rules = std::make_shared<FightRules>();
    rules->add_building(0, 20).soldier_places = 4;
    std::vector<std::string> rows = open_map(32);
    rows[10][10] = '~';
    World w = arena(rules, rows);
    Building tower;
    tower.id = w.new_id();
    tower.kind = 20;
    tower.done = true;
    tower.pos = {10, 10};
    w.buildings.push_back(tower);
    // Territory holds the number of the owning player. This value alone decides between asking the
    // garrison and walking: with 1 in its place, further down, the same click is accepted.
    w.territory[w.grid.index(grid::Pos{10, 10})] = 0;
    const Unit sword = put(w, SWORDSMAN, 0, {5, 5});
    EXPECT_FALSE(w.order_soldier_at(sword.at(), 10, 10, 10, 10)) << "no place is free";
    EXPECT_TRUE(sword.v().task.is<task::Idle>());
    EXPECT_TRUE(sword.v().path.empty());
    EXPECT_EQ(w.buildings[0].garrison_target, (std::array<std::uint8_t, 2>{0, 0}));

    // On another player's land the same click is a walk.
    w.territory[w.grid.index(grid::Pos{10, 10})] = 1;
    EXPECT_TRUE(w.order_soldier_at(sword.at(), 10, 10, 10, 10));
}

// ---- where targets stand, and who is near ----

TEST(TargetPos, UnitsVehiclesAndManakoptersByValidity) {
    World w = arena();
    const Unit bow = put(w, BOWMAN, 0, {5, 5});
    const Unit sword = put(w, SWORDSMAN, 0, {6, 5});
    const Unit enemy = put(w, SWORDSMAN, 1, {9, 9});
    const Unit friend_ = put(w, SWORDSMAN, 0, {8, 8});
    const std::uint32_t copter = w.new_id();
    w.manakopters.push_back(Manakopter{.id = copter, .player = 1, .pos = {12, 5}, .hp = 5});
    // An empty result covers each kind of target that may not be fought: friends, id 0 for no
    // target, unknown ids, manakopters for a swordsman, and those with no hp left.
    EXPECT_EQ(w.target_pos(bow.at(), enemy.id), (grid::Pos{9, 9}));
    EXPECT_EQ(w.target_pos(bow.at(), friend_.id), std::nullopt);
    EXPECT_EQ(w.target_pos(bow.at(), 0), std::nullopt);
    EXPECT_EQ(w.target_pos(bow.at(), 999), std::nullopt);
    EXPECT_EQ(w.target_pos(bow.at(), copter), (grid::Pos{12, 5}));
    EXPECT_EQ(w.target_pos(sword.at(), copter), std::nullopt) << "only bowmen shoot at manakopters";
    w.manakopters[0].hp = 0;
    EXPECT_EQ(w.target_pos(bow.at(), copter), std::nullopt);
    // The unit is still in veskers at this point. Being listed in dead is enough to end its use as
    // a target, so nobody strikes it again before it is removed.
    w.dead.push_back(enemy.id);
    EXPECT_EQ(w.target_pos(bow.at(), enemy.id), std::nullopt);
}

TEST(EnemyMilitary, OnlyVisibleEnemySoldiersWithinTheRadiusCount) {
    struct Case {
        const char* name;
        std::uint8_t kind;
        std::uint8_t player;
        std::uint8_t team;
        bool visible;
        std::uint32_t radius;
        bool found;
    };
    // The search is made for player 0 around (10, 10) and the unit stands at (15, 10), five cells
    // off: radius 5 finds it, 4 does not. An ally is another player on the same team.
    const Case cases[] = {
        {"enemy soldier at 5", SWORDSMAN, 1, 1, true, 6, true},
        {"just out of reach", SWORDSMAN, 1, 1, true, 4, false},
        {"exactly at the radius", BOWMAN, 1, 1, true, 5, true},
        {"an ally", SWORDSMAN, 1, 0, true, 6, false},
        {"an own soldier", SWORDSMAN, 0, 0, true, 6, false},
        {"an enemy worker", WORKER, 1, 1, true, 6, false},
        {"an unseen enemy", SWORDSMAN, 1, 1, false, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = arena();
        w.players[1].team = c.team;
        const Unit u = put(w, c.kind, c.player, {15, 10});
        u.v().visible = c.visible;
        w.rebuild_units();
        EXPECT_EQ(w.enemy_military_within(0, 10, 10, c.radius), c.found);
    }
}

TEST(Signs, ANewSignReplacesTheCellsOldOneAndExpiresFromItsPlacement) {
    auto rules = std::make_shared<FightRules>();
    rules->sign_objects = {60};
    World w = arena(rules);
    w.tick = 100;
    w.add_sign({3, 3});
    w.add_sign({4, 4});
    w.tick = 200;
    w.add_sign({3, 3});
    // A sign lasts 6760 ticks: 100 + 6760 = 6860 and 200 + 6760 = 6960. The renewed sign is taken
    // out and added at the end, which keeps the list in order of expiry.
    EXPECT_EQ(w.signs, (std::vector<std::pair<grid::Pos, std::uint64_t>>{{{4, 4}, 6860}, {{3, 3}, 6960}}));
    w.grid.object[w.grid.index(grid::Pos{4, 4})] = 60;
    w.grid.object[w.grid.index(grid::Pos{3, 3})] = 60;
    // Exactly the end tick of the first sign, so a sign goes at that tick and not one later. Its
    // object leaves the map with it.
    w.tick = 6860;
    w.expire_signs();
    EXPECT_EQ(w.signs.size(), 1u);
    EXPECT_EQ(w.grid.object[w.grid.index(grid::Pos{4, 4})], 0);
    EXPECT_EQ(w.grid.object[w.grid.index(grid::Pos{3, 3})], 60);
}

// ---- a battle ----

// 20 swordsmen and 10 bowmen a side, sent at each other across a 64 x 64 map; two worlds side by side.
World battle() {
    auto rules = std::make_shared<FightRules>();
    rules->set_unit_values(SWORDSMAN, {.health = 40, .damage = 10});
    rules->set_unit_values(BOWMAN, {.health = 30, .damage = 6});
    World w = arena(rules, open_map(64));
    // Both worlds have to start from the same random state, or their hashes would part at the
    // first draw.
    w.rng.state = 0x5EED;
    for (std::uint8_t side = 0; side < 2; ++side)
        for (int k = 0; k < 30; ++k) {
            // Each unit gets a row of its own, 15 to 44, in columns 6 to 8 or 55 to 57, so no two
            // start on one cell.
            const auto x = static_cast<std::uint16_t>(side == 0 ? 6 + k % 3 : 55 + k % 3);
            const auto y = static_cast<std::uint16_t>(15 + k);
            w.add_vesker(k < 20 ? SWORDSMAN : BOWMAN, side, x, y);
        }
    for (std::size_t i = 0; i < w.veskers.size(); ++i) {
        const grid::Pos at = w.veskers[i].pos;
        // Each goal lies beyond the middle of the map, 36 for the left side and 28 for the right,
        // so the armies must cross each other's way.
        const auto goal = static_cast<std::uint16_t>(w.veskers[i].player == 0 ? 36 : 28);
        // EXPECT rather than ASSERT, because a function that returns a value cannot use the fatal
        // form.
        EXPECT_TRUE(w.order_soldier_at(i, goal, at.y, goal, at.y));
    }
    return w;
}

// Checks that units are filed under the 16 by 16 block they stand in. With 4 blocks a row, a unit
// at (36, 20) belongs to block 4 * 1 + 2 = 6. The index is tested before it is used, since a stale
// one left by a removed unit would read past the end.
void expect_grid_fits(const World& w) {
    const std::size_t per_row = w.units.per_row;
    ASSERT_EQ(w.units.blocks.size(), per_row * per_row);
    for (std::size_t b = 0; b < w.units.blocks.size(); ++b)
        for (const std::uint32_t i : w.units.blocks[b]) {
            ASSERT_LT(i, w.veskers.size());
            const grid::Pos p = w.veskers[i].pos;
            EXPECT_EQ(per_row * (p.y / 16u) + p.x / 16u, b);
        }
}

TEST(Battle, TwoArmiesFightDeterministicallyAndTheDeadAreCountedOnce) {
    World a = battle();
    World b = battle();
    // Set on one world only, so the probe may read but not change anything; a change would make
    // the two hashes differ.
    a.arrival_probe = [](World& w, std::size_t) {
        const std::set<std::uint32_t> once(w.dead.begin(), w.dead.end());
        ASSERT_EQ(once.size(), w.dead.size()) << "an id stands twice in dead";
    };
    for (int t = 0; t < 1000; ++t) {
        a.step();
        b.step();
        // Compared after each tick, not once at the end, so a failure names the first tick at
        // which the worlds part.
        ASSERT_EQ(a.state_hash(), b.state_hash()) << "tick " << a.tick;
        expect_grid_fits(a);
        std::uint32_t kills = 0, losses = 0;
        for (const Player& p : a.players) {
            kills += p.kills;
            losses += p.losses;
        }
        ASSERT_EQ(kills, losses);
        // full_health wants an index, which the distance from the start of the vector gives.
        // Damage equal to full health already kills, hence the strict comparison.
        for (const Vesker& v : a.veskers)
            ASSERT_LT(v.hurt, a.full_health(static_cast<std::size_t>(&v - a.veskers.data())))
                << "a unit hurt to death outlived the combat stage";
        // A fatal failure in the helper or the probe only leaves that function, so the loop has to
        // stop itself or it would report the same fault for up to 1000 ticks.
        if (::testing::Test::HasFailure()) return;
    }
    std::size_t left[2] = {0, 0};
    for (const Vesker& v : a.veskers)
        ++left[v.player];
    EXPECT_GT(a.players[0].kills + a.players[1].kills, 0u);
    EXPECT_LT(left[0], 30u);
    EXPECT_LT(left[1], 30u);
    // Each side began with 30 units, so the losses must match the missing ones exactly; a death
    // counted twice would show here.
    EXPECT_EQ(a.players[0].losses, 30u - left[0]);
}

}  // namespace
}  // namespace qx::sim::testing
