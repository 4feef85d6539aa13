// Gardeners heal dark land: the healing of a cell, the gardener's search for mushrooms to beat and dark land
// to heal, and its work cycle.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "qx/sim/world.hpp"
#include "military/search_parts.hpp"

namespace qx::sim {

namespace {

// Per pass: spiral indices looked at, candidates compared; the last failure before the gardener gives up
// (its 57th in a row).
constexpr std::uint16_t SEARCH_CELLS = 48;
constexpr std::size_t SEARCH_CANDIDATES = 32;
constexpr std::uint16_t LAST_FAIL = 56;
// The gardener's own cell weighs twice the centre in a candidate's score.
constexpr std::int64_t GARDENER_WEIGHT = 2;
// The phases of the task `Heal`.
constexpr std::uint8_t WALKING = 0;
constexpr std::uint8_t WORKING = 1;
constexpr std::uint8_t SEARCHING = 2;
// Beating a mushroom (facing it, up and right) and working the land take this long.
constexpr std::uint16_t BEAT_TICKS = 12;
constexpr std::uint16_t HEAL_TICKS = 31;
constexpr grid::Dir MUSHROOM_SIDE = grid::Dir::NorthEast;

// A cell past the end of `dark` counts as light, so an empty or short array reads as land without
// darkness.
bool is_dark(const World& w, std::size_t cell) {
    return cell < w.dark.size() && w.dark[cell];
}

bool unit_on(const World& w, std::size_t cell) {
    return cell < w.crowd.count.size() && w.crowd.count[cell] != 0;
}

// A position off the map is ignored, so a claim can be dropped without checking the cell first.
void set_claim(World& w, grid::Pos p, bool value) {
    if (w.grid.contains(p.x, p.y)) w.claimed.at(w.grid.index(p)) = value;
}

// The cell where a gardener standing on p beats a mushroom; none off the map.
std::optional<grid::Pos> mushroom_cell(const World& w, grid::Pos p) {
    // Signed 64-bit sums let y = 0 give -1, which fails the map test; in 16 bits it would wrap to
    // 65535.
    const std::int64_t x = std::int64_t{p.x} + 1;
    const std::int64_t y = std::int64_t{p.y} - 1;
    if (!w.grid.contains(x, y)) return std::nullopt;
    return grid::Pos{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
}

bool holds_mushroom(const World& w, grid::Pos p) {
    const auto m = mushroom_cell(w, p);
    if (!m) return false;
    const auto& mushrooms = w.rules->dark_mushrooms;
    return std::find(mushrooms.begin(), mushrooms.end(), w.grid.object[w.grid.index(*m)]) != mushrooms.end();
}

// The best candidate of one pass (mushrooms or land) of the gardener's search; none when the pass finds none.
std::optional<grid::Pos> best_heal_spot(const World& w, grid::Pos at, const task::Heal& h, bool mushroom) {
    const auto home = region_at(w, at);
    const std::span<const spiral::Step> steps = w.spiral_in_force();
    // The pass covers entries `batch` to `batch` + 47, cut at the spiral's end: batch 96 looks at
    // 96 to 143. A batch past the end leaves the loop empty and the pass finds none.
    const std::size_t end = std::min<std::size_t>(std::size_t{h.batch} + SEARCH_CELLS, steps.size());
    std::optional<grid::Pos> best;
    std::int64_t best_score = 0;
    std::size_t found = 0;
    for (std::size_t k = h.batch; k < end && found < SEARCH_CANDIDATES; ++k) {
        const std::int64_t x = std::int64_t{at.x} + steps[k].dx;
        const std::int64_t y = std::int64_t{at.y} + steps[k].dy;
        if (!w.grid.contains(x, y)) continue;
        const grid::Pos q{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
        // Cells of another region are skipped, as are claimed ones, so two gardeners don't pick
        // the same spot.
        if (region_at(w, q) != home || !w.heal_ok(q.x, q.y, mushroom, false)) continue;
        ++found;
        const std::int64_t score =
            planar(x - h.center.x, y - h.center.y) + GARDENER_WEIGHT * planar(x - at.x, y - at.y);
        // The lowest score wins; on a tie the earlier spiral entry stays.
        if (!best || score < best_score) {
            best = q;
            best_score = score;
        }
    }
    return best;
}

}  // namespace

// Does nothing on land already light, so `dark_version` rises just when a cell really changes. An
// object marked as belonging to dark land becomes its light variant, or is removed if it has none;
// other objects stay.
void World::set_light(std::uint16_t x, std::uint16_t y) {
    if (!grid.contains(x, y)) return;
    const std::size_t i = grid.index(x, y);
    if (!is_dark(*this, i)) return;
    dark[i] = false;
    ++dark_version;
    const std::uint8_t object = grid.object.at(i);
    if (object != 0 && rules->dark_land_objects[object])
        set_object(x, y, rules->light_variants[object].value_or(0));
}

// Lights the cell first, so that its neighbours already see it as light. A dark neighbour left
// with no dark cell beside it then turns light too: healing one cell of a lone dark pair clears
// both.
void World::heal(std::uint16_t x, std::uint16_t y) {
    if (!grid.contains(x, y)) return;
    set_light(x, y);
    grid.for_each_neighbour({x, y}, [&](grid::Dir, grid::Pos n) {
        if (!is_dark(*this, grid.index(n))) return;
        bool isolated = true;
        grid.for_each_neighbour(
            n, [&](grid::Dir, grid::Pos m) { isolated = isolated && !is_dark(*this, grid.index(m)); });
        if (isolated) set_light(n.x, n.y);
    });
}

// `claimed_now` is the claim state the caller expects: false while searching for a free cell, true
// on arrival at the cell the gardener claimed itself.
bool World::heal_ok(std::uint16_t x, std::uint16_t y, bool mushroom, bool claimed_now) const {
    if (!grid.contains(x, y)) return false;
    const std::size_t i = grid.index(x, y);
    if (claimed.at(i) != claimed_now) return false;
    if (mushroom) return holds_mushroom(*this, {x, y});
    // On arrival the unit test is dropped, since the gardener itself is standing on the cell.
    return !blocked.at(i) && (claimed_now || !unit_on(*this, i)) && is_dark(*this, i);
}

void World::find_heal_spot(std::size_t vesker) {
    const auto* heal = std::get_if<task::Heal>(&veskers.at(vesker).task);
    if (!heal) return;
    if (regions_dirty) update_regions();
    // A copy, because the centre and the counters are still needed after `move_vesker` and the
    // task is replaced below.
    const task::Heal h = *heal;
    const grid::Pos at = veskers[vesker].pos;
    if (grid.contains(at.x, at.y)) {
        // Mushrooms go first over the same window, so land is tried just when no mushroom spot
        // there was found and could be walked to.
        for (const bool mushroom : {true, false}) {
            const auto best = best_heal_spot(*this, at, h, mushroom);
            if (!best) continue;
            // The claim is set before the walk starts and must be taken back if `move_vesker`
            // refuses, or the cell would stay closed to later searches.
            set_claim(*this, *best, true);
            if (move_vesker(vesker, best->x, best->y)) {
                Vesker& v = veskers[vesker];
                v.task =
                    task::Heal{.center = h.center, .cell = *best, .mushroom = mushroom, .phase = WALKING};
                v.anim.reset();
                return;
            }
            set_claim(*this, *best, false);
        }
    }
    Vesker& v = veskers[vesker];
    v.anim.reset();
    // Each failure moves the window on by 48 entries and raises `fails`; counting from 0, the
    // failure that finds it at 56 ends the task.
    if (h.fails >= LAST_FAIL)
        v.task = task::Idle{};
    else
        v.task = task::Heal{.center = h.center,
                            .cell = at,
                            .mushroom = false,
                            .phase = SEARCHING,
                            .timer = 1,
                            .fails = static_cast<std::uint16_t>(h.fails + 1),
                            .batch = static_cast<std::uint16_t>(h.batch + SEARCH_CELLS)};
}

// Runs one change of phase: arrival starts the work, the end of the work applies it and searches
// again, and a task already searching goes straight to `find_heal_spot`.
void World::heal_step(std::size_t vesker) {
    auto* heal = std::get_if<task::Heal>(&veskers.at(vesker).task);
    if (!heal) return;
    Vesker& v = veskers[vesker];
    if (heal->phase == WALKING) {
        // The spot is tested again because the land or the mushroom may have changed during the
        // walk, and the walk may have ended elsewhere.
        if (v.pos == heal->cell && heal_ok(heal->cell.x, heal->cell.y, heal->mushroom, true)) {
            if (heal->mushroom) {
                v.anim = rules->beat_mushroom_anim;
                v.dir = MUSHROOM_SIDE;
                heal->timer = BEAT_TICKS;
            } else {
                v.anim = rules->garden_work_anim;
                heal->timer = HEAL_TICKS;
            }
            v.anim_ticks = 0;
            heal->phase = WORKING;
            return;
        }
        // The claim goes before `cell` is overwritten, as the task holds the sole record here of
        // which cell to release.
        set_claim(*this, heal->cell, false);
        heal->phase = SEARCHING;
        heal->cell = v.pos;
        heal->timer = 0;
    } else if (heal->phase == WORKING) {
        set_claim(*this, heal->cell, false);
        const grid::Pos at = v.pos;
        const bool mushroom = heal->mushroom;
        heal->phase = SEARCHING;
        heal->cell = at;
        heal->timer = 0;
        // Finished work starts the search afresh from the nearest entries; an arrival that failed
        // keeps its counters.
        heal->fails = 0;
        heal->batch = 0;
        // `this->` is needed because the local pointer `heal` hides the method. A mushroom is
        // looked for once more, as it may have gone during the beating; finding it also proves
        // that the cell up and right is on the map.
        if (!mushroom)
            this->heal(at.x, at.y);
        else if (holds_mushroom(*this, at))
            set_object(static_cast<std::uint16_t>(at.x + 1), static_cast<std::uint16_t>(at.y - 1), 0);
    }
    find_heal_spot(vesker);
}

}  // namespace qx::sim
