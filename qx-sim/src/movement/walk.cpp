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

// Ticks the waiting one of two units that meet head-on gives the other to step aside before it steps aside
// itself.
constexpr std::uint8_t HEAD_ON_PATIENCE = 8;

// The cell a vesker occupies: the cell it is stepping into, else its own.
grid::Pos occupied(const Vesker& v) {
    return (!v.path.empty() && v.progress != 0) ? v.path.front() : v.pos;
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
                    ++v.stuck;
                    // Two units that each want the other's cell would step aside together and meet again,
                    // for good: of such a pair the one with the lower id waits a little longer, while the
                    // other steps aside (and then still heads for this unit's cell) and opens the way.
                    const std::uint32_t ahead = crowd.first[fc];
                    if (ahead != NONE && ahead < veskers.size() && ahead != i && v.stuck > 2 &&
                        v.stuck <= HEAD_ON_PATIENCE) {
                        const Vesker& other = veskers.raw(ahead);
                        const bool facing = !other.path.empty() &&
                                            (other.path.front() == v.pos || other.path.back() == v.pos);
                        if (facing && v.id < other.id) return;
                    }
                    if (v.stuck > 2) {
                        v.stuck = 0;
                        if (v.path.size() == 1 && v.task.is<task::Idle>()) {
                            v.path.clear();
                            return;
                        }
                        const bool keep = confined && territory[grid.index(v.pos)] == v.player;
                        const auto e = evade_with(*this, i, false, keep, stacks_at);
                        if (!e) return;
                        const grid::Dir d = grid::direction(v.pos, *e).value_or(v.dir);
                        const std::array<grid::Pos, 1> lead{*e};
                        if (reroute_with(*this, i, *e, d, lead, stacks_at)) return;
                        // Step aside, come back, and go on.
                        v.path.push_front(v.pos);
                        v.path.push_front(*e);
                        return;
                    }
                    const std::uint32_t j = crowd.first[fc];
                    if (j == NONE) return;
                    if (j < veskers.size() && !veskers[j].path.empty() && veskers[j].path.front() == v.pos)
                        reroute_with(*this, i, v.pos, v.dir, {}, stacks_at);
                    return;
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
