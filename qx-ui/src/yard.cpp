/*
 * Assigns roles to the elements of the yard screen and picks the picture of a vehicle kind.
 * `roles` finds the elements by id, size, position and colour; `picture` then needs its result to
 * locate the row of the kind. Vehicle kinds 4 and 5 take their image from a table by race, the
 * others from the row element itself.
 */
#include "qx/ui/yard.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace qx::ui::yard {

namespace {

constexpr std::size_t YARD = 51;
constexpr std::uint8_t COST_COLOUR = 9;
constexpr std::uint16_t ROW_WIDTH = 100;

// Indexed by race, then row. Race 3 has only zeros, the same answer `hall_row` gives for indices
// out of range.
constexpr std::pair<std::uint16_t, std::uint16_t> HALL[5][2] = {{{612, 608}, {609, 615}},
                                                                {{970, 963}, {971, 973}},
                                                                {{984, 977}, {987, 986}},
                                                                {{0, 0}, {0, 0}},
                                                                {{1015, 1014}, {1011, 1010}}};

// The yard row of each vehicle kind 1 to 5: shipyard rows for ships, vehicle hall rows for the others.
constexpr std::uint8_t ROW_OF_KIND[6] = {0, 0, 2, 1, 0, 1};

}  // namespace

// `picture` uses the first of the two images. Race 0 with row 1 gives {609, 615}.
std::pair<std::uint16_t, std::uint16_t> hall_row(std::uint8_t race, std::size_t row) {
    if (race >= 5 || row >= 2) return {0, 0};
    return HALL[race][row];
}

std::optional<Picture> picture(const Screens& screens, const Roles& roles, std::uint8_t race,
                               std::uint8_t vehicle_kind) {
    // Also guards `ROW_OF_KIND`, whose entry 0 is only a filler.
    if (vehicle_kind == 0 || vehicle_kind > 5) return std::nullopt;
    const formats::Screen* s = screen_at(screens, YARD);
    if (s == nullptr) return std::nullopt;
    const std::uint8_t row = ROW_OF_KIND[vehicle_kind];
    for (const auto& [element, role] : roles) {
        // The index is checked against the screen because the roles are passed in separately and
        // could come from another layout.
        if (role.kind != RoleKind::VehicleRow || role.index != row || element >= s->elements.size()) continue;
        const Element& e = s->elements[element];
        // Kind 5 of race 1 is in row 1 and gets image 971; kind 2 is in row 2 and keeps the
        // element's own image. The tooltip comes from the element in both cases.
        const std::uint16_t image = vehicle_kind >= 4 ? hall_row(race, row).first : e.image;
        return Picture{image, tooltip_id(e)};
    }
    return std::nullopt;
}

// Later steps overwrite earlier ones: a text that matches both as a row count and as a cost ends
// up as a cost. A missing screen gives no roles.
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
    // Wide buttons are taken as vehicle rows, numbered from top to bottom; only the first three
    // get a role. The width limit keeps the small step buttons out.
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < els.size(); ++i)
        if (els[i].kind == kind::BUTTON && els[i].width >= ROW_WIDTH) rows.push_back(i);
    std::ranges::stable_sort(rows, {}, [&](std::size_t i) { return els[i].y; });
    for (std::size_t r = 0; r < rows.size() && r < 3; ++r) {
        const auto row = static_cast<std::uint8_t>(r);
        out[rows[r]] = Role{RoleKind::VehicleRow, row, 0};
        const int bottom = int{els[rows[r]].y} + int{els[rows[r]].height};
        // The count of a row is the first text whose top lies within 4 pixels of the button's
        // bottom edge: for y 100 and height 40, from 136 to 144.
        for (std::size_t i = 0; i < els.size(); ++i)
            if (els[i].kind == kind::TEXT && std::abs(int{els[i].y} - bottom) <= 4) {
                out[i] = Role{RoleKind::RowCount, row, 0};
                break;
            }
    }
    // The two leftmost texts in the cost colour become cost 0 and cost 1, whatever their order in
    // the element list.
    std::vector<std::size_t> costs;
    for (std::size_t i = 0; i < els.size(); ++i)
        if (els[i].kind == kind::TEXT && colour_index(els[i]) == COST_COLOUR) costs.push_back(i);
    std::ranges::stable_sort(costs, {}, [&](std::size_t i) { return els[i].x; });
    for (std::size_t c = 0; c < costs.size() && c < 2; ++c)
        out[costs[c]] = Role{RoleKind::Cost, static_cast<std::uint8_t>(c), 0};
    return out;
}

}  // namespace qx::ui::yard
