// Map-script queries: areas of cells, counts of a player's units, vehicles and buildings, and single
// look-ups. None of them changes the world but `areas_connected`, which brings dirty regions up to date.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "qx/sim/script/script_ops.hpp"
#include "qx/sim/transport/trade.hpp"
#include "qx/sim/transport/vehicle.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// Ground values up to and including this one are not land. area_dark and area_owned let such cells
// pass, and almost_all_explored leaves them out of its count.
constexpr std::uint8_t LAND_ABOVE = 8;
constexpr std::uint8_t LEADER_CLASS = 5;
constexpr std::uint16_t SQUARE = 16;
// Kinds of the forts and castles a suicide mission heads for.
constexpr std::array<std::uint8_t, 5> FORT_KINDS{46, 47, 48, 50, 51};

// The edge belongs to the area: a distance of exactly r is inside.
bool within(grid::Pos p, std::uint16_t x, std::uint16_t y, std::uint32_t r) {
    return grid::distance(p.x, p.y, x, y) <= r;
}

bool fits(std::optional<std::uint8_t> filter, std::uint8_t value) {
    return !filter || *filter == value;
}

// The number of spiral steps a circle of radius `r` takes: the rules' count for the radius, else every ring
// up to it, never more than the spiral holds.
std::size_t circle_steps(const World& w, std::size_t spiral_size, std::uint32_t r) {
    const std::vector<std::uint16_t>& sizes = w.rules->area_counts;
    // 3 r (r + 1) on 64 bits; a radius this large reaches past any spiral, so the walk stops at its end.
    constexpr std::uint64_t HUGE_RADIUS = 1u << 20;
    // Index of the circle's last step, not a count. The cutoff for huge radii keeps the formula
    // from wrapping: near r = 2^32 the product no longer fits 64 bits, and a wrapped value could
    // stand for a tiny circle.
    std::uint64_t last = 0;
    if (r < sizes.size())
        last = sizes[r];
    else if (r >= HUGE_RADIUS)
        last = std::numeric_limits<std::uint64_t>::max();
    else
        last = 3 * std::uint64_t{r} * (std::uint64_t{r} + 1);
    // With r = 2 and no table entry, last is 18, which makes 19 steps: the centre and rings of 6
    // and 12. Comparing before adding 1 keeps the maximum value from wrapping to 0.
    return last >= spiral_size ? spiral_size : static_cast<std::size_t>(last) + 1;
}

// The offsets the first steps of a spiral span, both corners included.
struct Span {
    std::int16_t dx0 = 0, dy0 = 0, dx1 = 0, dy1 = 0;
};

// The first step of the spiral that reaches each offset: a cell lies in a circle when the step that first
// reaches its offset from the centre is among the circle's steps. Tests membership without building the
// circle; kept per thread for the spiral last asked for (compared whole: a few kilobytes). With it, the span
// of each count of first steps, which bounds a circle's cells.
class SpiralSteps {
  public:
    // The reference is to this thread's one cached object, so a later call on the same thread with
    // a different spiral rebuilds it under whoever still holds it. Finish with one spiral before
    // asking for another.
    static const SpiralSteps& of(std::span<const spiral::Step> steps) {
        thread_local SpiralSteps cached;
        if (cached.first_.empty() || !same(steps, cached.steps_)) cached.build(steps);
        return cached;
    }

    // The index of the first step reaching (dx, dy), or the spiral's size when none does.
    std::size_t first(std::int64_t dx, std::int64_t dy) const {
        // The spiral's size is a safe "not reached" answer, because circle_steps never returns
        // more than that and callers test for an index below its result. Inside the range, offset
        // (0, 0) maps to slot 128 * 256 + 128 = 32896.
        if (dx < -SIDE / 2 || dx >= SIDE / 2 || dy < -SIDE / 2 || dy >= SIDE / 2) return steps_.size();
        return first_[static_cast<std::size_t>((dy + SIDE / 2) * SIDE + dx + SIDE / 2)];
    }
    // The span of the first `end` steps (1 or more).
    Span span(std::size_t end) const { return spans_[end - 1]; }

