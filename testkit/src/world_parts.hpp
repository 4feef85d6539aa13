#pragma once

// What the world builder's sources share: cells on the map, lists of random records, and the filling of the
// records and layers of a full world (world_full.cpp, apart because it expands the random values of every
// record). Test code only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qx/sim/world.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/random_value.hpp"

namespace qx::testkit::world_parts {

namespace grid = sim::grid;

inline grid::Pos cell(TestRng& rng, std::uint16_t side) {
    return {static_cast<std::uint16_t>(rng.below(side)), static_cast<std::uint16_t>(rng.below(side))};
}

// A list of `n` random elements whose cells lie on the map.
template <class T, class FixCells>
std::vector<T> listed(TestRng& rng, std::size_t n, FixCells&& fix, const RandomLimits& limits = {}) {
    std::vector<T> out(n);
    for (T& e : out) {
        random_fill(e, rng, limits);
        fix(e);
    }
    return out;
}

// Uniform noise in the layers the builder leaves at the sim world's values otherwise.
void noisy_layers(sim::World& w, TestRng& rng);
// The records and lists the plain builder leaves empty, `n` of each list.
void every_record(sim::World& w, TestRng& rng, std::size_t n, std::uint16_t side);
// Cells of tasks, routes, computer players' targets and fliers on the map, the unit grid of the map's size,
// script events of three arguments at most (world_fit.cpp).
void fit_tasks(sim::World& w, TestRng& rng, std::uint16_t side);

}  // namespace qx::testkit::world_parts
