#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The campaigns: one series of maps per people, the player's progress through them and the chosen campaign
// difficulty, both kept in the settings file's key/value entries.
namespace qx::front {

// The settings file's entries in file order (the program's `GameSettings::entries`).
using SettingsEntries = std::vector<std::pair<std::string, std::string>>;

namespace campaign {

// Campaign numbers 1 .. 4 and their words in map paths.
inline constexpr std::uint8_t ROMAN = 1;
inline constexpr std::uint8_t VIKING = 2;
inline constexpr std::uint8_t MAYA = 3;
inline constexpr std::uint8_t DARK = 4;
inline constexpr std::string_view DIFFICULTY_KEY = "CampaignDifficulty";

// "roman", "viking", "maya", "dark"; empty for any other number.
std::string_view word(std::uint8_t campaign);
// 12 for the dark tribe, 3 for every other number.
std::uint8_t missions(std::uint8_t campaign);
// "Campaign1" .. "Campaign4".
std::string key(std::uint8_t campaign);

struct Mission {
    std::uint8_t race = 0;   // campaign number 1 .. 4
    std::uint8_t index = 0;  // from 0

    bool operator==(const Mission&) const = default;

    // "map/campaign/" + word + two-digit mission number + ".map".
    static std::string map(std::uint8_t campaign, std::uint8_t index);
    // The mission whose map path this is, compared without ASCII case and with backslashes as slashes.
    static std::optional<Mission> of_map(std::string_view path);
};

// The first entry with the key (ASCII case ignored) read as an 8-bit decimal with an optional "+"; 0 for
// a missing entry or anything else.
std::uint8_t setting_u8(const SettingsEntries& settings, std::string_view key);
// The stored number of missions won, limited to the campaign's number of missions.
std::uint8_t progress(const SettingsEntries& settings, std::uint8_t campaign);
// Records mission `index` as won; true when the settings changed (the caller then saves them). Progress
// never goes down.
bool won(SettingsEntries& settings, std::uint8_t campaign, std::uint8_t index);
bool difficulty(const SettingsEntries& settings);

}  // namespace campaign
}  // namespace qx::front
