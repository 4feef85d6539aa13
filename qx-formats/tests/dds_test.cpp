/*
 * Checks the DDS reader at three depths: single colour blocks through color_block, whole files
 * through decode, and cropped reads through decode_region, which needs a header parsed from the
 * same file first. The inputs are built in memory by the testkit writers, so expected pixels can
 * be worked out by hand from endpoints and indices. Many failures are compared by exact text,
 * which makes the wording part of the contract. The final test sweeps damaged files, where either
 * a refusal or a result is accepted after a flipped byte.
 */
#include "qx/formats/dds.hpp"

#include <gtest/gtest.h>

#include "qx/testkit/dds_writer.hpp"
#include "qx/testkit/fixtures.hpp"

using qx::formats::color_block;
using qx::formats::DdsFormat;
using qx::formats::DdsHeader;
using qx::formats::decode;
using qx::formats::decode_region;
using qx::formats::Error;
using qx::formats::Region;
using qx::testkit::ByteVec;
using namespace qx::testkit;

namespace {

using Indices = std::array<std::uint8_t, 16>;

Indices all(std::uint8_t v) {
    Indices i;
    i.fill(v);
    return i;
}
// ramp(4) puts 0, 1, 2, 3 on every row of a block, so the first four pixels show the whole colour
// palette in order. mod is a divisor and must not be zero.
Indices ramp(std::uint8_t mod) {
    Indices i;
    for (std::size_t k = 0; k < 16; ++k)
        i[k] = static_cast<std::uint8_t>(k % mod);
    return i;
}

// Picks pixel i, 0 to 15 in row order, out of the 64 RGBA bytes of one decoded block; i is not
// checked.
std::array<std::uint8_t, 4> pixel(const std::array<std::uint8_t, 64>& px, std::size_t i) {
    return {px[i * 4], px[i * 4 + 1], px[i * 4 + 2], px[i * 4 + 3]};
}
// width is the row length of the decoded output in pixels, not rounded up to blocks: in a 5-wide
// image pixel (3, 2) starts at byte (2 * 5 + 3) * 4 = 52.
std::array<std::uint8_t, 4> pixel(const ByteVec& px, std::size_t width, std::size_t x, std::size_t y) {
    const std::size_t i = (y * width + x) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

// Joins blocks of N bytes in the order given, which becomes their order in the file: for DXT3 and
// DXT5 the alpha half must come before the colour half.
template <std::size_t N>
ByteVec cat(std::initializer_list<std::array<std::uint8_t, N>> parts) {
    ByteVec out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Success becomes the text "ok", so a file that decodes against expectation shows up as a failed
// string comparison rather than as a read of an absent error.
std::string error_text(const ByteVec& file) {
    auto r = decode(file);
    return r ? "ok" : r.error().to_string();
}

using Px = std::array<std::uint8_t, 4>;

}  // namespace

TEST(DdsColourBlock, FourColourModeInterpolatesThirds) {
    // Pure red and black: red values 255, 0, 170, 85.
    const auto px = color_block(bc_color_block(0xF800, 0x0000, ramp(4)), true);
    EXPECT_EQ(pixel(px, 0), (Px{255, 0, 0, 255}));
    EXPECT_EQ(pixel(px, 1), (Px{0, 0, 0, 255}));
    // Index 2 is (2 * 255 + 0) / 3 = 170 and index 3 is (255 + 2 * 0) / 3 = 85.
    EXPECT_EQ(pixel(px, 2), (Px{170, 0, 0, 255}));
    EXPECT_EQ(pixel(px, 3), (Px{85, 0, 0, 255}));
    // Bit replication of the endpoints: 5-bit 0b10000 -> 0x84, 6-bit 0b100000 -> 0x82.
    const auto widened = color_block(bc_color_block(0x8410, 0x0000, all(0)), false);
    // Five bits of 16 widen to (16 << 3) + (16 >> 2) = 132, six bits of 32 to (32 << 2) + (32 >>
    // 4) = 130.
    EXPECT_EQ(pixel(widened, 0), (Px{0x84, 0x82, 0x84, 255}));
}

TEST(DdsColourBlock, ThreeColourModeOnlyForDxt1WithC0NotAboveC1) {
    // Equal endpoints also select three-colour mode, so index 3 is transparent black while index 2
    // stays opaque.
    const auto equal = color_block(bc_color_block(0x1234, 0x1234, ramp(4)), true);
    EXPECT_EQ(pixel(equal, 3), (Px{0, 0, 0, 0}));
    EXPECT_EQ(pixel(equal, 2)[3], 255);

    // c0 < c1: midpoint and a transparent fourth colour; red 0 and 255 average to 127.
    const auto three = color_block(bc_color_block(0x0000, 0xF800, ramp(4)), true);
    EXPECT_EQ(pixel(three, 2), (Px{127, 0, 0, 255}));
    EXPECT_EQ(pixel(three, 3), (Px{0, 0, 0, 0}));

    // The same block as the colour half of DXT3/DXT5 stays in four-colour mode.
    const auto four = color_block(bc_color_block(0x0000, 0xF800, ramp(4)), false);
    // Index 2 leans towards c0, here black: (2 * 0 + 255) / 3 = 85. Index 3 leans towards c1: (0 +
    // 2 * 255) / 3 = 170.
    EXPECT_EQ(pixel(four, 2), (Px{85, 0, 0, 255}));
    EXPECT_EQ(pixel(four, 3), (Px{170, 0, 0, 255}));
}

TEST(DdsDecode, Dxt3ExplicitAlphaAndFourColourMode) {
    Indices alpha;
    for (std::size_t i = 0; i < 16; ++i)
        alpha[i] = static_cast<std::uint8_t>(i);
    const auto file = dds_file(4, 4, dds_fourcc("DXT3"),
                               cat<8>({bc2_alpha_block(alpha), bc_color_block(0x0000, 0xF800, ramp(4))}));
    auto r = decode(file);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->first.format.kind, DdsFormat::Dxt3);
    // Four-bit alpha is widened by a factor of 17, which takes 15 to exactly 255.
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(r->second[i * 4 + 3], i * 17);
    EXPECT_EQ(pixel(r->second, 4, 3, 0), (Px{170, 0, 0, 51}));  // index 3 is opaque colour in DXT3
}

TEST(DdsDecode, Dxt5AlphaPalettes) {
    Indices idx;
    for (std::size_t i = 0; i < 16; ++i)
        idx[i] = static_cast<std::uint8_t>(i % 8);
    // With a0 above a1 the six values in between are sevenths, rounded down: 6 * 255 / 7 = 218, 5
    // * 255 / 7 = 182.
    const std::uint8_t eight[] = {255, 0, 218, 182, 145, 109, 72, 36};
    // With a0 below a1 only four values are interpolated, in fifths (255 / 5 = 51), and indices 6
    // and 7 are the constants 0 and 255.
    const std::uint8_t six[] = {0, 255, 51, 102, 153, 204, 0, 255};
    // The arrays decay to pointers inside the tuples, which gives both tuples the same type, as
    // the braced list needs.
    for (auto [a0, a1, expect] : {std::tuple{255, 0, eight}, std::tuple{0, 255, six}}) {
        const auto file = dds_file(
            4, 4, dds_fourcc("DXT5"),
            cat<8>({bc3_alpha_block(std::uint8_t(a0), std::uint8_t(a1), idx), bc_color_block(0, 0, all(0))}));
        auto r = decode(file);
        ASSERT_TRUE(r) << r.error().to_string();
        for (std::size_t i = 0; i < 16; ++i)
            EXPECT_EQ(r->second[i * 4 + 3], expect[i % 8]) << a0 << " " << i;
    }
}

TEST(DdsDecode, BlockCountRoundsUpAndPartialBlocksAreClipped) {
    // 5 x 3 DXT1 needs 2 x 1 blocks: 16 bytes.
    const auto blocks =
        cat<8>({bc_color_block(0xF800, 0xF800, all(0)), bc_color_block(0x001F, 0x001F, all(0))});
    auto r = decode(dds_file(5, 3, dds_fourcc("DXT1"), blocks));
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->second.size(), 5u * 3 * 4);
    // Columns 3 and 4 lie on either side of the seam between the red and the blue block, in the
    // last row that is kept.
    EXPECT_EQ(pixel(r->second, 5, 3, 2), (Px{255, 0, 0, 255}));
    EXPECT_EQ(pixel(r->second, 5, 4, 2), (Px{0, 0, 255, 255}));
    // One byte short of the level.
    auto shorter = dds_file(5, 3, dds_fourcc("DXT1"), std::span(blocks).first(15));
    EXPECT_EQ(error_text(shorter), "invalid data: dds: 5\u00d73 level truncated");
}

