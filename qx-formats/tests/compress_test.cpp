/*
 * Exercises the decompressor with hand-written byte streams, with streams built symbol by symbol,
 * and with the output of a test encoder. The caller passes the expected output size, and a stream
 * succeeds when it fills exactly that size and ends with an end marker. The symbol table that
 * ranks codes by frequency is also tested directly, because encoder and decoder must rebuild it
 * identically to stay in step. Damaged input has to come back as a decompression error or as
 * output of the requested size.
 */
#include "qx/formats/compress.hpp"

#include <gtest/gtest.h>

#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/lib_encoder.hpp"

using qx::formats::decompress;
using qx::formats::Error;
using qx::formats::SymbolTable;
using qx::testkit::ByteVec;
using qx::testkit::LibEncoder;

namespace {

// Returns the bare message of a Decompress error, "ok" on success, and the full display text for
// another error kind, so a wrong outcome shows up as a readable string mismatch.
std::string failure(const ByteVec& in, std::size_t size) {
    auto r = decompress(in, size);
    if (r) return "ok";
    const auto* d = r.error().get<Error::Decompress>();
    return d ? d->text : r.error().to_string();
}

}  // namespace

TEST(Decompress, WorkedExamples) {
    EXPECT_EQ(*decompress(ByteVec{0xFE, 0x80}, 0), ByteVec{});
    EXPECT_EQ(*decompress(ByteVec{0x6E, 0xFE, 0x80}, 1), ByteVec{0x41});
    // 0x6E is the literal 0x41; the next symbol copies 4 bytes from distance 1, so the copy reads
    // bytes it has just written.
    EXPECT_EQ(*decompress(ByteVec{0x6E, 0x00, 0x00, 0x7F, 0xA0}, 5), ByteVec(5, 0x41));
    // Up to two bytes after the final end marker are allowed.
    EXPECT_EQ(*decompress(ByteVec{0x6E, 0xFE, 0x80, 0x00, 0x00}, 1), ByteVec{0x41});
}

TEST(Decompress, FailureTexts) {
    struct Case {
        ByteVec in;
        std::size_t size;
        const char* text;
    };
    // Even an empty output needs its end marker. With the output complete, three bytes after the
    // marker are one too many; with it short and nothing left to read, the stream has ended early.
    // In the last case 0xF0 spends four bits on selecting group 15 and has four left where five
    // offset bits are needed.
    const Case cases[] = {
        {{}, 0, "missing end marker after 0 of 0 bytes"},
        {{}, 7, "missing end marker after 0 of 7 bytes"},
        {{0x6E}, 1, "missing end marker after 1 of 1 bytes"},
        {{0x6E, 0xFE, 0x80}, 2, "stream ended after 1 of 2 bytes"},
        {{0x6E, 0xFE, 0x80, 0x00, 0x00, 0x00}, 1, "end marker with trailing input"},
        {{0x6E}, 0, "output overflow (literal)"},
        {{0x6E, 0x00, 0x00, 0x7F, 0xA0}, 4, "output overflow (copy)"},
        // Group 15 offsets 30 and 31 lie past the last symbol.
        {{0xFF, 0x00}, 1, "code index 0x112 out of range"},
        {{0xFF, 0x80}, 1, "code index 0x113 out of range"},
        // A copy before any output: symbol 256, distance 1.
        {{0x00, 0x00, 0x40}, 4, "distance 1 before start of output"},
        // A selector without the offset bits it announces.
        {{0xF0}, 1, "input exhausted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(failure(c.in, c.size), c.text);
    }
}

TEST(Decompress, ErrorsAreDecompressVariantWithPrefixedDisplay) {
    auto r = decompress(ByteVec{0x6E}, 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "decompression failed: missing end marker after 1 of 1 bytes");
}

TEST(Decompress, CopyWithDistanceZeroIsRefused) {
    LibEncoder e;
    e.literal('a');
    e.copy(4, 0);
    e.end_marker();
    // Size 5 is the literal plus the 4 copied bytes, so the refusal cannot come from an output
    // overflow.
    const auto out = decompress(e.finish(), 5);
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().is<Error::Decompress>());
}

