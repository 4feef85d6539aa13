/*
 * Builds, once, the spiral of cell offsets by which callers look outwards from a cell, and keeps
 * count of the veskers added to each cell.
 */
#include "qx/sim/movement/crowd.hpp"

#include <vector>

namespace qx::sim::crowd {

namespace {

std::vector<grid::Offset> build() {
    std::vector<grid::Offset> out;
    out.reserve(RINGS_LEN);
    out.push_back({0, 0});
    // Ring j adds 6j offsets, six sides of j, so ring 2 fills entries 7 to 18.
    for (int j = 1; j <= RING_COUNT; ++j) {
        for (int k = 0; k < j; ++k)
            out.push_back({j, k});
        for (int k = j; k >= 1; --k)
            out.push_back({k, j});
        for (int t = 0; t < j; ++t)
            out.push_back({-t, j - t});
        for (int k = 0; k < j; ++k)
            out.push_back({-j, -k});
        for (int k = 0; k < j; ++k)
            out.push_back({-j + k, -j});
        for (int e = 0; e < j; ++e)
            out.push_back({e, e - j});
    }
    return out;
}

}  // namespace

void Crowd::add(std::size_t cell, std::size_t vesker) {
    if (count.at(cell) == 0) {
        used.push_back(static_cast<std::uint32_t>(cell));
        first[cell] = static_cast<std::uint32_t>(vesker);
    }
    // Stops at 255: wrapping to 0 would list the cell in `used` twice.
    if (count[cell] < 255) ++count[cell];
}

std::span<const grid::Offset> rings() {
    static const std::vector<grid::Offset> offsets = build();
    return offsets;
}

}  // namespace qx::sim::crowd