  private:
    // Offsets are signed bytes.
    static constexpr std::int64_t SIDE = 256;

    // Every area call asks: compared as bytes, which is many times faster than step by step.
    static bool same(std::span<const spiral::Step> a, const std::vector<spiral::Step>& b) {
        // Comparing bytes equals comparing steps only while the type has no padding; a change to
        // Step that adds some fails to compile here instead of causing needless rebuilds.
        static_assert(std::has_unique_object_representations_v<spiral::Step>);
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
    }

    // Keeps its own copy of the steps, since the caller's span may later show other contents and
    // same needs the old ones to notice.
    void build(std::span<const spiral::Step> steps) {
        steps_.assign(steps.begin(), steps.end());
        const auto none = static_cast<std::uint32_t>(steps.size());
        first_.assign(static_cast<std::size_t>(SIDE * SIDE), none);
        // Walks backwards so that, when an offset occurs more than once, the lowest index is
        // written last and stays.
        for (std::size_t i = steps.size(); i-- > 0;)
            first_[static_cast<std::size_t>((steps[i].dy + SIDE / 2) * SIDE + steps[i].dx + SIDE / 2)] =
                static_cast<std::uint32_t>(i);
        // spans_[i] is the running bounding box of steps 0 to i, so the box of a circle of any
        // radius is a single look-up.
        spans_.resize(steps.size());
        Span s{steps[0].dx, steps[0].dy, steps[0].dx, steps[0].dy};
        for (std::size_t i = 0; i < steps.size(); ++i) {
            s.dx0 = std::min<std::int16_t>(s.dx0, steps[i].dx);
            s.dy0 = std::min<std::int16_t>(s.dy0, steps[i].dy);
            s.dx1 = std::max<std::int16_t>(s.dx1, steps[i].dx);
            s.dy1 = std::max<std::int16_t>(s.dy1, steps[i].dy);
            spans_[i] = s;
        }
    }

    std::vector<spiral::Step> steps_;
    std::vector<std::uint32_t> first_;
    std::vector<Span> spans_;
};

// The dead list sorted, for the living filters.
bool is_tree(const Rules& rules, std::uint8_t object) {
    // An object with no class entry is not a tree. The same condition makes script_delete_objects
    // pass over a cell.
    const auto& c = rules.object_classes[object];
    return c && c->crop && c->crop_kind == 0;
}

bool done_fits(const Building& b, std::uint8_t mode) {
    // 0 asks for unfinished buildings, 1 for finished ones, and any other value accepts both.
    // vehicles_of numbers its modes differently.
    return mode == 0 ? !b.done : mode == 1 ? b.done : true;
}

bool finished(const Vehicle& v) {
    // A vehicle is finished once neither of its two needs has anything outstanding.
    return v.needs[0] == 0 && v.needs[1] == 0;
}

}  // namespace

std::optional<std::uint8_t> script::soldier_level(const Rules& rules, std::uint8_t kind) {
    // Leaders are soldiers by the table but have no level, so ferry_cargo_in_area counts them with
    // the units that are not soldiers.
    if (!rules.soldier[kind] || rules.vesker_class[kind] == LEADER_CLASS) return std::nullopt;
    return rules.name_level[kind];
}

std::vector<grid::Pos> World::circle(std::uint16_t x, std::uint16_t y, std::uint32_t r) const {
    const World& w = *this;
    const std::span<const spiral::Step> steps = w.spiral_in_force();
    // The steps are counted before the map clips them, so a circle at the edge returns fewer
    // cells, and one wholly outside returns none. Callers using all_of or none_of then get true.
    const std::size_t end = circle_steps(w, steps.size(), r);
    std::vector<grid::Pos> out;
    out.reserve(end);
    for (std::size_t i = 0; i < end; ++i) {
        // Added in 64 bits so that a cell left of the map stays negative: x = 2 with dx = -3 gives
        // -1 and is dropped, where 16 bits would wrap to 65535.
        const std::int64_t cx = std::int64_t{x} + steps[i].dx, cy = std::int64_t{y} + steps[i].dy;
        if (w.grid.contains(cx, cy))
            out.push_back({static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)});
    }
    return out;
}

