/*
 * Checks that a landscape file's block list is read into offsets and geometry, and that a listed
 * block then decodes to RGBA bytes. A writer builds a synthetic file, parse_blocks lists its
 * blocks, and block_rgba takes the same bytes plus one entry, because an entry holds a file offset
 * rather than pixels. The two stages treat short input differently: parsing succeeds with a
 * shorter list, while decoding reports the first part that is missing. Small generators supply
 * predictable colours, palettes and indices, so expected pixels can be worked out by hand.
 */
#include "qx/formats/gh.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "qx/formats/palette.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/gh_writer.hpp"

using qx::formats::Error;
using qx::formats::gh::block_rgba;
using qx::formats::gh::LandscapeBlock;
using qx::formats::gh::parse_blocks;
using qx::testkit::ByteVec;
using qx::testkit::GhWriter;
using qx::testkit::RgbPalette;

namespace {

// The sum wraps to 16 bits. As 7919 is odd, the first 65,536 entries are all different, so a pixel
// read from a wrong nearby position shows up.
std::vector<std::uint16_t> colours(std::size_t n, std::uint16_t seed) {
    std::vector<std::uint16_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint16_t>(seed + i * 7919u);
    return out;
}

// Entry k is (k, k + seed, 255 - k) with the middle byte wrapping at 256, so swapped channels and
// a wrong palette both change the result.
RgbPalette palette(std::uint8_t seed) {
    RgbPalette p;
    for (std::size_t k = 0; k < 256; ++k)
        p[k] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k + seed),
                static_cast<std::uint8_t>(255 - k)};
    return p;
}

// Each run of 256 entries covers all byte values, since 31 is odd; the seed shifts the sequence so
// that tiles differ.
ByteVec indices(std::size_t n, std::uint8_t seed) {
    ByteVec out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(i * 31 + seed);
    return out;
}

}  // namespace

TEST(LandscapeBlocks, ShortOrEndingInputGivesFewerBlocks) {
    struct Case {
        const char* name;
        ByteVec file;
        std::size_t blocks;
    };
    GhWriter zero_size;
    zero_size.raw_block(0, 1, {}, 0);
    // The valid kind 0 block after the kind 4 one must not be listed either: an unknown kind ends
    // the list instead of being skipped.
    GhWriter kind4;
    kind4.raw_block(4, 1, ByteVec(4), 4);
    kind4.raw_block(0, 1, ByteVec(4), 4);
    GhWriter ends;
    ends.raw_block(2, 0, ByteVec(3), 3);
    ends.raw_block(1, 0, ByteVec(5), 5);
    ends.raw_block(0, 0, ByteVec(2), 0);  // size 0 stops the list
    ends.raw_block(0, 0, ByteVec(2), 2);
    GhWriter tail;
    tail.raw_block(0, 1, ByteVec(2), 2);
    tail.append(ByteVec(7, 0));  // fewer than 8 bytes left: no header
    const Case cases[] = {
        {"27 bytes", ByteVec(27, 0), 0},
        {"28 bytes, kind 0 size 0", zero_size.finish(), 0},
        {"first kind 4", kind4.finish(), 0},
        {"size 0 ends the list", ends.finish(), 2},
        {"a partial header at the end", tail.finish(), 1},
        {"header cut short", ByteVec(20, 0), 0},
    };
    for (const Case& c : cases) {
        auto b = parse_blocks(c.file);
        ASSERT_TRUE(b) << c.name;
        EXPECT_EQ(b->size(), c.blocks) << c.name;
    }
}

