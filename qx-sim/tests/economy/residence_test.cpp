/*
 * Checks how residences bring forth units and how units beyond the available beds go on strike and
 * resume. Helpers place sites, finished houses and units in a small world with fixed rules and
 * return table indexes, through which the tests set state by hand. Some tests call a single
 * method, such as spawn_residents or balance_strike, to keep other systems out; others run whole
 * ticks with step. Both topics meet in finish_site, which hands new beds to strikers before
 * residents are born. A strike lives in two places that must agree: the unit's task and its
 * player's list of striker ids.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "economy/economy_fixture.hpp"

namespace qx::sim {
namespace {

using testing::economy_world;
using testing::open_map;

constexpr std::uint8_t CARRIER = 1, FREE = 3, SMITH = 9;
constexpr std::uint8_t HOUSE = 6, BIG_HOUSE = 7;
constexpr std::uint16_t STRIKE1 = 30, STRIKE2 = 31;

// Houses have 8 beds, big houses 4 more; both bring forth a resident every 14 x 10 + 29 ticks.
struct HouseRules : testing::EconomyRules {
    HouseRules() {
        strike_begin_anim = STRIKE1;
        strike_anim = STRIKE2;
        set_anim_length(0, STRIKE1, 5);
        set_anim_length(0, STRIKE2, 7);
        for (const auto& [kind, beds] : {std::pair{HOUSE, 8}, std::pair{BIG_HOUSE, 4}}) {
            BuildingRule& b = add_building(0, kind);
            // One cell at the building's own position, so the door cell directly below it (12,11
            // for a house at 12,10) stays clear unless a test blocks it.
            b.footprint = {{0, 0}};
            b.beds = static_cast<std::uint8_t>(beds);
            b.resident_interval = 10;
        }
    }
};

World house_world(std::size_t players = 1, std::uint16_t size = 24) {
    World w = economy_world(open_map(size), std::make_shared<HouseRules>());
    // The resize must come before the loop, which clears the beds only of players that exist by
    // then.
    w.players.resize(players);
    // Housing tests grant their own beds.
    for (Player& p : w.players)
        p.start_beds = 0;
    return w;
}

// A construction site of the kind, ready to be finished.
std::size_t site(World& w, grid::Pos pos, std::uint8_t kind = HOUSE) {
    Building b;
    b.id = w.new_id();
    b.kind = kind;
    b.pos = pos;
    b.site.emplace();
    w.buildings.push_back(std::move(b));
    // An index, not an id: it holds only while no earlier building is removed from the table.
    return w.buildings.size() - 1;
}

// A finished residence due to bring forth its first resident now.
std::size_t house(World& w, grid::Pos pos, std::uint8_t kind = HOUSE) {
    const std::size_t i = site(w, pos, kind);
    // Finishes the building by hand rather than through finish_site, so no striker moves in and
    // residents and next_resident keep their initial values.
    w.buildings[i].site.reset();
    w.buildings[i].done = true;
    return i;
}

// Returns the index in the unit table, while strikers lists hold ids, so callers convert through
// veskers[i].id.
std::size_t unit(World& w, std::uint8_t kind, grid::Pos at, std::uint8_t player = 0) {
    return *w.vesker_index(w.add_vesker(kind, player, at.x, at.y));
}

// Units set on strike before the test, in the order they struck.
void strikers(World& w, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = unit(w, FREE, {static_cast<std::uint16_t>(1 + k), 1});
        // Task and list entry are set together, as balance_strike would leave them; a false flag
        // means the strike is not yet ending.
        w.veskers[i].task = task::Strike{false};
        w.players[0].strikers.push_back(w.veskers[i].id);
    }
}

// Counts over all players, and an ending strike still counts as striking, so zero means that every
// unit has stood up again.
std::size_t count_tasks(const World& w, bool striking) {
    return static_cast<std::size_t>(std::count_if(w.veskers.begin(), w.veskers.end(), [&](const Vesker& v) {
        return v.task.is<task::Strike>() == striking;
    }));
}

TEST(Housing, AFinishedResidenceStartsAtTheStrikersAndFillsItsBeds) {
    struct Case {
        std::size_t strikers;
        std::uint8_t residents;
        std::size_t born;
    };
    // Three strikers fill 3 of the 8 beds, which leaves 5 births. With 8 or 11 strikers the
    // resident count ends at 9, one past the beds, and nobody is born.
    for (const Case& c : {Case{3, 3, 5}, Case{0, 0, 8}, Case{8, 9, 0}, Case{11, 9, 0}}) {
        SCOPED_TRACE(c.strikers);
        World w = house_world();
        strikers(w, c.strikers);
        const std::size_t h = site(w, {12, 10});
        w.tick = 100;
        w.finish_site(h);
        EXPECT_EQ(w.buildings[h].residents, c.residents);
        // The first attempt is due 31 ticks after finishing, however many strikers moved in.
        EXPECT_EQ(w.buildings[h].next_resident, 131u);
        const std::size_t before = w.veskers.size();
        // Long enough for the slowest case: eight births about 170 ticks apart end well before
        // tick 2100.
        for (int t = 0; t < 2000; ++t)
            w.step();
        EXPECT_EQ(w.veskers.size() - before, c.born);
        EXPECT_EQ(w.buildings[h].residents, std::max<std::uint8_t>(c.residents, 8));
    }
}

TEST(Housing, ResidentsComeEveryIntervalNearTheDoor) {
    World w = house_world();
    const std::size_t h = house(w, {12, 10});
    // After a birth at 10 the next is due at 10 + 169 = 179, an odd tick, so it happens at 180;
    // births are therefore 170 ticks apart.
    w.buildings[h].next_resident = 10;
    std::vector<std::uint64_t> born;
    std::vector<grid::Pos> where;
    while (w.tick < 800) {
        const std::size_t n = w.veskers.size();
        w.step();
        // A birth shows only as growth of the table, and the newest unit is at its back.
        if (w.veskers.size() == n) continue;
        born.push_back(w.tick);
        where.push_back(w.veskers.back().pos);
        const Vesker& v = w.veskers.back();
        EXPECT_EQ(v.kind, FREE);
        EXPECT_EQ(v.dir, Dir::SouthEast);
        EXPECT_EQ(v.step_len, 9);
        EXPECT_TRUE(v.visible);
        EXPECT_TRUE(v.task.is<task::Idle>());
        // 14 x 10 + 29 ticks on; the pass runs on even ticks, so the next attempt comes one tick later.
        EXPECT_EQ(w.buildings[h].next_resident, w.tick + 169);
    }
    // Asserted, because the checks below index the first two entries.
    ASSERT_EQ(born, (std::vector<std::uint64_t>{10, 180, 350, 520, 690}));
    // The door cell first; the next resident beside the first, who still stands there.
    EXPECT_EQ(where[0], (grid::Pos{12, 11}));
    EXPECT_NE(where[1], where[0]);
    EXPECT_EQ(grid::distance(where[1], where[0]), 1u);
}

TEST(Housing, GrowthStopsAtTheUnitLimit) {
    struct Case {
        std::size_t players;
        std::size_t units;
        bool born;
    };
    // The cases fit a limit of 10000 divided by the number of players, rounded down, but at most
    // 2500: six players get 1666, while two are already refused at 2500 rather than 5000.
    const Case cases[] = {
        {4, 2499, true}, {4, 2500, false}, {6, 1665, true}, {6, 1666, false}, {2, 2500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.players) + " players, " + ::testing::PrintToString(c.units));
        World w = house_world(c.players, 64);
        // Other players' units do not count.
        unit(w, FREE, {1, 1}, 1);
        for (std::size_t k = 0; k < c.units; ++k) {
            // Filled in directly to make thousands of units on one cell. No player is set, so they
            // share the default owner with the house, which sets none either.
            Vesker& v = w.veskers.emplace_back();
            v.id = w.new_id();
            v.kind = CARRIER;
            v.pos = {0, 0};
        }
        const std::size_t h = house(w, {30, 30});
        w.tick = 40;
        const std::size_t before = w.veskers.size();
        // Called directly, so the result does not depend on which ticks the housing pass runs.
        w.spawn_residents(h);
        EXPECT_EQ(w.veskers.size() - before, c.born ? 1u : 0u);
        EXPECT_EQ(w.buildings[h].residents, c.born ? 1 : 0);
        // A refused birth also moves the date on, so a full player's house waits a whole interval
        // before it tries again.
        EXPECT_EQ(w.buildings[h].next_resident, 40u + 169u) << "set in every case";
    }
}

TEST(Housing, TheNewResidentStandsOnAFreeCellOfItsPlayersLand) {
    struct Case {
        const char* name;
        void (*prepare)(World&);
        std::optional<grid::Pos> at;
    };
    const Case cases[] = {
        {"the door cell", [](World&) {}, grid::Pos{12, 11}},
        {"a unit on the door cell",
         [](World& w) {
             // Gives the table one zero entry per cell first, so the index below is within range.
             w.crowd.count.assign(w.grid.cells(), 0);
             w.crowd.count[w.grid.index(12, 11)] = 1;
         },
         grid::Pos{13, 11}},
        {"a claimed door cell", [](World& w) { w.claimed[w.grid.index(12, 11)] = true; }, grid::Pos{13, 11}},
        {"a footprint on the door cell", [](World& w) { w.footprint[w.grid.index(12, 11)] = true; },
         grid::Pos{13, 11}},
        {"foreign land at the door", [](World& w) { w.territory[w.grid.index(12, 11)] = 1; },
         grid::Pos{13, 11}},
        {"no land of the player",
         [](World& w) { std::fill(w.territory.begin(), w.territory.end(), std::uint8_t{1}); }, std::nullopt},
        {"the door off the map",
         [](World& w) {
             // Row 23 is the last of the 24, so the door cell would be in row 24. Index 0 is the
             // house, the only building here.
             w.buildings[0].pos = {12, 23};
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = house_world();
        const std::size_t h = house(w, {12, 10});
        c.prepare(w);
        w.tick = 2;
        w.spawn_residents(h);
        ASSERT_EQ(w.veskers.size(), c.at ? 1u : 0u);
        if (c.at) {
            EXPECT_EQ(w.veskers[0].pos, *c.at);
        }
        // 2 + 169, also when no cell was found.
        EXPECT_EQ(w.buildings[h].next_resident, 171u);
    }
}

TEST(Strikes, TheSurplusBeyondTheBedsStrikesAndResumesLastFirst) {
    World w = house_world();
    strikers(w, 2);
    for (std::uint16_t k = 0; k < 8; ++k)
        unit(w, FREE, {static_cast<std::uint16_t>(2 + k), 5});
    // With the finished big house this makes 2 + 4 = 6 beds for 10 units, a surplus of 4, of which
    // 2 already strike.
    w.players[0].start_beds = 2;
    house(w, {12, 12}, BIG_HOUSE);  // 4 beds
    std::size_t site_index = site(w, {18, 12});
    w.buildings[site_index].kind = BIG_HOUSE;  // unfinished: no beds yet

    // 10 free units, 2 strikers, 6 beds: 2 more strike, the first idle ones in table order.
    w.balance_strike(0);
    const std::vector<std::uint32_t> first_two{w.veskers[0].id, w.veskers[1].id};
    ASSERT_EQ(w.players[0].strikers.size(), 4u);
    EXPECT_EQ(w.players[0].strikers[2], w.veskers[2].id);
    EXPECT_EQ(w.players[0].strikers[3], w.veskers[3].id);
    EXPECT_EQ(w.veskers[2].task, Task{task::Strike{false}});
    EXPECT_EQ(w.veskers[2].anim, STRIKE1);
    EXPECT_EQ(count_tasks(w, true), 4u);
    // Ten units less 4 strikers fit the 6 beds exactly, so a second balance must change nothing.
    w.balance_strike(0);
    EXPECT_EQ(w.players[0].strikers.size(), 4u) << "balanced";

    // Four more beds: the four strikers resume, the most recent first.
    w.veskers[3].anim_ticks = 3;
    w.tick = 500;
    w.finish_site(site_index);
    EXPECT_TRUE(w.players[0].strikers.empty());
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(w.veskers[i].task, Task{task::Strike{true}}) << i;
    EXPECT_EQ(w.veskers[3].anim, STRIKE1);
    EXPECT_EQ(w.veskers[3].anim_ticks, 0);

    // An ending strike stands up once its animation has played, then the unit is idle.
    for (int t = 0; t < 10; ++t) {
        // walk_step runs alone with the tick raised by hand, which keeps births and balancing out.
        // Ten steps outlast the 5 ticks of STRIKE1.
        ++w.tick;
        w.walk_step();
    }
    EXPECT_EQ(count_tasks(w, true), 0u);
    EXPECT_FALSE(w.veskers[0].anim.has_value());
    EXPECT_EQ(first_two[0], w.veskers[0].id);
}

TEST(Strikes, OnlyIdleStandingEmptyHandedUnitsStrikeButAllCount) {
    World w = house_world();
    w.players[0].start_beds = 1;
    // This unit and the next three each break one condition for striking: empty hands, standing
    // still, being visible, being idle.
    const std::size_t carrying = unit(w, CARRIER, {2, 2});
    w.veskers[carrying].carrying = 5;
    const std::size_t walking = unit(w, CARRIER, {3, 2});
    w.veskers[walking].path = {grid::Pos{4, 2}};
    const std::size_t hidden = unit(w, FREE, {4, 2});
    w.veskers[hidden].visible = false;
    const std::size_t busy = unit(w, FREE, {5, 2});
    w.veskers[busy].task = task::Go{{9, 9}, false};
    // Added before the free unit, so the expected list shows that kind goes before table order.
    const std::size_t carrier = unit(w, CARRIER, {6, 2});
    const std::size_t free_unit = unit(w, FREE, {7, 2});
    unit(w, FREE, {8, 2}, 1);  // another player's
    unit(w, SMITH, {9, 2});    // a profession
    // 6 free units, 1 bed: 5 surplus, but only two may strike, the free unit first.
    w.balance_strike(0);
    EXPECT_EQ(w.players[0].strikers,
              (std::vector<std::uint32_t>{w.veskers[free_unit].id, w.veskers[carrier].id}));
    for (const std::size_t i : {carrying, walking, hidden, busy})
        EXPECT_FALSE(w.veskers[i].task.is<task::Strike>()) << i;
}

TEST(Strikes, GoneOrGivenUpStrikersLeaveTheList) {
    World w = house_world();
    strikers(w, 3);
    // The middle striker's task is taken from it.
    w.veskers[1].anim = STRIKE2;
    // give_up must clear the task, the animation and the list entry together, and keep the order
    // of the remaining strikers.
    w.give_up(1);
    EXPECT_TRUE(w.veskers[1].task.is<task::Idle>());
    EXPECT_FALSE(w.veskers[1].anim.has_value());
    EXPECT_EQ(w.players[0].strikers, (std::vector<std::uint32_t>{w.veskers[0].id, w.veskers[2].id}));
    // The last striker is gone from the table: its id is dropped when strikers resume.
    w.veskers.pop_back();
    // Ten beds for the two units left make every striker resume, which is when the stale id is
    // looked up and dropped.
    w.players[0].start_beds = 10;
    w.balance_strike(0);
    EXPECT_TRUE(w.players[0].strikers.empty());
    EXPECT_EQ(w.veskers[0].task, Task{task::Strike{true}});
}

TEST(Strikes, TheTickBalancesEveryPlayerEvery32Ticks) {
    World w = house_world(2);
    unit(w, FREE, {2, 2}, 0);
    unit(w, FREE, {4, 4}, 1);
    // The first step reaches tick 31 and balances nothing; the second reaches 32. With no beds,
    // each player's only unit is surplus.
    w.tick = 30;
    w.step();
    EXPECT_TRUE(w.players[0].strikers.empty());
    w.step();
    EXPECT_EQ(w.tick, 32u);
    EXPECT_EQ(w.players[0].strikers.size(), 1u);
    EXPECT_EQ(w.players[1].strikers.size(), 1u);
}

// Residences, strikes and their ends in a running world; two worlds built alike stay alike.
TEST(Housing, ScenarioStaysWithinTheBedsAndDeterministic) {
    const auto make = [] {
        World w = house_world(2, 32);
        w.players[0].start_beds = 3;
        for (std::uint16_t k = 0; k < 6; ++k)
            unit(w, k % 2 ? CARRIER : FREE, {static_cast<std::uint16_t>(3 + 2 * k), 3});
        house(w, {10, 20}, BIG_HOUSE);
        return w;
    };
    World w = make();
    World twin = make();
    std::size_t most_strikers = 0;
    for (int t = 1; t <= 3000; ++t) {
        // Both worlds get the house before the same step; otherwise their hashes would differ.
        if (t == 1000)
            for (World* x : {&w, &twin})
                x->finish_site(site(*x, {20, 20}));
        w.step();
        twin.step();
        most_strikers = std::max(most_strikers, w.players[0].strikers.size());
        if (w.tick % 32 == 0) {
            // After a balance the units not on strike fit the beds.
            const std::size_t beds = 3 + 4 + (w.buildings.size() > 1 ? 8 : 0);
            // Every unit belongs to player 0, so the table size can stand for that player's count.
            ASSERT_LE(w.veskers.size() - w.players[0].strikers.size(), beds) << "tick " << w.tick;
        }
    }
    EXPECT_GE(most_strikers, 2u);
    EXPECT_TRUE(w.players[0].strikers.empty());
    // Six units and 4 births make 10 for 7 beds, so 3 strike. The new house takes those 3 into its
    // 8 beds and brings forth 5 more, which gives 15.
    EXPECT_EQ(w.veskers.size(), 15u);  // 3 start beds, 4 + 8 residents' beds
    EXPECT_EQ(w.state_hash(), twin.state_hash());
}

}  // namespace
}  // namespace qx::sim
