#pragma once

// Fast passes over the territory layer for the computer players' searches.

#include <cstdint>
#include <optional>
#include <span>

#include "qx/sim/ai/ai.hpp"

namespace qx::sim::ai {

// The bounding box of the cells of `territory` (a `side` x `side` map in rows) that hold `player`; none when
// no cell does (`World::land_box`), found with byte searches over whole rows instead of a test per cell, and
// without looking again at columns the box already covers.
std::optional<LandBox> owned_box(std::span<const std::uint8_t> territory, std::uint16_t side,
                                 std::uint8_t player);

}  // namespace qx::sim::ai
