/*
 * Grades the water cells of a map by what surrounds them, and finds families of eight lettered
 * buildings by name. compute_water_info gives each cell a class byte, widens two bands around land
 * and obstructed water, then turns the bytes into 16-bit codes in which land stays 0. The two
 * widening passes must keep their order, as the second grows from the cells the first has marked.
 * water_variants shares nothing with this but the rule tables. Both are const and hand their
 * result back without storing it.
 */
#include <array>
#include <string>

#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// Class bits of a cell while the water is classified.
constexpr std::uint8_t WATER = 0x01;
constexpr std::uint8_t LAND = 0x02;
constexpr std::uint8_t OBSTRUCTED = 0x04;
constexpr std::uint8_t NEAR = 0x08;     // within 2 of land or obstructed water
constexpr std::uint8_t FARTHER = 0x10;  // within 4
constexpr std::uint8_t OUTSIDE = 0x81;  // a position outside the map reads as open water

// The offsets of hex distance 1 and 2, in the order the widening passes visit them.
constexpr std::array<grid::Offset, 18> WIDEN{{{-2, -2},
                                              {-1, -2},
                                              {0, -2},
                                              {-2, -1},
                                              {-1, -1},
                                              {0, -1},
                                              {1, -1},
                                              {-2, 0},
                                              {-1, 0},
                                              {1, 0},
                                              {2, 0},
                                              {-1, 1},
                                              {0, 1},
                                              {1, 1},
                                              {2, 1},
                                              {0, 2},
                                              {1, 2},
                                              {2, 2}}};

// A single step may change both coordinates only in the same direction, so (2, 2) is 2 away, while
// (2, -2) needs 2 + 2 = 4 steps.
int hex_distance(int dx, int dy) {
    const int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    if ((dx < 0 && dy > 0) || (dx > 0 && dy < 0)) return ax + ay;
    return ax > ay ? ax : ay;
}

bool unwalkable_land(std::uint8_t ground) {
    return ground == 80 || ground == 81 || ground == 128 || ground == 129;
}

// One widening pass: cells without any of 0x0E gain `gain` when a neighbour inside the map has a bit of
// `mask` in the copy taken before the pass.
void widen(std::vector<std::uint8_t>& bytes, std::uint16_t n, std::uint8_t mask, std::uint8_t gain) {
    // Reads use the copy and writes go to `bytes`, so the scan order doesn't matter and one pass
    // reaches no further than hex distance 2.
    const std::vector<std::uint8_t> before = bytes;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const std::size_t i = std::size_t(y) * n + std::size_t(x);
            if ((before[i] & 0x0E) != 0) continue;
            for (const grid::Offset o : WIDEN) {
                const int nx = x + o.dx, ny = y + o.dy;
                if (nx < 0 || ny < 0 || nx >= n || ny >= n) continue;
                if ((before[std::size_t(ny) * n + std::size_t(nx)] & mask) != 0) {
                    bytes[i] |= gain;
                    break;
                }
            }
        }
    }
}

}  // namespace

std::vector<std::uint16_t> World::compute_water_info() const {
    const std::uint16_t n = grid.size;
    const std::size_t cells = grid.cells();
    const RuleView& tables = view();

    // Marks that fall on land have no effect: they are read only where the ground is below 9.
    std::vector<bool> obstructed(cells, false);
    for (std::size_t i = 0; i < cells; ++i) {
        const std::uint8_t object = grid.object[i];
        if (object == 0) continue;
        const std::uint8_t r = tables.blocking_radius(object);
        if (r == 0) continue;
        const Pos p = grid.pos_of(i);
        world::for_each_in_disk(n, p.x, p.y, r, [&](Pos q) { obstructed[grid.index(q)] = true; });
    }

    std::vector<std::uint8_t> bytes(cells);
    for (std::size_t i = 0; i < cells; ++i) {
        const std::uint8_t g = grid.ground[i];
        // Only walkable land (0x42) lacks bit 0x80, and only open water (0x81) lacks bit 0x40; the
        // AND over the surroundings below depends on both. `core` may be shorter than the map, and
        // cells past its end count as not set.
        if (g >= 9)
            bytes[i] = unwalkable_land(g) ? 0xC2 : 0x42;
        else
            bytes[i] = (obstructed[i] || (i < core.size() && core[i])) ? 0xC5 : 0x81;
    }
    widen(bytes, n, LAND | OBSTRUCTED, 0x48);
    // The mask now includes NEAR, so this band starts where the first ended: water 3 cells from
    // land sees a 0xC9 neighbour and becomes 0x81 | 0x50 = 0xD1.
    widen(bytes, n, 0x0E, 0x50);

    std::vector<std::uint16_t> info(cells, 0);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const std::size_t i = std::size_t(y) * n + std::size_t(x);
            const std::uint8_t b = bytes[i];
            if ((b & WATER) == 0) continue;
            // Neither pass added 0x40, so no land or obstructed water lies within 4.
            if ((b & 0x40) == 0) {
                info[i] = 0xC000;
            } else if ((b & OBSTRUCTED) != 0) {
                info[i] = 0xC300;
            } else if ((b & (NEAR | FARTHER)) != 0) {
                std::uint8_t all = 0xFF;
                for (int dy = -4; dy <= 4; ++dy) {
                    for (int dx = -4; dx <= 4; ++dx) {
                        const int d = hex_distance(dx, dy);
                        if (d < 1 || d > 4) continue;
                        const int nx = x + dx, ny = y + dy;
                        const bool inside = nx >= 0 && ny >= 0 && nx < n && ny < n;
                        // Each position can only clear bits. Beyond the edge 0x81 clears 0x40,
                        // just as open water does.
                        all &= inside ? bytes[std::size_t(ny) * n + std::size_t(nx)] : OUTSIDE;
                    }
                }
                // Below 0x40 both high bits are gone, so walkable land and open water both lie
                // within 4: 0x42 & 0x81 = 0x00 gives 0xC500. With unwalkable land alone, 0xC2 &
                // 0x81 = 0x80 gives 0xC100.
                info[i] = all < 0x40 ? 0xC500 : 0xC100;
            }
        }
    }
    return info;
}

// The kinds come back in letter order, whichever of the eight is asked about: for BUILDING_PORTC,
// its own family's C is at index 2. A single missing letter makes the whole result empty.
std::optional<std::array<std::uint8_t, 8>> World::water_variants(std::uint8_t kind) const {
    const RuleView& tables = view();
    const auto name = tables.building_name(kind);
    if (!name) return std::nullopt;
    std::string_view prefix;
    if (name->size() == 14 && name->starts_with("BUILDING_PORT"))
        prefix = name->substr(0, 13);
    else if (name->size() == 18 && name->starts_with("BUILDING_SHIPYARD"))
        prefix = name->substr(0, 17);
    else
        return std::nullopt;
    const char last = name->back();
    if (last < 'A' || last > 'H') return std::nullopt;

    std::array<std::uint8_t, 8> kinds{};
    for (std::size_t letter = 0; letter < 8; ++letter) {
        const std::string wanted = std::string(prefix) + static_cast<char>('A' + letter);
        bool found = false;
        // The counter is wider than a kind because a std::uint8_t would wrap from 255 to 0 and the
        // loop could run forever. If two kinds share a name, the lower one wins.
        for (unsigned k = 0; k <= 255 && !found; ++k) {
            const auto other = tables.building_name(static_cast<std::uint8_t>(k));
            if (other && *other == wanted) {
                kinds[letter] = static_cast<std::uint8_t>(k);
                found = true;
            }
        }
        if (!found) return std::nullopt;
    }
    return kinds;
}

}  // namespace qx::sim
