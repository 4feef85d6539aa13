/*
 * The functions tested here turn loosely typed game data into compact rule records. Unit, vehicle
 * and animal fields are clamped to the range of the narrower rule field, or dropped where the rule
 * field is optional. Unit values and worker rules fall back to the Roman data at race index 0, but
 * vehicle rules look only at the race they are given. The recruit tests build a name catalog and
 * one tool row per race, then check the order, slots and fallbacks of the resulting table.
 */
#include <gtest/gtest.h>

#include "qx/data/game_data.hpp"
#include "qx/data/rules.hpp"
#include "qx/formats/names.hpp"

namespace rules = qx::data::rules;
using qx::data::AnimalType;
using qx::data::GameData;
using qx::data::Job;
using qx::data::JobNode;
using qx::data::VehicleType;
using qx::data::VeskerType;
using rules::Recruit;
using rules::ToolRow;

namespace {

VeskerType vesker(std::string id) {
    // The other fields keep their defaults, so a test sets just the values it checks.
    VeskerType t;
    t.id = std::move(id);
    return t;
}

JobNode node(std::string task) {
    JobNode n;
    n.task = std::move(task);
    return n;
}

// The vesker names of a complete recruit table, with the squad leader at kind 12.
qx::formats::ExeNames recruit_catalog() {
    qx::formats::ExeNames n;
    n.veskers = {"VESKER_NO_VESKER"};
    // Position in the list is the vesker kind, so the push order matters: swordsmen take kinds 1
    // to 3, bowmen 4 to 6 and medics 7 to 9. The recruit tests below rely on these numbers.
    for (const char* word : {"SWORDSMAN", "BOWMAN", "MEDIC"}) {
        for (int level = 1; level <= 3; ++level)
            n.veskers.push_back(std::string("VESKER_") + word + "_0" + std::to_string(level));
    }
    n.veskers.push_back("VESKER_AXEWARRIOR_01");  // 10
    n.veskers.push_back("VESKER_CARRIER");        // 11
    n.veskers.push_back("VESKER_SQUADLEADER");    // 12
    return n;
}

// A tool for every vesker kind: the kind plus 100.
ToolRow full_tools(std::size_t n) {
    ToolRow row;
    // Adding 100 keeps tools and kinds apart in the expected rows, so a tool of 104 proves that
    // the row was read at kind 4. The entries are optional, and tests clear one to model a kind
    // without a tool.
    for (std::size_t k = 0; k < n; ++k)
        row.push_back(static_cast<std::uint8_t>(100 + k));
    return row;
}

}  // namespace

TEST(RulesUnits, UnitValuesClampAndFallBackToTheRomans) {
    GameData data;
    VeskerType t = vesker("VESKER_SMITH");
    // 300 is above the limit of 255 and -5 is below 0, so these two cover both ends of the clamp,
    // while 17 passes through unchanged.
    t.health = 300;
    t.damage = -5;
    t.misc = 17;
    data.races[0].second.veskers["VESKER_SMITH"] = t;
    EXPECT_EQ(rules::unit_values(data, 0, "VESKER_SMITH"),
              (rules::UnitValues{.health = 255, .damage = 0, .armor = 0, .misc = 17}));
    // A Viking name that only the Roman data defines.
    EXPECT_EQ(rules::unit_values(data, 1, "VESKER_SMITH"), rules::unit_values(data, 0, "VESKER_SMITH"));
    // A name that neither the race nor the Romans define gives default values, not an error.
    EXPECT_EQ(rules::unit_values(data, 1, "VESKER_NOBODY"), rules::UnitValues{});
}

