// Garrisons: the three commands and the panel's requests, places taken and left, a soldier's arrival, the
// garrison visit over a running world, and the garrisons a map brings.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "military/garrison_fixture.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim::testing::garrison {
namespace {

using Target = std::array<std::uint8_t, 2>;

// ---- the commands ----

struct CommandCase {
    const char* name;
    // The first count is for swordsmen, who take the inner places, the second for bowmen, who take
    // the top places.
    Target target;
    // Puts soldiers inside or on their way before the command is applied; null leaves the tower
    // empty.
    std::function<void(World&, std::size_t)> fill;
    Command command;
    Target want;
    // The expected garrison_set afterwards. The flag starts out false in a fresh tower, so a
    // command that changes nothing must leave it false.
    bool set;
    std::function<void(const World&, std::size_t)> check = nullptr;
};

TEST(GarrisonCommands, WantedCountsFollowTheCommands) {
    constexpr std::uint32_t ID = 1;  // the tower is the world's first entity
    // Soldiers still inside are skipped, so the check covers those who had been on their way. A
    // path may keep one cell because a step already begun is finished.
    const auto idle_and_short = [](const World& w, std::size_t) {
        for (const Vesker& v : w.veskers)
            if (!v.task.is<task::Garrison>()) {
                EXPECT_TRUE(v.task.is<task::Idle>());
                EXPECT_LE(v.path.size(), 1u) << "a recalled soldier stops after its current step";
            }
    };
    // The flag at the end of a command picks its variant: full or not full for SetGarrison, bowman
    // or swordsman for ReleaseSoldier, coming or not coming for ReleasePlace.
    const CommandCase cases[] = {
        {"full: every place wanted", {1, 0}, nullptr, command::SetGarrison{0, ID, true}, {3, 2}, true},
        {"not full, only bowmen inside",
         {0, 2},
         [](World& w, std::size_t b) {
             // With no swordsman inside, the one soldier to keep has to be a bowman, so [0, 2]
             // becomes [0, 1] and not [1, 0].
             put_inside(w, b, BOWMAN);
             put_inside(w, b, BOWMAN);
         },
         command::SetGarrison{0, ID, false},
         {0, 1},
         true},
        {"not full, a swordsman and bowmen: the swordsman stays, callers turn back",
         {3, 2},
         [](World& w, std::size_t b) {
             // A bowman enters first on purpose: the swordsman must be the one kept by class, not
             // by order of entry.
             put_inside(w, b, BOWMAN);
             put_inside(w, b, SWORDSMAN);
             put_inside(w, b, BOWMAN);
             // Six cells are left to walk, so the check for at most one cell fails if the path is
             // not cut.
             put_coming(w, b, SWORDSMAN, 6);
         },
         command::SetGarrison{0, ID, false},
         {1, 0},
         true,
         [&](const World& w, std::size_t b) {
             idle_and_short(w, b);
             EXPECT_EQ(w.buildings[b].soldiers_incoming, 0);
         }},
        {"release a bowman of [1, 0]: nothing",
         {1, 0},
         nullptr,
         command::ReleaseSoldier{0, ID, true},
         {1, 0},
         false},
        {"release a swordsman of [1, 0]: the last soldier stays wanted",
         {1, 0},
         nullptr,
         command::ReleaseSoldier{0, ID, false},
         {1, 0},
         false},
        {"release a swordsman of [1, 1]",
         {1, 1},
         nullptr,
         command::ReleaseSoldier{0, ID, false},
         {0, 1},
         true},
        {"release a place coming: the farthest turns back",
         {2, 2},
         [](World& w, std::size_t b) {
             // Nothing else has been put in this world, so these three are veskers 0, 1 and 2, the
             // indices the check below uses. The two bowmen tie at nine cells, which forces the
             // choice by id.
             put_coming(w, b, SWORDSMAN, 3);
             put_coming(w, b, BOWMAN, 9);
             put_coming(w, b, BOWMAN, 9);
         },
         command::ReleasePlace{0, ID, true},
         {2, 1},
         true,
         [](const World& w, std::size_t b) {
             // Three were on their way and one was recalled. The recalled one is a bowman, so the
             // bowmen's count drops from 2 to 1 while the swordsmen's stays at 2.
             EXPECT_EQ(w.buildings[b].soldiers_incoming, 2);
             EXPECT_TRUE(w.veskers[1].task.is<task::GoGarrison>());
             EXPECT_TRUE(w.veskers[2].task.is<task::Idle>()) << "the higher id of the two farthest";
             EXPECT_EQ(w.veskers[2].path.size(), 1u);
         }},
        {"release a place coming with nobody coming: nothing",
         {2, 2},
         nullptr,
         command::ReleasePlace{0, ID, true},
         {2, 2},
         false},
        {"release a place not coming: an unfilled swordsman request first",
         {2, 2},
         [](World& w, std::size_t b) { put_inside(w, b, SWORDSMAN); },
         command::ReleasePlace{0, ID, false},
         {1, 2},
         true},
        {"release a place not coming: then an unfilled bowman request",
         {1, 2},
         [](World& w, std::size_t b) {
             // The one wanted swordsman is inside, so that request is filled. Two bowmen are
             // wanted and one is coming, which leaves one bowman request open to be dropped: [1,
             // 2] becomes [1, 1].
             put_inside(w, b, SWORDSMAN);
             put_coming(w, b, BOWMAN, 2);
         },
         command::ReleasePlace{0, ID, false},
         {1, 1},
         true},
        {"release a place when every request is filled: nothing",
         {1, 1},
         [](World& w, std::size_t b) {
             // One of each class is wanted and one of each is inside, so no request is open and
             // the counts must stay.
             put_inside(w, b, SWORDSMAN);
             put_inside(w, b, BOWMAN);
         },
         command::ReleasePlace{0, ID, false},
         {1, 1},
         false},
    };
    // A new world for each case keeps soldiers, ids and the garrison_set flag of one case out of
    // the next.
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        World w = garrison_world(16);
        const std::size_t b = put_building(w, TOWER, 0, {8, 8});
        // The commands in the table were built with a fixed id before this world existed, so a
        // different id here would make them address the wrong entity.
        ASSERT_EQ(w.buildings[b].id, ID);
        // Written straight into the building and not through a command, so garrison_set is still
        // false when the command under test runs.
        w.buildings[b].garrison_target = c.target;
        if (c.fill) c.fill(w, b);
        // A command that finds nothing to do is still accepted; the cases named "nothing" differ
        // in their unchanged counts and flag, not in an error.
        ASSERT_TRUE(w.apply(c.command).has_value());
        EXPECT_EQ(w.buildings[b].garrison_target, c.want);
        EXPECT_EQ(w.buildings[b].garrison_set, c.set);
        if (c.check) c.check(w, b);
    }
}

