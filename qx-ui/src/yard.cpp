#include "qx/ui/yard.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace qx::ui::yard {

namespace {

constexpr std::size_t YARD = 51;
constexpr std::uint8_t BUTTON = 2, TEXT = 4, COST_COLOUR = 9;
constexpr std::uint16_t ROW_WIDTH = 100;

}  // namespace

Roles roles(const Screens& screens) {
    Roles out;
    const formats::Screen* s = screen_at(screens, YARD);
    if (s == nullptr) return out;
    const auto& els = s->elements;
    static constexpr std::pair<std::uint16_t, std::int8_t> STEPS[] = {{2223, -1}, {2225, 1},   {2227, -5},
                                                                      {2229, 5},  {2241, 100}, {2251, 0}};
    for (std::size_t i = 0; i < els.size(); ++i)
        for (const auto& [id, step] : STEPS)
            if (element_id(els[i]) == id) out[i] = Role{RoleKind::OrderStep, 0, step};
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < els.size(); ++i)
        if (els[i].kind == BUTTON && els[i].width >= ROW_WIDTH) rows.push_back(i);
    std::ranges::stable_sort(rows, {}, [&](std::size_t i) { return els[i].y; });
    for (std::size_t r = 0; r < rows.size() && r < 3; ++r) {
        const auto row = static_cast<std::uint8_t>(r);
        out[rows[r]] = Role{RoleKind::VehicleRow, row, 0};
        const int bottom = int{els[rows[r]].y} + int{els[rows[r]].height};
        for (std::size_t i = 0; i < els.size(); ++i)
            if (els[i].kind == TEXT && std::abs(int{els[i].y} - bottom) <= 4) {
                out[i] = Role{RoleKind::RowCount, row, 0};
                break;
            }
    }
    std::vector<std::size_t> costs;
    for (std::size_t i = 0; i < els.size(); ++i)
        if (els[i].kind == TEXT && colour_index(els[i]) == COST_COLOUR) costs.push_back(i);
    std::ranges::stable_sort(costs, {}, [&](std::size_t i) { return els[i].x; });
    for (std::size_t c = 0; c < costs.size() && c < 2; ++c)
        out[costs[c]] = Role{RoleKind::Cost, static_cast<std::uint8_t>(c), 0};
    return out;
}

}  // namespace qx::ui::yard