TEST(DdsDecode, Rgba32TakesChannelsFromTheMaskedBytes) {
    const ByteVec stored{1, 2, 3, 4};
    auto r = decode(dds_file(1, 1, dds_bgra(), stored));
    ASSERT_TRUE(r) << r.error().to_string();
    // order[c] is the stored byte that feeds output channel c: red comes from byte 2 and so is 3,
    // blue comes from byte 0 and so is 1.
    EXPECT_EQ(r->first.format.order, (std::array<std::uint8_t, 4>{2, 1, 0, 3}));
    EXPECT_EQ(r->second, (ByteVec{3, 2, 1, 4}));

    // A red mask of 0xFF is the lowest byte of the little-endian pixel, so the stored bytes are
    // already in output order.
    auto rgba = decode(dds_file(1, 1, dds_rgb(32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}), stored));
    EXPECT_EQ(rgba->second, stored);
}

TEST(DdsHeaderParse, RefusedFormatsAndTheirTexts) {
    struct Case {
        ByteVec file;
        std::string text;
    };
    const ByteVec px(16, 0);
    // In turn: no alpha mask, a mask that is not a whole byte, 24-bit pixels, other flags, two
    // unknown codes and a wrong header size. In the second code the quote is escaped in the
    // message and the byte 0xFF, which is not valid UTF-8, becomes U+FFFD. Its literal is split
    // because the B would otherwise be read as another hex digit.
    const Case cases[] = {
        {dds_file(1, 1, dds_rgb(32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}), px),
         "invalid data: dds: unsupported masks [00ff0000, 0000ff00, 000000ff, 00000000]"},
        {dds_file(1, 1, dds_rgb(32, {0x00FF0000, 0x0000FF00, 0x000000F0, 0xFF000000}), px),
         "invalid data: dds: unsupported masks [00ff0000, 0000ff00, 000000f0, ff000000]"},
        {dds_file(1, 1, dds_rgb(24, {0xFF0000, 0xFF00, 0xFF, 0}), px),
         "invalid data: dds: unsupported pixel format flags 0x40, 24 bits"},
        {dds_file(1, 1, dds_rgb(32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0x1), px),
         "invalid data: dds: unsupported pixel format flags 0x1, 32 bits"},
        {dds_file(1, 1, dds_fourcc("DX10"), px), "invalid data: dds: unsupported fourcc \"DX10\""},
        {dds_file(1, 1,
                  dds_fourcc("A\"\xFF"
                             "B"),
                  px),
         "invalid data: dds: unsupported fourcc \"A\\\"\xEF\xBF\xBD"
         "B\""},
        {dds_file(1, 1, dds_fourcc("DXT1"), px, 128), "invalid data: dds: header size 128"},
    };
    for (const auto& c : cases) {
        auto r = DdsHeader::parse(c.file);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().to_string(), c.text);
    }

    auto bad_magic = dds_file(1, 1, dds_fourcc("DXT1"), px);
    bad_magic[0] = 'X';
    // The magic is a little-endian word, so the first byte of the file is its lowest: 0x44 becomes
    // 0x58.
    EXPECT_EQ(DdsHeader::parse(bad_magic).error(), Error::bad_magic(0x20534444, 0x20534458));
    // Every field is read before the format is judged: 107 bytes fail at the alpha mask.
    auto header = dds_file(1, 1, dds_fourcc("DXT1"), px);
    header.resize(107);
    EXPECT_EQ(DdsHeader::parse(header).error(), Error::eof(104, 4, 107));
    // The alpha mask fills bytes 104 to 107, so 108 bytes are enough for parse, which does not ask
    // for the pixel data.
    header.resize(108);
    EXPECT_TRUE(DdsHeader::parse(header));
}

