/*
 * Exercises the step that turns compiled rules tables into the view the simulation reads, then the
 * simulation running on that view. Small hand-made tables go through bridge_rules, and the tests
 * compare the view's answers with the numbers put in, including lookups past a table's end, which
 * must give neutral values instead of failing. Later tests place such a view in a World and check
 * patches, piles and the spiral. The last group sends units through World::send and checks which
 * orders are refused and which tasks the accepted units receive.
 */
#include "qx/sim/core/rules_bridge.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using namespace qx::sim;
namespace rules = qx::data::rules;

// Fills in just the command and the slot, the two values the patch tests vary; the other fields of
// the step keep their defaults.
rules::JobStep patch_step(rules::PatchCommand::Op op, std::uint8_t slot) {
    rules::JobStep s;
    s.command = op;
    s.slot = slot;
    return s;
}

// Takes the steps by value and moves them into the program, so callers can pass a braced list
// directly.
rules::Program program(std::vector<rules::JobStep> steps) {
    rules::Program p;
    p.steps = std::move(steps);
    return p;
}

// The arguments go slot, free, mode. A free patch belongs to no group whatever its slot says; for
// the others the slot becomes the group.
rules::PatchRule patch(std::uint8_t slot, bool free, std::uint8_t mode) {
    rules::PatchRule p;
    p.slot = slot;
    p.free = free;
    p.mode = mode;
    return p;
}

// Race 2 has a workshop at kind 3 and an animal ranch at kind 4; race 0 a donkey ranch at kind 4.
rules::Rules small_rules() {
    // The tables have deliberately unequal lengths. Blocking ends at object 2 while clearance and
    // classes reach object 3, so object 3 must read as blocking 0 with a no-build radius of 5.
    // Many tests depend on these exact numbers, so a change here has to be followed through all of
    // them.
    rules::Rules r;
    r.object_blocking = {0, 2, 1};
    r.object_clearance = {0, 3, 0, 5};
    r.object_classes.resize(4);
    r.object_classes[1].crop = 1;
    r.object_classes[2].crop = 9;  // no such crop kind
    // Seven crop entries cover kinds 0 to 6, which puts kind 9 of object 2 outside the table; its
    // growth must come out as no value.
    r.crops.resize(7);
    r.crops[1].grow = 2790;

    rules::BuildingRule shop;
    shop.cells = {{0, 0}, {1, 0}, {-1, 1}};
    shop.block_cells = {{0, 0}};
    // The first pile has no pixel position and the second has one. The second also reaches two
    // cells to the left, which takes it off the map when the shop stands at x = 1.
    shop.piles = {
        rules::PileRule{.pixel = std::nullopt, .offset = {2, -1}, .input = true, .good = 7},
        rules::PileRule{
            .pixel = qx::data::Offset{5, 5}, .offset = {-2, 1}, .storage = true, .trade = true, .good = 9}};
    // Slot 1 is started and slot 2 is cleared. Just the clear affects start visibility, so the
    // patch in slot 1 begins visible and both patches in slot 2 begin hidden.
    shop.programs = {program({patch_step(rules::PatchCommand::Start, 1)}),
                     program({patch_step(rules::PatchCommand::Clear, 2)})};
    // Runs by itself; an event patch nobody clears; a timed patch cleared by a step; an event patch
    // cleared by a step.
    shop.patches = {patch(0, true, 0), patch(1, false, 1), patch(2, false, 2), patch(2, false, 1)};
    shop.territory_d2 = 967;
    shop.territory_cells = 3499;
    shop.territory_radius = 37;
    shop.sight = 35;
    shop.hit_points = 40;
    // The number of soldier places is read from the length of this list, so three default slots
    // are enough to give 3.
    shop.vesker_slots.resize(3);
    // Resizing to 5 leaves kinds 0 to 2 as empty entries and makes kind 5 the first one past the
    // row. The lookups without a rule use both cases.
    r.building_rules[2].resize(5);
    r.building_rules[2][3] = shop;

    rules::BuildingRule ranch;
    ranch.ranch = rules::Ranch::Animals;
    r.building_rules[2][4] = ranch;
    // The same local is reused: the animal ranch was already copied into race 2, so changing the
    // field here affects just the copy made for race 0.
    ranch.ranch = rules::Ranch::Donkeys;
    r.building_rules[0].resize(5);
    r.building_rules[0][4] = ranch;

    r.building_names = {"BUILDING_A", "BUILDING_B", "BUILDING_C", "BUILDING_SHOP", "BUILDING_RANCH"};
    r.spiral_offsets = {{0, 0}, {1, 0}, {1, 1}};
    r.spiral_rings = {0, 1, 1};
    r.area_counts = {0, 6, 18};
    // Kind 1 alone carries the flag. Kinds 3 and 4 roam because of their names below, which lets a
    // test tell the two sources apart.
    r.sendable = {false, true, false};
    r.vesker_names = {"VESKER_CARRIER", "VESKER_SWORDSMAN_01", "VESKER_BOWMAN_01", "VESKER_PRIEST",
                      "VESKER_DARKGARDENER"};
    r.unit_kinds = {0, 2, 3};
    // Two rows of three, which the view flattens row by row into 11, 12, 13, 21, 22, 23.
    r.soldier_levels = {{{11, 12, 13}, {21, 22, 23}}};
    // The middle length is 0, which the view reports as no length, the same answer as for an
    // effect past the end.
    r.set_effect_lengths({5, 0, 40});
    // Consecutive but distinct numbers, so that two kinds swapped in the mapping would make a test
    // fail.
    r.carrier_kind = 4;
    r.donkey_kind = 5;
    r.no_vesker_kind = 6;
    r.thief_kind = 7;
    r.builder_kind = 8;
    r.digger_kind = 9;
    r.idle_anims = {30, 31};
    r.shields = {40, 41};
    r.amount_butterfly = 17;
    r.set_anim_lengths(2, {0, 12});
    return r;
}

