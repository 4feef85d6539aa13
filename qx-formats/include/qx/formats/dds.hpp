#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "qx/formats/error.hpp"
#include "qx/formats/reader.hpp"

namespace qx::formats {

struct DdsFormat {
    enum Kind : std::uint8_t { Dxt1, Dxt3, Dxt5, Rgba32 };
    Kind kind = Dxt1;
    // Rgba32 only: for red, green, blue and alpha, which byte of a stored pixel holds the channel.
    std::array<std::uint8_t, 4> order{};

    bool operator==(const DdsFormat&) const = default;
};

struct DdsHeader {
    static constexpr std::uint32_t MAGIC = 0x20534444;  // "DDS "
    static constexpr std::size_t DATA_OFFSET = 128;

    std::size_t offset = DATA_OFFSET;  // of the top level's data
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    DdsFormat format;

    // Reads the header and refuses every pixel format other than DXT1/3/5 and byte-aligned 32-bit RGBA.
    static Result<DdsHeader> parse(Bytes file);

    bool operator==(const DdsHeader&) const = default;
};

struct Region {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// RGBA of a rectangle of the top level; parts of the region outside the image stay transparent black.
// Only the blocks under the region are decoded. A region wider or taller than the image is refused.
Result<std::vector<std::uint8_t>> decode_region(Bytes file, const DdsHeader& header, Region region);

// The whole top level.
Result<std::pair<DdsHeader, std::vector<std::uint8_t>>> decode(Bytes file);

// The 16 RGBA pixels (row order) of an 8-byte BC colour block; `three_colour` allows DXT1's mode with
// a transparent fourth colour.
std::array<std::uint8_t, 64> color_block(std::span<const std::uint8_t, 8> block, bool three_colour);

}  // namespace qx::formats
