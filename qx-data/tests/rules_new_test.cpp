// The compilation of the whole rule record from game data and catalog names.
#include <functional>

#include <gtest/gtest.h>

#include "qx/data/game_data.hpp"
#include "qx/data/rules.hpp"
#include "qx/formats/names.hpp"

namespace rules = qx::data::rules;
using qx::data::GameData;
using qx::data::Job;
using qx::data::JobNode;
using qx::data::ObjectType;
using qx::data::VeskerType;
using qx::data::cfg::Section;
using rules::Rules;

namespace {

// Fixes the task to "WORK", since the animation test varies only the job part, whose text before
// the underscore, such as "FARMER", can lead to an animation name.
JobNode part(std::string job_part) {
    JobNode n;
    n.task = "WORK";
    n.job_part = std::move(job_part);
    return n;
}

// Uses operator[], so an absent entry is created and a present one reused, then sets the id so
// that it agrees with the map key. The returned reference lets a test set one field, such as misc
// or role, in the same statement.
VeskerType& vesker(GameData& data, std::uint8_t race, const std::string& id) {
    VeskerType& t = data.races[race].second.veskers[id];
    t.id = id;
    return t;
}

// The entries form an ordered list of pairs, not a map, so a test can give one key twice and check
// which of the two counts.
Section section(std::vector<std::pair<std::string, std::string>> entries) {
    return Section{.name = "", .entries = std::move(entries)};
}

ObjectType object(std::int32_t blocking, std::int32_t building) {
    ObjectType t;
    t.blocking = blocking;
    t.building = building;
    return t;
}

qx::data::AnimalType animal(std::string sound, std::int32_t interval) {
    qx::data::AnimalType t;
    t.sound = std::move(sound);
    t.sound_interval = interval;
    return t;
}

// The empty default catalog lets tests of plain numbers pass game data alone. Tests of names must
// fill the catalog, because a compiled kind or good is its position in one of those lists.
Rules compile(const GameData& data, const qx::formats::ExeNames& names = {}) {
    return Rules::new_(data, names);
}

}  // namespace

// No section has entries here, so each value must come from its fallback. Later tests meet some of
// these numbers again when a text cannot be read, such as 21 for shaman_max or 28 for
// medic_regen_ticks.
TEST(RulesNew, AiDefaults) {
    const Rules r = compile(GameData{});
    EXPECT_EQ(r.dark_fighters_min, 10);
    EXPECT_EQ(r.dark_bowman_ratio, 128);
    EXPECT_EQ(r.mushroom_farm_delay, 300);
    EXPECT_EQ(r.dark_task_force_max, 6);
    EXPECT_EQ((std::array{r.gardener_max_1a, r.gardener_max_1b, r.gardener_max_2a, r.gardener_max_2b,
                          r.gardener_max}),
              (std::array{16, 0, 8, 5, 21}));
    EXPECT_EQ((std::array{r.shaman_max_1a, r.shaman_max_1b, r.shaman_max_2a, r.shaman_max_2b, r.shaman_max}),
              (std::array{16, 0, 8, 5, 21}));
    EXPECT_EQ(r.shaman_mana_pool, 10);
    EXPECT_EQ((std::array{r.mana_cost_enslave, r.mana_cost_rot, r.mana_cost_teleport}),
              (std::array<std::uint16_t, 3>{5, 5, 5}));
    EXPECT_EQ(r.manakopter_hitpoints, 250);
    EXPECT_EQ(r.manakopter_armor, 10);
    // The three entries differ only while "DTManaPerSphere" is absent. The next test sets that
    // single key to 40 and finds 40 at index 0 and at index 2.
    EXPECT_EQ(r.mana_per_sphere, (std::array<std::uint16_t, 3>{2, 6, 8}));
    EXPECT_EQ((std::array{r.manakopter_mana, r.manakopter_boards, r.manakopter_iron}),
              (std::array<std::uint8_t, 3>{4, 5, 5}));
    EXPECT_EQ(r.dark_unit_costs, (std::array<std::uint16_t, 6>{0, 5, 5, 10, 15, 15}));
    EXPECT_EQ(r.medic_healings, 1);
    EXPECT_EQ(r.medic_regen_ticks, 28u);
    EXPECT_EQ(r.search_radius, 10);
    EXPECT_EQ(r.fish_min, 2);
    EXPECT_EQ(r.max_animals, 0);
}

