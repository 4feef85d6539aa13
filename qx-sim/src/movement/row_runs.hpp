#pragma once

// A walk over the free cells joined to a start, a run of a row at a time. From a run from a to b on row y the
// steps lead to a to b + 1 on the row below and a - 1 to b on the row above (the neighbours are x +- 1 on the
// row, x and x + 1 below, x - 1 and x above), so each run is taken once and the stack holds one cell per run.

#include <cstdint>
#include <vector>

#include "qx/sim/core/grid.hpp"

namespace qx::sim::row_runs {

// Takes every cell reachable from the cells in `todo`: `open(x, y)` says whether a cell may be entered and
// has not been taken yet (it must answer false outside the grid), `take(a, b, y)` takes the run from a to b
// of row y, after which `open` answers false there. `todo` is left empty.
template <class Open, class Take>
void fill(std::vector<grid::Pos>& todo, const Open& open, const Take& take) {
    const auto seed_runs = [&](std::int64_t from, std::int64_t to, std::int64_t y) {
        bool in_run = false;
        for (std::int64_t x = from; x <= to; ++x) {
            const bool o = open(x, y);
            if (o && !in_run) todo.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)});
            in_run = o;
        }
    };
    while (!todo.empty()) {
        const grid::Pos c = todo.back();
        todo.pop_back();
        if (!open(c.x, c.y)) continue;
        std::int64_t a = c.x, b = c.x;
        while (open(a - 1, c.y))
            --a;
        while (open(b + 1, c.y))
            ++b;
        take(a, b, std::int64_t{c.y});
        seed_runs(a, b + 1, std::int64_t{c.y} + 1);
        seed_runs(a - 1, b, std::int64_t{c.y} - 1);
    }
}

}  // namespace qx::sim::row_runs
