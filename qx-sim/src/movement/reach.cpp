#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "core/cache_check.hpp"
#include "qx/sim/economy/on_foot.hpp"
#include "qx/sim/movement/reach.hpp"
#include "qx/sim/movement/region_work.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace reach {

bool RegionSet::contains(std::uint32_t id) const {
    return std::find(ids.begin(), ids.begin() + count, id) != ids.begin() + count;
}

void RegionSet::insert(std::uint32_t id) {
    if (id == NO_REGION || count >= ids.size() || contains(id)) return;
    ids[count++] = id;
}

RegionSet RegionSet::and_(const RegionSet& other) const {
    RegionSet out;
    for (std::uint8_t k = 0; k < count; ++k)
        if (other.contains(ids[k])) out.insert(ids[k]);
    return out;
}

std::pair<std::vector<std::uint32_t>, std::uint32_t> compute_regions(const World& world) {
    const grid::Grid& g = world.grid;
    const std::size_t n = g.cells();
    std::vector<std::uint32_t> ids(n, NO_REGION);
    std::uint32_t count = 0;
    std::vector<std::size_t> stack;
    for (std::size_t p = 0; p < n; ++p) {
        if (world.blocked[p] || ids[p] != NO_REGION) continue;
        ids[p] = count;
        stack.push_back(p);
        while (!stack.empty()) {
            const std::size_t c = stack.back();
            stack.pop_back();
            g.for_each_neighbour(g.pos_of(c), [&](grid::Dir, grid::Pos q) {
                const std::size_t qi = g.index(q);
                if (world.blocked[qi] || ids[qi] != NO_REGION) return;
                ids[qi] = count;
                stack.push_back(qi);
            });
        }
        ++count;
    }
    return {std::move(ids), count};
}

}  // namespace reach

bool regions_match_fresh(const World& world) {
    const auto [fresh, count] = reach::compute_regions(world);
    if (world.regions.size() != fresh.size()) return false;
    // Kept ids come from `region_count`, fresh ones from `count`: each must name exactly one of the other.
    std::vector<std::uint32_t> to_fresh(world.region_count, NO_REGION), to_kept(count, NO_REGION);
    for (std::size_t c = 0; c < fresh.size(); ++c) {
        const std::uint32_t k = world.regions[c], f = fresh[c];
        if ((k == NO_REGION) != (f == NO_REGION)) return false;
        if (f == NO_REGION) continue;
        if (k >= world.region_count) return false;
        if (to_fresh[k] == NO_REGION && to_kept[f] == NO_REGION) {
            to_fresh[k] = f;
            to_kept[f] = k;
        } else if (to_fresh[k] != f || to_kept[f] != k) {
            return false;
        }
    }
    return true;
}

void World::update_regions() {
    if (!regions_dirty) return;
    auto [ids, count] = reach::compute_regions(*this);
    regions = std::move(ids);
    region_count = count;
    regions_dirty = false;
    reach::count_work(grid.cells());
}

