/*
 * Ties campaign numbers and mission indexes to map paths and to entries of the settings.
 * `Mission::of_map` finds the mission of a map by comparing it with each path that `map` builds.
 * Progress is the number of the furthest mission won: `progress` reads it through `setting_u8`,
 * and `won` raises it in the entries passed in, returning true when the caller has a change to
 * store.
 */
#include "qx/front/campaign.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "qx/codec/strings.hpp"

namespace qx::front::campaign {

std::string_view word(std::uint8_t campaign) {
    static constexpr std::array<std::string_view, 4> WORDS{"roman", "viking", "maya", "dark"};
    // Campaigns count from 1, the table from 0; another number gives an empty word.
    return campaign >= 1 && campaign <= 4 ? WORDS[campaign - 1u] : std::string_view();
}

std::uint8_t missions(std::uint8_t campaign) {
    return campaign == DARK ? 12 : 3;
}

std::string key(std::uint8_t campaign) {
    return fmt::format("Campaign{}", campaign);
}

std::string Mission::map(std::uint8_t campaign, std::uint8_t index) {
    // The index counts from 0, the files from 1: campaign 1, index 0 is
    // "map/campaign/roman01.map".
    return fmt::format("map/campaign/{}{:02}.map", word(campaign), index + 1);
}

std::optional<Mission> Mission::of_map(std::string_view path) {
    // `map` builds lower-case paths with forward slashes, so the input takes that form before the
    // comparison.
    std::string p = codec::ascii_lower(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    for (std::uint8_t c = 1; c <= 4; ++c)
        for (std::uint8_t i = 0; i < missions(c); ++i)
            if (p == map(c, i)) return Mission{c, i};
    return std::nullopt;
}

std::uint8_t setting_u8(const SettingsEntries& settings, std::string_view key) {
    const auto it = std::find_if(settings.begin(), settings.end(),
                                 [&](const auto& e) { return codec::ascii_iequal(e.first, key); });
    if (it == settings.end()) return 0;
    std::string_view v = it->second;
    if (v.starts_with('+')) v.remove_prefix(1);
    if (v.empty()) return 0;
    unsigned n = 0;
    for (const char c : v) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + static_cast<unsigned>(c - '0');
        // Tested after each digit, so `n` cannot overflow; "256" reads as 0, not as 255.
        if (n > 255) return 0;
    }
    return static_cast<std::uint8_t>(n);
}

std::uint8_t progress(const SettingsEntries& settings, std::uint8_t campaign) {
    // A stored 9 for a campaign of three missions reads as 3.
    return std::min(setting_u8(settings, key(campaign)), missions(campaign));
}

bool won(SettingsEntries& settings, std::uint8_t campaign, std::uint8_t index) {
    const unsigned n = index + 1u;
    // Progress never falls: winning index 0 again with 2 stored changes nothing.
    if (progress(settings, campaign) >= n) return false;
    const std::string k = key(campaign);
    const std::string value = std::to_string(n);
    const auto it = std::find_if(settings.begin(), settings.end(),
                                 [&](const auto& e) { return codec::ascii_iequal(e.first, k); });
    if (it != settings.end()) {
        it->second = value;
        return true;
    }
    // As the settings file inserts: before the first key greater in byte order.
    const auto at =
        std::find_if(settings.begin(), settings.end(), [&](const auto& e) { return e.first > k; });
    settings.insert(at, {k, value});
    return true;
}

bool difficulty(const SettingsEntries& settings) {
    return setting_u8(settings, DIFFICULTY_KEY) != 0;
}

}  // namespace qx::front::campaign