// Checks the per-object lookups inside, at the edge of and beyond the tables. Object 1 follows its
// class to crop 1 and gets growth 2790; object 2 points at a crop that does not exist; objects 4
// and 255 lie past every table and get zeros and no growth.
TEST(RulesBridge, ObjectTablesWithNeutralValuesBeyondThem) {
    const auto view = bridge_rules(small_rules());
    struct Case {
        std::uint8_t object;
        std::uint8_t blocking;
        std::uint8_t no_build;
        std::optional<std::uint16_t> growth;
    };
    for (const Case c :
         {Case{0, 0, 0, std::nullopt}, Case{1, 2, 3, 2790}, Case{2, 1, 0, std::nullopt},
          Case{3, 0, 5, std::nullopt}, Case{4, 0, 0, std::nullopt}, Case{255, 0, 0, std::nullopt}}) {
        // Widened to int because a std::uint8_t would be printed as a character in the failure
        // message.
        SCOPED_TRACE(int{c.object});
        EXPECT_EQ(view->blocking_radius(c.object), c.blocking);
        EXPECT_EQ(view->no_build_radius(c.object), c.no_build);
        // Growth is read by plain indexing, without a bounds-checking method, so the view needs an
        // entry even for object 255, far past the four classes of the source.
        EXPECT_EQ(view->crop_growth[c.object], c.growth);
    }
}

TEST(RulesBridge, BuildingGeometryAndPiles) {
    const auto view = bridge_rules(small_rules());
    EXPECT_TRUE(view->has_building(2, 3));
    // Begin and end come from two separate calls, which works because both return spans over the
    // same cells held by the view. If footprint built a fresh list per call, the two iterators
    // would not form a range.
    EXPECT_EQ(std::vector<grid::Offset>(view->footprint(2, 3).begin(), view->footprint(2, 3).end()),
              (std::vector<grid::Offset>{{0, 0}, {1, 0}, {-1, 1}}));
    ASSERT_EQ(view->core(2, 3).size(), 1u);
    EXPECT_EQ(view->core(2, 3)[0], (grid::Offset{0, 0}));
    const auto piles = view->pile_places(2, 3);
    // Stops the test here if the count is wrong, since the lines below index both piles.
    ASSERT_EQ(piles.size(), 2u);
    EXPECT_EQ(piles[0].dx, 2);
    EXPECT_EQ(piles[0].dy, -1);
    EXPECT_EQ(piles[0].good, 7);
    EXPECT_TRUE(piles[0].input);
    EXPECT_FALSE(piles[0].storage || piles[0].trade);
    EXPECT_EQ(piles[1].dx, -2);
    EXPECT_EQ(piles[1].good, 9);
    EXPECT_TRUE(piles[1].storage && piles[1].trade);

    // No rule: a kind without an entry, past the row, of another race, or a race past the five.
    for (const auto& [race, kind] :
         {std::pair{2, 0}, std::pair{2, 5}, std::pair{1, 3}, std::pair{5, 3}, std::pair{255, 255}}) {
        // The pairs hold ints so that they print as numbers in the trace; the lookups take
        // std::uint8_t, and the largest value used, 255, still fits.
        const auto rc = static_cast<std::uint8_t>(race);
        const auto k = static_cast<std::uint8_t>(kind);
        SCOPED_TRACE(testing::Message() << race << "/" << kind);
        EXPECT_FALSE(view->has_building(rc, k));
        EXPECT_TRUE(view->footprint(rc, k).empty());
        EXPECT_TRUE(view->core(rc, k).empty());
        EXPECT_TRUE(view->pile_places(rc, k).empty());
        EXPECT_TRUE(view->patch_rules(rc, k).empty());
        // Class 2 is the neutral answer and also the class of the ordinary shop, so the class
        // alone does not tell whether a rule exists; has_building does.
        EXPECT_EQ(view->building_class(rc, k), 2);
        EXPECT_EQ(view->territory(rc, k).r2, 0u);
        EXPECT_EQ(view->sight_radius(rc, k), 0);
        EXPECT_EQ(view->soldier_places(rc, k), 0);
        EXPECT_FALSE(view->has_soldier_places(rc, k));
        EXPECT_EQ(view->building_hp(rc, k), std::nullopt);
    }
}

// Follows four patches from rule to view. The free one gets group -1 and is visible; the one in
// slot 1 keeps its slot as group and is visible because no step clears it; the two in slot 2 start
// hidden because a program clears that slot, regardless of their different modes.
TEST(RulesBridge, PatchGroupsAndStartVisibility) {
    const auto view = bridge_rules(small_rules());
    const auto patches = view->patch_rules(2, 3);
    ASSERT_EQ(patches.size(), 4u);
    struct Expect {
        std::int32_t group;
        bool start_visible;
    };
    const std::vector<Expect> want{{-1, true}, {1, true}, {2, false}, {2, false}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(patches[i].group, want[i].group);
        EXPECT_EQ(patches[i].start_visible, want[i].start_visible);
    }
    // A clear of one slot does not hide the patches of another.
    rules::BuildingRule other;
    // Two near misses in one program: the clear names slot 4 and the step that does name slot 3 is
    // a stop. Start visibility must match on both command and slot, so the patch stays visible.
    other.patches = {patch(3, false, 1)};
    other.programs = {
        program({patch_step(rules::PatchCommand::Clear, 4), patch_step(rules::PatchCommand::Stop, 3)})};
    // Called on a single rule directly, without building a whole view around it.
    const auto mapped = patch_rules_of(other);
    ASSERT_EQ(mapped.size(), 1u);
    EXPECT_EQ(mapped[0].group, 3);
    EXPECT_TRUE(mapped[0].start_visible);
}

// Covers the three building classes, 0 for the animal ranch, 1 for the donkey ranch and 2 for the
// rest, together with the plain values of the shop. The shop sets no start residents, so 0 is
// expected there.
TEST(RulesBridge, BuildingClassAndValues) {
    const auto view = bridge_rules(small_rules());
    EXPECT_EQ(view->building_class(2, 3), 2);
    EXPECT_EQ(view->building_class(2, 4), 0);
    EXPECT_EQ(view->building_class(0, 4), 1);
    const TerritoryValues t = view->territory(2, 3);
    EXPECT_EQ(t.r2, 967u);
    EXPECT_EQ(t.count, 3499);
    EXPECT_EQ(t.reach, 37);
    EXPECT_EQ(view->sight_radius(2, 3), 35);
    EXPECT_EQ(view->soldier_places(2, 3), 3);
    EXPECT_TRUE(view->has_soldier_places(2, 3));
    EXPECT_FALSE(view->has_soldier_places(2, 4));
    EXPECT_EQ(view->building_hp(2, 3), 40);
    EXPECT_EQ(view->start_residents(2, 3), 0);
    EXPECT_EQ(view->building_name(3), "BUILDING_SHOP");
    // Five names are stored, so kind 5 is the first without one and gives no value.
    EXPECT_EQ(view->building_name(5), std::nullopt);
}

