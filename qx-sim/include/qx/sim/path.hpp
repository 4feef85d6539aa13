#pragma once

// Path finding: an A* search over the hex grid to any cell within a radius of a goal, with a node budget and
// scratch arrays reused between searches through generation stamps.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qx/sim/grid.hpp"

namespace qx::sim::path {

// Forbids every cell whose byte in `layer` differs from `value` (units kept to their own territory).
struct Filter {
    std::span<const std::uint8_t> layer;
    std::uint8_t value = 0;
};

// One per world; not saved. Entries belong to the current search only where `stamp` equals `generation`.
struct PathFinder {
    std::vector<std::uint32_t> stamp;
    std::vector<std::uint32_t> cost;
    std::vector<std::uint32_t> parent;
    std::uint32_t generation = 0;

    // The cells from the first step to a cell within `radius` of `goal`, or none when no such cell is found
    // within `budget` expansions. Empty when the start already lies within the radius. The start itself is
    // never tested against `blocked` or the filter.
    std::optional<std::vector<grid::Pos>> find_near(const grid::Grid& grid, const std::vector<bool>& blocked,
                                                    std::optional<Filter> filter, grid::Pos start,
                                                    grid::Pos goal, std::uint32_t radius,
                                                    std::uint64_t budget);

  private:
    struct Entry {
        std::uint32_t f;
        std::uint32_t tie;
        std::uint32_t cell;
    };
    std::vector<Entry> heap_;
};

}  // namespace qx::sim::path
