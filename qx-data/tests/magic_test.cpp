/*
 * Checks how a list of key and text pairs becomes a Magic value: five per-race tables plus single
 * numbers, with built-in defaults wherever the text gives nothing usable. The tests first pin the
 * defaults, then the two readers, magic::list for eight-slot rows and magic::int_ for single
 * numbers, and then Magic::new_, which yields the complete result. Race indexes run Roman 0,
 * Viking 1, Maya 2, Dark 3, Trojan 4, and larger indexes fall back to the last race.
 */
#include "qx/data/magic.hpp"

#include <gtest/gtest.h>

using qx::data::Magic;
using qx::data::RaceSpells;
using qx::data::cfg::Section;
namespace magic = qx::data::magic;

namespace {

// Entries stay in a vector of pairs, not a map, so a test can repeat a key and control which
// occurrence comes first.
Section section(std::vector<std::pair<std::string, std::string>> entries) {
    return Section{.name = "MAGIC", .entries = std::move(entries)};
}

}  // namespace

TEST(MagicDefaults, AbsentSectionGivesTheBuiltInValues) {
    const Magic m = Magic::new_(nullptr);
    EXPECT_EQ(m, Magic{});
    // A null section and an empty one must give the same result. The cast to a const reference
    // makes the temporary addressable; it lives until the end of the full expression, so the
    // pointer stays valid throughout the call.
    EXPECT_EQ(Magic::new_(nullptr), Magic::new_(&static_cast<const Section&>(section({}))));
    ASSERT_EQ(m.races.size(), 5u);
    // The int(r) in the message prints a number, because streaming a std::uint8_t would print a
    // character.
    for (std::uint8_t r = 0; r < 5; ++r)
        EXPECT_EQ(m.races[r], magic::defaults(r)) << int(r);
    EXPECT_EQ(m.mana_per_big_temple, 8);
    EXPECT_EQ(m.mana_per_donation, 1);
    EXPECT_EQ(m.spell_cost_increase, 25);
    EXPECT_EQ(m.spell_cost_max_increase, 400);
    EXPECT_EQ(m.default_spell_range, 15);
    EXPECT_EQ(m.lightning_damage_min, 100);
    EXPECT_EQ(m.lightning_damage_max, 100);
    EXPECT_EQ(m.shield_dmg_decrease256, 128);
    EXPECT_EQ(m.bloodlust_dmg_increase256, 256);
    EXPECT_EQ(m.faster_crops_decrease256, 128);
    EXPECT_EQ(m.viking_warmachine_shot_cost, 15);
}

TEST(MagicDefaults, SpotValuesPerRace) {
    using S = RaceSpells::Spells;
    EXPECT_EQ(magic::defaults(0).costs, (S{10, 20, 15, 30, 20, 40, 20, 30}));
    EXPECT_EQ(magic::defaults(0).limits_max, (S{5, 10, 60, 10, 10, 10, 10, 60}));
    EXPECT_EQ(magic::defaults(1).radii, (S{8, 8, 50, 8, 8, 8, 8, 8}));
    EXPECT_EQ(magic::defaults(1).effects, (S{24, 27, 42, 30, 44, 33, 46, 0}));
    EXPECT_EQ(magic::defaults(2).sound_effects, (S{65, 67, 66, 64, 0, 84, 81, 71}));
    EXPECT_EQ(magic::defaults(3).effects, (S{0, 0, 101, 0, 0, 0, 0, 102}));
    EXPECT_EQ(magic::defaults(4).durations, (S{20, 20, 20, 20, 20, 20, 20, 200}));
    EXPECT_EQ(magic::defaults(4).sound_effects, (S{65, 57, 59, 97, 98, 57, 56, 58}));
    for (std::uint8_t r = 0; r < 5; ++r) {
        EXPECT_EQ(magic::defaults(r).present_goods, (S{7, 32, 20, 14, 34, 8, 25, 18}));
        EXPECT_EQ(magic::defaults(r).present_chances, (S{125, 250, 375, 500, 625, 750, 875, 1000}));
        EXPECT_EQ(magic::defaults(r).present_amounts, (S{8, 8, 6, 6, 4, 4, 4, 4}));
    }
    struct Singles {
        std::int32_t src, dst, tsrc, tdst;
    };
    // Rows are indexed by race and follow the field order of Singles, so {11, 32, 80, 16} means
    // race 0 converts good 11 to 32 and terrain 80 to 16. Races 2 and 3 share the same values.
    const Singles singles[] = {
        {11, 32, 80, 16}, {32, 20, 64, 16}, {7, 14, 16, 64}, {7, 14, 16, 64}, {33, 20, 16, 144}};
    for (std::uint8_t r = 0; r < 5; ++r) {
        const RaceSpells d = magic::defaults(r);
        EXPECT_EQ(d.convert_good_src, singles[r].src) << int(r);
        EXPECT_EQ(d.convert_good_dst, singles[r].dst) << int(r);
        EXPECT_EQ(d.terrain_src, singles[r].tsrc) << int(r);
        EXPECT_EQ(d.terrain_dst, singles[r].tdst) << int(r);
    }
    // Indexes past 4 are clamped, not wrapped: 9 gives race 4, and so does 255, the largest
    // std::uint8_t.
    EXPECT_EQ(magic::defaults(9), magic::defaults(4));
    EXPECT_EQ(magic::defaults(255), magic::defaults(4));
}

