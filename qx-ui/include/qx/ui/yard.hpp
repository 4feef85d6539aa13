#pragma once

#include <cstdint>
#include <map>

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

}  // namespace qx::ui::yard
