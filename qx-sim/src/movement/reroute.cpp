// The local reroute search: a walking vesker replans the next stretch of its path round the crowd.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "walk_parts.hpp"

namespace qx::sim {

namespace walking {

namespace {

// What stands on a cell, as far as the cost of the first steps into it goes.
enum : std::uint8_t { CROWD_UNKNOWN, CROWD_NONE, CROWD_IDLE, CROWD_WALKING, CROWD_BUSY };

// The crowd part of a step into a cell by the depth of the cell stepped from and what stands there: only
// the first steps see the crowd.
constexpr std::array<std::array<std::uint32_t, 8>, 8> CROWD_COST = [] {
    constexpr std::array<std::uint32_t, 5> exponent{0, 0, 0, 5, 10};
    std::array<std::array<std::uint32_t, 8>, 8> out{};
    for (std::uint32_t k = 0; k <= 6; ++k)
        for (std::size_t c = CROWD_IDLE; c < 5; ++c)
            out[k][c] = std::min<std::uint32_t>(256, (1u << exponent[c]) >> (k / 2));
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

// The ground part of a step into a cell that is neither a footprint nor holds goods, by its ground.
constexpr std::array<std::uint8_t, 256> GROUND_COST = [] {
    std::array<std::uint8_t, 256> out{};
    out.fill(8);
    out[29] = 0;
    out[28] = 4;
    return out;
}();

// The step of each direction between scratch cells of the window.
constexpr std::array<int, 6> WINDOW_STEP = [] {
    std::array<int, 6> out{};
    for (std::size_t d = 0; d < 6; ++d)
        out[d] = STEP[d].dy * path::Window::STRIDE + STEP[d].dx;
    return out;
}();

// Eight times the hex distance between two scratch cells, looked up by their offset rather than worked out
// at every first sight. Row dy + REACH, column dx + REACH, rows twice the window's stride wide, so that a
// scratch cell's own offset into the table is its index plus its row's start once more.
constexpr int DISTANCE_REACH = path::Window::ROWS - 1;
constexpr int DISTANCE_STRIDE = 2 * path::Window::STRIDE;
constexpr std::array<std::uint16_t, (2 * DISTANCE_REACH + 1)* DISTANCE_STRIDE> DISTANCE = [] {
    std::array<std::uint16_t, (2 * DISTANCE_REACH + 1) * DISTANCE_STRIDE> out{};
    constexpr auto centre = static_cast<std::uint16_t>(DISTANCE_REACH);
    for (int row = 0; row <= 2 * DISTANCE_REACH; ++row)
        for (int col = 0; col <= 2 * DISTANCE_REACH; ++col)
            out[static_cast<std::size_t>(row * DISTANCE_STRIDE + col)] =
                static_cast<std::uint16_t>(8 * grid::distance(centre, centre, static_cast<std::uint16_t>(col),
                                                              static_cast<std::uint16_t>(row)));
    return out;
}();
static_assert(2 * DISTANCE_REACH < DISTANCE_STRIDE);

// The table's offset of scratch cell `wn` (128 wide rows) in the 256 wide rows of DISTANCE.
inline std::uint32_t distance_offset(std::uint32_t wn) {
    static_assert(path::Window::STRIDE == 128 && DISTANCE_STRIDE == 256);
    return wn + (wn & ~std::uint32_t{path::Window::STRIDE - 1});
}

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

// One bit per bucket of the search's queue that holds entries.
using Occupied = std::array<std::uint64_t, path::Window::BUCKETS / 64>;

// How far past bucket `b` the next bucket holding entries lies, or 0 when none does. Bucket `b` itself is
// empty.
inline std::uint32_t next_filled(const Occupied& occupied, std::uint32_t b) {
    constexpr std::uint32_t WORDS = path::Window::BUCKETS / 64;
    const std::uint32_t from = (b + 1) % path::Window::BUCKETS;
    const std::uint32_t first = from / 64;
    const std::uint64_t above = ~std::uint64_t{0} << (from % 64);
    std::uint32_t wi = first;
    std::uint64_t word = occupied[wi] & above;
    for (std::uint32_t k = 0; k <= WORDS; ++k) {
        if (word != 0) {
            const std::uint32_t at = wi * 64 + static_cast<std::uint32_t>(std::countr_zero(word));
            return (at - b) % path::Window::BUCKETS;
        }
        wi = (wi + 1) % WORDS;
        // Back at the first word, only the bits below `from` are left.
        word = occupied[wi] & (k + 1 == WORDS ? ~above : ~std::uint64_t{0});
    }
    return 0;
}

// What the first sight of a scratch cell reads, gathered once per search in one record of plain values:
// the expansion loop holds one pointer for it, and the byte-sized node writes cannot make the compiler
// fetch the map layers from the world again.
struct Sight {
    const std::vector<bool>* blocked;
    const std::vector<bool>* footprint;
    const std::uint8_t* territory;
    const std::uint8_t* ground;
    const std::uint64_t* stacks;
    // The crowd table's count of veskers on each cell, and how many cells it covers. A byte a cell keeps
    // the first sights of a search on few cache lines; the first vesker on a cell is looked up only when a
    // step asks who stands there.
    const std::uint8_t* crowd_count;
    std::size_t crowd_cells;
    // The distances to the target, by distance_offset() of the scratch cell.
    const std::uint16_t* to_target;
    int size;
    std::uint32_t gen;
    // The map cell of scratch cell (0, 0).
    int cell0;
    // The scratch cells that lie in the window and on the map: from (xlo, ylo), xspan and yspan further.
    int xlo, ylo;
    unsigned xspan, yspan;
    bool keep;
    std::uint8_t player;
    std::uint8_t roam_bits;
};

// The first sight of a scratch cell in a search: whether it can be entered and what that costs, worked out
// once, as every step into the cell costs the same there. A cell that cannot be entered gets cost 0, which
// no step undercuts, so the expansion needs no test of its own for it, and no crowd lookup.
// Kept out of line: the expansion writes its six steps out twice, and twelve inlined copies of this made
// the search about 3 % slower.
[[gnu::noinline]] void touch(const Sight& at, path::Window::Node& n, std::uint32_t wn, int x, int y) {
    std::uint32_t cost = 0;
    std::uint8_t ground = path::Window::WALL, crowd = CROWD_NONE;
    if (static_cast<unsigned>(x - at.xlo) <= at.xspan && static_cast<unsigned>(y - at.ylo) <= at.yspan) {
        // A map holds fewer than 2^32 cells. A 32-bit cell number, which cannot be negative, lets a bit layer
        // be read with a shift and a mask.
        const auto c = static_cast<std::uint32_t>(at.cell0 + y * at.size + x);
        if (!(*at.blocked)[c] && !(at.keep && at.territory[c] != at.player)) {
            const bool in_way = (*at.footprint)[c] || (at.stacks[c / 64] >> (c % 64) & 1) != 0;
            cost = std::numeric_limits<std::uint32_t>::max();
            ground = static_cast<std::uint8_t>((in_way ? 28 : GROUND_COST[at.ground[c]]) | at.roam_bits);
            // Who stands there is asked only of a cell that holds someone, and only when a first step needs
            // it.
            if (c < at.crowd_cells && at.crowd_count[c] != 0) crowd = CROWD_UNKNOWN;
        }
    }
    // The parent and the step are written when the cell is reached, and read only then.
    n.stamp = at.gen;
    n.cost = cost;
    n.to_target = at.to_target[distance_offset(wn)];
    n.ground = ground;
    n.crowd = crowd;
}

}  // namespace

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
        const bool roam = w.rules->roaming[v.kind];
        const bool keep = !roam && w.territory[w.grid.index(s)] == v.player;
        const std::uint8_t roam_bits = roam ? 8 : 0;
        const int size = w.grid.size;
        const int tx = int{t.x} - ox, ty = int{t.y} - oy;
        const std::uint32_t gen = win.generation;
        const int xlo = std::max(1, -ox), ylo = std::max(1, -oy);
        Window::Node* const nodes = win.nodes.data();
        const Sight sight{.blocked = &w.blocked,
                          .footprint = &w.footprint,
                          .territory = w.territory.data(),
                          .ground = w.grid.ground.data(),
                          .stacks = stacks.words(),
                          .crowd_count = w.crowd.count.data(),
                          .crowd_cells = w.crowd.count.size(),
                          // Scratch cell (x, y) lies at (y - ty, x - tx) from the target: the distance is
                          // the same both ways round.
                          .to_target = DISTANCE.data() + DISTANCE_REACH * (DISTANCE_STRIDE + 1) -
                                       (ty * DISTANCE_STRIDE + tx),
                          .size = size,
                          .gen = gen,
                          .cell0 = oy * size + ox,
                          .xlo = xlo,
                          .ylo = ylo,
                          .xspan = static_cast<unsigned>(std::min(Window::SIDE, size - 1 - ox) - xlo),
                          .yspan = static_cast<unsigned>(std::min(Window::SIDE, size - 1 - oy) - ylo),
                          .keep = keep,
                          .player = v.player,
                          .roam_bits = roam_bits};
        // Who stands on scratch cell (x, y).
        const auto crowd_of = [&](int x, int y) -> std::uint8_t {
            const std::uint32_t j = crowd_first(w, static_cast<std::size_t>((oy + y) * size + (ox + x)));
            if (j == NONE || j == i || j >= w.veskers.size()) return CROWD_NONE;
            // Only what a nap leaves alone is read, so the record is read as it stands.
            const Vesker& other = w.veskers.raw(j);
            if (!other.path.empty()) return CROWD_WALKING;
            return other.task.is<task::Idle>() && !other.anim ? CROWD_IDLE : CROWD_BUSY;
        };

