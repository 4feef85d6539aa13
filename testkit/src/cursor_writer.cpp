/*
 * Builds Windows cursor images and the containers that carry them. The two DIB writers share a
 * header whose height counts colour rows and mask rows together, since the mask follows the colour
 * image in one block. Such a DIB goes either into a .cur file, behind a directory of offsets, or
 * into a PE image as a cursor resource that a group resource names by number. Integers go through
 * LeWriter, and take() hands over the finished bytes.
 */
#include "qx/testkit/cursor_writer.hpp"

namespace qx::testkit {

namespace {

void bitmap_header(LeWriter& w, std::uint32_t width, std::uint32_t height, std::uint16_t bits) {
    w.u32(40).u32(width).u32(2 * height).u16(1).u16(bits);
    w.u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
}

// Rounds a one-bit row up to whole 32-bit words, as DIB rows require: width 32 gives 4 bytes,
// width 33 gives 8.
std::uint32_t row_bytes(std::uint32_t width) {
    return (width + 31) / 32 * 4;
}

// Bit rows, bottom-up, with pixel j at bit 7 - j % 8 of byte j / 8.
void bit_rows(LeWriter& w, std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& bits) {
    const std::uint32_t r = row_bytes(width);
    for (std::uint32_t i = height; i-- > 0;) {
        ByteVec row(r, 0);
        for (std::uint32_t j = 0; j < width; ++j) {
            const std::size_t at = std::size_t{i} * width + j;
            // Pixels past the end of a short vector stay 0.
            if (at < bits.size() && bits[at] != 0)
                row[j / 8] = static_cast<std::uint8_t>(row[j / 8] | (0x80 >> (j % 8)));
        }
        w.bytes(row);
    }
}

}  // namespace

ByteVec dib_1bit(const MonoImage& img) {
    LeWriter w;
    bitmap_header(w, img.width, img.height, 1);
    // Palette entries are stored blue, green, red, zero, while color0 and color1 hold red first.
    w.u8(img.color0[2]).u8(img.color0[1]).u8(img.color0[0]).u8(0);
    w.u8(img.color1[2]).u8(img.color1[1]).u8(img.color1[0]).u8(0);
    bit_rows(w, img.width, img.height, img.color);
    bit_rows(w, img.width, img.height, img.mask);
    return w.take();
}

ByteVec dib_32bit(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
    LeWriter w;
    bitmap_header(w, width, height, 32);
    for (std::uint32_t i = height; i-- > 0;) {
        for (std::uint32_t j = 0; j < width; ++j) {
            const std::size_t p = (std::size_t{i} * width + j) * 4;
            if (p + 4 <= rgba.size()) {
                w.u8(rgba[p + 2]).u8(rgba[p + 1]).u8(rgba[p]).u8(rgba[p + 3]);
            } else {
                w.u32(0);
            }
        }
    }
    // A one-bit mask must follow even 32-bit pixels because the header height is doubled; here it
    // is all zeros.
    w.zeros(std::size_t{row_bytes(width)} * height);
    return w.take();
}

ByteVec cur_file(std::span<const CurImage> images) {
    LeWriter w;
    w.u16(0).u16(2).u16(static_cast<std::uint16_t>(images.size()));
    // Image data starts after the 6-byte header and 16 bytes per directory entry, so a single
    // image lies at offset 22.
    std::size_t data = 6 + 16 * images.size();
    for (const auto& img : images) {
        // width and height bytes as a cursor directory holds them (0 stands for 256)
        const std::uint32_t width = img.dib.size() >= 8 ? img.dib[4] : 0;
        const std::uint32_t height = img.dib.size() >= 12 ? img.dib[8] : 0;
        w.u8(static_cast<std::uint8_t>(width)).u8(static_cast<std::uint8_t>(height / 2)).u8(0).u8(0);
        w.u16(img.hot_x).u16(img.hot_y).u32(static_cast<std::uint32_t>(img.dib.size()));
        w.u32(static_cast<std::uint32_t>(data));
        data += img.dib.size();
    }
    for (const auto& img : images)
        w.bytes(img.dib);
    return w.take();
}

ByteVec cur_file(const CurImage& image) {
    return cur_file(std::span(&image, 1));
}

ByteVec cursor_resource(std::uint16_t hot_x, std::uint16_t hot_y, std::span<const std::uint8_t> dib) {
    LeWriter w;
    w.u16(hot_x).u16(hot_y).bytes(dib);
    return w.take();
}

ByteVec cursor_group(std::span<const std::uint16_t> cursor_numbers) {
    LeWriter w;
    w.u16(0).u16(2).u16(static_cast<std::uint16_t>(cursor_numbers.size()));
    for (std::uint16_t n : cursor_numbers)
        w.u16(32).u16(64).u16(1).u16(1).u32(0).u16(n);
    return w.take();
}

void add_cursor(PeBuilder& pe, std::uint32_t group, std::uint16_t number, std::uint16_t hot_x,
                std::uint16_t hot_y, std::span<const std::uint8_t> dib) {
    // The same number goes into the group entry and names the RT_CURSOR resource, which is what
    // links the two.
    const std::uint16_t numbers[] = {number};
    pe.add_resource(PeBuilder::RT_GROUP_CURSOR, group, cursor_group(numbers));
    pe.add_resource(PeBuilder::RT_CURSOR, number, cursor_resource(hot_x, hot_y, dib));
}

}  // namespace qx::testkit