// Each row sets one key and reads one compiled field. Together the rows cover the limits, the
// accepted number syntax and the return to the default for unreadable text.
TEST(RulesNew, AiValuesAndClamps) {
    struct Case {
        const char* key;
        const char* value;
        // Returns a signed 64-bit value so that fields of different widths, and a negative one
        // such as -70000, can be compared with one expected type.
        std::function<std::int64_t(const Rules&)> field;
        std::int64_t expected;
    };
    // The limits differ by key: costs and mana per sphere stop at 999, the mana pool at 1000, iron
    // at 99 and armor at 255, while the fighters minimum keeps -70000. Hitpoints rise to at least
    // 1, but 256 gives 250 and not the nearest byte value. Spaces around a number and a plus sign
    // are accepted; "x" and a number beyond 32 bits give the default.
    const Case cases[] = {
        {"DTManaPerSphere", "40", [](const Rules& r) { return r.mana_per_sphere[0]; }, 40},
        {"DTManaPerSphere", "40", [](const Rules& r) { return r.mana_per_sphere[2]; }, 40},
        {"DTManaPerSphere", "1500", [](const Rules& r) { return r.mana_per_sphere[1]; }, 999},
        {"DTManakopterHitpoints", "0", [](const Rules& r) { return r.manakopter_hitpoints; }, 1},
        {"DTManakopterHitpoints", "-7", [](const Rules& r) { return r.manakopter_hitpoints; }, 1},
        {"DTManakopterHitpoints", "253", [](const Rules& r) { return r.manakopter_hitpoints; }, 253},
        {"DTManakopterHitpoints", "256", [](const Rules& r) { return r.manakopter_hitpoints; }, 250},
        {"DTShamanManaPool", "2000", [](const Rules& r) { return r.shaman_mana_pool; }, 1000},
        {"DTManaCostRot", "-4", [](const Rules& r) { return r.mana_cost_rot; }, 0},
        {"DTManakopterRequiredIron", "150", [](const Rules& r) { return r.manakopter_iron; }, 99},
        {"DTManakopterArmor", "300", [](const Rules& r) { return r.manakopter_armor; }, 255},
        {"DTCostShaman", "5000", [](const Rules& r) { return r.dark_unit_costs[3]; }, 999},
        {"DTCostBowman", "7", [](const Rules& r) { return r.dark_unit_costs[5]; }, 7},
        {"DTFightersMin", "-70000", [](const Rules& r) { return r.dark_fighters_min; }, -70000},
        {"DTShamanMax", " 33 ", [](const Rules& r) { return r.shaman_max; }, 33},
        {"DTShamanMax", "x", [](const Rules& r) { return r.shaman_max; }, 21},
        {"DTShamanMax", "99999999999", [](const Rules& r) { return r.shaman_max; }, 21},
        {"DTGardenerMax2B", "+9", [](const Rules& r) { return r.gardener_max_2b; }, 9},
    };
    for (const Case& c : cases) {
        GameData data;
        // The key under test appears twice and the first entry must win: 40 is expected, not 3. An
        // unreadable first entry does not hand over to the second either, since "x" gives the
        // default 21.
        data.ai = section({{"OTHER", "1"}, {c.key, c.value}, {c.key, "3"}});
        EXPECT_EQ(c.field(compile(data)), c.expected) << c.key << "=" << c.value;
    }
}

