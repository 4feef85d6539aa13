// Walking: the per-tick step of every vesker along its path, idling, crowd avoidance and trails.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <variant>
#include <vector>

#include "qx/sim/movement/crowd.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

constexpr std::uint32_t NONE = crowd::Crowd::NONE;

// The step of each direction in `Dir` order, as a table in memory: built from `grid::offset` in a hot loop,
// the compiler writes the whole table to the stack on every turn.
constexpr std::array<grid::Offset, 6> STEP = [] {
    std::array<grid::Offset, 6> out{};
    for (std::size_t d = 0; d < 6; ++d)
        out[d] = grid::offset(grid::DIRS[d]);
    return out;
}();

std::optional<grid::Pos> step_to(const grid::Grid& g, grid::Pos p, int dx, int dy) {
    const std::int64_t x = std::int64_t{p.x} + dx;
    const std::int64_t y = std::int64_t{p.y} + dy;
    if (!g.contains(x, y)) return std::nullopt;
    return grid::Pos{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
}

// Which cells hold a goods stack, one flag a cell, kept up to date over the walking pass: stacks only join
// the table during it (empty ones leave in a later row), so after an arrival only the new ones are marked.
// Should the table have shrunk, the flags are gathered again.
class StackCells {
  public:
    explicit StackCells(const World& w) : flags_(w.grid.cells(), 0) { rebuild(w); }

    bool holds(std::size_t cell) const { return cell < flags_.size() && flags_[cell] != 0; }

    void catch_up(const World& w) {
        const std::size_t n = w.stacks.size();
        if (n < seen_ || (seen_ != 0 && w.stacks[seen_ - 1].id != last_id_)) {
            rebuild(w);
            return;
        }
        for (std::size_t k = seen_; k < n; ++k)
            set(w.grid.index(w.stacks[k].pos));
        mark(w);
    }

  private:
    void rebuild(const World& w) {
        std::fill(flags_.begin(), flags_.end(), std::uint8_t{0});
        for (const Stack& s : w.stacks)
            set(w.grid.index(s.pos));
        mark(w);
    }
    void set(std::size_t cell) {
        if (cell < flags_.size()) flags_[cell] = 1;
    }
    void mark(const World& w) {
        seen_ = w.stacks.size();
        last_id_ = seen_ == 0 ? 0 : w.stacks[seen_ - 1].id;
    }

    std::vector<std::uint8_t> flags_;
    std::size_t seen_ = 0;
    std::uint32_t last_id_ = 0;
};

// The nearest free cell of the player's land within 48 cells each way (by hex distance; ties to the smaller
// y, then the smaller x), nobody on it. Ring by ring outwards, each ring row by row from the top and left to
// right, so that the search ends at the first ring that holds one.
std::optional<grid::Pos> nearest_home(const World& w, grid::Pos from, std::uint8_t player) {
    constexpr int REACH = 48;
    const int size = w.grid.size;
    const int fx = from.x, fy = from.y;
    // A plain test of a cell: an optional position built per cell and read back costs a stalled store
    // each, and the search may test thousands of cells.
    const auto home = [&](int dx, int dy) {
        const int x = fx + dx, y = fy + dy;
        if (dx < -REACH || dx > REACH || x < 0 || y < 0 || x >= size || y >= size) return false;
        const std::size_t ci =
            static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x);
        return w.territory[ci] == player && !w.blocked[ci] && w.crowd.count[ci] == 0;
    };
    const auto at = [&](int dx, int dy) {
        return grid::Pos{static_cast<std::uint16_t>(fx + dx), static_cast<std::uint16_t>(fy + dy)};
    };
    if (home(0, 0)) return from;
    for (int d = 1; d <= 2 * REACH; ++d) {
        const int rows = std::min(d, REACH);
        for (int dy = -rows; dy <= rows; ++dy) {
            // The cells at distance d in row dy, left to right: a whole edge in the ring's top and bottom
            // rows, else one cell on each side.
            if (dy == -d || dy == d) {
                const int from_dx = dy < 0 ? -d : 0;
                for (int dx = from_dx; dx <= from_dx + d; ++dx)
                    if (home(dx, dy)) return at(dx, dy);
                continue;
            }
            const int left = dy < 0 ? -d : dy - d;
            const int right = dy < 0 ? d + dy : d;
            if (home(left, dy)) return at(left, dy);
            if (home(right, dy)) return at(right, dy);
        }
    }
    return std::nullopt;
}

