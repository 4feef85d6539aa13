/*
 * Exercises the spiral reader on byte images assembled in memory: filler bytes, an optional block
 * of area counts, then generated four-byte entries of dx, dy, ring and direction. The reader
 * searches for the signature, which is the start of the spiral itself, and walks forward from it
 * for the entries, table and rings, or looks back from it for the area counts. The expected values
 * come from the same generated entries that were serialised, so the tests pin down where the walk
 * ends and when a result is refused.
 */
#include "qx/formats/spiral_scan.hpp"

#include <gtest/gtest.h>

#include "qx/testkit/exe_builder.hpp"
#include "qx/testkit/fixtures.hpp"

namespace spiral = qx::formats::spiral;
using qx::testkit::area_count_bytes;
using qx::testkit::ByteVec;
using qx::testkit::spiral_bytes;
using qx::testkit::spiral_entries;

namespace {

// Filler cycles through 0xA0 to 0xA6, so it does not contain the signature and can stand before a
// spiral or alone as input without one.
ByteVec junk(std::size_t n) {
    ByteVec out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(0xA0 + i % 7);
    return out;
}

ByteVec concat(std::initializer_list<ByteVec> parts) {
    ByteVec out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

TEST(Spiral, GeneratedSignatureIsTheReadersSignature) {
    const ByteVec first = spiral_bytes(spiral_entries(7));
    // The four-iterator form of std::equal also compares lengths, so seven serialised entries must
    // be exactly the signature, not merely begin with it.
    EXPECT_TRUE(std::equal(first.begin(), first.end(), spiral::SIGNATURE.begin(), spiral::SIGNATURE.end()));
}

TEST(Spiral, ReadsEntriesTableAndRingsFromTheSignatureOn) {
    const auto want = spiral_entries(4000);
    // The 33 filler bytes put the signature at an odd offset, so a search that tried just
    // multiples of four would miss it.
    const ByteVec exe =
        concat({junk(33), spiral_bytes(want), ByteVec{0x50, 0x00}});  // a half entry at the end
    const auto entries = spiral::entries(exe);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), want.size());
    const auto table = spiral::table(exe).value();
    const auto rings = spiral::rings(exe).value();
    for (std::size_t i = 0; i < want.size(); ++i) {
        const spiral::Entry e{want[i].dx, want[i].dy, want[i].ring};
        ASSERT_EQ((*entries)[i], e) << i;
        ASSERT_EQ(table[i], (spiral::Offset{want[i].dx, want[i].dy})) << i;
        ASSERT_EQ(rings[i], want[i].ring) << i;
    }
}

TEST(Spiral, NeedsAtLeast3712Entries) {
    for (const std::size_t n : {std::size_t{7}, std::size_t{3711}, std::size_t{3712}}) {
        // The byte 0x7F is a dx of 127, beyond the limit of 64, so the walk ends after exactly n
        // entries although four more bytes follow.
        const ByteVec exe = concat({junk(8), spiral_bytes(spiral_entries(n)), ByteVec{0x7F, 0, 0, 0}});
        const auto entries = spiral::entries(exe);
        EXPECT_EQ(entries.has_value(), n >= spiral::MIN_ENTRIES) << n;
        EXPECT_EQ(spiral::table(exe).has_value(), n >= spiral::MIN_ENTRIES) << n;
        EXPECT_EQ(spiral::rings(exe).has_value(), n >= spiral::MIN_ENTRIES) << n;
        if (entries) {
            EXPECT_EQ(entries->size(), n);
        }
    }
}

TEST(Spiral, WalkStopsAtTheFirstEntryThatBreaksARule) {
    // The changed entry lies past the minimum of 3712, so a walk that stops there still yields a
    // result, and its length of 3800 shows where it stopped.
    constexpr std::size_t AT = 3800;
    struct Case {
        const char* name;
        int field;  // 0 dx, 1 dy, 2 ring, 3 direction
        int value;  // byte value, or -1: one below the previous ring
        std::size_t want;
    };
    // Both sides of each limit are tried. As signed bytes 0xC0 is -64 and 0xBF is -65, so the
    // first lets the walk run on to 4000 and the second ends it at 3800.
    const Case cases[] = {
        {"dx 65", 0, 0x41, AT},    {"dx -64", 0, 0xC0, 4000}, {"dx 64", 0, 0x40, 4000},
        {"dx -65", 0, 0xBF, AT},   {"dy 65", 1, 0x41, AT},    {"dy -64", 1, 0xC0, 4000},
        {"ring falls", 2, -1, AT}, {"direction 6", 3, 6, AT}, {"direction 5", 3, 5, 4000},
    };
    for (const auto& c : cases) {
        ByteVec bytes = spiral_bytes(spiral_entries(4000));
        const std::size_t at = 4 * AT + static_cast<std::size_t>(c.field);
        // A value of -1 is replaced by the ring of entry 3799 minus one. That ring must be above
        // 0, or the subtraction would wrap to 255 and no longer be a fall.
        bytes[at] = c.value < 0 ? static_cast<std::uint8_t>(bytes[4 * (AT - 1) + 2] - 1)
                                : static_cast<std::uint8_t>(c.value);
        const auto entries = spiral::entries(bytes);
        ASSERT_TRUE(entries) << c.name;
        EXPECT_EQ(entries->size(), c.want) << c.name;
    }
}

