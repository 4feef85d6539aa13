#include "qx/formats/archive.hpp"

#include <gtest/gtest.h>

#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/lib_archive.hpp"

using qx::formats::Error;
using qx::formats::LibArchive;
using qx::formats::LibEntry;
using qx::testkit::bytes_of;
using qx::testkit::ByteVec;
using qx::testkit::LibArchiveWriter;
using qx::testkit::LibRecord;
using qx::testkit::Packing;

namespace {

std::string read_text(const LibArchive& a, std::size_t i) {
    auto r = a.read(a.entries().at(i));
    return r ? std::string(r->begin(), r->end()) : r.error().to_string();
}

// A small archive with every kind of entry: stored and packed, with and without a folder, a Latin-1 name.
LibArchiveWriter sample_writer() {
    LibArchiveWriter w;
    w.add("gfx\\5.gfx", "stored bytes");
    qx::testkit::TestRng rng(7);
    w.add("gamedata\\buildinginfo.xml", rng.compressible(3000), Packing::Packed);
    w.add("readme.txt", "no folder");
    w.add("txt\\M\xE4rz.dat", "latin1");
    return w;
}

}  // namespace

TEST(LibArchive, ListsEntriesWithNamesAndRecordFields) {
    auto w = sample_writer();
    w.records[0].reserved16 = 0xBEEF;
    w.records[0].reserved32 = 0x12345678;
    const ByteVec file = w.finish();

    auto a = LibArchive::parse(file);
    ASSERT_TRUE(a) << a.error().to_string();
    ASSERT_EQ(a->entries().size(), 4u);
    EXPECT_EQ(a->bytes().size(), file.size());

    const auto& e = a->entries();
    EXPECT_EQ(e[0].dir, "gfx");
    EXPECT_EQ(e[0].name, "5.gfx");
    EXPECT_EQ(e[0].full_name(), "gfx\\5.gfx");
    EXPECT_EQ(e[0].dir_index, 0);
    EXPECT_EQ(e[0].offset, 0u);
    EXPECT_EQ(e[0].size, 12u);
    EXPECT_EQ(e[0].flags, 0u);
    EXPECT_FALSE(e[0].compressed);
    EXPECT_EQ(e[0].reserved16, 0xBEEF);
    EXPECT_EQ(e[0].reserved32, 0x12345678u);

    EXPECT_EQ(e[1].full_name(), "gamedata\\buildinginfo.xml");
    EXPECT_TRUE(e[1].compressed);
    EXPECT_EQ(e[1].unpacked_size, 3000u);
    EXPECT_EQ(e[1].offset, 12u);

    // dir_index equal to the folder count: empty folder, full name is the file name.
    EXPECT_EQ(e[2].dir_index, 3);
    EXPECT_EQ(e[2].dir, "");
    EXPECT_EQ(e[2].full_name(), "readme.txt");

    // Names map each byte to its code point.
    EXPECT_EQ(e[3].name, "M\u00e4rz.dat");
    EXPECT_EQ(e[3].full_name(), "txt\\M\u00e4rz.dat");
}

TEST(LibArchive, ReadsStoredPackedAndRawBytes) {
    qx::testkit::TestRng rng(7);
    const ByteVec packed_plain = rng.compressible(3000);
    const ByteVec file = sample_writer().finish();
    auto a = LibArchive::parse(file);
    ASSERT_TRUE(a);

    EXPECT_EQ(read_text(*a, 0), "stored bytes");
    auto unpacked = a->read(a->entries()[1]);
    ASSERT_TRUE(unpacked) << unpacked.error().to_string();
    EXPECT_EQ(*unpacked, packed_plain);
    // raw is the stored (packed) form, a view into the archive.
    auto raw = a->raw(a->entries()[1]);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->data(), a->bytes().data() + a->entries()[1].offset);
    EXPECT_EQ(raw->size(), a->entries()[1].size);
    EXPECT_LT(raw->size(), 3000u);
}