// A walking vesker's next cell lies in its path's own block, away from the table: the walking row asks for
// it a few veskers ahead, so that the wait for it overlaps the work on the veskers before.
constexpr std::size_t AHEAD = 8;

void prefetch_next_cell(const std::vector<Vesker>& table, std::size_t i) {
    if (i < table.size() && !table[i].path.empty()) __builtin_prefetch(&table[i].path.front());
}

bool on_ways(const Vesker& v) {
    return v.job && v.job->on_ways;
}

std::uint8_t crowd_count(const World& w, std::size_t cell) {
    return cell < w.crowd.count.size() ? w.crowd.count[cell] : std::uint8_t{0};
}

std::uint32_t crowd_first(const World& w, std::size_t cell) {
    return cell < w.crowd.first.size() ? w.crowd.first[cell] : NONE;
}

// The cell a vesker occupies: the cell it is stepping into, else its own.
grid::Pos occupied(const Vesker& v) {
    return (!v.path.empty() && v.progress != 0) ? v.path.front() : v.pos;
}

bool path_walker(const Rules& r, std::uint8_t kind) {
    return kind == r.carrier_kind || kind == r.donkey_kind || kind == r.free_kind;
}

// `keep`: whether the vesker keeps to its player's land (World::keeps_to_land), which callers often know.
// `unblocked_beside`, when given, learns whether any neighbour on the map is not blocked.
std::optional<grid::Pos> evade_with(World& w, std::size_t i, bool crowded, bool keep,
                                    const StackCells& stacks, bool* unblocked_beside = nullptr) {
    const Vesker& v = w.veskers.at(i);
    const auto allowed = [&](std::size_t c) { return !keep || w.territory[c] == v.player; };
    const auto in_way = [&](std::size_t c) { return w.footprint[c] || stacks.holds(c); };

    // The neighbours first by what stands there; whether a free one is in the way is asked only when the
    // answer can matter, as most idle veskers have nowhere to go and nobody beside them. Away from the map's
    // edge every neighbour lies on the map at a fixed distance in the cell layers.
    const std::size_t here = w.grid.index(v.pos);
    const std::ptrdiff_t side = w.grid.size;
    const bool inner = v.pos.x >= 1 && v.pos.y >= 1 && v.pos.x + 1 < side && v.pos.y + 1 < side;
    std::array<std::size_t, 6> free_cell{};
    std::array<bool, 6> is_free{};
    int walls = 0, occ = 0, free = 0;
    bool unblocked = false;
    for (std::size_t d = 0; d < 6; ++d) {
        const grid::Offset o = STEP[d];
        std::size_t c;
        if (inner) {
            c = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(here) + o.dy * side + o.dx);
        } else {
            const auto n = step_to(w.grid, v.pos, o.dx, o.dy);
            if (!n) {
                ++walls;
                continue;
            }
            c = w.grid.index(*n);
        }
        const bool blocked = w.blocked[c];
        unblocked = unblocked || !blocked;
        if (blocked || !allowed(c)) {
            ++walls;
        } else if (crowd_count(w, c) != 0) {
            ++occ;
        } else {
            ++free;
            is_free[d] = true;
            free_cell[d] = c;
        }
    }
    if (unblocked_beside) *unblocked_beside = unblocked;
    const bool here_in_way = in_way(here);
    if (!here_in_way && (free == 0 || (!crowded && occ == 0))) return std::nullopt;
    std::array<int, 6> q{};
    int open = 0;
    for (std::size_t d = 0; d < 6; ++d) {
        if (!is_free[d]) continue;
        q[d] = in_way(free_cell[d]) ? 1 : 4;
        if (q[d] == 4) ++open;
    }

    const auto random_step = [&]() -> std::optional<grid::Pos> {
        const auto rings = crowd::rings();
        std::array<int, 12> r{};
        for (std::size_t k = 0; k < 12; ++k) {
            const auto n = step_to(w.grid, v.pos, rings[7 + k].dx, rings[7 + k].dy);
            if (!n) continue;
            const std::size_t c = w.grid.index(*n);
            if (!allowed(c) || w.blocked[c] || crowd_count(w, c) != 0) continue;
            r[k] = in_way(c) ? 1 : 2;
        }
        std::array<int, 6> qq = q;
        if (open < free && open > 2)
            for (int& x : qq)
                if (x == 1) x = 0;
        std::array<std::uint32_t, 6> weight{};
        std::uint32_t total = 0;
        for (int d = 0; d < 6; ++d) {
            const int sum = qq[static_cast<std::size_t>((d + 5) % 6)] + 2 * qq[static_cast<std::size_t>(d)] +
                            qq[static_cast<std::size_t>((d + 1) % 6)] +
                            r[static_cast<std::size_t>((2 * d + 11) % 12)] +
                            r[static_cast<std::size_t>(2 * d)] + r[static_cast<std::size_t>(2 * d + 1)];
            weight[static_cast<std::size_t>(d)] =
                static_cast<std::uint32_t>(qq[static_cast<std::size_t>(d)] * sum);
            total += weight[static_cast<std::size_t>(d)];
        }
        if (total == 0) return std::nullopt;
        std::uint32_t pick = w.rng.below(total);
        for (std::size_t d = 0; d < 6; ++d) {
            if (pick < weight[d]) {
                const grid::Offset o = STEP[d];
                return step_to(w.grid, v.pos, o.dx, o.dy);
            }
            pick -= weight[d];
        }
        return std::nullopt;
    };

    if (!here_in_way) return random_step();
    // The vesker stands in the way (a footprint or a stack).
    if (occ > 0 && (occ > 2 || walls > 0)) return free > 0 ? random_step() : std::nullopt;
    const bool here_blocked = w.blocked[here];
    const std::uint32_t r0 = here_blocked ? NO_REGION : w.regions.at(here);
    const auto rings = crowd::rings();
    for (std::size_t k = 1; k < rings.size(); ++k) {
        const auto cpos = step_to(w.grid, v.pos, rings[k].dx, rings[k].dy);
        if (!cpos) continue;
        const std::size_t c = w.grid.index(*cpos);
        if (!allowed(c) || w.blocked[c] || crowd_count(w, c) != 0 || in_way(c)) continue;
        if (!here_blocked && w.regions.at(c) != r0) continue;
        // The direction whose neighbour lies nearest to the place to leave to.
        int d = -1;
        std::uint32_t best = 0;
        for (int e = 0; e < 6; ++e) {
            const grid::Offset o = STEP[static_cast<std::size_t>(e)];
            const auto n = step_to(w.grid, v.pos, o.dx, o.dy);
            if (!n) continue;
            const std::uint32_t dist = grid::distance(*n, *cpos);
            if (d < 0 || dist < best) {
                d = e;
                best = dist;
            }
        }
        if (d < 0) break;
        const auto at = [&](int e) { return q[static_cast<std::size_t>((e + 6) % 6)]; };
        int b;
        if (at(d) >= std::max(at(d - 1), at(d + 1)))
            b = d;
        else if (at(d + 1) > at(d - 1))
            b = (d + 1) % 6;
        else
            b = (d + 5) % 6;
        if (at(b) > 0) {
            const grid::Offset o = STEP[static_cast<std::size_t>(b)];
            return step_to(w.grid, v.pos, o.dx, o.dy);
        }
        break;
    }
    return free > 0 ? random_step() : std::nullopt;
}

