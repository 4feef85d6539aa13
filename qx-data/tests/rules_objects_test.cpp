/*
 * Checks the functions that sort catalog object names into trees, crops, stone stages and shields,
 * and the builder that numbers the effect lists of triggers. The object functions work on names
 * alone and need no game data. object_classes turns the name list into one record per name, and
 * crops then collects object positions from those records, so the two run in that order.
 * Triggers::build returns a lookup by race and name together with the spawn lists, and the number
 * found by the lookup is an index into those lists.
 */
#include <gtest/gtest.h>

#include "qx/data/game_data.hpp"
#include "qx/data/rules.hpp"
#include "qx/formats/names.hpp"

namespace rules = qx::data::rules;
using qx::data::GameData;
using qx::data::TriggerEffect;
using rules::ObjectClass;

namespace {

// The order, the empty shield first and then five materials with three stages each, is the order
// in which rules::shields is expected to return the positions.
std::vector<std::string> shield_names() {
    std::vector<std::string> out = {"OBJECT_SHIELD_EMPTY"};
    for (const char* word : {"COAL", "IRON", "GOLD", "SULFUR", "STONE"}) {
        for (int stage = 1; stage <= 3; ++stage)
            out.push_back(std::string("OBJECT_SHIELD_") + word + std::to_string(stage));
    }
    return out;
}

// The defaults lie within the limits, so a test spells out only the values it wants to see
// clamped.
TriggerEffect effect(std::string def, std::int32_t x = 0, std::int32_t y = 0, std::int32_t duration = 5,
                     std::int32_t frame = 3) {
    return TriggerEffect{.def = std::move(def), .x = x, .y = y, .duration = duration, .frame = frame};
}

}  // namespace

