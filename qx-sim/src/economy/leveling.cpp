// Ground levelling: a site's levelling plan, the queries over all plans, and the diggers' steps.

#include <algorithm>
#include <cstdlib>

#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// The plan's window: 31 x 31 entries centred on the building's position.
constexpr int SIDE = 31;
// Offsets of -15 .. 15 become rows and columns 0 .. 30, so the building's own cell is entry 15 *
// 31 + 15 = 480.
constexpr int HALF = 15;
constexpr std::size_t ENTRIES = SIDE * SIDE;
// The propagation stops after this many pops, so that a window of fixed entries that cannot all be
// satisfied still ends.
constexpr std::uint32_t MAX_POPS = 20 * ENTRIES;

// Slope limits hold only between rows: a neighbour in the row above lies in h - 5 .. h + 7 of the cell,
// one in the row below in h - 7 .. h + 5. East and west neighbours are free.
constexpr int ABOVE_LOW = 5, ABOVE_HIGH = 7;

struct Neighbour {
    int dx, dy;
    bool above;
};
// The constrained neighbours in direction order (+1, 0) and (-1, 0) left out.
constexpr Neighbour SLOPED[] = {{1, 1, false}, {0, 1, false}, {-1, -1, true}, {0, -1, true}};

// The range a neighbour's height must lie in for a cell of height h.
std::pair<int, int> allowed(int h, bool above) {
    // For h = 20 a neighbour above may lie in 15 .. 27, one below in 13 .. 25. The two ranges
    // mirror each other: v fits h seen from one side exactly when h fits v seen from the other,
    // which plan_site relies on when an entry gives way.
    return above ? std::pair{h - ABOVE_LOW, h + ABOVE_HIGH} : std::pair{h - ABOVE_HIGH, h + ABOVE_LOW};
}

// The floor is 1 because a 0 in a plan means "no change here"; the ceiling is what a byte holds.
std::uint8_t clamp_height(int v, int low, int high) {
    return static_cast<std::uint8_t>(std::clamp(v, std::max(low, 1), std::min(high, 255)));
}

// Layers may be shorter than the grid; a cell beyond the end reads as the fallback.
template <class T>
T layer_at(const std::vector<T>& layer, std::size_t cell, T fallback) {
    return cell < layer.size() ? layer[cell] : fallback;
}

}  // namespace