        // The search takes the cheapest estimate first and, among equal estimates, the earliest queued. An
        // estimate never falls below that of the cell being expanded (a step costs at least 8, the distance
        // part falls by at most 8) and rises by less than the window's bucket count, so buckets of cells
        // per estimate, each first in first out, give exactly that order without a heap. The estimates
        // climb by about one per expansion, mostly over empty buckets, which a bit per bucket jumps.
        Occupied occupied{};
        const auto push = [&](std::uint32_t e, std::uint16_t cell) {
            const std::uint32_t b = e % Window::BUCKETS;
            win.buckets[b].push_back(cell);
            occupied[b / 64] |= std::uint64_t{1} << (b % 64);
        };
        Window::Node& start = nodes[s0];
        touch(sight, start, s0, R + 1, R + 1);
        start.cost = 0;
        start.parent = s0;
        start.step = static_cast<std::uint8_t>(static_cast<std::uint32_t>(facing) * 8);
        std::uint32_t est = start.to_target;
        push(est, s0);
        const std::uint16_t tw = scratch(t);
        const Window::Node& target = nodes[tw];
        std::size_t read = 0;
        std::uint64_t expanded = 0;
        bool reached = false;
        for (;;) {
            const std::uint32_t b = est % Window::BUCKETS;
            std::vector<std::uint16_t>& bucket = win.buckets[b];
            if (read == bucket.size()) {
                bucket.clear();
                read = 0;
                occupied[b / 64] &= ~(std::uint64_t{1} << (b % 64));
                const std::uint32_t ahead = next_filled(occupied, b);
                if (ahead == 0) break;
                est += ahead;
                // Once every estimate below the target's cost has left the queue, that cost and the cells
                // it was reached through are final: a cell still queued ahead of the target at this estimate
                // reaches it, or any cell of its chain, at no lower cost. So the search ends as it would when
                // the target leaves the queue. (The estimates jumped held no entry, so none of them was the
                // target's cost: its entry would still be queued there.)
                if (target.stamp == gen && target.cost == est) {
                    reached = true;
                    break;
                }
                continue;
            }
            const std::uint16_t cell = bucket[read++];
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
            const int ux = cell % S, uy = cell / S;
            const auto next_step = static_cast<std::uint8_t>(k + (k < 7 ? 1 : 0));
            const std::array<std::uint32_t, 8>& crowd_cost = CROWD_COST[k];
            Window::Node* const at = nodes + cell;
            // The six steps, written out once for the first steps, which weigh the crowd, and once for the
            // deeper ones, which do not.
            const auto relax = [&](auto sees_crowd) {
#pragma GCC unroll 6
                for (std::size_t d = 0; d < 6; ++d) {
                    const auto wn = static_cast<std::uint16_t>(cell + WINDOW_STEP[d]);
                    Window::Node& n = at[WINDOW_STEP[d]];
                    if (n.stamp != gen) touch(sight, n, wn, ux + STEP[d].dx, uy + STEP[d].dy);
                    std::uint32_t nc = base + n.ground + turn[d];
                    if constexpr (decltype(sees_crowd)::value) {
                        if (n.crowd == CROWD_UNKNOWN) n.crowd = crowd_of(ux + STEP[d].dx, uy + STEP[d].dy);
                        nc += crowd_cost[n.crowd];
                    }
                    if (nc >= n.cost) continue;
                    n.cost = nc;
                    n.parent = cell;
                    n.step = static_cast<std::uint8_t>(d * 8 + next_step);
                    push(nc + n.to_target, wn);
                }
            };
            if (k <= 6)
                relax(std::true_type{});
            else
                relax(std::false_type{});
        }
        win.expanded += expanded;
        // The buckets are left empty for the next search, so that it needs to clear none.
        for (std::uint32_t wi = 0; wi < occupied.size(); ++wi)
            for (std::uint64_t word = occupied[wi]; word != 0; word &= word - 1)
                win.buckets[wi * 64 + static_cast<std::uint32_t>(std::countr_zero(word))].clear();
        if (!reached) return false;
        found_end = tw;
    }
    // The path is edited in place: the stretch up to t gives way to the lead-in and then the found cells
    // (walked back from t), in front of the rest. Only the difference in length is inserted or erased.
    std::size_t found = 0;
    if (found_end)
        for (std::uint16_t c = *found_end; c != s0; c = win.nodes[c].parent)
            ++found;
    const std::size_t fresh = lead_in.size() + found, gone = tk + 1;
    if (fresh > gone)
        v.path.insert(v.path.begin(), fresh - gone, grid::Pos{});
    else
        v.path.erase(v.path.begin(), v.path.begin() + static_cast<std::ptrdiff_t>(gone - fresh));
    const auto after_lead = std::copy(lead_in.begin(), lead_in.end(), v.path.begin());
    if (found_end) {
        auto out = after_lead + static_cast<std::ptrdiff_t>(found);
        for (std::uint16_t c = *found_end; c != s0; c = win.nodes[c].parent)
            *--out =
                grid::Pos{static_cast<std::uint16_t>(ox + c % S), static_cast<std::uint16_t>(oy + c / S)};
    }
    return true;
}

}  // namespace walking

bool World::reroute(std::size_t vesker, std::uint16_t sx, std::uint16_t sy, grid::Dir facing,
                    std::span<const grid::Pos> lead_in) {
    return walking::reroute_with(*this, vesker, {sx, sy}, facing, lead_in, walking::StackCells(*this));
}

}  // namespace qx::sim
