/*
 * Writes DDS files and the compressed blocks that go into them. The pixel-format helpers fill in
 * header fields, dds_file puts the header in front of the given data, and the block functions pack
 * the values of one 4 x 4 tile. solid_dxt5_level and solid_dxt5_pixel form a pair: both derive
 * colour and alpha from the block position through the same two functions, so the second predicts
 * what decoding the first must yield.
 */
#include "qx/testkit/dds_writer.hpp"

namespace qx::testkit {

namespace {

// Overwrites four bytes in little-endian order; the buffer must already reach at + 4.
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint16_t block_colour(std::uint32_t bx, std::uint32_t by) {
    return static_cast<std::uint16_t>((bx * 2654435761u + by * 40503u + 12345u) & 0xFFFF);
}
std::uint8_t block_alpha(std::uint32_t bx, std::uint32_t by) {
    return static_cast<std::uint8_t>(bx * 37 + by * 101 + 5);
}

}  // namespace

DdsPixelFormat dds_fourcc(std::string_view code) {
    DdsPixelFormat f;
    f.flags = 0x4;
    // The first character lands in the lowest byte, so the code reads forwards in the file;
    // characters after the fourth are dropped and a short code leaves zero bytes.
    for (std::size_t i = 0; i < 4 && i < code.size(); ++i)
        f.fourcc |= std::uint32_t(std::uint8_t(code[i])) << (8 * i);
    return f;
}

DdsPixelFormat dds_rgb(std::uint32_t bits, std::array<std::uint32_t, 4> masks, std::uint32_t flags) {
    DdsPixelFormat f;
    f.flags = flags;
    f.bits = bits;
    f.masks = masks;
    return f;
}

DdsPixelFormat dds_bgra() {
    return dds_rgb(32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, 0x41);
}

std::vector<std::uint8_t> dds_file(std::uint32_t width, std::uint32_t height, const DdsPixelFormat& format,
                                   std::span<const std::uint8_t> data, std::uint32_t header_size) {
    std::vector<std::uint8_t> out(128, 0);
    put32(out, 0, 0x20534444);
    // header_size changes this field alone; the data still starts at byte 128.
    put32(out, 4, header_size);
    put32(out, 8, 0x1007);  // caps, height, width, pixel format
    put32(out, 12, height);
    put32(out, 16, width);
    put32(out, 28, 1);   // mipmap count
    put32(out, 76, 32);  // pixel-format size
    put32(out, 80, format.flags);
    put32(out, 84, format.fourcc);
    put32(out, 88, format.bits);
    for (std::size_t i = 0; i < 4; ++i)
        put32(out, 92 + 4 * i, format.masks[i]);
    put32(out, 108, 0x1000);  // texture
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::array<std::uint8_t, 8> bc_color_block(std::uint16_t c0, std::uint16_t c1,
                                           const std::array<std::uint8_t, 16>& indices) {
    std::array<std::uint8_t, 8> b{};
    b[0] = static_cast<std::uint8_t>(c0);
    b[1] = static_cast<std::uint8_t>(c0 >> 8);
    b[2] = static_cast<std::uint8_t>(c1);
    b[3] = static_cast<std::uint8_t>(c1 >> 8);
    // Two bits per pixel, one byte per row: pixel 5 goes to bits 2 and 3 of byte 5.
    for (std::size_t i = 0; i < 16; ++i)
        b[4 + i / 4] |= static_cast<std::uint8_t>((indices[i] & 3) << (2 * (i % 4)));
    return b;
}

std::array<std::uint8_t, 8> bc2_alpha_block(const std::array<std::uint8_t, 16>& alpha4) {
    std::array<std::uint8_t, 8> b{};
    for (std::size_t i = 0; i < 16; ++i)
        b[i / 2] |= static_cast<std::uint8_t>((alpha4[i] & 0xF) << (4 * (i % 2)));
    return b;
}

std::array<std::uint8_t, 8> bc3_alpha_block(std::uint8_t a0, std::uint8_t a1,
                                            const std::array<std::uint8_t, 16>& indices) {
    std::array<std::uint8_t, 8> b{a0, a1};
    // Three-bit indices cross byte borders, so they are gathered in one integer first: pixel 5
    // takes bits 15 to 17, which end up in b[3] and b[4].
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 16; ++i)
        bits |= std::uint64_t{indices[i] & 7u} << (3 * i);
    for (std::size_t i = 0; i < 6; ++i)
        b[2 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return b;
}

std::vector<std::uint8_t> solid_dxt5_level(std::uint32_t width, std::uint32_t height) {
    // Partial tiles count as whole blocks: width 5 gives 2.
    const std::uint32_t bw = (width + 3) / 4, bh = (height + 3) / 4;
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t{bw} * bh * 16);
    const std::array<std::uint8_t, 16> zero{};
    for (std::uint32_t by = 0; by < bh; ++by) {
        for (std::uint32_t bx = 0; bx < bw; ++bx) {
            const auto alpha = bc3_alpha_block(block_alpha(bx, by), 0, zero);
            const std::uint16_t c = block_colour(bx, by);
            // Index 0 picks the first end value, so the tile has one colour and the second alpha
            // has no effect.
            const auto colour = bc_color_block(c, c, zero);
            out.insert(out.end(), alpha.begin(), alpha.end());
            out.insert(out.end(), colour.begin(), colour.end());
        }
    }
    return out;
}

std::array<std::uint8_t, 4> solid_dxt5_pixel(std::uint32_t x, std::uint32_t y) {
    const std::uint16_t c = block_colour(x / 4, y / 4);
    const std::uint32_t r = c >> 11, g = (c >> 5) & 0x3F, b = c & 0x1F;
    // Widens 5 and 6 bits to 8 by repeating the top bits: block (0, 0) has c = 12345, so r, g, b =
    // 6, 1, 25 become 49, 4, 206, with alpha 5.
    return {static_cast<std::uint8_t>((r << 3) | (r >> 2)), static_cast<std::uint8_t>((g << 2) | (g >> 4)),
            static_cast<std::uint8_t>((b << 3) | (b >> 2)), block_alpha(x / 4, y / 4)};
}

}  // namespace qx::testkit
