/*
 * Builds the map grid from its raw chunks and keeps the layers derived from it: `blocked`, `core`,
 * `footprint` and the `no_build` counts. `compute_blocked` derives all but the counts from
 * scratch, while `set_object` updates blocking and counts around one cell, asking
 * `blocked_by_rule` about each cell it touched. That check reads `core`, so the layer has to be
 * filled first. `leave_cores` moves idle veskers off cells that building cores have closed.
 */
#include "qx/sim/core/grid.hpp"

#include "qx/sim/core/disk.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim::grid {

namespace {

// Each cell takes four bytes, so field 3 of cell 5 is byte 23. Past the end of a short chunk the
// answer is 0.
std::uint8_t byte_at(std::span<const std::uint8_t> chunk, std::size_t cell, std::size_t field) {
    const std::size_t at = cell * 4 + field;
    return at < chunk.size() ? chunk[at] : std::uint8_t{0};
}

}  // namespace

// Byte 2 of either record is left unread. A chunk that ends early yields zeros, and ground 0
// counts as water and so as blocked.
Grid Grid::from_chunks(std::uint16_t size, std::span<const std::uint8_t> landscape,
                       std::span<const std::uint8_t> objects) {
    Grid g;
    g.size = size;
    const std::size_t n = g.cells();
    g.height.resize(n);
    g.ground.resize(n);
    g.object.resize(n);
    g.resource.resize(n);
    g.owner.resize(n);
    g.land_flags.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        g.height[i] = byte_at(landscape, i, 0);
        g.ground[i] = byte_at(landscape, i, 1);
        g.land_flags[i] = byte_at(landscape, i, 3);
        g.object[i] = byte_at(objects, i, 0);
        g.owner[i] = byte_at(objects, i, 1);
        g.resource[i] = byte_at(objects, i, 3);
    }
    return g;
}

std::vector<Neighbour> Grid::neighbours(Pos p) const {
    std::vector<Neighbour> out;
    out.reserve(6);
    for_each_neighbour(p, [&](Dir d, Pos n) { out.push_back({d, n}); });
    return out;
}

}  // namespace qx::sim::grid

namespace qx::sim {

namespace world {

std::vector<grid::Pos> disk(std::uint16_t size, std::uint16_t x, std::uint16_t y, std::uint8_t r) {
    std::vector<grid::Pos> out;
    for_each_in_disk(size, x, y, r, [&](grid::Pos p) { out.push_back(p); });
    return out;
}

}  // namespace world

// The rule of `compute_blocked` turned round: instead of spreading each object's radius, it looks
// for an object near enough to reach this one cell.
bool World::blocked_by_rule(std::size_t cell) const {
    if (grid.ground.at(cell) < 9) return true;
    if (core.at(cell)) return true;
    // A blocking radius reaches at most 7 cells here.
    const grid::Pos c = grid.pos_of(cell);
    const Rules& tables = *rules;
    const int size = grid.size;
    for (int dy = -7; dy <= 7; ++dy) {
        const int y = int{c.y} + dy;
        if (y < 0 || y >= size) continue;
        for (int dx = -7; dx <= 7; ++dx) {
            const int x = int{c.x} + dx;
            if (x < 0 || x >= size) continue;
            const auto d = grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
            const std::uint8_t b = tables.blocking_radius(grid.object[d]);
            // Strictly less: radius 1 blocks only the object's own cell, radius 3 the cells up to
            // distance 2.
            if (b != 0 &&
                grid::distance(c.x, c.y, static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)) < b)
                return true;
        }
    }
    return false;
}

