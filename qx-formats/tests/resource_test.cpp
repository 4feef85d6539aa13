/*
 * Checks the lookup of resources by type and number in Windows executables. PeBuilder lays out
 * sections and a resource tree, Resources::parse reads the headers and section table, and find
 * then walks from the root through the type to the data. Faults in the headers make parse fail,
 * whereas bad directory or data entries only make the single lookup come back empty. The later
 * tests patch, cut and flip bytes to hold that line.
 */
#include "qx/formats/resource.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/pe_builder.hpp"

using qx::formats::Bytes;
using qx::formats::Error;
using qx::formats::Resources;
using qx::testkit::ByteVec;
using qx::testkit::PeBuilder;
using qx::testkit::poke_u16;
using qx::testkit::poke_u32;

namespace {

// Gives an error of another kind a text of its own, so a mismatch in a test prints what really
// happened.
std::string invalid_text(const Error& e) {
    const auto* inv = e.get<Error::Invalid>();
    return inv ? inv->text : "not invalid: " + e.to_string();
}

// Different seeds make the contents distinguishable, so data taken from the wrong place is
// noticed. Values wrap at 256, which the 300-byte section relies on.
ByteVec blob(std::size_t n, std::uint8_t seed) {
    ByteVec v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(seed + i);
    return v;
}

PeBuilder sample(PeBuilder::Options options = {}) {
    PeBuilder pe(options);
    pe.add_section(".text", blob(300, 1));
    // Only 50 bytes are in the file while the section claims 0x3000 in memory, so the two sizes
    // cannot be mixed up unnoticed.
    pe.add_section(".data", blob(50, 2), 0x3000);
    // Type 12 is added first, yet its data ends up last in the file; the truncation test depends
    // on that.
    pe.add_resource(12, 1, blob(20, 3));
    pe.add_resource(1, 5, blob(33, 4));
    pe.add_resource(1, 6, blob(7, 5));
    pe.add_resource(3, 1, blob(1, 6));
    return pe;
}

}  // namespace

TEST(Resources, FindsResourcesByTypeAndNumber) {
    // The 32-bit and the PE32+ layout have optional headers of different sizes, so the section
    // table and the resource directory entry sit at different offsets.
    for (bool plus : {false, true}) {
        const auto img = sample({.pe32_plus = plus}).build();
        auto res = Resources::parse(img.bytes);
        ASSERT_TRUE(res) << res.error().to_string();
        ASSERT_EQ(res->sections().size(), 3u);
        EXPECT_EQ(res->sections()[1].virtual_address, img.sections[1].virtual_address);
        EXPECT_EQ(res->sections()[1].size, 0x3000u);
        EXPECT_EQ(res->sections()[1].file_offset, img.sections[1].file_offset);
        EXPECT_EQ(res->root(), img.sections[2].file_offset);

        const std::vector<std::tuple<std::uint32_t, std::uint32_t, ByteVec>> cases{
            {12, 1, blob(20, 3)}, {1, 5, blob(33, 4)}, {1, 6, blob(7, 5)}, {3, 1, blob(1, 6)}};
        for (const auto& [type, number, want] : cases) {
            auto got = res->find(type, number);
            ASSERT_TRUE(got) << type << "/" << number;
            EXPECT_EQ(ByteVec(got->begin(), got->end()), want) << type << "/" << number;
        }
        // First a known type with an unknown number, then a number that exists but only under
        // another type.
        EXPECT_FALSE(res->find(1, 7));
        EXPECT_FALSE(res->find(2, 5));
        EXPECT_TRUE(res->subdir(12));
        EXPECT_FALSE(res->subdir(14));
        // One entry for each of the types 1, 3 and 12; the two resources of type 1 share a
        // directory.
        EXPECT_EQ(res->entries(res->root()).size(), 3u);
    }
}