// ---- the area index ----

AreaIndex::Work World::index_veskers() const {
    // Const queries reach this, so even a plain count may rebuild area_index. An index already at
    // the table's version and the grid's size costs nothing and returns empty Work; otherwise the
    // result gives the size of the rebuild.
    return area_index.index_veskers(grid, veskers);
}

AreaIndex::Work World::index_piles() const {
    // Piles appended since the last call are added to the existing marks; a changed stack version
    // or grid size clears the marks and files every pile again.
    return area_index.index_piles(grid, stacks);
}

namespace {

// The cells the first `end` steps of the spiral reach from (x, y), inside the map.
std::optional<AreaIndex::Box> box_of(const grid::Grid& grid, const SpiralSteps& steps, std::size_t end,
                                     std::uint16_t x, std::uint16_t y) {
    // The box only bounds the circle and may hold cells outside it, so users still test each cell.
    // On a map of size 64, x = 2 with a span of -5 to 5 gives columns 0 to 7.
    const Span s = steps.span(end);
    const std::int64_t last = std::int64_t{grid.size} - 1;
    const std::int64_t x0 = std::max<std::int64_t>(0, x + std::int64_t{s.dx0});
    const std::int64_t y0 = std::max<std::int64_t>(0, y + std::int64_t{s.dy0});
    const std::int64_t x1 = std::min<std::int64_t>(last, x + std::int64_t{s.dx1});
    const std::int64_t y1 = std::min<std::int64_t>(last, y + std::int64_t{s.dy1});
    // Clamping crosses the corners when the circle misses the map: size 64, x = 100 and a span of
    // -5 to 5 give x0 = 95 and x1 = 63. Such corners must not reach the block arithmetic, which
    // subtracts them unsigned.
    if (x0 > x1 || y0 > y1) return std::nullopt;
    return AreaIndex::Box{static_cast<std::uint16_t>(x0), static_cast<std::uint16_t>(y0),
                          static_cast<std::uint16_t>(x1), static_cast<std::uint16_t>(y1)};
}

}  // namespace

std::optional<AreaIndex::Box> World::circle_box(std::uint16_t x, std::uint16_t y, std::uint32_t r) const {
    const std::span<const spiral::Step> steps = spiral_in_force();
    return box_of(grid, SpiralSteps::of(steps), circle_steps(*this, steps.size(), r), x, y);
}

AreaIndex::Reach World::circle_reach(std::uint16_t x, std::uint16_t y, std::uint32_t r) const {
    // Must come before reach, which reads the block starts this call may rebuild.
    index_veskers();
    const std::optional<AreaIndex::Box> box = circle_box(x, y, r);
    // The entries counted are all those filed in the touched blocks, whatever their player, kind
    // or visibility, so the figure is an upper limit on the matches and not a count of them.
    return box ? area_index.reach(*box) : AreaIndex::Reach{};
}