// Returns the cells in the map that are not yet at the mean height, and that mean rounded half up:
// heights 10 and 11 give (21 + 1) / 2 = 11, so only the first cell is returned.
std::pair<std::vector<grid::Pos>, std::uint8_t> World::plan_leveling(std::span<const grid::Offset> offsets,
                                                                     std::uint16_t x, std::uint16_t y) const {
    std::vector<grid::Pos> cells;
    std::uint64_t sum = 0;
    for (const grid::Offset o : offsets) {
        const std::int64_t cx = std::int64_t{x} + o.dx, cy = std::int64_t{y} + o.dy;
        if (!grid.contains(cx, cy)) continue;
        const grid::Pos p{static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
        sum += grid.height[grid.index(p)];
        cells.push_back(p);
    }
    // With no cell in the map there is no mean, and the division below would be by zero.
    if (cells.empty()) return {};
    const auto n = static_cast<std::uint64_t>(cells.size());
    const auto target = static_cast<std::uint8_t>((sum + n / 2) / n);
    std::erase_if(cells, [&](grid::Pos p) { return grid.height[grid.index(p)] == target; });
    return {std::move(cells), target};
}

// Sixteen times the summed height difference, divided by the count of all offsets, including those
// off the map or already level. A sum of 6 over 4 offsets gives 96 / 4 = 24.
std::uint32_t World::leveling_effort(std::span<const grid::Offset> offsets, std::uint16_t x,
                                     std::uint16_t y) const {
    const auto [cells, target] = plan_leveling(offsets, x, y);
    std::uint64_t sum = 0;
    for (const grid::Pos p : cells)
        sum += static_cast<std::uint64_t>(std::abs(int{grid.height[grid.index(p)]} - int{target}));
    return static_cast<std::uint32_t>(16 * sum / std::max<std::size_t>(offsets.size(), 1));
}

// Returns the window of wanted heights, 0 where nothing is to change, and the number of one-unit
// steps to reach them. The levelling cells start at their mean height; the slope limits then push
// changes outwards, entry by entry, until the neighbours fit or the pops run out.
std::pair<std::vector<std::uint8_t>, std::uint32_t> World::plan_site(std::uint8_t player, std::uint8_t kind,
                                                                     std::uint16_t x, std::uint16_t y) const {
    std::vector<std::uint8_t> plan(ENTRIES, 0);
    const std::uint8_t race = player < players.size() ? players[player].race : 0;
    const BuildingRule* rule = rules->building(race, kind);
    // A kind without a rule or with `mountain` set gets an all-zero plan, so there is nothing to
    // dig.
    if (!rule || rule->mountain) return {std::move(plan), 0};
    const std::span<const grid::Offset> offsets = rule->levelling;

    // The mean height of the levelling cells in the map, rounded half up.
    std::uint64_t sum = 0, n = 0;
    for (const grid::Offset o : offsets)
        if (grid.contains(std::int64_t{x} + o.dx, std::int64_t{y} + o.dy)) {
            sum += grid.height[grid.index(static_cast<std::uint16_t>(x + o.dx),
                                          static_cast<std::uint16_t>(y + o.dy))];
            ++n;
        }
    if (n == 0) return {std::move(plan), 0};
    const auto target = static_cast<std::uint8_t>((sum + n / 2) / n);

    // Map cell of an entry; none outside the map.
    const auto cell_of = [&](int r, int c) -> std::optional<std::size_t> {
        const std::int64_t cx = std::int64_t{x} + c - HALF, cy = std::int64_t{y} + r - HALF;
        if (!grid.contains(cx, cy)) return std::nullopt;
        return grid.index(static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy));
    };

    std::vector<std::uint16_t> stack;
    std::vector<bool> own(ENTRIES, false);
    for (const grid::Offset o : offsets) {
        // An offset beyond the window has counted towards the mean but gets no entry.
        if (std::abs(o.dx) > HALF || std::abs(o.dy) > HALF) continue;
        if (!grid.contains(std::int64_t{x} + o.dx, std::int64_t{y} + o.dy)) continue;
        // Row first, then column: dx = 2, dy = -1 gives 14 * 31 + 17 = 451.
        const auto i = static_cast<std::uint16_t>((o.dy + HALF) * SIDE + (o.dx + HALF));
        // A mean of 0 is raised to 1, since 0 would read as an entry without a plan.
        plan[i] = std::max<std::uint8_t>(target, 1);
        own[i] = true;
        stack.push_back(i);
    }

    // Entries whose height may not change.
    std::vector<bool> fixed(ENTRIES, false);
    for (int r = 0; r < SIDE; ++r)
        for (int c = 0; c < SIDE; ++c) {
            const std::size_t i = static_cast<std::size_t>(r * SIDE + c);
            const auto cell = cell_of(r, c);
            // The outer ring is fixed because the slopes between it and the ground beyond the
            // window are not checked below; a neighbour's change must not move it.
            if (r == 0 || c == 0 || r == SIDE - 1 || c == SIDE - 1 || !cell) {
                fixed[i] = true;
                continue;
            }
            const std::uint8_t g = grid.ground[*cell];
            // The site's own entries are exempt only from `blocked`; foreign land, a footprint or
            // the ground values tested here fix them too. Without a territory layer a cell counts
            // as NOBODY's.
            fixed[i] = layer_at(territory, *cell, NOBODY) != player || g / 16 == 3 || g < 9 ||
                       layer_at(footprint, *cell, false) || (layer_at(blocked, *cell, false) && !own[i]);
        }

    // Planned heights take precedence over the map's, so each check sees the changes made so far.
    const auto height_of = [&](std::size_t i, std::size_t cell) -> int {
        return plan[i] != 0 ? plan[i] : grid.height[cell];
    };
    for (std::uint32_t pops = 0; pops < MAX_POPS && !stack.empty(); ++pops) {
        const std::size_t i = stack.back();
        stack.pop_back();
        const int r = static_cast<int>(i) / SIDE, c = static_cast<int>(i) % SIDE;
        // This copy holds for the whole neighbour loop: the one branch that changes plan[i] leaves
        // the loop.
        const int h = plan[i];
        for (const Neighbour& nb : SLOPED) {
            const int nr = r + nb.dy, nc = c + nb.dx;
            if (nr < 0 || nc < 0 || nr >= SIDE || nc >= SIDE) continue;
            const auto cell = cell_of(nr, nc);
            if (!cell) continue;
            const std::size_t j = static_cast<std::size_t>(nr * SIDE + nc);
            const int v = height_of(j, *cell);
            const auto [low, high] = allowed(h, nb.above);
            if (v >= low && v <= high) continue;
            // Example: h = 20 and a fixed neighbour below at 30, outside 13 .. 25. Seen from that
            // neighbour, this entry must lie in 25 .. 37, so it becomes 25.
            if (fixed[j]) {
                // The popped entry gives way to a neighbour that cannot.
                const auto [own_low, own_high] = allowed(v, !nb.above);
                plan[i] = clamp_height(h, own_low, own_high);
                // Pushed again because the neighbours already checked were measured against the
                // old height.
                stack.push_back(static_cast<std::uint16_t>(i));
                break;
            }
            // The neighbour moves only to the nearest allowed height: at 30 below an entry of 20
            // it becomes 25. It is pushed since its own neighbours may no longer fit.
            plan[j] = clamp_height(v, low, high);
            stack.push_back(static_cast<std::uint16_t>(j));
        }
    }

    std::uint32_t dig_left = 0;
    for (int r = 0; r < SIDE; ++r)
        for (int c = 0; c < SIDE; ++c) {
            const std::size_t i = static_cast<std::size_t>(r * SIDE + c);
            const auto cell = cell_of(r, c);
            // Entries that ended at the map's height are cleared, so a nonzero entry stands for
            // real work.
            if (!cell || plan[i] == grid.height[*cell]) {
                plan[i] = 0;
                continue;
            }
            // Untouched entries are 0 and must not count as digging down to 0. A cell at 23
            // planned at 20 adds 3, one for each successful dig_step.
            if (plan[i] != 0)
                dig_left += static_cast<std::uint32_t>(std::abs(int{grid.height[*cell]} - plan[i]));
        }
    return {std::move(plan), dig_left};
}

