// The clicks and pressed states of the menus' screens: the tabs, the pages of the vesker, goods,
// statistics and options menus, the game menu with the chat and the save panel, and the build buttons.
#include <algorithm>

#include "ids.hpp"
#include "qx/codec/strings.hpp"
#include "qx/ui/ui.hpp"

namespace qx::ui {

namespace {

// Told in the message log when a delete button waits for its second click.
constexpr std::string_view DELETE_AGAIN = "Zum Löschen noch einmal klicken";

bool game_menu_screen(std::size_t s) {
    return s == screen::QUIT || s == screen::GOAL || s == screen::PLAYERS || s == screen::ECONOMY;
}

bool is_menu_tabs(std::size_t s) {
    return s >= screen::MENU_TABS_FIRST && s <= screen::MENU_TABS_LAST;
}

// Returns a reference into the settings passed in, so writing to it changes them directly. Indices
// above 3 are clamped and reach the voice switch instead of running past the array.
bool& sound_switch(audio::Settings& audio, std::size_t index) {
    bool* switches[4] = {&audio.sfx, &audio.music, &audio.own_music, &audio.voice};
    return *switches[std::min<std::size_t>(index, 3)];
}

}  // namespace

// Tries its rules in a fixed order, and the first that takes the click ends the search. An empty
// answer means that the click belongs to none of these screens. The tabs and the eyecatchers are
// handled although they aren't the current panel.
std::optional<Action> Ui::panel_click(std::size_t screen, std::size_t index, const Element& e, float x) {
    const bool on_panel = panel() == screen;
    // 1. The game menu and the save panel.
    if (on_panel && game_menu_screen(screen)) return game_menu(screen, e);
    if (on_panel && screen == screen::SAVE) return save_click(control_id(e));
    // 2. The open menu's tabs.
    if (open_menu && *open_menu + screen::MENU_TABS_FIRST == screen && is_menu_tabs(screen))
        return tab_click(screen, index);
    // 3. The page's own elements.
    if (on_panel)
        if (auto answer = page_click({screen, index}, e, x)) return answer;
    // 4. The build buttons.
    if (on_panel || screen == screen::EYECATCHERS) return build_button_click(e);
    return std::nullopt;
}

// Turns the clicked element into a page number by its place among the tabs. menu_pressed counts
// the same order in its own way, so a change to one must be made in the other. open_menu must be
// set, as panel_click has tested.
std::optional<Action> Ui::tab_click(std::size_t screen, std::size_t index) {
    const std::vector<std::size_t> tabs = tab_buttons(screen);
    const auto it = std::ranges::find(tabs, index);
    if (it == tabs.end()) return action::Consumed{};
    const auto j = std::size_t(it - tabs.begin());
    // The extras page of the game menu waits for goals to show.
    if (*open_menu == menu::GAME && j == menu::GOAL_PAGE && !extras.has_goals() && !extras.economy_goals)
        return action::Consumed{};
    // The search state belongs to the page being left, so it is reset together with the change.
    // The refused goals page above returns before this and leaves both as they were.
    page = j;
    reset_find();
    pending_sound = SUB;
    return action::Consumed{};
}

// The vesker, sound, options, goods and statistics pages and the eyecatcher switch; none for the rest.
std::optional<Action> Ui::page_click(At at, const Element& e, float x) {
    if (const auto button = vesker_buttons.find(at); button != vesker_buttons.end())
        return vesker_click(at.first, button->second);
    if (at.first == screen::SOUND) return sound_click(at, x);
    if (const auto role = option_roles.find(at); role != option_roles.end()) {
        // The speed slider is the one option that is dragged, and only while the current options
        // enable it. A disabled slider still consumes the click.
        if (role->second.kind == options::RoleKind::ScrollSpeed)
            return role->second.enabled(options) ? start_drag(at, x) : action::Consumed{};
        if (auto changed = role->second.click(options)) {
            // The role returns a complete new set of options or nothing. Only a real change is
            // stored, heard and passed on.
            options = *changed;
            pending_sound = SUB;
            return action::Options{options};
        }
        return action::Consumed{};
    }
    if (const auto role = goods.roles.find(at); role != goods.roles.end()) {
        // A copy, so it stays valid even if goods.click changes the roles it came from.
        const goods::Role r = role->second;
        if (r.kind == goods::RoleKind::Slider) return start_drag(at, x);
        if (r.kind == goods::RoleKind::LocalToggle || r.kind == goods::RoleKind::GoodButton ||
            r.kind == goods::RoleKind::Row || r.kind == goods::RoleKind::Move)
            pending_sound = SUB;
        // Many goods clicks only change what the menu shows and yield no command; they are
        // consumed here.
        if (auto command = goods.click(r, 0)) return action::Order{std::move(*command)};
        return action::Consumed{};
    }
    if (const auto role = statistic.roles.find(at); role != statistic.roles.end()) {
        // Buttons, switches, build buttons and kind-17 elements click audibly; the rest silently.
        if (e.kind < kind::TEXT || e.kind == kind::LIST) pending_sound = SUB;
        statistic.click(at.first, role->second);
        return action::Consumed{};
    }
    if (tooltip_id(e) == EYECATCHER_SWITCH) {
        pending_sound = SUB;
        eyecatchers = !eyecatchers;
        return action::Consumed{};
    }
    // Nothing on the page matched. panel_click takes this as leave to try the build buttons, so a
    // consumed click here would make them dead.
    return std::nullopt;
}

// Each screen keeps its own choice, and the target and find buttons act on it. Without a choice
// they do nothing, though the click sound has already been set. The local switch is shared by all
// these screens.
std::optional<Action> Ui::vesker_click(std::size_t screen, const veskers::Button& b) {
    pending_sound = SUB;
    const auto choice = vesker_choice.find(screen);
    switch (b.kind) {
        case veskers::ButtonKind::Choose:
        case veskers::ButtonKind::ChooseOnly:
            vesker_choice[screen] = b.key;
            break;
        case veskers::ButtonKind::Target:
            if (choice != vesker_choice.end()) return action::Target{choice->second, b.change};
            break;
        case veskers::ButtonKind::Find:
            if (choice != vesker_choice.end()) return action::Find{choice->second, b.scope};
            break;
        case veskers::ButtonKind::Local:
            vesker_local = !vesker_local;
            break;
    }
    return action::Consumed{};
}

std::optional<Action> Ui::sound_click(At at, float x) {
    const auto role = sound_roles.find(at.second);
    if (role == sound_roles.end()) return action::Consumed{};
    if (role->second.kind == sound::RoleKind::Toggle) {
        // A reference into the audio settings, so flipping it updates them before the action
        // copies the whole set.
        bool& on = sound_switch(audio, role->second.index);
        on = !on;
        pending_sound = SUB;
        return action::Sound{audio};
    }
    if (role->second.kind == sound::RoleKind::Volume) return start_drag(at, x);
    return action::Consumed{};
}

// The element's tooltip id names the building. The first click starts placing it, a second click
// on the same button cancels, and a click on another button switches over directly.
std::optional<Action> Ui::build_button_click(const Element& e) {
    const std::uint16_t id = tooltip_id(e);
    const auto name = build_name(id);
    if (!name) return action::Consumed{};
    pending_sound = BUILD;
    // The cancel has no action of its own: clearing placing is enough for page_pressed to release
    // the button, and the caller gets a consumed click.
    if (placing && placing->first == id) {
        placing.reset();
        return action::Consumed{};
    }
    placing = Placing{id, std::string(*name)};
    return action::Place{std::string(*name)};
}

// Only the quit and players screens have buttons handled here. On the goal and economy screens
// every click is consumed, so it doesn't fall through to the map or the build buttons.
std::optional<Action> Ui::game_menu(std::size_t screen, const Element& e) {
    const std::uint16_t control = control_id(e);
    if (screen == screen::QUIT) {
        if (control == element::QUIT) {
            pending_sound = SUB;
            return action::Quit{};
        }
        if (control == element::QUIT_CANCEL) {
            pending_sound = SUB;
            open_menu.reset();
        }
    } else if (screen == screen::PLAYERS) {
        // The range spans all chat controls of the player rows, from the first name to the last
        // state. chat_click decides whether the click had an effect, and only then is there a
        // sound.
        if (control >= element::PLAYER_NAME_FIRST && control <= element::PLAYER_STATE_LAST &&
            extras.chat_click(control, local))
            pending_sound = SUB;
    }
    return action::Consumed{};
}

std::optional<Action> Ui::save_click(std::uint16_t control) {
    SavePanel& p = save_panel;
    // Any click in the panel ends typing; the name field turns it on again below.
    save_typing = false;
    // A delete that waits for its second click is called off by every other control, so the two
    // clicks must follow each other directly.
    if (control != element::SAVE_DELETE) delete_armed.reset();
    switch (control) {
        case element::SAVE_BUTTON: {
            std::string name = std::string(codec::trim(p.save_name));
            // The name is trimmed first, so one of blanks alone counts as empty. Refused saves
            // return here and make no sound.
            if (!save_editable || name.empty()) return action::Consumed{};
            pending_sound = SUB;
            return action::SaveGame{std::move(name)};
        }
        case element::SAVE_DELETE:
            pending_sound = SUB;
            return delete_click();
        case element::SAVE_NAME:
            save_typing = true;
            break;
        case element::SAVE_UP:
            if (p.scroll > 0) --p.scroll;
            break;
        case element::SAVE_DOWN:
            // Limited to the last useful position, so scrolling stops once the end of the list is
            // in view.
            p.scroll = std::min(p.scroll + 1, p.last_scroll());
            break;
        default:
            // Controls that aren't list rows leave before the sound at the end.
            if (control < element::SAVE_ROW_FIRST || control > element::SAVE_ROW_LAST)
                return action::Consumed{};
            // The clicked row counts from the top of the visible part: with scroll 5 the third row
            // is entry 5 + 2 = 7. A row below the last save selects nothing and keeps the earlier
            // selection.
            if (const std::size_t row = p.scroll + (control - element::SAVE_ROW_FIRST);
                row < p.saves.size()) {
                p.selection = row;
                // Choosing a save also fills in its name, so the save button would then use that
                // name again.
                p.save_name = p.saves[row].second;
            }
            break;
    }
    pending_sound = SUB;
    return action::Consumed{};
}

// A save is gone for good: the first click on delete only asks for a second one within the time.
std::optional<Action> Ui::delete_click() {
    const SavePanel& p = save_panel;
    // Nothing is selected, or the list has become shorter than the selection. The wait for a
    // second click ends too.
    if (!p.selection || *p.selection >= p.saves.size()) {
        delete_armed.reset();
        return action::Consumed{};
    }
    // The wait is tied to the path and not to the row, so a list that has been reordered can't
    // turn the second click against another save.
    const std::string path = p.saves[*p.selection].first.string();
    // The lower bound matters if the time has moved backwards since the first click: the
    // difference is negative then and doesn't confirm.
    if (delete_armed && delete_armed->first == path && now - delete_armed->second >= 0 &&
        now - delete_armed->second <= DELETE_CONFIRM_SECONDS) {
        delete_armed.reset();
        return action::DeleteSave{path};
    }
    // Also reached when the time has run out or another save is selected, so that click counts as
    // a new first one.
    delete_armed = std::pair{path, now};
    log.push({std::string(DELETE_AGAIN), std::nullopt, 0, 0, 0});
    // Opens the log so that the request for a second click can be seen.
    log_open = true;
    return action::Consumed{};
}

std::optional<bool> Ui::menu_pressed(std::size_t screen, std::size_t element, const Element& e) const {
    // The open menu's tabs: the page's own.
    if (open_menu && *open_menu + screen::MENU_TABS_FIRST == screen && is_menu_tabs(screen)) {
        if (e.kind != kind::BUTTON) return std::nullopt;
        // Its place among the tabs ordered by x (ties in element order), counted without sorting them
        // (asked every frame).
        const auto& els = screens[screen].elements;
        // Counts the tabs to the left of this one. With tabs at x 10, 40 and 70 the one at 40 gets
        // place 1 and is pressed when page is 1.
        std::size_t place = 0;
        for (std::size_t i = 0; i < els.size(); ++i)
            if (els[i].kind == kind::BUTTON && (els[i].x < e.x || (els[i].x == e.x && i < element))) ++place;
        return place == page;
    }
    // The chat's recipients.
    const std::uint16_t id = control_id(e);
    if (screen == screen::PLAYERS && id >= element::PLAYER_RECIPIENT_FIRST &&
        id <= element::PLAYER_RECIPIENT_LAST) {
        const std::size_t row = id - element::PLAYER_RECIPIENT_FIRST;
        // Recipients are kept as bits by row, so row 2 is chosen when bit 2 (value 4) is set. The
        // own player and excluded rows are never drawn pressed, whatever their bit says.
        return row < extras.rows.size() && extras.rows[row].slot != local && !extras.rows[row].excluded &&
               ((extras.recipients >> row) & 1u) != 0;
    }
    return page_pressed({screen, element}, e);
}

std::optional<bool> Ui::page_pressed(At at, const Element& e) const {
    if (at.first == screen::SOUND) {
        if (const auto role = sound_roles.find(at.second);
            role != sound_roles.end() && role->second.kind == sound::RoleKind::Toggle) {
            // sound_switch needs settings it may hand out for writing, which a const method
            // doesn't have. The copy is only read.
            audio::Settings copy = audio;
            return sound_switch(copy, role->second.index);
        }
    }
    if (const auto role = option_roles.find(at); role != option_roles.end())
        return role->second.selected(options);
    if (const auto role = goods.roles.find(at); role != goods.roles.end()) {
        // The button is the opposite of the flag: it is pressed while the view isn't limited to
        // local goods.
        if (role->second.kind == goods::RoleKind::LocalToggle) return !goods.local_only;
        if (role->second.kind == goods::RoleKind::GoodButton) return goods.selected == role->second.key;
    }
    // The statistics may have no opinion about an element. The search then goes on below instead
    // of ending with an empty result.
    if (const auto role = statistic.roles.find(at); role != statistic.roles.end())
        if (const auto p = statistic.pressed(at.first, role->second)) return *p;
    if (const auto button = vesker_buttons.find(at); button != vesker_buttons.end()) {
        const veskers::Button& b = button->second;
        if (b.kind == veskers::ButtonKind::Choose || b.kind == veskers::ButtonKind::ChooseOnly) {
            const auto choice = vesker_choice.find(at.first);
            // Compared with the choice of this screen, so the same key can be pressed on one page
            // and not on another.
            return choice != vesker_choice.end() && choice->second == b.key;
        }
        if (b.kind == veskers::ButtonKind::Local) return !vesker_local;
    }
    if (screen::is_build_page(at.first) || at.first == screen::EYECATCHERS) {
        // Asked through eyecatchers_open and not by the eyecatchers flag itself, which page_click
        // toggles.
        if (tooltip_id(e) == EYECATCHER_SWITCH) return eyecatchers_open();
        // Returns only true; a build button that isn't being placed falls through to the empty
        // result.
        if (e.kind == kind::BUILD && placing && placing->first == tooltip_id(e)) return true;
    }
    return std::nullopt;
}

}  // namespace qx::ui