namespace {

// The visible, living veskers on the circle matching both filters: those filed in the blocks the circle's
// box touches, each cell tested by its offset from the centre, in table order when `ordered`.
std::vector<std::size_t> veskers_on_circle(const World& w, std::optional<std::uint8_t> player,
                                           std::optional<std::uint8_t> kind, std::uint16_t x, std::uint16_t y,
                                           std::uint32_t r, bool ordered) {
    std::vector<std::size_t> out;
    const std::span<const spiral::Step> steps = w.spiral_in_force();
    const std::size_t end = circle_steps(w, steps.size(), r);
    const SpiralSteps& first = SpiralSteps::of(steps);
    // The entries hold table indices and copied positions, so the index has to match the vesker
    // table before it is walked.
    w.index_veskers();
    const std::optional<AreaIndex::Box> box = box_of(w.grid, first, end, x, y);
    if (!box) return out;
    w.area_index.for_each_vesker(*box, [&](const AreaIndex::Entry& e) {
        // A vesker is filed once, so it is found once even if the spiral repeats its cell. An
        // offset the spiral never reaches yields the spiral's size, which is never below end.
        if (first.first(std::int64_t{e.x} - x, std::int64_t{e.y} - y) < end) out.push_back(e.index);
    });
    // The blocks come row after row: their veskers back into table order.
    if (ordered) std::sort(out.begin(), out.end());
    // The index knows only places, so visibility, owner, kind and death are read from the table
    // here. Erasing keeps the order the sort gave.
    std::erase_if(out, [&](std::size_t i) {
        const Vesker& v = w.veskers[i];
        return !v.visible || !fits(player, v.player) || !fits(kind, v.kind) || w.is_dead(v.id);
    });
    return out;
}

}  // namespace

std::vector<std::size_t> World::veskers_in(std::optional<std::uint8_t> player,
                                           std::optional<std::uint8_t> kind, std::uint16_t x, std::uint16_t y,
                                           std::uint32_t r) const {
    // The result holds table indices, good only until the table changes. That is why kill_veskers
    // gathers ids first and removes the dead after its loop.
    return veskers_on_circle(*this, player, kind, x, y, r, true);
}

std::vector<std::size_t> World::free_soldiers(std::uint8_t player) const {
    const World& w = *this;
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < w.veskers.size(); ++i) {
        const Vesker& v = w.veskers[i];
        if (v.player != player || !v.visible || !w.rules->soldier[v.kind]) continue;
        const auto* fight = std::get_if<task::Fight>(&v.task);
        // A fight with target 0 counts as free, as do idling and walking; a soldier with any other
        // task is left out. Indices come out ascending, and script_squad measures the way to a
        // fort from the first of them.
        const bool free = v.task.is<task::Idle>() || v.task.is<task::Go>() || (fight && fight->target == 0);
        if (free && !w.is_dead(v.id)) out.push_back(i);
    }
    return out;
}

std::optional<grid::Pos> World::nearest_enemy_fort(std::uint8_t player, grid::Pos from) const {
    if (player >= players.size()) return std::nullopt;
    const std::uint8_t team = players[player].team;
    const Building* best = nullptr;
    std::uint32_t best_distance = 0;
    for (const Building& b : buildings) {
        if (!b.done || std::find(FORT_KINDS.begin(), FORT_KINDS.end(), b.kind) == FORT_KINDS.end()) continue;
        // Forts of the player's own team, of lost players and of owners outside the player table
        // are no targets.
        if (b.player >= players.size() || players[b.player].lost || players[b.player].team == team) continue;
        const std::uint32_t d = grid::distance(from, b.pos);
        // Equal distances go to the lower id, so the choice does not depend on table order: forts
        // 12 and 7, both 20 away, give 7.
        if (!best || d < best_distance || (d == best_distance && b.id < best->id)) {
            best = &b;
            best_distance = d;
        }
    }
    return best ? std::optional<grid::Pos>(best->pos) : std::nullopt;
}

// ---- area queries ----

bool World::area_green(std::uint16_t x, std::uint16_t y, std::uint32_t r) const {
    const World& w = *this;
    const std::vector<grid::Pos> cells = w.circle(x, y, r);
    // Every cell counts here, land or not, so one dark cell of water is enough to make the answer
    // false.
    return std::none_of(cells.begin(), cells.end(), [&](grid::Pos p) { return w.dark[w.grid.index(p)]; });
}

bool World::area_dark(std::uint16_t x, std::uint16_t y, std::uint32_t r) const {
    const World& w = *this;
    const std::vector<grid::Pos> cells = w.circle(x, y, r);
    return std::all_of(cells.begin(), cells.end(), [&](grid::Pos p) {
        const std::size_t c = w.grid.index(p);
        // Only land can fail the test, so an area without land is dark. Such an area can be green
        // as well when none of its cells is marked dark.
        return w.grid.ground[c] <= LAND_ABOVE || w.dark[c];
    });
}

