/*
 * Checks which units a rectangle, a click, a group number or a set of marks picks out, and which
 * commands and army figures follow from them. The fixtures build a small flat world with hand-made
 * rules; units are added in order and get ids from 1, so expected ids can be read off a case's
 * list. The functions under test take the scene or world and return plain values, with nullopt or
 * an empty selection when nothing qualifies. Similar rules recur throughout: foreign units drop
 * out, ties go to the lower id, and lists hold at most a hundred ids. The last part covers spell
 * prices, ranges and the choice of the casting priest.
 */
#include "qx/ui/units.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qx/testkit/sim_rules.hpp"
#include "qx/ui/army.hpp"
#include "qx/ui/cargo.hpp"

namespace qx::ui {
namespace {

// The camera's height factor of the program (16/17).
constexpr float HEIGHT_PX = 0.9411765f;

using render::scene::MapScene;
using sim::command::AssignGroup;
using sim::command::Send;
using sim::command::Waypoint;
using units::Rect;
using units::RectSelection;
using Ids = std::vector<std::uint32_t>;

// Vesker kinds of the fixture's rules.
constexpr std::uint8_t CARRIER = 4, SOLDIER = 10, BOWMAN = 11, PRIEST = 12, DARK_GARDENER = 13, GARDENER = 20,
                       GEOLOGIST = 21, PIONEER = 23;
// Vehicle kinds: ships 1 to 3, the war machine 4, the cart 5.
constexpr std::uint8_t FERRY = 2, WAR_MACHINE = 4, CART = 5;

// One unit of a case: a vesker, or a vehicle when `vehicle` is set. Ids are handed out in order from 1.
struct Unit {
    std::uint8_t kind = SOLDIER;
    std::uint16_t x = 0, y = 0;
    bool vehicle = false;
    std::uint8_t player = 0;
    // Visibility and garrison are applied to veskers alone; for a vehicle, add ignores both.
    bool visible = true;
    bool garrisoned = false;
    // Matters for vehicles alone: a value other than 0 means that the vehicle is still at its yard
    // and cannot be selected or found.
    std::uint32_t yard = 0;
    std::uint8_t missing = 0;  // building material still missing
    std::uint8_t height = 0;   // of the unit's cell
};

Unit vehicle(std::uint8_t kind, std::uint16_t x, std::uint16_t y) {
    return Unit{.kind = kind, .x = x, .y = y, .vehicle = true};
}

// A 32 x 32 flat map of three players (race 0, 2, 4) with soldier, priest, dark-gardener and specialist
// kinds; the carrier is none of them.
struct Fixture {
    MapScene scene;

    Fixture() {
        scene.world = testkit::sim_world(32, 3);
        // Height 0 everywhere keeps the screen boxes at their plain positions; a case that needs a
        // hill sets the height of its unit's cell.
        scene.world.grid.height.assign(scene.world.grid.cells(), 0);
        scene.world.players[1].race = 2;
        scene.world.players[2].race = 4;
        auto rules = std::make_shared<testkit::SimRules>();
        rules->soldier[SOLDIER] = true;
        rules->soldier[BOWMAN] = true;
        rules->priest_kind = PRIEST;
        rules->dark_gardener_kind = DARK_GARDENER;
        // The set holds 22 and 24 as bare numbers because the cases for this fixture do not use
        // them; the army fixture below gives them names.
        rules->specialist_kinds = {GARDENER, GEOLOGIST, 22, PIONEER, 24};
        rules->carrier_kind = CARRIER;
        scene.world.rules = rules;
    }

