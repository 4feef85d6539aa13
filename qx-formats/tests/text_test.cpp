/*
 * Covers text tables from raw bytes to merged languages. A table is a 32-bit little-endian header
 * followed by entries, each a 32-bit length and that many Windows-1252 bytes, which parsing turns
 * into UTF-8. The end of the data is the only end marker, so a cut on an entry boundary is a valid
 * shorter table and any other cut is an Eof error. The last tests fill empty entries of one table
 * from others in order of preference.
 */
#include "qx/formats/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/text_writer.hpp"

using qx::formats::decode_cp1252;
using qx::formats::Error;
using qx::formats::Texts;
using qx::testkit::bytes_of;
using qx::testkit::ByteVec;
using qx::testkit::text_table;

namespace {

Texts table(std::vector<std::string> strings, std::uint32_t header = 0) {
    return Texts{header, std::move(strings)};
}

ByteVec sample() {
    // The embedded zero needs the explicit length 3, or the string would end after "a". The last
    // literal is split because a hex escape takes every hex digit that follows, and "e" is one.
    const std::vector<std::string> entries{"Holzf\xE4ller", "", std::string("a\0b", 3), "\x80 5",
                                           "Stra\xDF"
                                           "e"};
    return text_table(0xCAFE0001, entries);
}

}  // namespace

TEST(TextTable, ParsesHeaderAndEntriesInOrder) {
    auto t = Texts::parse(sample());
    ASSERT_TRUE(t) << t.error().to_string();
    EXPECT_EQ(t->header, 0xCAFE0001u);
    const std::vector<std::string> want{"Holzfäller", "", std::string("a\0b", 3), "€ 5", "Straße"};
    EXPECT_EQ(t->strings, want);
}

TEST(TextTable, HeaderOnlyFileHasNoEntries) {
    auto t = Texts::parse(text_table(7, {}));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->header, 7u);
    EXPECT_TRUE(t->strings.empty());
}

TEST(TextTable, ShortDataFailsWithEofAtTheFieldThatDoesNotFit) {
    struct Case {
        const char* name;
        ByteVec bytes;
        Error want;
    };
    const std::string one{"x"};
    ByteVec trailing = text_table(0, std::vector<std::string>{one});  // entry ends at 9
    // Two bytes cannot hold another length field, so they are an error and not ignored padding.
    trailing.insert(trailing.end(), {0, 0});
    ByteVec huge = text_table(0, {});
    // The length 0xFFFFFFFF starts at offset 4 and its data at 8. Adding the two in 32 bits would
    // wrap to 7 and appear to fit within the 9 bytes.
    huge.insert(huge.end(), {0xFF, 0xFF, 0xFF, 0xFF, 'a'});
    // The three numbers of an Eof are the offset of the field, the bytes it needs and the size of
    // the data. With length 5 and two bytes present, the text at offset 8 needs 5 of a 10-byte
    // file.
    const std::vector<Case> cases{
        {"empty", {}, Error::eof(0, 4, 0)},
        {"three bytes", {1, 2, 3}, Error::eof(0, 4, 3)},
        {"five bytes", {0, 0, 0, 0, 1}, Error::eof(4, 4, 5)},
        {"seven bytes", {0, 0, 0, 0, 1, 2, 3}, Error::eof(4, 4, 7)},
        {"entry longer than the file", {0, 0, 0, 0, 5, 0, 0, 0, 'a', 'b'}, Error::eof(8, 5, 10)},
        {"bytes after the last entry", trailing, Error::eof(9, 4, 11)},
        {"length near the type's limit", huge, Error::eof(8, 0xFFFFFFFF, 9)},
    };
    for (const auto& c : cases) {
        auto t = Texts::parse(c.bytes);
        ASSERT_FALSE(t) << c.name;
        EXPECT_EQ(t.error(), c.want) << c.name << ": " << t.error().to_string();
    }
}