bool World::area_owned(std::uint8_t player, std::uint16_t x, std::uint16_t y, std::uint32_t r) const {
    const World& w = *this;
    const std::vector<grid::Pos> cells = w.circle(x, y, r);
    return std::all_of(cells.begin(), cells.end(), [&](grid::Pos p) {
        const std::size_t c = w.grid.index(p);
        // Cells that are not land pass whoever holds them, so an area without land counts as owned
        // by any player asked about.
        return w.grid.ground[c] <= LAND_ABOVE || w.territory[c] == player;
    });
}

std::uint32_t World::trees_in_area(std::uint16_t x, std::uint16_t y, std::uint32_t r) const {
    const World& w = *this;
    std::uint32_t n = 0;
    for (const grid::Pos p : w.circle(x, y, r))
        n += is_tree(*w.rules, w.grid.object[w.grid.index(p)]);
    return n;
}

std::uint32_t World::veskers_in_area(std::uint8_t player, std::optional<std::uint8_t> kind, std::uint16_t x,
                                     std::uint16_t y, std::uint32_t r) const {
    // A count: the order does not matter.
    return static_cast<std::uint32_t>(veskers_on_circle(*this, player, kind, x, y, r, false).size());
}

std::uint32_t World::units_in_area(std::uint8_t player, std::uint16_t x, std::uint16_t y,
                                   std::uint32_t r) const {
    // Unfinished vehicles are counted too, unlike in vehicles_in_area. Vehicles carried in a
    // ferry's cargo are not in this table and are left out.
    const auto n = std::count_if(vehicles.begin(), vehicles.end(), [&](const Vehicle& v) {
        return v.player == player && within(v.pos, x, y, r);
    });
    return static_cast<std::uint32_t>(n) + veskers_in_area(player, std::nullopt, x, y, r);
}

std::uint32_t World::vehicles_in_area(std::uint8_t player, std::uint8_t kind, std::uint16_t x,
                                      std::uint16_t y, std::uint32_t r) const {
    return static_cast<std::uint32_t>(std::count_if(vehicles.begin(), vehicles.end(), [&](const Vehicle& v) {
        return v.player == player && v.kind == kind && finished(v) && within(v.pos, x, y, r);
    }));
}

bool World::building_in_area(std::uint8_t player, std::uint8_t kind, std::uint16_t x, std::uint16_t y,
                             std::uint32_t r, std::uint8_t which) const {
    return std::any_of(buildings.begin(), buildings.end(), [&](const Building& b) {
        return b.player == player && b.kind == kind && within(b.pos, x, y, r) && done_fits(b, which);
    });
}

std::uint32_t World::goods_in_area(std::uint8_t owner, std::uint8_t good, std::uint16_t x, std::uint16_t y,
                                   std::uint32_t r) const {
    std::uint32_t n = 0;
    // Sums whole amounts, reserved goods included.
    for (const Stack& s : stacks)
        if (s.owner == owner && s.good == good && within(s.pos, x, y, r)) n += s.amount;
    return n;
}

std::array<std::uint32_t, 6> World::ferry_cargo_in_area(std::uint8_t player, std::uint16_t x, std::uint16_t y,
                                                        std::uint32_t r) const {
    std::array<std::uint32_t, 6> counts{};
    for (const Vehicle& ferry : vehicles) {
        if (ferry.kind != vehicle_kind::FERRY || ferry.player != player || !within(ferry.pos, x, y, r))
            continue;
        for (const Vesker& v : veskers) {
            const auto* aboard = std::get_if<task::Aboard>(&v.task);
            // Only units already aboard count; those still on their way to the ferry appear in
            // ferry_load instead.
            if (!aboard || aboard->ferry != ferry.id) continue;
            const auto level = script::soldier_level(*rules, v.kind);
            // Slot 0 takes units without a level and slot 1 + level the soldiers, so level 2 goes
            // to slot 3. Levels have to stay within 0 to 3, since slot 5 holds the carts.
            ++counts[level ? 1 + *level : 0];
        }
        counts[5] += static_cast<std::uint32_t>(
            std::count_if(ferry.cargo.begin(), ferry.cargo.end(),
                          [](const Vehicle& c) { return c.kind == vehicle_kind::CART; }));
    }
    return counts;
}

