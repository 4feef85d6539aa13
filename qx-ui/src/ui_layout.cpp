// Which screens are shown and where, which of their elements are hidden or pressed, and what lies under a
// point: the one set of rules that drawing and input share.
#include <algorithm>
#include <cmath>

#include "qx/ui/ui.hpp"

namespace qx::ui {

namespace {

constexpr std::size_t NO_PAGE = SIZE_MAX;

// The panel screen of (menu, page); NO_PAGE outside the table.
std::size_t page_screen(std::uint8_t menu, std::size_t page, bool economy_goals) {
    static constexpr std::size_t PAGES[6][5] = {
        {9, 10, 11, 12, 13},
        {31, 32, 30, 29, NO_PAGE},
        {27, 26, 25, NO_PAGE, NO_PAGE},
        {28, 75, 76, NO_PAGE, NO_PAGE},
        {36, 37, 38, 39, NO_PAGE},
        {33, 35, 58, 34, NO_PAGE},
    };
    if (menu >= 6 || page >= 5) return NO_PAGE;
    if (menu == 5 && page == 1 && economy_goals) return 77;
    return PAGES[menu][page];
}

bool army_screen(std::size_t s) {
    return s == 44 || s == 45 || s == 55 || s == 56;
}

// The row of the extras panel a control id of screen 58 stands for.
std::optional<std::size_t> extras_row(std::uint16_t id) {
    for (const int first : {570, 579, 590, 598})
        if (int{id} >= first && int{id} < first + 8) return static_cast<std::size_t>(id - first);
    return std::nullopt;
}

bool hittable(std::size_t screen, const Element& e) {
    switch (e.kind) {
        case 0:
        case kind::SWITCH:
        case kind::BUTTON:
        case kind::BUILD:
        case 17:
            return true;
        case kind::TRACK:
            return screen == 26 || screen == 37 || screen == 38 || screen == 46;
        case 19:
            if (screen >= 60 && screen <= 65) return control_id(e) != 969;
            return screen == 66 || screen == 68 || screen == 70 || screen == 33;
        case 20:
            return screen == 33;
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

std::vector<std::size_t> Ui::tab_buttons(std::size_t screen) const {
    std::vector<std::size_t> out;
    const formats::Screen* s = screen_at(screens, screen);
    if (s == nullptr) return out;
    for (std::size_t i = 0; i < s->elements.size(); ++i)
        if (s->elements[i].kind == kind::BUTTON) out.push_back(i);
    std::ranges::stable_sort(out, {}, [&](std::size_t i) { return s->elements[i].x; });
    return out;
}

std::vector<std::size_t> Ui::menu_buttons() const {
    std::vector<std::size_t> out;
    const formats::Screen* s = screen_at(screens, 0);
    if (s == nullptr) return out;
    for (std::size_t i = 0; i < s->elements.size(); ++i)
        if (s->elements[i].kind == kind::BUTTON) out.push_back(i);
    return out;
}

bool Ui::eyecatchers_open() const {
    if (!eyecatchers || selected_building || cargo || open_menu != 0) return false;
    const auto p = panel();
    const formats::Screen* s = p ? screen_at(screens, *p) : nullptr;
    return s != nullptr && std::ranges::any_of(s->elements, [](const Element& e) {
               return tooltip_id(e) == EYECATCHER_SWITCH;
           });
}

void Ui::reset_find() {
    if (panel() != 29) return;
    if (vesker_default)
        vesker_choice[29] = *vesker_default;
    else
        vesker_choice.erase(29);
}

bool Ui::army_shown() const {
    return army.has_value() && !army_dismissed.has_value();
}

std::optional<std::size_t> Ui::side_screen() const {
    if (demolish) return 43;
    if (selected) return selected->screen;
    if (cargo) return 41;
    if (ferry && !ferry_pick) return 42;
    if (fleet) return 40;
    if (army_shown() && vehicles.empty()) return army->variant == 1 ? 44 : 45;
    return std::nullopt;
}

std::optional<std::size_t> Ui::message_screen() const {
    if (tutorial) {
        for (const std::size_t s : {70u, 68u}) {
            const formats::Screen* screen = screen_at(screens, s);
            if (screen != nullptr && float(screen->width) + 209 <= view_size.first) return s;
        }
        return 66;
    }
    if (!log_open) return 59;
    const formats::Screen* help = help_screen ? screen_at(screens, *help_screen) : nullptr;
    const bool with_help = options.extended_help && help != nullptr;
    const std::array<std::size_t, 3> candidates =
        with_help ? std::array<std::size_t, 3>{64, 62, 60} : std::array<std::size_t, 3>{65, 63, 61};
    const float base = with_help ? float(help->width) : 0.0f;
    for (std::size_t k = 0; k + 1 < candidates.size(); ++k) {
        const formats::Screen* screen = screen_at(screens, candidates[k]);
        if (screen != nullptr && base + float(screen->width) + 209 <= view_size.first) return candidates[k];
    }
    return candidates.back();
}

std::vector<Shown> Ui::visible() const {
    std::vector<Shown> out;
    const auto add = [&](std::size_t s, float x, std::optional<float> y = std::nullopt) {
        const formats::Screen* screen = screen_at(screens, s);
        if (screen != nullptr) out.push_back({s, x, y.value_or(float(screen->top))});
    };
    const auto side = side_screen();
    std::optional<std::size_t> tab;
    std::optional<std::size_t> page_panel;
    if (!side && open_menu) {
        if (*open_menu + 3u <= 8u) tab = *open_menu + 3u;
        page_panel = panel();
    }
    const bool tab_shown = tab && screen_at(screens, *tab) != nullptr;
    const bool panel_shown = page_panel && screen_at(screens, *page_panel) != nullptr;

    // 1. The status column right under the main bar when nothing else is open.
    if (screens.size() > 1) {
        const float y = side || tab_shown || panel_shown ? float(screens[1].top) : float(screens[0].height);
        add(1, 0, y);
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
        if (storage_open && selected->screen == 23) add(50, COLUMN);
        if (yard_open && selected->yard_kind <= 1) add(51, COLUMN);
        if (orders_screen <= 2 && selected->orders && selected->orders->bar == orders_screen)
            add(46u + orders_screen, COLUMN);
    }
    if (eyecatchers_open()) add(52, COLUMN);
    if (army_shown() && !selected_building) {
        if (army_spells_open) add(56, COLUMN);
        if (army_moves_open) add(55, COLUMN);
    }
    if (trade_open && selected && selected->trade) add(trade_partners ? 54 : 53, COLUMN);
    // 4. The bottom window.
    if (const auto bottom = message_screen()) {
        if (const formats::Screen* s = screen_at(screens, *bottom))
            out.push_back({*bottom, 209, view_size.second - float(s->height)});
    }
    // 5. The tutorial marker.
    if (tutorial && tutorial->marker) add(57, tutorial->marker->first, tutorial->marker->second);
    // 6. The end banner.
    if (end_banner) {
        if (const formats::Screen* s = screen_at(screens, 72)) {
            const float x =
                std::round(std::max((view_size.first - COLUMN - float(s->width)) * 0.5f, 0.0f) + COLUMN);
            add(72, x);
        }
    }
    // 7. The clock.
    if (clock_shown) add(74, view_size.first - 104);
    // 8. The main bar, topmost.
    add(0, 0, 0);
    return out;
}

bool Ui::hidden(std::size_t screen, std::size_t element) const {
    const Element* e = element_of(screens, {screen, element});
    if (e == nullptr) return true;
    const std::uint16_t id = control_id(*e);
    switch (screen) {
        case 19:
            return element_id(*e) == 1457 && !(selected && selected->orders);
        case 24:
            return element_id(*e) == 2235 && !(selected && selected->production);
        case 40:
            if (!fleet) return false;
            if (id == 1762) return (*fleet)[1] == 0;
            if (id == 1763) return (*fleet)[2] == 0;
            if (id == 1764) return (*fleet)[0] == 0;
            if (id == 1765) return (*fleet)[0] != 1;
            return false;
        case 41: {
            if (!cargo) return false;
            if ((id >= 1718 && id <= 1732) || (id >= 1734 && id <= 1748)) {
                const std::size_t k = id >= 1734 ? id - 1734u : id - 1718u;
                if (k >= cargo->slots.size()) return true;
                const cargo::Slot& slot = cargo->slots[k];
                return !(slot.second || (slot.first && cargo->founder));
            }
            if (id == 1733 || id == 1749 || id == 1751) return !cargo->founder;
            if (id == 1750) return !cargo->show_1750;
            if (id == 1752) return !cargo->show_1752;
            return id == 1717;
        }
        case 54: {
            const auto roles = trade_roles.find(54);
            if (roles == trade_roles.end()) return false;
            const auto role = roles->second.find(element);
            if (role == roles->second.end() || role->second.kind != trade::RoleKind::Partner) return false;
            if (!selected || !selected->partners) return true;
            const auto& partners = *selected->partners;
            return role->second.index >= partners.size() || !partners[role->second.index].has_value();
        }
        case 58: {
            const auto row = extras_row(id);
            if (!row) return false;
            if (id >= 587 && id <= 589) return false;
            const bool exists = *row < extras.rows.size();
            if (id >= 579 && id <= 586)
                return !exists || extras.rows[*row].slot == local || extras.rows[*row].excluded;
            return !exists;
        }
        default:
            break;
    }
    if (army_screen(screen) && army) {
        const auto role = army::role(screen, id);
        if (!role) return false;
        if (role->role >= 15 && role->role <= 17)
            return role->value >= army->usable.size() || !army->usable[role->value];
        if (role->role == 5) return army->priests == 0;
        return role->role == 6;
    }
    return false;
}

bool Ui::pressed(std::size_t screen, std::size_t element) const {
    const Element* e = element_of(screens, {screen, element});
    if (e == nullptr) return false;
    const bool is_hover = hovered == At{screen, element};
    const std::uint16_t id = control_id(*e);
    const std::uint16_t eid = element_id(*e);

    if (screen == 0) {
        if (e->kind == kind::BUTTON) {
            // Its place among the menu buttons, counted without building their list (asked every frame).
            const auto& els = screens[0].elements;
            const auto place = std::count_if(els.begin(), els.begin() + std::ptrdiff_t(element),
                                             [](const Element& b) { return b.kind == kind::BUTTON; });
            return open_menu && std::size_t(place) == *open_menu;
        }
        if (e->kind == kind::SWITCH) {
            static constexpr std::uint16_t SWITCHES[4] = {1880, 1886, 1884, 1882};
            for (std::size_t k = 0; k < 4; ++k)
                if (eid == SWITCHES[k]) return toggles[k];
        }
        return is_hover;
    }
    if (open_menu && *open_menu + 3u == screen && screen <= 8) {
        if (e->kind != kind::BUTTON) return is_hover;
        // Its place among the tabs ordered by x (ties in element order), counted without sorting them.
        const auto& els = screens[screen].elements;
        std::size_t place = 0;
        for (std::size_t i = 0; i < els.size(); ++i)
            if (els[i].kind == kind::BUTTON && (els[i].x < e->x || (els[i].x == e->x && i < element))) ++place;
        return place == page;
    }
    if (screen == 58 && id >= 579 && id <= 586) {
        const std::size_t row = id - 579u;
        return row < extras.rows.size() && extras.rows[row].slot != local && !extras.rows[row].excluded &&
               ((extras.recipients >> row) & 1u) != 0;
    }
    if (selected && screen == selected->screen) {
        const std::uint16_t orders_button = selected->orders && selected->orders->bar == 2 ? 1348 : 1457;
        switch (eid) {
            case 1358:
            case 1527:
                return work_area_mode;
            case 1437:
                return selected->priority;
            case 1511:
                return storage_open;
            case 1515:
                return selected->stopped;
            case 1517:
                return trade_latch;
            case 1521:
                return trade_open && trade_partners;
            case 2332:
                return trade_open && !trade_partners;
            case 2243:
                return yard_open;
            default:
                break;
        }
        if (eid == orders_button && selected->orders) return orders_screen == selected->orders->bar;
    }
    if (screen >= 46 && screen <= 48) {
        if (const auto role = orders_roles.find({screen, element}); role != orders_roles.end()) {
            const orders::Bar bar = static_cast<orders::Bar>(screen - 46);
            if (role->second.kind == orders::RoleKind::Product) {
                const auto choice = order_choices.find(bar);
                return choice != order_choices.end() && choice->second == role->second.item;
            }
            if (role->second.kind == orders::RoleKind::Auto)
                return selected && selected->orders && selected->orders->auto_;
        }
    }
    if (screen == 37) {
        if (const auto role = sound_roles.find(element);
            role != sound_roles.end() && role->second.kind == sound::RoleKind::Toggle) {
            switch (role->second.index) {
                case 0:
                    return audio.sfx;
                case 1:
                    return audio.music;
                case 2:
                    return audio.own_music;
                default:
                    return audio.voice;
            }
        }
    }
    if (const auto role = option_roles.find({screen, element}); role != option_roles.end())
        return role->second.selected(options);
    if (const auto role = goods.roles.find({screen, element}); role != goods.roles.end()) {
        if (role->second.kind == goods::RoleKind::LocalToggle) return !goods.local_only;
        if (role->second.kind == goods::RoleKind::GoodButton) return goods.selected == role->second.key;
    }
    if (const auto role = statistic.roles.find({screen, element}); role != statistic.roles.end())
        if (const auto p = statistic.pressed(screen, role->second)) return *p;
    if (const auto button = vesker_buttons.find({screen, element}); button != vesker_buttons.end()) {
        const veskers::Button& b = button->second;
        if (b.kind == veskers::ButtonKind::Choose || b.kind == veskers::ButtonKind::ChooseOnly) {
            const auto choice = vesker_choice.find(screen);
            return choice != vesker_choice.end() && choice->second == b.key;
        }
        if (b.kind == veskers::ButtonKind::Local) return !vesker_local;
    }
    if ((screen >= 9 && screen <= 13) || screen == 52) {
        if (tooltip_id(*e) == EYECATCHER_SWITCH) return eyecatchers_open();
        if (e->kind == kind::BUILD && placing && placing->first == tooltip_id(*e)) return true;
    }
    if (army_screen(screen) && army) {
        if (const auto role = army::role(screen, id)) {
            switch (role->role) {
                case 5:
                    return army_spells_open;
                case 7:
                    return army_moves_open;
                case 10:
                    return army_pick;
                case 15:
                    return army_mode && army_mode_kind == role->value;
                default:
                    break;
            }
        }
    }
    if (screen == 50 && selected) {
        if (const auto it = selected->storage.find(element); it != selected->storage.end())
            return it->second.second;
    }
    if (screen == 51) {
        if (const auto role = yard_roles.find(element);
            role != yard_roles.end() && role->second.kind == yard::RoleKind::VehicleRow)
            return yard_slot == role->second.index;
    }
    if (screen == 53 || screen == 54) {
        if (const auto roles = trade_roles.find(screen); roles != trade_roles.end()) {
            if (const auto role = roles->second.find(element); role != roles->second.end()) {
                const trade::Role& r = role->second;
                if (r.kind == trade::RoleKind::Group) return r.index == trade_group;
                if (r.kind == trade::RoleKind::Slot && screen == 53 && trade_pick && selected &&
                    selected->trade) {
                    const auto goods_of = trade::group_goods(selected->trade->race, trade_group);
                    return r.index < goods_of.size() && goods_of[r.index] == *trade_pick;
                }
                if (r.kind == trade::RoleKind::Partner) {
                    if (!selected || !selected->partners || r.index >= selected->partners->size())
                        return false;
                    return (*selected->partners)[r.index].value_or(false);
                }
            }
        }
    }
    return is_hover;
}

std::optional<At> Ui::element_at(float x, float y) const {
    const std::vector<Shown> shown = visible();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        const formats::Screen& s = screens[it->screen];
        for (std::size_t i = s.elements.size(); i-- > 0;) {
            const Element& e = s.elements[i];
            if (!hittable(it->screen, e) || hidden(it->screen, i)) continue;
            const float left = it->x + float(e.x);
            const float top = it->y + float(e.y);
            if (left <= x && x < left + float(e.width) && top <= y && y < top + float(e.height))
                return At{it->screen, i};
        }
    }
    return std::nullopt;
}

bool Ui::covers(float x, float y) const {
    for (const Shown& s : visible()) {
        const formats::Screen& screen = screens[s.screen];
        const float width = s.screen == 0 ? COLUMN : float(screen.width);
        if (s.x <= x && x < s.x + width && s.y <= y && y < s.y + float(screen.height)) return true;
    }
    return false;
}

bool Ui::wants(std::uint32_t width, float x, float y) const {
    if (element_at(x, y)) return true;
    if (width > 0) {
        const float s = 160.0f / float(width);
        const float row = (y - 8) / s;
        const float column = (x - 96) / s + row / 2;
        if (y - 8 >= 0 && y - 8 < 160 && column >= 0 && column < float(width)) return true;
    }
    return covers(x, y);
}

}  // namespace qx::ui