    // Adds one unit and returns its id. The position must lie on the map, as the cell's height is
    // written here; a test that needs a unit outside moves it afterwards.
    std::uint32_t add(const Unit& u) {
        sim::World& w = scene.world;
        const std::uint32_t id = w.new_id();
        // The height belongs to the cell and not to the unit, so a second unit on the same cell
        // overwrites what the first one set.
        w.grid.height[w.grid.index(u.x, u.y)] = u.height;
        if (u.vehicle) {
            sim::Vehicle v;
            v.id = id;
            v.kind = u.kind;
            v.player = u.player;
            v.pos = {u.x, u.y};
            v.yard = u.yard;
            v.needs = {u.missing, 0};
            w.vehicles.push_back(v);
        } else {
            sim::Vesker v;
            v.id = id;
            v.kind = u.kind;
            v.player = u.player;
            v.pos = {u.x, u.y};
            v.visible = u.visible;
            // The task is what marks a garrisoned soldier; position and visibility stay as given,
            // so a case can test the garrison rule by itself.
            if (u.garrisoned) v.task = sim::task::Garrison{7};
            w.veskers.push_back(v);
        }
        return id;
    }
    void add(const std::vector<Unit>& units) {
        for (const Unit& u : units)
            add(u);
    }
    // Adds `n` veskers of the kind along row y from column x.
    Ids row(std::size_t n, std::uint8_t kind, std::uint16_t x, std::uint16_t y) {
        Ids ids;
        for (std::size_t i = 0; i < n; ++i)
            ids.push_back(add(Unit{.kind = kind,
                                   .x = static_cast<std::uint16_t>(x + i % 20),
                                   .y = static_cast<std::uint16_t>(y + i / 20)}));
        return ids;
    }
};

// Row 10 from column 5 to 9 lies in x 0 .. 96 at y 120 on flat ground.
constexpr Rect ROW10{-10, 100, 110, 130};

TEST(SelectIn, ClassesBoxesAndSkippedUnits) {
    // A vesker on (4, 4) has its box at x 42 .. 54, y 24 .. 48; a vehicle there at x 28 .. 68, y 20 .. 48.
    struct Case {
        std::string name;
        std::vector<Unit> units;
        Rect rect;
        // Vesker ids first, then vehicle ids. In these cases one of the two lists is empty,
        // because a selection holds a single class of units.
        RectSelection expected;
    };
    // On flat ground a unit's foot is at x = 24 * column - 12 * row and y = 12 * row, so (5, 10)
    // is at (0, 120) and (9, 10) at (96, 120). The ferry on (7, 20) is at (-72, 240), outside
    // ROW10, and leaves the carts their turn. Height 17 lifts a box by 17 * 16 / 17 = 16 pixels:
    // the top goes from 24 to 8 and so reaches a rectangle that ends at y 20. Touching edges count
    // as a hit.
    const std::vector<Case> table{
        {"ships over soldiers",
         {{.x = 5, .y = 10},
          {.x = 6, .y = 10},
          {.x = 7, .y = 10},
          {.x = 8, .y = 10},
          {.x = 9, .y = 10},
          vehicle(FERRY, 7, 10)},
         ROW10,
         {{}, {6}}},
        {"carts and war machines over veskers",
         {{.x = 5, .y = 10}, vehicle(CART, 6, 10), vehicle(WAR_MACHINE, 7, 10), vehicle(FERRY, 7, 20)},
         ROW10,
         {{}, {2, 3}}},
        {"the first specialist kind in world order",
         {{.kind = GEOLOGIST, .x = 5, .y = 10},
          {.kind = GEOLOGIST, .x = 6, .y = 10},
          {.kind = GEOLOGIST, .x = 7, .y = 10},
          {.kind = PIONEER, .x = 8, .y = 10},
          {.kind = PIONEER, .x = 9, .y = 10}},
         ROW10,
         {{1, 2, 3}, {}}},
        {"pioneer first",
         {{.kind = PIONEER, .x = 9, .y = 10},
          {.kind = GEOLOGIST, .x = 5, .y = 10},
          {.kind = PIONEER, .x = 6, .y = 10}},
         ROW10,
         {{1, 3}, {}}},
        {"dark gardeners are specialists",
         {{.kind = DARK_GARDENER, .x = 5, .y = 10}, {.kind = GARDENER, .x = 6, .y = 10}},
         ROW10,
         {{1}, {}}},
        {"soldiers of every kind with priests over specialists",
         {{.x = 5, .y = 10},
          {.kind = PRIEST, .x = 6, .y = 10},
          {.kind = GEOLOGIST, .x = 7, .y = 10},
          {.kind = BOWMAN, .x = 8, .y = 10}},
         ROW10,
         {{1, 2, 4}, {}}},
        {"reversed corners",
         {{.x = 5, .y = 10},
          {.kind = PRIEST, .x = 6, .y = 10},
          {.kind = GEOLOGIST, .x = 7, .y = 10},
          {.kind = BOWMAN, .x = 8, .y = 10}},
         {110, 130, -10, 100},
         {{1, 2, 4}, {}}},
        {"vehicles at their yard or missing materials",
         {Unit{.kind = CART, .x = 5, .y = 10, .vehicle = true, .yard = 9},
          Unit{.kind = FERRY, .x = 6, .y = 10, .vehicle = true, .missing = 1},
          {.x = 7, .y = 10}},
         ROW10,
         {{3}, {}}},
        {"garrisoned, carrier, foreign, hidden and other players' vehicles",
         {{.x = 5, .y = 10, .garrisoned = true},
          {.kind = CARRIER, .x = 6, .y = 10},
          {.x = 7, .y = 10, .player = 1},
          {.x = 8, .y = 10, .visible = false},
          Unit{.kind = FERRY, .x = 9, .y = 10, .vehicle = true, .player = 2}},
         ROW10,
         {}},
        {"right and bottom box edges touch", {{.x = 4, .y = 4}}, {54, 48, 200, 200}, {{1}, {}}},
        {"right box edge missed", {{.x = 4, .y = 4}}, {54.5f, 48, 200, 200}, {}},
        {"bottom box edge missed", {{.x = 4, .y = 4}}, {0, 48.5f, 200, 200}, {}},
        {"left and top box edges touch", {{.x = 4, .y = 4}}, {0, 0, 42, 24}, {{1}, {}}},
        {"top box edge missed", {{.x = 4, .y = 4}}, {0, 0, 42, 23.5f}, {}},
        {"a vehicle's box is wider", {{.x = 4, .y = 4}, vehicle(CART, 4, 4)}, {60, 48, 200, 200}, {{}, {2}}},
        {"terrain height lifts the box", {{.x = 4, .y = 4, .height = 17}}, {0, 0, 200, 20}, {{1}, {}}},
        {"flat ground below the same rectangle", {{.x = 4, .y = 4}}, {0, 0, 200, 20}, {}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        // A new world for each case lets the ids start at 1 again, which the expected lists depend
        // on.
        Fixture f;
        f.add(c.units);
        EXPECT_EQ(units::select_in(f.scene, 0, c.rect, HEIGHT_PX), c.expected);
    }
}

TEST(SelectIn, TakesTheFirstHundredInWorldOrder) {
    Fixture f;
    const Ids soldiers = f.row(150, SOLDIER, 5, 10);
    const auto got = units::select_in(f.scene, 0, {-1000, -1000, 2000, 2000}, HEIGHT_PX);
    // The rectangle covers the full block of 150, so the cut to 100 comes from the limit and
    // follows the order in the world's table.
    EXPECT_EQ(got.veskers, Ids(soldiers.begin(), soldiers.begin() + 100));
    EXPECT_TRUE(got.vehicles.empty());
}

TEST(SelectIn, UnitsOffTheMapAreSkipped) {
    // A damaged world: units beyond the map's edge have no cell height and are never taken.
    Fixture f;
    const std::uint32_t inside = f.add({.x = 31, .y = 31});
    const std::uint32_t clicked = f.add({.x = 30, .y = 31});
    f.add({.x = 31, .y = 31});
    f.add({.x = 31, .y = 31});
    // Moved only after being added, because add writes the height of the cell and needs a position
    // on the map.
    f.scene.world.veskers[2].pos = {40, 31};    // x past the edge; y * size + x still lies in the layer
    f.scene.world.veskers[3].pos = {0, 60000};  // far outside the layer
    // So large that the rectangle cannot be what excludes a unit; only the check against the map's
    // edge can.
    const Rect all{-1e9f, -1e9f, 1e9f, 1e9f};
    EXPECT_EQ(units::select_in(f.scene, 0, all, HEIGHT_PX).veskers, (Ids{inside, clicked}));
    // The clicked soldier leads although its id is the higher one.
    EXPECT_EQ(units::soldiers_in_view(f.scene, 0, clicked, all, HEIGHT_PX), (Ids{clicked, inside}));
    const auto off = units::soldiers_in_view(f.scene, 0, f.scene.world.veskers[3].id, all, HEIGHT_PX);
    ASSERT_TRUE(off) << "the clicked one leads without its cell being read";
    // Three ids: the clicked soldier itself and the two on the map. The other displaced soldier is
    // left out, since it was not the one clicked.
    EXPECT_EQ(off->size(), 3u);
    EXPECT_EQ(off->front(), f.scene.world.veskers[3].id);
}

TEST(SoldiersInView, ClickedFirstThenNearestWithTiesById) {
    Fixture f;
    const std::uint32_t clicked = f.add({.x = 10, .y = 10});
    // Its id is lower than those of both near soldiers, yet it comes last: distance decides first,
    // and the id only among equals.
    const std::uint32_t far = f.add({.x = 13, .y = 10});                     // distance 3
    const std::uint32_t near_b = f.add({.kind = BOWMAN, .x = 10, .y = 11});  // distance 1, another kind
    const std::uint32_t near_a = f.add({.x = 11, .y = 10});                  // distance 1, higher id
    f.add({.kind = GEOLOGIST, .x = 10, .y = 12});                            // no soldier
    f.add({.x = 10, .y = 9, .player = 1});                                   // foreign
    f.add({.x = 30, .y = 30});                                               // out of view
    const std::uint32_t geologist = f.add({.kind = GEOLOGIST, .x = 9, .y = 10});
    const Rect view{0, 0, 300, 200};

    // The two at distance 1 come in id order, 3 before 4, then id 2 at distance 3. The bowman
    // belongs here too, as any soldier kind counts and not just the clicked one's.
    EXPECT_EQ(units::soldiers_in_view(f.scene, 0, clicked, view, HEIGHT_PX),
              (Ids{clicked, near_b, near_a, far}));
    // The clicked unit must itself be a soldier of the player; if not, there is no list at all,
    // instead of an empty one.
    EXPECT_EQ(units::soldiers_in_view(f.scene, 0, geologist, view, HEIGHT_PX), std::nullopt);
    EXPECT_EQ(units::soldiers_in_view(f.scene, 1, clicked, view, HEIGHT_PX), std::nullopt)
        << "not the player's";
    EXPECT_EQ(units::soldiers_in_view(f.scene, 0, 999, view, HEIGHT_PX), std::nullopt) << "no such vesker";
    // The clicked soldier leads even outside the view.
    EXPECT_EQ(units::soldiers_in_view(f.scene, 0, clicked, {1000, 1000, 1100, 1100}, HEIGHT_PX),
              (Ids{clicked}));
}

TEST(SoldiersInView, HoldsAtMostAHundredIds) {
    Fixture f;
    const Ids soldiers = f.row(150, SOLDIER, 5, 10);
    const auto got =
        units::soldiers_in_view(f.scene, 0, soldiers[149], {-1000, -1000, 2000, 2000}, HEIGHT_PX);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 100u);
    // The clicked one is last in the world's table and still comes first, and it takes one of the
    // hundred places, which leaves 99 for the others.
    EXPECT_EQ(got->front(), soldiers[149]);
}

TEST(SpecialistAt, NearestCommandableWithinOneTiesToTheLowerId) {
    struct Case {
        std::string name;
        std::vector<Unit> units;
        std::uint16_t x, y;
        std::optional<std::uint32_t> expected;
    };
    // Soldiers are candidates as well as specialists, as the second case shows: id 2 on the cell
    // itself beats id 1 one step away. In the last case (11, 9) is +1 and -1 from (10, 10);
    // offsets of opposite sign cost a step each, so the distance is 2 and beyond reach.
    const std::vector<Case> table{
        {"between two at equal distance",
         {{.kind = PIONEER, .x = 11, .y = 10}, {.kind = GEOLOGIST, .x = 9, .y = 10}},
         10,
         10,
         1},
        {"the cell itself before a lower id next to it",
         {{.kind = GEOLOGIST, .x = 11, .y = 10}, {.x = 10, .y = 10}},
         10,
         10,
         2},
        {"two cells away", {{.kind = GEOLOGIST, .x = 12, .y = 10}, {.x = 10, .y = 12}}, 10, 10, std::nullopt},
        {"carriers and garrisoned soldiers are no candidates",
         {{.kind = CARRIER, .x = 10, .y = 10}, {.x = 10, .y = 10, .garrisoned = true}},
         10,
         10,
         std::nullopt},
        {"a diagonal against the hex lattice is two steps", {{.x = 11, .y = 9}}, 10, 10, std::nullopt},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.add(c.units);
        EXPECT_EQ(units::specialist_at(f.scene, 0, c.x, c.y), c.expected);
    }
}

TEST(GroupSelection, SplitsTheFirstHundredMembersInMemberOrder) {
    Fixture f;
    const std::uint32_t cart = f.add(vehicle(CART, 3, 3));
    const std::uint32_t soldier = f.add({.x = 4, .y = 4});
    const std::uint32_t carrier = f.add({.kind = CARRIER, .x = 5, .y = 5});
    const std::uint32_t foreign = f.add({.x = 6, .y = 6, .player = 1});
    const std::uint32_t ship = f.add(vehicle(FERRY, 7, 7));
    const std::uint32_t priest = f.add({.kind = PRIEST, .x = 8, .y = 8});
    auto& groups = f.scene.world.players[0].groups;
    // Groups are numbered from 1 but stored from 0, so entry 2 is group 3. The carrier, the
    // unknown id 999 and the foreign soldier drop out, and the rest keep the members' order within
    // their own list, not the order of ids.
    groups[2].members = {priest, cart, carrier, 999, foreign, soldier, ship};
    EXPECT_EQ(units::group_selection(f.scene, 0, 3),
              (units::GroupSelection{{priest, soldier}, {cart, ship}}));

    // Group 10 is the last; 0 and 11 name none.
    groups[9].members = {soldier};
    EXPECT_EQ(units::group_selection(f.scene, 0, 10).veskers, (Ids{soldier}));
    EXPECT_EQ(units::group_selection(f.scene, 0, 0), units::GroupSelection{});
    EXPECT_EQ(units::group_selection(f.scene, 0, 11), units::GroupSelection{});
    EXPECT_EQ(units::group_selection(f.scene, 7, 3), units::GroupSelection{}) << "no such player";

    // The list is cut before it is filtered: the soldier in 101st place is not taken.
    groups[0].members = Ids(100, carrier);
    groups[0].members.push_back(soldier);
    EXPECT_EQ(units::group_selection(f.scene, 0, 1), units::GroupSelection{});
}

TEST(AssignGroup, MarkedVeskersThenOwnVehiclesUpToAHundred) {
    Fixture f;
    // 80 soldiers leave room for 20 of the 30 vehicles below, so the limit falls in the middle of
    // the vehicles.
    const Ids soldiers = f.row(80, SOLDIER, 0, 0);
    Ids vehicles;
    const std::uint32_t foreign = f.add(Unit{.kind = CART, .x = 1, .y = 20, .vehicle = true, .player = 1});
    for (std::uint16_t i = 0; i < 30; ++i)
        vehicles.push_back(f.add(vehicle(CART, i, 25)));
    const std::uint32_t carrier = f.add({.kind = CARRIER, .x = 1, .y = 28});
    f.scene.selected = soldiers;
    // A carrier at the very front must not use up a place. The list is filtered before it is cut,
    // the reverse of the order used when a group is read back.
    f.scene.selected.insert(f.scene.selected.begin(), carrier);

    Ids given{foreign};
    given.insert(given.end(), vehicles.begin(), vehicles.end());
    const auto got = units::assign_group(f.scene, 0, 3, given);
    ASSERT_TRUE(got);
    Ids expected = soldiers;
    // Vehicle ids go into the same list as the vesker ids, behind them. The foreign cart at the
    // head of the given vehicles takes no place, so the first 20 of the player's own follow: 80 +
    // 20 = 100.
    expected.insert(expected.end(), vehicles.begin(), vehicles.begin() + 20);
    EXPECT_EQ(*got, (AssignGroup{.player = 0, .group = 3, .veskers = expected}));

    f.scene.selected = {carrier};
    // With a carrier and a foreign cart nothing remains, so no command is made; an empty one could
    // otherwise clear the group.
    EXPECT_EQ(units::assign_group(f.scene, 0, 3, Ids{foreign}), std::nullopt);
    EXPECT_EQ(units::assign_group(f.scene, 0, 10, Ids{vehicles[0]}),
              (AssignGroup{.player = 0, .group = 10, .veskers = {vehicles[0]}}));
}

TEST(SendAndWaypoint, OnlyCommandableMarkedVeskersInMarkedOrder) {
    Fixture f;
    const std::uint32_t soldier = f.add({.x = 4, .y = 4});
    const std::uint32_t carrier = f.add({.kind = CARRIER, .x = 5, .y = 5});
    const std::uint32_t geologist = f.add({.kind = GEOLOGIST, .x = 6, .y = 6});
    const std::uint32_t hidden = f.add({.x = 7, .y = 7, .visible = false});
    // No vehicle with this id exists in the world. The waypoint passes it on as given, so a caller
    // has to choose the vehicles properly beforehand.
    const Ids cart{42};

    f.scene.selected = {carrier};
    EXPECT_EQ(units::send_marked(f.scene, 0, 9, 9, false), std::nullopt) << "carriers give no command";
    EXPECT_EQ(units::waypoint_marked(f.scene, 0, 9, 9, {}), std::nullopt);
    EXPECT_EQ(units::waypoint_marked(f.scene, 0, 9, 9, cart),
              (Waypoint{.player = 0, .veskers = {}, .vehicles = cart, .to = {9, 9}}))
        << "the vehicles are taken unchecked";

    // The geologist was added after the soldier and has the higher id, but it stays in front: the
    // marked order is kept. The unknown id and the hidden soldier are dropped without spoiling the
    // rest.
    f.scene.selected = {geologist, carrier, 999, hidden, soldier};
    EXPECT_EQ(units::send_marked(f.scene, 0, 9, 8, true),
              (Send{.player = 0, .veskers = {geologist, soldier}, .to = {9, 8}, .force = true}));
    EXPECT_EQ(units::waypoint_marked(f.scene, 0, 9, 8, cart),
              (Waypoint{.player = 0, .veskers = {geologist, soldier}, .vehicles = cart, .to = {9, 8}}));
    EXPECT_EQ(units::send_marked(f.scene, 1, 9, 8, false), std::nullopt) << "another player's units";
}

TEST(VehicleAt, NearestFinishedVehicleTiesToTheLowerId) {
    Fixture f;
    f.add(Unit{.kind = CART, .x = 10, .y = 10, .vehicle = true, .yard = 5});     // 1: at its yard
    f.add(Unit{.kind = CART, .x = 10, .y = 10, .vehicle = true, .player = 1});   // 2: foreign
    f.add(vehicle(CART, 12, 10));                                                // 3: distance 2
    f.add(vehicle(FERRY, 8, 10));                                                // 4: distance 2
    f.add(Unit{.kind = CART, .x = 11, .y = 10, .vehicle = true, .missing = 2});  // 5: missing materials
    // Ties go by id, not table order: put a lower id behind a higher one.
    std::swap(f.scene.world.vehicles[2], f.scene.world.vehicles[3]);
    const sim::World& w = f.scene.world;
    // The last argument is the reach in cells. Vehicles 3 and 4 are both 2 away, so 3 wins; with a
    // reach of 1 only the unfinished cart 5 would be near enough, and it does not count.
    EXPECT_EQ(cargo::vehicle_at(w, 0, 10, 10, 2), 3u);
    EXPECT_EQ(cargo::vehicle_at(w, 0, 10, 10, 1), std::nullopt);
    // From (7, 10) the ferry is 1 away and the cart 5, so the higher id wins here by distance.
    EXPECT_EQ(cargo::vehicle_at(w, 0, 7, 10, 2), 4u);
    EXPECT_EQ(cargo::vehicle_at(w, 1, 10, 10, 0), 2u);
}

// The army fixture names its kinds: SOLDIER is a level-2 swordsman, BOWMAN a level-1 bowman, and kind 14
// a warrior with the soldier flag but no slot of its own.
constexpr std::uint8_t AXE = 14, THIEF = 24;

struct ArmyFixture : Fixture {
    ArmyFixture() {
        auto& names = scene.names.veskers;
        // The army view finds a soldier's slot through the name of its kind, so kinds without a
        // name of their own get a filler name that fits no slot.
        names.assign(32, "VESKER_NO_VESKER");
        names[CARRIER] = "VESKER_CARRIER";
        names[SOLDIER] = "VESKER_SWORDSMAN_02";
        names[BOWMAN] = "VESKER_BOWMAN_01";
        names[PRIEST] = "VESKER_PRIEST";
        names[AXE] = "VESKER_AXEWARRIOR_01";
        names[GARDENER] = "VESKER_GARDENER";
        names[GEOLOGIST] = "VESKER_GEOLOGIST";
        names[22] = "VESKER_SABOTEUR";
        names[PIONEER] = "VESKER_PIONEER";
        names[THIEF] = "VESKER_THIEF";
        auto rules =
            std::make_shared<testkit::SimRules>(static_cast<const testkit::SimRules&>(*scene.world.rules));
        rules->soldier[AXE] = true;
        scene.world.rules = rules;
    }
};

TEST(ArmyView, CountsTheMarkedUnitsByKind) {
    using A5 = std::array<std::uint32_t, 5>;
    using A10 = std::array<std::uint32_t, 10>;
    struct Case {
        std::string name;
        std::vector<Unit> units;  // all marked
        // Nullopt means no army at all, 0 a military one and 1 specialists alone.
        std::optional<std::uint32_t> variant;
        A5 specialists{};
        A10 soldiers{};
        std::uint32_t priests = 0;
    };
    // Positions stay at (0, 0), as counting does not look at them. The names settle the slots:
    // VESKER_SWORDSMAN_02 counts in soldier slot 1 and VESKER_BOWMAN_01 in slot 3, so two bowmen
    // and a swordsman give {0, 1, 0, 2}. The axe warrior makes the army military without being
    // counted in any slot.
    const std::vector<Case> table{
        {"specialists only",
         {{.kind = GEOLOGIST}, {.kind = THIEF}, {.kind = GEOLOGIST}},
         1,
         A5{0, 2, 0, 0, 1}},
        {"a soldier makes it military and drops the specialists",
         {{.kind = GEOLOGIST}, {.kind = THIEF}, {.kind = GEOLOGIST}, {.kind = SOLDIER}},
         0,
         {},
         A10{0, 1}},
        {"a soldier kind without a slot", {{.kind = AXE}, {.kind = AXE}}, 0},
        {"carriers are no army", {{.kind = CARRIER}, {.kind = CARRIER}}, std::nullopt},
        {"a priest alone", {{.kind = PRIEST}}, 0, {}, {}, 1},
        {"slots by name",
         {{.kind = BOWMAN}, {.kind = SOLDIER}, {.kind = BOWMAN}, {.kind = PRIEST}},
         0,
         {},
         A10{0, 1, 0, 2},
         1},
        {"hidden and foreign units are not counted",
         {{.kind = GEOLOGIST}, {.kind = SOLDIER, .visible = false}, {.kind = SOLDIER, .player = 1}},
         1,
         A5{0, 1}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        ArmyFixture f;
        Ids marked;
        for (const Unit& u : c.units)
            marked.push_back(f.add(u));
        marked.push_back(999);        // no such unit
        // The repeated id must not count twice: in the first case the repeated geologist still
        // leaves the figure at 2.
        marked.push_back(marked[0]);  // twice
        const auto view = army::view(f.scene, 0, marked);
        // Stops the test when one side has a value and the other has none, since the checks below
        // read through both.
        ASSERT_EQ(view.has_value(), c.variant.has_value());
        if (!view) continue;
        EXPECT_EQ(view->variant, *c.variant);
        EXPECT_EQ(view->specialists, c.specialists);
        EXPECT_EQ(view->soldiers, c.soldiers);
        EXPECT_EQ(view->priests, c.priests);
    }
    ArmyFixture f;
    EXPECT_EQ(army::view(f.scene, 0, Ids{}), std::nullopt) << "nothing marked";
    const std::uint32_t priest = f.add(Unit{.kind = PRIEST, .player = 2});
    // Cuts the table down to players 0 and 1 while the priest still belongs to player 2, so its
    // owner no longer has an entry.
    f.scene.world.players.resize(2);
    EXPECT_EQ(army::view(f.scene, 2, Ids{priest}), std::nullopt) << "the player has no entry";
}

TEST(ArmyView, ManaCostsCastsAndTheRacesSpells) {
    ArmyFixture f;
    const std::uint32_t priest = f.add(Unit{.kind = PRIEST});
    const std::uint32_t other = f.add(Unit{.kind = PRIEST, .player = 1});
    f.scene.world.players[0].mana = 0;
    auto view = army::view(f.scene, 0, Ids{priest});
    ASSERT_TRUE(view);
    EXPECT_EQ(view->casts, (std::array<std::uint32_t, 8>{})) << "no mana, no casts";

    // The counts follow the world's own pricing: paying each spell until the mana runs out.
    for (const std::uint32_t mana : {1u, 37u, 500u, 4321u}) {
        f.scene.world.players[0].mana = mana;
        view = army::view(f.scene, 0, Ids{priest});
        ASSERT_TRUE(view);
        EXPECT_EQ(view->mana, mana);
        for (std::uint8_t spell = 0; spell < 8; ++spell) {
            // A copy for each spell, because paying lowers the mana and may raise the next price;
            // the next spell has to start from the untouched world.
            sim::World world = f.scene.world;
            EXPECT_EQ(view->costs[spell], world.spell_cost(0, spell));
            std::uint32_t paid = 0;
            // The price is asked for again on each round, as it can rise with the spells already
            // paid for. 999 is the limit of the casts figure, and stopping there also ends the
            // loop for a very cheap spell.
            while (paid < 999 && world.players[0].mana >= world.spell_cost(0, spell)) {
                world.pay_spell(0, spell);
                ++paid;
            }
            EXPECT_EQ(view->casts[spell], paid) << "mana " << mana << " spell " << int{spell};
        }
    }
    f.scene.world.players[0].mana = view->costs[2];
    EXPECT_EQ(army::view(f.scene, 0, Ids{priest})->casts[2], 1u) << "mana exactly the cost";

    // Spells 2 and 4 to 7 belong to races 0, 2 and 4 only.
    const std::array<bool, 8> all{true, true, true, true, true, true, true, true};
    // Spells 0, 1 and 3 are open to the races 1 and 3 as well, so these two get three usable
    // spells and the others all eight.
    const std::array<bool, 8> three{true, true, false, true, false, false, false, false};
    for (const auto& [race, usable] : {std::pair{0, all}, {1, three}, {2, all}, {3, three}, {4, all}}) {
        f.scene.world.players[1].race = static_cast<std::uint8_t>(race);
        EXPECT_EQ(army::view(f.scene, 1, Ids{other})->usable, usable) << "race " << race;
    }
}

TEST(ArmyView, CastsStepUpToTheCapAndStopAt999) {
    struct Case {
        std::string name;
        // Both are percentages: the rise per cast and the highest rise above the base price.
        std::int32_t increase, max_increase;
        std::uint32_t mana, cost;
        std::int32_t base;
        std::uint32_t casts;
    };
    constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();
    // With 25 % on a price of 10 the second cast costs 12, as the fraction is dropped; 22 mana buy
    // both and 21 only one. A rise is at least 1, so 6 mana pay 1 + 2 + 3. A base of 5000 counts
    // as 1000: the first cast costs 2000, the next eight 1000 each, 9 in total. With huge factors
    // the price stops at 65535, which gives one cast at 1000 and three at that price.
    const std::vector<Case> table{
        {"no mana", 25, 400, 0, 10, 10, 0},
        {"exactly the cost", 25, 400, 10, 10, 10, 1},
        {"one short of the second cast", 25, 400, 21, 10, 10, 1},
        {"the second costs a quarter more", 25, 400, 22, 10, 10, 2},
        {"no rise above the base", 25, 0, 100, 10, 10, 10},
        {"each step at least one", 25, 400, 6, 1, 1, 3},
        {"negative factors count as 0", -50, -50, 100, 10, 10, 10},
        {"the base is clamped to 1000", 0, 0, 10'000, 2000, 5000, 9},
        {"stops at 999", 0, 0, 1'000'000, 1, 1, 999},
        {"huge factors do not wrap", MAX, MAX, 1000 + 3 * 65535, 1000, 1000, 4},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        data::Magic magic;
        magic.spell_cost_increase = c.increase;
        magic.spell_cost_max_increase = c.max_increase;
        EXPECT_EQ(army::casts(magic, c.mana, c.cost, c.base), c.casts);
    }
}

TEST(ArmyRole, ScreensAndControls) {
    struct Case {
        std::size_t screen;
        std::uint16_t control;
        std::optional<army::Role> role;
    };
    // Takes plain ints and casts them, because braces would refuse to narrow an int variable to a
    // byte.
    const auto r = [](int role, int value = 0) {
        return army::Role{static_cast<std::uint8_t>(role), static_cast<std::uint8_t>(value)};
    };
    // Within a run of controls the value counts on from the first: 1412 to 1421 give 0 to 9 on
    // screen 45, while 873 to 881 give 1 to 9 on screen 55. The runs may have gaps, as 1470
    // follows 1458 with value 4. Screen and control count together: 1412 has a role on 45 and none
    // on 44.
    const std::vector<Case> table{
        {44, 1450, r(12)},   {44, 1455, r(13, 0)}, {44, 1458, r(13, 3)}, {44, 1470, r(13, 4)},
        {44, 1461, r(6)},    {44, 1464, r(6)},     {44, 1469, r(6)},     {44, 1466, r(7)},
        {44, 1467, r(14)},   {44, 1412, {}},       {45, 1401, r(11)},    {45, 1412, r(0, 0)},
        {45, 1421, r(0, 9)}, {45, 1422, r(3)},     {45, 1427, r(6)},     {45, 1436, r(6)},
        {45, 1443, r(6)},    {45, 1438, r(10)},    {45, 1439, r(9)},     {45, 1440, r(7)},
        {45, 1442, r(1)},    {45, 1444, r(5)},     {45, 1445, r(2)},     {45, 1448, r(4)},
        {45, 1437, {}},      {45, 1450, {}},       {55, 872, {}},        {55, 873, r(8, 1)},
        {55, 881, r(8, 9)},  {55, 882, {}},        {56, 932, r(15, 0)},  {56, 939, r(15, 7)},
        {56, 940, r(17, 0)}, {56, 947, r(17, 7)},  {56, 948, r(16, 0)},  {56, 955, r(16, 7)},
        {56, 956, {}},       {43, 1450, {}},       {46, 932, {}},
    };
    for (const Case& c : table)
        EXPECT_EQ(army::role(c.screen, c.control), c.role) << c.screen << " " << c.control;
}

TEST(ArmyView, FiguresOfTheFields) {
    army::View v;
    v.soldiers[9] = 4;
    v.priests = 2;
    v.mana = 77;
    v.specialists[4] = 3;
    // The remaining six entries become false as well. Spell 1 has a cost and a cast count below
    // but is not usable, which lets the test show that its figures are withheld.
    v.usable = {true, false};
    v.costs = {10, 11};
    v.casts = {7, 8};
    struct Case {
        std::uint16_t kind, index;
        std::optional<std::uint32_t> figure;
    };
    // Kind picks the field and index the entry in it. An index past the end, such as soldier slot
    // 10, specialist 5 or spell 8, gives no figure instead of reading beyond the array, and so do
    // kinds without a number, 5 and 15.
    for (const Case& c : {Case{0, 9, 4}, Case{0, 10, {}}, Case{1, 0, 2}, Case{4, 0, 77}, Case{13, 4, 3},
                          Case{13, 5, {}}, Case{16, 0, 10}, Case{17, 0, 7}, Case{16, 1, {}}, Case{17, 1, {}},
                          Case{17, 8, {}}, Case{5, 0, {}}, Case{15, 0, {}}})
        EXPECT_EQ(army::figure(v, c.kind, c.index), c.figure) << c.kind << " " << c.index;
}

TEST(Caster, MarkedVisiblePriestInRangeTiesToTheLowerId) {
    Fixture f;
    const std::uint32_t a = f.add({.kind = PRIEST, .x = 10, .y = 10});
    const std::uint32_t b = f.add({.kind = PRIEST, .x = 20, .y = 10});  // 10 from (10, 10)
    const std::uint32_t c = f.add({.kind = PRIEST, .x = 0, .y = 10});   // 10 from (10, 10) the other way
    const std::uint32_t unmarked = f.add({.kind = PRIEST, .x = 15, .y = 10});
    const std::uint32_t hidden = f.add({.kind = PRIEST, .x = 15, .y = 10, .visible = false});
    const std::uint32_t soldier = f.add({.x = 16, .y = 10});
    const std::uint32_t foreign = f.add({.kind = PRIEST, .x = 16, .y = 10, .player = 1});
    // The three usable priests are listed from the highest id to the lowest, so a choice by list
    // order would show up in the tie cases.
    const Ids marked{soldier, hidden, foreign, c, b, a, 999};

    // The default range is 15.
    EXPECT_EQ(army::caster(f.scene, 0, marked, 0, 25, 10), b);
    EXPECT_EQ(army::caster(f.scene, 0, marked, 0, 10, 10), a);
    EXPECT_EQ(army::caster(f.scene, 0, Ids{a}, 0, 25, 10), a) << "15 is within";
    EXPECT_EQ(army::caster(f.scene, 0, Ids{a}, 0, 26, 10), std::nullopt) << "16 is beyond";
    EXPECT_EQ(army::caster(f.scene, 0, Ids{c, b}, 0, 10, 10), b) << "equal distance: the lower id";
    // Priests a and b are both 5 away here, so the lower id decides.
    EXPECT_EQ(army::caster(f.scene, 0, marked, 0, 15, 10), a) << "not the unmarked or hidden one on the cell";
    EXPECT_EQ(army::caster(f.scene, 0, Ids{unmarked}, 0, 15, 10), unmarked);
    EXPECT_EQ(army::caster(f.scene, 9, marked, 0, 10, 10), std::nullopt) << "no such player";

    // The compiled magic values set the range.
    auto tables = std::make_shared<data::rules::Rules>();
    // With 25 the target on column 26 is 16 from a, now within range, and 26 from c, one too far.
    // Before the tables were set, 16 was beyond reach.
    tables->magic.default_spell_range = 25;
    f.scene.tables = tables;
    EXPECT_EQ(army::caster(f.scene, 0, Ids{a}, 0, 26, 10), a);
    EXPECT_EQ(army::caster(f.scene, 0, Ids{c}, 0, 26, 10), std::nullopt) << "26 is beyond 25";
}

TEST(Caster, RangeByRaceAndSpell) {
    struct Case {
        std::int32_t file;
        std::uint8_t race, spell;
        std::uint32_t range;
    };
    // The value from the data is held between 5 and 50: 3 and -7 become 5, and 60 becomes 50. Race
    // 2 with spell 4 and race 4 with spell 7 get 2048 whatever the data say, even for a value of
    // 1; exchanging the two spells gives the ordinary 20.
    for (const Case c :
         {Case{15, 0, 0, 15}, Case{3, 1, 2, 5}, Case{-7, 0, 1, 5}, Case{60, 3, 7, 50}, Case{20, 2, 4, 2048},
          Case{20, 4, 7, 2048}, Case{20, 2, 7, 20}, Case{20, 4, 4, 20}, Case{1, 2, 4, 2048}}) {
        data::Magic magic;
        magic.default_spell_range = c.file;
        EXPECT_EQ(sim::spell_range(magic, c.race, c.spell), c.range)
            << c.file << " race " << int{c.race} << " spell " << int{c.spell};
    }
    // Player 1 is of race 2, whose fifth spell reaches the whole map.
    Fixture f;
    const std::uint32_t priest = f.add({.kind = PRIEST, .x = 0, .y = 0, .player = 1});
    // Spells count from 0, so 4 is the fifth. The target is 31 steps away, which 2048 covers,
    // while spell 3 has the ordinary range of 15 and finds no caster.
    EXPECT_EQ(army::caster(f.scene, 1, Ids{priest}, 4, 31, 31), priest);
    EXPECT_EQ(army::caster(f.scene, 1, Ids{priest}, 3, 31, 31), std::nullopt);
}

}  // namespace
}  // namespace qx::ui