TEST(RulesBridge, WorkerYardAmmunitionAndMaterialValues) {
    rules::Rules r = small_rules();
    // Refers into the local tables, so the edits below must come before bridge_rules is called;
    // the view does not see later changes.
    rules::BuildingRule& shop = *r.building_rules[2][3];
    shop.inhabitant = 6;
    shop.vehicle_yard = true;
    shop.no_programs = true;
    shop.material_offset = qx::data::Offset{1, 3};
    // Just the second of the two programs gets a search. A check that stopped at the first program
    // would wrongly report that the building never searches.
    shop.programs[1].search = rules::Search::home();
    // Row 2 ends up with three situations: kind 5 has an empty entry, kind 6 a worker that does
    // not search, kind 7 one that does.
    r.workers[2].resize(8);
    r.workers[2][6] = rules::WorkerRule{};
    r.workers[2][7] = rules::WorkerRule{{}, rules::Search::home()};
    r.ammo_goods[2] = 11;
    r.board_good = 1;
    r.stone_good = 2;
    r.gold_bar_good = 3;
    const auto view = bridge_rules(r);
    const BuildingRule* b = view->building(2, 3);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->worker, 6);
    EXPECT_TRUE(b->vehicle_yard);
    EXPECT_TRUE(b->no_programs);
    EXPECT_EQ(b->material_offset, (grid::Offset{1, 3}));
    EXPECT_EQ(b->programs, 2);
    EXPECT_FALSE(b->programs_never_search) << "one of the two programs searches";
    // The ranch was given none of these values and no programs at all. Its worker and material
    // offset are absent, and with nothing to search, programs_never_search is true.
    const BuildingRule* ranch = view->building(2, 4);
    EXPECT_FALSE(ranch->worker);
    EXPECT_FALSE(ranch->material_offset);
    EXPECT_TRUE(ranch->programs_never_search) << "no program searches";
    // There are three possible answers, so the comparison is with false itself: a known worker
    // that does not search must stay distinct from a kind or race without a worker entry, which
    // gives no value.
    EXPECT_EQ(view->worker_searches_of(2, 6), false);
    EXPECT_EQ(view->worker_searches_of(2, 7), true);
    EXPECT_EQ(view->worker_searches_of(2, 5), std::nullopt);
    EXPECT_EQ(view->worker_searches_of(9, 7), std::nullopt);
    EXPECT_EQ(view->ammunition_of(2), 11);
    // Race 0 was never given an ammunition good, while 200 is past the races altogether; both
    // answer with no value.
    EXPECT_EQ(view->ammunition_of(0), std::nullopt);
    EXPECT_EQ(view->ammunition_of(200), std::nullopt);
    // The order is fixed as board, stone, gold bar, matching the distinct goods 1, 2 and 3 set
    // above.
    EXPECT_EQ(view->material_goods, (std::array<std::uint8_t, 3>{1, 2, 3}));
}

// Race 1: a port at kind 2, a mine at kind 1; race 3: a residence at kind 0.
rules::Rules coast_rules() {
    rules::Rules r;
    rules::BuildingRule port;
    port.cells = {{0, 0}};
    // The three water lists have lengths 2, 1 and 3 and share no cells, so a mapping that mixed
    // them up would be caught.
    port.water_cells = {{1, 0}, {2, 0}};
    port.water_block_cells = {{2, 1}};
    port.water_free_cells = {{3, 1}, {3, 2}, {4, 2}};
    port.water_point = qx::data::Offset{3, 1};
    rules::BuildingRule mine;
    mine.mine = true;
    rules::BuildingRule house;
    house.beds = 8;
    house.start_residents = 3;
    // Kind 0 is an explicit empty entry and the row ends after kind 2, which supplies both the
    // empty and the past-the-row case for the lookups without a rule.
    r.building_rules[1] = {std::nullopt, mine, port};
    r.building_rules[3] = {house};
    return r;
}

// Copies the span into a vector because std::span has no equality operator, while vectors can be
// compared and printed by the test framework.
std::vector<grid::Offset> list(std::span<const grid::Offset> cells) {
    return {cells.begin(), cells.end()};
}

// Checks that each water list of the port lands in its own place in the view: water cells as
// shore, blocked ones as water_list, free ones as open_water. The mine has the mountain flag and
// no water values, and the house alone brings start residents.
TEST(RulesBridge, CoastListsMountainAndStartResidents) {
    const auto view = bridge_rules(coast_rules());
    EXPECT_EQ(list(view->shore(1, 2)), (std::vector<grid::Offset>{{1, 0}, {2, 0}}));
    EXPECT_EQ(list(view->water_list(1, 2)), (std::vector<grid::Offset>{{2, 1}}));
    EXPECT_EQ(list(view->open_water(1, 2)), (std::vector<grid::Offset>{{3, 1}, {3, 2}, {4, 2}}));
    EXPECT_EQ(view->water_point(1, 2), (grid::Offset{3, 1}));
    EXPECT_FALSE(view->mountain(1, 2));
    EXPECT_TRUE(view->mountain(1, 1));
    EXPECT_EQ(view->water_point(1, 1), std::nullopt);
    EXPECT_TRUE(view->open_water(1, 1).empty());
    EXPECT_EQ(view->start_residents(3, 0), 3);
    EXPECT_EQ(view->start_residents(1, 2), 0);

    // No rule: an empty entry, past the row, another race, a race past the five.
    for (const auto& [race, kind] :
         {std::pair{1, 0}, std::pair{1, 3}, std::pair{0, 2}, std::pair{5, 2}, std::pair{255, 255}}) {
        const auto rc = static_cast<std::uint8_t>(race);
        const auto k = static_cast<std::uint8_t>(kind);
        SCOPED_TRACE(testing::Message() << race << "/" << kind);
        EXPECT_FALSE(view->mountain(rc, k));
        EXPECT_EQ(view->water_point(rc, k), std::nullopt);
        EXPECT_TRUE(view->shore(rc, k).empty());
        EXPECT_TRUE(view->water_list(rc, k).empty());
        EXPECT_TRUE(view->open_water(rc, k).empty());
        EXPECT_EQ(view->start_residents(rc, k), 0);
    }
}

