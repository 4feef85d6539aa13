#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qx/formats/error.hpp"
#include "qx/formats/reader.hpp"

// The landscape texture file: a 20-byte header, then blocks of square tiles stacked top to bottom, either
// 16-bit colours or 8-bit indices with a 256-colour RGB palette per tile.
namespace qx::formats::gh {

struct LandscapeBlock {
    std::size_t data = 0;      // where the block data start in the file
    std::uint32_t width = 0;   // 128 or 256
    std::uint32_t height = 0;  // tiles * width
    std::uint32_t size = 0;
    std::uint8_t kind = 0;  // 0/1: 16-bit colours, 2/3: indexed tiles; bit 0 selects the width of 256
    std::uint8_t reserved_a = 0;
    std::uint8_t reserved_b = 0;
    std::uint8_t tiles = 0;

    bool indexed() const { return kind >= 2; }
    bool operator==(const LandscapeBlock&) const = default;
};

inline constexpr std::size_t TILE_PALETTE = 256 * 3;

// Never fails on short or odd input: the list ends at the first header that does not fit, has a kind above 3
// or a size of 0. The last block's data may run past the end; decoding reports that.
Result<std::vector<LandscapeBlock>> parse_blocks(Bytes file);

// The block's pixels as RGBA; `block` must come from `parse_blocks` over the same bytes.
Result<std::vector<std::uint8_t>> block_rgba(Bytes file, const LandscapeBlock& block, bool rgb565);

}  // namespace qx::formats::gh
