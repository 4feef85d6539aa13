#pragma once

// Parts of the cell searches of specialists and gardeners.

#include <cstdint>
#include <optional>

#include "qx/sim/world.hpp"

namespace qx::sim {

// The squared distance of a cell offset on the plane under the hex grid, scaled to whole numbers: rows lie
// 87 units apart and neighbours in a row 100.
constexpr std::int64_t planar(std::int64_t dx, std::int64_t dy) {
    const std::int64_t a = 87 * dy;
    const std::int64_t b = 50 * (2 * dx - dy);
    return a * a + b * b;
}

// The cell's reachability region; none where the region table does not cover it.
inline std::optional<std::uint32_t> region_at(const World& w, grid::Pos p) {
    const std::size_t i = w.grid.index(p);
    return i < w.regions.size() ? std::optional<std::uint32_t>(w.regions[i]) : std::nullopt;
}

}  // namespace qx::sim