// Compares the unit kinds, flat lists and spiral tables with their sources. Several names differ
// between the two sides: free_kind comes from no_vesker_kind, flier_count from amount_butterfly
// and sign_objects from shields.
TEST(RulesBridge, KindsListsAndSpirals) {
    const auto view = bridge_rules(small_rules());
    EXPECT_EQ(view->carrier_kind, 4);
    EXPECT_EQ(view->donkey_kind, 5);
    EXPECT_EQ(view->free_kind, 6);
    EXPECT_EQ(view->thief_kind, 7);
    EXPECT_EQ(view->builder_kind, 8);
    EXPECT_EQ(view->digger_kind, 9);
    EXPECT_EQ(view->garrison_kinds, (std::array<std::uint8_t, 6>{11, 12, 13, 21, 22, 23}));
    EXPECT_EQ(view->effect_length(0), std::optional<std::uint16_t>{5});
    // The source stores 0 for effect 1. It has to read as absent, not as an effect of zero length,
    // just like effect 3 beyond the table.
    EXPECT_EQ(view->effect_length(1), std::nullopt);
    EXPECT_EQ(view->effect_length(2), std::optional<std::uint16_t>{40});
    EXPECT_EQ(view->effect_length(3), std::nullopt);
    EXPECT_EQ(view->garrison_class[1], 0);  // swordsman
    EXPECT_EQ(view->garrison_class[2], 1);  // bowman
    // Kinds past the names fall back to class 0, which is the swordsman's class too, so a 0 here
    // does not prove that the kind is a swordsman.
    EXPECT_EQ(view->garrison_class[200], 0);
    EXPECT_EQ(view->anim_length(2, 1), 12);
    EXPECT_EQ(view->anim_length(2, 0), std::nullopt);  // a stored 0
    // No animation lengths were set for this first index, so there is no row to look in.
    EXPECT_EQ(view->anim_length(7, 1), std::nullopt);
    EXPECT_EQ(view->flier_count, 17u);
    EXPECT_EQ(view->idle_anims, (std::vector<std::uint16_t>{30, 31}));
    EXPECT_EQ(view->sign_objects, (std::vector<std::uint8_t>{40, 41}));
    ASSERT_EQ(view->spiral.size(), 3u);
    EXPECT_EQ(view->spiral[2], (spiral::Step{1, 1}));
    EXPECT_EQ(view->territory_spiral.size(), 3u);
    EXPECT_EQ(view->territory_rings, (std::vector<std::uint8_t>{0, 1, 1}));
    EXPECT_EQ(view->area_counts.size(), 3u);
}

// The roaming flag: the kinds flagged sendable, and the priests and dark gardeners by name. The priest kind
// of these tables is 0 because the name is missing from the kind list the kinds were resolved from; kind 0
// does not roam for it.
TEST(RulesBridge, RoamingKinds) {
    const auto view = bridge_rules(small_rules());
    // States the premise of the test and stops if it no longer holds: with a resolved priest kind,
    // the case for kind 0 below would check something else.
    ASSERT_EQ(view->priest_kind, 0);
    struct Case {
        std::uint8_t kind;
        bool roaming;
    };
    // Kind 1 roams through its flag, kinds 3 and 4 through their names even though their flag is
    // false or missing. Kind 2 has neither, and kind 200 lies outside the tables.
    for (const Case c : {Case{0, false}, Case{1, true}, Case{2, false}, Case{3, true}, Case{4, true},
                         Case{5, false}, Case{200, false}}) {
        SCOPED_TRACE(int{c.kind});
        EXPECT_EQ(view->roaming[c.kind], c.roaming);
    }
    // The sendable flag itself is the table's, without the roaming additions.
    EXPECT_TRUE(view->sendable[1]);
    EXPECT_FALSE(view->sendable[3]);
}

// A kind's level is read from its name's part after the last underscore; a kind without a name has none.
TEST(RulesBridge, LevelsFromKindNames) {
    rules::Rules r = small_rules();
    // The suffixes 01 to 03 give levels 0 to 2. The others probe the parsing: a single digit, a
    // number that is not in the last part, a number without an underscore before it, and 04, which
    // is past the highest level. Those four read as level 0.
    r.vesker_names = {"VESKER_SWORDSMAN_01",
                      "VESKER_SWORDSMAN_02",
                      "VESKER_AXEWARRIOR_03",
                      "VESKER_MEDIC_3",
                      "VESKER_02_CARRIER",
                      "",
                      "SHAMAN02",
                      "VESKER_BOWMAN_04"};
    const auto view = bridge_rules(r);
    // One entry longer than the list of eight names, so the last comparison checks a kind that has
    // no name because the table ended.
    const std::vector<std::optional<std::uint8_t>> want = {0, 1, 2, 0, 0, std::nullopt, 0, 0, std::nullopt};
    for (std::size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(view->name_level[k], want[k]);
    }
    EXPECT_EQ(view->name_level[255], std::nullopt);
}

// Builder slots, the named animations and the specialist kinds that arriving units read.
// The recruit list keeps the data's order; the squad leader's class 255 reads as no class (-1).
TEST(RulesBridge, RecruitsBarracksAndHousingValues) {
    rules::Rules r = small_rules();
    // The first recruit has no extra good and no gold, the second has both. Their slots are 0 and
    // 9, so a list sorted or indexed by slot would not pass for one kept in order.
    r.recruits[2] = {
        rules::Recruit{.extra_good = std::nullopt,
                       .kind = 9,
                       .tool = 4,
                       .gold_bars = 0,
                       .slot = 0,
                       .class_ = 0,
                       .level = 1},
        rules::Recruit{
            .extra_good = 7, .kind = 12, .tool = 4, .gold_bars = 2, .slot = 9, .class_ = 255, .level = 4},
    };
    r.building_rules[2][3]->barrack = true;
    r.building_rules[2][3]->delay = 10;
    r.anim_names = {"C_WALK", "C_STRIKE1"};
    const auto view = bridge_rules(r);
    ASSERT_EQ(view->recruits_of(2).size(), 2u);
    EXPECT_EQ(view->recruits_of(2)[0], (Recruit{.kind = 9, .slot = 0, .first = 4, .class_ = 0, .level = 1}));
    // The tool becomes the first good and the extra good the second. For the other recruit the
    // second good is left unset in the expected value, so it must be absent there.
    EXPECT_EQ(view->recruits_of(2)[1],
              (Recruit{.kind = 12, .slot = 9, .first = 4, .second = 7, .gold = 2, .class_ = -1, .level = 4}));
    EXPECT_TRUE(view->recruits_of(0).empty());
    EXPECT_TRUE(view->recruits_of(200).empty());
    EXPECT_TRUE(view->building(2, 3)->barracks);
    EXPECT_EQ(view->building(2, 3)->resident_interval, 10);
    EXPECT_FALSE(view->building(2, 4)->barracks);
    // The position of C_STRIKE1 in the animation names. With empty tables the name cannot be found
    // and the result is no value, which keeps a missing animation apart from animation 0.
    EXPECT_EQ(view->strike_begin_anim, 1);
    EXPECT_EQ(bridge_rules(rules::Rules{})->strike_begin_anim, std::nullopt);
}