// Unlike the AI values, where " 33 " is read as 33, a number with spaces around it counts as
// unreadable here, so " 90 " leaves the default of 28 ticks.
TEST(RulesNew, LogicValuesAreNotTrimmed) {
    struct Case {
        const char* key;
        const char* value;
        // Both results are checked in each row, so a row that sets one key also proves that the
        // other value keeps its default, 1 healing or 28 ticks.
        std::uint64_t healings, ticks;
    };
    // Ticks are raised to at least 1, so 0 and -5 both give 1. Healings are held to the range of a
    // byte, so 300 gives 255 and -1 gives 0.
    const Case cases[] = {
        {"MedicTicksToRegeneration", "0", 1, 1},   {"MedicTicksToRegeneration", "-5", 1, 1},
        {"MedicTicksToRegeneration", "90", 1, 90}, {"MedicTicksToRegeneration", " 90 ", 1, 28},
        {"MedicNumberOfHealings", "300", 255, 28}, {"MedicNumberOfHealings", "-1", 0, 28},
        {"MedicNumberOfHealings", " 7 ", 1, 28},
    };
    for (const Case& c : cases) {
        GameData data;
        data.logic = section({{c.key, c.value}});
        const Rules r = compile(data);
        EXPECT_EQ(r.medic_healings, c.healings) << c.key << "=" << c.value;
        EXPECT_EQ(r.medic_regen_ticks, c.ticks) << c.key << "=" << c.value;
    }
}

TEST(RulesNew, AnimalDataValues) {
    GameData data;
    // Unreadable text behaves differently here than in the AI section: "far" compiles to 0, not to
    // the default search radius of 10. Amounts are held to 16 bits, so 70000 gives 65535 and -1
    // gives 0, while FISH_MIN stops at 15.
    data.animal_data = section({{"SEARCH_RAD", "far"},
                                {"FISH_MIN", "40"},
                                {"AMOUNT_BIRDS", "70000"},
                                {"MAX_ANIMALS", "-1"},
                                {"LAND_POP", "12"},
                                {"DEEP_TREES", "65535"}});
    Rules r = compile(data);
    EXPECT_EQ(r.search_radius, 0);
    EXPECT_EQ(r.fish_min, 15);
    EXPECT_EQ(r.amount_birds, 65535);
    EXPECT_EQ(r.max_animals, 0);
    EXPECT_EQ(r.land_pop, 12);
    EXPECT_EQ(r.deep_trees, 65535);
    // Replaces the whole section, so nothing set above carries over. It covers the lower limit of
    // FISH_MIN, where -3 gives 0, and a search radius that is readable.
    data.animal_data = section({{"FISH_MIN", "-3"}, {"SEARCH_RAD", "14"}});
    r = compile(data);
    EXPECT_EQ(r.fish_min, 0);
    EXPECT_EQ(r.search_radius, 14);
}

