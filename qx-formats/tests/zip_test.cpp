/*
 * Tests the archive reader against archives built in memory, many of them with deliberately false
 * fields. Parsing finds the end record from the back of the file and walks the central directory;
 * it does not look at an entry's local header or data. Those are checked when that entry is read,
 * so a damaged entry leaves its neighbours readable. Tests that patch bytes rely on the ZIP
 * layout: 30 fixed bytes in a local header, 46 in a directory header and 22 in the end record,
 * with little-endian numbers.
 */
#include "qx/formats/zip.hpp"

#include <gtest/gtest.h>

#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/zip_writer.hpp"

using qx::formats::Error;
using qx::formats::utf8_lossy;
using qx::formats::ZipArchive;
using qx::testkit::bytes_of;
using qx::testkit::ByteVec;
using qx::testkit::ZipMember;
using qx::testkit::ZipWriter;

namespace {

ZipArchive parse_ok(ByteVec bytes) {
    auto zip = ZipArchive::parse(std::move(bytes));
    // The ASSERT macros cannot be used in a function that returns a value, so a failure is
    // recorded here and an empty archive is handed back.
    EXPECT_TRUE(zip) << zip.error().to_string();
    return zip ? std::move(*zip) : ZipArchive{};
}

std::string parse_error(ByteVec bytes) {
    auto zip = ZipArchive::parse(std::move(bytes));
    return zip ? "ok" : zip.error().to_string();
}

// The declared size is given separately from the payload, which lets a test state a size that does
// not match the data.
ZipMember member(std::string name, ByteVec payload, std::uint16_t method, std::uint32_t size) {
    ZipMember m;
    m.name = std::move(name);
    m.payload = std::move(payload);
    m.method = method;
    m.size = size;
    return m;
}

std::string read_error(const ZipArchive& zip, std::size_t i) {
    // Using at() makes a wrong index throw instead of reading outside the list.
    auto r = zip.read(zip.entries().at(i));
    return r ? "ok" : r.error().to_string();
}

ByteVec sample_archive() {
    // The listing test repeats this seed and length to regenerate the expected text, so both
    // places must change together.
    qx::testkit::TestRng rng(7);
    const auto text = rng.compressible(5000);
    return ZipWriter()
        .stored("a.txt", "alpha")
        .deflated("dir/b.bin", text)
        .stored("empty", ByteVec{})
        .deflated("a.txt", bytes_of("second alpha"))
        .archive_comment(bytes_of("made by the test kit"))
        .finish();
}

}  // namespace

TEST(Zip, ListsAndReadsStoredAndDeflatedEntries) {
    const auto text = qx::testkit::TestRng(7).compressible(5000);
    auto zip = parse_ok(sample_archive());
    ASSERT_EQ(zip.entries().size(), 4u);
    EXPECT_EQ(zip.entries()[0].name, "a.txt");
    EXPECT_EQ(zip.entries()[1].name, "dir/b.bin");
    // Method 8 is deflate; stored entries have method 0.
    EXPECT_EQ(zip.entries()[1].method, 8);
    EXPECT_EQ(zip.entries()[1].size, 5000u);
    EXPECT_LT(zip.entries()[1].compressed_size, 5000u);
    // Duplicate names stay, in directory order.
    EXPECT_EQ(zip.entries()[3].name, "a.txt");

    EXPECT_EQ(*zip.read(zip.entries()[0]), bytes_of("alpha"));
    EXPECT_EQ(*zip.read(zip.entries()[1]), text);
    EXPECT_EQ(*zip.read(zip.entries()[2]), ByteVec{});
    EXPECT_EQ(*zip.read(zip.entries()[3]), bytes_of("second alpha"));
}

TEST(Zip, EndRecordIsFoundWithinTheLongestComment) {
    auto with_trailing = [](std::size_t n) {
        ByteVec b = qx::testkit::zip_end_record(0, 0, 0);
        // The search covers the 22-byte record plus the longest comment a 16-bit length can state,
        // 65535 bytes. One more trailing byte pushes the start of the record out of reach.
        b.resize(b.size() + n, 0x20);
        return b;
    };
    EXPECT_EQ(parse_error(with_trailing(65535)), "ok");
    EXPECT_EQ(parse_error(with_trailing(65536)), "invalid data: zip: no end of central directory");
    EXPECT_EQ(parse_error(ByteVec(21, 0)), "invalid data: zip: no end of central directory");
    EXPECT_EQ(parse_error(ByteVec{}), "invalid data: zip: no end of central directory");

    // The record nearest the end wins: a stale record earlier in the file is ignored.
    auto zip = parse_ok(ZipWriter().prefix(qx::testkit::zip_end_record(5, 0, 0)).stored("x", "1").finish());
    // The stale record claims five entries, so a count of one shows that the later record was
    // used.
    ASSERT_EQ(zip.entries().size(), 1u);
    EXPECT_EQ(*zip.read(zip.entries()[0]), bytes_of("1"));
}