TEST(RulesBridge, ArrivalValues) {
    rules::Rules r = small_rules();
    // One place of each kind: Listed must arrive as 1 and Default as 2. The second has no
    // direction, which must stay absent and not turn into direction 0.
    r.building_rules[2][3]->builders = {
        rules::BuilderPlace{.x = 1, .y = 2, .dir = 4, .kind = rules::BuilderPlace::Listed},
        rules::BuilderPlace{.x = 0, .y = 2, .dir = std::nullopt, .kind = rules::BuilderPlace::Default}};
    // Both strike animations are present so that strike_anim has to pick C_STRIKE2 at index 3, not
    // C_STRIKE1 before it. The digging animation is not looked up by name here; it comes from the
    // number set on the next line.
    r.anim_names = {"C_WALK", "B_WORK", "C_STRIKE1", "C_STRIKE2"};
    r.dark_work_anim = 7;
    r.vesker_names = {"VESKER_CARRIER", "VESKER_PIONEER", "VESKER_GEOLOGIST", "VESKER_DARKGARDENER"};
    const auto view = bridge_rules(r);
    const auto& slots = view->building(2, 3)->builder_slots;
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0].dx, 1);
    EXPECT_EQ(slots[0].dy, 2);
    EXPECT_EQ(slots[0].kind, 1);
    EXPECT_EQ(slots[0].facing, 4);
    EXPECT_EQ(slots[1].kind, 2);
    EXPECT_EQ(slots[1].facing, std::nullopt);
    // Guards the dereference that follows, since a building without a rule could not be asked for
    // its slots.
    ASSERT_NE(view->building(2, 4), nullptr);
    EXPECT_TRUE(view->building(2, 4)->builder_slots.empty());
    EXPECT_EQ(view->build_anim, 1);
    EXPECT_EQ(view->strike_anim, 3);
    EXPECT_EQ(view->dig_anim, 7);
    EXPECT_EQ(view->sent_kinds.pioneer, 1);
    EXPECT_EQ(view->sent_kinds.geologist, 2);
    EXPECT_EQ(view->sent_kinds.dark_gardener, 3);
    // A name the tables lack matches no kind at all, not kind 0.
    EXPECT_EQ(view->sent_kinds.gardener, std::nullopt);

    // With no names at all, each of these lookups must end without a value, so callers have to
    // check before using an animation or a kind.
    const auto empty = bridge_rules(rules::Rules{});
    EXPECT_EQ(empty->build_anim, std::nullopt);
    EXPECT_EQ(empty->strike_anim, std::nullopt);
    EXPECT_EQ(empty->dig_anim, std::nullopt);
    EXPECT_EQ(empty->sent_kinds.geologist, std::nullopt);
}

TEST(RulesBridge, ThiefAnimationsByName) {
    rules::Rules r = small_rules();
    // The two names stand in the opposite order to the checks below, so the indices 2 and 1 can
    // come just from matching the names, not from their position.
    r.anim_names = {"C_WALK", "TH_DROP_GOOD", "TH_STEAL"};
    const auto view = bridge_rules(r);
    EXPECT_EQ(view->steal_anim, 2);
    EXPECT_EQ(view->drop_good_anim, 1);
    // Replaces the list and bridges again. TH_STEAL now sits at index 0, and the dropped name must
    // not fall back to it.
    r.anim_names = {"TH_STEAL"};
    EXPECT_EQ(bridge_rules(r)->drop_good_anim, std::nullopt) << "a name the data lacks";
}

TEST(RulesBridge, CrushSoundsByName) {
    rules::Rules r = small_rules();
    // The first entry is an unrelated sound, which keeps both wanted indices away from 0, the
    // value a failed lookup might be confused with.
    r.sound_names = {"SOUND_WORK_TREEFALL", "SOUND_AMB_CRUSHSMALLHOUSE", "SOUND_AMB_CRUSHBIGHOUSE"};
    const auto view = bridge_rules(r);
    EXPECT_EQ(view->crush_big_sound, 2);
    EXPECT_EQ(view->crush_small_sound, 1);
    r.sound_names = {"SOUND_AMB_CRUSHBIGHOUSE"};
    EXPECT_EQ(bridge_rules(r)->crush_small_sound, std::nullopt) << "a name the data lacks";
}

// The founding kit's goods, the war machine's capacity and the angels of the dying, each by name or entry.
TEST(RulesBridge, FoundingSupplyAndDeathValues) {
    rules::Rules r = small_rules();
    // The goods are listed in the reverse of the order the view gives them in: board at 3, stone
    // at 2, hammer at 1 become {3, 2, 1}.
    r.good_names = {"GOOD_NOTHING", "GOOD_HAMMER", "GOOD_STONE", "GOOD_BOARD"};
    // A03_FLY comes before A01_FLY and nothing stands between them in number. The result keeps
    // three fixed places, {2, none, 1}, so a missing middle name does not shift the third one
    // forward.
    r.anim_names = {"C_WALK", "A03_FLY", "A01_FLY"};
    r.sound_names = {"SOUND_FIGHT_DIE"};
    r.vehicle_stats[1].resize(5);
    r.vehicle_stats[1][4].max_ammo = 48;
    // Four entries cover types 0 to 3, so type 4 is just past the end for race 2. Race 0 has no
    // entries and race 200 does not exist; all three read as a capacity of 0.
    r.vehicle_stats[2].resize(4);
    const auto view = bridge_rules(r);
    EXPECT_EQ(view->founding_goods, (std::array<std::optional<std::uint8_t>, 3>{3, 2, 1}));
    EXPECT_EQ(view->angel_anims, (std::array<std::optional<std::uint16_t>, 3>{2, std::nullopt, 1}));
    // Here 0 is a real hit: the sound is the first and only name in the list.
    EXPECT_EQ(view->die_sound, 0);
    EXPECT_EQ(view->vehicle_rule(1, 4).max_ammo, 48);
    EXPECT_EQ(view->vehicle_rule(0, 4).max_ammo, 0);
    EXPECT_EQ(view->vehicle_rule(2, 4).max_ammo, 0) << "fewer than five vehicle entries";
    EXPECT_EQ(view->vehicle_rule(200, 4).max_ammo, 0);
    // Removes GOOD_BOARD, the last name, which is the first of the three founding goods.
    r.good_names.pop_back();
    EXPECT_EQ(bridge_rules(r)->founding_goods[0], std::nullopt) << "a name the data lacks";
}