// What stands on a cell, as far as the cost of the first steps into it goes.
enum : std::uint8_t { CROWD_UNKNOWN, CROWD_NONE, CROWD_IDLE, CROWD_WALKING, CROWD_BUSY };

// The crowd part of a step into a cell by what stands there and the depth of the cell stepped from: only
// the first steps see the crowd.
constexpr std::array<std::array<std::uint32_t, 8>, 5> CROWD_COST = [] {
    constexpr std::array<std::uint32_t, 5> exponent{0, 0, 0, 5, 10};
    std::array<std::array<std::uint32_t, 8>, 5> out{};
    for (std::size_t c = CROWD_IDLE; c < 5; ++c)
        for (std::uint32_t k = 0; k <= 6; ++k)
            out[c][k] = std::min<std::uint32_t>(256, (1u << exponent[c]) >> (k / 2));
    return out;
}();

// The turn part of a step by the arrival direction and the direction of the step.
constexpr std::array<std::array<std::uint32_t, 6>, 6> TURN_COST = [] {
    constexpr std::array<std::uint32_t, 6> turn{0, 1, 2, 3, 3, 2};
    std::array<std::array<std::uint32_t, 6>, 6> out{};
    for (std::size_t a = 0; a < 6; ++a)
        for (std::size_t d = 0; d < 6; ++d)
            out[a][d] = turn[(d + 6 - a) % 6];
    return out;
}();

