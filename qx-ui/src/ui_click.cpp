// The meaning of a click: the ordered rules of the click dispatch, and the main bar's and the message log's
// own clicks. Each panel's clicks live with the panel: the selected building and its windows in
// input_building.cpp, the vehicle and army panels in input_units.cpp, the menus' pages in input_menus.cpp.
// A click changes the interface's state, asks for a sound and may build a command (with player 0; the
// application stamps the local player).
#include <algorithm>

#include "ids.hpp"
#include "qx/ui/ui.hpp"

namespace qx::ui {

// The rules are tried in this order; the first whose screen is hit and whose panel is shown answers.
std::optional<Action> Ui::click_inner(std::uint32_t width, float x, float y, std::optional<At> hit) {
    // 1. The end banner ends the game.
    if (hit && hit->first == screen::END_BANNER) return action::EndGame{};
    // 2. No element: the minimap, a covering screen or the map.
    if (!hit) {
        if (const auto cell = minimap_cell(width, x, y)) return action::Jump{cell->first, cell->second};
        if (covers(x, y)) return action::Consumed{};
        return std::nullopt;
    }
    const auto [s, index] = *hit;
    const Element& e = screens[s].elements[index];
    const std::uint16_t control = control_id(e);
    // 3. The main bar (what it does not take falls through).
    if (s == screen::MAIN)
        if (auto answer = main_bar_click(index, e)) return answer;
    // 4 to 6. The side panels of a selection and the demolish confirmation.
    if (s == screen::FERRY && ferry) return ferry_click(control);
    if (s == screen::DEMOLISH && demolish) return demolish_click(control);
    if (screen::is_army(s) && army_shown()) return army_click(s, control);
    // 7 and 8. The storage and yard windows.
    if (s == screen::STORAGE && selected) return storage_click(index);
    if (s == screen::YARD && selected && selected->makes_vehicles()) return yard_click(index);
    // 9 and 10. The vehicles.
    if (s == screen::FLEET && fleet) return fleet_click(control);
    if (s == screen::CARGO && cargo) return cargo_click(control);
    // 11 and 12. The trade windows.
    if ((s == screen::TRADE_AMOUNTS || s == screen::TRADE_STAGES) && selected && selected->trade)
        return trade_click(s, index);
    // 13. The orders windows.
    if (screen::is_orders(s) && selected && selected->orders) return orders_click(*hit, x);
    // 14. The selected building's information screen.
    if (selected && s == selected->screen) return building_click(index, e);
    // 15. The message bar opens the log.
    if (s == screen::MESSAGE_BAR) {
        log_open = true;
        pending_sound = SUB;
        return action::Consumed{};
    }
    // 16. The message window.
    if (auto answer = message_click(*hit)) return answer;
    // 17 and 18. The open menu's screens.
    if (auto answer = panel_click(s, index, e, x)) return answer;
    // 19. Anything else.
    return action::Consumed{};
}

std::optional<Action> Ui::main_bar_click(std::size_t index, const Element& e) {
    if (e.kind == kind::BUTTON) return menu_button(index);
    if (e.kind != kind::SWITCH) return std::nullopt;
    const auto k = std::ranges::find(element::MINIMAP_SWITCHES, element_id(e));
    if (k == element::MINIMAP_SWITCHES.end()) return std::nullopt;
    bool& on = toggles[std::size_t(k - element::MINIMAP_SWITCHES.begin())];
    on = !on;
    toggles_changed = true;
    pending_sound = SUB;
    return action::Consumed{};
}

std::optional<Action> Ui::menu_button(std::size_t element) {
    const std::vector<std::size_t> buttons = menu_buttons();
    const auto it = std::ranges::find(buttons, element);
    const std::optional<std::uint8_t> j =
        it == buttons.end() ? std::nullopt : std::optional(static_cast<std::uint8_t>(it - buttons.begin()));
    if (open_menu) {
        if (!j)
            open_menu.reset();
        else if (*j != *open_menu)
            open_menu = *j;
        else if (!selected_building && !army_shown())
            open_menu.reset();
    } else if (j) {
        open_menu = *j;
    }
    if (army) {
        army_dismissed = units;
        army_mode = army_moves_open = army_spells_open = false;
    }
    page = 0;
    reset_find();
    select(std::nullopt);
    pending_sound = MAIN;
    return action::Consumed{};
}

std::optional<Action> Ui::message_click(At at) {
    const auto role = message_roles.find(at);
    if (role == message_roles.end()) return std::nullopt;
    switch (role->second.kind) {
        case messages::RoleKind::Line: {
            const std::size_t row = role->second.row;
            if (row < message_rows.size() && message_rows[row] && *message_rows[row] < log.entries().size()) {
                const messages::Entry& entry = log.entries()[*message_rows[row]];
                if (!entry.colour) return action::Jump{float(entry.x), float(entry.y)};
            }
            return action::Consumed{};
        }
        case messages::RoleKind::Older:
            log.scroll(-1);
            break;
        case messages::RoleKind::Newer:
            log.scroll(1);
            break;
        case messages::RoleKind::Close:
            log_open = false;
            log.chat.reset();
            break;
        default:
            return action::Consumed{};
    }
    pending_sound = SUB;
    return action::Consumed{};
}

std::optional<Action> Ui::start_drag(At track, float x) {
    dragging = track;
    if (auto moved = drag(x)) return moved;
    return action::Consumed{};
}

}  // namespace qx::ui