// Siege engines: the shot values of the vehicle stats, the military flag, ships' supply at the types that
// meet open water, and the impact sounds by name.
TEST(RulesBridge, SiegeValues) {
    rules::Rules r = coast_rules();
    // The mine gets the military flag and the port does not, while supply for ships works the
    // other way round. Each building therefore checks one flag set and the other clear.
    r.building_rules[1][1]->military = true;
    r.vehicle_stats[1].resize(5);
    // Four different numbers, so a swap between hit points, damage, delay and armor would be
    // noticed.
    r.vehicle_stats[1][1] = rules::VehicleStats{.hitpoints = 300, .damage = 40, .fire_delay = 70, .armor = 6};
    r.sound_names = {"SOUND_AMB_IMPACTTARGET", "SOUND_AMB_IMPACTWATER"};
    const auto view = bridge_rules(r);
    const VehicleRule ship = view->vehicle_rule(1, 1);
    EXPECT_EQ(ship.hit_points, 300);
    EXPECT_EQ(ship.damage, 40);
    EXPECT_EQ(ship.fire_delay, 70);
    EXPECT_EQ(ship.armor, 6);
    EXPECT_TRUE(view->building(1, 1)->military);
    EXPECT_FALSE(view->building(1, 2)->military);
    EXPECT_TRUE(view->building(1, 2)->ammo_supply) << "the port meets open water";
    EXPECT_FALSE(view->building(1, 1)->ammo_supply);
    EXPECT_EQ(view->impact_water_sound, 1);
    EXPECT_EQ(view->impact_target_sound, 0);
    // Drops the water impact and leaves the target impact at index 0, which must not be returned
    // in its place.
    r.sound_names.pop_back();
    EXPECT_EQ(bridge_rules(r)->impact_water_sound, std::nullopt) << "a name the data lacks";
}

// The names the spells that change units and objects go by; a name the data lacks gives none.
TEST(RulesBridge, SpellNamesAndLevels) {
    rules::Rules r = small_rules();
    r.vesker_names = {"VESKER_CARRIER", "VESKER_SWORDSMAN_02", "VESKER_MEDIC_02"};
    // Three entries for kinds 0 to 2; kind 3 is past them and reads as level 0.
    r.unit_levels = {0, 2, 2};
    r.object_names = {"OBJECT_TREE01A", "OBJECT_STONEMINE1_11", "OBJECT_STONEMINE1_08", "OBJECT_STONEMINE1_09"};
    r.good_names = {"GOOD_NOTHING", "GOOD_BOW", "GOOD_SWORD", "GOOD_BLOWGUN"};
    const auto view = bridge_rules(r);
    EXPECT_EQ(view->vesker_name(1), "VESKER_SWORDSMAN_02");
    EXPECT_EQ(view->vesker_name(200), "");
    EXPECT_EQ(view->vesker_named("VESKER_MEDIC_02"), 2);
    EXPECT_EQ(view->vesker_named("VESKER_MEDIC_03"), std::nullopt);
    EXPECT_EQ(view->unit_level[1], 2);
    EXPECT_EQ(view->unit_level[3], 0);
    // The four places follow the number at the end of the object name, starting at 08. Here 08 is
    // object 2, 09 is object 3, the third name is absent and 11 is object 1, so the gap stays in
    // its own place.
    EXPECT_EQ(view->stone_mine_objects, (std::array<std::optional<std::uint8_t>, 4>{2, 3, std::nullopt, 1}));
    // Also a list with fixed places: sword 2, bow 1, a missing name, blowgun 3 and another missing
    // name. Code using it has to skip the empty places without closing them up.
    EXPECT_EQ(view->disarm_goods,
              (std::array<std::optional<std::uint8_t>, 5>{2, 1, std::nullopt, 3, std::nullopt}));
}

// The medics' healings and regeneration time, the big temple by name and the magic tables as they are.
TEST(RulesBridge, MedicTempleAndMagicValues) {
    rules::Rules r = small_rules();
    r.medic_healings = 3;
    r.medic_regen_ticks = 40;
    r.building_names = {"BUILDING_A", "BUILDING_BIGTEMPLE"};
    r.magic.default_spell_range = 22;
    r.magic.races[1].costs[2] = 77;
    const auto view = bridge_rules(r);
    EXPECT_EQ(view->medic_healings, 3);
    EXPECT_EQ(view->medic_regen_ticks, 40u);
    EXPECT_EQ(view->big_temple_kind, 1);
    // The magic tables are compared as a whole, so the two values changed above stand in for a
    // complete copy.
    EXPECT_EQ(view->magic, r.magic);
    r.building_names.pop_back();
    EXPECT_EQ(bridge_rules(r)->big_temple_kind, std::nullopt) << "a name the data lacks";
    // A world without tables: one healing, regained every 28 ticks.
    EXPECT_EQ(Rules::none()->medic_healings, 1);
    EXPECT_EQ(Rules::none()->medic_regen_ticks, 28u);
}

