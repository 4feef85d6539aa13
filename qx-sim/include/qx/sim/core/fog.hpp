#pragma once

// Fog of war: which cells each player sees now and has ever seen.

#include <cstdint>
#include <span>
#include <vector>

#include "qx/sim/core/spiral.hpp"

namespace qx::sim::fog {

// A horizontal run of cells: row offset dy, columns x0 to x1 inclusive.
struct Run {
    std::int32_t dy = 0;
    std::int32_t x0 = 0;
    std::int32_t x1 = 0;
    bool operator==(const Run&) const = default;
};

// The same cells as the offsets, as runs sorted by row and column; neighbouring columns merge.
std::vector<Run> row_runs(std::span<const spiral::Step> offsets);

}  // namespace qx::sim::fog
