/*
 * These tests pin down how a Rules record is filled and read. Names are looked up by exact text
 * and give an index, while codes, races and kinds index into lists and give an empty result when
 * the list does not reach that far. Length tables go in through setters, which replace earlier
 * content, and a stored length of 0 reads back as absent. The last tests cover the record as a
 * whole: its empty default state, cloning, and sharing one record between handles.
 */
#include <gtest/gtest.h>

#include "qx/data/rules.hpp"

namespace rules = qx::data::rules;
using rules::Rules;

namespace {

Rules with_shields() {
    Rules r;
    // Each value is its position plus 100, so a looked-up shield shows which position was chosen:
    // 113 can come only from position 13.
    for (std::uint8_t i = 0; i < 16; ++i)
        r.shields.push_back(static_cast<std::uint8_t>(100 + i));
    return r;
}

}  // namespace

TEST(RulesLookups, NamesMatchExactly) {
    Rules r;
    r.good_names = {"GOOD_NO_GOOD", "GOOD_BOARD", "GOOD_STONE", "GOOD_BOARD"};
    r.anim_names = {"DUMMY_NONE", "C_WALK"};
    r.sound_names = {"SOUND_NO_SOUND", "SOUND_A"};
    r.object_names = {"OBJECT_NO_OBJECT", "OBJECT_TREE01A"};
    r.vesker_names = {"VESKER_NO_VESKER", "VESKER_CARRIER"};
    EXPECT_EQ(r.good_kind("GOOD_BOARD"), 1u);  // the first of two equal entries
    EXPECT_EQ(r.good_kind("GOOD_STONE"), 2u);
    EXPECT_EQ(r.good_kind("GOOD_BOARD "), std::nullopt);
    EXPECT_EQ(r.good_kind("good_board"), std::nullopt);
    EXPECT_EQ(r.good_kind(""), std::nullopt);
    EXPECT_EQ(r.anim("C_WALK"), 1u);
    EXPECT_EQ(r.sound("SOUND_A"), 1u);
    EXPECT_EQ(r.object_kind("OBJECT_TREE01A"), 1u);
    EXPECT_EQ(r.vesker_kind("VESKER_CARRIER"), 1u);
    EXPECT_EQ(r.vesker_kind("VESKER_carrier"), std::nullopt);
    EXPECT_EQ(Rules{}.anim("C_WALK"), std::nullopt);
}

TEST(RulesLookups, NamesByKindAreEmptyOutOfRange) {
    Rules r;
    r.vesker_names = {"VESKER_NO_VESKER", "VESKER_CARRIER"};
    r.building_names = {"BUILDING_NO_BUILDING"};
    EXPECT_EQ(r.vesker_name(1), "VESKER_CARRIER");
    EXPECT_EQ(r.vesker_name(2), "");
    EXPECT_EQ(r.vesker_name(255), "");
    EXPECT_EQ(r.building_name(0), "BUILDING_NO_BUILDING");
    EXPECT_EQ(r.building_name(1), "");
}

TEST(RulesLookups, AnimationLengths) {
    Rules r;
    EXPECT_EQ(r.anim_length(0, 0), std::nullopt);  // not set yet
    r.set_anim_lengths(2, {5, 0, 9});
    EXPECT_EQ(r.anim_length(2, 0), 5);
    EXPECT_EQ(r.anim_length(2, 1), std::nullopt);  // a stored 0
    EXPECT_EQ(r.anim_length(2, 2), 9);
    EXPECT_EQ(r.anim_length(2, 3), std::nullopt);
    EXPECT_EQ(r.anim_length(1, 0), std::nullopt);
    EXPECT_EQ(r.anim_length(5, 0), std::nullopt);
    EXPECT_EQ(r.anim_length(255, 0), std::nullopt);

    // Races 7 and 5 lie past the five that the record holds, so both calls must leave it
    // untouched. Comparing with the copy also catches a write that landed in another race's list.
    const Rules before = r;
    r.set_anim_lengths(7, {1, 2, 3});
    r.set_anim_lengths(5, {1});
    EXPECT_EQ(r, before);

    // The new list replaces the old one instead of overwriting its start, so the 9 once stored at
    // index 2 is gone.
    r.set_anim_lengths(2, {4});
    EXPECT_EQ(r.anim_length(2, 0), 4);
    EXPECT_EQ(r.anim_length(2, 2), std::nullopt);
}

