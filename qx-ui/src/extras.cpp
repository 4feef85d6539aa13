/*
 * Keeps the data behind a few in-game displays: player rows, chat recipients, the map's goal text
 * and stock totals by side. init_extras() stores the names and the network flag that update_rows()
 * then reads, and looks up the goal once. update_rows() rebuilds the rows from the world, and
 * chat_click() relies on them to decide who may be addressed, so it needs rows that are up to
 * date. A goal comes from a campaign text or from the part of the map's description between two
 * '@' signs.
 */
#include "qx/ui/extras.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "qx/assets/catalog.hpp"
#include "qx/assets/installation.hpp"
#include "qx/codec/strings.hpp"
#include "qx/formats/map.hpp"

namespace qx::ui::extras {

namespace {

// Eight toggles use controls 579 to 586, directly below ALL at 587, so a larger MAX_ROWS would
// make a toggle take over the id of ALL.
constexpr std::size_t MAX_ROWS = 8;
constexpr std::uint16_t TOGGLE_FIRST = 579, ALL = 587, ALLIES = 588, ENEMIES = 589;
constexpr std::uint8_t DESCRIPTION_KIND = 8, LANGUAGE_KIND = 11;
constexpr std::uint16_t LANGUAGE_DESCRIPTION_TYPE = 14;

// The first text id of each campaign's mission goals; campaign 4 and above share the last.
std::uint32_t campaign_goal_base(std::uint8_t campaign) {
    switch (campaign) {
        case 1:
            return 3363;
        case 2:
            return 3736;
        case 3:
            return 2563;
        default:
            return 826;
    }
}

std::optional<std::string> non_blank(std::string s) {
    s = std::string(codec::trim(s));
    if (s.empty()) return std::nullopt;
    return s;
}

std::optional<std::string> map_description(const assets::Installation& installation,
                                           std::string_view map_path, std::uint8_t language) {
    auto bytes = installation.read(map_path);
    if (!bytes) return std::nullopt;
    auto key = assets::catalog::map_key();
    if (!key) return std::nullopt;
    auto map = formats::MapFile::parse(std::move(*bytes), *key);
    if (!map) return std::nullopt;
    const formats::Chunk* chunk =
        language == 1 ? map->chunk(DESCRIPTION_KIND) : map->chunk(LANGUAGE_KIND, LANGUAGE_DESCRIPTION_TYPE);
    if (chunk == nullptr) return std::nullopt;
    auto payload = map->read(*chunk);
    if (!payload) return std::nullopt;
    // The text ends at the first zero byte, or at the payload's end if there is none.
    const auto end = std::ranges::find(*payload, std::uint8_t{0});
    const std::vector<std::uint8_t> text(payload->begin(), end);
    return formats::decode_cp1252(text);
}

}  // namespace

void Extras::update_rows(const sim::World& world, std::uint8_t local,
                         const std::vector<std::uint8_t>& colours) {
    const std::size_t n = std::min(world.players.size(), MAX_ROWS);
    // Without a valid local slot there is no team to compare with, and each row counts as a rival.
    const std::optional<std::uint8_t> local_team =
        local < world.players.size() ? std::optional{world.players[local].team} : std::nullopt;
    rows.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const sim::Player& p = world.players[i];
        Row& row = rows[i];
        row.slot = static_cast<std::uint8_t>(i);
        row.name = i < names.size() && !names[i].empty() ? names[i] : fmt::format("Spieler {}", i + 1);
        // 2 is a closed slot. 0 is the local player or, in a network game, another human; the rest
        // get 1, so outside a network game that covers the other open slots.
        row.state = p.closed ? 2 : (i == local || (network && !p.ai)) ? 0 : 1;
        // Only players who can receive a chat line can be chosen as recipients.
        row.excluded = row.state != 0;
        row.rival = !local_team || p.team != *local_team;
        row.colour = i < colours.size() ? colours[i] : static_cast<std::uint8_t>(i);
    }
}

bool Extras::chat_click(std::uint16_t control, std::uint8_t local) {
    // The local player can have state 0 as well, so that slot must be ruled out here.
    const auto receives = [&](std::size_t k) { return k != local && k < rows.size() && rows[k].state == 0; };
    if (control >= TOGGLE_FIRST && control < TOGGLE_FIRST + MAX_ROWS) {
        const std::size_t k = control - TOGGLE_FIRST;
        if (!receives(k)) return false;
        // Bit k stands for row k: control 581 flips bit 2, value 4.
        recipients ^= 1u << k;
        return true;
    }
    if (control != ALL && control != ALLIES && control != ENEMIES) return false;
    std::uint32_t chosen = 0;
    bool any = false;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (!receives(k)) continue;
        any = true;
        // For ALLIES this picks rows that are not rivals, for ENEMIES the rivals. The result
        // replaces the earlier choice, and may be empty when receivers exist but none is on the
        // wanted side.
        if (control == ALL || (control == ALLIES) == !rows[k].rival) chosen |= 1u << k;
    }
    if (!any) return false;
    recipients = chosen;
    return true;
}

