#pragma once

// Cells, directions and the per-cell layers of the map on its hexagonal lattice.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace qx::sim::grid {

// A map cell; its index in every per-cell layer is y * size + x.
struct Pos {
    std::uint16_t x = 0;
    std::uint16_t y = 0;

    bool operator==(const Pos&) const = default;
};

// The six neighbour directions. Their order is the order of every neighbour loop.
enum class Dir : std::uint8_t { East, SouthEast, SouthWest, West, NorthWest, NorthEast };
inline constexpr std::array<Dir, 6> DIRS{Dir::East, Dir::SouthEast, Dir::SouthWest,
                                         Dir::West, Dir::NorthWest, Dir::NorthEast};

struct Offset {
    int dx = 0;
    int dy = 0;
    bool operator==(const Offset&) const = default;
};

constexpr Offset offset(Dir d) {
    constexpr std::array<Offset, 6> OFFSETS{{{1, 0}, {1, 1}, {0, 1}, {-1, 0}, {-1, -1}, {0, -1}}};
    return OFFSETS[static_cast<std::size_t>(d)];
}

// The direction from `from` to `to` when they are neighbours.
constexpr std::optional<Dir> direction(Pos from, Pos to) {
    for (const Dir d : DIRS) {
        const Offset o = offset(d);
        if (std::int32_t{from.x} + o.dx == to.x && std::int32_t{from.y} + o.dy == to.y) return d;
    }
    return std::nullopt;
}

// Hex distance: |dx| + |dy| when the two differ in sign, else the larger of the two.
constexpr std::uint32_t distance(std::uint16_t x1, std::uint16_t y1, std::uint16_t x2, std::uint16_t y2) {
    const std::int32_t dx = std::int32_t{x2} - std::int32_t{x1};
    const std::int32_t dy = std::int32_t{y2} - std::int32_t{y1};
    const std::uint32_t ax = static_cast<std::uint32_t>(dx < 0 ? -dx : dx);
    const std::uint32_t ay = static_cast<std::uint32_t>(dy < 0 ? -dy : dy);
    if ((dx < 0 && dy > 0) || (dx > 0 && dy < 0)) return ax + ay;
    return ax > ay ? ax : ay;
}
constexpr std::uint32_t distance(Pos a, Pos b) {
    return distance(a.x, a.y, b.x, b.y);
}

// The cell one step from `p` in direction `d`, when it lies inside a map of side `size`.
struct Neighbour {
    Dir dir;
    Pos pos;
    bool operator==(const Neighbour&) const = default;
};

// The per-cell layers read from the map file. Every layer holds size * size bytes.
struct Grid {
    std::uint16_t size = 0;
    std::vector<std::uint8_t> height;
    std::vector<std::uint8_t> ground;
    std::vector<std::uint8_t> object;
    std::vector<std::uint8_t> resource;
    std::vector<std::uint8_t> owner;
    std::vector<std::uint8_t> land_flags;

    bool operator==(const Grid&) const = default;

    // Builds the layers from the landscape chunk (height, ground, -, land flags per cell) and the object
    // chunk (object, owner, -, resource per cell). Bytes past the end of a chunk read as 0.
    static Grid from_chunks(std::uint16_t size, std::span<const std::uint8_t> landscape,
                            std::span<const std::uint8_t> objects);

    std::size_t cells() const { return std::size_t{size} * size; }
    std::size_t index(std::uint16_t x, std::uint16_t y) const { return std::size_t{y} * size + x; }
    std::size_t index(Pos p) const { return index(p.x, p.y); }
    Pos pos_of(std::size_t index) const {
        return {static_cast<std::uint16_t>(index % size), static_cast<std::uint16_t>(index / size)};
    }
    bool contains(std::int64_t x, std::int64_t y) const { return x >= 0 && y >= 0 && x < size && y < size; }

    // The neighbours inside the map, in direction order.
    std::vector<Neighbour> neighbours(Pos p) const;
    // Calls fn(Dir, Pos) for each neighbour inside the map, in direction order, without allocating.
    template <class Fn>
    void for_each_neighbour(Pos p, Fn&& fn) const {
        for (Dir d : DIRS) {
            const Offset o = offset(d);
            const std::int64_t nx = std::int64_t{p.x} + o.dx;
            const std::int64_t ny = std::int64_t{p.y} + o.dy;
            if (contains(nx, ny)) fn(d, Pos{static_cast<std::uint16_t>(nx), static_cast<std::uint16_t>(ny)});
        }
    }
};

}  // namespace qx::sim::grid

namespace qx::sim {
using grid::Dir;
using grid::Grid;
using grid::Pos;
}  // namespace qx::sim
