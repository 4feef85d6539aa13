#include "ai/land_scan.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "qx/sim/world.hpp"

namespace qx::sim::ai {

namespace {

// The offset of the first byte `value` in [from, from + n), or none.
std::optional<std::size_t> first_of(const std::uint8_t* from, std::size_t n, std::uint8_t value) {
    if (n == 0) return std::nullopt;
    const void* hit = std::memchr(from, value, n);
    if (!hit) return std::nullopt;
    return static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - from);
}

}  // namespace

std::optional<LandBox> owned_box(std::span<const std::uint8_t> territory, std::uint16_t side,
                                 std::uint8_t player) {
    const std::size_t w = side;
    const std::size_t cells = std::min(territory.size(), w * w);
    const std::uint8_t* base = territory.data();
    const auto first = first_of(base, cells, player);
    if (!first) return std::nullopt;
    const std::size_t y0 = *first / w;
    std::size_t x0 = *first % w, x1 = x0;
    // The last row with the player's land, searched upwards from the bottom.
    std::size_t y1 = y0;
    for (std::size_t y = cells / w; y-- > y0 + 1;)
        if (first_of(base + y * w, w, player)) {
            y1 = y;
            break;
        }
    for (std::size_t y = y0; y <= y1; ++y) {
        const std::uint8_t* row = base + y * w;
        // Only the columns left of the box and right of it can widen it.
        if (const auto left = first_of(row, x0, player)) x0 = *left;
        if (const auto right = first_of(row + x1 + 1, w - x1 - 1, player)) {
            std::size_t last = w - 1;
            while (row[last] != player)
                --last;
            x1 = last;
        }
    }
    return LandBox{static_cast<std::uint16_t>(x0), static_cast<std::uint16_t>(y0),
                   static_cast<std::uint16_t>(x1), static_cast<std::uint16_t>(y1)};
}

OnFoot OnFoot::from_home(const World& w, std::uint8_t player) {
    OnFoot out;
    const grid::Pos door = w.ai_centre(player);
    const auto walkable = [&](std::size_t i) { return w.territory[i] == player && !w.blocked[i]; };
    std::vector<std::size_t> todo;
    const auto visit = [&](std::size_t i) {
        if (out.reached_[i] || !walkable(i)) return;
        out.reached_[i] = true;
        todo.push_back(i);
    };
    out.reached_.assign(w.grid.cells(), false);
    visit(w.grid.index(door));
    w.grid.for_each_neighbour(door, [&](grid::Dir, grid::Pos n) { visit(w.grid.index(n)); });
    if (todo.empty()) {
        out.reached_.clear();
        return out;
    }
    while (!todo.empty()) {
        const std::size_t i = todo.back();
        todo.pop_back();
        w.grid.for_each_neighbour(w.grid.pos_of(i), [&](grid::Dir, grid::Pos n) { visit(w.grid.index(n)); });
    }
    return out;
}

bool OnFoot::serves(const World& w, std::size_t cell) const {
    if (!w.blocked[cell]) return reached_[cell];
    constexpr std::int64_t NEAR = 4;
    const grid::Pos c = w.grid.pos_of(cell);
    for (std::int64_t dy = -NEAR; dy <= NEAR; ++dy)
        for (std::int64_t dx = -NEAR; dx <= NEAR; ++dx) {
            const std::int64_t x = std::int64_t{c.x} + dx, y = std::int64_t{c.y} + dy;
            if (!w.grid.contains(x, y)) continue;
            const grid::Pos q{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
            if (grid::distance(c, q) <= NEAR && reached_[w.grid.index(q)]) return true;
        }
    return false;
}

}  // namespace qx::sim::ai
