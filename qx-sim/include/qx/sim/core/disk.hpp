#pragma once

// The cells of a disk around a cell: the territory's, the water's and the set-up's reach.

#include <cstdint>
#include <vector>

#include "qx/sim/core/grid.hpp"

namespace qx::sim {

namespace world {

// Cells at hex distance below r from (x, y) inside the map, row by row.
std::vector<grid::Pos> disk(std::uint16_t size, std::uint16_t x, std::uint16_t y, std::uint8_t r);

// The same cells without allocating: fn(Pos) in the same order.
template <class Fn>
void for_each_in_disk(std::uint16_t size, std::uint16_t x, std::uint16_t y, std::uint8_t r, Fn&& fn) {
    const int rr = r;
    for (int dy = 1 - rr; dy <= rr - 1; ++dy) {
        const int cy = int{y} + dy;
        if (cy < 0 || cy >= size) continue;
        for (int dx = 1 - rr; dx <= rr - 1; ++dx) {
            const int cx = int{x} + dx;
            if (cx < 0 || cx >= size) continue;
            const grid::Pos p{static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
            if (grid::distance(x, y, p.x, p.y) < static_cast<std::uint32_t>(rr)) fn(p);
        }
    }
}

}  // namespace world

}  // namespace qx::sim