TEST(DdsRegion, MatchesTheWholeImageCroppedAndCoversOnlyTheImage) {
    const std::uint32_t w = 13, h = 10;
    const auto file = dds_file(w, h, dds_fourcc("DXT5"), solid_dxt5_level(w, h));
    auto header = DdsHeader::parse(file);
    ASSERT_TRUE(header);
    // The regions are the whole image, two that ignore block borders, one over the right edge, one
    // starting at the last pixel, and two wholly outside.
    for (Region region : {Region{0, 0, w, h}, Region{3, 2, 6, 5}, Region{5, 7, 1, 1}, Region{9, 1, 8, 4},
                          Region{12, 9, 13, 10}, Region{13, 0, 2, 2}, Region{0xFFFFFFF0, 0xFFFFFFF0, 4, 4}}) {
        auto px = decode_region(file, *header, region);
        ASSERT_TRUE(px) << px.error().to_string();
        // The output keeps the requested size even where the region leaves the image; the part
        // outside is zero, not cut off.
        ASSERT_EQ(px->size(), std::size_t{region.width} * region.height * 4);
        for (std::uint32_t y = 0; y < region.height; ++y) {
            for (std::uint32_t x = 0; x < region.width; ++x) {
                // The sums are 64-bit so that a large origin plus an offset cannot wrap round to a
                // coordinate inside the image.
                const std::uint64_t ix = std::uint64_t{region.x} + x, iy = std::uint64_t{region.y} + y;
                const Px expect =
                    ix < w && iy < h ? solid_dxt5_pixel(std::uint32_t(ix), std::uint32_t(iy)) : Px{};
                ASSERT_EQ(pixel(*px, region.width, x, y), expect)
                    << region.x << "," << region.y << " " << x << "," << y;
            }
        }
    }
}