TEST(GarrisonCommands, OnlyTheOwnerMayGiveThem) {
    World w = garrison_world(16);
    const std::size_t b = put_building(w, TOWER, 1, {8, 8});
    const std::uint32_t id = w.buildings[b].id;
    // Player 0 gives all four commands while the tower belongs to player 1. The last one names an
    // id that no building has, and it must get the same error as the three for a foreign tower.
    for (const Command& c :
         {Command{command::SetGarrison{0, id, true}}, Command{command::ReleaseSoldier{0, id, false}},
          Command{command::ReleasePlace{0, id, true}}, Command{command::SetGarrison{0, 99, true}}}) {
        const ApplyResult r = w.apply(c);
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(std::holds_alternative<command_error::NoSuchBuilding>(r.error()));
    }
    EXPECT_EQ(w.buildings[b].garrison_target, (Target{0, 0}));
    EXPECT_FALSE(w.buildings[b].garrison_set);
}

TEST(GarrisonRequests, ComingAndPlacesStillRequested) {
    World w = garrison_world(16);
    const std::size_t b = put_building(w, TOWER, 0, {8, 8});
    const std::uint32_t id = w.buildings[b].id;
    // The pair holds the soldiers on their way first, then the places still requested.
    EXPECT_EQ(w.garrison_requests(id), (std::pair<std::uint8_t, std::uint8_t>{0, 1}))
        << "0 wanted counts as 1";
    w.set_garrison(id, true);
    put_inside(w, b, SWORDSMAN);
    put_coming(w, b, BOWMAN, 4);
    // All five places are wanted; one soldier inside and one coming leave 5 - 1 - 1 = 3.
    EXPECT_EQ(w.garrison_requests(id), (std::pair<std::uint8_t, std::uint8_t>{1, 3}));
    // Two more swordsmen and a bowman make four inside. With the bowman still coming, all five
    // requests are met before the next caller is added.
    for (int k = 0; k < 3; ++k)
        put_inside(w, b, k < 2 ? SWORDSMAN : BOWMAN);
    put_coming(w, b, SWORDSMAN, 4);  // more than the places: the count stops at 0
    EXPECT_EQ(w.garrison_requests(id), (std::pair<std::uint8_t, std::uint8_t>{2, 0}));
    // An unfinished building reports zeros even though four soldiers are inside and two are
    // coming.
    w.buildings[b].done = false;
    EXPECT_EQ(w.garrison_requests(id), (std::pair<std::uint8_t, std::uint8_t>{0, 0}));
    EXPECT_EQ(w.garrison_requests(99), (std::pair<std::uint8_t, std::uint8_t>{0, 0}));
    const std::size_t farm = put_building(w, FARM, 0, {2, 2});
    EXPECT_EQ(w.garrison_requests(w.buildings[farm].id), (std::pair<std::uint8_t, std::uint8_t>{0, 0}));
}

