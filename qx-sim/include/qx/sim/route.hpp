#pragma once

#include <cstdint>
#include <vector>

#include "qx/sim/grid.hpp"

namespace qx::sim {

// A waypoint route of a vesker or vehicle: it heads for `points[at]`; after the last point it starts again
// at `restart`, unless the route is used `once`.
struct Route {
    std::vector<grid::Pos> points{};
    std::uint8_t at = 0;
    std::uint8_t restart = 0;
    bool once = false;
    bool operator==(const Route&) const = default;
};

}  // namespace qx::sim