TEST(Decompress, CodeGroupsWiderThanTheBitBufferAreRefused) {
    LibEncoder e;
    e.literal('a');
    LibEncoder::Widths wide{};
    wide.fill(26);
    e.rebuild(wide);
    e.raw_bits(0, 4);  // a code from group 0, which is now 26 bits wide
    // The 26 offset bits are really present, so the width check has to fail here and not the check
    // for exhausted input.
    e.raw_bits(0, 26);
    EXPECT_EQ(failure(e.finish(), 2), "code group width 26 too wide");
}

// The failure must come from the end marker being reached at 1 byte, not from an attempt to
// allocate 2^60 bytes.
TEST(Decompress, HugeExpectedSizeDoesNotReserveMemory) {
    // A 3-byte stream cannot produce more than a few hundred bytes, whatever size its header claims.
    EXPECT_EQ(failure({0x6E, 0xFE, 0x80}, std::size_t{1} << 60), "stream ended after 1 of 1152921504606846976 bytes");
}

TEST(Decompress, EndMarkerWithThreeTrailingBytesStartsANewSegmentWithTheSameTables) {
    LibEncoder e;
    e.literal('x');
    // These widths give the 16 groups 638 code places, enough for the 274 symbols. The second
    // segment decodes properly only if the widths and the new order outlive the end marker.
    e.rebuild(LibEncoder::Widths{0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 8});
    e.literal('y');
    e.end_marker();  // the output is short: decoding goes on at the next byte
    // Output adds up to 1 + 1 + 6 + 8 = 16 bytes, the size requested below.
    for (int i = 0; i < 6; ++i) e.literal('x');
    e.copy(8, 1);
    e.end_marker();
    EXPECT_EQ(*decompress(e.finish(), 16), qx::testkit::bytes_of("xyxxxxxxxxxxxxxx"));
}

TEST(SymbolTable, RegenerateOrdersByCountThenSymbolAndHalves) {
    SymbolTable t = SymbolTable::initial();
    EXPECT_EQ(t.order[0], 256);
    EXPECT_EQ(t.order[16], 0);
    EXPECT_EQ(t.order[19], 255);
    EXPECT_EQ(t.order[20], 1);
    EXPECT_EQ(t.order[273], 273);

    t.counts[65] = 5;
    t.counts[66] = 5;
    t.counts[10] = 9;
    t.counts[272] = 1;
    t.counts[300 - 30] = 7;  // symbol 270
    t.regenerate();
    // Counts 9, 7, 5, 5, 1 give this order; symbols 66 and 65 tie at 5, and the higher number goes
    // first.
    const std::uint16_t head[] = {10, 270, 66, 65, 272};
    for (std::size_t i = 0; i < std::size(head); ++i) EXPECT_EQ(t.order[i], head[i]) << i;
    // Unseen symbols follow from the highest number down.
    EXPECT_EQ(t.order[5], 273);
    // 272 was already placed by its count, so 271 follows 273.
    EXPECT_EQ(t.order[6], 271);
    EXPECT_EQ(t.order[273], 0);
    // Halving rounds down: 9 becomes 4, 5 becomes 2 and 1 becomes 0.
    EXPECT_EQ(t.counts[10], 4);
    EXPECT_EQ(t.counts[65], 2);
    EXPECT_EQ(t.counts[272], 0);
}

TEST(SymbolTable, LargeCountsWrapIntoTheSignBit) {
    SymbolTable t = SymbolTable::initial();
    // The sort key behaves as a signed 16-bit value, so 32768 turns negative and ranks even below
    // the unseen symbols.
    t.counts[1] = 32768;  // sign bit set: sorts after every smaller count
    t.counts[2] = 65536;  // wraps to a key of zero
    t.counts[3] = 1;
    t.regenerate();
    EXPECT_EQ(t.order[0], 3);
    EXPECT_EQ(t.order[273], 1);
    // Symbol 2 ranks with the unseen symbols, by its number.
    EXPECT_EQ(t.order[272], 0);
    // Symbol 3 takes place 0 and symbols 273 down to 4 take places 1 to 270, which leaves 271 for
    // symbol 2.
    EXPECT_EQ(t.order[271], 2);
}

