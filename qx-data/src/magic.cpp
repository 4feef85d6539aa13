/*
 * Builds the spell and present settings of five races from built-in tables and then overlays
 * values found in a configuration section. The constructor fills one record for each race in table
 * order, and the factory changes those records in place, passing each current number as the
 * fallback. A missing or unreadable entry therefore leaves the built-in number standing. The race
 * number links the words used in the keys, the built-in rows and the finished records, so these
 * three must keep the same order. Reading a race clamps its number instead of failing.
 */
#include "qx/data/magic.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "text.hpp"

namespace qx::data {

namespace {

// The position of a word is the race number, so "Dark" is race 3. Reordering the words would send
// the settings of one race into the record of another.
constexpr std::array<std::string_view, 5> RACE_WORDS = {"Roman", "Viking", "Maya", "Dark", "Trojan"};

// The rows below are filled by position, not by field name, so the order of these fields decides
// what each number means. Swapping two fields of the same type would still compile and silently
// exchange their values.
struct Defaults {
    RaceSpells::Spells costs, radii, limits_min, limits_max, durations, effects, sound_effects;
    std::int32_t convert_good_src, convert_good_dst, terrain_src, terrain_dst;
};

// Rows of the races 0 to 4 (Roman, Viking, Maya, Dark, Trojan).
constexpr std::array<Defaults, 5> DEFAULTS = {{
    {{10, 20, 15, 30, 20, 40, 20, 30},
     {8, 8, 8, 8, 8, 8, 8, 8},
     {3, 10, 40, 10, 10, 10, 10, 40},
     {5, 10, 60, 10, 10, 10, 10, 60},
     {20, 20, 20, 20, 20, 20, 20, 20},
     {24, 27, 48, 30, 39, 49, 35, 36},
     {65, 67, 74, 64, 72, 75, 68, 83},
     11,
     32,
     80,
     16},
    {{10, 20, 30, 30, 20, 40, 20, 40},
     {8, 8, 50, 8, 8, 8, 8, 8},
     {3, 10, 3, 10, 10, 10, 10, 10},
     {5, 10, 6, 10, 10, 10, 10, 10},
     {20, 20, 50, 20, 20, 20, 20, 20},
     {24, 27, 42, 30, 44, 33, 46, 0},
     {65, 67, 73, 64, 82, 70, 60, 62},
     32,
     20,
     64,
     16},
    {{10, 20, 30, 30, 20, 40, 20, 40},
     {8, 8, 8, 8, 8, 8, 8, 8},
     {3, 10, 10, 10, 10, 10, 10, 4},
     {5, 10, 10, 10, 10, 10, 10, 8},
     {20, 20, 20, 20, 20, 20, 20, 0},
     {24, 27, 37, 30, 38, 40, 41, 47},
     {65, 67, 66, 64, 0, 84, 81, 71},
     7,
     14,
     16,
     64},
    {{10, 20, 30, 30, 20, 40, 20, 40},
     {8, 8, 8, 8, 8, 8, 8, 8},
     {3, 10, 10, 10, 10, 10, 10, 4},
     {5, 10, 10, 10, 10, 10, 10, 8},
     {20, 20, 20, 20, 20, 20, 20, 0},
     {0, 0, 101, 0, 0, 0, 0, 102},
     {65, 67, 0, 0, 0, 0, 0, 0},
     7,
     14,
     16,
     64},
    {{10, 20, 30, 30, 20, 40, 20, 40},
     {8, 8, 8, 8, 20, 8, 8, 8},
     {3, 10, 10, 10, 10, 10, 10, 4},
     {5, 10, 10, 10, 10, 10, 10, 10},
     {20, 20, 20, 20, 20, 20, 20, 200},
     {24, 27, 0, 30, 0, 108, 105, 103},
     {65, 57, 59, 97, 98, 57, 56, 58},
     33,
     20,
     16,
     144},
}};

// The same for every race.
constexpr RaceSpells::Spells PRESENT_GOODS = {7, 32, 20, 14, 34, 8, 25, 18};
constexpr RaceSpells::Spells PRESENT_CHANCES = {125, 250, 375, 500, 625, 750, 875, 1000};
constexpr RaceSpells::Spells PRESENT_AMOUNTS = {8, 8, 6, 6, 4, 4, 4, 4};

// The race word goes last: "SpellCosts" and "Roman" give "SpellCostsRoman". Keys with the word in
// the middle, such as "ConvertGoodRomanSrc", are formatted where they are used.
std::string key_of(std::string_view word, std::string_view race) {
    return fmt::format("{}{}", word, race);
}

}  // namespace

namespace magic {

// A value that is present but does not parse counts the same as a missing one, so the caller gets
// its fallback in both cases.
std::int32_t int_(const cfg::Section& section, std::string_view key, std::int32_t fallback) {
    const auto value = section.get(key);
    if (!value) return fallback;
    return text::parse_i32(text::trim(*value)).value_or(fallback);
}

// Overwrites only the positions that the entry supplies. Without a matching entry nothing changes,
// a short list leaves the tail as it was, and numbers past the end of the array are ignored.
void list(const cfg::Section& section, std::string_view key, RaceSpells::Spells& values) {
    const auto entry = std::find_if(section.entries.begin(), section.entries.end(), [&](const auto& e) {
        const std::string_view k = e.first;
        // Cuts the stored key at the first bracket, so "SpellCostsRoman[8]" matches
        // "SpellCostsRoman". Without a bracket the whole key is compared.
        return text::trim(k.substr(0, k.find('['))) == key;
    });
    if (entry == section.entries.end()) return;
    std::string_view rest = entry->second;
    std::size_t index = 0;
    while (index < values.size()) {
        const std::size_t comma = rest.find(',');
        const std::string_view piece = text::trim(rest.substr(0, comma));
        // An empty piece does not use up a position, but an unreadable one does and keeps the old
        // value there. From "5,,x,7" position 0 becomes 5, position 1 stays and position 2 becomes
        // 7.
        if (!piece.empty()) {
            if (const auto v = text::parse_i32(piece)) values[index] = *v;
            ++index;
        }
        // The last piece has no comma after it. Leaving here keeps the next step from adding 1 to
        // npos.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
}

RaceSpells defaults(std::uint8_t race) {
    // A race number past the table takes the last row, so 9 is treated as 4.
    const Defaults& d = DEFAULTS[std::min<std::size_t>(race, DEFAULTS.size() - 1)];
    return RaceSpells{
        .costs = d.costs,
        .radii = d.radii,
        .limits_min = d.limits_min,
        .limits_max = d.limits_max,
        .durations = d.durations,
        .present_goods = PRESENT_GOODS,
        .present_chances = PRESENT_CHANCES,
        .present_amounts = PRESENT_AMOUNTS,
        .effects = d.effects,
        .sound_effects = d.sound_effects,
        .convert_good_src = d.convert_good_src,
        .convert_good_dst = d.convert_good_dst,
        .terrain_src = d.terrain_src,
        .terrain_dst = d.terrain_dst,
    };
}

}  // namespace magic

// Pushes the records in rising race order, which lets the factory use the race number directly as
// an index.
Magic::Magic() {
    for (std::uint8_t r = 0; r < RACE_WORDS.size(); ++r)
        races.push_back(magic::defaults(r));
}

Magic Magic::new_(const cfg::Section* section) {
    Magic m;
    // No section at all is a valid case and yields the built-in settings.
    if (section == nullptr) return m;
    const cfg::Section& s = *section;
    for (std::uint8_t r = 0; r < RACE_WORDS.size(); ++r) {
        const std::string_view word = RACE_WORDS[r];
        // A reference, so that the overrides land in the record itself; a copy would lose them.
        RaceSpells& spells = m.races[r];
        magic::list(s, key_of("SpellCosts", word), spells.costs);
        magic::list(s, key_of("SpellRadii", word), spells.radii);
        magic::list(s, key_of("SpellLimitsMin", word), spells.limits_min);
        magic::list(s, key_of("SpellLimitsMax", word), spells.limits_max);
        magic::list(s, key_of("SpellDurations", word), spells.durations);
        magic::list(s, key_of("PresentGoods", word), spells.present_goods);
        magic::list(s, key_of("PresentChances", word), spells.present_chances);
        magic::list(s, key_of("PresentAmounts", word), spells.present_amounts);
        magic::list(s, key_of("SpellEffects", word), spells.effects);
        magic::list(s, key_of("SpellSoundEffects", word), spells.sound_effects);
        spells.convert_good_src =
            magic::int_(s, fmt::format("ConvertGood{}Src", word), spells.convert_good_src);
        spells.convert_good_dst =
            magic::int_(s, fmt::format("ConvertGood{}Dst", word), spells.convert_good_dst);
        spells.terrain_src = magic::int_(s, fmt::format("Terrain{}Src", word), spells.terrain_src);
        spells.terrain_dst = magic::int_(s, fmt::format("Terrain{}Dst", word), spells.terrain_dst);
    }
    m.mana_per_big_temple = magic::int_(s, "ManaPerBigTemple", m.mana_per_big_temple);
    m.mana_per_donation = magic::int_(s, "ManaPerDonation", m.mana_per_donation);
    m.spell_cost_increase = magic::int_(s, "SpellCostIncrease", m.spell_cost_increase);
    m.spell_cost_max_increase = magic::int_(s, "SpellCostMaxIncrease", m.spell_cost_max_increase);
    m.default_spell_range = magic::int_(s, "DefaultSpellRange", m.default_spell_range);
    m.lightning_damage_min = magic::int_(s, "LightningBoltDamageMin", m.lightning_damage_min);
    m.lightning_damage_max = magic::int_(s, "LightningBoltDamageMax", m.lightning_damage_max);
    m.shield_dmg_decrease256 = magic::int_(s, "ShieldDmgDecrease256", m.shield_dmg_decrease256);
    m.bloodlust_dmg_increase256 = magic::int_(s, "BloodlustDmgIncrease256", m.bloodlust_dmg_increase256);
    m.faster_crops_decrease256 = magic::int_(s, "FasterCropsDecrease256", m.faster_crops_decrease256);
    m.viking_warmachine_shot_cost = magic::int_(s, "VikingWarmachineShotCost", m.viking_warmachine_shot_cost);
    return m;
}

// Numbers past the end get the last record. The reference points into this object, so it must not
// outlive it or a change to the list.
const RaceSpells& Magic::race(std::uint8_t index) const {
    // Must come before the clamp, because size() - 1 would wrap around on an empty list.
    if (races.empty()) {
        // Only a hand-emptied value gets here; it behaves as the built-in last race.
        static const RaceSpells fallback = magic::defaults(4);
        return fallback;
    }
    return races[std::min<std::size_t>(index, races.size() - 1)];
}

}  // namespace qx::data
