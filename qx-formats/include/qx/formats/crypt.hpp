#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace qx::formats {

// The 12 key bytes of the chunk-header cipher, in file order.
using AraKey = std::array<std::uint8_t, 12>;

// The ARACrypt stream cipher: three shift registers whose output bits form an XOR mask per byte.
// XOR with a key stream makes it its own inverse.
struct AraCrypt {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::uint32_t c = 0;

    // Key bytes 0..3, 4..7 and 8..11, each little-endian, load A, B and C; there is no other key schedule.
    static AraCrypt from_key(const AraKey& key);

    // Transforms `bytes` in place; the registers run on, so a later call continues the stream.
    void apply(std::span<std::uint8_t> bytes);

    bool operator==(const AraCrypt&) const = default;
};

}  // namespace qx::formats
