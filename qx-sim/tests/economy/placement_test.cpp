/*
 * Checks where a building may stand and what placing it does to the world. check_land_on walks
 * through the footprint of a type and answers with the covered cells or the first failure;
 * check_place, place_building and build_spots are held against the same rules, for a single
 * position, for a real placement and for the whole map. A successful placement adds a building
 * with its site, marks the footprint and takes an id, while a refused one must leave the state
 * untouched. Tests start from placement_world(), where plain land suits the ordinary types, and
 * spoil single cells of it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using namespace qx::sim;
namespace pe = place_error;

// Valid coordinates run from 0 to 15, so positions with 15 in the cases below stand on the far
// edge.
constexpr std::uint16_t SIZE = 16;
// A type with a four-cell footprint, one of its cells behind the position; a one-cell type; a mine.
constexpr std::uint8_t HOUSE = 1;
// With a single cell, a refusal that names a cell names the position itself.
constexpr std::uint8_t HUT = 2;
constexpr std::uint8_t MINE = 3;

using PlaceRules = qx::testkit::SimRules;

std::shared_ptr<PlaceRules> place_rules() {
    auto rules = std::make_shared<PlaceRules>();
    // The order of the offsets is part of the expectations: a house at (5, 5) covers (5, 5), (6,
    // 5), (5, 6) and (4, 4), and they are tested in that order.
    rules->add_building(0, HOUSE).footprint = {{0, 0}, {1, 0}, {0, 1}, {-1, -1}};
    // Race 2 is left out on purpose, so player 1 has no rules until a test adds some.
    for (const std::uint8_t race : std::vector<std::uint8_t>{0, 1, 3, 4, 5, 9}) {
        rules->add_building(race, HUT).footprint = {{0, 0}};
        rules->add_building(race, MINE).footprint = {{0, 0}};
        // The mine tests need this second call to hand back the rule just filled in; a fresh one
        // would have no footprint, and a mine without cells could not be refused.
        rules->add_building(race, MINE).mountain = true;
    }
    return rules;
}

// Land of ground 20 owned by player 0 (race 0); player 1 is race 2, for which only some tests add rules.
World placement_world(std::shared_ptr<PlaceRules> rules = place_rules()) {
    World w = qx::testkit::sim_world(SIZE, 2);
    w.players[1].race = 2;
    w.rules = std::move(rules);
    // All cells get owner 0, so a test for foreign land has to change just the cells it is about.
    w.territory.assign(w.grid.cells(), 0);
    return w;
}

std::size_t cell(const World& w, std::uint16_t x, std::uint16_t y) {
    return w.grid.index(x, y);
}

// Adds a building with a site straight to the list, without the placement check and without
// marking its footprint, so that nothing but its levelling plan can stand in the way of another
// building.
void add_site(World& w, Pos at, std::size_t plan_index, std::uint8_t planned) {
    Building b;
    b.id = w.new_id();
    b.kind = HUT;
    b.pos = at;
    b.site = Site{};
    // The plan is a window of 31 x 31 = 961 cells reaching 15 cells to each side of the site. The
    // offset (dx, dy) is found at (15 + dy) * 31 + (15 + dx), and an entry of 0 plans nothing.
    b.site->plan.assign(961, 0);
    b.site->plan[plan_index] = planned;
    w.buildings.push_back(b);
}

using Result = std::expected<std::vector<Pos>, PlaceError>;

// Wraps the error in the full result type, so one comparison covers both the failure and the cell
// it names.
Result refused(PlaceError e) {
    return std::unexpected(e);
}

TEST(CheckLandOn, RefusalsNameTheFirstFailingCellInFootprintOrder) {
    struct Case {
        const char* name;
        std::function<void(World&)> prepare;
        std::uint8_t player;
        std::uint8_t kind;
        Pos at;
        PlaceError expected;
    };
    const auto none = [](World&) {};
    // Blocked, Ground and NotMountain carry the failing cell; UnknownType, OutsideMap and
    // OutsideTerritory carry none. At (15, 5) the house fails with its second cell (16, 5),
    // outside the map. If (15, 5) itself is blocked, that cell comes first and the answer is
    // Blocked instead.
    const std::vector<Case> cases{
        {"unknown kind", none, 0, 99, {5, 5}, pe::UnknownType{}},
        {"no such player", none, 7, HOUSE, {5, 5}, pe::UnknownType{}},
        {"race without the rule", none, 1, HOUSE, {5, 5}, pe::UnknownType{}},
        {"one column past the right edge", none, 0, HOUSE, {15, 5}, pe::OutsideMap{}},
        {"one row past the bottom", none, 0, HOUSE, {5, 15}, pe::OutsideMap{}},
        {"behind the top left corner", none, 0, HOUSE, {0, 0}, pe::OutsideMap{}},
        {"an earlier cell fails before the edge",
         [](World& w) { w.blocked[cell(w, 15, 5)] = true; },
         0,
         HOUSE,
         {15, 5},
         pe::Blocked{15, 5}},
        {"blocked", [](World& w) { w.blocked[cell(w, 6, 5)] = true; }, 0, HOUSE, {5, 5}, pe::Blocked{6, 5}},
        {"under another footprint",
         [](World& w) { w.footprint[cell(w, 5, 6)] = true; },
         0,
         HOUSE,
         {5, 5},
         pe::Blocked{5, 6}},
        {"no-build radius",
         [](World& w) { w.no_build[cell(w, 4, 4)] = 1; },
         0,
         HOUSE,
         {5, 5},
         pe::Blocked{4, 4}},
        {"goods stack",
         [](World& w) {
             w.add_stack(3, 1, {5, 6}, 0);
         },
         0,
         HOUSE,
         {5, 5},
         pe::Blocked{5, 6}},
        // The site stands at (9, 9); (6, 5) is (-3, -4) from it.
        {"site levels the cell to another height",
         [](World& w) {
             // Row 11 and column 12 of the window, entry 353. The planned height 4 differs from
             // the present height of (6, 5), and that is what blocks the cell.
             add_site(w, {9, 9}, (15 - 4) * 31 + (15 - 3), 4);
         },
         0,
         HOUSE,
         {5, 5},
         pe::Blocked{6, 5}},
        {"foreign land",
         [](World& w) { w.territory[cell(w, 6, 5)] = 1; },
         0,
         HOUSE,
         {5, 5},
         pe::OutsideTerritory{}},
        {"nobody's land",
         [](World& w) { w.territory[cell(w, 5, 5)] = NOBODY; },
         0,
         HOUSE,
         {5, 5},
         pe::OutsideTerritory{}},
        {"ground 21 is never built on",
         [](World& w) { w.grid.ground[cell(w, 5, 6)] = 21; },
         0,
         HOUSE,
         {5, 5},
         pe::Ground{5, 6}},
        {"water", [](World& w) { w.grid.ground[cell(w, 4, 4)] = 4; }, 0, HOUSE, {5, 5}, pe::Ground{4, 4}},
        {"mine off the mountain", none, 0, MINE, {5, 5}, pe::NotMountain{5, 5}},
        {"mine on a beach",
         [](World& w) { w.grid.ground[cell(w, 5, 5)] = 50; },
         0,
         MINE,
         {5, 5},
         pe::NotMountain{5, 5}},
        {"beach next to water",
         [](World& w) {
             w.grid.ground[cell(w, 5, 5)] = 50;
             // The spoiled neighbour lies at offset (-1, -1), outside the hut's own footprint, yet
             // the refusal names the beach cell.
             w.grid.ground[cell(w, 4, 4)] = 8;
         },
         0,
         HUT,
         {5, 5},
         pe::Ground{5, 5}},
        {"beach at the left edge",
         [](World& w) { w.grid.ground[cell(w, 0, 5)] = 48; },
         0,
         HUT,
         {0, 5},
         pe::Ground{0, 5}},
        {"beach at the top edge",
         [](World& w) { w.grid.ground[cell(w, 5, 0)] = 63; },
         0,
         HUT,
         {5, 0},
         pe::Ground{5, 0}},
    };
    // A new world for each case keeps one case's damage from reaching the next.
    for (const Case& c : cases) {
        World w = placement_world();
        c.prepare(w);
        EXPECT_EQ(w.check_land_on(c.player, c.kind, c.at.x, c.at.y, true), refused(c.expected)) << c.name;
    }
}

TEST(CheckLandOn, SuccessListsTheCellsInFootprintOrder) {
    auto rules = place_rules();
    // Assigning an empty rule leaves type 7 known but with no cells to cover, which is different
    // from an unknown type.
    rules->add_building(0, 7) = {};  // a type without footprint offsets
    World w = placement_world(rules);
    EXPECT_EQ(w.check_land_on(0, HOUSE, 5, 5, true),
              (Result{std::vector<Pos>{{5, 5}, {6, 5}, {5, 6}, {4, 4}}}));
    // Flush against the far edges and the near corner.
    EXPECT_TRUE(w.check_land_on(0, HOUSE, 14, 14, true).has_value());
    // The cell behind the position lands exactly on (0, 0).
    EXPECT_TRUE(w.check_land_on(0, HOUSE, 1, 1, true).has_value());
    // No offsets: nothing is covered, and nothing can fail.
    EXPECT_EQ(w.check_land_on(0, 7, 0, 0, true), Result{std::vector<Pos>{}});
    // The position itself is not tested, just the cells of the footprint, so even one far outside
    // the map passes.
    EXPECT_EQ(w.check_land_on(0, 7, 65535, 65535, true), Result{std::vector<Pos>{}});
}

TEST(CheckLandOn, TerritoryCheckCanBeLeftOutButNothingElse) {
    World w = placement_world();
    w.territory.assign(w.grid.cells(), 1);
    w.territory[cell(w, 4, 4)] = NOBODY;
    EXPECT_EQ(w.check_land_on(0, HOUSE, 5, 5, true), refused(pe::OutsideTerritory{}));
    EXPECT_TRUE(w.check_land_on(0, HOUSE, 5, 5, false).has_value());
    // (4, 4) is the last cell of the footprint, so the three cells before it have passed when this
    // failure is reported.
    w.grid.ground[cell(w, 4, 4)] = 21;
    EXPECT_EQ(w.check_land_on(0, HOUSE, 5, 5, false), refused(pe::Ground{4, 4}));
    // (6, 5) comes before (4, 4) in the footprint, so its failure now hides the ground failure,
    // which is still there.
    w.blocked[cell(w, 6, 5)] = true;
    EXPECT_EQ(w.check_land_on(0, HOUSE, 5, 5, false), refused(pe::Blocked{6, 5}));
}

TEST(CheckLandOn, OtherSitesBlockOnlyWhereTheirPlanChangesTheHeight) {
    // (5, 5) is offset (-5, -5) from a site at (10, 10).
    const std::size_t at_55 = (15 - 5) * 31 + (15 - 5);
    struct Case {
        Pos site;
        std::size_t index;
        std::uint8_t planned;
        bool blocks;
    };
    // Entry 320 belongs to (5, 5), whose height is 7: planning 7 changes nothing, 8 blocks, 0
    // plans nothing, and entry 321 belongs to the cell beside it. The last case guards the
    // columns: from (21, 5) the offset is -16, and the index formula would give 15 * 31 - 1 = 464,
    // the end of the row before. Without a bounds test on dx that entry would wrongly block the
    // cell.
    for (const Case c : {Case{{10, 10}, at_55, 7, false}, Case{{10, 10}, at_55, 8, true},
                         Case{{10, 10}, at_55, 0, false}, Case{{10, 10}, at_55 + 1, 8, false},
                         Case{{20, 20}, 0, 8, true},               // the window's corner: offset (-15, -15)
                         Case{{21, 5}, 15 * 31 - 1, 8, false}}) {  // 16 columns away: outside the window
        World w = placement_world();
        w.grid.height[cell(w, 5, 5)] = 7;
        add_site(w, c.site, c.index, c.planned);
        const auto r = w.check_land_on(0, HUT, 5, 5, true);
        if (c.blocks)
            EXPECT_EQ(r, refused(pe::Blocked{5, 5})) << int{c.planned} << " at " << c.index;
        else
            EXPECT_TRUE(r.has_value()) << int{c.planned} << " at " << c.index;
    }
    // A finished building has no plan any more, and a short plan is read only as far as it goes.
    World w = placement_world();
    add_site(w, {10, 10}, at_55, 8);
    // With the site gone the plan is gone too, although the building stays in the list.
    w.buildings.back().site.reset();
    add_site(w, {10, 10}, 0, 8);
    // Cut to 320 entries, the plan ends just before the one for (5, 5). Reading it must stop
    // there; the missing entry counts as nothing planned.
    w.buildings.back().site->plan.resize(at_55);
    EXPECT_TRUE(w.check_land_on(0, HUT, 5, 5, true).has_value());
}

TEST(CheckLandOn, GroundClassesByRace) {
    // Class 1, beach (class 3, inside with usable neighbours), class 4, class 9, class 2.
    const std::vector<std::uint8_t> grounds{20, 50, 70, 150, 40};
    // The flags run parallel to grounds. The first two kinds suit all races listed, class 4 suits
    // races 2 and 4, class 9 suits races 1 and 4, and class 2 suits none of them.
    struct Case {
        std::uint8_t race;
        std::vector<bool> allowed;
    };
    auto rules = place_rules();
    // This race has no rule in place_rules(); without one each of its cases would end in
    // UnknownType.
    rules->add_building(2, HUT).footprint = {{0, 0}};
    for (const Case& c :
         {Case{0, {true, true, false, false, false}}, Case{1, {true, true, false, true, false}},
          Case{2, {true, true, true, false, false}}, Case{4, {true, true, true, true, false}},
          Case{5, {true, true, false, false, false}}, Case{9, {true, true, false, false, false}}}) {
        for (std::size_t i = 0; i < grounds.size(); ++i) {
            World w = placement_world(rules);
            w.players[0].race = c.race;
            w.grid.ground[cell(w, 5, 5)] = grounds[i];
            const auto r = w.check_land_on(0, HUT, 5, 5, true);
            if (c.allowed[i])
                EXPECT_TRUE(r.has_value()) << int{c.race} << " on " << int{grounds[i]};
            else
                EXPECT_EQ(r, refused(pe::Ground{5, 5})) << int{c.race} << " on " << int{grounds[i]};
        }
    }
}

TEST(CheckLandOn, TheDarkRaceNeedsDarkLandAndOnlyOneBeachValue) {
    struct Case {
        std::uint8_t ground;
        bool dark;
        bool allowed;
    };
    // On dark land, classes 1, 4 and 9 pass along with beach value 48, while 49 and 63 do not.
    // Without the dark flag even ground 20 and 48 are refused.
    for (const Case c :
         {Case{20, true, true}, Case{70, true, true}, Case{150, true, true}, Case{48, true, true},
          Case{49, true, false}, Case{63, true, false}, Case{40, true, false}, Case{21, true, false},
          Case{20, false, false}, Case{48, false, false}}) {
        World w = placement_world();
        w.players[0].race = 3;
        // At the corner, where the beach rule would refuse any other race.
        w.grid.ground[cell(w, 0, 0)] = c.ground;
        w.dark[cell(w, 0, 0)] = c.dark;
        const auto r = w.check_land_on(0, HUT, 0, 0, true);
        if (c.allowed)
            EXPECT_TRUE(r.has_value()) << int{c.ground};
        else
            EXPECT_EQ(r, refused(pe::Ground{0, 0})) << int{c.ground} << " dark " << c.dark;
    }
}

TEST(CheckLandOn, MinesNeedMountainGround) {
    // Value 17 and the range 32 to 47 count as mountain; the second list tries the values next to
    // these borders. Column 0 is used because a mine, unlike a beach hut, needs no complete ring
    // of neighbours.
    for (const std::uint8_t g : std::vector<std::uint8_t>{17, 32, 40, 47}) {
        World w = placement_world();
        w.grid.ground[cell(w, 0, 3)] = g;
        EXPECT_TRUE(w.check_land_on(0, MINE, 0, 3, true).has_value()) << int{g};
    }
    for (const std::uint8_t g : std::vector<std::uint8_t>{16, 18, 31, 48, 4}) {
        World w = placement_world();
        w.grid.ground[cell(w, 5, 5)] = g;
        EXPECT_EQ(w.check_land_on(0, MINE, 5, 5, true), refused(pe::NotMountain{5, 5})) << int{g};
    }
}

TEST(BeachClear, AllSixNeighboursMustExistAndBeUsable) {
    World w = placement_world();
    w.grid.ground[cell(w, 5, 5)] = 55;
    EXPECT_TRUE(w.beach_clear(0, false, 5, 5));
    // Each entry makes a neighbour unusable in one way: by its ground value, by being blocked or
    // by being dark.
    const std::vector<std::function<void(World&, std::size_t)>> spoil{
        [](World& v, std::size_t c) { v.grid.ground[c] = 8; },
        [](World& v, std::size_t c) { v.grid.ground[c] = 0; },
        [](World& v, std::size_t c) { v.grid.ground[c] = 80; },
        [](World& v, std::size_t c) { v.grid.ground[c] = 81; },
        [](World& v, std::size_t c) { v.grid.ground[c] = 128; },
        [](World& v, std::size_t c) { v.grid.ground[c] = 129; },
        [](World& v, std::size_t c) { v.blocked[c] = true; },
        [](World& v, std::size_t c) { v.dark[c] = true; },
    };
    for (const Dir d : grid::DIRS) {
        // An offset may be negative; from the centre 5 each sum stays inside the map, so the cast
        // to unsigned changes no value.
        const grid::Offset o = grid::offset(d);
        const std::size_t n =
            cell(w, static_cast<std::uint16_t>(5 + o.dx), static_cast<std::uint16_t>(5 + o.dy));
        for (std::size_t way = 0; way < spoil.size(); ++way) {
            // Works on a copy, so exactly one neighbour is spoiled in each of the 6 x 8
            // combinations.
            World v = w;
            spoil[way](v, n);
            EXPECT_FALSE(v.beach_clear(0, false, 5, 5)) << static_cast<int>(d) << " way " << way;
            // The same spoiled neighbour must not matter for race 3, nor when the second argument
            // is true.
            EXPECT_TRUE(v.beach_clear(3, false, 5, 5));
            EXPECT_TRUE(v.beach_clear(0, true, 5, 5));
        }
    }
    // Other usable land, a footprint or a no-build count do not spoil a neighbour.
    World v = w;
    // Ground 9 and 130 lie directly beside the unusable 8 and 129, which pins down those borders.
    v.grid.ground[cell(v, 6, 5)] = 9;
    v.grid.ground[cell(v, 4, 5)] = 130;
    v.footprint[cell(v, 5, 6)] = true;
    v.no_build[cell(v, 5, 4)] = 3;
    EXPECT_TRUE(v.beach_clear(0, false, 5, 5));
    // Off the beach nothing is tested.
    v.grid.ground[cell(v, 5, 5)] = 47;
    // Ground 47 is one below the beach values, so even this blocked neighbour is ignored.
    v.blocked[cell(v, 6, 5)] = true;
    EXPECT_TRUE(v.beach_clear(0, false, 5, 5));
    // On every edge one neighbour is missing.
    for (const Pos edge : {Pos{0, 7}, Pos{7, 0}, Pos{15, 7}, Pos{7, 15}}) {
        // All land is usable here, so the missing neighbour beyond the edge is the one reason to
        // refuse. Race 3 is exempt from this as well.
        World e = placement_world();
        e.grid.ground[cell(e, edge.x, edge.y)] = 48;
        EXPECT_FALSE(e.beach_clear(0, false, edge.x, edge.y)) << edge.x << "," << edge.y;
        EXPECT_TRUE(e.beach_clear(3, false, edge.x, edge.y));
    }
    // A position outside the map is never clear.
    EXPECT_FALSE(w.beach_clear(0, false, 16, 3));
    // The largest coordinate would wrap to 0 when a neighbour offset of 1 is added in 16 bits, so
    // the position must be tested against the map first.
    EXPECT_FALSE(w.beach_clear(0, false, 65535, 65535));
}

TEST(PlaceKind, OrdinaryTypesKeepTheirKindAndCheckPlaceChecksTerritory) {
    World w = placement_world();
    using Kind = std::expected<std::uint8_t, PlaceError>;
    EXPECT_EQ(w.place_kind(0, HOUSE, 5, 5), Kind(HOUSE));
    // No land check at all.
    EXPECT_EQ(w.place_kind(0, 99, 0, 0), Kind(99));
    EXPECT_EQ(w.check_place(0, HOUSE, 5, 5), w.check_land_on(0, HOUSE, 5, 5, true));
    w.territory[cell(w, 5, 6)] = 1;
    EXPECT_EQ(w.check_place(0, HOUSE, 5, 5), refused(pe::OutsideTerritory{}));
    EXPECT_EQ(w.check_place(0, 99, 5, 5), refused(pe::UnknownType{}));
}

TEST(BuildingAt, FirstBuildingWhoseFootprintCoversTheCell) {
    World w = placement_world();
    // Pushes buildings directly, since the placement check would refuse the overlap this test
    // needs.
    const auto add = [](World& into, std::uint8_t kind, Pos at) {
        Building b;
        b.id = into.new_id();
        b.kind = kind;
        b.pos = at;
        into.buildings.push_back(b);
        return b.id;
    };
    const std::uint32_t house = add(w, HOUSE, {5, 5});
    // The hut stands on the house's second cell (6, 5). The house comes first in the list and wins
    // there until it is erased.
    const std::uint32_t hut = add(w, HUT, {6, 5});
    add(w, 99, {8, 8});  // no rule: covers nothing
    struct Case {
        Pos at;
        std::uint32_t id;
    };
    for (const Case c : {Case{{5, 5}, house}, Case{{6, 5}, house}, Case{{5, 6}, house}, Case{{4, 4}, house},
                         Case{{6, 6}, 0}, Case{{8, 8}, 0}}) {
        const Building* b = w.building_at(c.at.x, c.at.y);
        // In the table, id 0 stands for no building.
        EXPECT_EQ(b ? b->id : 0, c.id) << c.at.x << "," << c.at.y;
    }
    // Erasing moves the later buildings forward, so the test goes on with ids instead of pointers
    // taken earlier.
    w.buildings.erase(w.buildings.begin());
    ASSERT_NE(w.building_at(6, 5), nullptr);
    EXPECT_EQ(w.building_at(6, 5)->id, hut);
    // Offsets do not wrap round: a footprint past the largest coordinate does not reach the first column.
    World e = placement_world();
    // The house's cell at 65535 + 1 would become column 0 in 16-bit arithmetic. Its cell at (-1,
    // -1) is (65534, 2) and must be found, though it lies far outside the map.
    const std::uint32_t far = add(e, HOUSE, {65535, 3});
    EXPECT_EQ(e.building_at(0, 3), nullptr);
    ASSERT_NE(e.building_at(65534, 2), nullptr);
    EXPECT_EQ(e.building_at(65534, 2)->id, far);
}

TEST(PlaceBuilding, IdsFollowEachOtherAndARefusalChangesNothing) {
    World w = placement_world();
    w.next_id = 40;
    const auto first = w.place_building(0, HUT, 3, 3);
    // Taken after the first hut stands, as the state that the three refusals must leave untouched.
    const World before = w.clone();
    EXPECT_EQ(w.place_building(0, HOUSE, 15, 5), std::unexpected(PlaceError{pe::OutsideMap{}}));
    // The hut placed above has marked its own cell, so the same spot is now refused as blocked.
    EXPECT_EQ(w.place_building(0, HUT, 3, 3), std::unexpected(PlaceError{pe::Blocked{3, 3}}));
    EXPECT_EQ(w.place_building(0, 99, 3, 3), std::unexpected(PlaceError{pe::UnknownType{}}));
    EXPECT_EQ(w.state_hash(), before.state_hash());
    EXPECT_EQ(w.next_id, 41u);
    EXPECT_EQ(first, 40u);
    // Gets 41, directly after 40: none of the refusals has used up an id.
    EXPECT_EQ(w.place_building(0, HUT, 5, 3), 41u);
    // Without the territory check foreign land takes a building as well.
    w.territory.assign(w.grid.cells(), 1);
    EXPECT_EQ(w.place_building(0, HUT, 8, 8), std::unexpected(PlaceError{pe::OutsideTerritory{}}));
    // The refused attempt on the same cell took no id either, so this one is 42.
    EXPECT_EQ(w.place_building_on(0, HUT, 8, 8, false), 42u);
}

TEST(PlaceBuilding, TheNewBuildingAndSiteHoldTheirStartValues) {
    auto rules = place_rules();
    BuildingRule& house = rules->add_building(0, HOUSE);
    // Two cells at heights 20 and 30 have the mean 25 as target, so each is 5 away and the site
    // starts with 10 steps to dig.
    house.levelling = {{0, 0}, {1, 0}};
    house.materials = {3, 2, 1};
    house.hit_points = 90;
    house.patches = {{.group = -1}, {.group = 2, .start_visible = true}};
    // The mine gets the same levelling cells and the same uneven ground, which shows that its 0
    // steps come from being a mine and not from flat land.
    rules->add_building(0, MINE).levelling = {{0, 0}, {1, 0}};
    struct Case {
        const char* name;
        std::uint8_t kind;
        Pos at;
        std::uint32_t dig_left;
        std::uint8_t max_diggers;
        std::array<std::uint8_t, 3> needed;
        std::uint8_t hp;
    };
    const Case cases[] = {
        {"a house on uneven ground", HOUSE, {5, 5}, 10, 1, {3, 2, 1}, 90},
        {"a mine is never levelled", MINE, {9, 9}, 0, 0, {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        World w = placement_world(rules);
        // The whole map gets the ground that suits the type: 34 is mountain, 20 ordinary land.
        for (std::uint8_t& g : w.grid.ground)
            g = c.kind == MINE ? 34 : 20;
        std::fill(w.grid.height.begin(), w.grid.height.end(), 30);
        w.grid.height[cell(w, c.at.x, c.at.y)] = 20;  // the other levelling cell stays 30: target 25
        w.tick = 77;
        const auto id = w.place_building_on(0, c.kind, c.at.x, c.at.y, true);
        ASSERT_TRUE(id) << c.name;
        const Building& b = w.buildings.back();
        EXPECT_EQ(b.id, *id);
        EXPECT_EQ(b.kind, c.kind);
        EXPECT_EQ(b.pos, c.at);
        EXPECT_FALSE(b.done);
        EXPECT_EQ(b.hp, c.hp) << c.name;
        // These start values are the same for the house and the mine. Cursor 2 is also where an
        // idle barracks ends up, which puts class 0 first in the rotation.
        EXPECT_EQ(b.mine_runs, 10);
        EXPECT_EQ(b.animals, 1);
        EXPECT_EQ(b.recruit_cursor, 2);
        EXPECT_FALSE(b.worker);
        EXPECT_TRUE(b.piles.empty());
        EXPECT_EQ(b.patches, w.patches_for(0, c.kind));
        ASSERT_TRUE(b.site);
        const Site& s = *b.site;
        EXPECT_EQ(s.state, 2);
        // The first update falls 16 ticks after placement, at tick 93.
        EXPECT_EQ(s.next_update, 77u + 16);
        EXPECT_EQ(s.needed, c.needed) << c.name;
        EXPECT_EQ(s.dig_left, c.dig_left) << c.name;
        EXPECT_EQ(s.max_diggers, c.max_diggers) << c.name;
        EXPECT_EQ(s.plan.size(), 961u);
        // One sum tests four start values at once.
        EXPECT_EQ(s.work + s.shown + s.builders + s.diggers, 0u);
        // Marking the footprint keeps the next building off these cells, the one at offset (-1,
        // -1) included.
        for (const grid::Offset o : rules->footprint(0, c.kind))
            EXPECT_TRUE(w.footprint[cell(w, static_cast<std::uint16_t>(c.at.x + o.dx),
                                         static_cast<std::uint16_t>(c.at.y + o.dy))]);
    }
    // A type without patches or materials.
    World w = placement_world(rules);
    w.place_building(0, HUT, 3, 3);
    EXPECT_EQ(w.buildings.back().patches.size(), 0u);
    EXPECT_EQ(w.buildings.back().site->needed, (std::array<std::uint8_t, 3>{}));
}

TEST(PlaceBuilding, MapObjectsUnderTheFootprintAreRemoved) {
    auto rules = place_rules();
    // Object 5 must neither block its cell nor keep buildings away; otherwise the placement would
    // be refused before any object could be removed.
    rules->no_build[5] = 0;
    rules->blocking[5] = 0;
    World w = placement_world(rules);
    w.grid.object[cell(w, 6, 5)] = 5;
    w.grid.object[cell(w, 7, 5)] = 5;
    const std::uint32_t version = w.object_version;
    ASSERT_TRUE(w.place_building(0, HOUSE, 5, 5));
    EXPECT_EQ(w.grid.object[cell(w, 6, 5)], 0);
    EXPECT_EQ(w.grid.object[cell(w, 7, 5)], 5);  // beside the footprint
    // A removed object has to raise the version. By how much is left open.
    EXPECT_GT(w.object_version, version);
}

// Spots of the four-cell house on a drawn map: '.' own land, 'o' foreign land, '~' beach, 'M' mountain,
// 's' a goods stack, 'L' a cell another site will level. Every listed spot passes the full check.
TEST(BuildSpots, EveryListedSpotPassesTheCheckAndNoOtherDoes) {
    const std::vector<std::string> rows{
        "................", "......o.........", "................", "..s.............",
        "................", "..........~~....", "..........~~....", "................",
        "....L...........", "................", "..........MMM...", "..........MMM...",
        "..........MMM...", "................", "................", "................",
    };
    // Without levelling cells the house would have no effort to compare at the end.
    auto rules = place_rules();
    rules->add_building(0, HOUSE).levelling = {{0, 0}, {1, 0}};
    World w = placement_world(rules);
    std::fill(w.grid.height.begin(), w.grid.height.end(), 30);
    for (std::uint16_t y = 0; y < SIZE; ++y)
        for (std::uint16_t x = 0; x < SIZE; ++x) {
            // Strings are rows, so y comes first and x second; '.' needs no action because the
            // world starts as own land.
            const char c = rows[y][x];
            if (c == 'o') w.territory[cell(w, x, y)] = 1;
            if (c == '~') w.grid.ground[cell(w, x, y)] = 50;
            if (c == 'M') w.grid.ground[cell(w, x, y)] = 34;
            if (c == 's') w.add_stack(3, 1, {x, y}, 0);
        }
    w.grid.height[cell(w, 5, 13)] = 40;           // uneven ground: effort
    // The beach cell (11, 5) directly below loses a usable neighbour and is no longer fit to build
    // on.
    w.grid.ground[cell(w, 11, 4)] = 4;            // water next to the beach
    // Entry 14 * 31 + 15 = 449 is the cell one row above the site. Its present height of 30
    // differs from the planned 12, so it blocks.
    add_site(w, {4, 9}, (15 - 1) * 31 + 15, 12);  // levels (4, 8) to 12

    for (const std::uint8_t kind : {HOUSE, MINE}) {
        const auto spots = w.build_spots(0, kind);
        std::set<std::pair<int, int>> listed;
        for (const auto& [x, y, effort] : spots) {
            listed.insert({x, y});
            const auto cells = w.check_land_on(0, kind, x, y, true);
            EXPECT_TRUE(cells) << int{kind} << " at " << x << "," << y;
            if (kind == MINE) {
                EXPECT_EQ(effort, 0u);
            }
        }
        // Spots are listed row by row, by y and then by x, which the comparison expresses by
        // swapping the two coordinates.
        EXPECT_TRUE(std::is_sorted(spots.begin(), spots.end(), [](const auto& a, const auto& b) {
            return std::pair{std::get<1>(a), std::get<0>(a)} < std::pair{std::get<1>(b), std::get<0>(b)};
        }));
        // The reverse direction of the check above: each cell of the map is tried, so a spot
        // missing from the list fails as surely as one too many.
        for (std::uint16_t y = 0; y < SIZE; ++y)
            for (std::uint16_t x = 0; x < SIZE; ++x)
                EXPECT_EQ(listed.count({x, y}) == 1, w.check_land_on(0, kind, x, y, true).has_value())
                    << int{kind} << " at " << x << "," << y;
    }
    // The effort of the house at (5, 13): cells 40 and 30 against a target of 35.
    const auto spots = w.build_spots(0, HOUSE);
    const auto it = std::find_if(spots.begin(), spots.end(),
                                 [](const auto& s) { return std::get<0>(s) == 5 && std::get<1>(s) == 13; });
    ASSERT_NE(it, spots.end());
    // Both cells are 5 away from 35; the 10 steps times 16, halved, give an effort of 80.
    EXPECT_EQ(std::get<2>(*it), 16u * 10 / 2);
    // An unknown type and a missing player give an empty list, not an error.
    EXPECT_TRUE(w.build_spots(0, 99).empty());
    EXPECT_TRUE(w.build_spots(7, HOUSE).empty());
}

}  // namespace
