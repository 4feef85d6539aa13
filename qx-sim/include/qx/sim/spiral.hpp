#pragma once

// The built-in spiral: cell offsets nearest first, the shared order of nearest-free-cell searches.

#include <cstddef>
#include <cstdint>
#include <span>

namespace qx::sim::spiral {

struct Step {
    std::int8_t dx = 0;
    std::int8_t dy = 0;
    bool operator==(const Step&) const = default;
};

inline constexpr std::size_t SPIRAL_LEN = 3712;

// Entry 0 is the centre; built on first use, read-only afterwards (safe to share between threads).
std::span<const Step> spiral();

}  // namespace qx::sim::spiral
