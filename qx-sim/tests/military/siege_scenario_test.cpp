// A long siege with everything at once: garrisoned forts and towers of two players, war machines of both
// sides shelling them, soldiers sent against forts and machines, reinforcements in waves. The garrison
// bookkeeping must stay consistent through captures, demolitions, deaths and recruiting, and two worlds
// side by side must stay equal.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "military/garrison_fixture.hpp"
#include "qx/testkit/fixtures.hpp"
#include "transport/vehicle_fixture.hpp"

namespace qx::sim::testing::garrison {
namespace {

constexpr std::uint16_t SIDE = 64;
constexpr int TICKS = 5000;
constexpr std::uint8_t MACHINE_AMMO = 20;
constexpr std::uint32_t WAVE = 6;

// The garrison rules with war machines of race 0 shooting goods, and forts that stand a few shots.
struct SiegeScenarioRules : GarrisonRules {
    SiegeScenarioRules() {
        set_vehicle(0, vehicle_kind::WAR_MACHINE, 250, 0, 0, MACHINE_AMMO);
        VehicleRule& machine = vehicle_rules[0][vehicle_kind::WAR_MACHINE];
        machine.damage = 12;
        machine.fire_delay = 30;
        machine.armor = 2;
        set_ammunition(0, testing::SHOT);
        for (const std::uint8_t kind : {TOWER, FORT})
            add_building(0, kind).hit_points = 40;
    }
};

// The fort rows: player 0 in the north, player 1 in the south.
std::uint16_t row_of(std::uint8_t player) {
    return player == 0 ? 10 : 53;
}

// A soldier kind for the n-th unit of a wave: swordsmen, bowmen and axe warriors.
std::uint8_t soldier_kind(std::uint32_t n) {
    return n % 4 == 3 ? AXE : n % 3 == 2 ? BOWMAN : SWORDSMAN;
}

World siege_scenario() {
    World w = combat_world(open_land(SIDE), 2, std::make_shared<SiegeScenarioRules>());
    w.rng.state = 0x51E6E;
    for (std::uint8_t p = 0; p < 2; ++p) {
        const std::uint16_t y = row_of(p);
        for (std::uint16_t k = 0; k < 3; ++k) {
            const grid::Pos at{static_cast<std::uint16_t>(12 + 20 * k), y};
            const std::size_t b = put_building(w, k == 1 ? TOWER : FORT, p, at);
            w.blocked[w.grid.index(at)] = true;
            put_inside(w, b, SWORDSMAN);
            put_inside(w, b, BOWMAN);
            // The tower wants a full garrison and recruits from the waves; the forts keep what they have.
            w.buildings[b].garrison_target =
                k == 1 ? std::array<std::uint8_t, 2>{3, 2} : std::array<std::uint8_t, 2>{1, 1};
        }
        // Two machines in the field, within reach of the enemy's forts but out of each other's, a stack of
        // shots each.
        const auto front = static_cast<std::uint16_t>(p == 0 ? 36 : 27);
        for (std::uint16_t k = 0; k < 2; ++k) {
            const grid::Pos at{static_cast<std::uint16_t>(p == 0 ? 4 + 56 * k : 26 + 12 * k), front};
            const std::size_t m = testing::put_vehicle(w, vehicle_kind::WAR_MACHINE, at, p);
            w.vehicles[m].hp = 250;
            w.vehicles[m].ammo = static_cast<std::uint8_t>(4 + 8 * k);
            w.add_stack(testing::SHOT, 6, {static_cast<std::uint16_t>(at.x + 1), front}, p);
        }
    }
    w.update_regions();
    return w;
}

// Every 400 ticks each player sends a wave of six soldiers from its row at a random enemy building or
// machine; the draws come from the scenario's own generator, the same for both worlds.
void send_wave(World& w, testkit::TestRng& rng) {
    for (std::uint8_t p = 0; p < 2; ++p) {
        std::vector<grid::Pos> goals;
        for (const Building& b : w.buildings)
            if (b.player != p) goals.push_back({b.pos.x, static_cast<std::uint16_t>(b.pos.y + 1)});
        for (const Vehicle& v : w.vehicles)
            if (v.player != p) goals.push_back(v.pos);
        if (goals.empty()) continue;
        for (std::uint32_t n = 0; n < WAVE; ++n) {
            const auto x = static_cast<std::uint16_t>(6 + rng.below(52));
            const auto y = static_cast<std::uint16_t>(p == 0 ? 3 : SIDE - 4);
            const std::size_t s = put_unit(w, soldier_kind(n), p, {x, y});
            const grid::Pos goal = goals[rng.below(static_cast<std::uint32_t>(goals.size()))];
            w.order_soldier_at(s, goal.x, goal.y, goal.x, goal.y);
        }
    }
}

// The garrison bookkeeping; returns the first broken rule, or an empty text.
std::string garrison_fault(const World& w, std::size_t soldiers_ever) {
    std::map<std::uint32_t, std::uint32_t> home;  // soldier id -> building id
    std::set<std::uint32_t> placed;
    const auto at = [&](std::uint32_t id) { return " (soldier " + std::to_string(id) + ")"; };
    for (const Building& b : w.buildings) {
        for (const std::uint32_t id : b.soldiers) {
            if (!home.emplace(id, b.id).second) return "a soldier counted twice" + at(id);
            const Vesker* v = w.vesker(id);
            if (!v) return "a building counts a unit that does not exist" + at(id);
            if (const auto* g = std::get_if<task::Garrison>(&v->task)) {
                if (g->building != b.id) return "inside another building than the one counting it" + at(id);
                if (v->pos != b.pos) return "inside but not standing on the building" + at(id);
            } else if (const auto* guard = std::get_if<task::Guard>(&v->task)) {
                if (guard->building != b.id) return "guarding another building" + at(id);
            } else {
                return "counted by a building but neither inside nor guarding" + at(id);
            }
        }
        if (b.soldiers_incoming > soldiers_ever) return "soldiers_incoming wrapped";
    }
    for (const Building& b : w.buildings)
        for (const std::uint32_t id : b.places) {
            if (id == 0) continue;
            if (!placed.insert(id).second) return "in two places" + at(id);
            const auto h = home.find(id);
            if (h == home.end() || h->second != b.id)
                return "a place names a soldier the building lacks" + at(id);
        }
    for (const Vesker& v : w.veskers)
        if (const auto* g = std::get_if<task::Garrison>(&v.task)) {
            const auto h = home.find(v.id);
            if (h == home.end() || h->second != g->building)
                return "inside a building that does not count it" + at(v.id);
        }
    return {};
}

TEST(SiegeScenario, GarrisonsStayConsistentUnderWarMachinesFor5000Ticks) {
    World a = siege_scenario();
    World b = a.clone();
    testkit::TestRng rng_a(43), rng_b(43);
    const std::size_t start_soldiers = a.veskers.size();
    std::uint32_t shots = 0, garrisoned_peak = 0;
    std::set<std::uint32_t> owners_changed;
    std::map<std::uint32_t, std::uint8_t> first_owner;
    for (const Building& bl : a.buildings)
        first_owner[bl.id] = bl.player;
    for (int t = 1; t <= TICKS; ++t) {
        if (t % 400 == 1) {
            send_wave(a, rng_a);
            send_wave(b, rng_b);
        }
        a.step();
        b.step();
        for (const Vehicle& v : a.vehicles)
            shots += v.fired == a.tick ? 1 : 0;
        if (t % 10 == 0) {
            const std::size_t ever = start_soldiers + 2 * WAVE * static_cast<std::size_t>(t / 400 + 1);
            const std::string fault = garrison_fault(a, ever);
            ASSERT_EQ(fault, "") << "tick " << a.tick;
            std::uint32_t inside = 0;
            for (const Building& bl : a.buildings) {
                inside += static_cast<std::uint32_t>(bl.soldiers.size());
                const auto f = first_owner.find(bl.id);
                if (f != first_owner.end() && f->second != bl.player) owners_changed.insert(bl.id);
            }
            garrisoned_peak = std::max(garrisoned_peak, inside);
        }
        if (t % 250 == 0) {
            ASSERT_EQ(a.state_hash(), b.state_hash()) << "tick " << a.tick;
        }
    }
    EXPECT_EQ(a.state_hash(), b.state_hash());
    // The scenario did what it is for: machines fired and hit, the armies fought, forts changed hands or
    // fell, and the tower recruited beyond its starting garrison.
    EXPECT_GT(shots, 20u);
    EXPECT_GT(a.players[0].kills + a.players[1].kills, 10u);
    EXPECT_GT(a.players[0].destroyed + a.players[1].destroyed, 0u);
    EXPECT_TRUE(a.buildings.size() < 6 || !owners_changed.empty() ||
                a.players[0].conquered + a.players[1].conquered > 0);
    EXPECT_GT(garrisoned_peak, 12u);
}

// The check itself: each way the bookkeeping can break is reported, and the untouched world passes.
TEST(SiegeScenario, TheGarrisonCheckFindsEveryBrokenRule) {
    struct Case {
        const char* name;
        void (*corrupt)(World&);
        const char* fault;
    };
    const Case cases[] = {
        {"a soldier in two buildings",
         [](World& w) { w.buildings[1].soldiers.push_back(w.buildings[0].soldiers[0]); },
         "a soldier counted twice"},
        {"a dead soldier still counted", [](World& w) { w.buildings[0].soldiers.push_back(999999); },
         "a building counts a unit that does not exist"},
        {"inside but standing elsewhere",
         [](World& w) {
             w.vesker(w.buildings[0].soldiers[0])->pos = {1, 1};
         },
         "inside but not standing on the building"},
        {"counted but walking about",
         [](World& w) { w.vesker(w.buildings[0].soldiers[0])->task = task::Idle{}; },
         "counted by a building but neither inside nor guarding"},
        {"a place for another building's soldier",
         [](World& w) { w.buildings[0].places[0] = w.buildings[1].soldiers[0]; },
         "a place names a soldier the building lacks"},
        {"one soldier in two places",
         [](World& w) {
             auto& places = w.buildings[0].places;
             const auto taken =
                 std::find_if(places.begin(), places.end(), [](std::uint32_t id) { return id != 0; });
             const auto free = std::find(places.begin(), places.end(), 0u);
             *free = *taken;
         },
         "in two places"},
        {"inside a building that forgot it",
         [](World& w) {
             Building& b = w.buildings[0];
             std::replace(b.places.begin(), b.places.end(), b.soldiers.back(), 0u);
             b.soldiers.pop_back();
         },
         "inside a building that does not count it"},
        {"incoming wrapped", [](World& w) { w.buildings[0].soldiers_incoming = 255; },
         "soldiers_incoming wrapped"},
    };
    const World start = siege_scenario();
    ASSERT_EQ(garrison_fault(start, start.veskers.size()), "");
    for (const Case& c : cases) {
        World w = start.clone();
        c.corrupt(w);
        EXPECT_EQ(garrison_fault(w, w.veskers.size()).substr(0, std::string(c.fault).size()), c.fault)
            << c.name;
    }
}

}  // namespace
}  // namespace qx::sim::testing::garrison