TEST(RulesUnits, WorkerRuleTakesTheSecondAnimationList) {
    GameData data;
    qx::formats::ExeNames names;
    names.goods = {"GOOD_NO_GOOD", "GOOD_FISH"};
    // The two jobs differ in length, one node against two, so the step count checked below tells
    // which animation list the rule was built from.
    data.races[0].second.jobs["JOB_FISH"] = Job{.id = "JOB_FISH", .nodes = {node("GO_TO_POS"), node("WORK")}};
    data.races[0].second.jobs["JOB_IDLE"] = Job{.id = "JOB_IDLE", .nodes = {node("WAIT")}};
    VeskerType fisher = vesker("VESKER_FISHER");
    fisher.anim_lists = {"JOB_IDLE", "JOB_FISH"};
    fisher.search_type = "SEARCH_FISH";
    data.races[0].second.veskers["VESKER_FISHER"] = fisher;
    // This type has a single animation list, so there is no second one to build a rule from, even
    // though the job it names exists.
    VeskerType one = vesker("VESKER_ONE");
    one.anim_lists = {"JOB_FISH"};
    data.races[0].second.veskers["VESKER_ONE"] = one;
    // Here the second list names a job that is not defined, and the valid first list must not be
    // used in its place.
    VeskerType lost = vesker("VESKER_LOST");
    lost.anim_lists = {"JOB_IDLE", "JOB_NONE"};
    data.races[0].second.veskers["VESKER_LOST"] = lost;

    auto [triggers, spawns] = rules::Triggers::build(data, names);
    // Race 1 has no VESKER_FISHER of its own, so both the vesker type and its job come from race
    // 0.
    const auto rule = rules::worker_rule(data, 1, "VESKER_FISHER", names, triggers);  // Roman fallback
    ASSERT_TRUE(rule);
    ASSERT_EQ(rule->steps.size(), 2u);
    EXPECT_EQ(rule->steps[0].kind, rules::StepKind::GoTo);
    EXPECT_EQ(rule->search, rules::Search::resource(0));
    EXPECT_FALSE(rules::worker_rule(data, 0, "VESKER_ONE", names, triggers));
    EXPECT_FALSE(rules::worker_rule(data, 0, "VESKER_LOST", names, triggers));
    EXPECT_FALSE(rules::worker_rule(data, 0, "VESKER_NOBODY", names, triggers));
}

TEST(RulesUnits, VehiclesComeOnlyFromTheRacesOwnTypes) {
    qx::data::RaceData maya;
    qx::data::RaceData roman;
    // The costs and the ammunition limit stop at 255, while hitpoints and the firing delay stop at
    // 65535. Negative inputs become 0, so -1 iron bars cost nothing and -4 damage does none.
    roman.vehicles["VEHICLE_CART"] = VehicleType{.id = "VEHICLE_CART",
                                                 .boards = 300,
                                                 .ironbars = -1,
                                                 .hitpoints = 70000,
                                                 .armor = 12,
                                                 .damage = -4,
                                                 .ready_to_fire_delay = 70000,
                                                 .max_ammo = 400};
    const auto [stats, cost] = rules::vehicle_rule(roman, "VEHICLE_CART");
    EXPECT_EQ(stats,
              (rules::VehicleStats{
                  .hitpoints = 65535, .damage = 0, .fire_delay = 65535, .armor = 12, .max_ammo = 255}));
    EXPECT_EQ(cost, (rules::VehicleCost{255, 0}));
    // The function takes one race's data and not the whole GameData, so it cannot reach the Roman
    // cart. An undefined vehicle yields zero stats and zero cost.
    const auto [none, no_cost] = rules::vehicle_rule(maya, "VEHICLE_CART");
    EXPECT_EQ(none, rules::VehicleStats{});
    EXPECT_EQ(no_cost, (rules::VehicleCost{0, 0}));
}

TEST(RulesUnits, LandClasses) {
    struct Case {
        const char* land;
        std::uint8_t cls;
    };
    // Matching is case-sensitive, so "water" does not count as "WATER". Class 5 collects whatever
    // is not one of the five listed names, the empty string included.
    const Case cases[] = {{"PLAIN", 0}, {"LIGHTFOREST", 1}, {"DEEPFOREST", 2}, {"DARK", 3},
                          {"WATER", 4}, {"water", 5},       {"", 5},           {"MOUNTAIN", 5}};
    for (const Case& c : cases)
        EXPECT_EQ(rules::land_class(c.land), c.cls) << c.land;
}

