#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "qx/formats/reader.hpp"

// The ring-ordered spiral of cell offsets and the per-radius cell counts, found in the main executable's
// bytes by their shape.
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

// Offset of the first occurrence of the signature.
std::optional<std::size_t> find_signature(Bytes exe);

// The spiral from its first signature on, or none when it is absent or too short.
std::optional<std::vector<Entry>> entries(Bytes exe);
std::optional<std::vector<Offset>> table(Bytes exe);
std::optional<std::vector<std::uint8_t>> rings(Bytes exe);

// The number of cells within each radius (the cell itself excluded): 0, 6, 18, 36, ...
std::optional<std::vector<std::uint16_t>> area_counts(Bytes exe);

}  // namespace qx::formats::spiral
