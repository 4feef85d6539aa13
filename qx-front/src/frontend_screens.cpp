// The screens that lead into a game: main, multiplayer choice, load menu and single player.

#include <array>

#include <fmt/format.h>

#include "elements.hpp"
#include "qx/front/frontend.hpp"

namespace qx::front {

namespace {

// One row of the table that main_show searches by element id; enabled decides both the label's
// colour and whether the element is enabled.
struct MainButton {
    std::uint16_t id;
    std::uint16_t text;
    bool enabled;
};
// The text buttons of the main screen; the three without an action are shown disabled.
constexpr std::array<MainButton, 8> MAIN_BUTTONS{
    {{element::main_menu::SINGLE_PLAYER, text::SINGLE_PLAYER, true},
     {element::main_menu::MULTIPLAYER, text::MULTIPLAYER, true},
     {element::main_menu::QUIT, text::QUIT, true},
     {2534, 2032, false},
     {2536, 2076, false},
     {element::main_menu::LOAD, text::LOAD, true},
     {2538, 2000, false},
     {element::main_menu::TUTORIALS, text::TUTORIALS, true}}};

}  // namespace

// ---- screen 0: main ----

bool Frontend::main_show(const formats::Element& e, Shown& s) const {
    // Matched by id ahead of the kind test, so the version label is handled whatever kind of
    // element it is.
    if (e.id == element::main_menu::VERSION) {
        label(s, fmt::format("Version {}", PROGRAM_VERSION), SAND);
        return true;
    }
    if (e.kind != kind::TEXT_BUTTON) return false;
    // A text button whose id is not in the table falls out of the loop and is reported as not
    // handled, leaving s untouched.
    for (const MainButton& b : MAIN_BUTTONS) {
        if (b.id != e.id) continue;
        label(s, text(b.text), b.enabled ? GOLD : GREY);
        s.enabled = b.enabled;
        return true;
    }
    return false;
}

// Moving between screens is done by assigning screen and returning nullopt; Quit is the one choice
// here that hands an action back to the caller. The ids of the disabled buttons have no case, so
// they would do nothing even if they arrived.
std::optional<FrontAction> Frontend::main_command(const assets::Installation&, std::uint16_t id) {
    namespace main_menu = element::main_menu;
    switch (id) {
        case main_menu::SINGLE_PLAYER:
            screen = screen::SINGLE;
            break;
        case main_menu::MULTIPLAYER:
            // The setup code reads this flag: modes() picks the list of game modes by it, and the
            // setup screen's BACK uses it to choose where to return. map_settings sets it again
            // from its own argument.
            lan = true;
            screen = screen::MULTIPLAYER;
            break;
        case main_menu::QUIT:
            return action::Quit{};
        case main_menu::LOAD:
            screen = screen::LOAD;
            break;
        case main_menu::TUTORIALS:
            screen = screen::TUTORIALS;
            break;
        default:
            break;
    }
    return std::nullopt;
}

// ---- screen 1: multiplayer choice ----

bool Frontend::multiplayer_show(const formats::Element& e, Shown& s) const {
    if (e.id != element::multiplayer::TITLE) return false;
    label(s, text(text::MULTIPLAYER_TITLE), CREAM);
    return true;
}

// LAN enters its screen through open, which is given the installation, while BACK only assigns
// screen. The setup screen's BACK makes the same distinction, so a new way into LAN_SEARCH should
// go through open too.
std::optional<FrontAction> Frontend::multiplayer_command(const assets::Installation& installation,
                                                         std::uint16_t id) {
    switch (id) {
        case element::multiplayer::NOT_OFFERED:
            message(text::NOTICE_TITLE, text(text::NOT_OFFERED));
            break;
        case element::multiplayer::LAN:
            open(installation, screen::LAN_SEARCH);
            break;
        case element::multiplayer::BACK:
            screen = screen::MAIN;
            break;
        default:
            break;
    }
    return std::nullopt;
}

// ---- screen 5: load menu ----

bool Frontend::load_show(const formats::Element& e, Shown& s) const {
    if (e.id != element::load::TITLE) return false;
    label(s, text(text::LOAD), CREAM);
    return true;
}

// Each list button differs only in the kinds it passes on. No case for them assigns screen,
// because load_list switches to SAVES itself once the list is filled.
std::optional<FrontAction> Frontend::load_command(const assets::Installation&, std::uint16_t id) {
    using net::savegame::Kind;
    // Tutorial saves are listed together with the free games. The arrays are passed as spans,
    // which do not own their elements; being static, they outlive any such view.
    static constexpr Kind FREE[] = {Kind::Free, Kind::Tutorial};
    static constexpr Kind LAN[] = {Kind::Lan};
    static constexpr Kind STORY[] = {Kind::ThreePeoples, Kind::DarkTribe};
    switch (id) {
        case element::load::BACK:
            screen = screen::MAIN;
            break;
        case element::load::FREE_GAMES:
            load_list(FREE);
            break;
        case element::load::LAN_GAMES:
            load_list(LAN);
            break;
        case element::load::STORY_GAMES:
            load_list(STORY);
            break;
        default:
            break;
    }
    return std::nullopt;
}

// ---- screen 7: single player ----

bool Frontend::single_show(const formats::Element& e, Shown& s) const {
    switch (e.id) {
        case element::single::TITLE:
            label(s, text(text::SINGLE_PLAYER), CREAM);
            return true;
        case element::single::DIFFICULTY_LABEL:
            label(s, text(text::DIFFICULTY), SAND);
            return true;
        case element::single::EASY:
            // Both buttons derive their state from the single difficulty value, so at most one of
            // them is pressed: 0 presses EASY, 1 presses HARD.
            s.pressed = difficulty == 0;
            return true;
        case element::single::HARD:
            s.pressed = difficulty == 1;
            return true;
        default:
            return false;
    }
}

// The difficulty buttons change only the stored value and stay on this screen, where single_show
// then draws the new state. The other handled ids lead to another screen.
std::optional<FrontAction> Frontend::single_command(const assets::Installation& installation,
                                                    std::uint16_t id) {
    switch (id) {
        case element::single::EASY:
            difficulty = 0;
            break;
        case element::single::HARD:
            difficulty = 1;
            break;
        case element::single::DARK_CAMPAIGN:
            screen = screen::DARK;
            break;
        case element::single::CAMPAIGNS:
            screen = screen::CAMPAIGN;
            break;
        case element::single::BACK:
            screen = screen::MAIN;
            break;
        case element::single::FREE_GAME:
            // Passing false clears lan and selects the SETUP screen, so neither is set here.
            map_settings(installation, false);
            break;
        default:
            break;
    }
    return std::nullopt;
}

}  // namespace qx::front