TEST(LibArchive, ReadByFlags) {
    struct Case {
        std::uint32_t flags;
        bool pack;
        const char* result;
    };
    const Case cases[] = {
        {0, false, "plain text"},
        {1, true, "plain text"},
        {3, true, "invalid data: entry d\\x.bin is scrambled (flags 0x3), not supported"},
        {2, false, "invalid data: entry d\\x.bin is scrambled (flags 0x2), not supported"},
        {0xFFFFFFFE, false, "invalid data: entry d\\x.bin is scrambled (flags 0xfffffffe), not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        LibArchiveWriter w;
        auto& r = w.add("d\\x.bin", "plain text", c.pack ? Packing::Packed : Packing::Stored);
        r.flags = c.flags;
        auto a = LibArchive::parse(w.finish());
        ASSERT_TRUE(a);
        EXPECT_EQ(a->entries()[0].compressed, (c.flags & 1) != 0);
        EXPECT_EQ(read_text(*a, 0), c.result);
    }
}

TEST(LibArchive, PackedEntryWithWrongSizeFails) {
    LibArchiveWriter w;
    w.add("a", "hello hello hello", Packing::Packed).unpacked_size = 16;
    w.add("b", "hello hello hello", Packing::Packed).unpacked_size = 18;
    // An unpacked size far beyond what the stream can give must fail, not allocate it.
    w.add("c", "hello hello hello", Packing::Packed).unpacked_size = 0xFFFFFFFF;
    auto a = LibArchive::parse(w.finish());
    ASSERT_TRUE(a);
    EXPECT_EQ(read_text(*a, 0), "decompression failed: output overflow (copy)");
    EXPECT_EQ(read_text(*a, 1), "decompression failed: stream ended after 17 of 18 bytes");
    EXPECT_EQ(read_text(*a, 2), "decompression failed: stream ended after 17 of 4294967295 bytes");
}

TEST(LibArchive, EntryOutsideTheFileIsListedButNotRead) {
    struct Case {
        std::uint32_t offset;
        std::uint32_t size;
    };
    const ByteVec probe = [] {
        LibArchiveWriter w;
        w.add("d\\e", "0123456789");
        return w.finish();
    }();
    const auto len = static_cast<std::uint32_t>(probe.size());
    const Case cases[] = {
        {len - 9, 10},             // one byte past the end
        {len + 5, 0},              // empty, but starting past the end
        {0xFFFFFFFF, 0xFFFFFFFF},  // the sum overflows 32 bits
        {1, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        LibArchiveWriter w;
        auto& r = w.add("d\\e", "0123456789");
        r.offset_override = c.offset;
        r.size_override = c.size;
        auto a = LibArchive::parse(w.finish());
        ASSERT_TRUE(a) << a.error().to_string();
        ASSERT_EQ(a->entries().size(), 1u);
        const Error expected = Error::invalid("entry d\\e out of bounds");
        EXPECT_EQ(a->raw(a->entries()[0]).error(), expected);
        EXPECT_EQ(a->read(a->entries()[0]).error(), expected);
    }
    // Exactly up to the end of the file is fine.
    LibArchiveWriter w;
    w.add("d\\e", "0123456789");
    w.records[0].offset_override = len - 10;
    auto a = LibArchive::parse(w.finish());
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->raw(a->entries()[0]));
}

TEST(LibArchive, TablesArePlacedByTheirByteLengths) {
    LibArchiveWriter w;
    w.add("one\\a", "A");
    w.add("two\\b", "B");
    w.dir_table_padding = 7;
    w.name_table_padding = 5;
    auto a = LibArchive::parse(w.finish());
    ASSERT_TRUE(a) << a.error().to_string();
    ASSERT_EQ(a->entries().size(), 2u);
    EXPECT_EQ(a->entries()[1].full_name(), "two\\b");
    EXPECT_EQ(read_text(*a, 0), "A");
    EXPECT_EQ(read_text(*a, 1), "B");

    // A folder count below the folder indexes used: those folders read as empty.
    LibArchiveWriter fewer;
    fewer.add("one\\a", "A");
    fewer.add("two\\b", "B");
    fewer.dir_count_override = 1;
    auto f = LibArchive::parse(fewer.finish());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->entries()[0].full_name(), "one\\a");
    EXPECT_EQ(f->entries()[1].full_name(), "b");
}

