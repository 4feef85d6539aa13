#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "qx/ui/gui.hpp"

// The yard panel (screen 51) of a selected shipyard or vehicle hall.
namespace qx::ui::yard {

enum class RoleKind : std::uint8_t { VehicleRow, RowCount, Cost, OrderStep };

// `index` is the row of `VehicleRow` and `RowCount` and the cost of `Cost`; `step` that of `OrderStep`.
struct Role {
    RoleKind kind = RoleKind::VehicleRow;
    std::uint8_t index = 0;
    std::int8_t step = 0;
    auto operator<=>(const Role&) const = default;
};

// By element index of screen 51.
using Roles = std::map<std::size_t, Role>;

Roles roles(const Screens& screens);

// A vehicle hall's row picture for a race: (image, pressed image); (0, 0) for the dark tribe, a race out of
// range or a row beyond the hall's two.
std::pair<std::uint16_t, std::uint16_t> hall_row(std::uint8_t race, std::size_t row);

// How a vehicle of a kind shows while a yard makes it: the picture and the name text of its yard row.
struct Picture {
    std::uint16_t image = 0;
    std::uint16_t text = 0;
    bool operator==(const Picture&) const = default;
};
// Ships (kinds 1 to 3) take the shipyard row's own image, land vehicles (4, 5) the vehicle hall's picture
// of the race; the name is the row button's tooltip. None for a kind without a row on the screens.
std::optional<Picture> picture(const Screens& screens, const Roles& roles, std::uint8_t race,
                               std::uint8_t vehicle_kind);

}  // namespace qx::ui::yard
