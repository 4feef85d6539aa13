/*
 * Works out where ships can sail and where a building on the shore can stand. For ships, water()
 * bars the cells close to land and numbers the connected rest; nearest_water calls it before
 * reading either layer, and water_region goes through nearest_water. For buildings,
 * compute_water_info grades cells by their distance to land and obstacles, and water_fit tests a
 * building's cell lists against the grades in water_info. water_variant ties the choice together:
 * it finds the eight lettered kinds, gathers the cells taken by standing buildings, and has
 * best_variant score the kinds through water_fit.
 */
#include <algorithm>
#include <array>
#include <string>

#include "qx/sim/core/disk.hpp"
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

// With dx and dy of the same sign a diagonal step covers both, so the larger one counts; opposite
// signs add up. (2, 1) is 2 away, (2, -1) is 3.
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
    const std::vector<std::uint8_t> before = bytes;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const std::size_t i = std::size_t(y) * n + std::size_t(x);
            // In the second pass this also skips NEAR cells, so FARTHER goes only to water that
            // the first pass did not reach.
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

// Gives each cell a 16-bit grade: obstacles are marked, the ground is sorted into class bytes,
// these are widened, and the grade is read off them. Land gets 0, obstructed water 0xC300, water
// more than 4 cells from land and obstacles 0xC000, and the band between 0xC500 or 0xC100.
std::vector<std::uint16_t> World::compute_water_info() const {
    const std::uint16_t n = grid.size;
    const std::size_t cells = grid.cells();
    const Rules& tables = *rules;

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
        // Ground 0 to 8 is water, the rest land. Of the four bytes only walkable land, 0x42, lacks
        // 0x80, and only open water, 0x81, lacks 0x40; the grading below depends on that.
        if (g >= 9)
            bytes[i] = unwalkable_land(g) ? 0xC2 : 0x42;
        else
            bytes[i] = (obstructed[i] || (i < core.size() && core[i])) ? 0xC5 : 0x81;
    }
    widen(bytes, n, LAND | OBSTRUCTED, 0x48);
    // This pass spreads from the NEAR cells of the first, so the order matters: with land at
    // distance 3, the first pass marks the water up to 2 and this one the cell itself.
    widen(bytes, n, 0x0E, 0x50);

    std::vector<std::uint16_t> info(cells, 0);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const std::size_t i = std::size_t(y) * n + std::size_t(x);
            const std::uint8_t b = bytes[i];
            if ((b & WATER) == 0) continue;
            if ((b & 0x40) == 0) {
                info[i] = 0xC000;
            } else if ((b & OBSTRUCTED) != 0) {
                info[i] = 0xC300;
            } else if ((b & (NEAR | FARTHER)) != 0) {
                // Only bits common to all cells at distance 1 to 4 remain. 0x80 falls away when
                // one of them is walkable land, 0x40 when one is open water or off the map, and
                // the value is below 0x40 only when both are gone. 0x42 & 0x81 gives 0x00, so
                // 0xC500; with unwalkable land alone, 0xC2 & 0x81 gives 0x80, so 0xC100.
                std::uint8_t all = 0xFF;
                for (int dy = -4; dy <= 4; ++dy) {
                    for (int dx = -4; dx <= 4; ++dx) {
                        const int d = hex_distance(dx, dy);
                        if (d < 1 || d > 4) continue;
                        const int nx = x + dx, ny = y + dy;
                        const bool inside = nx >= 0 && ny >= 0 && nx < n && ny < n;
                        all &= inside ? bytes[std::size_t(ny) * n + std::size_t(nx)] : OUTSIDE;
                    }
                }
                info[i] = all < 0x40 ? 0xC500 : 0xC100;
            }
        }
    }
    return info;
}

