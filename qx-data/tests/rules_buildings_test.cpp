/*
 * Checks how a single building record is compiled into a BuildingRule, with small records built in
 * memory instead of a loaded data folder. A test adds a record to a Fixture, sets its raw fields
 * and asks the fixture for the rule, which is computed afresh from the current data on every call.
 * Names inside a record are resolved against a short catalog, and a name's position in its list is
 * the number the rule must carry. Several tests walk a table of cases and stream the case's key
 * into the assertion, so a failure tells which row broke.
 */
#include <gtest/gtest.h>

#include "qx/data/game_data.hpp"
#include "qx/data/rules.hpp"
#include "qx/formats/names.hpp"

namespace rules = qx::data::rules;
using qx::data::Building;
using qx::data::GameData;
using qx::data::Job;
using qx::data::JobNode;
using qx::data::Offset;
using qx::data::Patch;
using qx::data::PatchSound;
using qx::data::Pile;
using rules::BuildingRule;
using rules::PatchRule;
using rules::PileRule;

namespace {

// List order matters: the expected numbers in the tests are positions in these vectors, so
// inserting a name in the middle shifts them. GOOD_SWORD is 1, GOOD_BOW 2 and GOOD_IRONBAR 3;
// JOB_SMOKE is 2 and JOB_WHEEL 3. Append new names at the end.
qx::formats::ExeNames catalog() {
    qx::formats::ExeNames n;
    n.buildings = {"BUILDING_NO_BUILDING", "BUILDING_CASTLE", "BUILDING_WEAPONSMITH", "BUILDING_PORTB"};
    // Holds a base job for the castle but none for the port, which the castle_base checks rely on.
    // JOB_DOOR_FRONTWALL is listed too, so when its patch is dropped the cause cannot be a failed
    // name lookup.
    n.building_builds = {"BUILDING_NO_BUILDING_BUILD", "BUILDING_CASTLE_BASE", "JOB_SMOKE", "JOB_WHEEL",
                         "JOB_DOOR_FRONTWALL"};
    n.veskers = {"VESKER_NO_VESKER", "VESKER_CARRIER", "VESKER_SMITH"};
    n.goods = {"GOOD_NO_GOOD", "GOOD_SWORD", "GOOD_BOW",  "GOOD_IRONBAR",
               "GOOD_COAL",    "GOOD_BREAD", "GOOD_MEAT", "GOOD_FISH"};
    n.sounds = {"SOUND_NO_SOUND", "SOUND_HAMMER"};
    return n;
}

struct Fixture {
    GameData data;
    qx::formats::ExeNames names = catalog();

    Building& add(std::uint8_t race, std::string id) {
        // The map key is taken from id before the next line moves the string away; swapping the
        // two lines would file the record under a moved-from name.
        Building& b = data.races[race].second.buildings[id];
        b.id = std::move(id);
        return b;
    }

    // Gives no value when the race has no record of that name. The triggers are rebuilt from data
    // on each call, so a test may edit a record and ask again, while a rule fetched earlier keeps
    // its old values.
    std::optional<BuildingRule> rule(std::uint8_t race, std::string_view name) const {
        auto [triggers, spawns] = rules::Triggers::build(data, names);
        return rules::building_rule(race, data.races[race].second, data, names, triggers, name);
    }
};

// The four offsets are fixed and all different, so a swapped axis, or a pixel offset used as a
// cell offset, shows up in a comparison.
Pile pile(std::string good, std::int32_t kind, std::int32_t patch = 0) {
    Pile p;
    p.good = std::move(good);
    p.kind = kind;
    p.patch = patch;
    p.x_offset = 1;
    p.y_offset = 2;
    p.x_pixel_offset = 10;
    p.y_pixel_offset = 20;
    return p;
}

Patch patch(std::string job, std::string kind, std::int32_t slot,
            std::optional<PatchSound> sound = std::nullopt) {
    Patch p;
    p.job = std::move(job);
    p.kind = std::move(kind);
    p.slot = slot;
    p.ticks = 40;
    p.sound = std::move(sound);
    return p;
}

}  // namespace

