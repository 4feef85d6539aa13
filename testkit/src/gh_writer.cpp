/*
 * Builds landscape data in memory by appending blocks to out_. block_16bit and block_indexed check
 * their input, aborting the process on a mismatch, flatten it to bytes and pass it to raw_block,
 * which puts an eight-byte header before the data. raw_block and append check nothing, so they can
 * also emit blocks whose header and data disagree.
 */
#include "qx/testkit/gh_writer.hpp"

#include <cstdio>
#include <cstdlib>

namespace qx::testkit {

namespace {
void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "landscape writer: %s\n", what);
    std::abort();
}
std::size_t width_of(std::uint8_t kind) {
    return (kind & 1) ? 256 : 128;
}
}  // namespace

void GhWriter::block_16bit(std::uint8_t kind, std::uint8_t tiles, std::span<const std::uint16_t> colours) {
    require(kind <= 1, "16-bit blocks are kind 0 or 1");
    const std::size_t w = width_of(kind);
    // Two tiles of kind 0 need 128 * 128 * 2 = 32768 colours.
    require(colours.size() == w * w * tiles, "colour count differs from tiles * width * width");
    ByteVec data;
    data.reserve(colours.size() * 2);
    for (std::uint16_t c : colours) {
        data.push_back(static_cast<std::uint8_t>(c));
        data.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    raw_block(kind, tiles, data);
}

void GhWriter::block_indexed(std::uint8_t kind, std::span<const ByteVec> tile_indices,
                             std::span<const RgbPalette> palettes) {
    require(kind == 2 || kind == 3, "indexed blocks are kind 2 or 3");
    // The header stores the tile count in one byte, so the limit of 255 keeps the cast below from
    // wrapping.
    require(tile_indices.size() == palettes.size() && tile_indices.size() <= 255, "one palette per tile");
    const std::size_t w = width_of(kind);
    ByteVec data;
    for (std::size_t t = 0; t < tile_indices.size(); ++t) {
        require(tile_indices[t].size() == w * w, "a tile holds width * width indices");
        data.insert(data.end(), tile_indices[t].begin(), tile_indices[t].end());
        for (const auto& rgb : palettes[t])
            data.insert(data.end(), rgb.begin(), rgb.end());
    }
    raw_block(kind, static_cast<std::uint8_t>(tile_indices.size()), data);
}

void GhWriter::raw_block(std::uint8_t kind, std::uint8_t tiles, std::span<const std::uint8_t> data,
                         std::optional<std::uint32_t> size, std::uint8_t reserved_a,
                         std::uint8_t reserved_b) {
    // A given size changes only the header field; the data is still written in full.
    const auto n = size.value_or(static_cast<std::uint32_t>(data.size()));
    out_.insert(out_.end(), {kind, reserved_a, reserved_b, tiles});
    // Low byte first: 0x8000 goes out as 00 80 00 00.
    for (int i = 0; i < 4; ++i)
        out_.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    out_.insert(out_.end(), data.begin(), data.end());
}

void GhWriter::append(std::span<const std::uint8_t> bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
}

}  // namespace qx::testkit