TEST(RulesNew, WalkingAnimations) {
    GameData data;
    qx::formats::ExeNames names;
    // An animation number is the position in this list: "C_WALK" is 1, "FARMER_WALK" 4,
    // "FARMER_FIGHT" 5, "FARMER_HEAL" 6 and "X_WALK" 7.
    names.dummy_jobs = {"DUMMY_NONE",  "C_WALK",       "SMITH_WALK",  "HUNTER_WALK",
                        "FARMER_WALK", "FARMER_FIGHT", "FARMER_HEAL", "X_WALK"};
    names.veskers = {"VESKER_NO_VESKER", "VESKER_SMITH", "VESKER_HUNTER", "VESKER_FARMER",
                     "VESKER_TRADER",    "VESKER_MONK",  "VESKER_ODD",    "VESKER_NAMELESS"};
    // The part ending in "_WALK" is taken as it stands. Neither its prefix, which would lead to
    // "X_WALK", nor the type's own "HUNTER_WALK" is tried once that name turns out to be absent
    // from the list.
    data.races[0].second.jobs["JOB_HUNT"] =
        Job{.id = "JOB_HUNT", .nodes = {part("BOW_AIM"), part("X_RUN_WALK")}};
    // The first part has no underscore and so gives no prefix. "FARMER_SELL" and "X_SELL" would
    // both lead to a known walk, 4 and 7, so the expected 4 proves that the earlier node wins.
    data.races[0].second.jobs["JOB_TRADE"] =
        Job{.id = "JOB_TRADE", .nodes = {part("NOUNDERSCORE"), part("FARMER_SELL"), part("X_SELL")}};
    data.races[0].second.jobs["JOB_PRAY"] = Job{.id = "JOB_PRAY", .nodes = {part("MONK_PRAY")}};
    data.races[0].second.jobs["JOB_ODD"] = Job{.id = "JOB_ODD", .nodes = {part("NOT_A_JOB_WALK")}};
    // The first list names a job that does not exist. It has to be passed over so that the nodes
    // of "JOB_HUNT" are still examined.
    vesker(data, 0, "VESKER_HUNTER").anim_lists = {"JOB_MISSING", "JOB_HUNT"};
    vesker(data, 0, "VESKER_FARMER").anim_lists = {"JOB_TRADE"};
    vesker(data, 0, "VESKER_TRADER").anim_lists = {"JOB_TRADE"};
    vesker(data, 0, "VESKER_MONK").anim_lists = {"JOB_PRAY"};
    vesker(data, 0, "VESKER_ODD").anim_lists = {"JOB_ODD"};
    const Rules r = compile(data, names);
    // The first index is the race and the second the position in names.veskers, so the row is as
    // long as that list.
    const auto& walk = r.walk_anims[2];  // every race falls back to the Roman types
    ASSERT_EQ(walk.size(), names.veskers.size());
    EXPECT_EQ(walk[0], std::nullopt);  // no type; "NO_VESKER_WALK" is no job
    EXPECT_EQ(walk[1], 2u);            // no type: its own name with "_WALK"
    EXPECT_EQ(walk[2], std::nullopt);  // the node "X_RUN_WALK" ends with "_WALK" but is no job name
    EXPECT_EQ(walk[3], 4u);            // no "_WALK" node: its own name
    EXPECT_EQ(walk[4], 4u);            // the first node prefix that forms a job name: "FARMER_WALK"
    EXPECT_EQ(walk[5], 1u);            // nothing fits: "C_WALK"
    EXPECT_EQ(walk[6], std::nullopt);  // "NOT_A_JOB_WALK" is chosen, and is no job name
    EXPECT_EQ(walk[7], std::nullopt);  // no type and no job of its own name: never "C_WALK"

    // The other actions build on the prefix found for walking. The trader walks as "FARMER", so
    // fighting gives "FARMER_FIGHT" and healing "FARMER_HEAL", while "FARMER_SHOOT" is not in the
    // list and leaves the entry empty.
    EXPECT_EQ(r.fight_anims[2][4], 5);
    EXPECT_EQ(r.heal_anims[2][4], 6);
    EXPECT_EQ(r.shoot_anims[2][4], std::nullopt);
    EXPECT_EQ(r.fight_anims[2][5], std::nullopt);  // "C_FIGHT" is no job
    EXPECT_EQ(r.fight_anims[2][0], std::nullopt);
}