TEST(RulesLookups, EffectLengths) {
    Rules r;
    EXPECT_EQ(r.effect_length(0), std::nullopt);
    r.set_effect_lengths({0, 12});
    EXPECT_EQ(r.effect_length(0), std::nullopt);
    EXPECT_EQ(r.effect_length(1), 12);
    EXPECT_EQ(r.effect_length(2), std::nullopt);
    r.set_effect_lengths({});
    EXPECT_EQ(r.effect_length(1), std::nullopt);
}

TEST(RulesLookups, ShieldPositions) {
    const Rules r = with_shields();
    struct Case {
        std::uint8_t code;
        std::optional<std::uint8_t> position;
    };
    // Codes 0x10 to 0x5F split each high digit into three positions, by low digits 0 to 5, 6 to 10
    // and 11 to 15. For example, 0x1A gives 1 + 3 * 0 + 1 = 2 and 0x5F gives 1 + 3 * 4 + 2 = 15.
    // Codes below or above that range use position 0.
    const Case cases[] = {
        {0x00, 0}, {0x07, 0}, {0x0F, 0}, {0x10, 1},  {0x11, 1},  {0x15, 1},  {0x16, 2}, {0x1A, 2}, {0x1B, 3},
        {0x1F, 3}, {0x21, 4}, {0x31, 7}, {0x41, 10}, {0x51, 13}, {0x5F, 15}, {0x60, 0}, {0x61, 0}, {0xFF, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.shield(c.code), std::optional<std::uint8_t>(100 + *c.position)) << int(c.code);
    for (unsigned code = 0; code < 256; ++code)
        EXPECT_EQ(Rules{}.shield(static_cast<std::uint8_t>(code)), std::nullopt) << code;
    // A shorter list than the code needs.
    Rules short_list;
    // Code 0x11 needs position 1, which holds 2, while 0x16 needs position 2, one past the end.
    short_list.shields = {1, 2};
    EXPECT_EQ(short_list.shield(0x11), 2);
    EXPECT_EQ(short_list.shield(0x16), std::nullopt);
}

TEST(RulesRecord, DefaultIsEmpty) {
    const Rules r;
    for (std::size_t race = 0; race < 5; ++race) {
        EXPECT_TRUE(r.building_rules[race].empty());
        EXPECT_TRUE(r.anim_lengths[race].empty());
        EXPECT_FALSE(r.ammo_goods[race]);
        EXPECT_EQ(r.squad_leader_share[race], 0u);
    }
    EXPECT_TRUE(r.object_names.empty());
    EXPECT_TRUE(r.crops.empty());
    EXPECT_EQ(r.carrier_kind, 0);
    EXPECT_EQ(r.medic_regen_ticks, 0u);
    EXPECT_FALSE(r.cast_anim);
    EXPECT_FALSE(r.minimap_colors);
    EXPECT_EQ(r.mana_per_sphere, (std::array<std::uint16_t, 3>{0, 0, 0}));
}

TEST(RulesRecord, CloneAndShareKeepEveryField) {
    Rules r = with_shields();
    r.vesker_names = {"VESKER_NO_VESKER"};
    r.set_anim_lengths(4, {3, 4});
    r.set_effect_lengths({8});
    r.building_rules[1].push_back(rules::BuildingRule{});
    r.medic_regen_ticks = 28;
    const Rules copy = r.clone();
    EXPECT_EQ(copy, r);
    EXPECT_EQ(copy.anim_length(4, 1), 4);
    EXPECT_EQ(copy.effect_length(0), 8);
    const rules::SharedRules shared = rules::share(r.clone());
    const rules::SharedRules other = shared;
    EXPECT_EQ(*other, r);
    // Copying the handle adds an owner without cloning the record again.
    EXPECT_EQ(shared.use_count(), 2);
}