void World::water() {
    const std::size_t cells = grid.cells();
    // A save may hold one layer without the other: both are made again then.
    if (water_regions.size() == cells && ship_blocked.size() == cells) return;
    const int n = grid.size;
    // Ships keep at least 3 cells from every shore: a cell is barred when land lies within 2 of it. The
    // square is clamped into the map, which only repeats cells that already lie in it.
    std::vector<bool> barred(cells, false);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            bool near = false;
            for (int dy = -2; dy <= 2 && !near; ++dy) {
                const int cy = std::clamp(y + dy, 0, n - 1);
                for (int dx = -2; dx <= 2 && !near; ++dx) {
                    const int cx = std::clamp(x + dx, 0, n - 1);
                    near = grid.ground[std::size_t(cy) * std::size_t(n) + std::size_t(cx)] > 8 &&
                           hex_distance(cx - x, cy - y) <= 2;
                }
            }
            barred[std::size_t(y) * std::size_t(n) + std::size_t(x)] = near;
        }
    }
    std::vector<std::uint32_t> ids(cells, 0);
    // Numbers start at 1, which leaves 0 for barred cells and for water_region's answer that no
    // open water is near.
    std::uint32_t next = 1;
    std::vector<std::size_t> open;
    for (std::size_t seed = 0; seed < cells; ++seed) {
        if (barred[seed] || ids[seed] != 0) continue;
        // A cell gets its number before it goes on the stack, so it is pushed only once. Barred
        // cells stop the fill: a straight channel four cells wide lies wholly within 2 of its
        // shores, so the seas at its ends get different numbers unless other water joins them.
        ids[seed] = next;
        open.assign(1, seed);
        while (!open.empty()) {
            const std::size_t c = open.back();
            open.pop_back();
            grid.for_each_neighbour(grid.pos_of(c), [&](grid::Dir, grid::Pos q) {
                const std::size_t qi = grid.index(q);
                if (barred[qi] || ids[qi] != 0) return;
                ids[qi] = next;
                open.push_back(qi);
            });
        }
        ++next;
    }
    ship_blocked = std::move(barred);
    water_regions = std::move(ids);
}

