/*
 * Fixes the contract of the bounds-checked byte reader. Reads advance the position on success, and
 * a failed one leaves it alone and reports the offset, the bytes needed and the total length. The
 * same error form is checked for reads in sequence, at absolute offsets and of zero-terminated
 * text.
 */
#include "qx/formats/reader.hpp"

#include <gtest/gtest.h>

#include <vector>

using qx::formats::Error;
using qx::formats::Reader;

namespace {
// Byte i has the value 0x10 + i, so a value read back shows which offset it came from.
std::vector<std::uint8_t> seq(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(0x10 + i);
    return v;
}
}  // namespace

TEST(Reader, ReadsLittleEndianAndAdvances) {
    const auto data = seq(8);
    Reader r(data);
    EXPECT_EQ(*r.u8(), 0x10);
    EXPECT_EQ(*r.u16(), 0x1211);
    EXPECT_EQ(*r.u32(), 0x16151413u);
    EXPECT_EQ(r.pos(), 7u);
    EXPECT_EQ(r.remaining(), 1u);
    EXPECT_EQ(*r.i8(), 0x17);
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(Reader, FailedReadReportsTripleAndKeepsPosition) {
    const auto data = seq(8);
    Reader r = Reader::new_at(data, 6);
    auto v = r.u32();
    ASSERT_FALSE(v);
    // The last number is the length of the whole input, 8, not the two bytes left after offset 6.
    EXPECT_EQ(v.error(), Error::eof(6, 4, 8));
    EXPECT_EQ(v.error().to_string(), "unexpected end of data at offset 6 (need 4 bytes, have 8)");
    EXPECT_EQ(r.pos(), 6u);
    EXPECT_EQ(*r.u16(), 0x1716);
}

TEST(Reader, BoundsRuleCoversEveryReadKind) {
    const auto data = seq(4);
    struct Case {
        std::size_t at;
        std::size_t n;
        bool ok;
    };
    // An empty read is fine at the very end but not beyond it. In the SIZE_MAX rows offset plus
    // length would wrap to 1, so a check on the plain sum would let them pass.
    for (const Case c : {Case{4, 0, true}, Case{0, 4, true}, Case{1, 4, false}, Case{5, 0, false},
                         Case{2, SIZE_MAX, false}, Case{SIZE_MAX, 2, false}}) {
        SCOPED_TRACE(testing::Message() << c.at << "+" << c.n);
        Reader a = Reader::new_at(data, c.at);
        EXPECT_EQ(a.bytes(c.n).has_value(), c.ok);
        Reader b = Reader::new_at(data, c.at);
        auto s = b.skip(c.n);
        EXPECT_EQ(s.has_value(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(s.error(), Error::eof(c.at, c.n, 4));
            EXPECT_EQ(b.pos(), c.at);
        }
    }
    EXPECT_EQ(Reader::new_at(data, 9).remaining(), 0u);
}

TEST(Reader, AbsoluteReadsReportTheFieldThatDidNotFit) {
    const auto data = seq(17);
    // Six u32 fields from offset 0: the fifth (offset 16) is the first that does not fit.
    for (std::size_t i = 0; i < 6; ++i) {
        auto v = qx::formats::u32_at(data, i * 4);
        if (i < 4) {
            EXPECT_TRUE(v);
        } else {
            EXPECT_EQ(v.error(), Error::eof(i * 4, 4, 17));
            break;
        }
    }
}

TEST(Reader, CstrDecodesBytesAsCodePoints) {
    const std::vector<std::uint8_t> data{0x41, 0xE4, 0x00, 0x00, 0x80, 0x00};
    Reader r(data);
    // 0xE4 becomes the two UTF-8 bytes C3 A4. The position counts source bytes including the
    // terminator, hence 3.
    EXPECT_EQ(*r.cstr(), "A\xC3\xA4");
    EXPECT_EQ(r.pos(), 3u);
    EXPECT_EQ(*r.cstr(), "");
    EXPECT_EQ(*r.cstr(), "\xC2\x80");
    EXPECT_EQ(r.pos(), 6u);
}

TEST(Reader, CstrWithoutTerminatorAsksForOneByteMoreThanLeft) {
    std::vector<std::uint8_t> data(15, 'x');
    Reader r = Reader::new_at(data, 10);
    // Five bytes are left, and the missing terminator makes it six. Past the end nothing is left,
    // so one byte is asked for.
    EXPECT_EQ(r.cstr().error(), Error::eof(10, 6, 15));
    EXPECT_EQ(r.pos(), 10u);
    Reader end = Reader::new_at(data, 15);
    EXPECT_EQ(end.cstr().error(), Error::eof(15, 1, 15));
    Reader past = Reader::new_at(data, 20);
    EXPECT_EQ(past.cstr().error(), Error::eof(20, 1, 15));
}