TEST(Decompress, RoundTripsEncoderOutput) {
    qx::testkit::TestRng rng(7);
    struct Case {
        const char* name;
        ByteVec data;
        qx::testkit::LibEncodeOptions opt;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, {}});
    cases.push_back({"one byte", {0x41}, {}});
    cases.push_back({"random literals", rng.bytes(3000), {.copies = false}});
    cases.push_back({"text with copies", rng.compressible(40000), {}});
    cases.push_back({"long runs", ByteVec(5000, 0), {}});
    cases.push_back({"rebuilds", rng.compressible(30000), {.rebuild_every = 97}});
    cases.push_back({"frequent rebuilds", rng.compressible(8000), {.rebuild_every = 5}});
    cases.push_back({"segments", rng.compressible(20000), {.rebuild_every = 300, .segment_every = 41}});
    cases.push_back({"far copies", rng.compressible(200000), {.rebuild_every = 1000, .chain_depth = 256}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteVec packed = qx::testkit::lib_encode(c.data, c.opt);
        auto out = decompress(packed, c.data.size());
        ASSERT_TRUE(out) << out.error().to_string();
        EXPECT_EQ(*out, c.data);
    }
}

TEST(Decompress, EncoderUsesEveryLengthAndDistanceClass) {
    // Explicit copies of each length row and distance class.
    qx::testkit::TestRng rng(3);
    // The prefix is as long as the largest distance, 65535, so even that copy starts inside the
    // output.
    const ByteVec prefix = rng.bytes(65535);
    LibEncoder e;
    for (auto b : prefix) e.literal(b);
    ByteVec expect = prefix;
    // The values are the two ends of each range, for example 266 to 521 and 32768 to 65535, where
    // a wrong base or extra-bit count would show.
    const std::size_t lengths[] = {4, 11, 12, 13, 14, 17, 18, 25, 26, 41, 42, 73, 74, 137, 138, 265, 266, 521};
    const std::size_t distances[] = {1, 511, 512, 1023, 1024, 2047, 2048, 4095, 4096, 8191, 8192, 16383, 16384,
                                     32767, 32768, 65535};
    std::size_t k = 0;
    for (std::size_t len : lengths) {
        // There are 18 lengths and 16 distances, so the last two lengths, 266 and 521, wrap round
        // to distances 1 and 511.
        const std::size_t dist = distances[k++ % std::size(distances)];
        e.copy(len, dist);
        // Appending byte by byte gives overlapping copies their meaning: at length 521 and
        // distance 511, the last 10 bytes repeat bytes this same copy wrote.
        for (std::size_t i = 0; i < len; ++i) expect.push_back(expect[expect.size() - dist]);
    }
    e.end_marker();
    auto out = decompress(e.finish(), expect.size());
    ASSERT_TRUE(out) << out.error().to_string();
    EXPECT_EQ(*out, expect);
}

TEST(Decompress, TruncatedAndDamagedStreamsFailCleanly) {
    qx::testkit::TestRng rng(11);
    const ByteVec data = rng.compressible(1500);
    const ByteVec packed = qx::testkit::lib_encode(data, {.rebuild_every = 40, .segment_every = 90});
    qx::testkit::for_each_truncation(packed, [&](std::span<const std::uint8_t> in) {
        auto r = decompress(in, data.size());
        ASSERT_FALSE(r && *r == data);
        if (!r) {
            ASSERT_TRUE(r.error().is<Error::Decompress>());
        }
    });
    qx::testkit::for_each_byte_flip(packed, [&](std::span<const std::uint8_t> in) {
        auto r = decompress(in, data.size());
        if (r) {
            // A flipped byte may still form a valid stream with other contents, so just the size
            // is held to.
            ASSERT_EQ(r->size(), data.size());
        } else {
            ASSERT_TRUE(r.error().is<Error::Decompress>());
        }
    });
}
