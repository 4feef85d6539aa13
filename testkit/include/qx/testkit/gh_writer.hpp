#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qx/testkit/fixtures.hpp"

namespace qx::testkit {

using RgbPalette = std::array<std::array<std::uint8_t, 3>, 256>;

// Builds a landscape texture file block by block.
class GhWriter {
  public:
    // Kind 0 (128 wide) or 1 (256 wide): tiles * width * width 16-bit colours, rows from the top.
    void block_16bit(std::uint8_t kind, std::uint8_t tiles, std::span<const std::uint16_t> colours);
    // Kind 2 (128 wide) or 3 (256 wide): per tile width * width indices and the tile's palette.
    void block_indexed(std::uint8_t kind, std::span<const ByteVec> tile_indices,
                       std::span<const RgbPalette> palettes);
    // Any block header with any data; `size` overrides the stated size (for blocks running past the end).
    void raw_block(std::uint8_t kind, std::uint8_t tiles, std::span<const std::uint8_t> data,
                   std::optional<std::uint32_t> size = std::nullopt, std::uint8_t reserved_a = 0,
                   std::uint8_t reserved_b = 0);
    void append(std::span<const std::uint8_t> bytes);

    const ByteVec& bytes() const { return out_; }
    ByteVec finish() const { return out_; }

  private:
    ByteVec out_ = ByteVec(20, 0);
};

}  // namespace qx::testkit