TEST(Zip, EmptyDirectoryIgnoresItsOffset) {
    // The offset lies far beyond this 22-byte file, which does not matter while there is no entry
    // to look up.
    auto zip = parse_ok(qx::testkit::zip_end_record(0, 0xFFFF, 0xFFFFFFF0));
    EXPECT_TRUE(zip.entries().empty());
}

TEST(Zip, CentralDirectoryErrors) {
    // A directory offset that points at the local header instead.
    const auto bad_magic = ZipWriter().stored("x", "1").declared_directory_offset(0).finish();
    auto r = ZipArchive::parse(bad_magic);
    ASSERT_FALSE(r);
    // Offset 0 holds the first local header, whose signature 0x04034B50 is reported as the one
    // found.
    EXPECT_EQ(r.error(), Error::bad_magic(0x02014B50, 0x04034B50));
    EXPECT_EQ(r.error().to_string(), "bad magic: expected 0x2014b50, found 0x4034b50");

    // More entries declared than the directory holds: the next header runs into the end record.
    const auto one = ZipWriter().stored("x", "1").finish();
    auto more = ZipWriter().stored("x", "1").declared_count(2).finish();
    auto r2 = ZipArchive::parse(more);
    ASSERT_FALSE(r2);
    // The end record follows directly after the single directory header, so its signature is read
    // where a second header should start.
    EXPECT_EQ(r2.error(), Error::bad_magic(0x02014B50, 0x06054B50));

    // Directory offset so near the end that fewer than 4 bytes are left.
    auto near_end = ZipWriter()
                        .stored("x", "1")
                        .declared_directory_offset(static_cast<std::uint32_t>(one.size() - 2))
                        .finish();
    // Changing the declared offset does not change the file's length, so the size of the plain
    // archive holds here too. Two bytes are left where a 4-byte signature is needed.
    EXPECT_EQ(ZipArchive::parse(near_end).error(), Error::eof(one.size() - 2, 4, one.size()));

    // A name longer than what is left.
    auto long_name = ZipWriter().stored("abc", "1").finish();
    // The directory starts after the local header (30), the name "abc" (3) and one data byte, at
    // offset 34.
    const std::size_t dir0 = 30 + 3 + 1;
    // Offset 28 of a directory header is the name length. It goes from 3 to 255, and the name
    // itself starts at 34 + 46 = 80.
    long_name[dir0 + 28] = 0xFF;
    EXPECT_EQ(ZipArchive::parse(long_name).error(), Error::eof(dir0 + 46, 0xFF, long_name.size()));

    // Extra and comment lengths past the end: Eof at the end of the name, need x + k.
    auto m = member("abc", bytes_of("1"), 0, 1);
    m.central_extra = ByteVec(4, 0);
    auto long_extra = ZipWriter().member(m).finish();
    const std::size_t dir = 30 + 3 + 1;
    // Claim 0xFFFF bytes of comment.
    long_extra[dir + 32] = 0xFF;
    long_extra[dir + 33] = 0xFF;
    // Extra field and comment are checked as one block right after the name: offset 34 + 46 + 3 =
    // 83, needing 4 + 65535 bytes.
    EXPECT_EQ(ZipArchive::parse(long_extra).error(), Error::eof(dir + 46 + 3, 4 + 0xFFFF, long_extra.size()));
}

TEST(Zip, NamesAreLossyUtf8) {
    // The literals are split because "b" and "e" are hex digits and would be drawn into the escape
    // before them. The lone 0xFF becomes U+FFFD, while the valid umlaut and sharp s pass through
    // unchanged.
    auto zip = parse_ok(ZipWriter()
                            .stored("a\xFF"
                                    "b.png",
                                    "1")
                            .stored("gr\xC3\xBC\xC3\x9F"
                                    "e",
                                    "2")
                            .finish());
    EXPECT_EQ(zip.entries()[0].name,
              "a\xEF\xBF\xBD"
              "b.png");
    EXPECT_EQ(zip.entries()[1].name,
              "gr\xC3\xBC\xC3\x9F"
              "e");
}