// ---- places ----

TEST(GarrisonPlaces, TheFirstTopPlaceIsRefilledByTheHighestType) {
    auto rules = std::make_shared<GarrisonRules>();
    // True marks a top place, so this tower has four top places followed by one inner place.
    // Facing 4 on the first place is what the later NorthWest check relies on.
    rules->set_places(0, TOWER, {true, true, true, true, false}).garrison_places[0].facing = 4;
    World w = combat_world(open_land(16), 2, rules);
    const std::size_t b = put_building(w, TOWER, 0, {8, 8});
    const std::size_t first = put_inside(w, b, BOWMAN_2);
    const std::size_t low = put_inside(w, b, BOWMAN);
    const std::size_t high = put_inside(w, b, BOWMAN_2);
    const std::size_t later = put_inside(w, b, BOWMAN_2);
    const auto id = [&](std::size_t v) { return w.veskers[v].id; };
    ASSERT_EQ(w.buildings[b].places,
              (std::vector<std::uint32_t>{id(first), id(low), id(high), id(later), 0}));

    // Both BOWMAN_2 still inside outrank the BOWMAN, and of the two the one in place 3 wins over
    // the one in place 2. It moves to place 0 and leaves place 3 empty; nobody else shifts.
    w.leave_place(b, id(first));
    EXPECT_EQ(w.buildings[b].places, (std::vector<std::uint32_t>{id(later), id(low), id(high), 0, 0}))
        << "the greater type number; of equals the later place";
    EXPECT_EQ(w.veskers[later].dir, Dir::NorthWest) << "faces its new place";

    w.leave_place(b, id(low));
    EXPECT_EQ(w.buildings[b].places, (std::vector<std::uint32_t>{id(later), 0, id(high), 0, 0}))
        << "a later top place is simply freed";
    // An id that holds no place must leave the list as it is, without setting off a refill.
    w.leave_place(b, 12345);
    EXPECT_EQ(w.buildings[b].places, (std::vector<std::uint32_t>{id(later), 0, id(high), 0, 0}));
}