TEST(RulesNew, ObjectTables) {
    GameData data;
    qx::formats::ExeNames names;
    names.objects = {"OBJECT_NO_OBJECT",     "OBJECT_SHADOWHERB", "OBJECT_WHEAT1",      "OBJECT_GRAPE",
                     "OBJECT_ROCK",          "OBJECT_BIG",        "OBJECT_DARKTREE01A", "OBJECT_TREE01A",
                     "OBJECT_STONEDARKISH1", "OBJECT_DARK",       "OBJECT_STONEDARKISH"};
    // The negative and oversized numbers are deliberate: they show that each table entry ends up
    // within a byte.
    data.objects["OBJECT_SHADOWHERB"] = object(-4, 9);
    data.objects["OBJECT_WHEAT1"] = object(0, 2);
    data.objects["OBJECT_GRAPE"] = object(3, -1);
    data.objects["OBJECT_ROCK"] = object(2, 3);
    data.objects["OBJECT_BIG"] = object(400, 400);
    const Rules r = compile(data, names);
    // Negative blocking becomes 0 and 400 becomes 255. Names without an object type in the data
    // also get 0.
    EXPECT_EQ(r.object_blocking, (std::vector<std::uint8_t>{0, 0, 0, 3, 2, 255, 0, 0, 0, 0, 0}));
    // For the rock the clearance is blocking plus building, 2 + 3 = 5; for the grape the negative
    // building value adds nothing, so 3 remains. The herb and the wheat do not follow the sum:
    // their data would give 9 and 2, but 1 and 3 are expected.
    EXPECT_EQ(r.object_clearance, (std::vector<std::uint8_t>{0, 1, 3, 3, 5, 255, 0, 0, 0, 0, 0}));
    // The four true entries are 6, 8, 9 and 10, the names with "DARK" directly after "OBJECT_" or
    // after "OBJECT_STONE". "OBJECT_SHADOWHERB" and the plain tree stay false.
    EXPECT_EQ(r.dark_land_objects,
              (std::vector<bool>{false, false, false, false, false, false, true, false, true, true, true}));
    EXPECT_EQ(r.object_classes[7].crop, 0);
    // Only object 7 is listed, so the dark tree at 6 does not count as a tree crop although its
    // name ends the same way.
    EXPECT_EQ(r.crops[0].objects, (std::vector<std::uint8_t>{7}));
    // No pairs: the light variant of "OBJECT_DARKTREE01A" is "OBJECT_TREE01A".
    EXPECT_EQ(r.light_variants[6], 7);
    // Without its "DARK", this name would be "OBJECT_", which the catalog does not hold, so there
    // is no light variant.
    EXPECT_EQ(r.light_variants[9], std::nullopt);
    EXPECT_EQ(r.dark_variants, std::vector<std::optional<std::uint8_t>>(names.objects.size()));
}

TEST(RulesNew, DarkObjectPairs) {
    qx::formats::ExeNames names;
    names.objects = {"OBJECT_NO_OBJECT", "OBJECT_A", "OBJECT_DARKA", "OBJECT_B"};
    // Each pair is a light object followed by its dark one. Objects 1 and 2 each occur twice on
    // their side, and the earlier pair must win: the dark variant of 1 stays 2 and not 3, and the
    // light variant of 2 stays 1 and not 3.
    names.dark_objects = {{1, 2}, {3, 0x102}, {1, 3}};
    const Rules r = compile(GameData{}, names);
    using O = std::vector<std::optional<std::uint8_t>>;
    EXPECT_EQ(r.dark_variants, (O{std::nullopt, 2, std::nullopt, 2}));   // 0x102 narrowed to its low byte
    EXPECT_EQ(r.light_variants, (O{std::nullopt, std::nullopt, 1, 1}));  // no name rule with pairs present
}

TEST(RulesNew, ShieldsFromTheObjectNames) {
    qx::formats::ExeNames names;
    names.objects = {"OBJECT_NO_OBJECT", "OBJECT_SHIELD_EMPTY"};
    for (const char* word : {"COAL", "IRON", "GOLD", "SULFUR", "STONE"}) {
        for (int stage = 1; stage <= 3; ++stage)
            names.objects.push_back(std::string("OBJECT_SHIELD_") + word + std::to_string(stage));
    }
    Rules r = compile(GameData{}, names);
    // The empty shield follows the no-object entry at index 1, and the fifteen stages fill 2 to
    // 16. The code 0x5F therefore has to reach the last of them, "OBJECT_SHIELD_STONE3" at 1 + 5 *
    // 3 = 16.
    EXPECT_EQ(r.shield(0x00), 1);
    EXPECT_EQ(r.shield(0x5F), 16);
    // One absent stage empties the whole table, and a lookup must then return no value instead of
    // indexing into the empty list.
    std::erase(names.objects, "OBJECT_SHIELD_IRON3");
    r = compile(GameData{}, names);
    EXPECT_TRUE(r.shields.empty());
    EXPECT_EQ(r.shield(0x00), std::nullopt);
}