TEST(Zip, Utf8LossyReplacesEachBrokenSequenceOnce) {
    struct Case {
        std::string in, out;
    };
    const std::string R = "\xEF\xBF\xBD";
    // A sequence that starts correctly and then breaks off is replaced once as a whole, such as E2
    // 82. Where the second byte can never follow the first, as A0 after ED, each byte is replaced
    // on its own.
    const Case cases[] = {
        {"plain", "plain"},
        {"\xC3", R},                          // cut short at the end
        {"\xE2\x82", R},                      // two of three bytes
        {"\xE2\x82x", R + "x"},               // broken by an ASCII byte
        {"\xC0\xAF", R + R},                  // overlong: both bytes invalid
        {"\xED\xA0\x80", R + R + R},          // surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\x80", R},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lossy(bytes_of(c.in)), c.out) << c.in;
    }
}

TEST(Zip, EntryReadErrors) {
    auto truncated = member("t.bin", bytes_of("abcd"), 0, 4);
    auto method12 = member("m.bin", bytes_of("zz"), 12, 2);
    auto wrong_offset = member("w.bin", bytes_of("w"), 0, 1);
    // One byte into the file the reader meets the tail of the first local header's signature, so
    // the magic cannot match.
    wrong_offset.offset = 1;
    auto past_end = member("p.bin", bytes_of("p"), 0, 1);
    past_end.offset = 0xFFFFFFF0;
    auto bytes = ZipWriter()
                     .member(truncated)
                     .member(method12)
                     .member(wrong_offset)
                     .member(past_end)
                     .stored("ok", "fine")
                     .finish();

    // Let the first entry's compressed size reach one byte past the end of the archive: its data start at
    // 30 + the name's 5 bytes.
    const std::size_t len = bytes.size();
    // The archive has no comment, so the end record is its last 22 bytes, and the directory offset
    // sits 16 bytes into it.
    const std::size_t dir = qx::formats::u32_at(bytes, len - 22 + 16).value();
    // With data starting at 35, a size of len - 35 would end exactly at the end of the file; the
    // added 1 is what makes the entry too long.
    const auto reach = static_cast<std::uint32_t>(len - 35 + 1);
    // Offset 20 of a directory header is the compressed size, written here lowest byte first.
    for (std::size_t i = 0; i < 4; ++i)
        bytes[dir + 20 + i] = static_cast<std::uint8_t>(reach >> (8 * i));
    const std::uint32_t at_one = qx::formats::u32_at(bytes, 1).value();

    // Parsing succeeds despite four faulty entries, because their faults come to light only on
    // reading.
    auto zip = parse_ok(bytes);
    EXPECT_EQ(read_error(zip, 0), "invalid data: zip: t.bin truncated");
    EXPECT_EQ(read_error(zip, 1), "invalid data: zip: m.bin uses method 12");
    EXPECT_EQ(zip.read(zip.entries()[2]).error(), Error::bad_magic(0x04034B50, at_one));
    EXPECT_EQ(zip.read(zip.entries()[3]).error(), Error::eof(0xFFFFFFF0, 4, len));
    // A damaged entry fails alone.
    EXPECT_EQ(*zip.read(zip.entries()[4]), bytes_of("fine"));

    // A compressed size that reaches exactly the end is fine.
    auto exact = bytes;
    const auto fits = reach - 1;
    for (std::size_t i = 0; i < 4; ++i)
        exact[dir + 20 + i] = static_cast<std::uint8_t>(fits >> (8 * i));
    auto zip2 = parse_ok(exact);
    // The length of a stored entry follows its compressed size: the declared size is still 4, yet
    // everything up to the end of the file is returned.
    EXPECT_EQ(zip2.read(zip2.entries()[0])->size(), fits);
}

