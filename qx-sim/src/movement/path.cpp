#include "qx/sim/movement/path.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace qx::sim {

namespace path {

// The search takes the smallest estimate first, among equal estimates the largest cost, then the lowest
// cell index. Estimates never fall from one expansion to the next and a step raises them by 0, 1 or 2, so
// the queue is a ring of four levels. When a level comes up it is sorted once into a stack; from then on
// only the expanded cell's own children join it, and those cost one more than anything left in it, so
// pushing them in falling index order keeps the stack sorted.
std::optional<std::vector<grid::Pos>> PathFinder::find_near(const grid::Grid& grid,
                                                            const std::vector<bool>& blocked,
                                                            std::optional<Filter> filter, grid::Pos start,
                                                            grid::Pos goal, std::uint32_t radius,
                                                            std::uint64_t budget) {
    if (grid::distance(start, goal) <= radius) return std::vector<grid::Pos>{};
    const std::size_t n = grid.cells();
    if (nodes.size() == n) {
        if (++generation == 0) {
            for (Node& node : nodes)
                node.stamp = 0;
            generation = 1;
        }
    } else {
        nodes.assign(n, Node{0, 0, 0});
        generation = 1;
    }
    const auto h = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint32_t d =
            grid::distance(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), goal.x, goal.y);
        return d > radius ? d - radius : 0;
    };
    // Largest cost, then lowest index, sorts last.
    const auto entry = [](std::uint32_t cost, std::uint32_t cell) {
        return std::uint64_t{cost} << 32 | static_cast<std::uint32_t>(~cell);
    };
    for (auto& level : levels_)
        level.clear();
    const std::uint32_t size = grid.size;
    const std::span<const std::uint8_t> layer = filter ? filter->layer : std::span<const std::uint8_t>{};
    const std::uint8_t value = filter ? filter->value : 0;
    const auto s = static_cast<std::uint32_t>(grid.index(start));
    nodes[s] = Node{generation, 0, s};
    std::uint32_t f = h(start.x, start.y);
    levels_[f & 3].push_back(entry(0, s));
    std::size_t queued = 1;

    // The six steps, in falling index order.
    constexpr std::array<grid::Offset, 6> STEPS{{{1, 1}, {0, 1}, {1, 0}, {-1, 0}, {0, -1}, {-1, -1}}};
    std::uint64_t expanded = 0;
    std::uint32_t target = s;
    bool found = false;
    while (queued != 0) {
        std::vector<std::uint64_t>& level = levels_[f & 3];
        if (level.empty()) {
            ++f;
            std::vector<std::uint64_t>& next = levels_[f & 3];
            std::sort(next.begin(), next.end());
            continue;
        }
        const std::uint64_t e = level.back();
        level.pop_back();
        --queued;
        const auto g = static_cast<std::uint32_t>(e >> 32);
        const auto cell = ~static_cast<std::uint32_t>(e);
        if (g > nodes[cell].cost) continue;
        const std::uint32_t x = cell % size, y = cell / size;
        if (cell != s && grid::distance(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), goal.x,
                                        goal.y) <= radius) {
            target = cell;
            found = true;
            break;
        }
        if (++expanded > budget) return std::nullopt;
        for (const grid::Offset o : STEPS) {
            const std::uint32_t qx = x + o.dx, qy = y + o.dy;
            // Off the map, including the wrap of 0 - 1.
            if (qx >= size || qy >= size) continue;
            const std::uint32_t qi = qy * size + qx;
            if (blocked[qi]) continue;
            if (filter && (qi >= layer.size() || layer[qi] != value)) continue;
            Node& q = nodes[qi];
            if (q.stamp == generation && q.cost <= g + 1) continue;
            q = Node{generation, g + 1, cell};
            levels_[(g + 1 + h(qx, qy)) & 3].push_back(entry(g + 1, qi));
            ++queued;
        }
    }
    if (!found) return std::nullopt;
    std::vector<grid::Pos> out;
    out.reserve(nodes[target].cost);
    for (std::uint32_t c = target; c != s; c = nodes[c].parent)
        out.push_back(grid.pos_of(c));
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace path

}  // namespace qx::sim