// The share is misc as a percentage of 256, rounded down and held between 0 and 128: 50 gives 128,
// 10 gives 25 (from 25.6), 90 would give 230 and stops at 128, and -2 gives 0.
TEST(RulesNew, SquadLeaderShare) {
    {
        GameData data;
        vesker(data, 0, "VESKER_SQUADLEADER").misc = 50;
        vesker(data, 2, "VESKER_SQUADLEADER").misc = 0;
        vesker(data, 4, "VESKER_SQUADLEADER").misc = 90;
        // Viking and Dark fall back to the Roman type.
        EXPECT_EQ(compile(data).squad_leader_share, (std::array<std::uint32_t, 5>{128, 128, 0, 128, 128}));
    }
    {
        GameData data;
        // A Roman type without misc gives race 0 the default of 25. Races 2 and 4, which have no
        // type of their own, get 0 and not that default.
        vesker(data, 0, "VESKER_SQUADLEADER");  // no misc
        vesker(data, 1, "VESKER_SQUADLEADER").misc = 10;
        vesker(data, 3, "VESKER_SQUADLEADER").misc = -2;
        EXPECT_EQ(compile(data).squad_leader_share, (std::array<std::uint32_t, 5>{25, 25, 0, 0, 0}));
    }
    // With no types at all, the default of 25 still belongs to race 0 alone.
    EXPECT_EQ(compile(GameData{}).squad_leader_share, (std::array<std::uint32_t, 5>{25, 0, 0, 0, 0}));
}