TEST(Resources, NamedEntriesAreSkipped) {
    PeBuilder pe;
    pe.add_named_resource(1, u"ARROW", blob(4, 9));
    pe.add_named_resource(1, u"HAND", blob(4, 10));
    pe.add_resource(1, 2, blob(4, 11));
    const auto img = pe.build();
    auto res = Resources::parse(img.bytes);
    ASSERT_TRUE(res) << res.error().to_string();
    const auto dir = res->subdir(1);
    ASSERT_TRUE(dir);
    const auto entries = res->entries(*dir);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, 2u);
    auto got = res->find(1, 2);
    ASSERT_TRUE(got);
    EXPECT_EQ(ByteVec(got->begin(), got->end()), blob(4, 11));

    // A named entry whose name offset happens to equal the wanted number is still not an id entry.
    ByteVec bytes = img.bytes;
    // A directory header is 16 bytes long and named entries come before numbered ones, so this is
    // the name field of the first named entry. Its top bit marks a name. Code that masked the bit
    // off before comparing would take the entry for number 2 and return the wrong bytes.
    const std::size_t first = static_cast<std::size_t>(*dir) + 16;
    poke_u32(bytes, first, 0x8000'0000u | 2u);
    auto patched = Resources::parse(bytes);
    ASSERT_TRUE(patched);
    auto again = patched->find(1, 2);
    ASSERT_TRUE(again);
    EXPECT_EQ(ByteVec(again->begin(), again->end()), blob(4, 11));
}

TEST(Resources, HeaderFaults) {
    const auto img = sample().build();
    struct Case {
        const char* name;
        ByteVec bytes;
        std::string invalid;
        // Looked at only when the invalid text is empty; a row expects either a text or an
        // end-of-data error.
        Error eof = Error::eof(0, 0, 0);
    };
    ByteVec not_pe = img.bytes;
    // Stored little-endian this reads "QE", one letter away from the signature.
    poke_u32(not_pe, PeBuilder::PE_OFFSET, 0x4551);
    ByteVec pointer_out = img.bytes;
    // Offset 60 holds the position of the PE header. The error must report the huge value
    // unchanged.
    poke_u32(pointer_out, 60, 0xFFFFFFF0);
    ByteVec nowhere = img.bytes;
    poke_u32(nowhere, img.resource_entry, 0x10);  // below every section
    ByteVec no_sections = img.bytes;
    poke_u16(no_sections, PeBuilder::PE_OFFSET + 6, 0);
    ByteVec many_sections = img.bytes;
    poke_u16(many_sections, PeBuilder::PE_OFFSET + 6, 0xFFFF);
    ByteVec cut(img.bytes.begin(), img.bytes.begin() + 63);

    const std::vector<Case> cases{
        {"63 bytes", cut, "", Error::eof(60, 4, 63)},
        {"signature", not_pe, "not a PE file"},
        {"PE offset outside", pointer_out, "", Error::eof(0xFFFFFFF0, 4, img.bytes.size())},
        {"resource address in no section", nowhere, "no resource section"},
        {"no sections", no_sections, "no resource section"},
    };
    for (const auto& c : cases) {
        auto got = Resources::parse(c.bytes);
        ASSERT_FALSE(got) << c.name;
        if (c.invalid.empty()) {
            EXPECT_EQ(got.error(), c.eof) << c.name << ": " << got.error().to_string();
        } else {
            EXPECT_EQ(invalid_text(got.error()), c.invalid) << c.name;
        }
    }
    // 65535 section headers run past the end: the first field that does not fit fails.
    auto many = Resources::parse(many_sections);
    ASSERT_FALSE(many);
    const auto* eof = many.error().get<Error::Eof>();
    ASSERT_NE(eof, nullptr) << many.error().to_string();
    EXPECT_EQ(eof->len, img.bytes.size());
    // The reported field must really cross the end of the file, and by the next check it must
    // start on a four-byte step within its 40-byte section header.
    EXPECT_GT(eof->offset + eof->need, img.bytes.size());
    EXPECT_EQ((eof->offset - img.section_table) % 40 % 4, 0u);
}

