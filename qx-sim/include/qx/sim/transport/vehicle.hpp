#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "qx/codec/special_members.hpp"
#include "qx/sim/core/grid.hpp"
#include "qx/sim/movement/path_cells.hpp"
#include "qx/sim/movement/route.hpp"

namespace qx::sim {

namespace target {

struct Building {
    std::uint32_t id = 0;
    bool operator==(const Building&) const = default;
};

struct Vehicle {
    std::uint32_t id = 0;
    bool operator==(const Vehicle&) const = default;
};

}  // namespace target

// What a vehicle aims at.
struct Target : std::variant<target::Building, target::Vehicle> {
    using variant::variant;
};

namespace vehicle_kind {
inline constexpr std::uint8_t WARSHIP = 1;
inline constexpr std::uint8_t FERRY = 2;
inline constexpr std::uint8_t TRADE_SHIP = 3;
inline constexpr std::uint8_t WAR_MACHINE = 4;
inline constexpr std::uint8_t CART = 5;
}  // namespace vehicle_kind

// Ships travel on water; every other kind on land.
constexpr bool is_ship(std::uint8_t kind) {
    return kind >= vehicle_kind::WARSHIP && kind <= vehicle_kind::TRADE_SHIP;
}
// The fixed number of goods slots of the kind's hold.
constexpr std::size_t hold_slots(std::uint8_t kind) {
    return kind == vehicle_kind::TRADE_SHIP ? 8 : kind == vehicle_kind::CART ? 6 : 0;
}

// A ship (kinds 1 to 3), war machine (4) or cart (5). A ferry carries the vehicles aboard in `cargo`.
struct Vehicle {
    std::uint32_t id = 0;
    std::uint8_t kind = 0;
    std::uint8_t player = 0;
    std::uint8_t race = 0;
    grid::Pos pos{};
    std::uint8_t dir = 0;
    std::array<std::uint8_t, 2> cost{};
    std::array<std::uint8_t, 2> needs{};
    std::uint32_t yard = 0;
    std::uint32_t donkey = 0;
    bool donkey_coming = false;
    std::uint8_t state = 0;
    std::uint32_t source = 0;
    std::uint32_t target = 0;
    std::uint8_t phase = 0;
    std::uint16_t hp = 0;
    std::uint8_t ammo = 0;
    std::optional<Target> aim{};
    std::uint64_t fire_at = 0;
    std::uint64_t reload_at = 0;
    bool force = false;
    std::uint64_t fired = 0;
    std::uint32_t supplier = 0;
    std::uint16_t group = 0;
    bool founding = false;
    std::array<std::uint8_t, 3> kit{};
    std::uint32_t boarding = 0;
    std::vector<Vehicle> cargo{};
    std::optional<grid::Pos> home{};
    // (good, amount) slots; empty slots are (0, 0).
    std::vector<std::pair<std::uint8_t, std::uint8_t>> hold{};
    // Owns no memory while empty, so a table of vehicles is made and moved without allocating.
    PathCells path{};
    std::uint16_t progress = 0;
    std::uint32_t steps = 0;
    std::optional<Route> route{};

    // Finished (nothing missing) and released by its yard.
    bool usable() const { return needs[0] == 0 && needs[1] == 0 && yard == 0; }
    // The goods aboard.
    std::uint32_t load() const {
        std::uint32_t sum = 0;
        for (const auto& slot : hold)
            sum += slot.second;
        return sum;
    }

    QX_SPECIAL_MEMBERS(Vehicle)

    bool operator==(const Vehicle&) const = default;
};

}  // namespace qx::sim