void World::set_object(std::uint16_t x, std::uint16_t y, std::uint8_t object) {
    const std::size_t c = grid.index(x, y);
    const std::uint8_t old = grid.object.at(c);
    const Rules& tables = *rules;

    // `no_build` counts how many objects keep a cell clear, so taking one object away leaves
    // closed what its neighbours still claim.
    world::for_each_in_disk(grid.size, x, y, tables.no_build_radius(old), [&](grid::Pos p) {
        auto& n = no_build.at(grid.index(p));
        if (n > 0) --n;
    });
    world::for_each_in_disk(grid.size, x, y, tables.no_build_radius(object), [&](grid::Pos p) {
        auto& n = no_build.at(grid.index(p));
        if (n < 0xFFFF) ++n;
    });

    // Cells in both lists are visited twice, as the blocked rule is re-evaluated against the new layer
    // anyway.
    std::vector<std::size_t> touched;
    world::for_each_in_disk(grid.size, x, y, tables.blocking_radius(old),
                            [&](grid::Pos p) { touched.push_back(grid.index(p)); });
    // Written before the loop below, because `blocked_by_rule` reads the object layer. Cells the
    // old object blocked may still be held by a neighbour, a core or water.
    grid.object[c] = object;
    world::for_each_in_disk(grid.size, x, y, tables.blocking_radius(object),
                            [&](grid::Pos p) { touched.push_back(grid.index(p)); });
    for (const std::size_t cell : touched)
        set_blocked(cell, blocked_by_rule(cell));
    ++object_version;
}

// Returns the blocked layer and, as a side effect, rebuilds `footprint` and `core` from the
// buildings. Of a building only the core blocks; the rest of its footprint stays passable unless
// ground or an object closes it.
std::vector<bool> World::compute_blocked(const Rules& tables) {
    const std::size_t n = grid.cells();
    std::vector<bool> out(n, false);
    footprint.assign(n, false);
    core.assign(n, false);
    for (std::size_t i = 0; i < n; ++i)
        if (grid.ground[i] < 9) out[i] = true;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t r = tables.blocking_radius(grid.object[i]);
        if (r == 0) continue;
        const grid::Pos p = grid.pos_of(i);
        world::for_each_in_disk(grid.size, p.x, p.y, r, [&](grid::Pos q) { out[grid.index(q)] = true; });
    }
    for (const Building& b : buildings) {
        if (b.player >= players.size()) continue;
        const std::uint8_t race = players[b.player].race;
        if (!tables.has_building(race, b.kind)) continue;
        for (const grid::Offset o : tables.footprint(race, b.kind)) {
            // Widened to signed 64 bits so that an offset over a low edge goes negative and fails
            // `contains` instead of wrapping.
            const std::int64_t x = std::int64_t{b.pos.x} + o.dx;
            const std::int64_t y = std::int64_t{b.pos.y} + o.dy;
            if (grid.contains(x, y))
                footprint[grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y))] = true;
        }
        for (const grid::Offset o : tables.core(race, b.kind)) {
            const std::int64_t x = std::int64_t{b.pos.x} + o.dx;
            const std::int64_t y = std::int64_t{b.pos.y} + o.dy;
            if (!grid.contains(x, y)) continue;
            const std::size_t i = grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
            out[i] = true;
            core[i] = true;
        }
    }
    return out;
}

// Cells are tried in spiral order and the first free land cell wins; a vesker that finds none
// stays where it is.
void World::leave_cores() {
    const auto steps = spiral_in_force();
    if (steps.size() < 2) return;
    // How many veskers stand on each cell, kept as veskers move.
    std::vector<std::uint32_t> standing(grid.cells(), 0);
    for (const Vesker& v : veskers)
        if (grid.contains(v.pos.x, v.pos.y)) ++standing[grid.index(v.pos)];
    for (Vesker& v : veskers.all()) {
        if (!v.task.is<task::Idle>() || !grid.contains(v.pos.x, v.pos.y) || !core.at(grid.index(v.pos)))
            continue;
        for (std::size_t k = 1; k < steps.size(); ++k) {
            const std::int64_t x = std::int64_t{v.pos.x} + steps[k].dx;
            const std::int64_t y = std::int64_t{v.pos.y} + steps[k].dy;
            if (!grid.contains(x, y)) continue;
            const std::size_t i = grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
            if (blocked.at(i) || core[i] || grid.ground[i] <= 8 || standing[i] != 0) continue;
            // Keeps the counts true at once, so that two veskers leaving one core do not land on
            // the same cell.
            --standing[grid.index(v.pos)];
            v.pos = {static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
            ++standing[i];
            break;
        }
    }
}

}  // namespace qx::sim
