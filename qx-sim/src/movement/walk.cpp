// Walking: the per-tick step of every vesker along its path, idling, crowd avoidance and trails.

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "core/cache_check.hpp"
#include "qx/sim/core/assert.hpp"
#include "walk_parts.hpp"

namespace qx::sim {

using namespace walking;

namespace {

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

void prefetch_next_cell(const VeskerTable& table, std::size_t i) {
    if (i < table.size() && !table.napping(i) && !table.raw(i).path.empty())
        __builtin_prefetch(&table.raw(i).path.front());
}

// The cell a vesker occupies: the cell it is stepping into, else its own.
grid::Pos occupied(const Vesker& v) {
    return (!v.path.empty() && v.progress != 0) ? v.path.front() : v.pos;
}

// Walkers that wait for each other in a ring (two that meet head-on, or more round a loop) would all step
// aside at once and meet again, for good. Of a ring, one makes room and the others wait: the one with the
// shortest way off the way of the walker that wants its cell (a step aside in the open, back out of a
// corridor or a dead end), of equal ways the highest id. The choice rests on the walls and on ids, so it
// holds when they meet again, and each meeting moves the others on: the meetings end.
constexpr std::size_t RING_MAX = 6;
// Cells of a walker's way ahead that the one making room for it keeps off.
constexpr std::size_t WAY_AHEAD = 64;
// Steps and cells the search for a way off another's way looks at; farther counts as no way off.
constexpr std::uint16_t ROOM_REACH = 32;
constexpr std::size_t ROOM_CELLS = 256;
constexpr std::uint16_t NO_ROOM = 0xFFFF;
// Ticks a walker of a ring waits for another to make room before it steps aside on its own all the same.
// Making room takes three ticks, or twelve when the other is still stepping towards the meeting; this bound
// only ends a wait on something the ring did not foresee.
constexpr std::uint16_t HEAD_ON_PATIENCE = 40;

// The cell a walker will step into once it stands where it is going: none when it does not walk on.
std::optional<grid::Pos> wanted(const Vesker& v) {
    if (v.path.empty()) return std::nullopt;
    if (v.progress == 0) return v.path.front();
    if (v.path.size() < 2) return std::nullopt;
    return v.path[1];
}

struct Ring {
    std::array<std::uint32_t, RING_MAX> members{};  // table indices, the asking walker first
    std::size_t size = 0;                           // 0: not in a ring
    // Not a ring: the walkers ahead wait in a line whose first is about to step into a free cell, having
    // just chosen to step aside (as one that makes room does), or while the asking walker waits already
    // (the ring it waited in has opened).
    bool opening = false;
};

// The ring of walkers, if any, in which walker `i` waits for the cell `want`: who holds it waits for the
// next cell, and so on round to `i`. `waited`: `i` has waited for the others before.
Ring ring_of(const World& w, std::size_t i, std::size_t want, bool waited) {
    Ring r;
    r.members[r.size++] = static_cast<std::uint32_t>(i);
    std::size_t cell = want;
    for (;;) {
        const std::uint32_t j = crowd_first(w, cell);
        if (j == i) return r;
        if (j == NONE || j >= w.veskers.size() || r.size == RING_MAX ||
            std::find(r.members.begin(), r.members.begin() + static_cast<std::ptrdiff_t>(r.size), j) !=
                r.members.begin() + static_cast<std::ptrdiff_t>(r.size))
            return {};
        const Vesker& o = w.veskers.raw(j);
        if (o.effects[1] > w.tick) return {};
        const auto next = wanted(o);
        if (!next || !w.grid.contains(next->x, next->y)) return {};
        cell = w.grid.index(*next);
        if ((waited || o.evading) && o.progress == 0 && crowd_count(w, cell) == 0) return {.opening = true};
        r.members[r.size++] = j;
    }
}

// Whether cell `c` lies on the way ahead of walker `o` (the cells it steps into next).
bool on_way_of(const Vesker& o, grid::Pos c) {
    const std::size_t n = std::min(o.path.size(), WAY_AHEAD);
    for (std::size_t k = 0; k < n; ++k)
        if (o.path[k] == c) return true;
    return false;
}

struct Room {
    std::uint16_t steps = NO_ROOM;  // to the nearest free cell off the other's way
    grid::Pos first{};              // the first of them
};

// How far standing walker `k` has to go over free cells of its land to get off the way of `pred`, the walker
// that wants its cell, and where it steps first. Breadth first, neighbours in direction order; among the
// cells next to it, one that is not in the way of goods or buildings goes first.
Room room_for(const World& w, std::size_t k, const Vesker& pred, const StackCells& stacks) {
    const Vesker& v = w.veskers.raw(k);
    const bool keep = !w.rules->roaming[v.kind] && w.territory[w.grid.index(v.pos)] == v.player;
    const auto walkable = [&](grid::Pos p) {
        const std::size_t c = w.grid.index(p);
        return !w.blocked[c] && crowd_count(w, c) == 0 && !(keep && w.territory[c] != v.player);
    };
    struct Node {
        grid::Pos at;
        std::uint16_t from;  // the node it was reached from; the first steps name themselves
    };
    std::vector<Node> seen;
    Room room;
    std::optional<grid::Pos> in_the_way;
    for (const grid::Offset o : STEP) {
        const auto n = step_to(w.grid, v.pos, o.dx, o.dy);
        if (!n || !walkable(*n)) continue;
        if (!on_way_of(pred, *n)) {
            const std::size_t c = w.grid.index(*n);
            if (!w.footprint[c] && !stacks.holds(c)) return {1, *n};
            if (!in_the_way) in_the_way = n;
        }
        seen.push_back({*n, static_cast<std::uint16_t>(seen.size())});
    }
    if (in_the_way) return {1, *in_the_way};
    std::size_t ring_start = 0;
    for (std::uint16_t steps = 2; steps <= ROOM_REACH && ring_start < seen.size(); ++steps) {
        const std::size_t ring_end = seen.size();
        for (std::size_t q = ring_start; q < ring_end; ++q)
            for (const grid::Offset o : STEP) {
                const auto n = step_to(w.grid, seen[q].at, o.dx, o.dy);
                if (!n || *n == v.pos || !walkable(*n)) continue;
                if (std::any_of(seen.begin(), seen.end(), [&](const Node& s) { return s.at == *n; }))
                    continue;
                std::size_t root = q;
                while (seen[root].from != root)
                    root = seen[root].from;
                if (!on_way_of(pred, *n)) return {steps, seen[root].at};
                if (seen.size() == ROOM_CELLS) return room;
                seen.push_back({*n, static_cast<std::uint16_t>(q)});
            }
        ring_start = ring_end;
    }
    return room;
}

enum class HeadOn : std::uint8_t { NotInRing, Wait, MakeRoom, PassThrough };

struct HeadOnCall {
    HeadOn what = HeadOn::NotInRing;
    grid::Pos step{};     // where to step first when making room
    bool beside = false;  // making room takes a single step aside
};

// What walker `i`, stuck for a while on the cell `want`, does about a ring it is part of.
HeadOnCall head_on(const World& w, std::size_t i, std::size_t want, const StackCells& stacks) {
    const bool patient = w.veskers.raw(i).stuck <= HEAD_ON_PATIENCE;
    const HeadOnCall wait{patient ? HeadOn::Wait : HeadOn::NotInRing, {}};
    // Stuck past the third tick, it has waited for the others in the ticks before.
    const Ring r = ring_of(w, i, want, w.veskers.raw(i).stuck > 3);
    // Stepping aside from a line about to move on would only put this one in its way.
    if (r.opening) return wait;
    if (r.size < 2) return {};
    std::size_t mover = 0;
    Room best;
    // A member still stepping towards the ring keeps on: the others step aside as from anyone walking by.
    for (std::size_t m = 1; m < r.size; ++m)
        if (w.veskers.raw(r.members[m]).progress != 0) return {};
    for (std::size_t m = 0; m < r.size; ++m) {
        const Vesker& pred = w.veskers.raw(r.members[m == 0 ? r.size - 1 : m - 1]);
        const Room room = room_for(w, r.members[m], pred, stacks);
        if (room.steps == NO_ROOM) continue;
        const std::uint32_t id = w.veskers.raw(r.members[m]).id;
        if (best.steps == NO_ROOM || room.steps < best.steps ||
            (room.steps == best.steps && id > w.veskers.raw(r.members[mover]).id)) {
            best = room;
            mover = m;
        }
    }
    // Nobody of the ring has room to make (a door, a queue behind each): the ring turns by a step at once, as
    // if its members passed each other, this one first; the one whose cell it takes then finds its own free.
    if (best.steps == NO_ROOM) return {HeadOn::PassThrough, {}};
    if (mover != 0) return wait;
    return {HeadOn::MakeRoom, best.first, best.steps == 1};
}

// Whether the vesker at table index `j` (NONE: nobody) stands idle: no task, no path, free to move.
bool stands_idle(const World& w, std::uint32_t j) {
    if (j == NONE || j >= w.veskers.size()) return false;
    const Vesker& o = w.veskers.raw(j);
    return o.path.empty() && o.task.is<task::Idle>() && o.visible && !on_ways(o) && o.effects[1] <= w.tick;
}

// Cells of its way a walker looks to get back onto, and the steps it takes for that, going round a cell.
constexpr std::size_t ROUND_AHEAD = 8;
constexpr std::uint16_t ROUND_REACH = 8;

// Whether walker `i` can go round the cell `cell` ahead of it, back onto its way within a few steps, over
// free cells of its land.
bool way_round(const World& w, std::size_t i, std::size_t cell) {
    const Vesker& v = w.veskers.raw(i);
    const std::size_t ahead = std::min(v.path.size(), ROUND_AHEAD);
    if (ahead < 2) return false;
    const bool keep = !w.rules->roaming[v.kind] && w.territory[w.grid.index(v.pos)] == v.player;
    std::vector<grid::Pos> seen{v.pos};
    std::size_t ring_start = 0;
    for (std::uint16_t steps = 1; steps <= ROUND_REACH && ring_start < seen.size(); ++steps) {
        const std::size_t ring_end = seen.size();
        for (std::size_t q = ring_start; q < ring_end; ++q)
            for (const grid::Offset o : STEP) {
                const auto n = step_to(w.grid, seen[q], o.dx, o.dy);
                if (!n) continue;
                const std::size_t c = w.grid.index(*n);
                if (c == cell || std::find(seen.begin(), seen.end(), *n) != seen.end()) continue;
                if (std::find(v.path.begin() + 1, v.path.begin() + static_cast<std::ptrdiff_t>(ahead), *n) !=
                    v.path.begin() + static_cast<std::ptrdiff_t>(ahead))
                    return true;
                if (w.blocked[c] || crowd_count(w, c) != 0 || (keep && w.territory[c] != v.player)) continue;
                seen.push_back(*n);
            }
        ring_start = ring_end;
    }
    return false;
}

// A unit that stands idle on the cell `cell` that walker `i` needs, where the walker has no way round it,
// makes room the way one of a ring does: towards the nearest free cell off the walker's way. A unit standing
// idle never moves on its own, so in a gap or on a way between trees the walker would step aside and come
// back for good. False when nobody stands idle there, there is a way round, or neither can make room.
bool ask_to_make_room(World& w, std::size_t i, std::size_t cell, const StackCells& stacks) {
    const std::uint32_t j = crowd_first(w, cell);
    if (j == i || !stands_idle(w, j) || way_round(w, i, cell)) return false;
    const Vesker& v = w.veskers.raw(i);
    const Room room = room_for(w, j, v, stacks);
    Vesker& m = w.veskers[j];
    if (room.steps != NO_ROOM) {
        m.path.assign(1, room.first);
    } else {
        // With no room but past the walker (it stands in a pocket whose mouth the walker holds), it heads for
        // the walker's cell: the two meet head-on, and the ring rule lets the walker make room. Where the
        // walker has no room either, the ring could not open: nothing is asked.
        m.path.assign(1, v.pos);
        if (room_for(w, i, m, stacks).steps == NO_ROOM) {
            m.path.clear();
            return false;
        }
    }
    m.anim.reset();
    m.progress = 0;
    m.evading = true;
    m.wait = 22;
    return true;
}

bool path_walker(const Rules& r, std::uint8_t kind) {
    return kind == r.carrier_kind || kind == r.donkey_kind || kind == r.free_kind;
}

// The cell a vesker is filed under in the crowd table; NOT_FILED for one that takes no room.
constexpr std::uint32_t NOT_FILED = 0xFFFFFFFF;

std::uint32_t crowd_cell(const grid::Grid& g, const Vesker& v) {
    if (!v.visible || v.task.is<task::Garrison>() || on_ways(v)) return NOT_FILED;
    return static_cast<std::uint32_t>(g.index(occupied(v)));
}

// After a full visit: lets the vesker nap when its next visits would only count (see VeskerTable). Each case
// follows a branch of the visit below that ends without any change but the counting: a vesker that carries
// or is hidden stands idle for good, an idle one with nothing to play waits, a walker is inside a step.
void nap_if_counting(World& w, std::size_t i, std::span<const std::uint16_t> idle_list) {
    using Count = VeskerTable::Count;
    constexpr std::uint64_t FOR_GOOD = std::uint64_t{1} << 62;
    const Vesker& v = w.veskers.raw(i);
    // A frozen vesker's visits do not even count.
    if (v.effects[1] > w.tick) return;
    const bool idle_task = v.task.is<task::Idle>();
    if (v.path.empty()) {
        if (!idle_task) return;
        if (v.carrying || !v.visible) {
            w.veskers.nap(i, FOR_GOOD, Count::Ticks, crowd_cell(w.grid, v));
        } else if (!v.anim && v.wait > 0) {
            w.veskers.nap(i, v.wait, Count::Wait, crowd_cell(w.grid, v));
        }
        return;
    }
    if (v.progress == 0 || v.progress + 1u >= v.step_len) return;
    // What the next visit would put right first.
    if (!idle_task && v.idle != 0) return;
    if (v.anim && std::find(idle_list.begin(), idle_list.end(), *v.anim) != idle_list.end()) return;
    w.veskers.nap(i, v.step_len - v.progress - 1u, Count::Progress, crowd_cell(w.grid, v));
}

}  // namespace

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
        // `Crowd::add` inline: the table is sized to the map here, and this pass files every vesker. A
        // napping vesker stays where it was when it began its nap, so its cell comes from the nap, not the
        // record.
        std::uint8_t* const count = crowd.count.data();
        std::uint32_t* const first = crowd.first.data();
        for (std::size_t i = 0; i < veskers.size(); ++i) {
            std::uint32_t c;
            if (veskers.napping(i)) {
                c = veskers.nap_cell(i);
            } else {
                prefetch_next_cell(veskers, i + AHEAD);
                c = crowd_cell(grid, veskers.raw(i));
            }
            if (c == NOT_FILED) continue;
            if (c >= n) {
                crowd.add(c, i);
                continue;
            }
            if (count[c] == 0) {
                crowd.used.push_back(c);
                first[c] = static_cast<std::uint32_t>(i);
            }
            if (count[c] < 255) ++count[c];
        }
    }

    const Rules& tables = *rules;
    const std::span<const std::uint16_t> idle_list = tables.idle_anims;
    StackCells stacks_at(*this);
    // One vesker's visit. Arrival may add or remove entities (through the queue for veskers), so `v` is not
    // used after it.
    const auto visit = [&](const std::size_t i) {
        Vesker& v = veskers[i];
        if (v.effects[1] > tick) return;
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
            return;
        }
        const std::uint8_t race = v.player < players.size() ? players[v.player].race : 0;
        const bool confined = !tables.roaming[v.kind];
        if (v.path.empty()) {
            if (v.carrying || !v.visible) return;
            const std::size_t here = grid.index(v.pos);
            if (confined && territory[here] != v.player) {
                v.anim.reset();
                if (v.wait > 0) {
                    --v.wait;
                    return;
                }
                const std::optional<grid::Pos> home = nearest_home(*this, v.pos, v.player);
                if (home && move_vesker(i, home->x, home->y)) return;
                // Looked up again after the path search.
                veskers[i].wait = 30;
                return;
            }
            if (v.anim) {
                const std::uint16_t len = tables.anim_length(race, *v.anim).value_or(1);
                if (v.anim_ticks < len) return;
                v.anim.reset();
            }
            if (v.wait > 0) {
                --v.wait;
                return;
            }
            const bool crowded = crowd.count[here] >= 2 && crowd.first[here] != i;
            // Standing on its own land here when confined, so it keeps to its land exactly when confined.
            bool any_free = false;
            if (const auto e = evade_with(*this, i, crowded, confined, stacks_at, &any_free)) {
                v.path.assign(1, *e);
                v.progress = 0;
                v.evading = true;
                v.wait = 22;
                return;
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
                if (!v.path.empty()) return;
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
            return;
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
                    if (v.stuck < 0xFFFF) ++v.stuck;
                    if (v.stuck <= 2) {
                        const std::uint32_t j = crowd.first[fc];
                        if (j == NONE) return;
                        if (j < veskers.size() && !veskers[j].path.empty() &&
                            veskers[j].path.front() == v.pos)
                            reroute_with(*this, i, v.pos, v.dir, {}, stacks_at);
                        return;
                    }
                    const HeadOnCall ring = head_on(*this, i, fc, stacks_at);
                    if (ring.what == HeadOn::Wait) return;
                    if (ring.what != HeadOn::PassThrough) {
                        v.stuck = 0;
                        if (v.path.size() == 1 && v.task.is<task::Idle>()) {
                            v.path.clear();
                            return;
                        }
                        if (ring.what == HeadOn::NotInRing && ask_to_make_room(*this, i, fc, stacks_at))
                            return;
                        const bool keep = confined && territory[grid.index(v.pos)] == v.player;
                        // Where one step aside makes room, the step is the usual one of a blocked walker;
                        // farther, the first step of the way out.
                        std::optional<grid::Pos> e;
                        if (ring.what != HeadOn::MakeRoom || ring.beside)
                            e = evade_with(*this, i, false, keep, stacks_at);
                        if (ring.what == HeadOn::MakeRoom && !e) e = ring.step;
                        if (!e) return;
                        // Tells the others of the ring that this one is on its way out.
                        if (ring.what == HeadOn::MakeRoom) v.evading = true;
                        const grid::Dir d = grid::direction(v.pos, *e).value_or(v.dir);
                        const std::array<grid::Pos, 1> lead{*e};
                        if (reroute_with(*this, i, *e, d, lead, stacks_at)) return;
                        // Step aside, come back, and go on.
                        v.path.push_front(v.pos);
                        v.path.push_front(*e);
                        return;
                    }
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
        if (v.progress < v.step_len) return;
        const bool outside =
            v.task.is<task::Idle>() && v.visible && confined && territory[grid.index(v.pos)] != v.player;
        v.pos = f;
        v.path.pop_front();
        v.progress = 0;
        ++v.steps;
        if (outside && territory[fc] != v.player) v.path.clear();
        v.evading = false;
        wear_trail(i);
    };
    const std::size_t total = veskers.size();
    veskers.begin_row();
    for (std::size_t i = 0; i < total && i < veskers.size(); ++i) {
        veskers.row_at(i);
        if (veskers.skip(i)) continue;
        prefetch_next_cell(veskers, i + AHEAD);
        visit(i);
        if (i < veskers.size()) nap_if_counting(*this, i, idle_list);
    }
    veskers.end_row();
    if (cache_check_due(*this)) QX_ASSERT(stacks_at.same_as(StackCells(*this)));
}

}  // namespace qx::sim