// The lookup compares whole names and is case-sensitive: the lower-case castle, the empty name and
// buildings outside the table all get 0. A B variant counts only if it is listed itself, as with
// the shipyard and the port but not the castle.
TEST(RulesBuildings, SightTable) {
    struct Case {
        const char* name;
        std::uint8_t sight;
    };
    const Case cases[] = {{"BUILDING_CASTLE", 45},        {"BUILDING_LOOKOUTTOWER", 45},
                          {"BUILDING_GUARDTOWERBIG", 40}, {"BUILDING_GUARDTOWERSMALL", 35},
                          {"BUILDING_SHIPYARD", 20},      {"BUILDING_SHIPYARDB", 20},
                          {"BUILDING_PORT", 20},          {"BUILDING_PORTB", 20},
                          {"BUILDING_CASTLEB", 0},        {"BUILDING_SAWMILL", 0},
                          {"building_castle", 0},         {"", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(rules::building_sight(c.name), c.sight) << c.name;
}

// A record belongs to one race only. The second check asks race 1 for a building that race 0 has,
// and the third asks for a name that is in the catalog but has no record.
TEST(RulesBuildings, RaceWithoutTheRecordHasNoRule) {
    Fixture f;
    f.add(0, "BUILDING_CASTLE");
    EXPECT_TRUE(f.rule(0, "BUILDING_CASTLE"));
    EXPECT_FALSE(f.rule(1, "BUILDING_CASTLE"));
    EXPECT_FALSE(f.rule(0, "BUILDING_WEAPONSMITH"));
}

// Each list element is one row of 32 columns. Bit 31 is column 0 and lands on min_x, bit 0 is
// column 31, and element 0 lands on min_y. Cells come out row by row and, within a row, from left
// to right.
TEST(RulesBuildings, MasksExpandRowByRowFromTheHighestBit) {
    Fixture f;
    Building& b = f.add(0, "BUILDING_CASTLE");
    b.min_x = -3;
    b.min_y = -4;
    // Row 2 gives y = -4 + 2 = -2. Bit 31 gives x = -3 and bit 0 gives x = -3 + 31 = 28.
    b.building_lines = {0, 0, 0x80000001u};
    b.block_lines = {0x40000000u, 0xC0000000u};
    b.dig_lines = {1};
    b.water_lines = {0x80000000u};
    // The value 2 sets bit 1, which is column 30, so x = -3 + 30 = 27; the second row gives y =
    // -3.
    b.water_free_lines = {0, 2};
    b.water_block_lines = {};
    // A full row that must not leak into any of the cell lists compared below.
    b.repealing_lines = {0xFFFFFFFFu};
    const auto r = f.rule(0, "BUILDING_CASTLE");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cells, (std::vector<Offset>{{-3, -2}, {28, -2}}));
    EXPECT_EQ(r->block_cells, (std::vector<Offset>{{-2, -4}, {-3, -3}, {-2, -3}}));
    EXPECT_EQ(r->dig_cells, (std::vector<Offset>{{28, -4}}));
    EXPECT_EQ(r->water_cells, (std::vector<Offset>{{-3, -4}}));
    EXPECT_EQ(r->water_free_cells, (std::vector<Offset>{{27, -3}}));
    EXPECT_TRUE(r->water_block_cells.empty());
}

// Covers three derivations from two fields. A working position survives only if both coordinates
// lie within -99 to 99; otherwise the whole offset becomes {0, 0}. Work ticks are 14 times the
// delay plus 28, except that a delay of zero or less gives 31. The stored delay is clamped to 0 to
// 255.
TEST(RulesBuildings, WorkPosDelayAndTicks) {
    struct Case {
        std::optional<Offset> working_pos;
        std::int32_t delay;
        Offset work_pos;
        std::int32_t work_ticks;
        std::uint8_t stored_delay;
    };
    // Worked values: delay 10 gives 14 * 10 + 28 = 168, and 300 gives 4228 because the ticks use
    // the full delay even though the stored one stops at 255. The largest int must saturate
    // instead of overflowing in the multiplication.
    const Case cases[] = {
        {Offset{100, 0}, 0, {0, 0}, 31, 0},
        {Offset{-99, 99}, 10, {-99, 99}, 168, 10},
        {Offset{5, -100}, 300, {0, 0}, 4228, 255},
        {std::nullopt, -4, {0, 0}, 31, 0},
        {Offset{3, 4},
         std::numeric_limits<std::int32_t>::max(),
         {3, 4},
         std::numeric_limits<std::int32_t>::max(),
         255},
    };
    for (const Case& c : cases) {
        Fixture f;
        Building& b = f.add(0, "BUILDING_CASTLE");
        b.working_pos = c.working_pos;
        b.production_delay = c.delay;
        const auto r = f.rule(0, "BUILDING_CASTLE");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->work_pos, c.work_pos) << c.delay;
        EXPECT_EQ(r->work_ticks, c.work_ticks) << c.delay;
        EXPECT_EQ(r->delay, c.stored_delay) << c.delay;
    }
}

