// Dark land: cells turning dark with their spreading and hole filling, the dark gardeners' search and
// seeding, the shadow herbs, and the flight time of the farms' spores. Healing is in gardener.cpp.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/ground.hpp"
#include "qx/sim/core/territory.hpp"
#include "qx/sim/world.hpp"
#include "military/search_parts.hpp"

namespace qx::sim {

namespace {

// The withering of an object on land turning dark: effect and sound, and the effect's length when the rules
// lack it.
constexpr std::uint16_t WITHER_EFFECT = 64;
constexpr std::uint16_t WITHER_SOUND = 69;
// The seeding's length when the rules lack "DG_SEED" for the race.
constexpr std::uint16_t SEED_TICKS = 20;
// Per search: spiral indices looked at, seedable cells compared; the last failure before the gardener
// gives up (its 57th in a row).
constexpr std::uint16_t SEARCH_CELLS = 64;
constexpr std::size_t SEARCH_CANDIDATES = 32;
constexpr std::uint16_t LAST_FAIL = 56;
// The centre weighs four times the gardener's own cell in a candidate's score.
constexpr std::int64_t CENTRE_WEIGHT = 4;
// The phases of the task `Seed`.
constexpr std::uint8_t WALKING = 0;
constexpr std::uint8_t SEEDING = 1;
constexpr std::uint8_t SEARCHING = 2;
// A shadow herb darkens its land at these ages and withers at the last.
constexpr std::uint64_t FIRST_SPREAD = 14;
constexpr std::uint64_t SECOND_SPREAD = 45;
constexpr std::uint64_t WITHERED = 61;
// Mountains (ground class 0x20) never turn dark.
constexpr std::uint8_t MOUNTAIN_CLASS = 0x20;
// A spore starts this far above its cell and ends at the farm's point this far left and up; it flies
// this many pixels a tick.
constexpr std::int64_t SPORE_FARM_DX = 48;
constexpr std::int64_t SPORE_FARM_DY = 72;
constexpr std::uint64_t SPORE_SPEED = 5;
constexpr std::int64_t CELL_PIXELS = 12;

bool is_dark(const World& w, std::size_t cell) {
    return cell < w.dark.size() && w.dark[cell];
}

bool unit_on(const World& w, std::size_t cell) {
    return cell < w.crowd.count.size() && w.crowd.count[cell] != 0;
}

bool mountain(std::uint8_t ground) {
    return (ground & 0xF0) == MOUNTAIN_CLASS;
}

// The cell of spiral entry k around p; none past the spiral or off the map.
std::optional<grid::Pos> spiral_cell(const World& w, std::span<const spiral::Step> steps, grid::Pos p,
                                     std::size_t k) {
    if (k >= steps.size()) return std::nullopt;
    const std::int64_t x = std::int64_t{p.x} + steps[k].dx;
    const std::int64_t y = std::int64_t{p.y} + steps[k].dy;
    if (!w.grid.contains(x, y)) return std::nullopt;
    return grid::Pos{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
}

void set_claim(World& w, grid::Pos p, bool value) {
    if (w.grid.contains(p.x, p.y)) w.claimed.at(w.grid.index(p)) = value;
}

// A light neighbour of the cell that dark land surrounds on every side inside the map turns dark too.
void fill_holes(World& w, grid::Pos cell) {
    w.grid.for_each_neighbour(cell, [&](grid::Dir, grid::Pos n) {
        if (is_dark(w, w.grid.index(n))) return;
        bool enclosed = true;
        w.grid.for_each_neighbour(
            n, [&](grid::Dir, grid::Pos m) { enclosed = enclosed && is_dark(w, w.grid.index(m)); });
        if (enclosed) w.set_dark_point(n.x, n.y);
    });
}

}  // namespace

void World::set_dark_point(std::uint16_t x, std::uint16_t y) {
    if (!grid.contains(x, y) || dark.size() != grid.cells()) return;
    const std::size_t i = grid.index(x, y);
    if (!dark[i]) {
        dark[i] = true;
        ++dark_version;
    }
    const std::uint8_t object = grid.object.at(i);
    if (object == 0 || object == rules->shadow_herb) return;
    if (const auto variant = rules->dark_variants[object]) {
        set_object(x, y, *variant);
        return;
    }
    set_object(x, y, 0);
    if (i < growth.size()) growth[i] = 0;
    show_effect(WITHER_EFFECT, WITHER_SOUND, {x, y}, tick);
}

void World::darken(std::uint16_t x, std::uint16_t y, bool spread) {
    if (dark.size() != grid.cells()) return;
    const auto steps = spiral_in_force();
    const std::size_t last = spread ? 6 : 0;
    for (std::size_t k = 0; k <= last; ++k) {
        // Entries 1 to 5 are each taken three times in four; the centre and entry 6 always.
        if (k >= 1 && k <= 5 && (rng.next() >> 30) == 0) continue;
        const auto p = spiral_cell(*this, steps, {x, y}, k);
        if (!p) continue;
        const std::size_t i = grid.index(*p);
        const std::uint8_t g = grid.ground[i];
        if (dark[i] || !standing_ground(g) || mountain(g)) continue;
        set_dark_point(p->x, p->y);
        fill_holes(*this, *p);
    }
}

void World::darken_area(std::uint16_t x, std::uint16_t y, std::uint32_t radius) {
    for (const grid::Pos p : spell_points({x, y}, radius))
        if (standing_ground(grid.ground[grid.index(p)])) set_dark_point(p.x, p.y);
}

bool World::seed_ok(std::uint16_t x, std::uint16_t y) const {
    if (!grid.contains(x, y)) return false;
    const std::size_t i = grid.index(x, y);
    const std::uint8_t g = grid.ground[i];
    return !is_dark(*this, i) && !claimed.at(i) && !blocked.at(i) && !footprint.at(i) && !unit_on(*this, i) &&
           grid.object[i] == 0 && !mountain(g) && standing_ground(g);
}

void World::find_seed_spot(std::size_t vesker) {
    const auto* seed = std::get_if<task::Seed>(&veskers.at(vesker).task);
    if (!seed) return;
    if (regions_dirty) update_regions();
    const task::Seed s = *seed;
    const grid::Pos at = veskers[vesker].pos;
    std::optional<grid::Pos> best;
    if (grid.contains(at.x, at.y)) {
        const auto home = region_at(*this, at);
        const auto steps = spiral_in_force();
        std::int64_t best_score = 0;
        std::size_t found = 0;
        for (std::uint16_t j = 0; j < SEARCH_CELLS && found < SEARCH_CANDIDATES; ++j) {
            // The window wraps like the 16-bit index it is.
            const auto k = static_cast<std::uint16_t>(s.batch + j);
            const auto q = spiral_cell(*this, steps, at, k);
            if (!q || !seed_ok(q->x, q->y) || region_at(*this, *q) != home) continue;
            ++found;
            const std::int64_t score = planar(q->x - at.x, q->y - at.y) +
                                       CENTRE_WEIGHT * planar(q->x - s.center.x, q->y - s.center.y);
            if (!best || score < best_score) {
                best = q;
                best_score = score;
            }
        }
    }
    if (best) {
        set_claim(*this, *best, true);
        if (*best == at || move_vesker(vesker, best->x, best->y)) {
            veskers[vesker].task = task::Seed{.center = s.center, .cell = *best, .phase = WALKING};
            return;
        }
        set_claim(*this, *best, false);
    }
    if (s.fails >= LAST_FAIL)
        veskers[vesker].task = task::Idle{};
    else
        veskers[vesker].task = task::Seed{.center = s.center,
                                          .cell = at,
                                          .phase = SEARCHING,
                                          .timer = 1,
                                          .fails = static_cast<std::uint16_t>(s.fails + 1),
                                          .batch = static_cast<std::uint16_t>(s.batch + SEARCH_CELLS)};
}

void World::seed_step(std::size_t vesker) {
    auto* seed = std::get_if<task::Seed>(&veskers.at(vesker).task);
    if (!seed) return;
    Vesker& v = veskers[vesker];
    if (seed->phase == WALKING) {
        set_claim(*this, seed->cell, false);
        const auto steps = spiral_in_force();
        for (std::size_t k = 1; k <= 6; ++k) {
            const auto q = spiral_cell(*this, steps, v.pos, k);
            if (!q || !seed_ok(q->x, q->y)) continue;
            set_claim(*this, *q, true);
            if (const auto d = grid::direction(v.pos, *q)) v.dir = *d;
            v.anim = rules->seed_anim;
            v.anim_ticks = 0;
            const auto length = v.anim ? rules->anim_length(race_of(v.player), *v.anim) : std::nullopt;
            seed->phase = SEEDING;
            seed->timer = length.value_or(SEED_TICKS);
            seed->cell = *q;
            return;
        }
        seed->phase = SEEDING;
        seed->timer = 1;
        seed->cell = v.pos;
        return;
    }
    if (seed->phase == SEEDING) {
        v.anim.reset();
        const grid::Pos target = seed->cell;
        const grid::Pos at = v.pos;
        if (target != at) {
            set_claim(*this, target, false);
            const auto herb = rules->shadow_herb;
            if (herb && grid.contains(target.x, target.y) && grid.object[grid.index(target)] == 0 &&
                !is_dark(*this, grid.index(target))) {
                set_object(target.x, target.y, *herb);
                herbs.emplace_back(target, tick);
            }
        }
        darken(at.x, at.y, false);
        auto& s = std::get<task::Seed>(veskers[vesker].task);
        s.phase = SEARCHING;
        s.cell = at;
    }
    find_seed_spot(vesker);
}

void World::herb_step() {
    std::vector<std::pair<grid::Pos, std::uint64_t>> taken = std::exchange(herbs, {});
    const auto herb = rules->shadow_herb;
    if (!herb) return;
    std::vector<std::pair<grid::Pos, std::uint64_t>> kept;
    for (const auto& entry : taken) {
        const auto [cell, planted] = entry;
        if (!grid.contains(cell.x, cell.y) || grid.object[grid.index(cell)] != *herb) continue;
        // A herb of a later tick (only a damaged save holds one) waits for its time.
        const std::uint64_t age = tick >= planted ? tick - planted : 0;
        if (age == FIRST_SPREAD || age == SECOND_SPREAD) {
            darken(cell.x, cell.y, true);
            kept.push_back(entry);
        } else if (age >= WITHERED) {
            set_object(cell.x, cell.y, 0);
        } else {
            kept.push_back(entry);
        }
    }
    kept.insert(kept.end(), herbs.begin(), herbs.end());
    herbs = std::move(kept);
}

std::uint64_t World::spore_ticks(grid::Pos from, grid::Pos farm) {
    const std::int64_t dx =
        ((2 * std::int64_t{farm.x} - farm.y) - (2 * std::int64_t{from.x} - from.y)) * CELL_PIXELS -
        SPORE_FARM_DX;
    const std::int64_t dy = (std::int64_t{farm.y} - from.y) * CELL_PIXELS - SPORE_FARM_DY;
    const auto flight = territory::isqrt(static_cast<std::uint64_t>(dx * dx + dy * dy)) / SPORE_SPEED;
    return std::max<std::uint64_t>(1, flight);
}

}  // namespace qx::sim
