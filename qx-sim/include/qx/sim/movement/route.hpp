#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "qx/sim/core/grid.hpp"

namespace qx::sim {

// A waypoint route of a vesker or vehicle: it heads for `points[at]`; after the last point it starts again
// at `restart`, unless the route is used `once`.
struct Route {
    std::vector<grid::Pos> points{};
    std::uint8_t at = 0;
    std::uint8_t restart = 0;
    bool once = false;

    // One step on to the next point: past the last point back to `restart`, or, for a route used `once`,
    // false (the route is used up). Every unit's route advances through this.
    bool advance() {
        if (std::size_t{at} + 1 < points.size()) {
            ++at;
            return true;
        }
        if (once) return false;
        at = restart;
        return true;
    }
    // The point the unit heads for; none when `at` lies past the points (a damaged save).
    std::optional<grid::Pos> heading() const {
        if (at >= points.size()) return std::nullopt;
        return points[at];
    }

    bool operator==(const Route&) const = default;
};

}  // namespace qx::sim
