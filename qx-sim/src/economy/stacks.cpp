// Goods stacks on the ground: creating them, their owner, dropping goods over the nearest free cells.

#include <algorithm>
#include <utility>
#include <vector>

#include "core/ground.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

void World::drop_goods(std::uint16_t x, std::uint16_t y, std::uint8_t good, std::uint8_t count,
                       std::uint8_t owner) {
    // The stacks by cell, the first in table order first. Stacks added below lie on cells the spiral has
    // already passed, so the index stays good for the cells still to come.
    std::vector<std::pair<std::size_t, std::size_t>> by_cell;
    by_cell.reserve(stacks.size());
    for (std::size_t k = 0; k < stacks.size(); ++k)
        if (grid.contains(stacks[k].pos.x, stacks[k].pos.y))
            by_cell.emplace_back(grid.index(stacks[k].pos), k);
    std::sort(by_cell.begin(), by_cell.end());
    const auto steps = spiral_in_force();
    for (const spiral::Step& s : steps) {
        if (count == 0) return;
        const std::int64_t cx = std::int64_t{x} + s.dx;
        const std::int64_t cy = std::int64_t{y} + s.dy;
        if (!grid.contains(cx, cy)) continue;
        const grid::Pos p{static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
        const std::size_t c = grid.index(p);
        const auto at =
            std::lower_bound(by_cell.begin(), by_cell.end(), std::pair<std::size_t, std::size_t>{c, 0});
        if (at != by_cell.end() && at->first == c) {
            const StackRef here = stacks[at->second];
            if (here.good == good && here.amount + here.reserved < 8) {
                const auto room = static_cast<std::uint8_t>(8 - here.amount - here.reserved);
                const std::uint8_t put = std::min(room, count);
                here.amount = static_cast<std::uint8_t>(here.amount + put);
                count = static_cast<std::uint8_t>(count - put);
            }
            continue;
        }
        if (blocked[c] || !standing_ground(grid.ground[c]) || footprint[c] || core[c] || claimed[c] ||
            being_levelled(p.x, p.y))
            continue;
        // A stack holds at most 8: larger drops go on over further cells instead of being cut short.
        const std::uint8_t put = std::min<std::uint8_t>(count, 8);
        add_stack(good, put, p, owner);
        count = static_cast<std::uint8_t>(count - put);
    }
}

std::uint32_t World::add_stack(std::uint8_t good, std::uint8_t amount, grid::Pos pos, std::uint8_t owner) {
    const std::uint32_t id = new_id();
    stacks.push_back(Stack{id, good, std::clamp<std::uint8_t>(amount, 1, 8), pos, 0, owner});
    return id;
}

std::uint8_t World::stack_owner(std::uint16_t x, std::uint16_t y) const {
    const std::uint8_t owner = territory.at(grid.index(x, y));
    if (owner != NOBODY) return owner;
    if (players.size() < 2) return 0;
    std::uint8_t best = 0;
    std::uint32_t best_distance = grid::distance(x, y, players[0].start.x, players[0].start.y);
    for (std::size_t slot = 1; slot < players.size() && slot <= 0xFF; ++slot) {
        const std::uint32_t d = grid::distance(x, y, players[slot].start.x, players[slot].start.y);
        if (d < best_distance) {
            best_distance = d;
            best = static_cast<std::uint8_t>(slot);
        }
    }
    return best;
}

std::vector<std::size_t> World::stack_points() const {
    std::vector<std::size_t> out;
    out.reserve(stacks.size());
    for (const Stack& s : stacks)
        out.push_back(grid.index(s.pos));
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace qx::sim