std::uint32_t World::dark_squares(std::uint32_t min) const {
    // Rounded up so that a partial square at the edge is counted: size 100 gives 7 squares a side,
    // the last one 4 cells wide.
    const std::size_t side = (std::size_t{grid.size} + SQUARE - 1) / SQUARE;
    std::vector<std::uint32_t> counts(side * side, 0);
    for (std::uint16_t y = 0; y < grid.size; ++y)
        for (std::uint16_t x = 0; x < grid.size; ++x)
            if (dark[grid.index(x, y)]) ++counts[(y / SQUARE) * side + x / SQUARE];
    // A minimum of 0 is raised to 1; otherwise squares without a single dark cell would count.
    const std::uint32_t need = std::max<std::uint32_t>(min, 1);
    return static_cast<std::uint32_t>(
        std::count_if(counts.begin(), counts.end(), [&](std::uint32_t n) { return n >= need; }));
}

bool World::almost_all_explored() const {
    // The fog keeps exploration bits for slots 0 to 7 only; a later slot would read another player's.
    if (!explore_check || *explore_check > 7) return false;
    const auto bit = static_cast<std::uint8_t>(1u << *explore_check);
    std::uint64_t land = 0, seen_land = 0;
    for (std::size_t c = 0; c < grid.ground.size(); ++c) {
        if (grid.ground[c] <= LAND_ABOVE) continue;
        ++land;
        // A cell beyond the end of the exploration data counts as land not yet seen.
        if (c < explored.size() && (explored[c] & bit)) ++seen_land;
    }
    // Compares 95 percent in whole numbers, without rounding: 200 land cells need 190 seen. A map
    // without land is never explored.
    return land > 0 && seen_land * 100 >= land * 95;
}

bool World::areas_connected(std::pair<std::uint8_t, grid::Pos> a, std::pair<std::uint8_t, grid::Pos> b) {
    if (!grid.contains(a.second.x, a.second.y) || !grid.contains(b.second.x, b.second.y)) return false;
    // The answer rests on comparing region numbers, so pending changes to the regions have to be
    // worked in before they are read. This is what keeps the method from being const.
    if (regions_dirty) update_regions();
    const std::size_t ca = grid.index(a.second), cb = grid.index(b.second);
    // Each cell must lie in the territory of the player paired with it; a connection across anyone
    // else's cell at either end does not count.
    if (territory[ca] != a.first || territory[cb] != b.first) return false;
    if (blocked[ca] || blocked[cb]) return false;
    return regions[ca] == regions[cb];
}

bool World::in_work_area(std::uint8_t player, std::uint8_t kind, std::uint16_t x, std::uint16_t y) const {
    return std::any_of(buildings.begin(), buildings.end(), [&](const Building& b) {
        if (b.player != player || b.kind != kind) return false;
        const auto area = work_area(b);
        // Strictly inside: a cell at exactly the work radius is out, unlike in the circle queries.
        // Buildings for which work_area gives nothing are passed over.
        return area && std::int64_t{grid::distance(area->first.x, area->first.y, x, y)} < area->second;
    });
}

// ---- counts and look-ups ----

std::uint32_t World::veskers_of(std::uint8_t player, std::uint8_t kind) const {
    // Counts every record in the table, so hidden units are included, which the area counts leave
    // out.
    return static_cast<std::uint32_t>(std::count_if(veskers.begin(), veskers.end(), [&](const Vesker& v) {
        return v.player == player && v.kind == kind;
    }));
}

