/*
 * Turns a Windows cursor, from a cursor file or from the resources of an executable, into top-down
 * RGBA pixels with a hot spot. Both entry points locate the first image and its hot spot, then
 * hand the bitmap, starting at its header, to one shared decoder. That decoder checks sizes and
 * lengths before it allocates or slices, and the pixels it returns are its own copy.
 */
#include "qx/formats/cursor.hpp"

#include "qx/formats/bytes.hpp"

#include "qx/formats/resource.hpp"

namespace qx::formats {

namespace {

// The leftmost pixel is the highest bit: j = 10 reads byte 1 shifted right by 5.
bool bit(Bytes row, std::uint32_t j) {
    return ((row[j / 8] >> (7 - j % 8)) & 1) != 0;
}

}  // namespace

Result<Cursor> dib(Bytes bitmap, std::uint16_t hot_x, std::uint16_t hot_y) {
    const std::uint64_t len = bitmap.size();
    QX_READ(header_size, u32_at(bitmap, 0));
    QX_READ(width_i, u32_at(bitmap, 4));
    QX_READ(height_i, u32_at(bitmap, 8));
    QX_READ(planes, u16_at(bitmap, 12));
    QX_READ(bpp, u16_at(bitmap, 14));
    (void)planes;

    // The sizes come from the file: bound them before anything is allocated.
    const std::uint32_t w = width_i, stored_h = height_i;
    if (w < 1 || w > Cursor::MAX_WIDTH || stored_h < 1 || stored_h > Cursor::MAX_STORED_HEIGHT)
        return fail(Error::invalid("bad cursor size"));
    const std::uint32_t n = stored_h / 2;  // the lower half is the AND mask
    // The header size is also the offset of what follows it. Held in 64 bits, it keeps the length
    // sums below from wrapping.
    const std::uint64_t h = header_size;

    Cursor c;
    c.width = w;
    c.height = n;
    c.hot_x = hot_x;
    c.hot_y = hot_y;

    if (bpp == 1) {
        if (len < h + 8) return fail(Error::invalid("short cursor palette"));
        // Rows are padded to 4 bytes: width 32 takes 4 bytes, width 33 takes 8.
        const std::uint64_t row = (std::uint64_t{w} + 31) / 32 * 4;
        // Covers the colour rows and the mask rows together, so the slices below stay inside the
        // bitmap.
        if (len < h + 8 + 2 * row * n) return fail(Error::invalid("short cursor image"));
        const auto palette = bitmap.subspan(static_cast<std::size_t>(h), 8);
        const auto colors =
            bitmap.subspan(static_cast<std::size_t>(h + 8), static_cast<std::size_t>(row * n));
        const auto mask =
            bitmap.subspan(static_cast<std::size_t>(h + 8 + row * n), static_cast<std::size_t>(row * n));
        c.rgba.assign(std::size_t{w} * n * 4, 0);
        for (std::uint32_t i = 0; i < n; ++i) {
            // Rows are stored bottom up, so output row 0 comes from stored row n - 1, in the
            // colours and the mask alike.
            const std::size_t stored = static_cast<std::size_t>((n - 1 - i) * row);
            const auto color_row = colors.subspan(stored, static_cast<std::size_t>(row));
            const auto mask_row = mask.subspan(stored, static_cast<std::size_t>(row));
            for (std::uint32_t j = 0; j < w; ++j) {
                std::uint8_t* px = &c.rgba[(std::size_t{i} * w + j) * 4];
                const bool color = bit(color_row, j);
                // A clear mask bit shows the palette colour, stored blue first. A set one leaves
                // the zeroed pixel black, and the colour bit decides between transparent and
                // opaque.
                if (!bit(mask_row, j)) {
                    const std::uint8_t* entry = &palette[color ? 4 : 0];
                    px[0] = entry[2];
                    px[1] = entry[1];
                    px[2] = entry[0];
                    px[3] = 255;
                } else {
                    // Screen-inverting pixels cannot be shown; they become black.
                    px[3] = color ? 255 : 0;
                }
            }
        }
        return c;
    }
    if (bpp == 32) {
        // Only the colour rows are required here: transparency comes from each pixel's fourth
        // byte, and the mask is not read.
        if (len < h + std::uint64_t{4} * w * n) return fail(Error::invalid("short cursor image"));
        const auto pixels = bitmap.subspan(static_cast<std::size_t>(h));
        c.rgba.assign(std::size_t{w} * n * 4, 0);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint8_t* src = &pixels[std::size_t{n - 1 - i} * w * 4];
            std::uint8_t* dst = &c.rgba[std::size_t{i} * w * 4];
            for (std::uint32_t j = 0; j < w; ++j, src += 4, dst += 4) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = src[3];
            }
        }
        return c;
    }
    return fail(Error::invalid(fmt::format("cursor with {} bits per pixel", bpp)));
}

Result<Cursor> parse_cur(Bytes file) {
    QX_READ(reserved, u16_at(file, 0));
    QX_READ(type, u16_at(file, 2));
    QX_READ(count, u16_at(file, 4));
    if (reserved != 0 || type != 2 || count == 0) return fail(Error::invalid("not a cursor file"));
    // The first directory entry starts here; its first four bytes only have to be present.
    QX_READ(skipped, bytes_at(file, 6, 4));
    (void)skipped;
    QX_READ(hot_x, u16_at(file, 10));
    QX_READ(hot_y, u16_at(file, 12));
    QX_READ(size, u32_at(file, 14));
    QX_READ(offset, u32_at(file, 18));
    (void)size;
    // The stored image size is not used: the slice runs to the end of the file, and the decoder
    // checks the length it needs.
    if (offset > file.size()) return fail(Error::invalid("cursor image outside the file"));
    return dib(file.subspan(offset), hot_x, hot_y);
}

Result<Cursor> pe_cursor(Bytes pe, std::uint32_t group) {
    QX_READ(res, Resources::parse(pe));
    const auto group_bytes = res.find(Resources::GROUP_CURSOR, group);
    if (!group_bytes) return fail(Error::invalid(fmt::format("no cursor group {}", group)));
    // A group is a 6-byte header and 14-byte entries, each ending in the number of its cursor
    // resource, so the first number lies at 6 + 12 = 18.
    QX_READ(first, u16_at(*group_bytes, 18));
    const auto cursor = res.find(Resources::CURSOR, first);
    if (!cursor) return fail(Error::invalid(fmt::format("no cursor {}", first)));
    QX_READ(hot_x, u16_at(*cursor, 0));
    QX_READ(hot_y, u16_at(*cursor, 2));
    // A cursor resource puts its hot spot in 4 bytes before the bitmap header; the two reads above
    // prove that they exist.
    return dib(cursor->subspan(4), hot_x, hot_y);
}

}  // namespace qx::formats