// Compares every site's plan with the present heights, so finished cells drop out by themselves. A
// cell that two sites' windows both want changed is listed twice.
std::vector<grid::Pos> World::levelling_points() const {
    std::vector<grid::Pos> out;
    for (const Building& b : buildings) {
        if (!b.site) continue;
        const std::vector<std::uint8_t>& plan = b.site->plan;
        for (std::size_t i = 0; i < plan.size() && i < ENTRIES; ++i) {
            if (plan[i] == 0) continue;
            // The reverse of the entry index: entry 451 is column 17, row 14, thus dx = 2, dy =
            // -1.
            const std::int64_t cx = std::int64_t{b.pos.x} + static_cast<int>(i % SIDE) - HALF;
            const std::int64_t cy = std::int64_t{b.pos.y} + static_cast<int>(i / SIDE) - HALF;
            if (!grid.contains(cx, cy)) continue;
            const grid::Pos p{static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
            if (grid.height[grid.index(p)] != plan[i]) out.push_back(p);
        }
    }
    return out;
}

// The same test as levelling_points for a single cell, looked up by its entry in each site's
// window instead of scanning the plans.
bool World::being_levelled(std::uint16_t x, std::uint16_t y) const {
    if (!grid.contains(x, y)) return false;
    const std::uint8_t h = grid.height[grid.index(x, y)];
    for (const Building& b : buildings) {
        if (!b.site) continue;
        const int dx = int{x} - b.pos.x, dy = int{y} - b.pos.y;
        // Must come before the index: a dx of 16 would otherwise land in the first column of the
        // next row.
        if (std::abs(dx) > HALF || std::abs(dy) > HALF) continue;
        const auto i = static_cast<std::size_t>((dy + HALF) * SIDE + (dx + HALF));
        if (i < b.site->plan.size() && b.site->plan[i] != 0 && b.site->plan[i] != h) return true;
    }
    return false;
}

// Taken from the building's rule, not from its plan: cells already level are included, and slope
// cells around them are not.
std::vector<grid::Pos> World::site_cells(const Building& building) const {
    std::vector<grid::Pos> out;
    const BuildingRule* rule = rules->building(building.race, building.kind);
    if (!rule) return out;
    for (const grid::Offset o : rule->levelling) {
        const std::int64_t cx = std::int64_t{building.pos.x} + o.dx, cy = std::int64_t{building.pos.y} + o.dy;
        if (grid.contains(cx, cy))
            out.push_back({static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)});
    }
    return out;
}

