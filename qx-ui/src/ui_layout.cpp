// Which screens are shown and where, which of their elements are hidden or pressed, and what lies under a
// point: the one set of rules that drawing and input share.
#include <algorithm>
#include <cmath>

#include "ids.hpp"
#include "qx/ui/ui.hpp"

namespace qx::ui {

namespace {

// Marks a menu page without a screen; `panel` turns it into an empty optional, so it does not get
// out of this file as an index.
constexpr std::size_t NO_PAGE = SIZE_MAX;

// The minimap: a square of this many HUD pixels at (LEFT, TOP) that shows the map's rhombus.
constexpr float MINIMAP_LEFT = 96, MINIMAP_TOP = 8, MINIMAP_SIZE = 160;
// The message and dialog windows start right of the menu column, one pixel into its frame.
constexpr float BOTTOM_LEFT = COLUMN - 1;
// The clock's distance from the view's right edge.
constexpr float CLOCK_FROM_RIGHT = 104;

// Whether a fleet panel element stays hidden for the counts (war machines, warships, ferries) selected.
bool fleet_hidden(const fleet::View& counts, std::uint16_t id) {
    // With counts of 1, 0 and 2 only the warship element is hidden; with 2 machines
    // FLEET_ONE_MACHINE goes too, as it needs exactly one.
    switch (id) {
        case element::FLEET_WARSHIPS:
            return counts[1] == 0;
        case element::FLEET_UNLOAD_FERRY:
            return counts[2] == 0;
        case element::FLEET_LOAD:
            return counts[0] == 0;
        case element::FLEET_ONE_MACHINE:
            return counts[0] != 1;
        default:
            return false;
    }
}

// Whether a cargo panel element stays hidden: slots that are empty, and the founder's elements of others.
bool cargo_hidden(const cargo::View& view, std::uint16_t id) {
    const bool text = id >= element::CARGO_SLOT_TEXT_FIRST && id <= element::CARGO_SLOT_TEXT_LAST;
    const bool icon = id >= element::CARGO_ICON_FIRST && id <= element::CARGO_ICON_LAST;
    if (text || icon) {
        // Text and icon of a slot lie in two separate id ranges; the distance from the start of
        // its own range gives both the same slot number.
        const std::size_t k = icon ? id - element::CARGO_ICON_FIRST : id - element::CARGO_SLOT_TEXT_FIRST;
        if (k >= view.slots.size()) return true;
        const cargo::Slot& slot = view.slots[k];
        // A filled `second` shows the slot to everyone, a filled `first` alone only in the
        // founder's view.
        return !(slot.second || (slot.first && view.founder));
    }
    switch (id) {
        case element::CARGO_KIT_LABEL:
        case element::CARGO_KIT_TEXT:
        case element::CARGO_FOUND:
            return !view.founder;
        case element::CARGO_CONVERT:
            return !view.show_1750;
        case element::CARGO_FOUNDER_NOTE:
            return !view.show_1752;
        default:
            return id == element::CARGO_NEVER_SHOWN;
    }
}

// The panel screen of (menu, page); NO_PAGE outside the table.
std::size_t page_screen(std::uint8_t menu, std::size_t page, bool economy_goals) {
    namespace s = screen;
    // Rows are menus, columns are pages. Short rows are padded with NO_PAGE, so a page number
    // below 5 can still have no screen: row 2 has none at page 3.
    static constexpr std::size_t PAGES[6][5] = {
        {9, 10, 11, 12, 13},
        {s::VESKER_OVERVIEW, s::VESKER_TARGETS, s::VESKER_GROUPS, s::VESKER_FIND, NO_PAGE},
        {s::GOODS_OVERVIEW, s::GOODS_DISTRIBUTION, s::GOODS_ORDER, NO_PAGE, NO_PAGE},
        {s::STATISTIC_SOLDIERS, s::STATISTIC_LAND, s::STATISTIC_GOODS, NO_PAGE, NO_PAGE},
        {s::OPTIONS, s::SOUND, s::OPTIONS_SCROLL, s::OPTIONS_MORE, NO_PAGE},
        {s::SAVE, s::GOAL, s::PLAYERS, s::QUIT, NO_PAGE},
    };
    // The first row is written in plain numbers, so this ties both of its ends to the named ids
    // and stops the build if those move.
    static_assert(PAGES[menu::BUILD][0] == s::BUILD_FIRST && PAGES[menu::BUILD][4] == s::BUILD_LAST);
    if (menu >= 6 || page >= 5) return NO_PAGE;
    // The goal page has two screens; this one takes the place of the table's entry while economy
    // goals are set.
    if (menu == menu::GAME && page == menu::GOAL_PAGE && economy_goals) return s::ECONOMY;
    return PAGES[menu][page];
}

// The row of the extras panel a control id of the chat screen stands for.
std::optional<std::size_t> extras_row(std::uint16_t id) {
    // Each column of the player list is a run of PLAYER_ROWS ids. For a column starting at 100, id
    // 103 is row 3, provided the list has more than three rows.
    for (const std::uint16_t first : element::PLAYER_ROW_COLUMNS)
        if (id >= first && id < first + element::PLAYER_ROWS) return static_cast<std::size_t>(id - first);
    return std::nullopt;
}

// Decides which elements can take a click at all. For the others `element_at` looks on to whatever
// lies below, so a kind missing here is drawn but cannot be clicked.
bool hittable(std::size_t s, const Element& e) {
    switch (e.kind) {
        case kind::PLAIN:
        case kind::SWITCH:
        case kind::BUTTON:
        case kind::BUILD:
        case kind::LIST:
            return true;
        case kind::TRACK:
            return s == screen::GOODS_DISTRIBUTION || s == screen::SOUND || s == screen::OPTIONS_SCROLL ||
                   s == screen::ORDERS_FIRST;
        case kind::LINE:
            // The message screens are settled here and do not reach the dialog test. Their frame
            // is left out, so it does not catch clicks meant for something beneath it.
            if (s >= screen::MESSAGES_FIRST && s <= screen::MESSAGES_LAST)
                return control_id(e) != element::MESSAGES_FRAME;
            return screen::is_dialog(s) || s == screen::SAVE;
        case kind::FIELD:
            return s == screen::SAVE;
        default:
            return false;
    }
}

}  // namespace

std::optional<std::size_t> Ui::panel() const {
    if (!open_menu) return std::nullopt;
    const std::size_t s = page_screen(*open_menu, page, extras.economy_goals);
    if (s == NO_PAGE) return std::nullopt;
    return s;
}

// Gives indices into the screen's elements, ordered from left to right and not as stored. Buttons
// with the same x keep their stored order, which keeps the result the same from call to call.
std::vector<std::size_t> Ui::tab_buttons(std::size_t screen) const {
    std::vector<std::size_t> out;
    const formats::Screen* s = screen_at(screens, screen);
    if (s == nullptr) return out;
    for (std::size_t i = 0; i < s->elements.size(); ++i)
        if (s->elements[i].kind == kind::BUTTON) out.push_back(i);
    std::ranges::stable_sort(out, {}, [&](std::size_t i) { return s->elements[i].x; });
    return out;
}

// Stays in stored order, unlike `tab_buttons`: a button's position in this list is the menu number
// that `open_menu` holds. `main_bar_pressed` counts the same way and has to change along with it.
std::vector<std::size_t> Ui::menu_buttons() const {
    std::vector<std::size_t> out;
    const formats::Screen* s = screen_at(screens, screen::MAIN);
    if (s == nullptr) return out;
    for (std::size_t i = 0; i < s->elements.size(); ++i)
        if (s->elements[i].kind == kind::BUTTON) out.push_back(i);
    return out;
}

bool Ui::eyecatchers_open() const {
    // An empty `open_menu` differs from BUILD as well, so a closed menu also ends here.
    if (!eyecatchers || selected_building || cargo || open_menu != menu::BUILD) return false;
    const auto p = panel();
    const formats::Screen* s = p ? screen_at(screens, *p) : nullptr;
    return s != nullptr && std::ranges::any_of(s->elements, [](const Element& e) {
               return tooltip_id(e) == EYECATCHER_SWITCH;
           });
}

// Does nothing unless the find page is the open panel. Without a default the entry is erased, so
// the page then has no choice stored.
void Ui::reset_find() {
    if (panel() != screen::VESKER_FIND) return;
    if (vesker_default)
        vesker_choice[screen::VESKER_FIND] = *vesker_default;
    else
        vesker_choice.erase(screen::VESKER_FIND);
}

bool Ui::army_shown() const {
    return army.has_value() && !army_dismissed.has_value();
}

// Only one side screen is shown, and the order of the tests is its priority: with `demolish` set,
// a selected building's screen gives way. While a ferry is being picked, its own screen steps
// aside and the later tests decide.
std::optional<std::size_t> Ui::side_screen() const {
    if (demolish) return screen::DEMOLISH;
    if (selected) return selected->screen;
    if (cargo) return screen::CARGO;
    if (ferry && !ferry_pick) return screen::FERRY;
    if (fleet) return screen::FLEET;
    if (army_shown() && vehicles.empty()) return army->variant == 1 ? screen::ARMY_SPECIALISTS : screen::ARMY;
    return std::nullopt;
}

// Every path gives a screen: the tutorial first, then the bar while the log is closed, then the
// log's windows. Whether that screen is loaded is left to `visible`.
std::optional<std::size_t> Ui::message_screen() const {
    // The first of the candidates (widest first) that fits beside the column, else the last one.
    const auto widest = [&](std::span<const std::size_t> candidates, float base) {
        for (std::size_t k = 0; k + 1 < candidates.size(); ++k) {
            const formats::Screen* s = screen_at(screens, candidates[k]);
            // `base` is width already taken by a neighbour: a help screen of 200 and a window of
            // 500 need 700 plus BOTTOM_LEFT. The last candidate is not measured, so a view that is
            // too narrow still gets a window.
            if (s != nullptr && base + float(s->width) + BOTTOM_LEFT <= view_size.first) return candidates[k];
        }
        return candidates.back();
    };
    if (tutorial) {
        static constexpr std::size_t DIALOGS[] = {screen::TUTORIAL_LARGE, screen::TUTORIAL_MEDIUM,
                                                  screen::TUTORIAL_SMALL};
        return widest(DIALOGS, 0);
    }
    if (!log_open) return screen::MESSAGE_BAR;
    const formats::Screen* help = help_screen ? screen_at(screens, *help_screen) : nullptr;
    static constexpr std::size_t WITH_HELP[] = {screen::MESSAGES_WIDE_HELP, screen::MESSAGES_MIDDLE_HELP,
                                                screen::MESSAGES_NARROW_HELP};
    static constexpr std::size_t ALONE[] = {screen::MESSAGES_WIDE, screen::MESSAGES_MIDDLE,
                                            screen::MESSAGES_NARROW};
    if (options.extended_help && help != nullptr) return widest(WITH_HELP, float(help->width));
    return widest(ALONE, 0);
}

// The list runs from bottom to top. `element_at` walks it backwards to find the topmost element,
// so moving a step here changes which screen wins a click as well as what covers what.
std::vector<Shown> Ui::visible() const {
    std::vector<Shown> out;
    const auto add = [&](std::size_t s, float x, std::optional<float> y = std::nullopt) {
        const formats::Screen* screen = screen_at(screens, s);
        // Screens that are not loaded are dropped, so each entry has a valid index; `element_at`,
        // `covers` and `press` index `screens` without a check because of it. Without a y the
        // screen's own top is used.
        if (screen != nullptr) out.push_back({s, x, y.value_or(float(screen->top))});
    };
    const auto side = side_screen();
    std::optional<std::size_t> tab;
    std::optional<std::size_t> page_panel;
    if (!side && open_menu) {
        if (*open_menu + screen::MENU_TABS_FIRST <= screen::MENU_TABS_LAST)
            tab = *open_menu + screen::MENU_TABS_FIRST;
        page_panel = panel();
    }
    // Asks for loaded screens and not just for an open menu: if neither tab nor page exists, the
    // status column moves up under the bar.
    const bool tab_shown = tab && screen_at(screens, *tab) != nullptr;
    const bool panel_shown = page_panel && screen_at(screens, *page_panel) != nullptr;

    // 1. The status column right under the main bar when nothing else is open.
    if (screens.size() > screen::STATUS_COLUMN) {
        const float y = side || tab_shown || panel_shown ? float(screens[screen::STATUS_COLUMN].top)
                                                         : float(screens[screen::MAIN].height);
        add(screen::STATUS_COLUMN, 0, y);
    }
    // 2. The side screen, or the menu's tabs and page.
    if (side) {
        add(*side, 0);
    } else {
        if (tab) add(*tab, 0);
        if (page_panel) add(*page_panel, 0);
    }
    // 3. Windows right of the column.
    if (selected) {
        if (storage_open && selected->screen == screen::STOREHOUSE_INFO) add(screen::STORAGE, COLUMN);
        if (yard_open && selected->makes_vehicles()) add(screen::YARD, COLUMN);
        // The range test keeps the closed value 255 from being added to ORDERS_FIRST. The building
        // must also have orders for this very bar.
        if (orders_screen <= 2 && selected->orders && selected->orders->bar == orders_screen)
            add(screen::ORDERS_FIRST + orders_screen, COLUMN);
    }
    if (eyecatchers_open()) add(screen::EYECATCHERS, COLUMN);
    if (army_shown() && !selected_building) {
        if (army_spells_open) add(screen::ARMY_SPELLS, COLUMN);
        if (army_moves_open) add(screen::ARMY_MOVES, COLUMN);
    }
    if (trade_open && selected && selected->trade)
        add(trade_partners ? screen::TRADE_STAGES : screen::TRADE_AMOUNTS, COLUMN);
    // 4. The bottom window.
    if (const auto bottom = message_screen()) {
        if (const formats::Screen* s = screen_at(screens, *bottom))
            out.push_back({*bottom, BOTTOM_LEFT, view_size.second - float(s->height)});
    }
    // 5. The tutorial marker.
    if (tutorial && tutorial->marker)
        add(screen::TUTORIAL_MARKER, tutorial->marker->first, tutorial->marker->second);
    // 6. The end banner.
    if (end_banner) {
        if (const formats::Screen* s = screen_at(screens, screen::END_BANNER)) {
            // Centred in the space right of the column. With 800 pixels there, a banner of 300
            // starts 250 right of the column's edge; one wider than the space is held at the edge
            // instead of sliding over the column.
            const float x =
                std::round(std::max((view_size.first - COLUMN - float(s->width)) * 0.5f, 0.0f) + COLUMN);
            add(screen::END_BANNER, x);
        }
    }
    // 7. The clock.
    if (clock_shown) add(screen::CLOCK, view_size.first - CLOCK_FROM_RIGHT);
    // 8. The main bar, topmost.
    add(screen::MAIN, 0, 0);
    return out;
}

// An element that does not exist counts as hidden. Where the data a rule needs is absent, the
// fleet, cargo and army rules hide nothing, whereas the orders and production buttons are hidden.
bool Ui::hidden(std::size_t screen, std::size_t element) const {
    const Element* e = element_of(screens, {screen, element});
    if (e == nullptr) return true;
    const std::uint16_t id = control_id(*e);
    switch (screen) {
        case screen::BUILDING_INFO:
            return element_id(*e) == element::ORDERS_BUTTON && !(selected && selected->orders);
        case screen::YARD_INFO:
            return element_id(*e) == element::CANCEL_VEHICLE && !(selected && selected->production);
        case screen::FLEET:
            return fleet && fleet_hidden(*fleet, id);
        case screen::CARGO:
            return cargo && cargo_hidden(*cargo, id);
        case screen::TRADE_STAGES:
            return partner_hidden(element);
        case screen::PLAYERS: {
            // Ids outside the player columns belong to no row and stay visible, as do the group
            // recipients, even if their ids fall into a column.
            const auto row = extras_row(id);
            if (!row || (id >= element::RECIPIENT_GROUP_FIRST && id <= element::RECIPIENT_GROUP_LAST))
                return false;
            const bool exists = *row < extras.rows.size();
            // `!exists` has to come first: it keeps the two row lookups behind it from reading
            // past the end of `extras.rows`. The local player and excluded ones cannot be picked
            // as recipients.
            if (id >= element::PLAYER_RECIPIENT_FIRST && id <= element::PLAYER_RECIPIENT_LAST)
                return !exists || extras.rows[*row].slot == local || extras.rows[*row].excluded;
            return !exists;
        }
        default:
            break;
    }
    if (screen::is_army(screen) && army) return army_hidden(screen, id);
    return false;
}

// Only elements with the Partner role are judged; others stay visible. A partner element needs a
// selected building with partners and a filled entry at its index.
bool Ui::partner_hidden(std::size_t element) const {
    const auto roles = trade_roles.find(screen::TRADE_STAGES);
    if (roles == trade_roles.end()) return false;
    const auto role = roles->second.find(element);
    if (role == roles->second.end() || role->second.kind != trade::RoleKind::Partner) return false;
    if (!selected || !selected->partners) return true;
    const auto& partners = *selected->partners;
    return role->second.index >= partners.size() || !partners[role->second.index].has_value();
}

// A rule that answers, even with false, outranks the mouse; hovering counts only when all of them
// stay silent. The open page's own state therefore is not disturbed by the pointer.
bool Ui::pressed(std::size_t screen, std::size_t element) const {
    const Element* e = element_of(screens, {screen, element});
    if (e == nullptr) return false;
    const bool is_hover = hovered == At{screen, element};
    if (screen == screen::MAIN) return main_bar_pressed(element, *e).value_or(is_hover);
    // The screens of the rules below are apart, so at most one of them speaks.
    std::optional<bool> own = menu_pressed(screen, element, *e);
    if (!own && selected && screen == selected->screen) own = building_pressed(element_id(*e));
    if (!own) own = building_window_pressed(screen, element);
    if (!own && screen::is_army(screen) && army) own = army_pressed(screen, control_id(*e));
    return own.value_or(is_hover);
}

std::optional<bool> Ui::main_bar_pressed(std::size_t element, const Element& e) const {
    if (e.kind == kind::BUTTON) {
        // Its place among the menu buttons, counted without building their list (asked every frame).
        const auto& els = screens[screen::MAIN].elements;
        // With a button, a plain element and a button, the third element has one button before it.
        // Its place is 1, and it is pressed while `open_menu` is 1.
        const auto place = std::count_if(els.begin(), els.begin() + std::ptrdiff_t(element),
                                         [](const Element& b) { return b.kind == kind::BUTTON; });
        return open_menu && std::size_t(place) == *open_menu;
    }
    if (e.kind == kind::SWITCH) {
        // The switch list and `toggles` share their order, so the position found is the index of
        // the state. A switch outside the list has no state and falls back to hovering.
        const auto k = std::ranges::find(element::MINIMAP_SWITCHES, element_id(e));
        if (k != element::MINIMAP_SWITCHES.end())
            return toggles[std::size_t(k - element::MINIMAP_SWITCHES.begin())];
    }
    return std::nullopt;
}

std::optional<At> Ui::element_at(float x, float y) const {
    const std::vector<Shown> shown = visible();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        const formats::Screen& s = screens[it->screen];
        // Later elements lie above earlier ones, so this loop runs backwards too. The condition
        // tests before it decrements, which lets the unsigned index end cleanly at 0 and skips an
        // empty screen.
        for (std::size_t i = s.elements.size(); i-- > 0;) {
            const Element& e = s.elements[i];
            if (!hittable(it->screen, e) || hidden(it->screen, i)) continue;
            const float left = it->x + float(e.x);
            const float top = it->y + float(e.y);
            // The right and bottom edges are excluded: an element at 10 with width 20 takes 10 up
            // to just under 30, so of two adjoining elements only one is hit.
            if (left <= x && x < left + float(e.width) && top <= y && y < top + float(e.height))
                return At{it->screen, i};
        }
    }
    return std::nullopt;
}