TEST(RulesBridge, DarkTribeValues) {
    rules::Rules r = small_rules();
    r.dark_temple_kind = 4;
    r.fortress_kind = 5;
    r.dark_units = {std::nullopt, 30, 31, 32, 33, 34};
    r.dark_unit_costs = {0, 5, 5, 10, 15, 15};
    r.mana_per_sphere = {2, 6, 8};
    // Mana, boards and iron are separate fields in the source and are gathered in this order into
    // manakopter_needs, giving {4, 5, 6}.
    r.manakopter_mana = 4;
    r.manakopter_boards = 5;
    r.manakopter_iron = 6;
    r.vesker_names = {"VESKER_A", "VESKER_SLAVED_VESKER"};
    r.sound_names = {"SOUND_A", "SOUND_AMB_FIRE"};
    r.object_names = {"OBJECT_A", "OBJECT_B", "OBJECT_SHADOWHERB"};
    r.anim_names = {"GA_WORK", "DG_SEED", "GA_BEAT_MUSHROOM"};
    r.dark_mushrooms = {2, 1};
    // Dark variants have two entries and light ones three. Object 2 is therefore past the end of
    // the first table and has no dark variant, yet its light variant is 1.
    r.dark_variants = {std::nullopt, 2};
    r.light_variants = {std::nullopt, std::nullopt, 1};
    r.dark_land_objects = {false, false, true};
    const auto view = bridge_rules(r);
    EXPECT_EQ(view->dark_temple_kind, 4);
    EXPECT_EQ(view->fortress_kind, 5);
    EXPECT_EQ(view->dark_units, r.dark_units);
    EXPECT_EQ(view->dark_unit_costs, r.dark_unit_costs);
    EXPECT_EQ(view->slave_kind, 1);
    EXPECT_EQ(view->mana_per_sphere, (std::array<std::uint16_t, 3>{2, 6, 8}));
    EXPECT_EQ(view->manakopter_needs, (std::array<std::uint8_t, 3>{4, 5, 6}));
    EXPECT_EQ(view->fire_sound, 1);
    EXPECT_EQ(view->shadow_herb, 2);
    EXPECT_EQ(view->garden_work_anim, 0);
    EXPECT_EQ(view->seed_anim, 1);
    EXPECT_EQ(view->beat_mushroom_anim, 2);
    EXPECT_EQ(view->dark_mushrooms, (std::vector<std::uint8_t>{2, 1}));
    EXPECT_EQ(view->dark_variants[1], 2);
    EXPECT_EQ(view->dark_variants[2], std::nullopt);
    EXPECT_EQ(view->light_variants[2], 1);
    EXPECT_TRUE(view->dark_land_objects[2]);
    // Three objects are listed in the source, but the view can be indexed with 255 and answers
    // false there.
    EXPECT_FALSE(view->dark_land_objects[255]);
    EXPECT_TRUE(view->has_dark_kinds());
    // Without the names and kinds nothing dark is known.
    const auto none = bridge_rules(rules::Rules{});
    EXPECT_FALSE(none->has_dark_kinds());
    EXPECT_FALSE(Rules::none()->has_dark_kinds());
    EXPECT_EQ(none->slave_kind, std::nullopt);
    EXPECT_EQ(none->fire_sound, std::nullopt);
    EXPECT_EQ(none->shadow_herb, std::nullopt);
}

// Runs the same checks on the built-in neutral rules and on a view of empty tables, so a world
// without data and one with blank data agree on these lookups. The per-object and per-kind entries
// can still be indexed at 0, whereas the spiral is truly empty.
TEST(RulesBridge, EmptyOrMissingTablesGiveNeutralValues) {
    for (const SharedRules& view : {Rules::none(), bridge_rules(rules::Rules{})}) {
        EXPECT_EQ(view->blocking_radius(1), 0);
        EXPECT_FALSE(view->has_building(0, 0));
        EXPECT_EQ(view->building_class(0, 0), 2);
        EXPECT_TRUE(view->spiral.empty());
        EXPECT_EQ(view->crop_growth[0], std::nullopt);
        EXPECT_EQ(view->garrison_kinds, (std::array<std::uint8_t, 6>{}));
        EXPECT_FALSE(view->roaming[0]);
        EXPECT_EQ(view->building_name(0), std::nullopt);
        EXPECT_EQ(view->anim_length(0, 0), std::nullopt);
    }
}

// Changes one number and removes a whole building after bridging. The view must still show 2 and
// the shop, so the caller may alter or drop its tables once bridge_rules has returned.
TEST(RulesBridge, KeepsAPrivateCopy) {
    rules::Rules tables = small_rules();
    const auto view = bridge_rules(tables);
    tables.object_blocking[1] = 9;
    tables.building_rules[2][3].reset();
    EXPECT_EQ(view->blocking_radius(1), 2);
    EXPECT_TRUE(view->has_building(2, 3));
}

TEST(RulesBridge, AWorldReadsTheRealTables) {
    World w = qx::testkit::sim_world(8, 1);
    // patches_for is asked with a player and a building kind, so the player's race has to be 2 for
    // kind 3 to lead to the shop.
    w.players[0].race = 2;
    w.tick = 40;
    w.rules = bridge_rules(small_rules());

    using namespace patch_state;
    // The free patch is running since the current tick, 40. The patch in slot 1 is visible but
    // waits for its start, and the two in slot 2 are hidden, which agrees with the start
    // visibility taken from the rules.
    EXPECT_EQ(w.patches_for(0, 3), (std::vector<PatchState>{Running{40}, Resting{}, Hidden{}, Hidden{}}));
    EXPECT_TRUE(w.patches_for(0, 0).empty());

    Building b;
    b.race = 2;
    b.kind = 3;
    b.pos = {1, 1};
    const auto piles = w.piles_for(b);
    ASSERT_EQ(piles.size(), 1u);  // the second pile would lie off the map
    // The shop stands at (1, 1) and the first pile is offset by (2, -1), which gives (3, 0). The
    // second, offset by (-2, 1), would be at (-1, 2) and is left out of the list.
    EXPECT_EQ(piles[0].cell, (Pos{3, 0}));
    EXPECT_EQ(piles[0].good, 7);
    EXPECT_TRUE(piles[0].input);

    ASSERT_EQ(w.spiral_in_force().size(), 3u);
    EXPECT_EQ(w.spiral_in_force()[1], (spiral::Step{1, 0}));

    // The neutral tables have no rules.
    w.rules = Rules::none();
    EXPECT_TRUE(w.patches_for(0, 3).empty());
}

// Sending units reads the kinds from the tables the world holds.
class Send : public testing::Test {
  protected:
    // Builds tables with just what sending needs and puts four units on the map. The soldier may
    // be sent because of the flag on kind 1, the geologist because kind 21 is among the
    // specialists, and the carrier's kind 4 has neither.
    void SetUp() override {
        rules::Rules r;
        r.specialist_kinds = {20, 21, 22, 23, 24};
        r.thief_kind = 24;
        r.priest_kind = 25;
        r.sendable.assign(30, false);
        r.sendable[1] = true;
        r.minimap_classes.assign(30, 0);
        r.unit_kinds.assign(30, 0);
        // Gives the five specialist kinds the same class and unit kind, both 7, while all other
        // kinds stay at 0.
        for (std::uint8_t k = 20; k <= 24; ++k) {
            r.minimap_classes[k] = 7;
            r.unit_kinds[k] = 7;
        }
        w.rules = bridge_rules(r);
        w.update_regions();
        geologist = w.add_vesker(21, 0, 2, 2);
        carrier = w.add_vesker(4, 0, 3, 2);
        soldier = w.add_vesker(1, 0, 2, 3);
        // Same kind as the geologist but owned by player 1, so a refusal of this unit can come
        // just from its owner.
        enemy = w.add_vesker(21, 1, 5, 5);
    }
    // Dereferences the lookup without a check, so the id must belong to a unit that exists.
    const Vesker& v(std::uint32_t id) const { return *w.vesker(id); }