std::uint32_t World::vehicles_of(std::uint8_t player, std::uint8_t kind, std::uint8_t which) const {
    const auto counts = [&](const Vehicle& v) {
        if (v.player != player || v.kind != kind) return false;
        // 1 asks for unfinished vehicles, 2 for finished ones, and any other value accepts both.
        return which == 1 ? !finished(v) : which == 2 ? finished(v) : true;
    };
    std::uint32_t n = 0;
    for (const Vehicle& v : vehicles) {
        n += counts(v);
        // Carried vehicles are moved out of the main table into the ferry's cargo, so they are
        // counted here, by their own player and kind. Cargo within cargo is not searched.
        n += static_cast<std::uint32_t>(std::count_if(v.cargo.begin(), v.cargo.end(), counts));
    }
    return n;
}

std::uint32_t World::buildings_of(std::uint8_t player, std::uint8_t kind, std::uint8_t which) const {
    return static_cast<std::uint32_t>(std::count_if(
        buildings.begin(), buildings.end(),
        [&](const Building& b) { return b.player == player && b.kind == kind && done_fits(b, which); }));
}

std::uint32_t World::first_building(std::uint8_t player, std::uint8_t kind) const {
    // First means first in table order, finished or not; 0 stands for none.
    for (const Building& b : buildings)
        if (b.player == player && b.kind == kind) return b.id;
    return 0;
}

bool World::building_inhabited(std::uint8_t player, std::uint8_t kind) const {
    return std::any_of(buildings.begin(), buildings.end(), [&](const Building& b) {
        // A worker alone is enough here, while inhabitants counts only soldiers, so a building can
        // be inhabited and still add 0 there.
        return b.player == player && b.kind == kind && b.done && (b.worker || !b.soldiers.empty());
    });
}

std::uint32_t World::inhabitants(std::uint8_t player, std::uint8_t kind) const {
    std::uint32_t n = 0;
    for (const Building& b : buildings)
        if (b.player == player && b.kind == kind) n += static_cast<std::uint32_t>(b.soldiers.size());
    return n;
}

std::optional<std::uint16_t> World::vehicle_health_at(std::uint16_t x, std::uint16_t y) const {
    // When several vehicles share the cell, the first in the table answers.
    for (const Vehicle& v : vehicles)
        if (v.pos == grid::Pos{x, y}) return v.hp;
    return std::nullopt;
}

std::uint32_t World::trade_target(std::uint32_t id) const {
    const Building* b = building(id);
    // An unknown building and one without trade both give 0.
    return b && b->trade ? b->trade->dest : 0;
}

std::uint32_t World::goods_amount(std::uint8_t player, std::uint8_t good) const {
    if (player >= players.size()) return 0;
    const Sample now = sample();
    const std::vector<std::uint32_t>& goods = now.players[player].goods;
    return good < goods.size() ? goods[good] : 0;
}

std::uint32_t World::land_percent(std::uint8_t player) const {
    if (player >= players.size()) return 0;
    return sample().players[player].fixed[0];
}

std::uint32_t World::ferry_load(std::size_t ferry) const {
    // An index outside the table throws here, so callers look the ferry up first, as ferry_with
    // does.
    const Vehicle& f = vehicles.at(ferry);
    std::uint32_t load = 0;
    for (const Vesker& v : veskers) {
        const auto* board = std::get_if<task::Board>(&v.task);
        const auto* aboard = std::get_if<task::Aboard>(&v.task);
        // Units still heading for the ferry already take up room, so others cannot be given their
        // places in the meantime.
        if ((board && board->ferry == f.id) || (aboard && aboard->ferry == f.id)) ++load;
    }
    const auto boarding =
        std::count_if(vehicles.begin(), vehicles.end(), [&](const Vehicle& v) { return v.boarding == f.id; });
    // A vehicle weighs as much as 5 units, whether stowed or still boarding: 4 units, one vehicle
    // in cargo and one boarding make 14, which leaves script_add_to_ferry room for one more unit
    // below its limit of 15.
    return load + 5 * static_cast<std::uint32_t>(static_cast<std::size_t>(boarding) + f.cargo.size());
}

}  // namespace qx::sim