// Finds the open cell closest to a position, up to hex distance 16; that is the position itself
// when ships can enter it. Without such a cell the result is empty, so callers must test it.
std::optional<grid::Pos> World::nearest_water(std::int32_t x, std::int32_t y) {
    water();
    if (water_regions.empty()) return std::nullopt;
    constexpr int REACH = 16;
    std::optional<grid::Pos> best;
    int best_d = 0;
    // Rows ascending, then columns: the first cell of the smallest distance is the smallest (y, x).
    for (int dy = -REACH; dy <= REACH; ++dy) {
        for (int dx = -REACH; dx <= REACH; ++dx) {
            const std::int64_t cx = std::int64_t{x} + dx, cy = std::int64_t{y} + dy;
            if (!grid.contains(cx, cy)) continue;
            const int d = hex_distance(dx, dy);
            // The scanned square reaches distance 32 at corners such as (16, -16); the first test
            // cuts it to the hex shape.
            if (d > REACH || (best && d >= best_d)) continue;
            const grid::Pos c{static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
            if (ship_blocked[grid.index(c)]) continue;
            best = c;
            best_d = d;
        }
    }
    return best;
}

// A land cell gets the region of the nearest open water, so a number other than 0 does not mean
// that a ship can enter the cell itself.
std::uint32_t World::water_region(std::int32_t x, std::int32_t y) {
    const auto c = nearest_water(x, y);
    return c ? water_regions[grid.index(*c)] : 0;
}

// Accepts any of the lettered port or shipyard kinds and gives all eight in letter order, so index
// 0 is A. One letter without a kind in the name table refuses the whole set.
std::optional<std::array<std::uint8_t, 8>> World::water_variants(std::uint8_t kind) const {
    const Rules& tables = *rules;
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

namespace {

// The direction whose two neighbours must not hold the same variant, per letter A to H.
constexpr std::array<std::uint8_t, 8> VARIANT_DIR{2, 3, 3, 5, 5, 0, 4, 1};

// None of the grades from compute_water_info uses this bit; water_fit adds it to a copy of the
// grade for cells in the taken list.
constexpr std::uint16_t TAKEN = 0x0800;

// The list must be in ascending order, as taken_water returns it, or the binary search can miss
// cells.
bool taken_cell(std::span<const std::size_t> taken, std::size_t cell) {
    return std::binary_search(taken.begin(), taken.end(), cell);
}

bool covered(const World& w, std::size_t c) {
    return c < w.footprint.size() && w.footprint[c];
}

// Free for building: not blocked, not under a building, no object forbids it.
bool free_cell(const World& w, std::size_t c) {
    return !(c < w.blocked.size() && w.blocked[c]) && !covered(w, c) &&
           !(c < w.no_build.size() && w.no_build[c] != 0);
}

// A missing grade reads as 0, the same as land, and so fails each test that asks for 0xC000.
std::uint16_t info_at(const World& w, std::size_t c) {
    return c < w.water_info.size() ? w.water_info[c] : 0;
}

}  // namespace

std::vector<std::size_t> World::taken_water() const {
    const Rules& tables = *rules;
    std::vector<std::size_t> out;
    for (const Building& b : buildings) {
        if (!tables.has_building(b.race, b.kind)) continue;
        for (const auto list : {tables.shore(b.race, b.kind), tables.water_list(b.race, b.kind)}) {
            for (const grid::Offset o : list) {
                const std::int64_t cx = std::int64_t{b.pos.x} + o.dx, cy = std::int64_t{b.pos.y} + o.dy;
                if (grid.contains(cx, cy))
                    out.push_back(grid.index(static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)));
            }
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Tests one variant at one position and returns how many of its shore cells lie on ground below
// 16, the score best_variant compares. A count of 0 is still a fit here, but best_variant does not
// take it.
std::optional<std::uint32_t> World::water_fit(std::uint8_t race, std::uint8_t kind, std::uint16_t x,
                                              std::uint16_t y, std::span<const std::size_t> taken) const {
    const Rules& tables = *rules;
    const std::int64_t last = std::int64_t{grid.size} - 2;
    // The outermost rows and columns never qualify.
    const auto inner = [&](grid::Offset o) -> std::optional<std::size_t> {
        const std::int64_t cx = std::int64_t{x} + o.dx, cy = std::int64_t{y} + o.dy;
        if (cx < 1 || cy < 1 || cx > last || cy > last) return std::nullopt;
        return grid.index(static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy));
    };
    const auto shore = tables.shore(race, kind);
    const auto water = tables.water_list(race, kind);
    const auto open = tables.open_water(race, kind);
    // All lists are checked before use, since the loops below dereference the result of inner
    // without a test.
    for (const auto list : {tables.footprint(race, kind), shore, open, water})
        for (const grid::Offset o : list)
            if (!inner(o)) return std::nullopt;

    const auto point = tables.water_point(race, kind);
    if (!point) return std::nullopt;
    const auto at = inner(*point);
    // Of the grades only 0xC000 passes this mask, as 0xC500 & 0xC300 leaves 0xC100. The water
    // point must therefore lie more than 4 cells from land and obstacles.
    if (!at || (info_at(*this, *at) & 0xC300) != 0xC000) return std::nullopt;

    std::uint32_t count = 0;
    for (const grid::Offset o : shore) {
        const std::size_t c = *inner(o);
        const std::uint8_t g = grid.ground[c];
        // Low ground, water included, must be uncovered and unobstructed; 0x0200 is set in grade
        // 0xC300 alone. Higher ground must be 16 to 31 or 48 to 63 and free for building, and does
        // not count.
        if (g < 16) {
            if (covered(*this, c) || (info_at(*this, c) & 0x0200) != 0) return std::nullopt;
            ++count;
        } else if ((g / 16 != 1 && g / 16 != 3) || !free_cell(*this, c)) {
            return std::nullopt;
        }
    }
    const auto clear_water = [&](std::span<const grid::Offset> list, std::uint16_t mask) {
        for (const grid::Offset o : list) {
            const std::size_t c = *inner(o);
            if (covered(*this, c)) return false;
            const std::uint16_t info = info_at(*this, c) | (taken_cell(taken, c) ? TAKEN : 0);
            if ((info & mask) != 0xC000) return false;
        }
        return true;
    };
    // 0xC200 lets 0xC000, 0xC100 and 0xC500 pass, so the water list may lie close to land and on
    // taken cells. 0xCB00 also looks at 0x0100 and 0x0800, which leaves only grade 0xC000 on cells
    // not taken.
    if (!clear_water(water, 0xC200) || !clear_water(open, 0xCB00)) return std::nullopt;
    return count;
}

// Tests the position once for all variants, then keeps the fitting one with the highest shore
// count. With strict set only the index required is tried, so the result is that index or nothing.
std::optional<std::size_t> World::best_variant(std::uint8_t player,
                                               const std::array<std::uint8_t, 8>& variants, std::uint16_t x,
                                               std::uint16_t y, std::span<const std::size_t> taken,
                                               bool strict, std::size_t required) const {
    if (player >= players.size() || !grid.contains(x, y)) return std::nullopt;
    const std::size_t c = grid.index(x, y);
    if (!free_cell(*this, c) || c >= territory.size() || territory[c] != player) return std::nullopt;
    const unsigned cls = grid.ground[c] / 16u;
    if (cls == 3) {
        // A beach position needs all six neighbours inside the map and free.
        for (const Dir d : grid::DIRS) {
            const grid::Offset o = grid::offset(d);
            const std::int64_t nx = std::int64_t{x} + o.dx, ny = std::int64_t{y} + o.dy;
            if (!grid.contains(nx, ny) ||
                !free_cell(*this, grid.index(static_cast<std::uint16_t>(nx), static_cast<std::uint16_t>(ny))))
                return std::nullopt;
        }
    } else if (cls != 1) {
        return std::nullopt;
    }

    const Rules& tables = *rules;
    const std::uint8_t race = players[player].race;
    std::optional<std::size_t> accepted;
    std::uint32_t best = 0;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        if (strict && i != required) continue;
        if (!tables.has_building(race, variants[i])) continue;
        const auto count = water_fit(race, variants[i], x, y, taken);
        // Only a larger count replaces the variant found so far, so equal counts keep the earlier letter.
        if (!count || *count <= best) continue;
        // This check comes last and only for a variant that would win; a refusal keeps the best
        // found before.
        if (!check_land_on(player, variants[i], x, y, true)) continue;
        accepted = i;
        best = *count;
    }
    return accepted;
}

std::optional<std::uint8_t> World::water_variant_with(std::uint8_t player,
                                                      const std::array<std::uint8_t, 8>& variants,
                                                      std::uint16_t x, std::uint16_t y,
                                                      std::span<const std::size_t> taken) const {
    const auto i = best_variant(player, variants, x, y, taken, false, 0);
    if (!i) return std::nullopt;
    // Refused when either neighbour on the variant's side could hold the same variant.
    const std::size_t d = VARIANT_DIR[*i];
    // The second direction is the next one round the six: a letter whose entry is 5 looks at 5 and
    // 0.
    for (const std::size_t dir : {d, (d + 1) % 6}) {
        const grid::Offset o = grid::offset(grid::DIRS[dir]);
        const std::int64_t nx = std::int64_t{x} + o.dx, ny = std::int64_t{y} + o.dy;
        if (!grid.contains(nx, ny)) continue;
        // The strict call answers with *i or nothing, so equality means that the same variant
        // would fit there too.
        if (best_variant(player, variants, static_cast<std::uint16_t>(nx), static_cast<std::uint16_t>(ny),
                         taken, true, *i) == i)
            return std::nullopt;
    }
    return variants[*i];
}

// The taken cells are gathered anew on each call. To test many positions, water_variant_with can
// be given one list from taken_water, as long as no building changes in between.
std::optional<std::uint8_t> World::water_variant(std::uint8_t player, std::uint8_t kind, std::uint16_t x,
                                                 std::uint16_t y) const {
    const auto variants = water_variants(kind);
    if (!variants) return std::nullopt;
    return water_variant_with(player, *variants, x, y, taken_water());
}

}  // namespace qx::sim