TEST(DdsRegion, RefusesRegionsLargerThanTheImageBeforeAllocating) {
    const auto file = dds_file(8, 8, dds_fourcc("DXT1"), ByteVec(32, 0));
    auto header = DdsHeader::parse(file);
    ASSERT_TRUE(header);
    // Only the size is judged here, side by side with the image's 8 x 8. In the last region width
    // * height * 4 would not even fit in 64 bits.
    for (Region region : {Region{0, 0, 9, 1}, Region{0, 0, 1, 9}, Region{0, 0, 0xFFFFFFFF, 0xFFFFFFFF}}) {
        auto r = decode_region(file, *header, region);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is<Error::Invalid>());
    }
    EXPECT_EQ(decode_region(file, *header, {0, 0, 9, 1}).error().to_string(),
              "invalid data: dds: region 9\u00d71 exceeds the 8\u00d78 image");
}

TEST(DdsRegion, TruncatedLevelFailsWhateverTheRegion) {
    const auto level = solid_dxt5_level(16, 16);
    auto file = dds_file(16, 16, dds_fourcc("DXT5"), level);
    file.pop_back();
    auto header = DdsHeader::parse(file);
    ASSERT_TRUE(header);
    // The missing byte belongs to the last block and the region needs only the first, yet the call
    // fails: the length of the whole level is checked.
    EXPECT_EQ(decode_region(file, *header, {0, 0, 1, 1}).error().to_string(),
              "invalid data: dds: 16\u00d716 level truncated");

    // Dimensions whose level size overflows are "truncated" too, not an allocation.
    auto huge = dds_file(0xFFFFFFFF, 0xFFFFFFFF, dds_bgra(), ByteVec(64, 0));
    auto huge_header = DdsHeader::parse(huge);
    ASSERT_TRUE(huge_header);
    EXPECT_EQ(decode_region(huge, *huge_header, {0, 0, 1, 1}).error().to_string(),
              "invalid data: dds: 4294967295\u00d74294967295 level truncated");
}

TEST(DdsDecode, TruncationAndByteFlipSweeps) {
    for (const char* code : {"DXT1", "DXT3", "DXT5"}) {
        // 6 x 5 pixels take 2 x 2 blocks, 32 bytes for DXT1 and 64 for the other two. The file
        // ends with the level, so every shorter prefix must fail.
        const auto file = dds_file(6, 5, dds_fourcc(code), TestRng(11).bytes(code[3] == '1' ? 32 : 64));
        ASSERT_TRUE(decode(file)) << code;
        for_each_truncation(file, [](std::span<const std::uint8_t> prefix) { EXPECT_FALSE(decode(prefix)); });
        for_each_byte_flip(file, [](std::span<const std::uint8_t> flipped) {
            auto r = decode(flipped);
            // A changed size can still decode, as widths 5 to 8 all need two blocks across, so the
            // output is measured against the header that was actually read.
            if (r) {
                EXPECT_EQ(r->second.size(), std::size_t{r->first.width} * r->first.height * 4);
            }
        });
    }
    const auto rgba = dds_file(3, 2, dds_bgra(), TestRng(12).bytes(24));
    for_each_truncation(rgba, [](std::span<const std::uint8_t> prefix) { EXPECT_FALSE(decode(prefix)); });
    // Nothing is asserted about the result; the call only has to return.
    for_each_byte_flip(rgba, [](std::span<const std::uint8_t> flipped) { (void)decode(flipped); });
}
