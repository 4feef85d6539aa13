// Movement orders: giving a vesker a path to a cell, directly or through the path search.

#include <optional>
#include <vector>

#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// move_vesker and move_near differ only in the radius and in whether the goal itself must be free.
bool plan(World& w, std::size_t i, grid::Pos goal, std::uint32_t radius, bool exact) {
    if (!w.grid.contains(goal.x, goal.y)) return false;
    Vesker& v = w.veskers.at(i);
    // Partway through a step the vesker still has to arrive at its path's front cell, so the plan
    // starts there and keeps that cell and the progress.
    const bool between = !v.path.empty() && v.progress != 0;
    grid::Pos s = between ? v.path.front() : v.pos;
    std::vector<grid::Pos> lead_in;
    // A blocked start has no region number for search_limit to compare, so the vesker first goes
    // straight to a free cell nearby and the search starts there.
    if (w.blocked.at(w.grid.index(s))) {
        const auto a = w.approach(s.x, s.y);
        if (!a) return false;
        lead_in = w.direct_path(s.x, s.y, a->x, a->y);
        s = *a;
    }
    const auto budget = w.search_limit(s, goal, radius);
    if (!budget) return false;
    std::optional<path::Filter> filter;
    const std::size_t sc = w.grid.index(s);
    // A vesker that does not roam is held to its player's land only when it starts on it.
    if (!w.rules->roaming[v.kind] && sc < w.territory.size() && w.territory[sc] == v.player)
        filter = path::Filter{w.territory, v.player};
    // Such a goal cannot be entered, so failing here spares a search that would run until its
    // cells or budget gave out.
    if (exact) {
        const std::size_t gc = w.grid.index(goal);
        if (w.blocked.at(gc) || (filter && w.territory[gc] != v.player)) return false;
    }
    const auto found = w.path_finder.find_near(w.grid, w.blocked, filter, s, goal, radius, *budget);
    if (!found) return false;
    PathCells next;
    next.reserve(std::size_t{between} + lead_in.size() + found->size());
    if (between) next.push_back(v.path.front());
    next.insert(next.end(), lead_in.begin(), lead_in.end());
    next.insert(next.end(), found->begin(), found->end());
    // Replaced only now, so an order that fails leaves the old path and progress as they were.
    v.path = std::move(next);
    if (!between) v.progress = 0;
    return true;
}

}  // namespace

std::vector<grid::Pos> World::direct_path(std::uint16_t from_x, std::uint16_t from_y, std::uint16_t to_x,
                                          std::uint16_t to_y) const {
    std::vector<grid::Pos> out;
    grid::Pos cur{from_x, from_y};
    const grid::Pos to{to_x, to_y};
    if (cur == to) return out;
    // At most 64 steps: a target 100 steps off gets a path that stops 36 short. Blocked cells are
    // not looked at.
    for (int k = 0; k < 64; ++k) {
        std::optional<grid::Pos> best;
        std::uint32_t best_d = 0;
        grid.for_each_neighbour(cur, [&](grid::Dir, grid::Pos q) {
            const std::uint32_t d = grid::distance(q, to);
            if (!best || d < best_d ||
                (d == best_d && (q.y < best->y || (q.y == best->y && q.x < best->x)))) {
                best = q;
                best_d = d;
            }
        });
        // Every step must come strictly nearer, so the path cannot circle.
        if (!best || best_d >= grid::distance(cur, to)) break;
        out.push_back(*best);
        cur = *best;
        if (cur == to) break;
    }
    return out;
}

void World::move_vesker_direct(std::size_t vesker, std::uint16_t x, std::uint16_t y) {
    Vesker& v = veskers.at(vesker);
    const auto p = direct_path(v.pos.x, v.pos.y, x, y);
    v.path.assign(p.begin(), p.end());
    v.progress = 0;
}

// Unlike plan, this tests the cell of `pos` even when the vesker is partway through a step.
bool World::keeps_to_land(std::size_t vesker) const {
    const Vesker& v = veskers.at(vesker);
    if (rules->roaming[v.kind]) return false;
    const std::size_t cell = grid.index(v.pos);
    return cell < territory.size() && territory[cell] == v.player;
}

bool World::move_vesker(std::size_t vesker, std::uint16_t x, std::uint16_t y) {
    return plan(*this, vesker, {x, y}, 0, true);
}

// The goal itself may be blocked, and a vesker already within the radius succeeds without a
// search.
bool World::move_near(std::size_t vesker, std::uint16_t x, std::uint16_t y, std::uint32_t radius) {
    return plan(*this, vesker, {x, y}, radius, false);
}

}  // namespace qx::sim