TEST(GarrisonPlaces, InnerSoldiersCloseRanksInOrder) {
    World w = garrison_world(16);
    const std::size_t b = put_building(w, TOWER, 0, {8, 8});
    const std::size_t s1 = put_inside(w, b, SWORDSMAN);
    const std::size_t s2 = put_inside(w, b, SWORDSMAN_3);
    const std::size_t s3 = put_inside(w, b, SWORDSMAN_2);
    const std::size_t bow = put_inside(w, b, BOWMAN);
    const auto id = [&](std::size_t v) { return w.veskers[v].id; };
    EXPECT_EQ(w.veskers[s3].dir, Dir::West);
    EXPECT_EQ(w.veskers[bow].dir, Dir::NorthWest);
    // Inner places close up by order, unlike the top ones: [s1, s2, s3] becomes [s2, s3, 0].
    // Filling the gap with the highest type alone would give [s2, 0, s3]. The bowman keeps place
    // 3, since the ranks of the two classes are separate.
    w.leave_place(b, id(s1));
    EXPECT_EQ(w.buildings[b].places, (std::vector<std::uint32_t>{id(s2), id(s3), 0, id(bow), 0}));
    EXPECT_EQ(w.veskers[s2].dir, Dir::East);
    EXPECT_EQ(w.veskers[s3].dir, Dir::SouthEast);
}

TEST(GarrisonPlaces, ABuildingWithoutPlacesOnlyFreesTheId) {
    World w = garrison_world(16);
    const std::size_t b = put_building(w, FARM, 0, {8, 8});
    // The farm's rule has no places, so the list is written by hand. The 9 must not move up into
    // the freed first entry.
    w.buildings[b].places = {7, 0, 9};
    w.leave_place(b, 7);
    EXPECT_EQ(w.buildings[b].places, (std::vector<std::uint32_t>{0, 0, 9}));
}

TEST(GarrisonPlaces, ALongerSavedListKeepsItsSoldiers) {
    World w = garrison_world(16);
    const std::size_t b = put_building(w, TOWER, 0, {8, 8});
    w.buildings[b].places = {0, 0, 0, 0, 0, 0, 77};  // two more places than the tower has, as a damaged save
    const std::size_t s = put_inside(w, b, SWORDSMAN);
    // The list keeps all seven entries. Cutting it to the tower's five places would drop soldier
    // 77.
    EXPECT_EQ(w.buildings[b].places, (std::vector<std::uint32_t>{w.veskers[s].id, 0, 0, 0, 0, 0, 77}));
}

TEST(GarrisonArrival, EntryByClassAndAFullClassStaysOutside) {
    World w = garrison_world(16);
    const std::size_t b = put_building(w, TOWER, 0, {8, 8});
    // No steps are left and the soldier stands on the door cell, one below the tower, so the
    // arrival can be called directly without running the world.
    const std::size_t in = put_coming(w, b, BOWMAN, 0, {8, 9});
    w.arrive_garrison(in, b);
    EXPECT_EQ(w.buildings[b].soldiers, (std::vector<std::uint32_t>{w.veskers[in].id}));
    EXPECT_EQ(w.veskers[in].task, (Task{task::Garrison{w.buildings[b].id}}));
    EXPECT_EQ(w.veskers[in].pos, (grid::Pos{8, 8}));
    EXPECT_EQ(w.buildings[b].places[3], w.veskers[in].id);
    EXPECT_EQ(w.buildings[b].soldiers_incoming, 0);
    EXPECT_NE(w.territory[w.grid.index(grid::Pos{8, 8})], NOBODY) << "the first soldier claims the land";

    // This fills the second top place while all three inner places stay free, so the next bowman
    // is refused for his class and not because the tower is full.
    put_inside(w, b, BOWMAN);
    const std::size_t late = put_coming(w, b, BOWMAN_2, 0, {8, 9});
    const std::size_t worker = put_coming(w, b, WORKER, 0, {8, 9});
    w.arrive_garrison(late, b);
    w.arrive_garrison(worker, b);
    for (const std::size_t v : {late, worker}) {
        EXPECT_TRUE(w.veskers[v].task.is<task::Idle>());
        EXPECT_EQ(w.veskers[v].pos, (grid::Pos{8, 9}));
    }
    EXPECT_EQ(w.buildings[b].soldiers.size(), 2u);
    // The two refused arrivals had raised the count to 2, so a refusal has to take its soldier off
    // the count just as an entry does.
    EXPECT_EQ(w.buildings[b].soldiers_incoming, 0) << "never below 0";
}

