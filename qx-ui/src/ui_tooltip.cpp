// The tooltip of the element under the pointer and the pointer's hover state.
#include "qx/ui/ui.hpp"

namespace qx::ui {

namespace {

bool inside(const Shown& s, const Element& e, float x, float y) {
    const float left = s.x + float(e.x), top = s.y + float(e.y);
    return left <= x && x < left + float(e.width) && top <= y && y < top + float(e.height);
}

}  // namespace

std::optional<std::string_view> Ui::usable(std::uint16_t id) const {
    const std::string_view t = text(id);
    if (t.empty()) return std::nullopt;
    return t;
}

std::optional<std::string_view> Ui::tooltip_at(std::size_t screen, std::size_t element) const {
    const Element* e = element_of(screens, {screen, element});
    if (e == nullptr) return std::nullopt;
    // 2. A cargo row tells its good.
    if (screen == 41) {
        const std::uint16_t id = control_id(*e);
        if (id >= 1734 && id <= 1748) {
            const std::size_t row = id - 1734u;
            if (!cargo || row >= cargo->rows.size() || cargo->rows[row].second == 0 ||
                row >= cargo_icons.size() || !cargo_icons[row].second)
                return std::nullopt;
            return usable(*cargo_icons[row].second);
        }
    }
    // 4. The element's own tooltip.
    return usable(tooltip_id(*e));
}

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
        tooltip = hovered;
        return tooltip_at(hovered->first, hovered->second);
    }
    // Not on a button: any shown element with a tooltip under the pointer, topmost first.
    const std::vector<Shown> shown = visible();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        const auto& els = screens[it->screen].elements;
        for (std::size_t i = els.size(); i-- > 0;) {
            if (hidden(it->screen, i) || !inside(*it, els[i], x, y) || !usable(tooltip_id(els[i]))) continue;
            tooltip = At{it->screen, i};
            return tooltip_at(it->screen, i);
        }
    }
    tooltip.reset();
    return std::nullopt;
}

}  // namespace qx::ui