// Judges the height after one step, not the target: from 20 towards 17 it tests 19, so neighbours
// below must lie in 12 .. 24. Equal heights would count as a step up; both callers rule them out
// first.
bool World::may_dig(std::uint16_t x, std::uint16_t y, std::uint8_t height, std::uint8_t target) const {
    const int next = target >= height ? int{height} + 1 : int{height} - 1;
    for (const Neighbour& nb : SLOPED) {
        const std::int64_t nx = std::int64_t{x} + nb.dx, ny = std::int64_t{y} + nb.dy;
        if (!grid.contains(nx, ny)) continue;
        // The map's present height, not the planned one: a cell refused now may become diggable
        // once its neighbours have been dug.
        const int v = grid.height[grid.index(static_cast<std::uint16_t>(nx), static_cast<std::uint16_t>(ny))];
        const auto [low, high] = allowed(next, nb.above);
        if (v < low || v > high) return false;
    }
    return true;
}

// The cell and all its neighbours in the map must have ground 16 or 28. Since 28 passes too, a
// cell already turned by dig_step does not stop the ones beside it.
bool World::may_dust(std::uint16_t x, std::uint16_t y) const {
    const auto dusty = [](std::uint8_t g) { return g == 16 || g == 28; };
    if (!grid.contains(x, y) || !dusty(grid.ground[grid.index(x, y)])) return false;
    for (const Dir d : grid::DIRS) {
        const grid::Offset o = grid::offset(d);
        const std::int64_t nx = std::int64_t{x} + o.dx, ny = std::int64_t{y} + o.dy;
        if (!grid.contains(nx, ny)) continue;
        if (!dusty(grid.ground[grid.index(static_cast<std::uint16_t>(nx), static_cast<std::uint16_t>(ny))]))
            return false;
    }
    return true;
}

// Frees the claimed cell, idles the digger and, if a building is given, takes one off its site's
// diggers.
void World::stop_digging(std::size_t vesker, std::optional<std::size_t> building) {
    Vesker& v = veskers.at(vesker);
    // The claim is released before the task is replaced, as `dig` points into that task.
    if (const auto* dig = std::get_if<task::Dig>(&v.task); dig && grid.contains(dig->cell.x, dig->cell.y)) {
        const std::size_t cell = grid.index(dig->cell);
        if (cell < claimed.size()) claimed[cell] = false;
    }
    v.task = task::Idle{};
    v.anim.reset();
    if (building && *building < buildings.size())
        if (auto& site = buildings[*building].site; site && site->diggers > 0) --site->diggers;
}

