#include "qx/sim/movement/path.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace qx::sim {

namespace path {

std::optional<std::vector<grid::Pos>> PathFinder::find_near(const grid::Grid& grid,
                                                            const std::vector<bool>& blocked,
                                                            std::optional<Filter> filter, grid::Pos start,
                                                            grid::Pos goal, std::uint32_t radius,
                                                            std::uint64_t budget) {
    if (grid::distance(start, goal) <= radius) return std::vector<grid::Pos>{};
    const std::size_t n = grid.cells();
    if (stamp.size() == n && cost.size() == n && parent.size() == n) {
        if (++generation == 0) {
            std::fill(stamp.begin(), stamp.end(), 0);
            generation = 1;
        }
    } else {
        stamp.assign(n, 0);
        cost.assign(n, 0);
        parent.assign(n, 0);
        generation = 1;
    }
    constexpr std::uint32_t MAX = std::numeric_limits<std::uint32_t>::max();
    const auto h = [&](grid::Pos c) {
        const std::uint32_t d = grid::distance(c, goal);
        return d > radius ? d - radius : 0;
    };
    // Smallest (f, tie, cell) first.
    const auto later = [](const Entry& a, const Entry& b) {
        if (a.f != b.f) return a.f > b.f;
        if (a.tie != b.tie) return a.tie > b.tie;
        return a.cell > b.cell;
    };
    heap_.clear();
    const auto s = static_cast<std::uint32_t>(grid.index(start));
    stamp[s] = generation;
    cost[s] = 0;
    parent[s] = s;
    heap_.push_back({h(start), MAX, s});

    std::uint64_t expanded = 0;
    std::uint32_t target = s;
    bool found = false;
    while (!heap_.empty()) {
        std::pop_heap(heap_.begin(), heap_.end(), later);
        const Entry e = heap_.back();
        heap_.pop_back();
        const std::uint32_t g = MAX - e.tie;
        if (g > cost[e.cell]) continue;
        const grid::Pos p = grid.pos_of(e.cell);
        if (e.cell != s && grid::distance(p, goal) <= radius) {
            target = e.cell;
            found = true;
            break;
        }
        if (++expanded > budget) return std::nullopt;
        grid.for_each_neighbour(p, [&](grid::Dir, grid::Pos q) {
            const auto qi = static_cast<std::uint32_t>(grid.index(q));
            if (blocked[qi]) return;
            if (filter && (qi >= filter->layer.size() || filter->layer[qi] != filter->value)) return;
            if (stamp[qi] == generation && cost[qi] <= g + 1) return;
            stamp[qi] = generation;
            cost[qi] = g + 1;
            parent[qi] = e.cell;
            heap_.push_back({g + 1 + h(q), MAX - (g + 1), qi});
            std::push_heap(heap_.begin(), heap_.end(), later);
        });
    }
    if (!found) return std::nullopt;
    std::vector<grid::Pos> out;
    out.reserve(cost[target]);
    for (std::uint32_t c = target; c != s; c = parent[c])
        out.push_back(grid.pos_of(c));
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace path

}  // namespace qx::sim
