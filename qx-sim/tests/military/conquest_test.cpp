// The conquest of forts: the door and who may batter it, the guard at the door, the capture search and the
// capture at arrival, the fort bowmen's shots and blows, and a running siege whose garrisons stay consistent.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "military/garrison_fixture.hpp"
#include "qx/sim/save/save.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim::testing::garrison {
namespace {

// Builds small worlds by hand and checks how a fort passes from one owner to the next. The fort
// tests force a door state on a FortWorld, advance it with fort_step() and read the building, its
// soldiers and their tasks; others call single rules such as blow() or tower_shots() directly. The
// scenarios at the end let World::step() run everything together. Order matters: the first fort
// step puts the door up, so tests that step first pull it down only afterwards. Units and
// buildings are held by index, which holds good only while nothing before them is removed.
constexpr std::uint16_t ATTACKED = 2448;
constexpr std::uint16_t CONQUERED_TEXT = 2462;

// A fort of player 1 at (8, 8) with its door at (8, 9) on a 24 x 24 map whose fort cell is blocked.
struct FortWorld {
    // Must stay declared before the index: members are initialised in declaration order, and the
    // constructor body places the fort in a world that already exists.
    World w;
    std::size_t fort;
    explicit FortWorld(std::size_t players = 2) : w(make(players)) {
        fort = put_building(w, FORT, 1, {8, 8});
    }
    // Static because it runs in the initialiser list, before the object is complete. Row and
    // column are both 8, so the blocked cell is the fort's own cell whichever way the rows are
    // read. The door cell (8, 9) stays open.
    static World make(std::size_t players) {
        std::vector<std::string> rows = open_land(24);
        rows[8][8] = '~';
        return garrison_world(rows, players);
    }
    // Looks the fort up anew on each call, so a reference never outlives a change of the building
    // list. Once the fort has fallen the index no longer names it, and b() and id() must not be
    // called.
    Building& b() { return w.buildings[fort]; }
    std::uint32_t id() { return b().id; }
    // One fort step at the next tick, on a fresh unit grid.
    void fort_step() {
        // The tick goes up first because the step stamps times with it: a step begun at tick 100
        // writes 101 into guard_since. The unit grid is rebuilt next, since tests place and change
        // units directly between steps and the search must find them where they stand now.
        ++w.tick;
        w.rebuild_units();
        w.capture_check();
    }
};

// ---- the door ----

TEST(FortDoor, OpensOnTheFirstStepOfAFinishedFort) {
    FortWorld f;
    const std::size_t site = put_building(f.w, FORT, 1, {16, 16});
    // The second fort differs from the first only in being unfinished, so the same single step
    // must open one door and leave the other at None.
    f.w.buildings[site].done = false;
    f.fort_step();
    EXPECT_EQ(f.b().fort.door, Door::Up);
    EXPECT_EQ(f.b().fort.door_hp, 50);
    EXPECT_EQ(f.w.buildings[site].fort.door, Door::None) << "not a fort before it is finished";
}

TEST(FortDoor, WhoMayBatterIt) {
    struct Case {
        const char* name;
        std::uint8_t kind;
        std::uint8_t player;
        Door door;
        // Read against tick 100, which the loop sets: 101 still shields the door and 100 no longer
        // does, so the shield holds only while this value is greater than the current tick.
        std::uint64_t safe_until;
        bool target;
    };
    const Case cases[] = {
        {"an enemy swordsman", SWORDSMAN, 0, Door::Up, 0, true},
        {"a guarded door", SWORDSMAN, 0, Door::Up, 101, false},
        {"the guard spell has run out", SWORDSMAN, 0, Door::Up, 100, true},
        {"a door already down", SWORDSMAN, 0, Door::Down, 0, false},
        {"a locked door", SWORDSMAN, 0, Door::Locked, 0, false},
        {"a bowman", BOWMAN, 0, Door::Up, 0, false},
        {"the owner's own swordsman", SWORDSMAN, 1, Door::Up, 0, false},
        {"an ally", SWORDSMAN, 2, Door::Up, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FortWorld f(3);
        // Player 2 joins the fort owner's team, which turns the last case into an ally. With three
        // players the attacker, player 0, stays an enemy of both.
        f.w.players[2].team = 1;
        f.w.tick = 100;
        f.b().fort.door = c.door;
        f.b().door_safe_until = c.safe_until;
        const std::size_t a = put_unit(f.w, c.kind, c.player, {8, 12});
        // The attacker stands three cells from the door. What comes back is the cell to batter,
        // the door at (8, 9) and not the fort's cell (8, 8), or nothing if this unit may not
        // strike it.
        const auto door = f.w.door_target(a, f.fort);
        EXPECT_EQ(door, c.target ? std::optional(grid::Pos{8, 9}) : std::nullopt);
    }
}

// ---- the guard ----

TEST(FortGuard, TheLastSwordsmanComesOutAndGoesBack45TicksLater) {
    FortWorld f;
    // Two swordsmen of different rank and a bowman. The later swordsman has to be picked, which
    // shows that the higher rank counts as a swordsman and that the bowman stays in while one is
    // there.
    const std::size_t first = put_inside(f.w, f.fort, SWORDSMAN);
    const std::size_t last = put_inside(f.w, f.fort, SWORDSMAN_2);
    const std::size_t bow = put_inside(f.w, f.fort, BOWMAN);
    const std::vector<std::uint32_t> places = f.b().places;
    // Starting at 99 makes the door open at tick 100 and the guard come out at 101, the number on
    // which the times below are built.
    f.w.tick = 99;
    f.fort_step();
    f.b().fort.door = Door::Down;
    f.b().fort.door_hp = 0;
    f.fort_step();
    // This reference serves only for the checks before the next step; after that the unit is
    // looked up by index again.
    const Vesker& g = f.w.veskers[last];
    EXPECT_EQ(g.task, (Task{task::Guard{f.id(), 0, 0, false}}));
    EXPECT_EQ(g.pos, (grid::Pos{8, 9}));
    EXPECT_TRUE(g.visible);
    EXPECT_EQ(g.dir, Dir::NorthWest) << "the fort's own cell is blocked";
    EXPECT_EQ(f.b().fort.guard, g.id);
    EXPECT_EQ(f.b().fort.guard_since, 101u);
    EXPECT_TRUE(f.w.veskers[first].task.is<task::Garrison>());
    EXPECT_TRUE(f.w.veskers[bow].task.is<task::Garrison>());
    EXPECT_EQ(f.b().places, places) << "the guard keeps its place";

    // Steps through ticks 102 to 145 and checks after each one, so a guard that goes home even one
    // tick before its 45 are over fails with the tick named.
    while (f.w.tick < 101 + 44) {
        f.fort_step();
        ASSERT_TRUE(f.w.veskers[last].task.is<task::Guard>()) << "tick " << f.w.tick;
    }
    // At most five more steps, ticks 146 to 150. The limit keeps a guard that never returns from
    // hanging the test: the loop then ends and the checks on its task fail instead.
    for (int k = 0; k < 5 && f.w.veskers[last].task.is<task::Guard>(); ++k)
        f.fort_step();
    EXPECT_LE(f.w.tick, 101u + 45 + 4) << "it looks again after 1 to 4 ticks";
    EXPECT_EQ(f.w.veskers[last].task, (Task{task::Garrison{f.id()}}));
    EXPECT_EQ(f.w.veskers[last].pos, (grid::Pos{8, 8}));
    EXPECT_EQ(f.w.veskers[last].dir, Dir::SouthEast) << "faces its place again";
    // The return does more than move the unit: the fort has no guard any more and the door stands
    // again with its full 50 points, so attackers have to start over.
    EXPECT_EQ(f.b().fort.guard, 0u);
    EXPECT_EQ(f.b().fort.door, Door::Up);
    EXPECT_EQ(f.b().fort.door_hp, 50);
}

TEST(FortGuard, ABowmanComesOutWhenNoSwordsmanIsInside) {
    FortWorld f;
    // The bowman is the only soldier, so he has to go; the test above shows him staying inside
    // when a swordsman is there to do it.
    const std::size_t bow = put_inside(f.w, f.fort, BOWMAN);
    f.fort_step();
    f.b().fort.door = Door::Down;
    f.fort_step();
    EXPECT_TRUE(f.w.veskers[bow].task.is<task::Guard>());
}

TEST(FortGuard, StrikesEnemiesNextToItOnlyOnItsSidesLand) {
    for (const bool foreign_land : {false, true}) {
        SCOPED_TRACE(foreign_land ? "the enemy stands on its own land" : "unowned land");
        FortWorld f;
        const std::size_t guard = put_inside(f.w, f.fort, SWORDSMAN);
        f.fort_step();
        f.b().fort.door = Door::Down;
        f.fort_step();
        ASSERT_TRUE(f.w.veskers[guard].task.is<task::Guard>());
        const std::size_t enemy = put_unit(f.w, SWORDSMAN, 0, {9, 10});  // south-east of the door
        // An effect slot holds the tick at which the effect ends. 1 << 30 lies far beyond any tick
        // reached here, so the enemy stays passive and whatever happens comes from the guard
        // alone.
        f.w.veskers[enemy].effects[4] = 1u << 30;                        // no fight of its own starts
        // Only this one cell changes hands, the one under the enemy's feet. The guard must then
        // leave its target at 0 although the enemy is just as near as in the other pass.
        if (foreign_land) f.w.territory[f.w.grid.index(grid::Pos{9, 10})] = 0;
        f.fort_step();
        const auto duty = std::get<task::Guard>(f.w.veskers[guard].task);
        if (foreign_land) {
            EXPECT_EQ(duty.target, 0u);
            continue;
        }
        EXPECT_EQ(duty.target, f.w.veskers[enemy].id);
        EXPECT_TRUE(duty.striking);
        // The timer starts at the full length of a blow, so on this step the enemy is chosen but
        // not yet hurt; the damage comes in the loop below.
        EXPECT_EQ(duty.timer, FIGHT_TICKS);
        EXPECT_EQ(f.w.veskers[guard].dir, Dir::SouthEast);
        // Runs until the blow lands. The bound of 200 ticks ends the loop if it never does, and
        // the check on the damage then reports it.
        while (f.w.veskers[enemy].hurt == 0 && f.w.tick < 200)
            f.fort_step();
        EXPECT_EQ(f.w.veskers[enemy].hurt, 10) << "the guard's damage, no bonus";
        // A landed blow sets guard_since to the current tick, so the 45 ticks of duty count again
        // from there and a guard that is fighting does not go home in between.
        EXPECT_EQ(f.b().fort.guard_since, f.w.tick);
    }
}

// Freeze, halt, teleport, convert and disarm take a guard from its duty, and with it out of the fort: the
// fort can be taken without it, and it does not die with its former fort.
TEST(FortGuard, ASpellThatTakesTheGuardTakesItOutOfTheFort) {
    struct Case {
        const char* name;
        std::uint8_t race, spell;
        // The cell the spell is aimed at. For teleport it is where the guard ends up, since the
        // cast names (8, 9) as its origin; for the other spells it is the door cell on which the
        // guard stands.
        grid::Pos at;
    };
    constexpr std::uint8_t VIKING = 1, MAYA = 2, TROJAN = 4;
    const Case cases[] = {
        {"freeze", VIKING, 4, {8, 9}}, {"halt", VIKING, 6, {8, 9}},   {"teleport", MAYA, 4, {16, 16}},
        {"convert", 0, 6, {8, 9}},     {"disarm", TROJAN, 6, {8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FortWorld f;
        const std::size_t guard = put_inside(f.w, f.fort, SWORDSMAN);
        const std::uint32_t id = f.w.veskers[guard].id;
        f.fort_step();
        f.b().fort.door = Door::Down;
        f.fort_step();
        ASSERT_TRUE(f.w.veskers[guard].task.is<task::Guard>());
        f.w.spell_effect(SpellCast{.player = 0,
                                   .race = c.race,
                                   .spell = c.spell,
                                   .from = {8, 9},
                                   .at = c.at,
                                   .amount = 1,
                                   .radius = 1,
                                   .duration = 280,
                                   .area = f.w.spell_points(c.at, 1)});
        ASSERT_FALSE(f.w.veskers[guard].task.is<task::Guard>());
        // The fort has three records of its guard: the soldier list, the place kept for it and the
        // guard id. All three must be cleared together, or the fort would still count as held by a
        // soldier who has left.
        EXPECT_TRUE(f.b().soldiers.empty());
        EXPECT_EQ(std::count(f.b().places.begin(), f.b().places.end(), id), 0);
        EXPECT_EQ(f.b().fort.guard, 0u);

        // With nobody left inside, an enemy at the door walks in and takes the fort.
        const std::size_t taker = put_unit(f.w, SWORDSMAN, 0, {8, 10});
        f.w.veskers[taker].effects[4] = 1u << 30;
        // The door is still down and the fort now empty, so this step looks for a capturer. After
        // convert the former guard belongs to player 0 and stands on the door cell, which is
        // searched before the cell of the new swordsman, so he may be the one who is called.
        f.fort_step();
        const auto* coming = std::get_if<task::GoGarrison>(&f.w.veskers[taker].task);
        const std::size_t capturer = coming ? taker : guard;
        ASSERT_TRUE(f.w.veskers[capturer].task.is<task::GoGarrison>()) << "a capturer is called";
        // Skips the walk: with an empty path the arrival can be called by hand in the same tick.
        f.w.veskers[capturer].path.clear();
        f.w.arrive_garrison(capturer, f.fort);
        EXPECT_EQ(f.b().player, 0) << "taken";

        // The fort falls: its garrison dies, the former guard does not.
        f.w.damage_building(f.fort, 10000, false, 1);
        // If the converted guard took the fort himself he is its garrison again and is listed
        // once. In the other cases his id must not appear, because he no longer belongs to the
        // building.
        EXPECT_EQ(std::count(f.w.dead.begin(), f.w.dead.end(), id), capturer == guard ? 1 : 0);
    }
}

// ---- the capture ----

TEST(FortCapture, TheDoorCellBeforeTheRingsAndTheLowerIdOnACell) {
    struct Case {
        const char* name;
        std::vector<grid::Pos> enemies;  // in id order
        // Index into the enemies of the one who must be called. Rings are counted from the door at
        // (8, 9): (9, 10) and (7, 9) lie on ring 1, (8, 11) on ring 2 and (8, 12) on ring 3. In
        // the first and third case the right unit has the higher id, so position must outrank id.
        std::size_t capturer;
    };
    const Case cases[] = {
        {"on the door cell before a ring", {{9, 10}, {8, 9}}, 1},
        {"two on one ring cell: the lower id", {{8, 11}, {8, 11}}, 0},
        {"the inner ring first", {{8, 12}, {7, 9}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FortWorld f;
        f.fort_step();
        const std::size_t own = put_coming(f.w, f.fort, SWORDSMAN, 5, {2, 2});
        // The owner still asks for soldiers and has one on his way. Both must be dropped when an
        // enemy is called, or the owner's man would walk to a fort that is changing hands.
        f.b().garrison_target = {2, 1};
        f.b().fort.door = Door::Down;
        std::vector<std::size_t> enemies;
        for (const grid::Pos at : c.enemies)
            enemies.push_back(put_unit(f.w, SWORDSMAN, 0, at));
        // Stands on the door cell, the first one searched. In the second and third case it would
        // win by its position if its load did not rule it out.
        const std::size_t laden = put_unit(f.w, SWORDSMAN, 0, {8, 9});
        f.w.veskers[laden].carrying = 3;  // carries something: never a capturer
        f.fort_step();
        for (std::size_t k = 0; k < enemies.size(); ++k)
            EXPECT_EQ(f.w.veskers[enemies[k]].task.is<task::GoGarrison>(), k == c.capturer) << k;
        EXPECT_TRUE(f.w.veskers[own].task.is<task::Idle>()) << "the owner's call is withdrawn";
        // The recalled soldier may keep the one step he is in, but not the rest of his way to the
        // fort.
        EXPECT_LE(f.w.veskers[own].path.size(), 1u);
        // The count was 1 for the owner's soldier and is 1 again for the capturer: one call is
        // taken off and the other added, so neither is counted twice.
        EXPECT_EQ(f.b().soldiers_incoming, 1);
        EXPECT_EQ(f.b().garrison_target, (std::array<std::uint8_t, 2>{0, 0}));
        EXPECT_EQ(f.b().fort.door, Door::Locked);
        EXPECT_EQ(f.b().fort.door_hp, 50);
        // A second step must neither call another capturer nor put the door up, because the first
        // one is still on his way.
        f.fort_step();
        EXPECT_EQ(f.b().fort.door, Door::Locked) << "while the capturer walks in";
    }
}

TEST(FortCapture, NoCapturerNearResetsTheDoor) {
    FortWorld f;
    f.fort_step();
    // Down and alarmed is the state a battered door is left in. With nobody close enough to walk
    // in, the step has to undo both, so the door is whole again and no old alarm remains.
    f.b().fort.door = Door::Down;
    f.b().fort.alarmed = true;
    put_unit(f.w, SWORDSMAN, 0, {8, 13});  // four rings out
    f.fort_step();
    EXPECT_EQ(f.b().fort.door, Door::Up);
    EXPECT_EQ(f.b().fort.door_hp, 50);
    EXPECT_FALSE(f.b().fort.alarmed);
}

TEST(FortCapture, AtArrivalTheFortChangesOwner) {
    FortWorld f(3);
    f.fort_step();
    // Orders of the old owner, all set to values that differ from what the new owner must find, so
    // a field that is not reset shows up below.
    f.b().garrison_target = {3, 3};
    f.b().garrison_set = true;
    f.b().stopped = true;
    f.b().fort.door = Door::Locked;
    const std::size_t taker = put_unit(f.w, BOWMAN, 0, {8, 9});
    // Sets by hand what a call from the fort would have set, the task together with the count of
    // incoming soldiers, so that the arrival finds both in agreement.
    f.w.veskers[taker].task = task::GoGarrison{f.id()};
    f.b().soldiers_incoming = 1;
    const std::uint32_t objects = f.w.object_version;
    f.w.arrive_garrison(taker, f.fort);
    EXPECT_EQ(f.b().player, 0);
    // The wish is now the capturer alone: no swordsmen and one bowman, because a bowman took the
    // fort.
    EXPECT_EQ(f.b().garrison_target, (std::array<std::uint8_t, 2>{0, 1}));
    EXPECT_FALSE(f.b().garrison_set);
    EXPECT_FALSE(f.b().stopped);
    EXPECT_EQ(f.b().fort.door, Door::Up);
    EXPECT_EQ(f.w.object_version, objects + 1);
    EXPECT_EQ(f.w.players[0].conquered, 1u);
    EXPECT_EQ(f.w.players[1].forts_lost, 1u);
    ASSERT_EQ(messages_of(f.w, CONQUERED_TEXT).size(), 1u);
    // The notice goes to player 1, who lost the fort, and names the fort's cell and not the door.
    EXPECT_EQ(messages_of(f.w, CONQUERED_TEXT)[0], (Message{1, CONQUERED_TEXT, {8, 8}, f.w.tick}));
    EXPECT_EQ(f.b().soldiers, (std::vector<std::uint32_t>{f.w.veskers[taker].id}));
    EXPECT_EQ(f.b().places[2], f.w.veskers[taker].id);
    EXPECT_EQ(f.w.territory[f.w.grid.index(grid::Pos{8, 9})], 0) << "the new owner's land";
}

TEST(FortCapture, AFortStillHeldOrTheDarkTribe) {
    {
        SCOPED_TRACE("a fort that still holds soldiers");
        FortWorld f;
        // One defender inside is enough to refuse the capture. The newcomer becomes idle, and the
        // owner and the garrison stay as they were.
        put_inside(f.w, f.fort, SWORDSMAN);
        const std::size_t taker = put_unit(f.w, SWORDSMAN, 0, {8, 9});
        f.w.veskers[taker].task = task::GoGarrison{f.id()};
        f.w.arrive_garrison(taker, f.fort);
        EXPECT_TRUE(f.w.veskers[taker].task.is<task::Idle>());
        EXPECT_EQ(f.b().player, 1);
        EXPECT_EQ(f.b().soldiers.size(), 1u);
    }
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "the dark tribe at a held fort" : "the dark tribe at an empty fort");
        FortWorld f;
        f.w.players[0].race = combat::DARK_RACE;
        if (held) put_inside(f.w, f.fort, SWORDSMAN);
        const std::size_t taker = put_unit(f.w, SWORDSMAN, 0, {8, 9});
        const std::uint32_t id = f.w.veskers[taker].id;
        f.w.veskers[taker].task = task::GoGarrison{f.id()};
        f.w.arrive_garrison(taker, f.fort);
        // The dark tribe does not keep a fort: an empty one is razed and the soldier who entered
        // dies with it, while a held one stays and he lives. After the razing the building list is
        // empty, so the fort may not be read through b(). Neither outcome counts as a conquest or
        // a lost fort.
        EXPECT_EQ(f.w.buildings.size(), held ? 1u : 0u);
        EXPECT_EQ(f.w.dead, held ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>{id});
        EXPECT_TRUE(messages_of(f.w, CONQUERED_TEXT).empty());
        EXPECT_EQ(f.w.players[0].conquered, 0u);
        EXPECT_EQ(f.w.players[1].forts_lost, 0u);
    }
}

// ---- blows and shots ----

TEST(FortBlows, LengthsAndDamage) {
    struct LengthCase {
        const char* name;
        std::optional<std::uint16_t> length;  // none: the animation has no entry in the length table
        bool animated;
        // Expected ticks of the blow. A length from the table is kept within 1 to 31, so 0 gives 1
        // and 40 gives 31; without an animation or a table entry the blow takes 12.
        std::uint16_t want;
    };
    for (const LengthCase& c :
         {LengthCase{"no animation", 8, false, 12}, LengthCase{"no length", std::nullopt, true, 12},
          LengthCase{"length 0", 0, true, 1}, LengthCase{"length 20", 20, true, 20},
          LengthCase{"length 40", 40, true, 31}}) {
        SCOPED_TRACE(c.name);
        auto rules = std::make_shared<GarrisonRules>();
        // An animation number for which this test sets no length, to reach the fallback while the
        // unit still has an animation.
        const std::uint16_t anim = c.length ? FIGHT_ANIM : 300;
        if (c.length) rules->set_anim_length(FIGHT_ANIM, *c.length);
        rules->set_fight_anims(SWORDSMAN, c.animated ? std::optional(anim) : std::nullopt, std::nullopt);
        World w = combat_world(open_land(16), 2, rules);
        const std::size_t a = put_unit(w, SWORDSMAN, 0, {5, 5});
        const std::size_t t = put_unit(w, SWORDSMAN, 1, {4, 5});
        // A leftover count from an earlier animation; the blow must start its own at 0.
        w.veskers[a].anim_ticks = 7;
        EXPECT_EQ(w.blow(a, t, true), c.want) << "a swordsman without a shot strikes";
        EXPECT_EQ(w.veskers[a].dir, Dir::West);
        EXPECT_EQ(w.veskers[a].anim, c.animated ? std::optional(anim) : std::nullopt);
        EXPECT_EQ(w.veskers[a].anim_ticks, 0);
    }

    struct HitCase {
        const char* name;
        std::uint16_t strength;
        bool own_land;
        std::uint32_t bonus;
        std::uint8_t want;
    };
    // Strength is in 256ths and the product is rounded by adding 127. Abroad, 300 gives (30000 +
    // 127) / 256 = 117. At home only half of what exceeds 256 counts, 256 + 22 = 278, which gives
    // 109, and anything weaker is lifted to 256. The bonus is a plain addition: 100 + 4 = 104.
    const HitCase hits[] = {
        {"strength 300 at home", 300, true, 0, (278 * 100 + 127) / 256},
        {"strength 300 abroad", 300, false, 0, (300 * 100 + 127) / 256},
        {"strength 200 at home acts as 256", 200, true, 0, 100},
        {"strength 200 abroad", 200, false, 0, (200 * 100 + 127) / 256},
        {"the door bowman's bonus", 256, true, 4, 104},
    };
    for (const HitCase& c : hits) {
        SCOPED_TRACE(c.name);
        auto rules = std::make_shared<GarrisonRules>();
        rules->set_unit_values(BOWMAN_3, {100, 100, 0, 0});
        // The target gets 250 health, more than the strongest hit listed, so no case ends in a
        // death.
        rules->set_unit_values(BOWMAN_2, {250, 0, 0, 0});
        World w = combat_world(open_land(16), 2, rules);
        w.strength = {256, c.strength};
        // The land that counts is the cell the shot comes from, (8, 8), not the one the target
        // stands on.
        if (c.own_land) w.territory[w.grid.index(grid::Pos{8, 8})] = 1;
        const std::size_t a = put_unit(w, BOWMAN_3, 1, {8, 8});
        const std::size_t t = put_unit(w, BOWMAN_2, 0, {8, 12});
        w.tower_hit(a, t, 8, 8, c.bonus);
        EXPECT_EQ(w.veskers[t].hurt, c.want);
    }
}

TEST(FortShots, TheDoorBowmanStrikesOnlyAtTheDoorTheOthersShootBelow20) {
    struct Case {
        const char* name;
        grid::Pos enemy;
        bool door_bowman_hits;
        bool other_hits;
    };
    // The range is measured from the tower at (8, 8): (8, 27) is 19 away and can be hit, (8, 28)
    // is 20 away and cannot. The door bowman only reaches cells beside the door at (8, 9), such as
    // (9, 10).
    const Case cases[] = {
        {"far from the door, at 19", {8, 27}, false, true},
        {"at 20", {8, 28}, false, false},
        {"at 5", {13, 8}, false, true},
        {"next to the door", {9, 10}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = garrison_world(32);
        const std::size_t b = put_building(w, TOWER, 1, {8, 8});
        const std::size_t door_bowman = put_inside(w, b, BOWMAN);
        const std::size_t other = put_inside(w, b, BOWMAN);
        // The first bowman put in must have received the door place, or the two roles below would
        // be swapped.
        ASSERT_EQ(w.buildings[b].places[3], w.veskers[door_bowman].id);
        const std::size_t enemy = put_unit(w, SWORDSMAN, 0, c.enemy);
        w.tick = 50;
        w.rebuild_units();
        w.rng.state = 99;
        w.tower_shots(b);
        const std::uint64_t next = w.veskers[door_bowman].next_check;
        if (c.door_bowman_hits) {
            EXPECT_EQ(next, 50u + FIGHT_TICKS) << "a strike, not a shot";
            EXPECT_EQ(w.veskers[door_bowman].anim, std::optional(FIGHT_ANIM));
        } else {
            // A bowman without a target looks again after 28 to 31 ticks. A range is checked
            // because the wait varies within it.
            EXPECT_GE(next, 50u + 28);
            EXPECT_LE(next, 50u + 31);
            EXPECT_EQ(w.veskers[door_bowman].anim, std::nullopt);
        }
        if (c.other_hits) {
            EXPECT_EQ(w.veskers[other].next_check, 50u + SHOOT_TICKS);
            EXPECT_EQ(w.veskers[other].anim, std::optional(SHOOT_ANIM));
        } else {
            EXPECT_GE(w.veskers[other].next_check, 50u + 28);
            EXPECT_LE(w.veskers[other].next_check, 50u + 31);
        }
        // A bowman's damage 8, plus 4 for the door bowman's strike and 2 for a shot.
        EXPECT_EQ(w.veskers[enemy].hurt, (c.door_bowman_hits ? 12 : 0) + (c.other_hits ? 10 : 0));

        // Nobody shoots again before its time has come.
        const std::uint8_t hurt = w.veskers[enemy].hurt;
        // One tick later both bowmen still have their next check ahead of them, so a second call
        // must leave the enemy as he is.
        ++w.tick;
        w.tower_shots(b);
        EXPECT_EQ(w.veskers[enemy].hurt, hurt);
    }
}

// ---- a running conquest ----

// Enemy swordsmen batter the door of a fort held by one swordsman; the guard comes out and falls, and the
// first enemy to walk in takes the fort.
TEST(ConquestScenario, DoorGuardAndCapture) {
    World w = garrison_world(32);
    w.rng.state = 0x5EED;
    const std::size_t fort = put_building(w, FORT, 1, {12, 12});
    // Blocking the cell by hand leaves the region data out of date, so update_regions() has to
    // follow before anyone is sent walking.
    w.blocked[w.grid.index(grid::Pos{12, 12})] = true;
    w.update_regions();
    put_inside(w, fort, SWORDSMAN);
    w.buildings[fort].garrison_target = {1, 0};
    for (const grid::Pos at : {grid::Pos{10, 20}, grid::Pos{12, 20}, grid::Pos{14, 20}}) {
        const std::size_t s = put_unit(w, SWORDSMAN, 0, at);
        // The goal (12, 14) is the cell just in front of the door at (12, 13).
        ASSERT_TRUE(w.order_soldier_at(s, 12, 14, 12, 14));
    }
    bool guard_seen = false;
    std::size_t attacked_before_capture = 0;
    // Stops on the tick of the capture, before the new owner can send more men; this is why
    // exactly one soldier is expected inside. 3000 ticks is only the limit for a siege that fails.
    for (int t = 0; t < 3000 && w.buildings[fort].player == 1; ++t) {
        w.step();
        guard_seen = guard_seen || w.buildings[fort].fort.guard != 0;
        attacked_before_capture = messages_of(w, ATTACKED).size();
    }
    ASSERT_EQ(w.buildings[fort].player, 0) << "taken by tick " << w.tick;
    EXPECT_TRUE(guard_seen);
    EXPECT_GE(attacked_before_capture, 1u);
    EXPECT_EQ(messages_of(w, CONQUERED_TEXT).size(), 1u);
    EXPECT_EQ(w.players[0].conquered, 1u);
    EXPECT_EQ(w.players[1].forts_lost, 1u);
    EXPECT_EQ(w.buildings[fort].fort.door, Door::Up);
    EXPECT_EQ(w.buildings[fort].soldiers.size(), 1u);
    EXPECT_EQ(w.territory[w.grid.index(grid::Pos{12, 13})], 0);
}

// The door is reported once per attack: the first blow alarms the owner, later blows do not.
TEST(ConquestScenario, TheFirstBlowAloneIsReported) {
    World w = garrison_world(32);
    const std::size_t fort = put_building(w, FORT, 1, {12, 12});
    w.blocked[w.grid.index(grid::Pos{12, 12})] = true;
    w.update_regions();
    auto rules = std::make_shared<GarrisonRules>();
    rules->set_unit_values(SWORDSMAN, {250, 1, 0, 0});  // a weak blow: the door lasts
    // The rules are replaced before the swordsman is placed, so he is under the weak blow from the
    // start.
    w.rules = rules;
    const std::size_t s = put_unit(w, SWORDSMAN, 0, {12, 16});
    ASSERT_TRUE(w.order_soldier_at(s, 12, 14, 12, 14));
    for (int t = 0; t < 200; ++t)
        w.step();
    // Fewer than 50 points prove that blows have landed, without which a single message would show
    // little.
    EXPECT_LT(w.buildings[fort].fort.door_hp, 50);
    EXPECT_TRUE(w.buildings[fort].fort.alarmed);
    EXPECT_EQ(messages_of(w, ATTACKED).size(), 1u);
}

// Two players, six forts, soldiers of both sides sent at each other's forts: no soldier is counted twice,
// places name only soldiers of their building, the soldiers inside stand in their building, and two worlds
// side by side stay equal.
TEST(ConquestScenario, GarrisonsStayConsistentInARunningSiege) {
    World w = garrison_world(48);
    w.rng.state = 0xABCDEF;
    std::vector<grid::Pos> forts;
    for (std::uint8_t p = 0; p < 2; ++p)
        for (std::uint16_t k = 0; k < 3; ++k) {
            // Forts stand at x = 10, 24 and 38, in row 12 for player 0 and row 34 for player 1,
            // with the tower in the middle.
            const grid::Pos at{static_cast<std::uint16_t>(10 + 14 * k),
                               static_cast<std::uint16_t>(p == 0 ? 12 : 34)};
            const std::size_t b = put_building(w, k == 1 ? TOWER : FORT, p, at);
            w.blocked[w.grid.index(at)] = true;
            forts.push_back(at);
            put_inside(w, b, SWORDSMAN);
            put_inside(w, b, BOWMAN);
            w.buildings[b].garrison_target = {1, 1};
        }
    w.update_regions();
    for (std::uint8_t p = 0; p < 2; ++p)
        for (std::uint16_t k = 0; k < 8; ++k) {
            const grid::Pos at{static_cast<std::uint16_t>(8 + 4 * k),
                               static_cast<std::uint16_t>(p == 0 ? 18 : 28)};
            const std::size_t s = put_unit(w, k % 3 == 2 ? BOWMAN : SWORDSMAN, p, at);
            // The list holds player 0's three forts first, then player 1's. Player 0's soldier k =
            // 4 gets 3 * 1 + 4 % 3 = 4, the enemy tower at (24, 34).
            const grid::Pos goal = forts[static_cast<std::size_t>(3 * (1 - p) + k % 3)];
            w.order_soldier_at(s, goal.x, static_cast<std::uint16_t>(goal.y + 2), goal.x,
                               static_cast<std::uint16_t>(goal.y + 2));
        }
    // Cloned after the whole setup, so both worlds start from the same state, random generator
    // included; any later difference comes from the stepping itself.
    World twin = w.clone();
    for (int t = 1; t <= 2500; ++t) {
        w.step();
        twin.step();
        if (t % 25 != 0) continue;
        std::map<std::uint32_t, std::uint32_t> home;  // soldier id -> building id
        std::set<std::uint32_t> placed;
        for (std::size_t b = 0; b < w.buildings.size(); ++b) {
            const Building& bl = w.buildings[b];
            for (const std::uint32_t id : bl.soldiers) {
                // emplace() refuses an id that is already there, so a soldier listed by two
                // buildings, or twice by one, stops the test at once.
                ASSERT_TRUE(home.emplace(id, bl.id).second)
                    << "soldier " << id << " counted twice, tick " << w.tick;
                const Vesker* v = w.vesker(id);
                ASSERT_NE(v, nullptr);
                if (const auto* g = std::get_if<task::Garrison>(&v->task)) {
                    EXPECT_EQ(g->building, bl.id);
                    EXPECT_EQ(v->pos, bl.pos);
                } else {
                    const auto* guard = std::get_if<task::Guard>(&v->task);
                    ASSERT_NE(guard, nullptr) << "a soldier of a building is inside or guards its door";
                    EXPECT_EQ(guard->building, bl.id);
                }
            }
            for (const std::uint32_t id : bl.places) {
                if (id == 0) continue;
                ASSERT_TRUE(placed.insert(id).second) << "two places for " << id;
                // The soldiers of this building were entered just above. An id in no list yields 0
                // here, which is also the mark of an empty place and so never matches a building.
                EXPECT_EQ(home[id], bl.id) << "a place names a soldier of another building";
            }
            // Only 28 soldiers are set up, so a count near 200 can only mean that it was lowered
            // below zero.
            EXPECT_LT(bl.soldiers_incoming, 200) << "never wraps";
        }
        // The opposite direction: the loop above starts from the buildings and would miss a unit
        // that believes it is inside while no building lists it.
        for (const Vesker& v : w.veskers) {
            if (v.task.is<task::Garrison>()) {
                EXPECT_TRUE(home.contains(v.id)) << v.id << " inside nowhere";
            }
        }
        if (t % 500 == 0) {
            ASSERT_EQ(w.state_hash(), twin.state_hash()) << "tick " << w.tick;
        }
    }
    // Without any fighting the checks above would pass on armies that never met.
    EXPECT_GT(w.players[0].kills + w.players[1].kills, 0u) << "the armies met";
}

}  // namespace
}  // namespace qx::sim::testing::garrison