TEST(RulesUnits, AnimalRules) {
    GameData data;
    const std::vector<std::string> sounds = {"SOUND_NO_SOUND", "SOUND_BIRD"};
    // The sound interval of 250 is cut to 100, -3 trees become 0 and 70000 trees become 65535. The
    // sound name turns into its index in the sound list, here 1.
    data.animals["ANIMAL_DEER"] = AnimalType{.land_type = "WATER",
                                             .huntable = true,
                                             .runaway = true,
                                             .min_trees = -3,
                                             .max_trees = 70000,
                                             .min_ground = 12,
                                             .race = 3,
                                             .sound = "SOUND_BIRD",
                                             .sound_interval = 250};
    // A race of 300 does not fit the rule's field and is dropped instead of clamped, since 255
    // would be a different race number. The unknown sound name likewise leaves the whole sound
    // entry out, interval included.
    data.animals["ANIMAL_ODD"] = AnimalType{.land_type = "",
                                            .huntable = false,
                                            .runaway = false,
                                            .min_trees = 0,
                                            .max_trees = 0,
                                            .min_ground = 0,
                                            .race = 300,
                                            .sound = "SOUND_UNKNOWN",
                                            .sound_interval = 5};
    const auto deer = rules::animal_rule(data, "ANIMAL_DEER", sounds);
    ASSERT_TRUE(deer);
    EXPECT_EQ(*deer, (rules::AnimalRule{.sound = rules::AnimalSound{.sound = 1, .interval = 100},
                                        .race = 3,
                                        .min_trees = 0,
                                        .max_trees = 65535,
                                        .min_ground = 12,
                                        .huntable = true,
                                        .runaway = true,
                                        .land = 4}));
    const auto odd = rules::animal_rule(data, "ANIMAL_ODD", sounds);
    EXPECT_EQ(odd->sound, std::nullopt);
    EXPECT_EQ(odd->race, std::nullopt);
    EXPECT_EQ(odd->land, 5);
    // A negative race is dropped in the same way and does not become race 0.
    data.animals["ANIMAL_ODD"].race = -1;
    EXPECT_EQ(rules::animal_rule(data, "ANIMAL_ODD", sounds)->race, std::nullopt);
    // With an empty sound list no name can be found, so even an animal with a valid sound loses
    // it. The rest of the rule is still built.
    EXPECT_EQ(rules::animal_rule(data, "ANIMAL_DEER", {})->sound, std::nullopt);
    EXPECT_FALSE(rules::animal_rule(data, "ANIMAL_NONE", sounds));
}

TEST(RulesRecruits, CompleteTableOrderAndSlots) {
    const auto names = recruit_catalog();
    // The five rows are indexed by race and are equal here, so any difference between races in the
    // table comes from the function itself.
    std::vector<ToolRow> rows(5, full_tools(names.veskers.size()));
    const auto table = rules::recruit_table(rows, names, 50, 51);
    const auto& roman = table[0];
    ASSERT_EQ(roman.size(), 10u);
    // The table goes level by level, and within a level bowman, swordsman, then the race's third
    // soldier. A soldier's slot is class_ * 3 + level - 1, so a level 1 bowman has 1 * 3 + 0 = 3
    // and a level 3 medic 2 * 3 + 2 = 8. The squad leader comes last with slot 9.
    const std::uint8_t slots[] = {3, 0, 6, 4, 1, 7, 5, 2, 8, 9};
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(roman[i].slot, slots[i]) << i;
    // Bowman of level 1, then swordsman 1, medic 1.
    EXPECT_EQ(roman[0], (Recruit{.extra_good = std::nullopt,
                                 .kind = 4,
                                 .tool = 104,
                                 .gold_bars = 0,
                                 .slot = 3,
                                 .class_ = 1,
                                 .level = 1}));
    EXPECT_EQ(roman[1].kind, 1);
    EXPECT_EQ(roman[2], (Recruit{.extra_good = std::nullopt,
                                 .kind = 7,
                                 .tool = 107,
                                 .gold_bars = 0,
                                 .slot = 6,
                                 .class_ = 2,
                                 .level = 1}));
    // The gold price is one bar less than the level: 0 at level 1, 2 here at level 3.
    EXPECT_EQ(roman[8], (Recruit{.extra_good = std::nullopt,
                                 .kind = 9,
                                 .tool = 109,
                                 .gold_bars = 2,
                                 .slot = 8,
                                 .class_ = 2,
                                 .level = 3}));
    // The extra good is the last argument of recruit_table and appears on the leader's row, while
    // soldiers carry none. His tool comes from the tool row at kind 12, so the fallback tool 50 is
    // not used.
    EXPECT_EQ(roman[9], (Recruit{.extra_good = 51,
                                 .kind = 12,
                                 .tool = 112,
                                 .gold_bars = 3,
                                 .slot = 9,
                                 .class_ = 255,
                                 .level = 4}));
    // Race 3 gets no recruits, not even a leader, although its tool row is complete.
    EXPECT_TRUE(table[3].empty());
}