std::optional<grid::Pos> World::approach(std::uint16_t x, std::uint16_t y) const {
    std::optional<grid::Pos> best;
    std::uint32_t best_d = 0;
    // Rows ascending, then columns: the first cell of the smallest distance is the smallest (y, x).
    for (int dy = -4; dy <= 4; ++dy) {
        for (int dx = -4; dx <= 4; ++dx) {
            const std::int64_t cx = std::int64_t{x} + dx;
            const std::int64_t cy = std::int64_t{y} + dy;
            if (!grid.contains(cx, cy)) continue;
            const grid::Pos c{static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
            if (blocked.at(grid.index(c))) continue;
            const std::uint32_t d = grid::distance(x, y, c.x, c.y);
            if (!best || d < best_d) {
                best = c;
                best_d = d;
            }
        }
    }
    return best;
}

std::uint32_t World::vesker_region(std::size_t vesker) const {
    const grid::Pos p = veskers.at(vesker).pos;
    const std::size_t cell = grid.index(p);
    if (!blocked.at(cell)) return regions.at(cell);
    const auto a = approach(p.x, p.y);
    return a ? regions.at(grid.index(*a)) : NO_REGION;
}

reach::RegionSet World::handover_regions(std::uint16_t x, std::uint16_t y) const {
    reach::RegionSet out;
    const std::size_t cell = grid.index(x, y);
    if (!blocked.at(cell)) {
        out.insert(regions.at(cell));
        return out;
    }
    for (int dy = -4; dy <= 4 && out.count < 4; ++dy) {
        for (int dx = -4; dx <= 4 && out.count < 4; ++dx) {
            const std::int64_t cx = std::int64_t{x} + dx;
            const std::int64_t cy = std::int64_t{y} + dy;
            if (!grid.contains(cx, cy)) continue;
            const auto c = grid::Pos{static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
            if (grid::distance(x, y, c.x, c.y) > 4) continue;
            out.insert(regions.at(grid.index(c)));
        }
    }
    return out;
}

std::optional<std::uint64_t> World::search_limit(grid::Pos start, grid::Pos goal,
                                                 std::uint32_t radius) const {
    if (regions_dirty) return 12000;
    const std::uint32_t r0 = regions.at(grid.index(start));
    const std::int64_t r = radius;
    const std::int64_t size = grid.size;
    // Only cells of the square around the goal can lie within the radius.
    const std::int64_t y0 = std::max<std::int64_t>(goal.y - r, 0),
                       y1 = std::min<std::int64_t>(goal.y + r, size - 1);
    const std::int64_t x0 = std::max<std::int64_t>(goal.x - r, 0),
                       x1 = std::min<std::int64_t>(goal.x + r, size - 1);
    for (std::int64_t y = y0; y <= y1; ++y) {
        for (std::int64_t x = x0; x <= x1; ++x) {
            const auto c = grid::Pos{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
            if (grid::distance(goal, c) > radius) continue;
            if (regions.at(grid.index(c)) == r0) return std::uint64_t{grid.cells()};
        }
    }
    return std::nullopt;
}

namespace reach {

namespace {

// The meter in force on this thread: accounting for the scripts' budget, never read by a rule.
thread_local WorkMeter* meter_in_force = nullptr;

}  // namespace

WorkMeter::WorkMeter() : outer_(meter_in_force) {
    meter_in_force = this;
}

WorkMeter::~WorkMeter() {
    meter_in_force = outer_;
    if (outer_ != nullptr) outer_->cells_ += cells_;
}

void count_work(std::uint64_t cells) {
    if (meter_in_force != nullptr) meter_in_force->cells_ += cells;
}

namespace {

// The cells reached by searches that run side by side, each with the search that reached it first: a table
// that grows with what the searches reach, so that a short search never touches the whole map.
class Reached {
  public:
    // The search that reached the cell before; none, and the cell is now the given search's.
    std::optional<std::uint8_t> claim(std::uint32_t cell, std::uint8_t search) {
        if (2 * (count_ + 1) > keys_.size()) grow();
        std::size_t i = slot(cell);
        for (; keys_[i] != EMPTY; i = (i + 1) & (keys_.size() - 1))
            if (keys_[i] == cell) return owners_[i];
        keys_[i] = cell;
        owners_[i] = search;
        ++count_;
        return std::nullopt;
    }

  private:
    static constexpr std::uint32_t EMPTY = 0xFFFFFFFF;
    std::size_t slot(std::uint32_t cell) const {
        return static_cast<std::size_t>((std::uint64_t{cell} * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
    }
    void grow() {
        std::vector<std::uint32_t> keys = std::move(keys_);
        std::vector<std::uint8_t> owners = std::move(owners_);
        ++bits_;
        keys_.assign(std::size_t{1} << bits_, EMPTY);
        owners_.assign(keys_.size(), 0);
        for (std::size_t j = 0; j < keys.size(); ++j) {
            if (keys[j] == EMPTY) continue;
            std::size_t i = slot(keys[j]);
            while (keys_[i] != EMPTY)
                i = (i + 1) & (keys_.size() - 1);
            keys_[i] = keys[j];
            owners_[i] = owners[j];
        }
    }
    int bits_ = 6;
    std::vector<std::uint32_t> keys_ = std::vector<std::uint32_t>(64, EMPTY);
    std::vector<std::uint8_t> owners_ = std::vector<std::uint8_t>(64, 0);
    std::size_t count_ = 0;
};

// One of the searches: every cell it reached, in order; those from `head` on are still to be expanded.
struct Search {
    std::vector<std::uint32_t> cells;
    std::size_t head = 0;
    std::uint32_t id = NO_REGION;  // the region it walks
    std::size_t group = 0;         // searches that met share the group of the first of them
    bool ended() const { return head == cells.size(); }
};

// The cells a change's searches may reach before they give it up to a renumbering of the whole map: an
// eighth of the map, so that settling a change never costs much more than the renumbering would.
std::size_t search_limit_of(const World& w) {
    return w.grid.cells() / 8;
}

// Expands the next cell of search `s`: its neighbours of the search's region that no search reached yet
// become the search's; one reached by a search of another group joins the two groups. Returns the cells
// newly reached.
std::size_t expand(const World& w, std::vector<Search>& searches, std::size_t s, Reached& reached) {
    Search& me = searches[s];
    const std::uint32_t c = me.cells[me.head++];
    std::size_t added = 0;
    w.grid.for_each_neighbour(w.grid.pos_of(c), [&](grid::Dir, grid::Pos q) {
        const auto qi = static_cast<std::uint32_t>(w.grid.index(q));
        if (w.regions[qi] != me.id) return;
        if (const auto other = reached.claim(qi, static_cast<std::uint8_t>(s))) {
            const std::size_t from = searches[*other].group, to = me.group;
            if (from == to) return;
            for (Search& x : searches)
                if (x.group == from) x.group = to;
        } else {
            me.cells.push_back(qi);
            ++added;
        }
    });
    return added;
}

std::vector<Search> searches_from(std::span<const std::uint32_t> seeds, std::span<const std::uint32_t> ids,
                                  Reached& reached) {
    std::vector<Search> out(seeds.size());
    for (std::size_t s = 0; s < seeds.size(); ++s) {
        out[s].cells.push_back(seeds[s]);
        out[s].id = ids[s];
        out[s].group = s;
        reached.claim(seeds[s], static_cast<std::uint8_t>(s));
    }
    return out;
}

std::size_t groups_of(const std::vector<Search>& searches, const std::vector<bool>& closed) {
    std::size_t n = 0;
    for (std::size_t s = 0; s < searches.size(); ++s)
        if (searches[s].group == s && !closed[s]) ++n;
    return n;
}

// The square round a newly blocked cell in which `joined_nearby` looks: wide enough to go round a disk of
// radius 4 standing next to the cell.
constexpr int NEAR = 8;
constexpr int NEAR_SIDE = 2 * NEAR + 1;

// Whether the free neighbours `seeds` of the newly blocked `cell` still reach each other over region `id`
// within the square round it: the common case (a disk at the map's edge, two disks touching), settled
// without allocating. False when they do not, there: the searches decide.
bool joined_nearby(World& w, std::size_t cell, std::span<const std::uint32_t> seeds, std::uint32_t id) {
    const grid::Pos p = w.grid.pos_of(cell);
    std::array<bool, NEAR_SIDE * NEAR_SIDE> seen{};
    std::array<std::uint32_t, NEAR_SIDE * NEAR_SIDE> todo{};
    std::size_t top = 0, reached = 0;
    const auto local = [&](grid::Pos q) {
        return static_cast<std::size_t>((int{q.y} - p.y + NEAR) * NEAR_SIDE + (int{q.x} - p.x + NEAR));
    };
    const auto inside = [&](grid::Pos q) {
        return std::abs(int{q.x} - int{p.x}) <= NEAR && std::abs(int{q.y} - int{p.y}) <= NEAR;
    };
    seen[local(w.grid.pos_of(seeds[0]))] = true;
    todo[top++] = seeds[0];
    while (top > 0) {
        const std::uint32_t c = todo[--top];
        ++reached;
        w.grid.for_each_neighbour(w.grid.pos_of(c), [&](grid::Dir, grid::Pos q) {
            if (!inside(q) || seen[local(q)] || w.regions[w.grid.index(q)] != id) return;
            seen[local(q)] = true;
            todo[top++] = static_cast<std::uint32_t>(w.grid.index(q));
        });
    }
    count_work(reached);
    return std::all_of(seeds.begin() + 1, seeds.end(),
                       [&](std::uint32_t s) { return seen[local(w.grid.pos_of(s))]; });
}

// A newly blocked cell whose free neighbours form separate runs round it: searches from one neighbour of each
// run over region `id`, one cell of each in turn, until all that are left have met. A group of searches that
// runs out of cells first is a region of its own now and takes a new id; the last group keeps `id`. False
// when the searches reached more cells than the limit (the regions are left for a renumbering).
bool settle_cut(World& w, std::span<const std::uint32_t> seeds, std::uint32_t id) {
    Reached reached;
    std::vector<Search> searches =
        searches_from(seeds, std::vector<std::uint32_t>(seeds.size(), id), reached);
    std::vector<bool> closed(searches.size(), false);
    const std::size_t limit = search_limit_of(w);
    std::size_t visited = seeds.size();
    bool settled = false;
    while (!settled && visited <= limit) {
        for (std::size_t s = 0; s < searches.size() && groups_of(searches, closed) > 1; ++s)
            if (!searches[s].ended() && !closed[searches[s].group])
                visited += expand(w, searches, s, reached);
        // Every group whose searches all ran out of cells holds a whole region apart from the others.
        for (std::size_t g = 0; g < searches.size() && groups_of(searches, closed) > 1; ++g) {
            if (searches[g].group != g || closed[g]) continue;
            const bool open = std::any_of(searches.begin(), searches.end(),
                                          [&](const Search& x) { return x.group == g && !x.ended(); });
            if (open) continue;
            const std::uint32_t fresh = w.region_count++;
            for (const Search& x : searches)
                if (x.group == g)
                    for (const std::uint32_t c : x.cells)
                        w.regions[c] = fresh;
            closed[g] = true;
        }
        settled = groups_of(searches, closed) <= 1;
    }
    count_work(visited);
    return settled;
}

// A freed cell between regions `ids` (seeds: a neighbour in each): searches over each region, one cell of
// each in turn, until one is left with cells to expand; the regions whose searches ended, the smaller ones,
// take its id. That id, or none when the searches reached more cells than the limit.
std::optional<std::uint32_t> settle_join(World& w, std::span<const std::uint32_t> seeds,
                                         std::span<const std::uint32_t> ids) {
    Reached reached;
    std::vector<Search> searches = searches_from(seeds, ids, reached);
    const std::size_t limit = search_limit_of(w);
    std::size_t visited = seeds.size();
    const auto going = [&] {
        return std::count_if(searches.begin(), searches.end(), [](const Search& x) { return !x.ended(); });
    };
    while (going() > 1 && visited <= limit)
        for (std::size_t s = 0; s < searches.size(); ++s)
            if (!searches[s].ended()) visited += expand(w, searches, s, reached);
    count_work(visited);
    if (going() > 1) return std::nullopt;
    // The one still going, or when all ended in the same round, the last.
    std::size_t keep = searches.size() - 1;
    for (std::size_t s = 0; s < searches.size(); ++s)
        if (!searches[s].ended()) keep = s;
    for (std::size_t s = 0; s < searches.size(); ++s)
        if (s != keep)
            for (const std::uint32_t c : searches[s].cells)
                w.regions[c] = ids[keep];
    return ids[keep];
}

}  // namespace

}  // namespace reach

void World::set_blocked(std::size_t cell, bool value) {
    if (blocked.at(cell) == value) return;
    blocked[cell] = value;
    foot::blocked_changed(*this, cell, value);
    if (regions_dirty) return;

    // The neighbours in turn round the cell; one off the map counts as unnumbered.
    std::array<std::uint32_t, 6> around{};
    std::array<std::size_t, 6> at{};
    around.fill(NO_REGION);
    std::size_t k = 0;
    const grid::Pos p = grid.pos_of(cell);
    for (const grid::Dir d : grid::DIRS) {
        const grid::Offset o = grid::offset(d);
        const std::int64_t x = std::int64_t{p.x} + o.dx;
        const std::int64_t y = std::int64_t{p.y} + o.dy;
        if (grid.contains(x, y)) {
            at[k] = grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
            around[k] = regions.at(at[k]);
        }
        ++k;
    }

    if (value) {
        regions.at(cell) = NO_REGION;
        // One run of numbered neighbours (next neighbours round a cell are neighbours themselves): they stay
        // joined round the cell. Two or more: the cell may have cut its region, which the searches settle.
        // At most three runs round six cells.
        std::array<std::uint32_t, 3> seeds{};
        std::size_t runs = 0;
        std::uint32_t id = NO_REGION;
        for (std::size_t i = 0; i < 6; ++i) {
            if (around[i] == NO_REGION) continue;
            id = around[i];
            if (around[(i + 1) % 6] == NO_REGION) seeds[runs++] = static_cast<std::uint32_t>(at[i]);
        }
        const auto runs_of = std::span(seeds).first(runs);
        if (runs >= 2 && !reach::joined_nearby(*this, cell, runs_of, id) &&
            !reach::settle_cut(*this, runs_of, id))
            regions_dirty = true;
        return;
    }

    // The distinct regions round the cell, each with its first neighbour in turn: at most three, as each run
    // of numbered neighbours lies in one region.
    std::array<std::uint32_t, 6> seeds{}, ids{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        if (around[i] == NO_REGION || std::find(ids.begin(), ids.begin() + n, around[i]) != ids.begin() + n)
            continue;
        ids[n] = around[i];
        seeds[n++] = static_cast<std::uint32_t>(at[i]);
    }
    std::uint32_t id = NO_REGION;
    if (n == 0) {
        id = region_count++;
    } else if (n == 1) {
        id = ids[0];
    } else if (const auto joined =
                   reach::settle_join(*this, std::span(seeds).first(n), std::span(ids).first(n))) {
        id = *joined;
    } else {
        // Two regions joined that the searches could not settle: the cell waits unnumbered for the
        // renumbering.
        regions_dirty = true;
        return;
    }
    regions.at(cell) = id;
}

}  // namespace qx::sim