// The whole name must fit, case included: exactly two digits and then one final "A" or "B".
// "OBJECT_TREE01AB" fails for its extra letter.
TEST(RulesObjects, TreeTestNeedsTwoDigitsAndAOrB) {
    struct Case {
        const char* name;
        bool tree;
    };
    const Case cases[] = {{"OBJECT_TREE01A", true},  {"OBJECT_TREE99B", true},   {"OBJECT_TREE1A", false},
                          {"OBJECT_TREE01C", false}, {"OBJECT_TREE01AB", false}, {"OBJECT_TREEX1A", false},
                          {"OBJECT_TREE01a", false}, {"object_tree01A", false},  {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(rules::is_tree(c.name), c.tree) << c.name;
}

TEST(RulesObjects, CropClassesFollowTheCropTable) {
    const std::vector<std::string> names = {
        "OBJECT_NO_OBJECT",      "OBJECT_TREE07A",         "OBJECT_WHEAT1", "OBJECT_WHEAT2",
        "OBJECT_GRAPE",          "OBJECT_AGAVE",           "OBJECT_HIVE",   "OBJECT_SUNFLOWER",
        "OBJECT_MUSHROOM_DARK2", "OBJECT_MUSHROOM_DARK2X", "OBJECT_WHEAT3", "OBJECT_TREE7A"};
    // A crop number is a row of the crop table, so both wheat stages give 1. The mushroom entry
    // also accepts the longer "OBJECT_MUSHROOM_DARK2X", while "OBJECT_WHEAT3" belongs to no crop.
    const auto classes = rules::object_classes(names);
    ASSERT_EQ(classes.size(), names.size());
    const std::optional<std::uint8_t> expected[] = {std::nullopt, 0,           1, 1, 2, 3, 4, 5, 6, 6,
                                                    std::nullopt, std::nullopt};
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(classes[i].crop, expected[i]) << names[i];
        EXPECT_FALSE(classes[i].stone) << names[i];
    }
}

TEST(RulesObjects, StoneStagesPointToTheStageBelow) {
    // The positions are mixed on purpose, so that next_stone must come from a search by name and
    // not from the neighbouring index.
    const std::vector<std::string> names = {
        "OBJECT_STONEMINE1_01", "OBJECT_STONEMINE1_11",         "OBJECT_STONEMINE1_12",
        "OBJECT_STONEMINE1_04", "OBJECT_STONEMINE1_5",          "OBJECT_STONEMINE1_00",
        "OBJECT_STONEMINE1_-3", "OBJECT_STONEMINE1_+2",         "OBJECT_STONEMINE1_",
        "OBJECT_STONEMINE1_7",  "OBJECT_STONEMINE1_99999999999"};
    const auto c = rules::object_classes(names);
    // Stage 1 is the last one. The "00" name is in the list at position 5 but is not a stone, so
    // it must not become the next stage.
    EXPECT_EQ(c[0], (ObjectClass{.crop = std::nullopt, .stone = true, .next_stone = std::nullopt}));
    EXPECT_EQ(c[2], (ObjectClass{.crop = std::nullopt, .stone = true, .next_stone = 1}));  // 12 -> 11
    // The stage below is looked up with two digits, even if the stage itself was written with one.
    EXPECT_EQ(c[4], (ObjectClass{.crop = std::nullopt, .stone = true, .next_stone = 3}));  // 5 -> 04
    EXPECT_EQ(c[7], (ObjectClass{.crop = std::nullopt, .stone = true, .next_stone = 0}));  // +2 -> 01
    EXPECT_FALSE(c[5].stone);                                                              // 00
    EXPECT_FALSE(c[6].stone);                                                              // minus sign
    EXPECT_FALSE(c[8].stone);                                                              // no number
    EXPECT_EQ(c[9],
              (ObjectClass{.crop = std::nullopt, .stone = true, .next_stone = std::nullopt}));  // 06 missing
    EXPECT_FALSE(c[10].stone);  // beyond 32 bits
}

TEST(RulesObjects, CropsListTheirObjectsInAscendingOrder) {
    const std::vector<std::string> names = {"OBJECT_NO_OBJECT", "OBJECT_WHEAT2", "OBJECT_TREE01A",
                                            "OBJECT_WHEAT1", "OBJECT_TREE02B"};
    const auto crops = rules::crops(rules::object_classes(names));
    // The result has one entry per crop, whether or not the catalog has objects for it; the
    // beehive at 4 keeps its settings with an empty object list.
    ASSERT_EQ(crops.size(), 7u);
    EXPECT_EQ(crops[0],
              (rules::Crop{
                  .objects = {2, 4}, .name = "SEARCH_TREE", .grow = 3720, .spaced = true, .regrows = false}));
    // Sorted by catalog position and not by stage, so "OBJECT_WHEAT2" at 1 comes before
    // "OBJECT_WHEAT1" at 3.
    EXPECT_EQ(crops[1].objects, (std::vector<std::uint8_t>{1, 3}));
    EXPECT_EQ(crops[1].name, "SEARCH_GRAIN");
    EXPECT_EQ(crops[4],
              (rules::Crop{
                  .objects = {}, .name = "SEARCH_BEEHIVE", .grow = 1267, .spaced = true, .regrows = true}));
    EXPECT_EQ(crops[6].grow, 465);
    EXPECT_EQ(crops[6].name, "SEARCH_MUSHROOM");
}

TEST(RulesObjects, ShieldsNeedAllSixteenNames) {
    auto names = shield_names();
    // Two other names in front shift each shield by two, which shows that the result holds catalog
    // positions and not shield numbers.
    names.insert(names.begin(), {"OBJECT_NO_OBJECT", "OBJECT_TREE01A"});
    const auto all = rules::shields(names);
    ASSERT_EQ(all.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(all[i], i + 2);

    auto missing = names;
    std::erase(missing, "OBJECT_SHIELD_GOLD2");
    EXPECT_TRUE(rules::shields(missing).empty());
    EXPECT_TRUE(rules::shields({}).empty());
}

TEST(RulesTriggers, SpawnListsAreNumberedAcrossRacesAndDropUnknownEffects) {
    GameData data;
    qx::formats::ExeNames names;
    names.effects = {"EFFECT_NO_EFFECT", "EFFECT_SMOKE", "EFFECT_FIRE"};
    auto& roman = data.races[0].second.triggers;
    // The values lie beyond the limits: positions are held to -9999 and 9999, and duration and
    // frames are raised from 0 to 1.
    roman["TRIGGER_B"] = {effect("EFFECT_FIRE", 20000, -20000, 0, 0), effect("EFFECT_MISSING")};
    roman["TRIGGER_A"] = {effect("EFFECT_SMOKE", 3, 4, 70000, 9)};
    // All effects of this trigger are unknown, so it gets no list and uses up no number.
    roman["TRIGGER_GONE"] = {effect("EFFECT_MISSING")};
    data.races[1].second.triggers["TRIGGER_A"] = {effect("EFFECT_FIRE", -1, 2, 7, 1)};

    auto [triggers, spawns] = rules::Triggers::build(data, names);
    ASSERT_EQ(spawns.size(), 3u);
    // Race 0 in name order, then race 1.
    EXPECT_EQ(triggers.find(0, "TRIGGER_A"), 0);
    EXPECT_EQ(triggers.find(0, "TRIGGER_B"), 1);
    EXPECT_EQ(triggers.find(1, "TRIGGER_A"), 2);
    // A dropped trigger, another race, an absent name and a race number of 9 all give no value.
    // Race 2 does not fall back to the Roman "TRIGGER_A".
    EXPECT_EQ(triggers.find(0, "TRIGGER_GONE"), std::nullopt);
    EXPECT_EQ(triggers.find(2, "TRIGGER_A"), std::nullopt);
    EXPECT_EQ(triggers.find(0, std::nullopt), std::nullopt);
    EXPECT_EQ(triggers.find(9, "TRIGGER_A"), std::nullopt);

    EXPECT_EQ(
        spawns[0],
        (std::vector<rules::EffectSpawn>{{.x = 3, .y = 4, .effect = 1, .duration = 65535, .frames = 9}}));
    // Clamped position, duration and frames of at least 1; the unknown effect dropped.
    EXPECT_EQ(
        spawns[1],
        (std::vector<rules::EffectSpawn>{{.x = 9999, .y = -9999, .effect = 2, .duration = 1, .frames = 1}}));
    EXPECT_EQ(spawns[2],
              (std::vector<rules::EffectSpawn>{{.x = -1, .y = 2, .effect = 2, .duration = 7, .frames = 1}}));
}