// The step of each direction between scratch cells of the window.
constexpr std::array<int, 6> WINDOW_STEP = [] {
    std::array<int, 6> out{};
    for (std::size_t d = 0; d < 6; ++d)
        out[d] = STEP[d].dy * path::Window::STRIDE + STEP[d].dx;
    return out;
}();

// Starts a search in the window: every node reads as unseen. The buckets are already empty, as every
// search empties the ones it used.
void open_window(path::Window& win) {
    if (win.nodes.size() != path::Window::CELLS) {
        win.nodes.assign(path::Window::CELLS, path::Window::Node{});
        win.generation = 0;
    }
    if (++win.generation == 0) {
        for (path::Window::Node& n : win.nodes)
            n.stamp = 0;
        win.generation = 1;
    }
    ++win.searches;
}

bool reroute_with(World& w, std::size_t i, grid::Pos s, grid::Dir facing, std::span<const grid::Pos> lead_in,
                  const StackCells& stacks) {
    using path::Window;
    Vesker& v = w.veskers.at(i);
    if (v.path.empty()) return false;
    const std::size_t tk = std::min<std::size_t>(v.path.size() - 1, 15);
    const grid::Pos t = v.path[tk];
    Window& win = w.reroute_window;
    constexpr int R = Window::RADIUS;
    constexpr int S = Window::STRIDE;
    // The map position of scratch cell (0, 0), the corner of the frame.
    const int ox = int{s.x} - R - 1, oy = int{s.y} - R - 1;
    const auto scratch = [&](grid::Pos p) { return static_cast<std::uint16_t>((p.y - oy) * S + (p.x - ox)); };
    const std::uint16_t s0 = scratch(s);
    // The scratch cell of the target's parent chain, none when the stretch is empty.
    std::optional<std::uint16_t> found_end;
    if (!(t == s)) {
        if (std::abs(int{t.x} - int{s.x}) > R || std::abs(int{t.y} - int{s.y}) > R) return false;
        open_window(win);
        constexpr std::uint32_t MAX = std::numeric_limits<std::uint32_t>::max();
        const bool roam = w.rules->roaming[v.kind];
        const bool keep = !roam && w.territory[w.grid.index(s)] == v.player;
        const std::uint8_t roam_bits = roam ? 8 : 0;
        const int size = w.grid.size;
        const int tx = int{t.x} - ox, ty = int{t.y} - oy;
        const std::uint32_t gen = win.generation;
        Window::Node* const nodes = win.nodes.data();
        // The first sight of a scratch cell in this search: whether it can be entered and what that costs,
        // worked out once, as every step into the cell costs the same there.
        const auto touch = [&](Window::Node& n, int x, int y) {
            n.stamp = gen;
            n.cost = MAX;
            n.crowd = CROWD_UNKNOWN;
            const int dx = tx - x, dy = ty - y;
            const int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy, ad = dx - dy < 0 ? dy - dx : dx - dy;
            n.to_target = static_cast<std::uint16_t>(8 * std::max({ax, ay, ad}));
            const int mx = ox + x, my = oy + y;
            if (x < 1 || y < 1 || x > Window::SIDE || y > Window::SIDE || mx < 0 || my < 0 || mx >= size ||
                my >= size) {
                n.ground = Window::WALL;
                return;
            }
            const std::size_t c =
                static_cast<std::size_t>(my) * static_cast<std::size_t>(size) + static_cast<std::size_t>(mx);
            if (w.blocked[c] || (keep && w.territory[c] != v.player)) {
                n.ground = Window::WALL;
                return;
            }
            std::uint8_t g = 8;
            if (w.footprint[c] || stacks.holds(c))
                g = 28;
            else if (w.grid.ground[c] == 29)
                g = 0;
            else if (w.grid.ground[c] == 28)
                g = 4;
            n.ground = static_cast<std::uint8_t>(g | roam_bits);
        };
        const auto crowd_of = [&](std::size_t c) -> std::uint8_t {
            const std::uint32_t j = crowd_first(w, c);
            if (j == NONE || j == i || j >= w.veskers.size()) return CROWD_NONE;
            const Vesker& other = w.veskers[j];
            if (!other.path.empty()) return CROWD_WALKING;
            return other.task.is<task::Idle>() && !other.anim ? CROWD_IDLE : CROWD_BUSY;
        };
        std::array<std::ptrdiff_t, 6> map_step{};
        for (std::size_t d = 0; d < 6; ++d)
            map_step[d] = std::ptrdiff_t{STEP[d].dy} * size + STEP[d].dx;

        // The search takes the cheapest estimate first and, among equal estimates, the earliest queued. An
        // estimate never falls below that of the cell being expanded (a step costs at least 8, the distance
        // part falls by at most 8) and rises by less than the window's bucket count, so buckets of cells
        // per estimate, each first in first out, give exactly that order without a heap.
        std::uint64_t queued = 0;
        // The highest estimate queued: every bucket from the current estimate up to it may hold entries.
        std::uint32_t top = 0;
        const auto push = [&](std::uint32_t e, std::uint16_t cell) {
            win.buckets[e % Window::BUCKETS].push_back(cell);
            ++queued;
            top = std::max(top, e);
        };
        Window::Node& start = nodes[s0];
        touch(start, R + 1, R + 1);
        start.cost = 0;
        start.parent = s0;
        start.step = static_cast<std::uint8_t>(static_cast<std::uint32_t>(facing) * 8);
        std::uint32_t est = start.to_target;
        push(est, s0);
        const std::uint16_t tw = scratch(t);
        std::size_t read = 0;
        std::uint64_t expanded = 0;
        bool reached = false;
        while (queued != 0) {
            std::vector<std::uint16_t>& bucket = win.buckets[est % Window::BUCKETS];
            if (read == bucket.size()) {
                bucket.clear();
                read = 0;
                ++est;
                continue;
            }
            const std::uint16_t cell = bucket[read++];
            --queued;
            if (cell == tw) {
                reached = true;
                break;
            }
            const Window::Node& u = nodes[cell];
            // An entry whose cell has been reached more cheaply since is stale: the cheaper entry left the
            // queue first and relaxed the same neighbours from the same cost, so expanding again changes
            // nothing.
            if (u.cost + u.to_target != est) continue;
            ++expanded;
            const std::uint32_t k = u.step & 7u;
            const std::uint32_t base = u.cost + 8;
            const std::array<std::uint32_t, 6>& turn = TURN_COST[u.step >> 3];
            const std::array<std::uint32_t, 8>* crowd_cost = k <= 6 ? &CROWD_COST[0] : nullptr;
            const int ux = cell % S, uy = cell / S;
            const std::ptrdiff_t uc = std::ptrdiff_t{oy + uy} * size + (ox + ux);
            const auto next_step = static_cast<std::uint8_t>(std::min<std::uint32_t>(k + 1, 7));
            for (std::size_t d = 0; d < 6; ++d) {
                const auto wn = static_cast<std::uint16_t>(cell + WINDOW_STEP[d]);
                Window::Node& n = nodes[wn];
                if (n.stamp != gen) touch(n, ux + STEP[d].dx, uy + STEP[d].dy);
                if (n.ground == Window::WALL) continue;
                std::uint32_t nc = base + n.ground + turn[d];
                if (crowd_cost) {
                    if (n.crowd == CROWD_UNKNOWN)
                        n.crowd = crowd_of(static_cast<std::size_t>(uc + map_step[d]));
                    nc += crowd_cost[n.crowd][k];
                }
                if (nc >= n.cost) continue;
                n.cost = nc;
                n.parent = cell;
                n.step = static_cast<std::uint8_t>(d * 8 + next_step);
                push(nc + n.to_target, wn);
            }
        }
        win.expanded += expanded;
        // The buckets are left empty for the next search, so that it needs to clear none.
        for (std::uint32_t e = est; e <= top && e - est < Window::BUCKETS; ++e)
            win.buckets[e % Window::BUCKETS].clear();
        if (!reached) return false;
        found_end = tw;
    }
    // The path is edited in place: the stretch up to t leaves the front, then the found cells (walked back
    // from t) and the lead-in go in front of the rest.
    v.path.erase(v.path.begin(), v.path.begin() + static_cast<std::ptrdiff_t>(tk) + 1);
    if (found_end)
        for (std::uint16_t c = *found_end; c != s0; c = win.nodes[c].parent)
            v.path.push_front(
                grid::Pos{static_cast<std::uint16_t>(ox + c % S), static_cast<std::uint16_t>(oy + c / S)});
    for (auto it = lead_in.rbegin(); it != lead_in.rend(); ++it)
        v.path.push_front(*it);
    return true;
}

}  // namespace

