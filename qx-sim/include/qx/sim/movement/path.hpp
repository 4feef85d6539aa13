#pragma once

// Path finding: an A* search over the hex grid to any cell within a radius of a goal, with a node budget and
// scratch arrays reused between searches through generation stamps.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qx/sim/core/grid.hpp"

namespace qx::sim::path {

// Forbids every cell whose byte in `layer` differs from `value` (units kept to their own territory).
struct Filter {
    std::span<const std::uint8_t> layer;
    std::uint8_t value = 0;
};

// One per world; not saved. A node belongs to the current search only where its `stamp` equals
// `generation`.
struct PathFinder {
    // Everything the search keeps of a cell, together: a step reads and writes one node.
    struct Node {
        std::uint32_t stamp;
        std::uint32_t cost;
        std::uint32_t parent;
    };
    std::vector<Node> nodes;
    std::uint32_t generation = 0;

    // The cells from the first step to a cell within `radius` of `goal`, or none when no such cell is found
    // within `budget` expansions. Empty when the start already lies within the radius. The start itself is
    // never tested against `blocked` or the filter.
    std::optional<std::vector<grid::Pos>> find_near(const grid::Grid& grid, const std::vector<bool>& blocked,
                                                    std::optional<Filter> filter, grid::Pos start,
                                                    grid::Pos goal, std::uint32_t radius,
                                                    std::uint64_t budget);

  private:
    // The queued cells by estimate modulo 4 (a step raises it by at most 2), each as its cost above the
    // inverted cell index. The level of the smallest estimate is kept as a stack, the next cell on top.
    std::array<std::vector<std::uint64_t>, 4> levels_;
};

// The scratch of the local reroute search over the square window within 32 cells of a walking vesker; one
// per world, not saved. A frame of one cell round the window lets a step from any window cell land in the
// scratch. A node belongs to the current search only where its `stamp` equals `generation`.
struct Window {
    static constexpr int RADIUS = 32;
    static constexpr int SIDE = 2 * RADIUS + 1;
    // Rows of scratch cells: the window and its frame.
    static constexpr int ROWS = SIDE + 2;
    // Scratch cells per row: the window and its frame, padded to a power of two, so that a cell's row and
    // column are a shift and a mask.
    static constexpr int STRIDE = 128;
    static constexpr std::size_t CELLS = static_cast<std::size_t>(ROWS) * STRIDE;
    // More than the largest rise of an estimate over one step, so that the queued estimates never share a
    // bucket with another estimate.
    static constexpr std::size_t BUCKETS = 512;
    // `ground` of a cell that cannot be entered.
    static constexpr std::uint8_t WALL = 0xFF;

    // Everything the search keeps of a cell, together: a step reads and writes one node.
    struct Node {
        std::uint32_t stamp;
        std::uint32_t cost;
        // The scratch cell reached from.
        std::uint16_t parent;
        // Eight times the hex distance to the target.
        std::uint16_t to_target;
        // The arrival direction times 8 plus the depth (kept at 7 once it reaches 7).
        std::uint8_t step;
        // What entering the cell costs beyond the step and the turn, or WALL.
        std::uint8_t ground;
        // What stands on the cell, as far as the first steps care; 0 until asked.
        std::uint8_t crowd;
        std::uint8_t unused;
    };

    std::vector<Node> nodes;
    // The queued scratch cells by estimate modulo BUCKETS, each in the order queued. Every search leaves
    // them empty.
    std::array<std::vector<std::uint16_t>, BUCKETS> buckets;
    std::uint32_t generation = 0;
    // Searches run and cells expanded so far, for measuring.
    std::uint64_t searches = 0;
    std::uint64_t expanded = 0;
};

}  // namespace qx::sim::path
