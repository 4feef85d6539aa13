/*
 * Tests cursor decoding at three levels: a bare bitmap, a cursor file, and a cursor resource
 * inside a PE file. The bitmap tests fix what the pixels mean: top-down RGBA made from bottom-up
 * stored rows, with a height field that counts colour and mask rows together. The tests for the
 * two containers then compare their results with the bitmap decoder or with the source pixels, and
 * concentrate on finding the right image and hot spot. Failures are checked precisely, either by
 * message or by the offset, wanted size and available length of the read that ran short.
 */
#include "qx/formats/cursor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qx/testkit/cursor_writer.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/pe_builder.hpp"

using qx::formats::Bytes;
using qx::formats::Cursor;
using qx::formats::dib;
using qx::formats::Error;
using qx::formats::parse_cur;
using qx::formats::pe_cursor;
using qx::testkit::ByteVec;
using qx::testkit::CurImage;
using qx::testkit::MonoImage;
using qx::testkit::PeBuilder;
using qx::testkit::poke_u16;
using qx::testkit::poke_u32;

namespace {

// The prefix keeps the test from dereferencing null when another error kind arrives, and puts that
// error's text into the mismatch.
std::string invalid_text(const Error& e) {
    const auto* inv = e.get<Error::Invalid>();
    return inv ? inv->text : "not invalid: " + e.to_string();
}

using Pixel = std::array<std::uint8_t, 4>;
// Nothing checks the coordinates, so x and y must lie inside the image. Pixel (5, 1) of a 32-wide
// image starts at byte (32 + 5) * 4 = 148.
Pixel pixel(const Cursor& c, std::uint32_t x, std::uint32_t y) {
    const std::size_t p = (std::size_t{y} * c.width + x) * 4;
    return {c.rgba[p], c.rgba[p + 1], c.rgba[p + 2], c.rgba[p + 3]};
}

// 32 x 32: the top row is colour 1 and opaque, the row below inverts, the rest is transparent, and the
// left column of the bottom row shows colour 0.
MonoImage arrow() {
    MonoImage img;
    img.width = 32;
    img.height = 32;
    img.color0 = {10, 20, 30};
    img.color1 = {200, 210, 220};
    // Colour 0 with mask 1 is the transparent combination, so pixels not set below stay
    // see-through.
    img.color.assign(32 * 32, 0);
    img.mask.assign(32 * 32, 1);
    for (std::uint32_t x = 0; x < 32; ++x) {
        img.color[x] = 1;
        img.mask[x] = 0;
        img.color[32 + x] = 1;  // mask 1, colour 1: inverting
    }
    img.mask[31 * 32] = 0;  // colour 0, opaque
    return img;
}

ByteVec rgba_ramp(std::uint32_t w, std::uint32_t h) {
    ByteVec v(std::size_t{w} * h * 4);
    // The multiplier is odd, so values repeat only after 256 bytes. The first pixel is 1, 14, 27,
    // 40, and a swapped channel or row cannot go unnoticed.
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<std::uint8_t>(i * 13 + 1);
    return v;
}

}  // namespace

TEST(CursorDib, OneBitImageIsMaskedAndFlipped) {
    const ByteVec bitmap = qx::testkit::dib_1bit(arrow());
    auto c = dib(bitmap, 3, 4);
    ASSERT_TRUE(c) << c.error().to_string();
    EXPECT_EQ(c->width, 32u);
    EXPECT_EQ(c->height, 32u);
    EXPECT_EQ(c->hot_x, 3);
    EXPECT_EQ(c->hot_y, 4);
    ASSERT_EQ(c->rgba.size(), 32u * 32u * 4u);
    EXPECT_EQ(pixel(*c, 0, 0), (Pixel{200, 210, 220, 255}));
    EXPECT_EQ(pixel(*c, 31, 0), (Pixel{200, 210, 220, 255}));
    // RGBA cannot express inverting the screen, so such a pixel comes out as opaque black rather
    // than transparent.
    EXPECT_EQ(pixel(*c, 5, 1), (Pixel{0, 0, 0, 255}));  // AND 1, colour 1
    EXPECT_EQ(pixel(*c, 5, 2), (Pixel{0, 0, 0, 0}));    // AND 1, colour 0
    EXPECT_EQ(pixel(*c, 0, 31), (Pixel{10, 20, 30, 255}));
    EXPECT_EQ(pixel(*c, 1, 31), (Pixel{0, 0, 0, 0}));
}

