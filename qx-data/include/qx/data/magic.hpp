#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "qx/data/cfg.hpp"

namespace qx::data {

// The spell values of one race: ten lists of one value per spell 0..7, and four single values. The numbers
// are the classic game's own (goods, ground types, effects, sounds) and are passed on unchanged.
struct RaceSpells {
    using Spells = std::array<std::int32_t, 8>;

    Spells costs{};
    Spells radii{};
    Spells limits_min{};
    Spells limits_max{};
    Spells durations{};
    Spells present_goods{};
    Spells present_chances{};
    Spells present_amounts{};
    Spells effects{};
    Spells sound_effects{};
    std::int32_t convert_good_src = 0;
    std::int32_t convert_good_dst = 0;
    std::int32_t terrain_src = 0;
    std::int32_t terrain_dst = 0;

    bool operator==(const RaceSpells&) const = default;
};

// The spells of the five races and the global magic values. A default-constructed value holds the
// built-in defaults.
struct Magic {
    Magic();

    // Reads the section "MAGIC" of the magic cfg file; every value it lacks keeps its default. A null section
    // gives the defaults. (Named with a trailing underscore because `new` is a keyword.)
    static Magic new_(const cfg::Section* section);

    // The race's spells; an index beyond the last race gives the last race.
    const RaceSpells& race(std::uint8_t index) const;

    // One entry per race, in the order Roman, Viking, Maya, Dark, Trojan.
    std::vector<RaceSpells> races;
    std::int32_t mana_per_big_temple = 8;
    std::int32_t mana_per_donation = 1;
    std::int32_t spell_cost_increase = 25;
    std::int32_t spell_cost_max_increase = 400;
    std::int32_t default_spell_range = 15;
    std::int32_t lightning_damage_min = 100;
    std::int32_t lightning_damage_max = 100;
    // Factors in 1/256 units (256 leaves a value unchanged).
    std::int32_t shield_dmg_decrease256 = 128;
    std::int32_t bloodlust_dmg_increase256 = 256;
    std::int32_t faster_crops_decrease256 = 128;
    std::int32_t viking_warmachine_shot_cost = 15;

    bool operator==(const Magic&) const = default;
};

namespace magic {

// The first entry with exactly that key, its trimmed value read as a 32-bit decimal number; `fallback` when
// the entry is missing or its value is not such a number.
std::int32_t int_(const cfg::Section& section, std::string_view key, std::int32_t fallback);

// Updates `values` from the first entry whose key (cut at its first "[", trimmed) equals `key`: its value's
// comma-separated non-empty pieces, at most eight, replace the values in order where they read as numbers.
void list(const cfg::Section& section, std::string_view key, RaceSpells::Spells& values);

// The built-in spells of a race; any index other than 0 to 3 gives the Trojan ones.
RaceSpells defaults(std::uint8_t race);

}  // namespace magic

}  // namespace qx::data