// ---- the visit ----

// Ticks until the world's tick t satisfies (t + id) % 15 = 0.
std::uint64_t to_visit(const World& w, std::uint32_t id) {
    // The outer remainder turns 15 into 0 when the tick is already a visit. With id 1, tick 0
    // gives 14 and tick 14 gives 0.
    return (15 - (w.tick + id) % 15) % 15;
}

void run(World& w, std::uint64_t ticks) {
    for (std::uint64_t t = 0; t < ticks; ++t)
        w.step();
}

TEST(GarrisonVisit, AnEmptyTowerCallsOneSoldierASwordsmanFirst) {
    struct Case {
        const char* name;
        bool swordsman_cut_off;
        std::uint8_t comes;
        Target want;
    };
    // The player had asked for three swordsmen; the one called makes it one.
    for (const Case c : {Case{"a swordsman comes", false, SWORDSMAN, {1, 0}},
                         Case{"no swordsman can reach: a bowman", true, BOWMAN, {3, 1}}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> rows = open_land(32);
        for (int y = 0; y < 32; ++y)
            rows[static_cast<std::size_t>(y)][24] = '#';  // a river; the far bank is cut off
        World w = garrison_world(rows);
        w.rng.state = 0x1234567;
        const std::size_t b = put_building(w, TOWER, 0, {8, 8});
        // No bowman is asked for, yet one must come when the swordsman is cut off: his count rises
        // from 0 to 1 and the 3 stays, giving [3, 1].
        w.buildings[b].garrison_target = {3, 0};
        const std::size_t sword =
            put_unit(w, SWORDSMAN, 0, c.swordsman_cut_off ? grid::Pos{28, 8} : grid::Pos{18, 8});
        const std::size_t bow = put_unit(w, BOWMAN, 0, {14, 14});
        // Visits come 15 ticks apart, so 16 ticks are sure to contain one.
        run(w, 16);
        const std::size_t called = c.comes == SWORDSMAN ? sword : bow;
        EXPECT_EQ(w.veskers[called].task, (Task{task::GoGarrison{w.buildings[b].id}}));
        EXPECT_TRUE(w.veskers[c.comes == SWORDSMAN ? bow : sword].task.is<task::Idle>())
            << "only one is called";
        EXPECT_EQ(w.buildings[b].garrison_target, c.want) << "the wanted count of that class becomes 1";
        // Time for the called soldier to walk in, and for further visits that must not call the
        // other one as well.
        run(w, 200);
        EXPECT_EQ(w.buildings[b].soldiers, (std::vector<std::uint32_t>{w.veskers[called].id}));
    }
}

// A tower with bowmen's places only calls no swordsman, though the player asked for some: one would be
// turned away at the door and called again at the next visit, for good. A bowman comes.
TEST(GarrisonVisit, AFortCallsNoSoldierOfAClassItHasNoPlaceFor) {
    auto rules = std::make_shared<GarrisonRules>();
    for (std::uint8_t race = 0; race < 5; ++race)
        rules->set_places(race, TOWER, {true, true, true});
    for (const bool bowman : {false, true}) {
        SCOPED_TRACE(bowman ? "a bowman near too" : "a swordsman only");
        World w = combat_world(open_land(32), 2, rules);
        const std::size_t b = put_building(w, TOWER, 0, {8, 8});
        w.buildings[b].garrison_target = {3, 3};  // asked for either class
        const std::size_t sword = put_unit(w, SWORDSMAN, 0, {14, 8});
        const auto bow = bowman ? std::optional{put_unit(w, BOWMAN, 0, {14, 14})} : std::nullopt;
        for (int t = 0; t < 300; ++t) {
            // Checked after each tick because a soldier called and turned away would be idle again
            // by the end, and a single check after the loop could miss it.
            run(w, 1);
            ASSERT_TRUE(w.veskers[sword].task.is<task::Idle>()) << "tick " << t;
        }
        const std::vector<std::uint32_t> inside =
            bow ? std::vector<std::uint32_t>{w.veskers[*bow].id} : std::vector<std::uint32_t>{};
        EXPECT_EQ(w.buildings[b].soldiers, inside);
    }
}

TEST(GarrisonVisit, SurplusWalksOutOnlyWhileNoEnemyIsNear) {
    for (const bool enemy_near : {false, true}) {
        SCOPED_TRACE(enemy_near ? "an enemy within 10" : "no enemy near");
        World w = garrison_world(32);
        const std::size_t b = put_building(w, TOWER, 0, {8, 8});
        const std::uint32_t id = w.buildings[b].id;
        put_inside(w, b, SWORDSMAN);
        const std::size_t first = put_inside(w, b, BOWMAN);
        const std::size_t second = put_inside(w, b, BOWMAN);
        // Three are inside and two are wanted, so exactly one bowman is surplus.
        w.buildings[b].garrison_target = {1, 1};
        if (enemy_near) {
            // Eight cells south of the tower, inside the distance of 10 that holds the surplus
            // back.
            const std::size_t e = put_unit(w, SWORDSMAN, 1, {8, 16});
            w.veskers[e].effects[4] = 1u << 30;  // protected: nobody fights it, it only stands there
        }
        // First to a visit tick, then 14 further, so that the single step below lands on the next
        // visit.
        w.tick += to_visit(w, id) + 14;  // one tick before the next visit
        w.step();
        const bool out = !enemy_near;
        EXPECT_EQ(w.buildings[b].soldiers.size(), out ? 2u : 3u);
        EXPECT_TRUE(w.veskers[first].task.is<task::Garrison>()) << "the last top place leaves first";
        if (out) {
            EXPECT_TRUE(w.veskers[second].task.is<task::Idle>());
            EXPECT_TRUE(w.veskers[second].visible);
            EXPECT_EQ(w.veskers[second].pos, (grid::Pos{8, 9})) << "out through the door";
            EXPECT_EQ(w.buildings[b].places[4], 0u);
        }
    }
}

TEST(GarrisonVisit, UnmannedWarningOncePer960Ticks) {
    std::vector<std::string> rows = open_land(32);
    for (int y = 0; y < 32; ++y)
        rows[static_cast<std::size_t>(y)][16] = '#';
    World w = garrison_world(rows);
    const std::size_t b = put_building(w, TOWER, 0, {8, 8});
    put_unit(w, SWORDSMAN, 0, {24, 8});  // on the far bank
    // 3000 ticks reach into the fourth stretch of 960 (3 * 960 = 2880), hence the four warnings
    // expected below.
    run(w, 3000);
    const std::vector<Message> warned = messages_of(w, 2461);
    ASSERT_EQ(warned.size(), 4u);
    for (std::size_t k = 0; k < warned.size(); ++k) {
        // Warning k falls in stretch k, and within its first 15 ticks, which means at the first
        // visit of that stretch.
        EXPECT_EQ(warned[k].tick / 960, k);
        EXPECT_LT(warned[k].tick % 960, 15u);
        EXPECT_EQ((warned[k].tick + w.buildings[b].id) % 15, 0u);
        EXPECT_EQ(warned[k].pos, w.buildings[b].pos);
    }
    // Calling a soldier would have raised a wanted count to 1; with nobody able to reach the
    // tower, both stay 0.
    EXPECT_EQ(w.buildings[b].garrison_target, (Target{0, 0}));
}

TEST(GarrisonVisit, HitPointsMendByChanceAndDrawOnlyBelowTheLimit) {
    World w = garrison_world(16);
    const std::size_t b = put_building(w, TOWER, 0, {8, 8});
    put_inside(w, b, SWORDSMAN);
    // The wish matches the one soldier inside, so the visit has nobody to call or send out.
    w.buildings[b].garrison_target = {1, 0};
    w.buildings[b].hp = HP_LIMIT - 3;
    w.rng.state = 0xC0FFEE;
    std::size_t draws = 0;
    std::size_t rises = 0;
    for (int visit = 0; visit < 60; ++visit) {
        // After the first round the tick already stands on a visit, so to_visit gives 0 and the 15
        // moves on to the next one. The tick is set by hand and garrison_step called alone, which
        // keeps the rest of a world step from drawing random numbers.
        w.tick += to_visit(w, w.buildings[b].id) + (visit == 0 ? 0 : 15);
        const std::uint8_t before = w.buildings[b].hp;
        // A copy of the generator foretells the draw. Comparing it with the world's generator
        // afterwards shows any draw too many or too few.
        Rng expect = w.rng;
        if (before < HP_LIMIT) {
            const bool mends = expect.next() < 0x547A0000u;
            ++draws;
            w.garrison_step();
            EXPECT_EQ(w.buildings[b].hp, before + (mends ? 1 : 0));
            rises += mends ? 1 : 0;
        } else {
            w.garrison_step();
            EXPECT_EQ(w.buildings[b].hp, HP_LIMIT);
        }
        EXPECT_EQ(w.rng, expect) << "one draw below the limit, none at it";
    }
    // The tower starts three points below the limit, so three rises bring it exactly there.
    EXPECT_EQ(rises, 3u);
    EXPECT_GE(draws, 3u);
    // Fewer draws than visits proves that some visits took place at the limit, so the branch
    // without a draw was really tested.
    EXPECT_LT(draws, 60u);
}

// ---- map garrisons ----

TEST(MapGarrisons, CountsAreCutToThePlacesAndEmptyBuildingsKeepTheirWish) {
    World w = garrison_world(16);
    const std::size_t b = put_building(w, TOWER, 0, {8, 8});
    const std::size_t empty = put_building(w, TOWER, 0, {3, 3});
    w.buildings[empty].garrison_target = {2, 2};
    // Byte 0 unread; swordsmen 2, 1, 1 of levels 1 to 3 (3 inner places), bowmen 1, 1, 1 (2 top places).
    w.station_map_garrison(b, {7, 2, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0});
    // No counts at all for this tower: it gets no soldiers, and its wish of [2, 2] must survive
    // the next call.
    w.station_map_garrison(empty, {});
    w.keep_map_garrisons();
    std::vector<std::uint8_t> kinds;
    for (const std::uint32_t id : w.buildings[b].soldiers) {
        const Vesker* v = w.vesker(id);
        ASSERT_NE(v, nullptr);
        kinds.push_back(v->kind);
        EXPECT_EQ(v->task, (Task{task::Garrison{w.buildings[b].id}}));
        EXPECT_FALSE(v->visible);
    }
    // Places go to the lower levels first. Two swordsmen of level 1 and one of level 2 fill the
    // three inner places, so the one of level 3 is dropped; likewise the third bowman finds no top
    // place.
    EXPECT_EQ(kinds, (std::vector<std::uint8_t>{SWORDSMAN, SWORDSMAN, SWORDSMAN_2, BOWMAN, BOWMAN_2}));
    EXPECT_EQ(w.buildings[b].places, w.buildings[b].soldiers);
    // The wish becomes the number actually stationed, three and two, not the four and three the
    // map asked for.
    EXPECT_EQ(w.buildings[b].garrison_target, (Target{3, 2}));
    EXPECT_EQ(w.buildings[empty].garrison_target, (Target{2, 2}));
    EXPECT_TRUE(w.buildings[empty].soldiers.empty());
}

}  // namespace
}  // namespace qx::sim::testing::garrison
