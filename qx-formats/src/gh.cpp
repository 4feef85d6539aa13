/*
 * Splits a landscape file into a list of blocks and turns one block at a time into RGBA pixels.
 * parse_blocks walks the chain of block headers and notes where each block's data starts without
 * copying it, so block_rgba needs the same file bytes along with the record. Pixels are either
 * 16-bit colours or palette indices; in the second case each tile is followed by its own palette.
 */
#include "qx/formats/gh.hpp"

#include "qx/formats/palette.hpp"

namespace qx::formats::gh {

namespace {
constexpr std::size_t HEADER = 20;
constexpr std::size_t BLOCK_HEADER = 8;
}  // namespace

Result<std::vector<LandscapeBlock>> parse_blocks(Bytes file) {
    std::vector<LandscapeBlock> out;
    std::size_t pos = HEADER;
    // A file too short for one header gives an empty list, not an error, and leftover bytes too
    // few for a header end the walk.
    while (Reader::fits(pos, BLOCK_HEADER, file.size())) {
        LandscapeBlock b;
        b.kind = file[pos];
        b.reserved_a = file[pos + 1];
        b.reserved_b = file[pos + 2];
        b.tiles = file[pos + 3];
        b.size = *u32_at(file, pos + 4);
        if (b.kind > 3 || b.size == 0) break;
        b.data = pos + BLOCK_HEADER;
        b.width = (b.kind & 1) ? 256 : 128;
        // Tiles are square and stacked downwards: kind 1 with 3 tiles is 256 wide and 768 high.
        b.height = std::uint32_t{b.tiles} * b.width;
        out.push_back(b);
        // The size is not compared with the file here, so a last block that claims too much is
        // still listed; whether its pixels fit is settled in block_rgba.
        pos = b.data + b.size;
    }
    return out;
}

Result<std::vector<std::uint8_t>> block_rgba(Bytes file, const LandscapeBlock& block, bool rgb565) {
    const std::size_t len = file.size();
    // Geometry from kind and tiles, so a block record that does not match them cannot overrun the output.
    const std::size_t width = (block.kind & 1) ? 256 : 128;
    const std::size_t tile = width * width;
    const std::size_t pixels = tile * block.tiles;

    // The whole block is checked against the file before the output is allocated; the error names the first
    // pixel, tile or palette that does not fit, as a read in order would.
    if (!block.indexed()) {
        const std::size_t need = 2 * pixels;
        if (!Reader::fits(block.data, need, len)) {
            const std::size_t avail = len > block.data ? len - block.data : 0;
            // Rounded down to a whole pixel: with 5 bytes left the error points at data + 4, where
            // the third pixel lacks its second byte.
            return fail(Error::eof(block.data + avail / 2 * 2, 2, len));
        }
        std::vector<std::uint8_t> out(pixels * 4);
        const std::uint8_t* src = file.data() + block.data;
        for (std::size_t i = 0; i < pixels; ++i) {
            const auto v = static_cast<std::uint16_t>(src[2 * i] | (src[2 * i + 1] << 8));
            const Rgba c = rgba_from_16bit(v, rgb565);
            std::copy(c.begin(), c.end(), out.begin() + static_cast<std::ptrdiff_t>(4 * i));
        }
        return out;
    }

    for (std::size_t t = 0, p = block.data; t < block.tiles; ++t, p += tile + TILE_PALETTE) {
        if (!Reader::fits(p, tile, len)) return fail(Error::eof(p, tile, len));
        if (!Reader::fits(p + tile, TILE_PALETTE, len)) return fail(Error::eof(p + tile, TILE_PALETTE, len));
    }
    std::vector<std::uint8_t> out(pixels * 4);
    std::uint8_t* dst = out.data();
    for (std::size_t t = 0, p = block.data; t < block.tiles; ++t, p += tile + TILE_PALETTE) {
        const std::uint8_t* idx = file.data() + p;
        const std::uint8_t* pal = idx + tile;
        for (std::size_t i = 0; i < tile; ++i, dst += 4) {
            // A palette entry takes 3 bytes, so index 10 reads bytes 30 to 32 of this tile's
            // palette.
            const std::uint8_t* rgb = pal + 3 * std::size_t{idx[i]};
            dst[0] = rgb[0];
            dst[1] = rgb[1];
            dst[2] = rgb[2];
            dst[3] = 255;
        }
    }
    return out;
}

}  // namespace qx::formats::gh
