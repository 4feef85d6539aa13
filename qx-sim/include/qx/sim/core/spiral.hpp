#pragma once

// The built-in spiral: cell offsets nearest first, the shared order of nearest-free-cell searches.

#include <cstddef>
#include <cstdint>
#include <span>

#include "qx/formats/spiral.hpp"

namespace qx::sim::spiral {

// One offset (dx, dy); the same record as the rules' own spiral, so either can be walked alike.
using Step = formats::spiral::Offset;

inline constexpr std::size_t SPIRAL_LEN = 3712;

// Entry 0 is the centre; built on first use, read-only afterwards (safe to share between threads).
std::span<const Step> spiral();

}  // namespace qx::sim::spiral
