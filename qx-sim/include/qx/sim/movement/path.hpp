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

// The scratch of the local reroute search over the square window within 32 cells of a walking vesker; one
// per world, not saved. Entries belong to the current search only where `stamp` equals `generation`.
struct Window {
    static constexpr int RADIUS = 32;
    static constexpr int SIDE = 2 * RADIUS + 1;
    static constexpr std::size_t CELLS = static_cast<std::size_t>(SIDE) * SIDE;
    // More than the largest rise of an estimate over one step, so that the queued estimates never share a
    // bucket with another estimate.
    static constexpr std::size_t BUCKETS = 512;

    std::vector<std::uint32_t> stamp;
    std::vector<std::uint32_t> cost;
    std::vector<std::uint32_t> parent;
    std::vector<std::uint8_t> arrived;
    std::vector<std::uint8_t> depth;
    // The queued window cells by estimate modulo BUCKETS, each in the order queued.
    std::array<std::vector<std::uint32_t>, BUCKETS> buckets;
    std::uint32_t generation = 0;

    // Starts a search: every cell reads as unreached and nothing is queued.
    void begin() {
        if (stamp.size() != CELLS) {
            stamp.assign(CELLS, 0);
            cost.assign(CELLS, 0);
            parent.assign(CELLS, 0);
            arrived.assign(CELLS, 0);
            depth.assign(CELLS, 0);
            generation = 0;
        }
        if (++generation == 0) {
            std::fill(stamp.begin(), stamp.end(), 0);
            generation = 1;
        }
        for (std::vector<std::uint32_t>& b : buckets)
            b.clear();
    }
    bool reached(std::size_t cell) const { return stamp[cell] == generation; }
};

}  // namespace qx::sim::path