TEST(MagicList, PiecesReplaceValuesInOrder) {
    using S = RaceSpells::Spells;
    struct Case {
        std::string key;
        std::string value;
        S expect;
    };
    // Same numbers as the Roman default costs; a slot that still shows its number here was not
    // overwritten.
    const S base = {10, 20, 15, 30, 20, 40, 20, 30};
    // A blank piece takes up no slot, so "5, , 7" puts 7 in slot 1. An unreadable piece does use
    // its slot and leaves the old value, so "5, x, 7" keeps 20 and puts 7 in slot 2. 3000000000
    // exceeds the 32-bit signed maximum of 2147483647 and counts as unreadable. Pieces after the
    // eighth are dropped, and a bracketed suffix or spaces around the key do not prevent a match.
    const Case cases[] = {
        {"SpellCostsRoman", "5, 6", {5, 6, 15, 30, 20, 40, 20, 30}},
        {"SpellCostsRoman", "5, , 7", {5, 7, 15, 30, 20, 40, 20, 30}},
        {"SpellCostsRoman", "5, x, 7", {5, 20, 7, 30, 20, 40, 20, 30}},
        {"SpellCostsRoman", "1,2,3,4,5,6,7,8,9,10", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"SpellCostsRoman[8]", "-1", {-1, 20, 15, 30, 20, 40, 20, 30}},
        {" SpellCostsRoman [8]", "3000000000,2", {10, 2, 15, 30, 20, 40, 20, 30}},
        {"SpellCostsRomanX", "1", base},
        {"spellcostsroman", "1", base},
        {"SpellCostsRoman", "", base},
    };
    for (const auto& c : cases) {
        S values = base;
        // The trailing 99 reveals whether the first entry matched. An empty value still counts as
        // a match and blocks the 99, while a longer or lower-case key lets it through to slot 0.
        magic::list(section({{c.key, c.value}, {"SpellCostsRoman", "99"}}), "SpellCostsRoman", values);
        // A later entry of the same key only counts when no earlier one matched.
        const bool matched = c.key.find('[') != std::string::npos || c.key == "SpellCostsRoman";
        // Rows whose key does not match ignore c.expect and must show 99 in slot 0 with the other
        // seven slots unchanged.
        EXPECT_EQ(values, (matched ? c.expect : S{99, 20, 15, 30, 20, 40, 20, 30}))
            << c.key << " = " << c.value;
    }
}