TEST(LibArchive, MalformedFilesFailWithTheirErrors) {
    const auto with = [](auto change) {
        LibArchiveWriter w;
        w.add("d\\e", "0123456789");
        change(w);
        return w.finish();
    };
    const ByteVec good = with([](LibArchiveWriter&) {});
    const std::size_t len = good.size();
    ByteVec huge_d = good;
    for (std::size_t i = 1; i <= 4; ++i)
        huge_d[len - i] = 0xFF;

    struct Case {
        const char* what;
        ByteVec file;
        std::string text;
    };
    const Case cases[] = {
        {"empty", {}, "invalid data: lib file too small"},
        {"three bytes", {1, 2, 3}, "invalid data: lib file too small"},
        {"four zero bytes", {0, 0, 0, 0}, Error::eof(4, 4, 4).to_string()},
        {"directory past the end", huge_d, Error::eof(0xFFFFFFFF, 4, len).to_string()},
        // The extra record's first field lands on the trailing offset word, the second past the end.
        {"one record too many", with([](LibArchiveWriter& w) {
             w.name_table_padding = 1;
             w.entry_count_override = 2;
         }),
         Error::eof(len + 1, 4, len + 1).to_string()},
        // Far more names than the file could hold: fails at the end of the file, allocates nothing big.
        {"huge entry count", with([](LibArchiveWriter& w) { w.entry_count_override = 0xFFFFFFFF; }), "eof"},
        {"huge folder count", with([](LibArchiveWriter& w) { w.dir_count_override = 0xFFFFFFFF; }), "eof"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = LibArchive::parse(c.file);
        if (c.text == "eof") {
            ASSERT_FALSE(a);
            EXPECT_TRUE(a.error().is<Error::Eof>()) << a.error().to_string();
        } else {
            ASSERT_FALSE(a);
            EXPECT_EQ(a.error().to_string(), c.text);
        }
    }
}

TEST(LibArchive, CountsAreCheckedAgainstTheFileBeforeAllocating) {
    // 100,001 names fit (the padding zeros are empty names), but only one record does: the error is the
    // one the second record meets, as if every record were read in turn.
    LibArchiveWriter w;
    w.add("d\\e", "x");
    w.name_table_padding = 100000;
    w.entry_count_override = 100001;
    const ByteVec file = w.finish();
    auto a = LibArchive::parse(file);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error(), Error::eof(file.size(), 4, file.size()));

    // Folder names past index 65535 can never be used, but are still checked.
    LibArchiveWriter many;
    for (std::size_t i = 0; i < 70000; ++i)
        many.dirs.push_back(std::to_string(i));
    many.add("last", "z").dir_index = 65535;
    auto m = LibArchive::parse(many.finish());
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(m->entries()[0].full_name(), "65535\\last");
    many.dir_count_override = 0xFFFFFFFF;
    auto short_table = LibArchive::parse(many.finish());
    ASSERT_FALSE(short_table);
    EXPECT_TRUE(short_table.error().is<Error::Eof>());
}

TEST(LibArchive, LongFolderNameSharedByManyEntriesIsRefused) {
    const auto archive = [](std::size_t dir_len, std::size_t entries) {
        LibArchiveWriter w;
        const std::string dir(dir_len, 'd');
        for (std::size_t i = 0; i < entries; ++i)
            w.add(dir + "\\" + std::to_string(i), "");
        return LibArchive::parse(w.finish());
    };
    // Ordinary folder names, however many entries share them.
    EXPECT_TRUE(archive(200, 2000));
    // A 10,000-byte name copied into 200 entries would take more than 16 times the file's size.
    auto a = archive(10000, 200);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error(), Error::invalid("folder names too long for the archive size"));
}

TEST(LibArchive, TableOffsetsPastTheEndFail) {
    // Byte lengths that place the tables beyond the file, including sums that overflow 32 bits.
    for (const std::uint32_t table_len : {0x1000u, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(table_len);
        LibArchiveWriter w;
        w.add("d\\e", "x");
        w.name_table_len_override = table_len;
        const ByteVec file = w.finish();
        auto a = LibArchive::parse(file);
        ASSERT_FALSE(a);
        const auto* eof = a.error().get<Error::Eof>();
        ASSERT_TRUE(eof) << a.error().to_string();
        EXPECT_GT(eof->offset, file.size());
        EXPECT_EQ(eof->len, file.size());
    }
}

TEST(LibArchive, SurvivesTruncationAndByteFlips) {
    auto w = sample_writer();
    const ByteVec file = w.finish();
    const auto check = [](std::span<const std::uint8_t> bytes) {
        auto a = LibArchive::parse(ByteVec(bytes.begin(), bytes.end()));
        if (!a) return;
        for (const auto& e : a->entries()) {
            auto r = a->read(e);
            if (r && e.compressed) {
                EXPECT_EQ(r->size(), e.unpacked_size);
            }
        }
    };
    qx::testkit::for_each_truncation(file, [&](std::span<const std::uint8_t> prefix) {
        // Every proper prefix loses the trailing directory offset, so most fail; none may crash.
        check(prefix);
    });
    qx::testkit::for_each_byte_flip(file, check);
}

TEST(LibArchive, EmptyArchive) {
    auto a = LibArchive::parse(LibArchiveWriter().finish());
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->entries().empty());
}