// Claims a cell the digger can work on now and sends it there. The previous claim must already be
// released, because the new task overwrites the only record of it here.
void World::next_dig_cell(std::size_t vesker, std::uint32_t site) {
    const auto index = building_index(site);
    if (!index || !buildings[*index].site) {
        // The site is gone, and with it the count of diggers to reduce.
        stop_digging(vesker, std::nullopt);
        return;
    }
    const std::vector<grid::Pos> taken = taken_builder_places(buildings[*index]);
    // 64 bits: r x 961 overflows 32.
    const auto start = static_cast<std::size_t>((std::uint64_t{rng.next()} * ENTRIES) >> 32);
    const Building& b = buildings[*index];
    const std::vector<std::uint8_t>& plan = b.site->plan;
    for (std::size_t k = 0; k < ENTRIES; ++k) {
        // 13 shares no factor with 961 = 31 * 31, so the 961 steps visit each entry exactly once
        // from any start: 955, 7, 20 and so on.
        const std::size_t g = (start + 13 * k) % ENTRIES;
        const std::uint8_t p = g < plan.size() ? plan[g] : 0;
        if (p == 0) continue;
        const std::int64_t cx = std::int64_t{b.pos.x} + static_cast<int>(g % SIDE) - HALF;
        const std::int64_t cy = std::int64_t{b.pos.y} + static_cast<int>(g / SIDE) - HALF;
        if (!grid.contains(cx, cy)) continue;
        const grid::Pos cell{static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
        const std::size_t c = grid.index(cell);
        const std::uint8_t h = grid.height[c];
        if (h == p || layer_at(claimed, c, false) || layer_at(blocked, c, false)) continue;
        if (std::find(taken.begin(), taken.end(), cell) != taken.end() || !may_dig(cell.x, cell.y, h, p))
            continue;
        // Claimed before the walk begins, so that another digger's search passes over the cell.
        if (c < claimed.size()) claimed[c] = true;
        Vesker& v = veskers.at(vesker);
        v.task = task::Dig{site, cell};
        v.anim.reset();
        if (!move_vesker(vesker, cell.x, cell.y)) move_vesker_direct(vesker, cell.x, cell.y);
        return;
    }
    Site& s = *buildings[*index].site;
    // The count still includes this digger, so below 2 means no other is at work. With others
    // left, the plan stays, since their digging may open up further cells.
    if (s.diggers < 2) {
        // Nothing left this digger may dig: levelling counts as done.
        s.dig_left = 0;
        std::fill(s.plan.begin(), s.plan.end(), std::uint8_t{0});
        // The state only moves forward; a site already past 3 keeps its own.
        if (s.state <= 3) s.state = 4;
    }
    stop_digging(vesker, index);
}

// Changes the height by at most one unit per call. If the cell is finished, cannot be dug now, has
// no planned height or the digger is not standing on it, the digger is given another cell.
void World::dig_step(std::size_t vesker, std::size_t building, std::optional<std::uint8_t> plan) {
    Vesker& v = veskers.at(vesker);
    const auto* dig = std::get_if<task::Dig>(&v.task);
    if (!dig || building >= buildings.size() || !buildings[building].site) {
        stop_digging(vesker, building);
        return;
    }
    // Copied out because next_dig_cell replaces the task that `dig` points into.
    const grid::Pos cell = dig->cell;
    const std::uint32_t site = dig->site;
    if (grid.contains(cell.x, cell.y) && plan && *plan != 0 && v.pos == cell) {
        const std::size_t c = grid.index(cell);
        const std::uint8_t h = grid.height[c];
        if (h != *plan && may_dig(cell.x, cell.y, h, *plan)) {
            // Neither step can wrap: going up, h is below the planned byte; going down, it is
            // above a plan of at least 1.
            grid.height[c] = static_cast<std::uint8_t>(*plan > h ? h + 1 : h - 1);
            ++height_version;
            // Ground already at 28 is left out, so ground_version rises only on a real change.
            if (grid.ground[c] != 28 && may_dust(cell.x, cell.y)) {
                grid.ground[c] = 28;
                ++ground_version;
            }
            Site& s = *buildings[building].site;
            if (s.dig_left > 0) --s.dig_left;
            // Task and claim stay, so the next call continues on the same cell.
            return;
        }
    }
    // Released before the search, which skips claimed cells and may then choose this one again.
    if (grid.contains(cell.x, cell.y) && grid.index(cell) < claimed.size()) claimed[grid.index(cell)] = false;
    next_dig_cell(vesker, site);
}

}  // namespace qx::sim