// Data starts at 28, after the first 8-byte header at 20. Each later offset adds the previous size
// and another header: 28 + 4 + 8 = 40, 40 + 6 + 8 = 54, 54 + 2 + 8 = 64. Width is 128 for kinds 0
// and 2 and 256 for kinds 1 and 3; height is width times the tile count, so zero tiles give height
// 0.
TEST(LandscapeBlocks, RecordsGeometryAndHeaderFields) {
    GhWriter w;
    w.raw_block(1, 2, ByteVec(4), std::nullopt, 0xAA, 0xBB);
    w.raw_block(2, 3, ByteVec(6));
    w.raw_block(3, 0, ByteVec(2));
    w.raw_block(0, 255, ByteVec(1), 400'000);  // runs past the end: still listed
    auto b = parse_blocks(w.finish());
    ASSERT_TRUE(b);
    ASSERT_EQ(b->size(), 4u);
    EXPECT_EQ((*b)[0], (LandscapeBlock{28, 256, 512, 4, 1, 0xAA, 0xBB, 2}));
    EXPECT_EQ((*b)[1], (LandscapeBlock{40, 128, 384, 6, 2, 0, 0, 3}));
    EXPECT_EQ((*b)[2], (LandscapeBlock{54, 256, 0, 2, 3, 0, 0, 0}));
    EXPECT_EQ((*b)[3], (LandscapeBlock{64, 128, 128 * 255, 400'000, 0, 0, 0, 255}));
}

TEST(LandscapeBlocks, DecodesSixteenBitBlocksInEitherLayout) {
    // A kind 1 block of two tiles: 256 x 512 pixels, 262,144 bytes.
    const auto c = colours(256 * 512, 3);
    GhWriter w;
    w.block_16bit(1, 2, c);
    const ByteVec file = w.finish();
    auto blocks = parse_blocks(file);
    ASSERT_TRUE(blocks);
    ASSERT_EQ(blocks->size(), 1u);
    EXPECT_EQ((*blocks)[0].size, 262'144u);
    for (bool rgb565 : {true, false}) {
        auto px = block_rgba(file, (*blocks)[0], rgb565);
        ASSERT_TRUE(px);
        ASSERT_EQ(px->size(), 256u * 512 * 4);
        // Samples the first two pixels, row 300 column 17 (inside the second tile) and the last
        // pixel.
        for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{256 * 300 + 17}, c.size() - 1}) {
            const auto want = qx::formats::rgba_from_16bit(c[i], rgb565);
            EXPECT_EQ(ByteVec(px->begin() + static_cast<std::ptrdiff_t>(4 * i),
                              px->begin() + static_cast<std::ptrdiff_t>(4 * i + 4)),
                      ByteVec(want.begin(), want.end()))
                << i;
        }
    }
}

TEST(LandscapeBlocks, DecodesIndexedTilesWithTheirOwnPalettes) {
    // Kind 2, one tile: 16,384 index bytes and 768 palette bytes; index 3 takes palette bytes 9, 10, 11.
    GhWriter single;
    ByteVec idx(128 * 128, 3);
    // One pixel that differs from its neighbours: pixel 5 fills output bytes 20 to 23, and entry
    // 255 of palette(40) is (255, 39, 0), because 255 + 40 wraps to 39.
    idx[5] = 255;
    single.block_indexed(2, std::vector<ByteVec>{idx}, std::vector<RgbPalette>{palette(40)});
    const ByteVec one = single.finish();
    auto b = parse_blocks(one);
    ASSERT_TRUE(b);
    EXPECT_EQ((*b)[0].size, 16'384u + 768);
    auto px = block_rgba(one, (*b)[0], true);
    ASSERT_TRUE(px);
    ASSERT_EQ(px->size(), 128u * 128 * 4);
    // The entry's data field counts from the start of the file, and the palette follows directly
    // after the tile's indices.
    const std::size_t pal_at = (*b)[0].data + 16'384;
    EXPECT_EQ(ByteVec(px->begin(), px->begin() + 4),
              (ByteVec{one[pal_at + 9], one[pal_at + 10], one[pal_at + 11], 255}));
    EXPECT_EQ(ByteVec(px->begin() + 20, px->begin() + 24), (ByteVec{255, 39, 0, 255}));

    // Kind 3, three tiles stacked top to bottom, each with its own palette.
    GhWriter three;
    const std::vector<ByteVec> tiles = {indices(256 * 256, 1), indices(256 * 256, 2), indices(256 * 256, 3)};
    const std::vector<RgbPalette> pals = {palette(10), palette(20), palette(30)};
    three.block_indexed(3, tiles, pals);
    const ByteVec file = three.finish();
    b = parse_blocks(file);
    px = block_rgba(file, (*b)[0], false);
    ASSERT_TRUE(px);
    ASSERT_EQ(px->size(), 256u * 768 * 4);
    for (std::size_t t = 0; t < 3; ++t) {
        for (std::size_t i : {std::size_t{0}, std::size_t{777}, std::size_t{256 * 256 - 1}}) {
            const auto& rgb = pals[t][tiles[t][i]];
            // Tiles are as wide as the image, so tile t starts after t * 65,536 whole pixels. For
            // t = 1, i = 0 the index is 2, and palette(20) gives (2, 22, 253) at byte 262,144.
            const std::size_t at = 4 * (t * 256 * 256 + i);
            EXPECT_EQ(ByteVec(px->begin() + static_cast<std::ptrdiff_t>(at),
                              px->begin() + static_cast<std::ptrdiff_t>(at + 4)),
                      (ByteVec{rgb[0], rgb[1], rgb[2], 255}));
        }
    }

    GhWriter none;
    // The four data bytes keep the size above zero, which would otherwise end the list before this
    // block. With no tiles, decoding succeeds and returns no pixels.
    none.raw_block(3, 0, ByteVec(4));
    const ByteVec empty_file = none.finish();
    auto empty = block_rgba(empty_file, (*parse_blocks(empty_file))[0], true);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

// The needed length shows the unit of each read: 2 bytes for a 16-bit pixel, a whole tile of
// indices, or a whole 768-byte palette. In an indexed block each tile's palette comes before the
// next tile's indices, so "second tile cut" fails at 65,536 + 768 = 66,304 bytes into the block,
// where just 5 bytes remain.
TEST(LandscapeBlocks, BlocksRunningPastTheEndFailAtTheFirstMissingPart) {
    struct Case {
        const char* name;
        std::uint8_t kind, tiles;
        std::size_t have;  // data bytes actually present
        std::size_t offset_in_block, need;
    };
    constexpr std::size_t T2 = 128 * 128, T3 = 256 * 256;
    const Case cases[] = {
        {"16-bit, nothing there", 0, 1, 0, 0, 2},
        {"16-bit, odd byte", 0, 1, 2 * T2 - 1, 2 * T2 - 2, 2},
        {"16-bit, 255 tiles over a few bytes", 1, 255, 10, 10, 2},
        {"indices cut", 2, 1, T2 - 1, 0, T2},
        {"palette cut", 2, 1, T2 + 767, T2, 768},
        {"second tile cut", 3, 2, T3 + 768 + 5, T3 + 768, T3},
        {"second palette cut", 3, 2, 2 * T3 + 768, 2 * T3 + 768, 768},
    };
    for (const Case& c : cases) {
        GhWriter w;
        // The declared size is larger than the data present in every case, so it is the end of the
        // file that stops the read.
        w.raw_block(c.kind, c.tiles, ByteVec(c.have, 7), 1'000'000);
        const ByteVec file = w.finish();
        auto b = parse_blocks(file);
        ASSERT_TRUE(b);
        ASSERT_EQ(b->size(), 1u) << c.name;
        auto px = block_rgba(file, (*b)[0], true);
        ASSERT_FALSE(px) << c.name;
        EXPECT_EQ(px.error(), Error::eof(28 + c.offset_in_block, c.need, file.size())) << c.name;
    }
}

TEST(LandscapeBlocks, TruncatedAndFlippedFilesFailCleanly) {
    GhWriter w;
    w.block_16bit(0, 1, colours(128 * 128, 9));
    w.block_indexed(2, std::vector<ByteVec>{indices(128 * 128, 4)}, std::vector<RgbPalette>{palette(1)});
    const ByteVec file = w.finish();
    // Parsing must succeed on whatever bytes it gets, while decoding may fail; if it succeeds, the
    // pixel count must match the geometry. The lambda returns void because ASSERT macros need
    // that, and a failed one leaves just this call, not the whole test.
    const auto decode_all = [](std::span<const std::uint8_t> bytes) {
        auto blocks = parse_blocks(bytes);
        ASSERT_TRUE(blocks);
        for (const auto& b : *blocks) {
            auto px = block_rgba(bytes, b, true);
            if (px) {
                // Widening the width first makes the whole product std::size_t.
                ASSERT_EQ(px->size(), std::size_t{b.width} * b.height * 4);
            }
        }
    };
    decode_all(file);
    // Every prefix (sampled: the file is 50 KB) and every header byte flipped.
    for (std::size_t n = 0; n < file.size(); n += (n < 64 || n > file.size() - 64) ? 1 : 997)
        decode_all(ByteVec(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)));
    // Start of the second header: the first block's data begins at 28 and holds 128 * 128 two-byte
    // pixels, giving 32,796.
    const std::size_t second = 28 + 2 * 128 * 128;
    for (std::size_t at : {std::size_t{20}, std::size_t{21}, std::size_t{23}, std::size_t{24},
                           std::size_t{26}, std::size_t{27}, second, second + 3, second + 4, second + 7}) {
        for (int mask : {0x01, 0x02, 0x80, 0xFF}) {
            // A fresh copy each time keeps the damage to one byte per run.
            ByteVec f = file;
            f[at] = static_cast<std::uint8_t>(f[at] ^ mask);
            decode_all(f);
        }
    }
}