TEST(Resources, LookUpsNeverLeaveTheFile) {
    const auto img = sample().build();
    auto res = Resources::parse(img.bytes);
    ASSERT_TRUE(res);
    const auto data = res->find(1, 5);
    ASSERT_TRUE(data);
    // Find the data entry of 1/5 by its address and size.
    const auto rsrc = img.sections.back();
    const auto position = static_cast<std::uint32_t>(data->data() - img.bytes.data());
    // Runs the section mapping backwards, from the position in the file to the virtual address
    // that the data entry stores.
    const std::uint32_t address = rsrc.virtual_address + position - rsrc.file_offset;
    std::size_t entry = 0;
    // A data entry begins with address and size, so the pair of this address and 33 identifies the
    // one for 1/5. An entry of 0 afterwards means that it was not found.
    for (std::size_t p = rsrc.file_offset; p + 8 <= img.bytes.size(); p += 4) {
        if (*qx::formats::u32_at(img.bytes, p) == address && *qx::formats::u32_at(img.bytes, p + 4) == 33) {
            entry = p;
            break;
        }
    }
    ASSERT_NE(entry, 0u);

    const std::vector<std::pair<const char*, std::pair<std::uint32_t, std::uint32_t>>> cases{
        {"size past the end", {address, 0xFFFFFFFF}},
        {"size one too many", {address, static_cast<std::uint32_t>(img.bytes.size()) - position + 1}},
        {"address in no section", {0x10, 4}},
        {"address past the last section", {rsrc.virtual_address + 0x10'0000u, 4}},
    };
    for (const auto& [name, fields] : cases) {
        ByteVec bytes = img.bytes;
        poke_u32(bytes, entry, fields.first);
        poke_u32(bytes, entry + 4, fields.second);
        auto patched = Resources::parse(bytes);
        // Parsing still succeeds because the data entry is only checked when it is looked up, and
        // the damage must not affect the neighbour 1/6.
        ASSERT_TRUE(patched) << name;
        EXPECT_FALSE(patched->find(1, 5)) << name;
        EXPECT_TRUE(patched->find(1, 6)) << name;
    }

    // Directory offsets pointing out of the file give nothing.
    EXPECT_TRUE(res->entries(img.bytes.size()).empty());
    // Ten bytes are too few for the 16-byte directory header. The next offset does not fit in 32
    // bits and must not be cut down to a small valid one.
    EXPECT_TRUE(res->entries(img.bytes.size() - 10).empty());
    EXPECT_TRUE(res->entries(std::uint64_t{1} << 40).empty());
}

TEST(Resources, BrokenFilesFailCleanly) {
    // With an alignment of 1 no padding follows the last resource, so even a cut of one byte takes
    // away part of its data.
    const ByteVec file = sample({.file_alignment = 1}).bytes();
    qx::testkit::for_each_truncation(file, [](Bytes prefix) {
        auto res = Resources::parse(prefix);
        if (!res) return;
        // The last resource's data ends the file, so it can no longer be found.
        EXPECT_FALSE(res->find(12, 1)) << prefix.size();
    });
    qx::testkit::for_each_byte_flip(file, [](Bytes changed) {
        auto res = Resources::parse(changed);
        if (!res) return;
        for (auto [t, n] : {std::pair{12u, 1u}, {1u, 5u}, {1u, 6u}, {3u, 1u}}) {
            auto got = res->find(t, n);
            if (got) {
                // A flipped byte may move or resize what is found, so the contents are not
                // compared; the range just has to end inside the file.
                EXPECT_LE(got->data() + got->size(), changed.data() + changed.size());
            }
        }
    });
}

TEST(Resources, SectionsSitWhereTheBuilderSaidBeforeBuilding) {
    // Fixtures place tables by address before the file exists; the headers must agree with those addresses.
    PeBuilder pe({.file_alignment = 0x10});
    const auto text = pe.add_section(".text", blob(0x1234, 1));
    const auto data = pe.add_section(".data", blob(0x10, 2), 0x2500);
    // The addresses are taken before the resource is added and the image built, and adding it must
    // not move the sections already placed.
    const std::uint32_t text_va = pe.virtual_address(text), data_va = pe.virtual_address(data);
    const std::uint32_t text_off = pe.file_offset(text), data_off = pe.file_offset(data);
    pe.add_resource(1, 1, blob(3, 3));
    const auto img = pe.build();
    auto res = Resources::parse(img.bytes);
    ASSERT_TRUE(res) << res.error().to_string();
    ASSERT_EQ(res->sections().size(), 3u);
    // The size is the one in memory, not rounded up to the file alignment of 0x10. For .data it is
    // the requested 0x2500 rather than the 0x10 bytes stored.
    EXPECT_EQ(res->sections()[0], (Resources::Section{text_va, 0x1234, text_off}));
    EXPECT_EQ(res->sections()[1], (Resources::Section{data_va, 0x2500, data_off}));
    EXPECT_EQ(ByteVec(img.bytes.begin() + data_off, img.bytes.begin() + data_off + 0x10), blob(0x10, 2));
    EXPECT_EQ(pe.address_of(data, 4), 0x400000u + data_va + 4);
    EXPECT_EQ(*qx::formats::u32_at(img.bytes, PeBuilder::PE_OFFSET + 52), 0x400000u);  // the image base
}
