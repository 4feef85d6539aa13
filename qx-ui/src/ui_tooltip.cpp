// The tooltip of the element under the pointer and the pointer's hover state.
#include "ids.hpp"
#include "qx/ui/ui.hpp"

namespace qx::ui {

namespace {

// The left and top edges count and the right and bottom ones do not, so of two elements side by
// side just one holds the shared border. With the screen at x 100, an element at 10 and a width of
// 20, x from 110 up to but not including 130 is inside. A width or height of 0 holds no point.
bool inside(const Shown& s, const Element& e, float x, float y) {
    const float left = s.x + float(e.x), top = s.y + float(e.y);
    return left <= x && x < left + float(e.width) && top <= y && y < top + float(e.height);
}

}  // namespace

// Turns an empty text into no value, so that callers have a single test for "nothing to show".
std::optional<std::string_view> Ui::usable(std::uint16_t id) const {
    const std::string_view t = text(id);
    if (t.empty()) return std::nullopt;
    return t;
}

std::optional<std::string_view> Ui::own_tooltip(const Element& e) const {
    // Text 0 is the table's placeholder: an element without a tooltip names it.
    const std::uint16_t id = tooltip_id(e);
    return id == 0 ? std::nullopt : usable(id);
}

// Gives an id only for the picture element on the selected building's own screen, and only while a
// vehicle is in production. An id of 0 is passed on as it is, and tooltip_at turns it into no
// tooltip.
std::optional<std::uint16_t> Ui::production_text(std::size_t screen, std::size_t element) const {
    const auto role = info_roles.images.find({screen, element});
    if (role == info_roles.images.end() || role->second.kind != info::ImageKind::Picture) return std::nullopt;
    if (!selected || selected->screen != screen || !selected->production) return std::nullopt;
    return selected->production_picture.text;
}

// Kept apart from order_row_text because tooltip_at must tell an element that is no row from a row
// whose good has no name.
bool Ui::order_row(std::size_t screen, std::size_t element) const {
    const auto role = goods.roles.find({screen, element});
    return role != goods.roles.end() && role->second.kind == goods::RoleKind::Row;
}

std::optional<std::uint16_t> Ui::order_row_text(std::size_t screen, std::size_t element) const {
    const auto role = goods.roles.find({screen, element});
    if (role == goods.roles.end() || role->second.kind != goods::RoleKind::Row) return std::nullopt;
    // The index comes from the element's role, while the list of rows can be shorter, so a row
    // element past its end names nothing.
    if (role->second.index >= goods.rows.size()) return std::nullopt;
    const auto name = goods.name_texts.find(goods.rows[role->second.index].first);
    if (name == goods.name_texts.end()) return std::nullopt;
    return name->second;
}

// The first case that applies decides, even when it finds no text. The element's own tooltip is
// reached only if no earlier case claimed the element.
std::optional<std::string_view> Ui::tooltip_at(std::size_t screen, std::size_t element) const {
    const Element* e = element_of(screens, {screen, element});
    if (e == nullptr) return std::nullopt;
    // 1. The picture of the vehicle being made names it.
    if (const auto text = production_text(screen, element)) return *text == 0 ? std::nullopt : usable(*text);
    // 2. A cargo row tells its good.
    if (screen == screen::CARGO) {
        const std::uint16_t id = control_id(*e);
        if (id >= element::CARGO_ICON_FIRST && id <= element::CARGO_ICON_LAST) {
            const std::size_t row = id - element::CARGO_ICON_FIRST;
            // The icons are built from the cargo rows in the same order, so one index serves both
            // lists. For example, the id CARGO_ICON_FIRST + 2 reads row 2 of each.
            if (!cargo || row >= cargo->rows.size() || row >= cargo_icons.size() || !cargo_icons[row].second)
                return std::nullopt;
            const auto& [first, amount] = cargo->rows[row];
            // A row with amount 0 still names its good if that good is not 0 and the cargo has its
            // needed part set.
            if (amount == 0 && (first == 0 || !cargo->needed)) return std::nullopt;
            return usable(*cargo_icons[row].second);
        }
    }
    // 3. A transport row names its good.
    if (order_row(screen, element)) {
        const auto text = order_row_text(screen, element);
        return text ? usable(*text) : std::nullopt;
    }
    // 4. The element's own tooltip.
    return own_tooltip(*e);
}

// Records the pointer and sets the hovered and tooltip elements along with the returned text.
// Without a point all three are cleared, so nothing from an earlier position stays behind.
std::optional<std::string_view> Ui::hover(std::optional<std::pair<float, float>> point) {
    pointer = point;
    if (!point) {
        hovered.reset();
        tooltip.reset();
        return std::nullopt;
    }
    const auto [x, y] = *point;
    hovered = element_at(x, y);
    if (hovered) {
        // A hovered button ends the search even if it has no text, so nothing beneath it can
        // answer in its place.
        tooltip = hovered;
        return tooltip_at(hovered->first, hovered->second);
    }
    // Not on a button: the picture of a vehicle being made, else any shown element with a tooltip under
    // the pointer, topmost first.
    const std::vector<Shown> shown = visible();
    const auto first_icon = [&]() -> std::optional<At> {
        for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
            if (it->screen != screen::YARD_INFO) continue;
            const auto& els = screens[it->screen].elements;
            // Counts down without wrapping below zero: three elements are visited as 2, 1, 0, and
            // an empty list is not entered.
            for (std::size_t i = els.size(); i-- > 0;)
                if (!hidden(it->screen, i) && els[i].kind == kind::ICON && inside(*it, els[i], x, y))
                    return At{it->screen, i};
        }
        return std::nullopt;
    };
    // Only the topmost icon under the pointer is tried here. If it is not the production picture,
    // the general search below takes over.
    if (const auto icon = first_icon(); icon && production_text(icon->first, icon->second)) {
        tooltip = icon;
        return tooltip_at(icon->first, icon->second);
    }
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        const auto& els = screens[it->screen].elements;
        for (std::size_t i = els.size(); i-- > 0;) {
            // Elements without a tooltip of their own are passed over, so one lying beneath them
            // can still answer.
            if (hidden(it->screen, i) || !inside(*it, els[i], x, y) || !own_tooltip(els[i])) continue;
            tooltip = At{it->screen, i};
            return tooltip_at(it->screen, i);
        }
    }
    tooltip.reset();
    return std::nullopt;
}

}  // namespace qx::ui