// Asks about screen areas, so empty space between elements counts too. The main bar counts only as
// wide as the column, whatever its screen's width.
bool Ui::covers(float x, float y) const {
    for (const Shown& s : visible()) {
        const formats::Screen& screen = screens[s.screen];
        const float width = s.screen == screen::MAIN ? COLUMN : float(screen.width);
        if (s.x <= x && x < s.x + width && s.y <= y && y < s.y + float(screen.height)) return true;
    }
    return false;
}

std::optional<std::pair<float, float>> Ui::minimap_cell(std::uint32_t width, float x, float y) {
    // Guards the division below, as a map without cells has no scale.
    if (width == 0) return std::nullopt;
    const float s = MINIMAP_SIZE / float(width);
    const float row = (y - MINIMAP_TOP) / s;
    // Each row shifts the map by half a cell. For a width of 320 a cell is half a pixel, so the
    // point (136, 88) gives row 160 and column 80 + 80 = 160.
    const float column = (x - MINIMAP_LEFT) / s + row * 0.5f;
    // The bound is on the column, not on x, so the valid stretch moves with the row: at y 88 and
    // width 320 it runs from x 56 to just under 216. The y test also keeps the row below `width`.
    if (y - MINIMAP_TOP >= 0 && y - MINIMAP_TOP < MINIMAP_SIZE && column >= 0 && column < float(width))
        return std::pair{column, row};
    return std::nullopt;
}

// True when the interface claims the point: an element, a minimap cell, or merely the area of a
// shown screen.
bool Ui::wants(std::uint32_t width, float x, float y) const {
    return element_at(x, y) || minimap_cell(width, x, y) || covers(x, y);
}

}  // namespace qx::ui
