/*
 * Turns DDS files into RGBA pixels, four bytes each, row by row. DdsHeader::parse settles the size
 * and pixel format, and decode_region cuts a rectangle out of the file by that header; decode runs
 * both for the whole image. Before touching pixel data, decode_region uses level_size to check
 * that the top level fits in the file, and the later pointer arithmetic relies on that check.
 * Block formats go through decode_block, which takes colour from color_block and lays DXT3 or DXT5
 * alpha over it.
 */
#include "qx/formats/dds.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace qx::formats {

namespace {

constexpr std::uint32_t FOURCC_FLAG = 0x4;
constexpr std::uint32_t RGB_FLAG = 0x40;

// Puts the first character in the lowest byte, so "DXT1" becomes 0x31545844. The inner casts keep
// a negative char from spreading its sign over the other bytes.
constexpr std::uint32_t fourcc(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

// The first byte is the lowest. n must be at most 8, as a wider shift is undefined, and p must
// have n readable bytes.
std::uint64_t le_bytes(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
        v |= std::uint64_t{p[i]} << (8 * i);
    return v;
}

// Rgba32 would also get 16 here, so callers handle that format before asking.
std::size_t block_bytes(DdsFormat::Kind kind) {
    return kind == DdsFormat::Dxt1 ? 8 : 16;
}

// Bytes of the top level, or nothing when the count does not fit in 64 bits.
std::optional<std::uint64_t> level_size(const DdsHeader& h) {
    std::uint64_t size = 0;
    if (h.format.kind == DdsFormat::Rgba32) {
        if (__builtin_mul_overflow(std::uint64_t{h.width}, std::uint64_t{h.height}, &size))
            return std::nullopt;
        // Two 32-bit sides multiply within 64 bits, but four bytes per pixel can push the result
        // past them.
        if (__builtin_mul_overflow(size, std::uint64_t{4}, &size)) return std::nullopt;
        return size;
    }
    // Edge blocks are stored whole, so the count rounds up: a 5x5 DXT1 image has 2x2 blocks and
    // takes 32 bytes. Widening first keeps the + 3 from wrapping.
    const std::uint64_t bw = (std::uint64_t{h.width} + 3) / 4;
    const std::uint64_t bh = (std::uint64_t{h.height} + 3) / 4;
    if (__builtin_mul_overflow(bw, bh, &size)) return std::nullopt;
    // With both sides near the 32-bit maximum there are 2^60 blocks, and at 16 bytes each the size
    // no longer fits.
    if (__builtin_mul_overflow(size, std::uint64_t{block_bytes(h.format.kind)}, &size)) return std::nullopt;
    return size;
}

// Replaces the opaque alpha left by color_block. Each pixel has four bits, the first pixel lowest,
// and the factor 17 stretches 0..15 over 0..255: 8 becomes 136.
void alpha_dxt3(const std::uint8_t* block, std::array<std::uint8_t, 64>& px) {
    const std::uint64_t bits = le_bytes(block, 8);
    for (std::size_t i = 0; i < 16; ++i)
        px[i * 4 + 3] = static_cast<std::uint8_t>(((bits >> (4 * i)) & 0xF) * 17);
}

void alpha_dxt5(const std::uint8_t* block, std::array<std::uint8_t, 64>& px) {
    const std::uint32_t a0 = block[0], a1 = block[1];
    std::array<std::uint32_t, 8> a{a0, a1};
    // The order of the two end values picks the table. 200 and 60 give six steps between them,
    // from 180 down to 80; 50 and 100, or two equal values, give four steps (60 to 90 here) plus
    // fixed 0 and 255.
    if (a0 > a1) {
        for (std::uint32_t i = 1; i < 7; ++i)
            a[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (std::uint32_t i = 1; i < 5; ++i)
            a[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        a[6] = 0;
        a[7] = 255;
    }
    // Sixteen three-bit indexes fill these six bytes exactly, and the mask keeps each one inside
    // the table.
    const std::uint64_t bits = le_bytes(block + 2, 6);
    for (std::size_t i = 0; i < 16; ++i)
        px[i * 4 + 3] = static_cast<std::uint8_t>(a[(bits >> (3 * i)) & 7]);
}

// The caller must have block_bytes(kind) readable bytes at block. In the 16-byte formats alpha
// comes first and colour second, and colour is decoded first because it writes all four channels.
std::array<std::uint8_t, 64> decode_block(const std::uint8_t* block, DdsFormat::Kind kind) {
    switch (kind) {
        case DdsFormat::Dxt1:
            return color_block(std::span<const std::uint8_t, 8>(block, 8), true);
        case DdsFormat::Dxt3: {
            auto px = color_block(std::span<const std::uint8_t, 8>(block + 8, 8), false);
            alpha_dxt3(block, px);
            return px;
        }
        case DdsFormat::Dxt5: {
            auto px = color_block(std::span<const std::uint8_t, 8>(block + 8, 8), false);
            alpha_dxt5(block, px);
            return px;
        }
        case DdsFormat::Rgba32:
            break;
    }
    return {};
}

}  // namespace

// A block is two 5-6-5 colours followed by one byte of two-bit indexes per row. With three_colour
// set, the order of the two colours selects the mode; without it the block has four opaque colours
// whatever the order.
std::array<std::uint8_t, 64> color_block(std::span<const std::uint8_t, 8> block, bool three_colour) {
    const auto c0 = static_cast<std::uint16_t>(block[0] | block[1] << 8);
    const auto c1 = static_cast<std::uint16_t>(block[2] | block[3] << 8);
    // Repeats the top bits in the low ones so that the full value reaches 255: a red of 31 becomes
    // 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
    auto widen = [](std::uint16_t c) {
        const std::uint32_t r = c >> 11, g = (c >> 5) & 0x3F, b = c & 0x1F;
        return std::array<std::uint32_t, 3>{(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
    };
    const auto e0 = widen(c0), e1 = widen(c1);
    std::array<std::array<std::uint8_t, 4>, 4> colours{};
    for (std::size_t ch = 0; ch < 3; ++ch) {
        colours[0][ch] = static_cast<std::uint8_t>(e0[ch]);
        colours[1][ch] = static_cast<std::uint8_t>(e1[ch]);
        // For ends 255 and 0 the four-colour mode adds 170 and 85. The other mode adds only the
        // midpoint 127 and leaves entry 3 at its initial zeros, which makes it transparent black.
        if (!three_colour || c0 > c1) {
            colours[2][ch] = static_cast<std::uint8_t>((2 * e0[ch] + e1[ch]) / 3);
            colours[3][ch] = static_cast<std::uint8_t>((e0[ch] + 2 * e1[ch]) / 3);
        } else {
            colours[2][ch] = static_cast<std::uint8_t>((e0[ch] + e1[ch]) / 2);
        }
    }
    colours[0][3] = colours[1][3] = colours[2][3] = 255;
    colours[3][3] = (!three_colour || c0 > c1) ? 255 : 0;  // the three-colour mode's index 3 is transparent

    std::array<std::uint8_t, 64> px{};
    for (std::size_t i = 0; i < 16; ++i) {
        // The leftmost pixel has the lowest bits: pixel 6 is row 1, column 2, so its index is bits
        // 4 and 5 of block[5].
        const std::size_t index = (block[4 + i / 4] >> (2 * (i % 4))) & 3;
        std::copy_n(colours[index].begin(), 4, px.begin() + static_cast<std::ptrdiff_t>(i * 4));
    }
    return px;
}

// Checks the header alone; whether the pixel data is really there is left to decode_region.
Result<DdsHeader> DdsHeader::parse(Bytes file) {
    auto magic = u32_at(file, 0);
    if (!magic) return fail(magic.error());
    if (*magic != MAGIC) return fail(Error::bad_magic(MAGIC, *magic));
    auto header_size = u32_at(file, 4);
    if (!header_size) return fail(header_size.error());
    if (*header_size != 124) return fail(Error::invalid(fmt::format("dds: header size {}", *header_size)));

    // Every field is read before any decision, so a short file fails alike whatever its format.
    std::array<std::uint32_t, 9> v{};
    // These offsets must stay in the order of the names unpacked below, where height comes before
    // width.
    constexpr std::array<std::size_t, 9> AT{12, 16, 80, 84, 88, 92, 96, 100, 104};
    for (std::size_t i = 0; i < AT.size(); ++i) {
        auto r = u32_at(file, AT[i]);
        if (!r) return fail(r.error());
        v[i] = *r;
    }
    const auto [height, width, flags, code, bits, rmask, gmask, bmask, amask] = v;

    DdsHeader h;
    h.width = width;
    h.height = height;
    // A four-character code takes precedence: when its flag is set, the masks and bit count are
    // not looked at.
    if (flags & FOURCC_FLAG) {
        if (code == fourcc("DXT1")) {
            h.format.kind = DdsFormat::Dxt1;
        } else if (code == fourcc("DXT3")) {
            h.format.kind = DdsFormat::Dxt3;
        } else if (code == fourcc("DXT5")) {
            h.format.kind = DdsFormat::Dxt5;
        } else {
            const std::uint8_t raw[4] = {std::uint8_t(code), std::uint8_t(code >> 8),
                                         std::uint8_t(code >> 16), std::uint8_t(code >> 24)};
            return fail(Error::invalid(fmt::format("dds: unsupported fourcc {:?}", utf8_lossy(raw))));
        }
        return h;
    }
    if ((flags & RGB_FLAG) && bits == 32) {
        const std::array<std::uint32_t, 4> masks{rmask, gmask, bmask, amask};
        h.format.kind = DdsFormat::Rgba32;
        for (std::size_t ch = 0; ch < 4; ++ch) {
            // A mask is accepted only if it covers one whole byte, and that byte's number becomes
            // the channel's place in the stored pixel: 0x00FF0000 gives 2. A zero mask matches
            // nothing, so a format without alpha bits is refused.
            std::optional<std::uint8_t> at;
            for (std::uint8_t byte = 0; byte < 4; ++byte) {
                if (masks[ch] == 0xFFu << (8 * byte)) at = byte;
            }
            if (!at) {
                return fail(Error::invalid(fmt::format(
                    "dds: unsupported masks [{:08x}, {:08x}, {:08x}, {:08x}]", rmask, gmask, bmask, amask)));
            }
            h.format.order[ch] = *at;
        }
        return h;
    }
    return fail(
        Error::invalid(fmt::format("dds: unsupported pixel format flags {:#x}, {} bits", flags, bits)));
}

// The result has the region's full size. Pixels of the region that lie outside the image stay
// zero, which is transparent black.
Result<std::vector<std::uint8_t>> decode_region(Bytes file, const DdsHeader& header, Region region) {
    const auto level = level_size(header);
    // The size is compared first so that the subtraction cannot go below zero, and subtracting
    // avoids a sum of level and offset that could wrap.
    if (!level || *level > file.size() || file.size() - *level < header.offset) {
        return fail(
            Error::invalid(fmt::format("dds: {}\u00d7{} level truncated", header.width, header.height)));
    }
    // The level fits in the file, so the image's pixel count is bounded by the file size; a region no
    // larger than the image is bounded the same way before anything is allocated.
    if (region.width > header.width || region.height > header.height) {
        return fail(Error::invalid(fmt::format("dds: region {}\u00d7{} exceeds the {}\u00d7{} image",
                                               region.width, region.height, header.width, header.height)));
    }

    const std::size_t out_w = region.width;
    std::vector<std::uint8_t> out(out_w * region.height * 4, 0);
    const std::uint64_t x0 = region.x, y0 = region.y;
    // Clips the region to the image: x 8 and width 4 in an image 10 wide cover columns 8 and 9,
    // and the last two output columns stay zero.
    const std::uint64_t x1 = std::min<std::uint64_t>(header.width, x0 + region.width);
    const std::uint64_t y1 = std::min<std::uint64_t>(header.height, y0 + region.height);
    if (x0 >= x1 || y0 >= y1) return out;
    const std::uint8_t* data = file.data() + header.offset;

    if (header.format.kind == DdsFormat::Rgba32) {
        const auto& order = header.format.order;
        for (std::uint64_t y = y0; y < y1; ++y) {
            const std::uint8_t* src = data + (y * header.width + x0) * 4;
            std::uint8_t* dst = out.data() + ((y - y0) * out_w) * 4;
            for (std::uint64_t x = x0; x < x1; ++x, src += 4, dst += 4) {
                dst[0] = src[order[0]];
                dst[1] = src[order[1]];
                dst[2] = src[order[2]];
                dst[3] = src[order[3]];
            }
        }
        return out;
    }

    const std::size_t bsize = block_bytes(header.format.kind);
    // Stored rows span the whole image's blocks, not the region's, so this is the stride between
    // block rows.
    const std::uint64_t blocks_per_row = (std::uint64_t{header.width} + 3) / 4;
    // Visits just the blocks that touch the covered part: rows 5 to 8 (y1 is 9) need block rows 1
    // and 2, which supply rows 5..7 and row 8.
    for (std::uint64_t by = y0 / 4; by < (y1 + 3) / 4; ++by) {
        const std::uint64_t row_first = std::max(by * 4, y0), row_end = std::min(by * 4 + 4, y1);
        for (std::uint64_t bx = x0 / 4; bx < (x1 + 3) / 4; ++bx) {
            const auto px = decode_block(data + (by * blocks_per_row + bx) * bsize, header.format.kind);
            // The block's columns inside the covered part, copied row by row.
            const std::uint64_t col_first = std::max(bx * 4, x0), col_end = std::min(bx * 4 + 4, x1);
            const std::size_t bytes = static_cast<std::size_t>(col_end - col_first) * 4;
            for (std::uint64_t py = row_first; py < row_end; ++py) {
                // Byte position inside the 4x4 block: image row 5 and column 6 in block (1, 1) are
                // its row 1, column 2, giving (4 + 2) * 4 = 24.
                const std::size_t in_block = ((py - by * 4) * 4 + (col_first - bx * 4)) * 4;
                std::uint8_t* dst = out.data() + ((py - y0) * out_w + (col_first - x0)) * 4;
                std::memcpy(dst, px.data() + in_block, bytes);
            }
        }
    }
    return out;
}

Result<std::pair<DdsHeader, std::vector<std::uint8_t>>> decode(Bytes file) {
    auto header = DdsHeader::parse(file);
    if (!header) return fail(header.error());
    auto pixels = decode_region(file, *header, Region{0, 0, header->width, header->height});
    if (!pixels) return fail(pixels.error());
    return std::pair{*header, std::move(*pixels)};
}

}  // namespace qx::formats