    World w = qx::testkit::sim_world(16, 2);
    std::uint32_t geologist = 0, carrier = 0, soldier = 0, enemy = 0;
};

// An order is checked as a whole before it is carried out. In the mixed cases the geologist could
// go, yet one bad companion refuses the order and the geologist stays idle. A foreign unit is
// reported like an id that does not exist, and x = 16 is one past the last column of the map.
TEST_F(Send, RefusalsComeBeforeAnyUnitMoves) {
    struct Case {
        std::vector<std::uint32_t> ids;
        Pos to;
        CommandError error;
    };
    const std::vector<Case> cases{
        {{geologist, enemy}, {8, 8}, command_error::NoSuchVesker{enemy}},
        {{999}, {8, 8}, command_error::NoSuchVesker{999}},
        {{geologist, carrier}, {8, 8}, command_error::NotSendable{carrier}},
        {{geologist}, {16, 3}, command_error::Unreachable{{16, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}", c.error));
        const auto r = w.send(0, c.ids, c.to.x, c.to.y, false);
        // Has to stop the test when the order went through, because reading error() from a result
        // that holds a value is undefined behaviour.
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.error);
        EXPECT_TRUE(v(geologist).task.is<task::Idle>());
    }
    // Carrying, invisible or busy units stay home.
    w.vesker(geologist)->carrying = 3;
    EXPECT_EQ(w.send(0, std::vector<std::uint32_t>{geologist}, 8, 8, false).error(),
              CommandError{command_error::NotSendable{geologist}});
    w.vesker(geologist)->carrying.reset();
    w.vesker(geologist)->visible = false;
    EXPECT_FALSE(w.send(0, std::vector<std::uint32_t>{geologist}, 8, 8, false).has_value());
    // Under the neutral tables nothing of these kinds may be sent.
    w.rules = Rules::none();
    // Visible again and carrying nothing, the geologist could be sent under the fixture's tables;
    // the refusal now comes from the neutral rules.
    w.vesker(geologist)->visible = true;
    EXPECT_EQ(w.send(0, std::vector<std::uint32_t>{geologist}, 8, 8, false).error(),
              CommandError{command_error::NotSendable{geologist}});
}

// One order, two kinds of task. The specialist gets a Go task that holds the force flag, while the
// soldier gets a Fight task guarding his place in the formation and shows the forced order through
// walk_only instead.
TEST_F(Send, SpecialistsWalkAndFightersAreOrdered) {
    const std::vector<std::uint32_t> ids{geologist, soldier};
    // vesker_places works with positions in the unit list, not with ids, so the ids are translated
    // first.
    const std::vector<std::size_t> indices{*w.vesker_index(geologist), *w.vesker_index(soldier)};
    // Asked before sending, while both units still stand where they started. The places follow the
    // order of the ids: the geologist is first and gets the target, the soldier gets places[1].
    const auto places = w.vesker_places(indices, 8, 8);
    ASSERT_TRUE(w.send(0, ids, 8, 8, true).has_value());
    EXPECT_EQ(v(geologist).task, (Task{task::Go{{8, 8}, true}}));
    EXPECT_FALSE(v(geologist).walk_only);
    EXPECT_EQ(v(soldier).task, (Task{task::Fight{.guard = places[1]}}));
    EXPECT_TRUE(v(soldier).walk_only);
    EXPECT_FALSE(v(soldier).path.empty());
}

TEST_F(Send, SpecialistsWalkAsForcedOrNot) {
    // The second round sends a geologist who is already walking from the first. That order must be
    // accepted too and replace the task, including its force flag.
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force);
        ASSERT_TRUE(w.send(0, std::vector<std::uint32_t>{geologist}, 8, 8, force).has_value());
        EXPECT_EQ(v(geologist).task, (Task{task::Go{{8, 8}, force}}));
        EXPECT_FALSE(v(geologist).walk_only);
    }
}

TEST_F(Send, UnitsSpreadOverTheFormation) {
    // The soldier comes first this time, so he takes the target cell (8, 8) and the geologist the
    // next place, two cells away. Who stands in the middle depends on the order of the ids, not on
    // the kind of unit.
    const std::vector<std::uint32_t> ids{soldier, geologist};
    std::vector<std::size_t> indices;
    for (const std::uint32_t id : ids)
        indices.push_back(*w.vesker_index(id));
    const auto places = w.vesker_places(indices, 8, 8);
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0], (Pos{8, 8}));
    EXPECT_EQ(grid::distance(places[0], places[1]), 2u);
    ASSERT_TRUE(w.send(0, ids, 8, 8, false).has_value());
    EXPECT_EQ(v(soldier).task, (Task{task::Fight{.guard = places[0]}}));
    EXPECT_EQ(v(geologist).task, (Task{task::Go{places[1], false}}));
}

// Sending needs no compiled tables: the test kit's record serves as well.
TEST(SendInATestWorld, UnitsOfSendableKindsWalk) {
    World w = qx::testkit::sim_world(16, 1);
    auto rules = std::make_shared<qx::testkit::SimRules>();
    rules->sendable[1] = true;
    // One kind fills all five specialist places, since the test has a single specialist unit.
    rules->specialist_kinds = {21, 21, 21, 21, 21};
    rules->vesker_class[21] = 7;
    rules->unit_kind[21] = 7;
    // The world holds its rules by shared pointer, so the record is filled in completely first and
    // then handed over.
    w.rules = rules;
    w.update_regions();
    const std::uint32_t soldier = w.add_vesker(1, 0, 2, 3);
    const std::uint32_t geologist = w.add_vesker(21, 0, 2, 2);
    const std::uint32_t carrier = w.add_vesker(4, 0, 3, 2);
    EXPECT_EQ(w.send(0, std::vector<std::uint32_t>{carrier}, 8, 8, false).error(),
              CommandError{command_error::NotSendable{carrier}});
    ASSERT_TRUE(w.send(0, std::vector<std::uint32_t>{soldier, geologist}, 8, 8, false).has_value());
    EXPECT_EQ(w.vesker(soldier)->task, (Task{task::Fight{.guard = {8, 8}}}));
    EXPECT_FALSE(w.vesker(soldier)->path.empty());
    // Just the type of the task is compared, as the second place of the formation is not worked
    // out here; the path shows that the unit really has somewhere to go.
    EXPECT_TRUE(w.vesker(geologist)->task.is<task::Go>());
    EXPECT_FALSE(w.vesker(geologist)->path.empty());
}

}  // namespace
