#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qx/formats/error.hpp"
#include "qx/formats/reader.hpp"

namespace qx::formats {

// One colour as red, green, blue, alpha.
using Rgba = std::array<std::uint8_t, 4>;

// Widens a 16-bit colour to RGBA (alpha 255) by repeating each channel's top bits: 5-6-5 with red in the top
// bits, or 5-5-5 with bit 15 ignored.
constexpr Rgba rgba_from_16bit(std::uint16_t v, bool rgb565) {
    const auto w5 = [](unsigned c) { return static_cast<std::uint8_t>((c << 3) | (c >> 2)); };
    const auto w6 = [](unsigned c) { return static_cast<std::uint8_t>((c << 2) | (c >> 4)); };
    if (rgb565) return {w5((v >> 11) & 0x1Fu), w6((v >> 5) & 0x3Fu), w5(v & 0x1Fu), 255};
    return {w5((v >> 10) & 0x1Fu), w5((v >> 5) & 0x1Fu), w5(v & 0x1Fu), 255};
}

// The colours of a palette file: a 20-byte header, then one u16 colour after another.
struct Palette {
    std::vector<Rgba> colors;

    // Never fails: a file shorter than its header has no colours, a trailing odd byte is ignored.
    static Result<Palette> parse_16bit(Bytes bytes, bool rgb565);

    bool operator==(const Palette&) const = default;
};

}  // namespace qx::formats