TEST(CursorDib, StoredFirstRowIsTheBottomRow) {
    // Written by hand: 8 x 2 visible, stored rows bottom-up, so stored colour row 0 is output row 1.
    qx::testkit::LeWriter w;
    // The height field is 4 for 2 visible rows, since the mask rows count too. The fields take 16
    // bytes and the 24 zeros complete the 40-byte header.
    w.u32(40).u32(8).u32(4).u16(1).u16(1).zeros(24);
    w.u8(0).u8(0).u8(0).u8(0).u8(0xFF).u8(0xFF).u8(0xFF).u8(0);  // black, white
    // Each row is padded to 4 bytes. Little-endian writing puts 0x80 in the first byte, whose top
    // bit is the leftmost pixel.
    w.u32(0x00000080).u32(0);                                    // colour rows: stored 0 has pixel 0 set
    w.u32(0).u32(0);                                             // AND mask: all opaque
    auto c = dib(w.view(), 0, 0);
    ASSERT_TRUE(c) << c.error().to_string();
    EXPECT_EQ(pixel(*c, 0, 1), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(pixel(*c, 0, 0), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(pixel(*c, 1, 1), (Pixel{0, 0, 0, 255}));
}

TEST(CursorDib, OddWidthUsesPaddedRows) {
    MonoImage img;
    img.width = 33;  // two 32-bit words per row
    img.height = 3;
    img.color1 = {1, 2, 3};
    img.color.assign(33 * 3, 0);
    img.mask.assign(33 * 3, 0);
    // Index 98 is column 32 of row 2. That pixel is the first bit of the second word, so a row
    // size of 4 bytes instead of 8 would miss it.
    img.color[2 * 33 + 32] = 1;  // last pixel of the bottom row
    auto c = dib(qx::testkit::dib_1bit(img), 0, 0);
    ASSERT_TRUE(c) << c.error().to_string();
    EXPECT_EQ(pixel(*c, 32, 2), (Pixel{1, 2, 3, 255}));
    EXPECT_EQ(pixel(*c, 32, 1), (Pixel{0, 0, 0, 255}));
}

TEST(CursorDib, ThirtyTwoBitPixelsSwapToRgbaAndKeepAlpha) {
    const ByteVec rgba = rgba_ramp(5, 3);
    auto c = dib(qx::testkit::dib_32bit(5, 3, rgba), 0, 0);
    ASSERT_TRUE(c) << c.error().to_string();
    EXPECT_EQ(c->width, 5u);
    EXPECT_EQ(c->height, 3u);
    EXPECT_EQ(c->rgba, rgba);

    // Stored blue 10, green 20, red 30, alpha 40 becomes 30, 20, 10, 40.
    qx::testkit::LeWriter w;
    // Height 2 means one visible row. The data ends right after its only pixel, so success shows
    // that a 32-bit image does not need a mask.
    w.u32(40).u32(1).u32(2).u16(1).u16(32).zeros(24).u8(10).u8(20).u8(30).u8(40);
    auto one = dib(w.view(), 0, 0);
    ASSERT_TRUE(one) << one.error().to_string();
    EXPECT_EQ(one->rgba, (ByteVec{30, 20, 10, 40}));
}

TEST(CursorDib, SizesAreBoundedBeforeAnythingIsAllocated) {
    struct Case {
        std::uint32_t width, height;
        bool ok;
    };
    // 257 and 513 are one past the limits of 256 columns and 512 stored rows. The huge values
    // would be negative or overflow a product in 32-bit arithmetic. Height 0 is refused while
    // height 1 is accepted.
    const std::vector<Case> cases{
        {0, 64, false},
        {257, 64, false},
        {32, 513, false},
        {32, 0, false},
        {0xFFFFFFFF, 64, false},
        {32, 0x80000000, false},
        {0x7FFFFFFF, 0x7FFFFFFF, false},
        {256, 512, true},
        {1, 1, true},
        {1, 2, true},
    };
    for (const auto& c : cases) {
        ByteVec bitmap = qx::testkit::dib_32bit(256, 256, {});  // big enough for every accepted size
        poke_u32(bitmap, qx::testkit::DIB_WIDTH, c.width);
        poke_u32(bitmap, qx::testkit::DIB_HEIGHT, c.height);
        auto got = dib(bitmap, 0, 0);
        if (!c.ok) {
            ASSERT_FALSE(got) << c.width << " x " << c.height;
            EXPECT_EQ(invalid_text(got.error()), "bad cursor size") << c.width << " x " << c.height;
            continue;
        }
        ASSERT_TRUE(got) << c.width << " x " << c.height << ": " << got.error().to_string();
        EXPECT_EQ(got->width, c.width);
        // Integer division drops an odd row, so height 1 gives 0 rows.
        EXPECT_EQ(got->height, c.height / 2);
        EXPECT_EQ(got->rgba.size(), std::size_t{c.width} * (c.height / 2) * 4);
    }
}

TEST(CursorDib, RefusesOtherDepthsAndShortData) {
    struct Case {
        const char* name;
        ByteVec bitmap;
        std::string want;
    };
    ByteVec four = qx::testkit::dib_32bit(4, 4, {});
    poke_u16(four, qx::testkit::DIB_BITS, 4);
    ByteVec twenty_four = four;
    poke_u16(twenty_four, qx::testkit::DIB_BITS, 24);

    const ByteVec mono = qx::testkit::dib_1bit(arrow());
    // Two palette entries need 8 bytes after the 40-byte header; 7 are left.
    ByteVec no_palette(mono.begin(), mono.begin() + 40 + 7);
    // The colour rows remain complete, so it is the last mask byte that is missed.
    ByteVec short_mono(mono.begin(), mono.end() - 1);
    const ByteVec argb = qx::testkit::dib_32bit(4, 4, rgba_ramp(4, 4));
    // A 4 x 4 image has 64 pixel bytes, and this cut keeps 63 of them.
    ByteVec short_argb(argb.begin(), argb.begin() + 40 + 4 * 4 * 4 - 1);
    ByteVec huge_header = mono;
    // In 32 bits, 0xFFFFFFFF plus 8 palette bytes wraps to 7, which would pass as inside the data.
    poke_u32(huge_header, 0, 0xFFFFFFFF);  // header size near the limit must not wrap the checks
    ByteVec huge_header32 = argb;
    // Likewise 0xFFFFFFF0 plus 64 pixel bytes would wrap to 48, less than the length of this
    // bitmap.
    poke_u32(huge_header32, 0, 0xFFFFFFF0);

    const std::vector<Case> cases{
        {"4 bits", four, "cursor with 4 bits per pixel"},
        {"24 bits", twenty_four, "cursor with 24 bits per pixel"},
        {"palette cut", no_palette, "short cursor palette"},
        {"mask cut", short_mono, "short cursor image"},
        {"pixels cut", short_argb, "short cursor image"},
        {"huge header, 1 bit", huge_header, "short cursor palette"},
        {"huge header, 32 bits", huge_header32, "short cursor image"},
    };
    for (const auto& c : cases) {
        auto got = dib(c.bitmap, 0, 0);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(invalid_text(got.error()), c.want) << c.name;
    }
}

TEST(CursorDib, HeightOneGivesAnEmptyImage) {
    ByteVec bitmap = qx::testkit::dib_32bit(7, 1, {});
    poke_u32(bitmap, qx::testkit::DIB_HEIGHT, 1);
    auto got = dib(bitmap, 0, 0);
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(got->width, 7u);
    // The result is a success with no rows, so callers can receive a cursor whose width is set and
    // whose pixel buffer is empty.
    EXPECT_EQ(got->height, 0u);
    EXPECT_TRUE(got->rgba.empty());
}

TEST(CursorDib, ShortHeadersFailAtTheirField) {
    const ByteVec bitmap = qx::testkit::dib_1bit(arrow());
    // The error holds the read's offset, its size and the length available. A 13-byte prefix fails
    // on the 2-byte field at offset 12, giving 12, 2, 13.
    const std::vector<std::pair<std::size_t, Error>> cases{
        {0, Error::eof(0, 4, 0)},   {3, Error::eof(0, 4, 3)},    {7, Error::eof(4, 4, 7)},
        {11, Error::eof(8, 4, 11)}, {13, Error::eof(12, 2, 13)}, {15, Error::eof(14, 2, 15)},
    };
    for (const auto& [len, want] : cases) {
        auto got = dib(Bytes(bitmap).subspan(0, len), 0, 0);
        ASSERT_FALSE(got) << len;
        EXPECT_EQ(got.error(), want) << len;
    }
    // A one-bit image is used because its mask reaches to the last byte, so even the shortest cut
    // must be refused.
    qx::testkit::for_each_truncation(bitmap,
                                     [](Bytes prefix) { EXPECT_FALSE(dib(prefix, 0, 0)) << prefix.size(); });
}

TEST(CursorFile, ReadsHotSpotAndFirstImage) {
    const ByteVec first = qx::testkit::dib_1bit(arrow());
    const ByteVec second = qx::testkit::dib_32bit(2, 2, rgba_ramp(2, 2));
    // The second entry differs in hot spot, size and depth, so picking the wrong one would fail
    // the checks below.
    const CurImage images[] = {{7, 9, first}, {1, 1, second}};
    // The file bytes are a temporary that is gone after this line, so the cursor has to own its
    // pixels.
    auto c = parse_cur(qx::testkit::cur_file(images));
    ASSERT_TRUE(c) << c.error().to_string();
    EXPECT_EQ(c->hot_x, 7);
    EXPECT_EQ(c->hot_y, 9);
    EXPECT_EQ(*c, *dib(first, 7, 9));
}

TEST(CursorFile, RefusesOtherFilesAndBadOffsets) {
    const ByteVec good = qx::testkit::cur_file(CurImage{1, 2, qx::testkit::dib_32bit(2, 2, rgba_ramp(2, 2))});
    ByteVec icon = good;
    // The word at offset 2 is the file type: 1 marks an icon and 2 a cursor.
    poke_u16(icon, 2, 1);
    ByteVec reserved = good;
    poke_u16(reserved, 0, 1);
    ByteVec no_images = good;
    poke_u16(no_images, 4, 0);
    ByteVec outside = good;
    // The directory header takes 6 bytes and the image offset sits 12 bytes into the first entry,
    // hence 18.
    poke_u32(outside, 18, static_cast<std::uint32_t>(good.size() + 1));
    ByteVec at_end = good;
    poke_u32(at_end, 18, static_cast<std::uint32_t>(good.size()));

    for (const auto& [bytes, want] : std::vector<std::pair<ByteVec, std::string>>{
             {icon, "not a cursor file"},
             {reserved, "not a cursor file"},
             {no_images, "not a cursor file"},
             {outside, "cursor image outside the file"},
         }) {
        auto got = parse_cur(bytes);
        ASSERT_FALSE(got) << want;
        EXPECT_EQ(invalid_text(got.error()), want);
    }
    // An offset equal to the file size is let through as an empty image. The bitmap decoder then
    // fails on its first field, with the offset counted from the image start and not from the file
    // start.
    auto end = parse_cur(at_end);
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error(), Error::eof(0, 4, 0));
}

TEST(CursorFile, ShortDirectoryFailsAtItsField) {
    // A one-bit image: every byte of it is read, so every cut must fail.
    const ByteVec good = qx::testkit::cur_file(CurImage{1, 2, qx::testkit::dib_1bit(arrow())});
    // The first four bytes of the entry are taken in one read at offset 6, so a 9-byte prefix
    // reports 6, 4, 9. The hot spot follows at 10 and 12.
    const std::vector<std::pair<std::size_t, Error>> cases{
        {1, Error::eof(0, 2, 1)},    {3, Error::eof(2, 2, 3)},    {5, Error::eof(4, 2, 5)},
        {9, Error::eof(6, 4, 9)},    {11, Error::eof(10, 2, 11)}, {13, Error::eof(12, 2, 13)},
        {17, Error::eof(14, 4, 17)}, {21, Error::eof(18, 4, 21)},
    };
    for (const auto& [len, want] : cases) {
        auto got = parse_cur(Bytes(good).subspan(0, len));
        ASSERT_FALSE(got) << len;
        EXPECT_EQ(got.error(), want) << len;
    }
    qx::testkit::for_each_truncation(good,
                                     [](Bytes prefix) { EXPECT_FALSE(parse_cur(prefix)) << prefix.size(); });
    // A changed byte can leave a readable file, for example when it hits a colour, so what must
    // hold is that the buffer size matches the dimensions.
    qx::testkit::for_each_byte_flip(good, [](Bytes changed) {
        auto got = parse_cur(changed);
        if (got) {
            EXPECT_EQ(got->rgba.size(), std::size_t{got->width} * got->height * 4);
        }
    });
}

namespace {

PeBuilder cursor_pe(PeBuilder::Options options = {}) {
    PeBuilder pe(options);
    pe.add_section(".text", ByteVec(100, 0xC3));
    // Group numbers 1 and 2 differ from cursor numbers 5 and 6, so a look-up that confuses the two
    // kinds finds nothing.
    qx::testkit::add_cursor(pe, 1, 5, 2, 3, qx::testkit::dib_1bit(arrow()));
    qx::testkit::add_cursor(pe, 2, 6, 4, 5, qx::testkit::dib_32bit(3, 2, rgba_ramp(3, 2)));
    return pe;
}

}  // namespace

TEST(PeCursor, DecodesTheFirstCursorOfAGroup) {
    // PE32 and PE32+ have optional headers of different size, so the resource directory entry lies
    // at a different offset in each.
    for (bool plus : {false, true}) {
        const ByteVec file = cursor_pe({.pe32_plus = plus}).bytes();
        auto mono = pe_cursor(file, 1);
        ASSERT_TRUE(mono) << mono.error().to_string();
        EXPECT_EQ(*mono, *dib(qx::testkit::dib_1bit(arrow()), 2, 3));
        auto color = pe_cursor(file, 2);
        ASSERT_TRUE(color) << color.error().to_string();
        EXPECT_EQ(color->hot_x, 4);
        EXPECT_EQ(color->hot_y, 5);
        EXPECT_EQ(color->rgba, rgba_ramp(3, 2));
    }
}

TEST(PeCursor, MissingOrShortResourcesFail) {
    PeBuilder pe = cursor_pe();
    // A group has a 6-byte header, and the cursor number is the last 2 bytes of a 14-byte entry,
    // so it occupies offsets 18 and 19.
    pe.add_resource(PeBuilder::RT_GROUP_CURSOR, 7, ByteVec(19, 0));  // one byte short of the first number
    const std::uint16_t absent[] = {9};
    pe.add_resource(PeBuilder::RT_GROUP_CURSOR, 8, qx::testkit::cursor_group(absent));
    const std::uint16_t tiny[] = {10};
    pe.add_resource(PeBuilder::RT_GROUP_CURSOR, 11, qx::testkit::cursor_group(tiny));
    // The three bytes hold a full horizontal hot spot and half of the vertical one, so the read at
    // offset 2 falls short.
    pe.add_resource(PeBuilder::RT_CURSOR, 10, ByteVec{1, 0, 2});
    const ByteVec file = pe.bytes();

    auto missing = pe_cursor(file, 3);
    ASSERT_FALSE(missing);
    EXPECT_EQ(invalid_text(missing.error()), "no cursor group 3");
    auto short_group = pe_cursor(file, 7);
    ASSERT_FALSE(short_group);
    // Offset and length are relative to the 19-byte resource, which shows that reads stop at its
    // end although the file goes on.
    EXPECT_EQ(short_group.error(), Error::eof(18, 2, 19));
    auto no_cursor = pe_cursor(file, 8);
    ASSERT_FALSE(no_cursor);
    EXPECT_EQ(invalid_text(no_cursor.error()), "no cursor 9");
    auto short_cursor = pe_cursor(file, 11);
    ASSERT_FALSE(short_cursor);
    EXPECT_EQ(short_cursor.error(), Error::eof(2, 2, 3));
}

TEST(PeCursor, BrokenFilesFailCleanly) {
    // No file alignment: the file ends with the last resource, so every cut removes something needed.
    const ByteVec file = cursor_pe({.file_alignment = 1}).bytes();
    qx::testkit::for_each_truncation(file, [](Bytes prefix) {
        // Cutting into the resource data leaves a valid header; the look-up must then fail, never read past.
        auto got = pe_cursor(prefix, 2);
        if (got) {
            ADD_FAILURE() << "prefix of " << prefix.size() << " bytes decoded";
        }
    });
    qx::testkit::for_each_byte_flip(file, [](Bytes changed) {
        // Both groups are tried because a flip may damage the data of one and leave the other
        // readable.
        for (std::uint32_t g : {1u, 2u}) {
            auto got = pe_cursor(changed, g);
            if (got) {
                EXPECT_EQ(got->rgba.size(), std::size_t{got->width} * got->height * 4);
            }
        }
    });
}