TEST(TextTable, EveryPrefixFailsOrEndsOnAnEntryBoundary) {
    const auto full = Texts::parse(sample()).value();
    qx::testkit::for_each_truncation(sample(), [&](qx::formats::Bytes prefix) {
        auto t = Texts::parse(prefix);
        if (!t) {
            EXPECT_TRUE(t.error().is<Error::Eof>()) << prefix.size();
            return;
        }
        // This has to hold first: std::equal takes its length from the first range alone and would
        // read past the full table if the prefix had more entries.
        ASSERT_LE(t->strings.size(), full.strings.size());
        EXPECT_TRUE(std::equal(t->strings.begin(), t->strings.end(), full.strings.begin())) << prefix.size();
    });
}

TEST(TextTable, ChangedBytesNeverCrash) {
    qx::testkit::for_each_byte_flip(sample(), [](qx::formats::Bytes bytes) {
        auto t = Texts::parse(bytes);
        if (!t) {
            // Every byte value decodes to some character, so a flipped byte can do harm only
            // through a length, and that shows up as Eof.
            EXPECT_TRUE(t.error().is<Error::Eof>());
        }
    });
}

TEST(Cp1252, MapsEveryByteToOneCharacter) {
    ByteVec all(256);
    for (int i = 0; i < 256; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    const std::string text = decode_cp1252(all);
    // Count code points: every byte that does not continue a UTF-8 sequence starts one.
    std::size_t chars = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx, which the mask 0xC0 reduces to 0x80.
    for (char c : text)
        chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    EXPECT_EQ(chars, 256u);
    EXPECT_EQ(text.substr(0, 128), std::string(reinterpret_cast<const char*>(all.data()), 128));
}

TEST(Cp1252, DecodesTheWindowsRangeAndKeepsUndefinedBytes) {
    // Windows-1252 leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D undefined; they become the control
    // characters of the same number and are not dropped or replaced.
    const std::vector<std::pair<ByteVec, std::string>> cases{
        {{0x80, 0x81, 0xE4}, "€\u0081ä"},
        {{0x8A, 0x9F, 0x8C, 0x9C}, "ŠŸŒœ"},
        {{0x8D, 0x8F, 0x90, 0x9D}, "\u008D\u008F\u0090\u009D"},
        {{0x84, 0x93, 0x94, 0x96, 0x97, 0x99}, "„“”–—™"},
        {{0x85, 0x91, 0x92, 0x9B, 0x8B}, "…‘’›‹"},
        {{0xA0, 0xDF, 0xFF}, "\u00A0ßÿ"},
        {{0x00, 0x41}, std::string("\0A", 2)},
    };
    for (const auto& [bytes, want] : cases)
        EXPECT_EQ(decode_cp1252(bytes), want);
}

TEST(TextFallbacks, FillGapsFromTheFirstTableThatHasTheEntry) {
    const Texts a = table({"x", "", ""}, 0xA);
    const Texts b = table({"", "b1"}, 0xB);
    const Texts c = table({"c0", "c1", "c2", "c3"}, 0xC);

    const Texts* bc[] = {&b, &c};
    // The merge works on a copy, so the same table can be merged again in the other order. Entry 2
    // is beyond the end of the first fallback and so comes from the second, and the header stays
    // that of the base table.
    const Texts ab = Texts(a).with_fallbacks(bc);
    EXPECT_EQ(ab, table({"x", "b1", "c2", "c3"}, 0xA));

    const Texts* cb[] = {&c, &b};
    const Texts ac = Texts(a).with_fallbacks(cb);
    EXPECT_EQ(ac, table({"x", "c1", "c2", "c3"}, 0xA));
}

TEST(TextFallbacks, WithoutOthersOrGapsNothingChanges) {
    const Texts a = table({"x", "", "z"}, 3);
    EXPECT_EQ(Texts(a).with_fallbacks({}), a);
    const Texts empty = table({"", "", "", ""});
    const Texts* others[] = {&empty};
    // A longer fallback extends the result to its own length even if its entries are empty, so
    // three entries become four.
    EXPECT_EQ(Texts(a).with_fallbacks(others), table({"x", "", "z", ""}, 3));
}