TEST(Zip, DeflateOutputIsCappedByTheDeclaredSize) {
    const auto data = bytes_of("hello hello hello hello");
    auto packed = qx::testkit::deflate_raw(data);
    auto with_size = [&](std::uint32_t size) {
        return parse_ok(ZipWriter().member(member("d", packed, 8, size)).finish());
    };
    const auto n = static_cast<std::uint32_t>(data.size());
    // Archive and entry come from two separate calls. This works because both archives are built
    // from the same input and so place the entry alike.
    EXPECT_EQ(*with_size(n).read(with_size(n).entries()[0]), data);
    // The text has 23 bytes, so a declared size of 22 is exceeded by a single byte, which must be
    // an error and not a shortened result.
    auto small = with_size(n - 1);
    auto r = small.read(small.entries()[0]);
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().is<Error::Decompress>());
    EXPECT_EQ(r.error().to_string(), "decompression failed: zip: d: output exceeds the declared size");
    // A huge declared size allocates nothing up front and returns what the stream holds.
    auto huge = with_size(0xFFFFFFFF);
    EXPECT_EQ(*huge.read(huge.entries()[0]), data);

    // Size 0 still allows one byte of output; two are too many.
    auto one = qx::testkit::deflate_raw(bytes_of("x"));
    auto two = qx::testkit::deflate_raw(bytes_of("xy"));
    auto m1 = member("one", one, 8, 0);
    auto m2 = member("two", two, 8, 0);
    // The cap is the larger of the declared size and 1, so with size 0 "x" passes and "xy" fails.
    auto zero = parse_ok(ZipWriter().member(m1).member(m2).finish());
    EXPECT_EQ(*zero.read(zero.entries()[0]), bytes_of("x"));
    EXPECT_TRUE(zero.read(zero.entries()[1]).error().is<Error::Decompress>());
}

TEST(Zip, BrokenDeflateStreams) {
    const auto data = qx::testkit::TestRng(3).compressible(2000);
    auto packed = qx::testkit::deflate_raw(data);
    auto cut = member("cut", ByteVec(packed.begin(), packed.begin() + 40), 8, 2000);
    // The low three bits of 0xFF mark a final block of type 3, which deflate reserves, so decoding
    // fails at the first byte.
    auto junk = member("junk", ByteVec{0xFF, 0xFF, 0xFF, 0xFF}, 8, 10);
    auto zip = parse_ok(ZipWriter().member(cut).member(junk).finish());
    EXPECT_EQ(read_error(zip, 0), "decompression failed: zip: cut: invalid or truncated deflate stream");
    auto r = zip.read(zip.entries()[1]);
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().is<Error::Decompress>());
    EXPECT_TRUE(r.error().to_string().starts_with("decompression failed: zip: junk: "))
        << r.error().to_string();
}

TEST(Zip, LocalHeaderLengthsDecideWhereDataStart) {
    auto m = member("x.bin", bytes_of("payload"), 0, 7);
    m.local_extra = ByteVec(13, 0xEE);  // longer than the central directory's (empty) extra field
    m.central_extra = ByteVec(3, 0xDD);
    // The directory's extra field (3 bytes) and comment (9 bytes) must be skipped to reach the
    // header of "y".
    m.comment = bytes_of("a comment");
    // The local name has 21 bytes, so the data start at 30 + 21 + 13 = 64. Using the directory's
    // lengths would give 30 + 5 + 3 = 38, inside the local name.
    m.local_name = "longer-local-name.bin";
    auto zip = parse_ok(ZipWriter().member(m).stored("y", "why").finish());
    EXPECT_EQ(zip.entries()[0].name, "x.bin");
    EXPECT_EQ(*zip.read(zip.entries()[0]), bytes_of("payload"));
    EXPECT_EQ(*zip.read(zip.entries()[1]), bytes_of("why"));
}

TEST(Zip, TruncationAndByteFlipSweeps) {
    const auto bytes = sample_archive();
    // Cutting into the archive comment leaves a readable archive; any shorter prefix loses the end record.
    const std::size_t end_of_record = bytes.size() - std::string_view("made by the test kit").size();
    qx::testkit::for_each_truncation(bytes, [&](std::span<const std::uint8_t> prefix) {
        auto zip = ZipArchive::parse(ByteVec(prefix.begin(), prefix.end()));
        // Prefixes that cut the comment short still parse, so the comment length in the end record
        // is not held against the bytes present.
        EXPECT_EQ(bool(zip), prefix.size() >= end_of_record) << prefix.size();
    });
    qx::testkit::for_each_byte_flip(bytes, [](std::span<const std::uint8_t> flipped) {
        auto zip = ZipArchive::parse(ByteVec(flipped.begin(), flipped.end()));
        // A flip may ruin the end record or the directory, and being refused is then a valid
        // outcome.
        if (!zip) return;
        for (const auto& e : zip->entries()) {
            auto r = zip->read(e);
            if (r) {
                // A stored entry can be as long as its compressed size, a deflated one as long as
                // its declared size, or one byte when that is 0. The largest of the three bounds
                // both kinds, even when the flip changed the method or a size.
                EXPECT_LE(r->size(), std::max<std::size_t>({e.size, e.compressed_size, 1}));
            }
        }
    });
}