// A positive hitpoints value is halved, rounding down, and capped at 255. Zero or a negative value
// falls back to four times the sum of boards, stone and gold, kept between 1 and 250.
TEST(RulesBuildings, HitPointsAndCosts) {
    struct Case {
        std::int32_t hitpoints, boards, stone, gold;
        std::uint8_t expected;
    };
    // The row with 2 boards and 3 stone gives 4 * 5 = 20, and 100 units of material would give 400
    // but stop at 250. With hitpoints 7 the result is 3 and the costs are ignored; with 600 the
    // half, 300, is cut to 255.
    const Case cases[] = {
        {0, 2, 3, 0, 20}, {0, 0, 0, 0, 1},  {0, 50, 25, 25, 250}, {600, 0, 0, 0, 255},
        {7, 9, 9, 9, 3},  {-5, 1, 0, 0, 4}, {0, 400, 0, 0, 250},
    };
    for (const Case& c : cases) {
        Fixture f;
        Building& b = f.add(0, "BUILDING_CASTLE");
        b.hitpoints = c.hitpoints;
        b.boards = c.boards;
        b.stone = c.stone;
        b.gold = c.gold;
        const auto r = f.rule(0, "BUILDING_CASTLE");
        EXPECT_EQ(r->hit_points, c.expected) << c.hitpoints << " " << c.boards;
        EXPECT_EQ(r->boards, std::min(c.boards, 255));
    }
}

// The count and the list of places are independent: four listed builders still give a count of 1
// until builder_number is set.
TEST(RulesBuildings, BuilderCountAndBuilders) {
    Fixture f;
    Building& b = f.add(0, "BUILDING_CASTLE");
    // Directions 0 to 5 are kept. The values 6 and -1 lose only the direction, and the place
    // itself stays in the list.
    b.builders = {{.x_offset = 1, .y_offset = -1, .dir = 0},
                  {.x_offset = 2, .y_offset = 3, .dir = 5},
                  {.x_offset = 0, .y_offset = 0, .dir = 6},
                  {.x_offset = 4, .y_offset = 4, .dir = -1}};
    EXPECT_EQ(f.rule(0, "BUILDING_CASTLE")->builder_count, 1);
    using P = rules::BuilderPlace;
    EXPECT_EQ(f.rule(0, "BUILDING_CASTLE")->builders,
              (std::vector<P>{{1, -1, 0}, {2, 3, 5}, {0, 0, std::nullopt}, {4, 4, std::nullopt}}));
    b.builder_number = 3;
    EXPECT_EQ(f.rule(0, "BUILDING_CASTLE")->builder_count, 3);
    b.builder_number = 1000;
    EXPECT_EQ(f.rule(0, "BUILDING_CASTLE")->builder_count, 255);
}

