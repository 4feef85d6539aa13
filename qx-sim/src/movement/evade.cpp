// Crowd evasion: where an idle or blocked vesker steps aside to.

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "walk_parts.hpp"

namespace qx::sim {

namespace walking {

namespace {

// "Nowhere" as a constant: a `std::nullopt` returned from several places is built on the stack byte by byte
// and read back whole, a stalled load on the most common answer.
constexpr std::optional<grid::Pos> NOWHERE{};

// The common answer of an idle vesker away from the map's edge: not crowded, not in the way, and nobody on
// any neighbour, so there is nowhere to go. Tells it from the six crowd counts and the cell's own layers
// alone; false when the full look is needed. No random draw happens on this answer.
bool nowhere_to_go(const World& w, std::size_t here, grid::Pos pos, bool crowded, const StackCells& stacks,
                   bool* unblocked_beside) {
    if (crowded) return false;
    const std::size_t side = w.grid.size;
    if (pos.x < 1 || pos.y < 1 || pos.x + 1u >= side || pos.y + 1u >= side) return false;
    if (w.crowd.count.size() != w.grid.cells()) return false;
    // The neighbours lie in pairs: the row above at x - 1 and x, this row at x - 1 and x + 1, the row
    // below at x and x + 1.
    const std::uint8_t* const count = w.crowd.count.data();
    const std::uint8_t* const above = count + here - side;
    const std::uint8_t* const below = count + here + side;
    if ((above[-1] | above[0] | count[here - 1] | count[here + 1] | below[0] | below[1]) != 0) return false;
    if (w.footprint[here] || stacks.holds(here)) return false;
    if (unblocked_beside) {
        bool unblocked = false;
        for (const grid::Offset o : STEP)
            if (!w.blocked[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(here) +
                                                    o.dy * static_cast<std::ptrdiff_t>(side) + o.dx)]) {
                unblocked = true;
                break;
            }
        *unblocked_beside = unblocked;
    }
    return true;
}

// Every other case: the neighbours by what stands there, and a step when one is to be taken.
std::optional<grid::Pos> evade_full(World& w, std::size_t i, bool crowded, bool keep,
                                    const StackCells& stacks, bool* unblocked_beside) {
    const Vesker& v = std::as_const(w.veskers).at(i);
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
    if (!here_in_way && (free == 0 || (!crowded && occ == 0))) return NOWHERE;
    std::array<int, 6> q{};
    int open = 0;
    for (std::size_t d = 0; d < 6; ++d) {
        if (!is_free[d]) continue;
        q[d] = in_way(free_cell[d]) ? 1 : 4;
        if (q[d] == 4) ++open;
    }

    const auto random_step = [&]() -> std::optional<grid::Pos> {
        std::array<int, 6> qq = q;
        if (open < free && open > 2)
            for (int& x : qq)
                if (x == 1) x = 0;
        // The second ring weighs only beside a direction that can be taken: ring cells 2d - 1, 2d and
        // 2d + 1 count towards direction d, whose weight is a multiple of qq[d]; the others are not looked
        // at. Two cells from the map's edge, ring cells lie at fixed distances in the cell layers.
        const auto rings = crowd::rings();
        const bool inner2 = v.pos.x >= 2 && v.pos.y >= 2 && v.pos.x + 2 < side && v.pos.y + 2 < side;
        std::array<int, 12> r{};
        for (std::size_t k = 0; k < 12; ++k) {
            if (qq[k / 2] == 0 && (k % 2 == 0 || qq[(k / 2 + 1) % 6] == 0)) continue;
            const grid::Offset o = rings[7 + k];
            std::size_t c;
            if (inner2) {
                c = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(here) + o.dy * side + o.dx);
            } else {
                const auto n = step_to(w.grid, v.pos, o.dx, o.dy);
                if (!n) continue;
                c = w.grid.index(*n);
            }
            if (!allowed(c) || w.blocked[c] || crowd_count(w, c) != 0) continue;
            r[k] = in_way(c) ? 1 : 2;
        }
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
        if (total == 0) return NOWHERE;
        std::uint32_t pick = w.rng.below(total);
        for (std::size_t d = 0; d < 6; ++d) {
            if (pick < weight[d]) {
                const grid::Offset o = STEP[d];
                return step_to(w.grid, v.pos, o.dx, o.dy);
            }
            pick -= weight[d];
        }
        return NOWHERE;
    };

    if (!here_in_way) return random_step();
    // The vesker stands in the way (a footprint or a stack).
    if (occ > 0 && (occ > 2 || walls > 0)) return free > 0 ? random_step() : NOWHERE;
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
    return free > 0 ? random_step() : NOWHERE;
}

}  // namespace

std::optional<grid::Pos> evade_with(World& w, std::size_t i, bool crowded, bool keep,
                                    const StackCells& stacks, bool* unblocked_beside) {
    const Vesker& v = std::as_const(w.veskers).at(i);
    if (nowhere_to_go(w, w.grid.index(v.pos), v.pos, crowded, stacks, unblocked_beside)) return NOWHERE;
    return evade_full(w, i, crowded, keep, stacks, unblocked_beside);
}

}  // namespace walking

std::optional<grid::Pos> World::evade(std::size_t vesker, bool crowded) {
    return walking::evade_with(*this, vesker, crowded, keeps_to_land(vesker), walking::StackCells(*this));
}

}  // namespace qx::sim