std::optional<std::string> mission_goal(Mission mission, const formats::Texts& texts) {
    // Campaign 2 with index 3 gives text 3736 + 3 = 3739. Adding in 64 bits keeps a large 32-bit
    // index from wrapping round to a valid id.
    const std::uint64_t id = std::uint64_t{campaign_goal_base(mission.campaign)} + mission.index;
    if (id >= texts.strings.size()) return std::nullopt;
    return non_blank(texts.strings[id]);
}

std::optional<std::string> description_goal(std::string description,
                                            const std::vector<std::string>& text_keys,
                                            const formats::Texts& texts) {
    std::string s = std::string(codec::trim(description));
    if (s.size() >= 2 && s.front() == '$' && s.back() == '$') {
        std::string key = s.substr(1, s.size() - 2);
        const bool plain = !key.empty() && std::ranges::all_of(key, [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_';
        });
        if (plain) {
            constexpr std::string_view SUFFIX = "_DESC";
            // Both $HILL$ and $HILL_DESC$ lead to the key HILL_DESC, because an existing suffix is
            // removed before it is added.
            if (key.size() > SUFFIX.size() && key.ends_with(SUFFIX)) key.resize(key.size() - SUFFIX.size());
            key += SUFFIX;
            const auto it = std::ranges::find(text_keys, key);
            if (it == text_keys.end()) return std::nullopt;
            // A key's position in text_keys is also its text id.
            const auto id = static_cast<std::size_t>(it - text_keys.begin());
            if (id > 65535 || id >= texts.strings.size()) return std::nullopt;
            s = texts.strings[id];
        }
    }
    const std::size_t first = s.find('@');
    if (first == std::string::npos) return std::nullopt;
    const std::size_t second = s.find('@', first + 1);
    if (second == std::string::npos) return std::nullopt;
    // From "Intro@Hold the hill@More" this takes "Hold the hill".
    return non_blank(s.substr(first + 1, second - first - 1));
}

std::optional<std::string> goal(const assets::Installation& installation, std::string_view map_path,
                                std::optional<Mission> mission, const formats::Texts& texts,
                                std::uint8_t language) {
    // A mission of campaign 0 has its goal looked up in the map description, like a map without a
    // mission.
    if (mission && mission->campaign != 0) return mission_goal(*mission, texts);
    auto description = map_description(installation, map_path, language);
    if (!description) return std::nullopt;
    auto names = assets::catalog::names(installation);
    // Without the key list a $KEY$ description finds nothing, while text written directly in the
    // map still works.
    static const std::vector<std::string> NO_KEYS;
    return description_goal(std::move(*description), names ? names->text_keys : NO_KEYS, texts);
}

void init_extras(const assets::Installation& installation, Extras& extras, std::string_view map_path,
                 std::optional<Mission> mission, std::vector<std::string> names, bool network) {
    extras.names = std::move(names);
    extras.network = network;
    auto texts = assets::catalog::texts(installation, 1);
    extras.goal = texts ? goal(installation, map_path, mission, *texts, 1) : std::nullopt;
}

std::array<std::pair<std::uint32_t, std::uint32_t>, 7> economy_stock(
    const sim::World& world, const std::array<std::uint8_t, 7>& goods) {
    std::array<std::pair<std::uint32_t, std::uint32_t>, 7> sums{};
    const sim::Sample sample = world.sample();
    for (std::size_t p = 0; p < world.players.size() && p < sample.players.size(); ++p) {
        const sim::Player& player = world.players[p];
        if (player.closed) continue;
        const std::vector<std::uint32_t>& stock = sample.players[p].goods;
        for (std::size_t c = 0; c < goods.size(); ++c) {
            const std::uint32_t amount = goods[c] < stock.size() ? stock[goods[c]] : 0;
            // first sums team 1, second the other teams together.
            std::uint32_t& sum = player.team == 1 ? sums[c].first : sums[c].second;
            sum += amount;
        }
    }
    return sums;
}

}  // namespace qx::ui::extras