// Territory needs both an influence of at least 1 and one of the known names. The influence is a
// switch and not a scale: 1 gives the castle its full area, and 300 does not enlarge the small
// tower's.
TEST(RulesBuildings, TerritoryAndSlotsNeedInfluence) {
    struct Case {
        const char* name;
        std::int32_t influence;
        std::uint32_t d2;
        std::uint16_t cells;
        std::uint8_t radius;
    };
    const Case cases[] = {
        {"BUILDING_CASTLE", 1, 1381, 4999, 44},
        {"BUILDING_GUARDTOWERBIG", 12, 1099, 3999, 40},
        {"BUILDING_GUARDTOWERSMALL", 300, 967, 3499, 37},
        {"BUILDING_CASTLE", 0, 0, 0, 0},
        {"BUILDING_SAWMILL", 5, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Fixture f;
        Building& b = f.add(0, c.name);
        b.influence_radius = c.influence;
        // One slot is always supplied, so whether it reaches the rule depends on the influence
        // alone. The sawmill shows that slots, unlike territory, do not depend on the name.
        b.veskers = {{.x_offset = 1, .y_offset = 2, .direction = 3, .top = true}};
        const auto r = f.rule(0, c.name);
        EXPECT_EQ(r->territory_d2, c.d2) << c.name << c.influence;
        EXPECT_EQ(r->territory_cells, c.cells) << c.name << c.influence;
        EXPECT_EQ(r->territory_radius, c.radius) << c.name << c.influence;
        EXPECT_EQ(r->vesker_slots.size(), c.influence >= 1 ? 1u : 0u);
        EXPECT_EQ(r->influence, std::min(c.influence, 255));
    }
}

// No inhabitant and inhabitant 0 are different results. The explicit VESKER_NO_VESKER gives none,
// although it sits at position 0 of the catalog, while the unlisted VESKER_UNKNOWN gives 0. Texts
// without the prefix give none.
TEST(RulesBuildings, InhabitantResolution) {
    struct Case {
        const char* text;
        std::optional<std::uint8_t> kind;
    };
    const Case cases[] = {{"VESKER_SMITH", 2},
                          {"VESKER_NO_VESKER", std::nullopt},
                          {"VESKER_UNKNOWN", 0},
                          {"SMITH", std::nullopt},
                          {"", std::nullopt}};
    for (const Case& c : cases) {
        Fixture f;
        f.add(0, "BUILDING_CASTLE").inhabitant = c.text;
        EXPECT_EQ(f.rule(0, "BUILDING_CASTLE")->inhabitant, c.kind) << c.text;
    }
}

// Kind 1 marks an input and kind 4 a storage pile, which turns into a trade pile when the
// building's own kind is HOUSE_KIND_TRADE. The other kinds used here, 0 and 2, set none of the
// three flags.
TEST(RulesBuildings, PileRules) {
    Fixture f;
    Building& b = f.add(0, "BUILDING_CASTLE");
    b.kind = "HOUSE_KIND_STORE";
    // Seven piles go in and five come out. The empty good and GOOD_NO_GOOD of kind 0 are dropped,
    // but a kind 4 pile is kept with good 0 even when its good is absent or unknown. Later piles
    // move up, so the bow ends at index 4.
    b.piles = {pile("GOOD_SWORD", 0, 1), pile("GOOD_IRONBAR", 1), pile("GOOD_NO_GOOD", 4), pile("", 0),
               pile("GOOD_NO_GOOD", 0),  pile("GOOD_UNKNOWN", 4), pile("GOOD_BOW", 2, 2)};
    const auto r = f.rule(0, "BUILDING_CASTLE");
    ASSERT_EQ(r->piles.size(), 5u);
    // Of the three different patch values, only the 1 on this pile yields a pixel offset; piles
    // with 0 and 2 have none.
    EXPECT_EQ(r->piles[0], (PileRule{.pixel = Offset{10, 20},
                                     .offset = {1, 2},
                                     .input = false,
                                     .storage = false,
                                     .trade = false,
                                     .good = 1}));
    EXPECT_EQ(r->piles[1], (PileRule{.pixel = std::nullopt,
                                     .offset = {1, 2},
                                     .input = true,
                                     .storage = false,
                                     .trade = false,
                                     .good = 3}));
    EXPECT_EQ(r->piles[2], (PileRule{.pixel = std::nullopt,
                                     .offset = {1, 2},
                                     .input = false,
                                     .storage = true,
                                     .trade = false,
                                     .good = 0}));
    EXPECT_TRUE(r->piles[3].storage);
    EXPECT_EQ(r->piles[3].good, 0);
    EXPECT_EQ(r->piles[4].good, 2);
    EXPECT_FALSE(r->piles[4].pixel);

    b.kind = "HOUSE_KIND_TRADE";
    const auto trade = f.rule(0, "BUILDING_CASTLE");
    EXPECT_TRUE(trade->piles[2].trade);
    EXPECT_FALSE(trade->piles[2].storage);
    EXPECT_FALSE(trade->piles[2].input);

    // The sword pile still has patch 1, so the pixel offset it had in the store must vanish
    // because of the building kind alone.
    for (const char* kind : {"HOUSE_KIND_GATHER", "HOUSE_KIND_PRODUCTION", "HOUSE_KIND_BARRACK"}) {
        b.kind = kind;
        EXPECT_FALSE(f.rule(0, "BUILDING_CASTLE")->piles[0].pixel) << kind;
    }
}

// Some flags follow the kind and others the name. The vehicle hall is a yard with an empty kind,
// and the donkey ranch keeps its ranch value even though its kind makes it military.
TEST(RulesBuildings, KindFlags) {
    struct Case {
        const char* name;
        const char* kind;
        bool mine, barrack, lookout, military, yard;
        // Has three states: no value for a building that does not trade, true for the port and
        // false for the market.
        std::optional<bool> trade;
        std::optional<rules::Ranch> ranch;
    };
    const Case cases[] = {
        {"BUILDING_COALMINE", "HOUSE_KIND_MINE", true, false, false, false, false, std::nullopt,
         std::nullopt},
        {"BUILDING_BARRACK", "HOUSE_KIND_BARRACK", false, true, false, false, false, std::nullopt,
         std::nullopt},
        {"BUILDING_LOOKOUTTOWER", "HOUSE_KIND_LOOKOUTTOWER", false, false, true, false, false, std::nullopt,
         std::nullopt},
        {"BUILDING_TOWER", "HOUSE_KIND_MILITARY", false, false, false, true, false, std::nullopt,
         std::nullopt},
        {"BUILDING_PORTB", "HOUSE_KIND_TRADE", false, false, false, false, false, true, std::nullopt},
        {"BUILDING_MARKET", "HOUSE_KIND_TRADE", false, false, false, false, false, false, std::nullopt},
        {"BUILDING_SHIPYARDB", "HOUSE_KIND_PRODUCTION", false, false, false, false, true, std::nullopt,
         std::nullopt},
        {"BUILDING_VEHICLEHALL", "", false, false, false, false, true, std::nullopt, std::nullopt},
        {"BUILDING_ANIMALRANCH", "HOUSE_KIND_ANIMALRANCH", false, false, false, false, false, std::nullopt,
         rules::Ranch::Animals},
        {"BUILDING_DONKEYRANCH", "HOUSE_KIND_MILITARY", false, false, false, true, false, std::nullopt,
         rules::Ranch::Donkeys},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.add(0, c.name).kind = c.kind;
        const auto r = f.rule(0, c.name);
        EXPECT_EQ(r->mine, c.mine) << c.name;
        EXPECT_EQ(r->barrack, c.barrack) << c.name;
        EXPECT_EQ(r->lookout, c.lookout) << c.name;
        EXPECT_EQ(r->military, c.military) << c.name;
        EXPECT_EQ(r->vehicle_yard, c.yard) << c.name;
        EXPECT_EQ(r->trade, c.trade) << c.name;
        EXPECT_EQ(r->ranch, c.ranch) << c.name;
    }
}

// Edits the same records between calls to show that a value appears or vanishes with the kind
// while the raw field stays the same.
TEST(RulesBuildings, KindDependentValues) {
    Fixture f;
    Building& mine = f.add(0, "BUILDING_GOLDMINE");
    mine.kind = "HOUSE_KIND_MINE";
    // Fish, bread and meat by catalog position. The sequence is part of the expectation and is not
    // the catalog's own order.
    EXPECT_EQ(f.rule(0, "BUILDING_GOLDMINE")->mine_food, (std::vector<std::uint8_t>{7, 5, 6}));
    mine.kind = "HOUSE_KIND_PRODUCTION";
    EXPECT_TRUE(f.rule(0, "BUILDING_GOLDMINE")->mine_food.empty());

    Building& house = f.add(0, "BUILDING_HOUSE");
    // Ignored until the house becomes a residence. Then 300 is clamped to 255 beds, and a negative
    // value to 0.
    house.dummy_value = 300;
    EXPECT_EQ(f.rule(0, "BUILDING_HOUSE")->beds, 0);
    house.kind = "HOUSE_KIND_RESIDENCE";
    EXPECT_EQ(f.rule(0, "BUILDING_HOUSE")->beds, 255);
    house.dummy_value = -2;
    EXPECT_EQ(f.rule(0, "BUILDING_HOUSE")->beds, 0);

    Building& castle = f.add(0, "BUILDING_CASTLE");
    castle.kind = "HOUSE_KIND_CASTLE";
    castle.door = Offset{1, 1};
    castle.flag = Offset{2, -2};
    castle.working_area_radius = -7;
    const auto r = f.rule(0, "BUILDING_CASTLE");
    // Found by looking up the building's name with "_BASE" added among the build jobs;
    // BUILDING_CASTLE_BASE is at position 1.
    EXPECT_EQ(r->castle_base, 1);
    EXPECT_TRUE(r->military);
    EXPECT_EQ(r->door, (Offset{1, 1}));
    EXPECT_EQ(r->flag, (Offset{2, -2}));
    EXPECT_EQ(r->mini_flag, std::nullopt);
    // Passed through with its sign, unlike the fields that are clamped to a byte.
    EXPECT_EQ(r->work_radius, -7);
    EXPECT_EQ(r->sight, 45);
    Building& port = f.add(0, "BUILDING_PORTB");
    port.kind = "HOUSE_KIND_CASTLE";  // no "BUILDING_PORTB_BASE" job
    EXPECT_EQ(f.rule(0, "BUILDING_PORTB")->castle_base, std::nullopt);
}

// Six patches go in and four come out, in their original order: the front wall door and the job
// missing from the catalog are dropped. The modes are 0 for LOOP, 1 for EVENT and 2 for TIMED.
TEST(RulesBuildings, PatchRules) {
    Fixture f;
    Building& b = f.add(0, "BUILDING_CASTLE");
    b.patches = {
        patch("JOB_SMOKE", "EVENT", 0),
        patch("JOB_DOOR_FRONTWALL", "TIMED", 1),
        patch("JOB_MISSING", "TIMED", 1),
        patch("JOB_WHEEL", "TIMED", 1, PatchSound{.def = "SOUND_HAMMER", .frame = 70000, .random = 250}),
        patch("JOB_SMOKE", "LOOP", 300, PatchSound{.def = "SOUND_UNKNOWN", .frame = 1, .random = 1}),
        patch("JOB_WHEEL", "TIMED", 2, PatchSound{.def = "SOUND_HAMMER", .frame = -3, .random = -3})};
    // A program step clears slot 1; slot 2 is never cleared.
    JobNode clear;
    clear.task = "WORK";
    clear.trigger = "TRIGGER_CLEAR_SLOT1";
    // The job is stored under the same race as the building and named in anim_lists below, which
    // ties the clearing step to this building's patches.
    f.data.races[0].second.jobs["JOB_WORK"] = Job{.id = "JOB_WORK", .nodes = {clear}};
    b.anim_lists = {"JOB_WORK"};

    const auto r = f.rule(0, "BUILDING_CASTLE");
    ASSERT_EQ(r->patches.size(), 4u);
    // Not free although no step clears slot 0, in contrast to the TIMED patch on the uncleared
    // slot 2.
    EXPECT_EQ(r->patches[0],
              (PatchRule{.sound = std::nullopt, .ticks = 40, .job = 2, .free = false, .mode = 1, .slot = 0}));
    // Taken from input patch 3. The frame 70000 is cut to 65535 and the random value 250 to a
    // chance of 100; free is false because the program clears slot 1.
    EXPECT_EQ(r->patches[1],
              (PatchRule{.sound = rules::PatchSoundRule{.sound = 1, .frame = 65535, .chance = 100},
                         .ticks = 40,
                         .job = 3,
                         .free = false,
                         .mode = 2,
                         .slot = 1}));
    // An unknown sound name removes only the sound and not the patch. Slot 300 is cut to 255.
    EXPECT_EQ(
        r->patches[2],
        (PatchRule{.sound = std::nullopt, .ticks = 40, .job = 2, .free = true, .mode = 0, .slot = 255}));
    EXPECT_EQ(r->patches[3], (PatchRule{.sound = rules::PatchSoundRule{.sound = 1, .frame = 0, .chance = 0},
                                        .ticks = 40,
                                        .job = 3,
                                        .free = true,
                                        .mode = 2,
                                        .slot = 2}));
}

// Products are read from compiled rules, so the row must hold one entry per catalog building, at
// its catalog position, with empty entries for buildings the race lacks.
TEST(RulesBuildings, SmithProductsAreTheOutputPiles) {
    Fixture f;
    Building& smith = f.add(2, "BUILDING_WEAPONSMITH");
    // Only the sword and the bow count, with kinds 0 and 3. The iron bar is an input and the coal
    // a storage pile.
    smith.piles = {pile("GOOD_IRONBAR", 1), pile("GOOD_SWORD", 0), pile("GOOD_COAL", 4), pile("GOOD_BOW", 3)};
    std::vector<std::optional<BuildingRule>> row;
    for (const auto& name : f.names.buildings)
        row.push_back(f.rule(2, name));
    EXPECT_EQ(rules::smith_products(row, 2), (std::vector<std::uint8_t>{1, 2}));
    // Position 1 is the castle, which race 2 has no record for, and 200 lies past the end of the
    // row. Both must give an empty list without reading a rule.
    EXPECT_TRUE(rules::smith_products(row, 1).empty());
    EXPECT_TRUE(rules::smith_products(row, 200).empty());
}

// Only water_free_lines can supply the point. It is the first cell in scan order, so an earlier
// row wins over a column further left.
TEST(RulesBuildings, WaterPointIsTheFirstOpenWaterCell) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> shore, water, open;
        std::optional<Offset> point;
    };
    // With min_x -2 and min_y -1, the mask 0x20000000 in row 1 is column 2 and gives {0, 0}. In
    // the row-order case, bit 0 of row 1 gives x = -2 + 31 = 29 and beats bit 31 of row 2.
    const Case cases[] = {
        {"no coast lists", {}, {}, {}, std::nullopt},
        {"shore and water list only", {0x80000000u}, {0x40000000u}, {}, std::nullopt},
        {"open-water list of empty rows", {0x80000000u}, {}, {0, 0}, std::nullopt},
        {"one open-water cell", {}, {}, {0, 0x20000000u}, Offset{0, 0}},
        {"row order before bit order", {0xFFFFFFFFu}, {1}, {0, 0x00000001u, 0x80000000u}, Offset{29, 0}},
        {"highest bit first", {}, {}, {0x90000000u}, Offset{-2, -1}},
    };
    for (const Case& c : cases) {
        Fixture f;
        Building& b = f.add(0, "BUILDING_PORTB");
        b.kind = "HOUSE_KIND_TRADE";
        b.min_x = -2;
        b.min_y = -1;
        // The case's names cross over here: water goes into water_block_lines, and only open goes
        // into water_free_lines.
        b.water_lines = c.shore;
        b.water_block_lines = c.water;
        b.water_free_lines = c.open;
        const auto r = f.rule(0, "BUILDING_PORTB");
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->water_point, c.point) << c.what;
        if (r->water_point) {
            EXPECT_EQ(r->water_point, r->water_free_cells.front()) << c.what;
        }
    }
}

