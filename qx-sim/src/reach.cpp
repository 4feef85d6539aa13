#include <array>

#include "qx/sim/world.hpp"

namespace qx::sim {

void World::set_blocked(std::size_t cell, bool value) {
    if (blocked.at(cell) == value) return;
    blocked[cell] = value;
    if (regions_dirty) return;

    std::array<std::uint32_t, 6> around{};
    around.fill(NO_REGION);
    std::size_t k = 0;
    const grid::Pos p = grid.pos_of(cell);
    for (const grid::Dir d : grid::DIRS) {
        const grid::Offset o = grid::offset(d);
        const std::int64_t x = std::int64_t{p.x} + o.dx;
        const std::int64_t y = std::int64_t{p.y} + o.dy;
        if (grid.contains(x, y))
            around[k] = regions.at(grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)));
        ++k;
    }

    if (value) {
        regions.at(cell) = NO_REGION;
        // Two or more separate runs of numbered neighbours: the cell may have cut its region in two.
        int runs = 0;
        for (std::size_t i = 0; i < 6; ++i)
            if (around[i] != NO_REGION && around[(i + 1) % 6] == NO_REGION) ++runs;
        if (runs >= 2) regions_dirty = true;
        return;
    }

    std::uint32_t id = NO_REGION;
    for (const std::uint32_t n : around) {
        if (n == NO_REGION) continue;
        if (id == NO_REGION) {
            id = n;
        } else if (n != id) {
            // Two regions joined: leave the cell unnumbered until the renumbering.
            regions_dirty = true;
            return;
        }
    }
    if (id == NO_REGION) id = region_count++;
    regions.at(cell) = id;
}

}  // namespace qx::sim