TEST(RulesNew, PerVeskerNameTables) {
    GameData data;
    qx::formats::ExeNames names;
    // The order fixes the columns of the expected tables below. "0X" and "300" are number endings
    // that cannot serve as a level.
    names.veskers = {"VESKER_NO_VESKER",
                     "VESKER_SWORDSMAN_02",
                     "VESKER_BOWMAN_0X",
                     "VESKER_MEDIC_03",
                     "VESKER_SQUADLEADER",
                     "VESKER_CARRIER",
                     "VESKER_DONKEY",
                     "VESKER_THIEF",
                     "VESKER_SHAMAN",
                     "VESKER_SWORDSMAN_300",
                     "VESKER_BACKPACKCATAPULTIST_01"};
    // The roles are spread over several races because the tables have one entry per vesker kind,
    // not per race: a role found only in race 3 still makes kind 1 a soldier.
    vesker(data, 3, "VESKER_SWORDSMAN_02").role = "SOLDIER_ROLE";
    vesker(data, 0, "VESKER_SQUADLEADER").role = "SQUAD_LEADER_ROLE";
    vesker(data, 1, "VESKER_THIEF").role = "THIEF_ROLE";
    // The lower-case role must not match, so the carrier stays out of both tables.
    vesker(data, 0, "VESKER_CARRIER").role = "soldier_role";
    const Rules r = compile(data, names);
    // Medic, shaman and backpack catapultist share unit kind 4; fight_class below tells them apart
    // as 15, 18 and 20.
    EXPECT_EQ(r.unit_kinds, (std::vector<std::uint8_t>{0, 2, 3, 4, 5, 0, 14, 7, 4, 2, 4}));
    // The level is the number at the end of the name, so "_02" gives 2. An unreadable ending or
    // one too large for a byte gives 1, as does the shaman without a number, while the squad
    // leader gets 4.
    EXPECT_EQ(r.unit_levels, (std::vector<std::uint8_t>{0, 2, 1, 3, 4, 0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(r.fight_class, (std::vector<std::uint8_t>{0, 2, 3, 15, 5, 0, 0, 0, 18, 2, 20}));
    // The role decides, not the name: "VESKER_SWORDSMAN_300" has no type in the data and is
    // therefore no soldier.
    EXPECT_EQ(r.soldiers,
              (std::vector<bool>{false, true, false, false, true, false, false, false, false, false, false}));
    // Adds the donkey and the thief to the soldiers. The donkey has no type in the data here, so
    // it cannot owe its place to a role.
    EXPECT_EQ(r.sendable,
              (std::vector<bool>{false, true, false, false, true, false, true, true, false, false, false}));
}

// Absent names are reported in two ways. Some fields fall back to 0, such as builder_kind and
// stone_good, others hold no value, such as mushroom_farm_kind and cast_anim, and callers have to
// tell the two apart.
TEST(RulesNew, FixedKinds) {
    qx::formats::ExeNames names;
    names.veskers = {"VESKER_NO_VESKER",    "VESKER_CARRIER",      "VESKER_THIEF",     "VESKER_GEOLOGIST",
                     "VESKER_SWORDSMAN_01", "VESKER_SWORDSMAN_03", "VESKER_BOWMAN_02", "VESKER_SHAMAN"};
    names.buildings = {"BUILDING_NO_BUILDING", "BUILDING_BIGTEMPLE", "BUILDING_FORTRESS"};
    names.goods = {"GOOD_NO_GOOD", "GOOD_GUNPOWDER", "GOOD_AMMO", "GOOD_BOARD", "GOOD_GOLDBAR"};
    names.dummy_jobs = {"DUMMY_NONE", "C_IDLE3", "C_IDLE1", "D_WORK"};
    names.objects = {"OBJECT_NO_OBJECT", "OBJECT_MUSHROOM_DARK3", "OBJECT_MUSHROOM_DARK1"};
    const Rules r = compile(GameData{}, names);
    EXPECT_EQ(r.carrier_kind, 1);
    EXPECT_EQ(r.builder_kind, 0);
    EXPECT_EQ(r.thief_kind, 2);
    EXPECT_EQ(r.geologist_kind, 3);
    EXPECT_EQ(r.specialist_kinds, (std::array<std::uint8_t, 5>{0, 3, 0, 0, 2}));
    // The rows are swordsman and bowman, the columns levels 1 to 3. A level whose name is absent
    // holds 0, so the missing second swordsman leaves a gap and does not pull the third one
    // forward.
    EXPECT_EQ(r.soldier_levels, (std::array<std::array<std::uint8_t, 3>, 2>{{{4, 0, 5}, {0, 6, 0}}}));
    // Slot 3 is the shaman, as in dark_unit_costs. The bowman slot at 5 stays empty because the
    // catalog has only the second-level bowman.
    EXPECT_EQ(r.dark_units, (std::array<std::optional<std::uint8_t>, 6>{std::nullopt, std::nullopt,
                                                                        std::nullopt, 7, 4, std::nullopt}));
    EXPECT_EQ(r.big_temple_kind, 1);
    EXPECT_EQ(r.small_temple_kind, 0);
    EXPECT_EQ(r.fortress_kind, 2);
    EXPECT_EQ(r.mushroom_farm_kind, std::nullopt);
    EXPECT_EQ(r.ammo_goods,
              (std::array<std::optional<std::uint8_t>, 5>{2, std::nullopt, 1, std::nullopt, std::nullopt}));
    EXPECT_EQ(r.board_good, 3);
    EXPECT_EQ(r.gold_bar_good, 4);
    EXPECT_EQ(r.stone_good, 0);
    // The list follows the number in the name, not the catalog position, so "C_IDLE1" at 2 comes
    // before "C_IDLE3" at 1, and the absent "C_IDLE2" is left out. The dark mushrooms below follow
    // the same rule.
    EXPECT_EQ(r.idle_anims, (std::vector<std::uint16_t>{2, 1}));
    EXPECT_EQ(r.dark_work_anim, 3);
    EXPECT_EQ(r.cast_anim, std::nullopt);
    EXPECT_EQ(r.dark_mushrooms, (std::vector<std::uint8_t>{2, 1}));
}

TEST(RulesNew, ToolsAndSmithsWithoutTheirNames) {
    GameData data;
    qx::formats::ExeNames names;
    names.veskers = {"VESKER_NO_VESKER", "VESKER_A", "VESKER_B", "VESKER_C", "VESKER_D"};
    names.goods = {"GOOD_NO_GOOD", "GOOD_AXE"};
    names.buildings = {"BUILDING_NO_BUILDING"};
    // The four types cover a known tool, the no-good name, a good the catalog lacks and no tool at
    // all.
    vesker(data, 0, "VESKER_A").tool = "GOOD_AXE";
    vesker(data, 0, "VESKER_B").tool = "GOOD_NO_GOOD";
    vesker(data, 0, "VESKER_C").tool = "GOOD_HAMMER";
    vesker(data, 0, "VESKER_D");
    // Without "BUILDING_WEAPONSMITH" the weapons are the outputs of building kind 0.
    auto& b = data.races[1].second.buildings["BUILDING_NO_BUILDING"];
    b.id = "BUILDING_NO_BUILDING";
    // The pile sets only its good, so the test relies on the default pile kind counting as an
    // output.
    b.piles = {qx::data::Pile{.good = "GOOD_AXE"}};
    const Rules r = compile(data, names);
    // This is the row of race 4, which has no types and uses the Roman ones. An unknown tool gives
    // good 0, whereas "GOOD_NO_GOOD" and an unset tool give no value.
    EXPECT_EQ(r.vesker_tools[4], (rules::ToolRow{std::nullopt, 1, std::nullopt, 0, std::nullopt}));
    EXPECT_EQ(r.weapon_smith_kind, 0);
    EXPECT_EQ(r.weapons[1], (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(r.tools[1], (std::vector<std::uint8_t>{1}));
    // Only race 1 has the building, and race 0 does not borrow it.
    EXPECT_TRUE(r.weapons[0].empty());
}

TEST(RulesNew, AmbientSoundsAndCopies) {
    GameData data;
    qx::formats::ExeNames names;
    names.sounds = {"SOUND_NO_SOUND", "SOUND_BIRDS"};
    names.animals = {"ANIMAL_NO_ANIMAL", "EFFECT_BIRD"};
    names.spiral = {{0, 0}, {1, 0}};
    names.spiral_rings = {0, 1};
    names.area_counts = {0, 6};
    names.vesker_classes = {3, 4};
    data.animals["EFFECT_BIRD"] = animal("SOUND_BIRDS", 101);
    data.animals["EFFECT_SEAGULL1"] = animal("SOUND_GULLS", 5);
    data.magic.mana_per_donation = 7;
    data.minimap_colors = qx::data::MinimapColors{};
    const Rules r = compile(data, names);
    // The sound is its position in names.sounds. The interval of 101 in the data is expected as
    // 100.
    EXPECT_EQ(r.bird_sound, (rules::AnimalSound{.sound = 1, .interval = 100}));
    // The data has a seagull, but its sound name is not in the catalog, so no ambient sound
    // results.
    EXPECT_EQ(r.seagull_sound, std::nullopt);
    // The table follows names.animals and not the data: the first name has no animal type and
    // stays false, and the seagull, which the catalog lacks, adds no entry.
    EXPECT_EQ(r.animal_rules.size(), 2u);
    EXPECT_FALSE(r.animal_rules[0]);
    EXPECT_TRUE(r.animal_rules[1]);
    EXPECT_EQ(r.spiral_offsets, names.spiral);
    EXPECT_EQ(r.spiral_rings, names.spiral_rings);
    EXPECT_EQ(r.area_counts, names.area_counts);
    EXPECT_EQ(r.minimap_classes, names.vesker_classes);
    EXPECT_EQ(r.magic, data.magic);
    EXPECT_EQ(r.minimap_colors, data.minimap_colors);
    EXPECT_EQ(r.sound_names, names.sounds);
    for (const auto& row : r.anim_lengths)
        EXPECT_TRUE(row.empty());
    EXPECT_TRUE(r.effect_lengths.empty());
    // Compiling the same input twice must give equal records, which also exercises the comparison
    // of the whole struct.
    EXPECT_EQ(Rules::new_(data, names), r);
}
