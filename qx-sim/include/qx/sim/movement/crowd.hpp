#pragma once

// Crowd avoidance: the hexagonal rings around a cell and the crowd state of the world.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "qx/sim/core/grid.hpp"

namespace qx::sim::crowd {

inline constexpr int RING_COUNT = 15;
inline constexpr std::size_t RINGS_LEN = 721;  // 1 + 6 * (1 + ... + 15)

// Entry 0 is the centre; ring j follows with its 6j cells from the East corner round through the south.
// Built on first use, read-only afterwards.
std::span<const grid::Offset> rings();

// Who occupies which cell during the walk step; rebuilt every tick, cleared through `used`.
struct Crowd {
    // Veskers occupying each cell, saturating at 255.
    std::vector<std::uint8_t> count{};
    // Index of the first vesker registered on each cell this tick; NONE for none.
    std::vector<std::uint32_t> first{};
    // The cells whose count is not 0, in the order they were first touched.
    std::vector<std::uint32_t> used{};

    static constexpr std::uint32_t NONE = 0xFFFFFFFF;

    void add(std::size_t cell, std::size_t vesker);

    bool operator==(const Crowd&) const = default;
};

}  // namespace qx::sim::crowd