TEST(MagicInt, FallsBackOnMissingOrUnreadableValues) {
    const Section s = section({{"ManaPerDonation", "3000000000"},
                               {"ManaPerBigTemple", " -2 "},
                               {"SpellCostIncrease", "+"},
                               {"DefaultSpellRange", ""},
                               {"LightningBoltDamageMin", "7"},
                               {"LightningBoltDamageMin", "9"}});
    // The last argument is the fallback, used when the number overflows, has no digits ("+"), is
    // empty or its key is absent. Surrounding spaces are accepted, and the first of two equal keys
    // wins, hence 7 and not 9.
    EXPECT_EQ(magic::int_(s, "ManaPerDonation", 1), 1);
    EXPECT_EQ(magic::int_(s, "ManaPerBigTemple", 8), -2);
    EXPECT_EQ(magic::int_(s, "SpellCostIncrease", 25), 25);
    EXPECT_EQ(magic::int_(s, "DefaultSpellRange", 15), 15);
    EXPECT_EQ(magic::int_(s, "LightningBoltDamageMin", 100), 7);
    EXPECT_EQ(magic::int_(s, "Absent", 42), 42);
}

TEST(MagicNew, ReadsEveryKeyOfEveryRace) {
    // Distinct numbers make a value stored under the wrong race or field visible. A list with a
    // single number fills slot 0 only.
    const Section s = section({
        {"SpellCostsViking", "1,2,3,4,5,6,7,8"},
        {"SpellRadiiMaya", "9"},
        {"SpellLimitsMinDark", "11"},
        {"SpellLimitsMaxTrojan", "12"},
        {"SpellDurationsRoman", "13"},
        {"PresentGoodsViking", "14"},
        {"PresentChancesMaya", "15"},
        {"PresentAmountsDark", "16"},
        {"SpellEffectsTrojan", "17"},
        {"SpellSoundEffectsRoman", "18"},
        {"ConvertGoodVikingSrc", "19"},
        {"ConvertGoodVikingDst", "20"},
        {"TerrainTrojanSrc", "21"},
        {"TerrainTrojanDst", "22"},
        {"ManaPerDonation", "-2"},
        {"VikingWarmachineShotCost", "23"},
        {"FasterCropsDecrease256", "24"},
    });
    const Magic m = Magic::new_(&s);
    EXPECT_EQ(m.races[1].costs, (RaceSpells::Spells{1, 2, 3, 4, 5, 6, 7, 8}));
    // Setting the Viking costs must leave the Roman ones at their defaults.
    EXPECT_EQ(m.races[0].costs, magic::defaults(0).costs);
    EXPECT_EQ(m.races[2].radii[0], 9);
    EXPECT_EQ(m.races[3].limits_min[0], 11);
    EXPECT_EQ(m.races[4].limits_max[0], 12);
    EXPECT_EQ(m.races[0].durations[0], 13);
    EXPECT_EQ(m.races[1].present_goods[0], 14);
    EXPECT_EQ(m.races[2].present_chances[0], 15);
    EXPECT_EQ(m.races[3].present_amounts[0], 16);
    EXPECT_EQ(m.races[4].effects[0], 17);
    EXPECT_EQ(m.races[0].sound_effects[0], 18);
    EXPECT_EQ(m.races[1].convert_good_src, 19);
    EXPECT_EQ(m.races[1].convert_good_dst, 20);
    EXPECT_EQ(m.races[4].terrain_src, 21);
    EXPECT_EQ(m.races[4].terrain_dst, 22);
    EXPECT_EQ(m.races[0].convert_good_src, 11);
    EXPECT_EQ(m.mana_per_donation, -2);
    EXPECT_EQ(m.viking_warmachine_shot_cost, 23);
    EXPECT_EQ(m.faster_crops_decrease256, 24);
    // This key is absent from the section, so the built-in 8 survives beside the values that were
    // read.
    EXPECT_EQ(m.mana_per_big_temple, 8);
}

TEST(MagicRace, IndexBeyondTheLastGivesTheLast) {
    Magic m;
    m.races[4].costs[0] = 77;
    EXPECT_EQ(m.race(4).costs[0], 77);
    EXPECT_EQ(m.race(9).costs[0], 77);
    EXPECT_EQ(m.race(255).costs[0], 77);
    // Comparing addresses proves that race() returns a reference to the stored element, not a
    // copy.
    EXPECT_EQ(&m.race(1), &m.races[1]);
}
