#pragma once

// Work programs' helpers that need no world: where a worker stands to work a target, and a mine's record.
// The programs themselves run as methods of the World (world.hpp, "work programs").

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "qx/sim/core/entities.hpp"
#include "qx/sim/core/grid.hpp"
#include "qx/sim/core/rules.hpp"

namespace qx::sim::work {

// The squared length of an offset on the hexagonal lattice.
constexpr std::int64_t d2(std::int64_t dx, std::int64_t dy) {
    return dx * dx - dx * dy + dy * dy;
}

// The hex length of an offset.
constexpr std::int64_t hex_length(std::int64_t dx, std::int64_t dy) {
    const std::int64_t ax = dx < 0 ? -dx : dx;
    const std::int64_t ay = dy < 0 ? -dy : dy;
    if ((dx < 0 && dy > 0) || (dx > 0 && dy < 0)) return ax + ay;
    return ax > ay ? ax : ay;
}

// Where a worker stands relative to the target to carry out the step; exact = on that very cell.
struct Spot {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    bool exact = false;
    bool operator==(const Spot&) const = default;
};

Spot work_spot(const JobStep& step);

// The stand offset a program's walk to its target needs (0 or 1 entries).
std::optional<grid::Offset> target_cells(std::span<const JobStep> steps);

// The mine's finds among its last 15 rolls, in percent (0..100).
std::uint16_t mine_productivity(const Building& building);

// A mine program: a resource search of a mine's kind (not fish) with food goods.
bool is_mine_program(const Program& program);

}  // namespace qx::sim::work
