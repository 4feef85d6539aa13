#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The ring-ordered spiral of cell offsets and the per-radius cell counts, found in the main executable's
// bytes by their shape. This header holds only the records and constants, which every simulation source
// carries through the rules; the reading is declared in spiral_scan.hpp.
namespace qx::formats::spiral {

struct Entry {
    std::int8_t dx = 0;
    std::int8_t dy = 0;
    std::uint8_t ring = 0;

    bool operator==(const Entry&) const = default;
};

struct Offset {
    std::int8_t dx = 0;
    std::int8_t dy = 0;

    bool operator==(const Offset&) const = default;
};

// The centre and the six cells of ring 1 as the executable stores them: (dx, dy, ring, direction) each.
inline constexpr std::array<std::uint8_t, 28> SIGNATURE{
    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01, 0x01, 0x00, 0x01,
    0x01, 0x02, 0xFF, 0x00, 0x01, 0x03, 0xFF, 0xFF, 0x01, 0x04, 0x00, 0xFF, 0x01, 0x05};

// A shorter walk is some other data that happens to start like the spiral.
inline constexpr std::size_t MIN_ENTRIES = 3712;
// The area counts lie in 4-byte steps before the spiral, the first this many bytes before it.
inline constexpr std::size_t AREA_COUNTS_BEFORE = 302;
inline constexpr std::size_t MAX_AREA_COUNTS = 75;

}  // namespace qx::formats::spiral