std::optional<grid::Pos> World::evade(std::size_t vesker, bool crowded) {
    return evade_with(*this, vesker, crowded, keeps_to_land(vesker), StackCells(*this));
}

bool World::reroute(std::size_t vesker, std::uint16_t sx, std::uint16_t sy, grid::Dir facing,
                    std::span<const grid::Pos> lead_in) {
    return reroute_with(*this, vesker, {sx, sy}, facing, lead_in, StackCells(*this));
}

void World::wear_trail(std::size_t vesker) {
    const Vesker& v = veskers.at(vesker);
    if (!path_walker(*rules, v.kind) || !v.visible || v.evading || on_ways(v)) return;
    const std::size_t c = grid.index(v.pos);
    const std::uint8_t g = grid.ground[c];
    if (footprint[c] || (g != 16 && g != 28 && g != 29) || wear[c] > 30) return;
    ++wear[c];
    std::uint8_t target = g;
    if (wear[c] == 15)
        target = 29;
    else if (wear[c] == 10)
        target = 28;
    if (target != g) {
        grid.ground[c] = target;
        ++ground_version;
    }
}

void World::walk_step() {
    const std::size_t n = grid.cells();
    if (crowd.count.size() != n) {
        crowd.count.assign(n, 0);
        crowd.first.assign(n, NONE);
        crowd.used.clear();
    } else {
        for (const std::uint32_t c : crowd.used) {
            crowd.count[c] = 0;
            crowd.first[c] = NONE;
        }
        crowd.used.clear();
    }
    {
        // `Crowd::add` inline: the table is sized to the map here, and this pass files every vesker.
        std::uint8_t* const count = crowd.count.data();
        std::uint32_t* const first = crowd.first.data();
        for (std::size_t i = 0; i < veskers.size(); ++i) {
            prefetch_next_cell(veskers, i + AHEAD);
            const Vesker& v = veskers[i];
            if (!v.visible || v.task.is<task::Garrison>() || on_ways(v)) continue;
            const std::size_t c = grid.index(occupied(v));
            if (c >= n) {
                crowd.add(c, i);
                continue;
            }
            if (count[c] == 0) {
                crowd.used.push_back(static_cast<std::uint32_t>(c));
                first[c] = static_cast<std::uint32_t>(i);
            }
            if (count[c] < 255) ++count[c];
        }
    }

    const Rules& tables = *rules;
    const std::span<const std::uint16_t> idle_list = tables.idle_anims;
    StackCells stacks_at(*this);
    const std::size_t total = veskers.size();
    for (std::size_t i = 0; i < total && i < veskers.size(); ++i) {
        prefetch_next_cell(veskers, i + AHEAD);
        Vesker& v = veskers[i];
        if (v.effects[1] > tick) continue;
        if (v.anim_ticks < 0xFFFF) ++v.anim_ticks;
        const bool idle_task = v.task.is<task::Idle>();
        if (!idle_task || !v.path.empty()) {
            if (!idle_task) v.idle = 0;
            if (v.anim && std::find(idle_list.begin(), idle_list.end(), *v.anim) != idle_list.end())
                v.anim.reset();
        }
        if (v.path.empty() && !idle_task) {
            // Arrival may add or remove entities (through the queue for veskers): `v` is not used after it.
            // A worker at its workplace is the common arrival; the hub would copy its task first.
            if (const auto* work = std::get_if<task::Work>(&v.task))
                work_tick(i, work->building);
            else
                on_arrival(i);
            if (arrival_probe) arrival_probe(*this, i);
            // Arrival may have put goods on the ground.
            stacks_at.catch_up(*this);
            continue;
        }
        const std::uint8_t race = v.player < players.size() ? players[v.player].race : 0;
        const bool confined = !tables.roaming[v.kind];
        if (v.path.empty()) {
            if (v.carrying || !v.visible) continue;
            const std::size_t here = grid.index(v.pos);
            if (confined && territory[here] != v.player) {
                v.anim.reset();
                if (v.wait > 0) {
                    --v.wait;
                    continue;
                }
                const std::optional<grid::Pos> home = nearest_home(*this, v.pos, v.player);
                if (home && move_vesker(i, home->x, home->y)) continue;
                // Looked up again after the path search.
                veskers[i].wait = 30;
                continue;
            }
            if (v.anim) {
                const std::uint16_t len = tables.anim_length(race, *v.anim).value_or(1);
                if (v.anim_ticks < len) continue;
                v.anim.reset();
            }
            if (v.wait > 0) {
                --v.wait;
                continue;
            }
            const bool crowded = crowd.count[here] >= 2 && crowd.first[here] != i;
            // Standing on its own land here when confined, so it keeps to its land exactly when confined.
            bool any_free = false;
            if (const auto e = evade_with(*this, i, crowded, confined, stacks_at, &any_free)) {
                v.path.assign(1, *e);
                v.progress = 0;
                v.evading = true;
                v.wait = 22;
                continue;
            }
            if (!any_free) {
                const auto rings = crowd::rings();
                for (std::size_t k = 1; k < rings.size(); ++k) {
                    const auto c = step_to(grid, v.pos, rings[k].dx, rings[k].dy);
                    if (!c) continue;
                    const std::size_t ci = grid.index(*c);
                    if (blocked[ci] || crowd.count[ci] != 0 || footprint[ci] || stacks_at.holds(ci)) continue;
                    if (confined && territory[ci] != v.player) continue;
                    const auto p = direct_path(v.pos.x, v.pos.y, c->x, c->y);
                    v.path.assign(p.begin(), p.end());
                    v.progress = 0;
                    break;
                }
                if (!v.path.empty()) continue;
            }
            v.wait = static_cast<std::uint16_t>(rng.below(4));
            if ((v.kind == tables.carrier_kind || v.kind == tables.free_kind) && !idle_list.empty()) {
                if (v.idle_limit == 0) v.idle_limit = static_cast<std::uint16_t>(300 + rng.below(300));
                if (v.idle < 0xFFFF) ++v.idle;
                if (v.idle >= v.idle_limit) {
                    v.idle = 0;
                    v.idle_limit = static_cast<std::uint16_t>(300 + rng.below(300));
                    const std::uint16_t a =
                        idle_list[rng.below(static_cast<std::uint32_t>(idle_list.size()))];
                    if (tables.anim_length(race, a)) {
                        v.anim = a;
                        v.anim_ticks = 0;
                    }
                }
            }
            continue;
        }

        const grid::Pos f = v.path.front();
        const std::size_t fc = grid.index(f);
        if (v.progress == 0) {
            if (const auto d = grid::direction(v.pos, f)) v.dir = *d;
            v.step_len = 9;
            if (path_walker(tables, v.kind) && !on_ways(v)) {
                if (grid.ground[fc] == 28) v.step_len = 8;
                if (grid.ground[fc] == 29) v.step_len = 7;
            }
            if (v.visible && !v.task.is<task::Garrison>() && !on_ways(v)) {
                if (crowd.count[fc] != 0) {
                    ++v.stuck;
                    if (v.stuck > 2) {
                        v.stuck = 0;
                        if (v.path.size() == 1 && v.task.is<task::Idle>()) {
                            v.path.clear();
                            continue;
                        }
                        const bool keep = confined && territory[grid.index(v.pos)] == v.player;
                        const auto e = evade_with(*this, i, false, keep, stacks_at);
                        if (!e) continue;
                        const grid::Dir d = grid::direction(v.pos, *e).value_or(v.dir);
                        const std::array<grid::Pos, 1> lead{*e};
                        if (reroute_with(*this, i, *e, d, lead, stacks_at)) continue;
                        // Step aside, come back, and go on.
                        v.path.push_front(v.pos);
                        v.path.push_front(*e);
                        continue;
                    }
                    const std::uint32_t j = crowd.first[fc];
                    if (j == NONE) continue;
                    if (j < veskers.size() && !veskers[j].path.empty() && veskers[j].path.front() == v.pos)
                        reroute_with(*this, i, v.pos, v.dir, {}, stacks_at);
                    continue;
                }
                v.stuck = 0;
                const std::size_t here = grid.index(v.pos);
                const std::uint8_t old = crowd.count[here];
                // A saturated count no longer tells how many are left: keep it rather than undercount.
                if (old > 0 && old < 255) --crowd.count[here];
                if (old < 2 || crowd.first[here] == i) crowd.first[here] = NONE;
                crowd.add(fc, i);
            } else {
                v.stuck = 0;
            }
        }
        ++v.progress;
        if (v.progress < v.step_len) continue;
        const bool outside =
            v.task.is<task::Idle>() && v.visible && confined && territory[grid.index(v.pos)] != v.player;
        v.pos = f;
        v.path.pop_front();
        v.progress = 0;
        ++v.steps;
        if (outside && territory[fc] != v.player) v.path.clear();
        v.evading = false;
        wear_trail(i);
    }
}

}  // namespace qx::sim
