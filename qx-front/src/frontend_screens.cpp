// The screens without a network: main, multiplayer choice, load menu, single player, campaigns, briefing
// and tutorials.

#include <array>

#include <fmt/format.h>

#include "qx/front/frontend.hpp"

namespace qx::front {

namespace {

struct MainButton {
    std::uint16_t id;
    std::uint16_t text;
    bool enabled;
};
constexpr std::array<MainButton, 8> MAIN_BUTTONS{{{2531, 2071, true},
                                                  {2532, 2057, true},
                                                  {2533, 2016, true},
                                                  {2534, 2032, false},
                                                  {2536, 2076, false},
                                                  {2537, 2030, true},
                                                  {2538, 2000, false},
                                                  {2548, 2101, true}}};

struct CampaignButton {
    std::uint16_t id;
    std::uint16_t text;
    std::uint8_t race;
    std::uint8_t index;
};
constexpr std::array<CampaignButton, 9> CAMPAIGN_BUTTONS{{{2044, 2065, 1, 0},
                                                          {2045, 2066, 1, 1},
                                                          {2046, 2067, 1, 2},
                                                          {2038, 2103, 2, 0},
                                                          {2039, 2104, 2, 1},
                                                          {2040, 2105, 2, 2},
                                                          {2041, 2036, 3, 0},
                                                          {2042, 2037, 3, 1},
                                                          {2043, 2038, 3, 2}}};

constexpr std::uint16_t DARK_FIRST = 2081;
constexpr std::array<std::uint16_t, 12> DARK_TEXTS{792,  793,  796,  797,  798,  799,
                                                   3739, 3740, 3741, 3742, 3743, 3744};

constexpr std::uint16_t TUTORIAL_FIRST = 2798;
constexpr std::array<std::uint16_t, 12> TUTORIAL_TEXTS{2091, 2092, 2093, 2094, 2095, 2096,
                                                       2097, 2098, 2099, 2089, 2090, 2100};
constexpr std::array<std::uint16_t, 12> TUTORIAL_DESCRIPTIONS{2080, 2081, 2082, 2083, 2084, 2085,
                                                              2086, 2087, 2088, 2077, 2078, 2079};

// Briefing texts by campaign 1..4: base ids to which the mission index is added.
struct BriefRow {
    std::uint16_t element;
    std::array<std::uint16_t, 4> base;
};
constexpr BriefRow BRIEF_TITLE{2068, {3378, 3751, 2578, 838}};
constexpr BriefRow BRIEF_SHORT{2069, {3363, 3736, 2563, 826}};
constexpr BriefRow BRIEF_TEXT{2057, {3372, 3745, 2572, 802}};
constexpr BriefRow BRIEF_MORE{2058, {3375, 3748, 2575, 814}};
constexpr std::array<std::uint16_t, 4> BRIEF_PICTURES{257, 263, 260, 266};

constexpr std::uint16_t TEXT_MISSING = 2392;
constexpr std::uint16_t TITLE_ERROR = 2028;

void label(Shown& s, std::string text, Rgb color) {
    s.text = std::move(text);
    s.color = color;
}

}  // namespace

bool Frontend::main_show(const formats::Element& e, Shown& s) const {
    switch (screen) {
        case screen::MAIN:
            if (e.id == 2539) {
                label(s, fmt::format("Version {}", PROGRAM_VERSION), SAND);
                return true;
            }
            if (e.kind != 13) return false;
            for (const MainButton& b : MAIN_BUTTONS) {
                if (b.id != e.id) continue;
                label(s, text(b.text), b.enabled ? GOLD : GREY);
                s.enabled = b.enabled;
                return true;
            }
            return false;
        case screen::MULTIPLAYER:
            if (e.id == 2522) label(s, text(2069), CREAM);
            return e.id == 2522;
        case screen::LOAD:
            if (e.id == 2388) label(s, text(2030), CREAM);
            return e.id == 2388;
        case screen::SINGLE:
            switch (e.id) {
                case 2402:
                    label(s, text(2071), CREAM);
                    return true;
                case 2405:
                    label(s, text(888), SAND);
                    return true;
                case 2413:
                    s.pressed = difficulty == 0;
                    return true;
                case 2414:
                    s.pressed = difficulty == 1;
                    return true;
                default:
                    return false;
            }
        case screen::LAN_SEARCH:
            switch (e.id) {
                case 2274:
                    label(s, text(2063), SAND);
                    return true;
                case 2275:
                    label(s, text(1253), SAND);
                    return true;
                case 2276:
                    label(s, text(2068), GOLD);
                    return true;
                case 2311:
                    label(s, text(1224), GOLD);
                    return true;
                case 2312:
                    label(s, player_name, CREAM);
                    return true;
                case 2313:
                    label(s, address, CREAM);
                    return true;
                case 2322:
                    label(s, text(2028), CREAM);
                    return true;
                default:
                    if (lan_show(e, s)) return true;
                    if (e.id > 2277 && e.id <= 2330) {
                        s.visible = false;
                        return true;
                    }
                    return false;
            }
        default:
            return false;
    }
}

std::optional<FrontAction> Frontend::main_command(const assets::Installation& installation,
                                                  std::uint16_t id) {
    switch (screen) {
        case screen::MAIN:
            switch (id) {
                case 2531:
                    screen = screen::SINGLE;
                    break;
                case 2532:
                    lan = true;
                    screen = screen::MULTIPLAYER;
                    break;
                case 2533:
                    return action::Quit{};
                case 2537:
                    screen = screen::LOAD;
                    break;
                case 2548:
                    screen = screen::TUTORIALS;
                    break;
                default:
                    break;
            }
            return std::nullopt;
        case screen::MULTIPLAYER:
            switch (id) {
                case 2520:
                    message(2027, text(2497));
                    break;
                case 2521:
                    open(installation, 2);
                    break;
                case 2523:
                    screen = screen::MAIN;
                    break;
                default:
                    break;
            }
            return std::nullopt;
        case screen::LOAD: {
            using net::savegame::Kind;
            static constexpr Kind FREE[] = {Kind::Free, Kind::Tutorial};
            static constexpr Kind LAN[] = {Kind::Lan};
            static constexpr Kind STORY[] = {Kind::ThreePeoples, Kind::DarkTribe};
            switch (id) {
                case 2389:
                    screen = screen::MAIN;
                    break;
                case 2390:
                    load_list(FREE);
                    break;
                case 2391:
                    load_list(LAN);
                    break;
                case 2399:
                    load_list(STORY);
                    break;
                default:
                    break;
            }
            return std::nullopt;
        }
        case screen::SINGLE:
            switch (id) {
                case 2413:
                    difficulty = 0;
                    break;
                case 2414:
                    difficulty = 1;
                    break;
                case 2400:
                    screen = screen::DARK;
                    break;
                case 2401:
                    screen = screen::CAMPAIGN;
                    break;
                case 2403:
                    screen = screen::MAIN;
                    break;
                case 2404:
                    map_settings(installation, false);
                    break;
                default:
                    break;
            }
            return std::nullopt;
        case screen::LAN_SEARCH:
            switch (id) {
                case 2311:
                    map_settings(installation, true);
                    break;
                case 2312:
                case 2313:
                    focus = id;
                    break;
                default:
                    return lan_command(installation, id);
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

bool Frontend::story_show(const formats::Element& e, Shown& s) const {
    switch (screen) {
        case screen::CAMPAIGN:
            if (e.id == 2036) {
                label(s, text(2324), CREAM);
                return true;
            }
            for (const CampaignButton& b : CAMPAIGN_BUTTONS) {
                if (b.id != e.id) continue;
                s.enabled = progress[b.race - 1u] >= b.index;
                label(s, text(b.text), s.enabled ? GOLD : GREY);
                return true;
            }
            return false;
        case screen::DARK:
            if (e.id == 2079) {
                label(s, text(2264), CREAM);
                return true;
            }
            if (e.id >= DARK_FIRST && e.id < DARK_FIRST + DARK_TEXTS.size()) {
                const std::size_t i = e.id - DARK_FIRST;
                s.enabled = progress[campaign::DARK - 1u] >= i;
                label(s, text(DARK_TEXTS[i]), s.enabled ? GOLD : GREY);
                return true;
            }
            return false;
        case screen::BRIEFING: {
            if (campaign < 1 || campaign > 4) return false;
            const std::size_t c = campaign - 1u;
            const auto id_of = [&](const BriefRow& row) { return row.base[c] + std::uint32_t{mission}; };
            switch (e.id) {
                case 2054:
                    label(s, text(880), CREAM);
                    return true;
                case 2068:
                    label(s, text(id_of(BRIEF_TITLE)), GOLD);
                    return true;
                case 2069:
                    label(s, text(id_of(BRIEF_SHORT)), CREAM);
                    s.scroll = 0;
                    return true;
                case 2057:
                    label(s, text(id_of(BRIEF_TEXT)), CREAM);
                    s.scroll = brief_scroll;
                    return true;
                case 2058:
                    s.visible = brief_more;
                    label(s, text(id_of(BRIEF_MORE)), CREAM);
                    s.scroll = 0;
                    return true;
                case 2074:
                    s.visible = brief_more;
                    s.image = BRIEF_PICTURES[c];
                    return true;
                case 2072:
                case 2075:
                    s.visible = false;
                    return true;
                case 2073:
                    s.pressed = brief_more;
                    return true;
                default:
                    return false;
            }
        }
        case screen::TUTORIALS:
            if (e.id == 2796) {
                label(s, text(2101), CREAM);
                return true;
            }
            if (e.id >= TUTORIAL_FIRST && e.id < TUTORIAL_FIRST + TUTORIAL_TEXTS.size()) {
                label(s, text(TUTORIAL_TEXTS[e.id - TUTORIAL_FIRST]), GOLD);
                return true;
            }
            if (e.id == 2819) {
                s.scroll = 0;
                s.color = CREAM;
                const formats::Screen* sc = current();
                if (!hover || sc == nullptr) return true;
                for (const formats::Element& b : sc->elements) {
                    if (b.id < TUTORIAL_FIRST || b.id >= TUTORIAL_FIRST + TUTORIAL_TEXTS.size()) continue;
                    if (Rect{float(b.x), float(b.y), float(b.width), float(b.height)}.contains(
                            hover->first, hover->second)) {
                        s.text = text(TUTORIAL_DESCRIPTIONS[b.id - TUTORIAL_FIRST]);
                        break;
                    }
                }
                return true;
            }
            return false;
        default:
            return false;
    }
}

void Frontend::brief(std::uint8_t race, std::uint8_t index) {
    campaign = race;
    mission = index;
    brief_scroll = 0;
    brief_more = false;
    screen = screen::BRIEFING;
    brief_sound = {BriefSound::Kind::Play,
                   fmt::format("snd/campaign/{}{:02}.mp3", campaign::word(race), index + 1)};
}

void Frontend::leave_briefing() {
    screen = campaign == campaign::DARK ? screen::DARK : screen::CAMPAIGN;
    brief_sound = {BriefSound::Kind::Stop, {}};
}

std::optional<FrontAction> Frontend::start_mission(const assets::Installation& installation, std::string path,
                                                   std::uint8_t race, std::uint8_t index) {
    if (!installation.read(path)) {
        message(TITLE_ERROR, text(TEXT_MISSING));
        return std::nullopt;
    }
    return action::Mission{std::move(path), race, index, difficulty};
}

std::optional<FrontAction> Frontend::story_command(const assets::Installation& installation,
                                                   std::uint16_t id) {
    switch (screen) {
        case screen::CAMPAIGN:
            if (id == 2037) {
                screen = screen::SINGLE;
                return std::nullopt;
            }
            for (const CampaignButton& b : CAMPAIGN_BUTTONS)
                if (b.id == id && progress[b.race - 1u] >= b.index) brief(b.race, b.index);
            return std::nullopt;
        case screen::DARK:
            if (id == 2080) {
                screen = screen::SINGLE;
            } else if (id >= DARK_FIRST && id < DARK_FIRST + DARK_TEXTS.size()) {
                const auto i = static_cast<std::uint8_t>(id - DARK_FIRST);
                if (progress[campaign::DARK - 1u] >= i) brief(campaign::DARK, i);
            }
            return std::nullopt;
        case screen::BRIEFING:
            if (campaign < 1 || campaign > 4) return std::nullopt;
            switch (id) {
                case 2073:
                    brief_more = !brief_more;
                    return std::nullopt;
                case 2070:
                    if (brief_scroll > 0) --brief_scroll;
                    return std::nullopt;
                case 2071:
                    if (brief_scroll + 1 < brief_lines) ++brief_scroll;
                    return std::nullopt;
                case 2055:
                    leave_briefing();
                    return std::nullopt;
                case 2056: {
                    const std::uint8_t race = campaign, index = mission;
                    std::string path = campaign::Mission::map(race, index);
                    if (!installation.read(path)) {
                        message(TITLE_ERROR, text(TEXT_MISSING));
                        return std::nullopt;
                    }
                    leave_briefing();
                    return action::Mission{std::move(path), race, index, difficulty};
                }
                default:
                    return std::nullopt;
            }
        case screen::TUTORIALS:
            if (id == 2797) {
                screen = screen::MAIN;
            } else if (id >= TUTORIAL_FIRST && id < TUTORIAL_FIRST + TUTORIAL_TEXTS.size()) {
                return start_mission(
                    installation, fmt::format("map/tutorial/tutorial{}.map", id - TUTORIAL_FIRST + 1), 0, 0);
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

}  // namespace qx::front