TEST(RulesRecruits, MissingSoldierNamesUseKindZero) {
    const auto names = recruit_catalog();
    // Viking: the axe warrior exists only at level 1; levels 2 and 3 look up kind 0.
    ToolRow tools = full_tools(names.veskers.size());
    std::vector<ToolRow> rows(5, tools);
    auto viking = rules::recruit_table(rows, names, 50, 51)[1];
    ASSERT_EQ(viking.size(), 10u);
    // Index 2 is the third soldier of level 1, and index 5 the same soldier at level 2.
    EXPECT_EQ(viking[2].kind, 10);
    EXPECT_EQ(viking[5].kind, 0);
    EXPECT_EQ(viking[5].tool, 100);
    // Without a tool for kind 0 those two rows are left out.
    rows[1][0] = std::nullopt;
    viking = rules::recruit_table(rows, names, 50, 51)[1];
    ASSERT_EQ(viking.size(), 8u);
    // Dropping a row closes the gap in the list but does not renumber slots, so callers must not
    // treat an index as a slot. Index 5 is now the level 3 bowman, still in slot 5.
    EXPECT_EQ(viking[4].slot, 1);  // bowman 2, swordsman 2, then level 3
    EXPECT_EQ(viking[5].slot, 5);
}

TEST(RulesRecruits, SquadLeaderFallsBackToTheSword) {
    auto names = recruit_catalog();
    // A race without tool rows gets only the squad-leader row.
    const auto bare = rules::recruit_table({}, names, 50, 0);
    // Race 3 is left out of the loop because it has no leader row either, as the check after the
    // loop shows.
    for (std::size_t race : {0u, 1u, 2u, 4u}) {
        ASSERT_EQ(bare[race].size(), 1u) << int(race);
        // Tool 50 is the fallback passed as the third argument. The extra good 0 is kept as a real
        // value and is not turned into an absent one.
        EXPECT_EQ(bare[race][0], (Recruit{.extra_good = 0,
                                          .kind = 12,
                                          .tool = 50,
                                          .gold_bars = 3,
                                          .slot = 9,
                                          .class_ = 255,
                                          .level = 4}));
    }
    EXPECT_TRUE(bare[3].empty());
    // A row without a tool at the leader's kind.
    std::vector<ToolRow> rows(5, full_tools(names.veskers.size()));
    rows[4][12] = std::nullopt;
    EXPECT_EQ(rules::recruit_table(rows, names, 50, 51)[4].back().tool, 50);
    // The leader missing from the catalog is kind 0.
    std::erase(names.veskers, "VESKER_SQUADLEADER");
    // Kind 0 does have a tool in this row, 100, so the fallback tool is not needed. The leader's
    // row stays in the table even though his name is unknown.
    EXPECT_EQ(rules::recruit_table(rows, names, 50, 51)[0].back().kind, 0);
    EXPECT_EQ(rules::recruit_table(rows, names, 50, 51)[0].back().tool, 100);
}

TEST(RulesRecruits, UnitKindOfNames) {
    struct Case {
        const char* name;
        std::uint8_t kind;
    };
    // The VESKER_ prefix is optional, and a level or other text after the soldier's word does not
    // change the result. Case does matter: the lowercase swordsman gives 0, the same value as the
    // carrier and the empty name, so 0 alone does not identify a carrier.
    const Case cases[] = {
        {"VESKER_SWORDSMAN_03", 2},
        {"SWORDSMAN", 2},
        {"VESKER_BOWMAN_01_X", 3},
        {"VESKER_SQUADLEADER", 5},
        {"VESKER_CARRIER", 0},
        {"VESKER_DONKEY", 14},
        {"VESKER_SLAVED", 1},
        {"VESKER_MUSHROOMFARMER", 1},
        {"VESKER_MEDIC_02", 4},
        {"VESKER_SHAMAN", 4},
        {"VESKER_AXEWARRIOR_01", 4},
        {"VESKER_BLOWGUNWARRIOR_03", 4},
        {"VESKER_BACKPACKCATAPULTIST_01", 4},
        {"VESKER_PRIEST", 6},
        {"VESKER_THIEF", 7},
        {"VESKER_PIONEER", 7},
        {"VESKER_SABOTEUR", 7},
        {"VESKER_GARDENER", 7},
        {"VESKER_GEOLOGIST", 7},
        {"VESKER_DARKGARDENER", 7},
        {"VESKER_swordsman_01", 0},
        {"VESKER_", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rules::unit_kind_of(c.name), c.kind) << c.name;
}
