// The story screens: the campaign choice of the three peoples, the dark tribe's missions, the mission
// briefing and the tutorials.

#include <array>

#include <fmt/format.h>

#include "elements.hpp"
#include "qx/front/frontend.hpp"

namespace qx::front {

namespace {

// Runs the story screens: what their elements show and what their buttons do. The campaign and
// dark screens open a mission only if the progress of its race has reached the mission's index,
// and then call brief, which stores race and mission, resets the view and requests the sound. The
// briefing methods use that stored pair to find the texts, the picture and the map. Missions and
// tutorials both end in start_mission, which returns the action for the caller or raises a message
// if the map cannot be read.
struct CampaignButton {
    std::uint16_t id;
    std::uint16_t text;
    // Counted from 1, so progress is read at race - 1.
    std::uint8_t race;
    // Counted from 0 within the campaign; it is also the progress needed to open the mission.
    std::uint8_t index;
};
// The ids do not follow the races: 2038 to 2040 belong to race 2, 2044 to 2046 to race 1. The
// buttons are therefore searched for, and each id may occur only once.
constexpr std::array<CampaignButton, 9> CAMPAIGN_BUTTONS{{{2044, 2065, 1, 0},
                                                          {2045, 2066, 1, 1},
                                                          {2046, 2067, 1, 2},
                                                          {2038, 2103, 2, 0},
                                                          {2039, 2104, 2, 1},
                                                          {2040, 2105, 2, 2},
                                                          {2041, 2036, 3, 0},
                                                          {2042, 2037, 3, 1},
                                                          {2043, 2038, 3, 2}}};

// The length also sets how many button ids dark_mission accepts, so a further entry here claims
// one more id.
constexpr std::array<std::uint16_t, 12> DARK_TEXTS{792,  793,  796,  797,  798,  799,
                                                   3739, 3740, 3741, 3742, 3743, 3744};

constexpr std::array<std::uint16_t, 12> TUTORIAL_TEXTS{2091, 2092, 2093, 2094, 2095, 2096,
                                                       2097, 2098, 2099, 2089, 2090, 2100};
// Shares its index with TUTORIAL_TEXTS, so the two must stay in the same order: the first tutorial
// has title 2091 and description 2080.
constexpr std::array<std::uint16_t, 12> TUTORIAL_DESCRIPTIONS{2080, 2081, 2082, 2083, 2084, 2085,
                                                              2086, 2087, 2088, 2077, 2078, 2079};

// Briefing texts by campaign 1..4: base ids to which the mission index is added.
using BriefRow = std::array<std::uint16_t, 4>;
// The last campaign has twelve missions, and its four bases lie twelve apart: 802, 814, 826 and
// 838. Its mission 11 has the title 838 + 11 = 849, so a base cannot move without its whole block.
constexpr BriefRow BRIEF_TITLE{3378, 3751, 2578, 838};
constexpr BriefRow BRIEF_SHORT{3363, 3736, 2563, 826};
constexpr BriefRow BRIEF_TEXT{3372, 3745, 2572, 802};
constexpr BriefRow BRIEF_MORE{3375, 3748, 2575, 814};
// Chosen by campaign alone; the missions of a campaign share one picture.
constexpr std::array<std::uint16_t, 4> BRIEF_PICTURES{257, 263, 260, 266};

// The dark tribe's mission or the tutorial of a control id.
std::optional<std::size_t> dark_mission(std::uint16_t id) {
    return row_of(id, element::dark::MISSION_FIRST, DARK_TEXTS.size());
}
std::optional<std::size_t> tutorial(std::uint16_t id) {
    return row_of(id, element::tutorials::TUTORIAL_FIRST, TUTORIAL_TEXTS.size());
}

// Whether the briefing has a campaign to show.
bool briefed(std::uint8_t race) {
    // Protects the table index campaign - 1 in briefing_show: a campaign of 0 would wrap around to
    // a huge index.
    return race >= campaign::ROMAN && race <= campaign::DARK;
}

}  // namespace

// ---- screen 8: campaign choice ----

bool Frontend::campaign_show(const formats::Element& e, Shown& s) const {
    if (e.id == element::campaign::TITLE) {
        label(s, text(text::CAMPAIGNS_TITLE), CREAM);
        return true;
    }
    for (const CampaignButton& b : CAMPAIGN_BUTTONS) {
        if (b.id != e.id) continue;
        // Progress 1 enables the missions 0 and 1 and leaves 2 grey; progress 0 still opens the
        // first one.
        s.enabled = progress[b.race - 1u] >= b.index;
        label(s, text(b.text), s.enabled ? GOLD : GREY);
        return true;
    }
    return false;
}

std::optional<FrontAction> Frontend::campaign_command(const assets::Installation&, std::uint16_t id) {
    if (id == element::campaign::BACK) {
        screen = screen::SINGLE;
        return std::nullopt;
    }
    // Tests the progress again, so the command of a locked mission has no effect, whatever the
    // button looked like.
    for (const CampaignButton& b : CAMPAIGN_BUTTONS)
        if (b.id == id && progress[b.race - 1u] >= b.index) brief(b.race, b.index);
    return std::nullopt;
}

// ---- screen 9: the dark tribe's missions ----

bool Frontend::dark_show(const formats::Element& e, Shown& s) const {
    if (e.id == element::dark::TITLE) {
        label(s, text(text::DARK_TITLE), CREAM);
        return true;
    }
    if (const auto i = dark_mission(e.id)) {
        s.enabled = progress[campaign::DARK - 1u] >= *i;
        label(s, text(DARK_TEXTS[*i]), s.enabled ? GOLD : GREY);
        return true;
    }
    return false;
}

std::optional<FrontAction> Frontend::dark_command(const assets::Installation&, std::uint16_t id) {
    if (id == element::dark::BACK) {
        screen = screen::SINGLE;
    } else if (const auto i = dark_mission(id)) {
        // The index is at most 11 here, so the cast to eight bits loses nothing.
        if (progress[campaign::DARK - 1u] >= *i) brief(campaign::DARK, static_cast<std::uint8_t>(*i));
    }
    return std::nullopt;
}

// ---- screen 10: briefing ----

void Frontend::brief(std::uint8_t race, std::uint8_t index) {
    // On its own, campaign is the member; in front of :: the name can only mean the namespace.
    // That is why both can appear in one expression.
    campaign = race;
    mission = index;
    brief_scroll = 0;
    brief_more = false;
    screen = screen::BRIEFING;
    // The file number has two digits and counts from 1: index 0 gives 01, index 11 gives 12.
    brief_sound = {BriefSound::Kind::Play,
                   fmt::format("snd/campaign/{}{:02}.mp3", campaign::word(race), index + 1)};
}

void Frontend::leave_briefing() {
    // Goes back to the list the mission came from. campaign and mission keep their values, since
    // only brief sets them anew.
    screen = campaign == campaign::DARK ? screen::DARK : screen::CAMPAIGN;
    brief_sound = {BriefSound::Kind::Stop, {}};
}

// A mission or tutorial whose map the installation has; else the dialog tells it is missing.
std::optional<FrontAction> Frontend::start_mission(const assets::Installation& installation, std::string path,
                                                   std::uint8_t race, std::uint8_t index) {
    // The content is not kept; the read only tests whether the map is there, before the path is
    // moved into the action.
    if (!installation.read(path)) {
        message(text::ERROR_TITLE, text(text::MAP_MISSING));
        return std::nullopt;
    }
    return action::Mission{std::move(path), race, index, difficulty};
}

bool Frontend::briefing_show(const formats::Element& e, Shown& s) const {
    if (!briefed(campaign)) return false;
    const std::size_t c = campaign - 1u;
    // Adds the stored mission to the base of the current campaign, in 32 bits: campaign 1 and
    // mission 2 give 3378 + 2 = 3380 for the title.
    const auto id_of = [&](const BriefRow& row) { return row[c] + std::uint32_t{mission}; };
    namespace briefing = element::briefing;
    switch (e.id) {
        case briefing::TITLE:
            label(s, text(text::BRIEFING_TITLE), CREAM);
            return true;
        case briefing::MISSION_TITLE:
            label(s, text(id_of(BRIEF_TITLE)), GOLD);
            return true;
        case briefing::SHORT_TEXT:
            label(s, text(id_of(BRIEF_SHORT)), CREAM);
            s.scroll = 0;
            return true;
        case briefing::TEXT:
            label(s, text(id_of(BRIEF_TEXT)), CREAM);
            // Only the main text follows the scroll buttons; the short and the further text stay
            // at the top.
            s.scroll = brief_scroll;
            return true;
        case briefing::MORE_TEXT:
            // The further text and the picture hang on the same flag, so they appear and vanish
            // together.
            s.visible = brief_more;
            label(s, text(id_of(BRIEF_MORE)), CREAM);
            s.scroll = 0;
            return true;
        case briefing::PICTURE:
            s.visible = brief_more;
            s.image = BRIEF_PICTURES[c];
            return true;
        case briefing::HIDDEN_A:
        case briefing::HIDDEN_B:
            s.visible = false;
            return true;
        case briefing::MORE:
            s.pressed = brief_more;
            return true;
        default:
            return false;
    }
}

std::optional<FrontAction> Frontend::briefing_command(const assets::Installation& installation,
                                                      std::uint16_t id) {
    if (!briefed(campaign)) return std::nullopt;
    namespace briefing = element::briefing;
    switch (id) {
        case briefing::MORE:
            brief_more = !brief_more;
            return std::nullopt;
        case briefing::SCROLL_UP:
            if (brief_scroll > 0) --brief_scroll;
            return std::nullopt;
        case briefing::SCROLL_DOWN:
            // Stops with the last line still in view: with five lines the highest position is 4,
            // and with one line or none nothing moves.
            if (brief_scroll + 1 < brief_lines) ++brief_scroll;
            return std::nullopt;
        case briefing::BACK:
            leave_briefing();
            return std::nullopt;
        case briefing::START: {
            auto start =
                start_mission(installation, campaign::Mission::map(campaign, mission), campaign, mission);
            // The briefing is left only if the map was found. Otherwise it stays open with its
            // sound untouched, and the message from start_mission is shown.
            if (start) leave_briefing();
            return start;
        }
        default:
            return std::nullopt;
    }
}

// ---- screen 11: tutorials ----

bool Frontend::tutorials_show(const formats::Element& e, Shown& s) const {
    if (e.id == element::tutorials::TITLE) {
        label(s, text(text::TUTORIALS), CREAM);
        return true;
    }
    if (const auto t = tutorial(e.id)) {
        // Tutorials have no progress test, so they are always gold.
        label(s, text(TUTORIAL_TEXTS[*t]), GOLD);
        return true;
    }
    if (e.id != element::tutorials::DESCRIPTION) return false;
    // The description of the tutorial button under the pointer.
    s.scroll = 0;
    s.color = CREAM;
    const formats::Screen* sc = current();
    // Without a pointer position or a screen the description gets no text, but the element still
    // counts as handled.
    if (!hover || sc == nullptr) return true;
    // The button is found by its area, not by a stored id: elements that are no tutorials are
    // passed over, and the first one containing the pointer wins.
    for (const formats::Element& b : sc->elements) {
        const auto t = tutorial(b.id);
        if (t && bounds(b).contains(hover->first, hover->second)) {
            s.text = text(TUTORIAL_DESCRIPTIONS[*t]);
            break;
        }
    }
    return true;
}

std::optional<FrontAction> Frontend::tutorials_command(const assets::Installation& installation,
                                                       std::uint16_t id) {
    if (id == element::tutorials::BACK) {
        screen = screen::MAIN;
    } else if (const auto t = tutorial(id)) {
        // The file number counts from 1 without padding, so the first button loads tutorial1.map.
        // Race 0 lies outside the campaigns 1 to 4.
        return start_mission(installation, fmt::format("map/tutorial/tutorial{}.map", *t + 1), 0, 0);
    }
    return std::nullopt;
}

}  // namespace qx::front