// Covers an empty list as well, and checks that an invalid direction neither removes a place nor
// changes its Listed origin.
TEST(RulesBuildings, EveryBuilderInfoIsAListedPlace) {
    Fixture f;
    Building& b = f.add(0, "BUILDING_CASTLE");
    EXPECT_TRUE(f.rule(0, "BUILDING_CASTLE")->builders.empty());
    b.builders = {{.x_offset = 1, .y_offset = -1, .dir = 3},
                  {.x_offset = 0, .y_offset = 2, .dir = 9},
                  {.x_offset = -4, .y_offset = 0, .dir = -2}};
    const auto r = f.rule(0, "BUILDING_CASTLE");
    using P = rules::BuilderPlace;
    EXPECT_EQ(r->builders,
              (std::vector<P>{
                  {1, -1, 3, P::Listed}, {0, 2, std::nullopt, P::Listed}, {-4, 0, std::nullopt, P::Listed}}));
}

// Values the building data has no element for take the neutral value, whatever the type.
TEST(RulesBuildings, ValuesWithoutASourceAreNeutral) {
    struct Case {
        const char* name;
        const char* kind;
        std::int32_t delay;
        bool mountain;
    };
    const Case cases[] = {
        {"BUILDING_HOUSE", "HOUSE_KIND_RESIDENCE", 10, false},
        {"BUILDING_GOLDMINE", "HOUSE_KIND_MINE", 4, true},
        {"BUILDING_SAWMILL", "HOUSE_KIND_PRODUCTION", 0, false},
        {"BUILDING_PORTB", "HOUSE_KIND_TRADE", 2, false},
        {"BUILDING_CASTLE", "", 0, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        Building& b = f.add(3, c.name);
        b.kind = c.kind;
        // This and the fields below get non-neutral values on purpose, so a rule that borrowed one
        // of them for a value without a source would fail.
        b.dummy_value = 8;
        b.production_delay = c.delay;
        b.door = Offset{0, 1};
        b.flag = Offset{2, 2};
        b.mini_flag = Offset{1, 1};
        b.working_pos = Offset{3, 3};
        const auto r = f.rule(3, c.name);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->start_residents, 0) << c.name;
        EXPECT_FALSE(r->no_programs) << c.name;
        EXPECT_EQ(r->material_offset, std::nullopt) << c.name;
        EXPECT_EQ(r->water_point, std::nullopt) << c.name;
        // The mountain flag is the mine flag; residents are spaced by the production delay.
        EXPECT_EQ(r->mine, c.mountain) << c.name;
        EXPECT_EQ(r->delay, c.delay) << c.name;
    }
    // A default rule already carries the ticks that a delay of 0 yields, so both cases agree.
    EXPECT_EQ(BuildingRule{}.work_ticks, 31);
}
