#include <algorithm>
#include <array>
#include <vector>

#include "qx/sim/economy/on_foot.hpp"
#include "qx/sim/movement/reach.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace reach {

bool RegionSet::contains(std::uint32_t id) const {
    return std::find(ids.begin(), ids.begin() + count, id) != ids.begin() + count;
}

void RegionSet::insert(std::uint32_t id) {
    if (id == NO_REGION || count >= ids.size() || contains(id)) return;
    ids[count++] = id;
}

RegionSet RegionSet::and_(const RegionSet& other) const {
    RegionSet out;
    for (std::uint8_t k = 0; k < count; ++k)
        if (other.contains(ids[k])) out.insert(ids[k]);
    return out;
}

std::pair<std::vector<std::uint32_t>, std::uint32_t> compute_regions(const World& world) {
    const grid::Grid& g = world.grid;
    const std::size_t n = g.cells();
    std::vector<std::uint32_t> ids(n, NO_REGION);
    std::uint32_t count = 0;
    std::vector<std::size_t> stack;
    for (std::size_t p = 0; p < n; ++p) {
        if (world.blocked[p] || ids[p] != NO_REGION) continue;
        ids[p] = count;
        stack.push_back(p);
        while (!stack.empty()) {
            const std::size_t c = stack.back();
            stack.pop_back();
            g.for_each_neighbour(g.pos_of(c), [&](grid::Dir, grid::Pos q) {
                const std::size_t qi = g.index(q);
                if (world.blocked[qi] || ids[qi] != NO_REGION) return;
                ids[qi] = count;
                stack.push_back(qi);
            });
        }
        ++count;
    }
    return {std::move(ids), count};
}

}  // namespace reach

void World::update_regions() {
    if (!regions_dirty) return;
    auto [ids, count] = reach::compute_regions(*this);
    regions = std::move(ids);
    region_count = count;
    regions_dirty = false;
}

std::optional<grid::Pos> World::approach(std::uint16_t x, std::uint16_t y) const {
    std::optional<grid::Pos> best;
    std::uint32_t best_d = 0;
    // Rows ascending, then columns: the first cell of the smallest distance is the smallest (y, x).
    for (int dy = -4; dy <= 4; ++dy) {
        for (int dx = -4; dx <= 4; ++dx) {
            const std::int64_t cx = std::int64_t{x} + dx;
            const std::int64_t cy = std::int64_t{y} + dy;
            if (!grid.contains(cx, cy)) continue;
            const grid::Pos c{static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
            if (blocked.at(grid.index(c))) continue;
            const std::uint32_t d = grid::distance(x, y, c.x, c.y);
            if (!best || d < best_d) {
                best = c;
                best_d = d;
            }
        }
    }
    return best;
}

std::uint32_t World::vesker_region(std::size_t vesker) const {
    const grid::Pos p = veskers.at(vesker).pos;
    const std::size_t cell = grid.index(p);
    if (!blocked.at(cell)) return regions.at(cell);
    const auto a = approach(p.x, p.y);
    return a ? regions.at(grid.index(*a)) : NO_REGION;
}

reach::RegionSet World::handover_regions(std::uint16_t x, std::uint16_t y) const {
    reach::RegionSet out;
    const std::size_t cell = grid.index(x, y);
    if (!blocked.at(cell)) {
        out.insert(regions.at(cell));
        return out;
    }
    for (int dy = -4; dy <= 4 && out.count < 4; ++dy) {
        for (int dx = -4; dx <= 4 && out.count < 4; ++dx) {
            const std::int64_t cx = std::int64_t{x} + dx;
            const std::int64_t cy = std::int64_t{y} + dy;
            if (!grid.contains(cx, cy)) continue;
            const auto c = grid::Pos{static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
            if (grid::distance(x, y, c.x, c.y) > 4) continue;
            out.insert(regions.at(grid.index(c)));
        }
    }
    return out;
}

std::optional<std::uint64_t> World::search_limit(grid::Pos start, grid::Pos goal,
                                                 std::uint32_t radius) const {
    if (regions_dirty) return 12000;
    const std::uint32_t r0 = regions.at(grid.index(start));
    const std::int64_t r = radius;
    const std::int64_t size = grid.size;
    // Only cells of the square around the goal can lie within the radius.
    const std::int64_t y0 = std::max<std::int64_t>(goal.y - r, 0),
                       y1 = std::min<std::int64_t>(goal.y + r, size - 1);
    const std::int64_t x0 = std::max<std::int64_t>(goal.x - r, 0),
                       x1 = std::min<std::int64_t>(goal.x + r, size - 1);
    for (std::int64_t y = y0; y <= y1; ++y) {
        for (std::int64_t x = x0; x <= x1; ++x) {
            const auto c = grid::Pos{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
            if (grid::distance(goal, c) > radius) continue;
            if (regions.at(grid.index(c)) == r0) return std::uint64_t{grid.cells()};
        }
    }
    return std::nullopt;
}

void World::set_blocked(std::size_t cell, bool value) {
    if (blocked.at(cell) == value) return;
    blocked[cell] = value;
    foot::blocked_changed(*this, cell, value);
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