TEST(Spiral, OnlyTheFirstSignatureCounts) {
    // A signature followed by a short walk hides a complete spiral further on.
    const ByteVec exe =
        concat({spiral_bytes(spiral_entries(7)), ByteVec{0x7F, 0, 0, 0}, spiral_bytes(spiral_entries(3712))});
    EXPECT_FALSE(spiral::entries(exe));
    EXPECT_FALSE(spiral::entries(junk(100)));
    EXPECT_FALSE(spiral::entries({}));
}

TEST(AreaCounts, ReadsTheNonDecreasingCountsBeforeTheSpiral) {
    auto rising = qx::testkit::hex_area_counts(75);
    auto dropping = qx::testkit::hex_area_counts(12);
    dropping[9] = 5;  // the tenth value drops
    auto flat = std::vector<std::uint16_t>{0, 6, 18, 36, 36, 36, 40};
    struct Case {
        const char* name;
        std::vector<std::uint16_t> counts;
        std::optional<std::vector<std::uint16_t>> want;
    };
    // A list needs at least four values, beginning with 0 and with 36 in fourth place. After that
    // a drop ends the list and keeps what came before it, while a drop among the first four
    // refuses it.
    const Case cases[] = {
        {"75 rising", rising, rising},
        {"drop at the tenth", dropping, std::vector<std::uint16_t>(dropping.begin(), dropping.begin() + 9)},
        {"equal values continue", flat, flat},
        {"exactly four", {0, 6, 18, 36}, std::vector<std::uint16_t>{0, 6, 18, 36}},
        {"fourth is 37", {0, 6, 18, 37, 60}, std::nullopt},
        {"drop before four", {0, 6, 3, 36}, std::nullopt},
        {"first is not 0", {1, 6, 18, 36}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Seven entries are enough here: the area counts depend on finding the signature, not on
        // the 3712 entries that the walk demands.
        const ByteVec exe = concat({junk(10), area_count_bytes(c.counts), spiral_bytes(spiral_entries(7))});
        EXPECT_EQ(spiral::area_counts(exe), c.want) << c.name;
    }
}

TEST(AreaCounts, SignatureMustStartMoreThan301BytesIn) {
    const auto counts = qx::testkit::hex_area_counts(8);
    ByteVec block = area_count_bytes(counts);
    const ByteVec at_302 = concat({block, spiral_bytes(spiral_entries(7))});
    EXPECT_EQ(spiral::area_counts(at_302), counts);
    // Dropping the first byte moves the signature to 301 and every value by one byte.
    const ByteVec at_301(at_302.begin() + 1, at_302.end());
    EXPECT_FALSE(spiral::area_counts(at_301));
    EXPECT_FALSE(spiral::area_counts(spiral_bytes(spiral_entries(7))));
}

TEST(Spiral, EveryPrefixAndByteFlipIsReadSafely) {
    const ByteVec exe =
        concat({area_count_bytes(qx::testkit::hex_area_counts(20)), spiral_bytes(spiral_entries(40))});
    const auto probe = [](qx::formats::Bytes b) {
        (void)spiral::entries(b);
        (void)spiral::area_counts(b);
    };
    qx::testkit::for_each_truncation(exe, probe);
    qx::testkit::for_each_byte_flip(exe, probe);
    // A full-size spiral, cut at a spread of lengths: too short from the first cut below 3712 entries on.
    const ByteVec big = spiral_bytes(spiral_entries(3712));
    // The step of 61 is odd, so the cuts fall at every position within a four-byte entry. The last
    // one, at 14823 of 14848 bytes, still leaves fewer than 3712 whole entries.
    for (std::size_t n = 0; n < big.size(); n += 61)
        EXPECT_FALSE(spiral::entries(qx::formats::Bytes(big).first(n))) << n;
    EXPECT_TRUE(spiral::entries(big));
}
