#pragma once

// Crowd avoidance: the hexagonal rings around a cell and the crowd state of the world.

#include <cstddef>
#include <cstdint>
#include <span>

#include "qx/codec/describe.hpp"
#include "qx/sim/grid.hpp"

namespace qx::sim::crowd {

inline constexpr int RING_COUNT = 15;
inline constexpr std::size_t RINGS_LEN = 721;  // 1 + 6 * (1 + ... + 15)

// Entry 0 is the centre; ring j follows with its 6j cells from the East corner round through the south.
// Built on first use, read-only afterwards.
std::span<const grid::Offset> rings();

// Crowd-avoidance state (walking fills it in).
struct Crowd {
    bool operator==(const Crowd&) const = default;
    static constexpr auto describe() { return codec::record("Crowd"); }
};

}  // namespace qx::sim::crowd
