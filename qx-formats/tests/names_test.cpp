/*
 * Pins down how name lists and tables are recovered from the raw bytes of a Windows executable.
 * The bytes are cut into runs of identifiers; lists are read backwards from a sentinel name and
 * some are split again at a marker, while several tables are records that point at their names by
 * address. Images come from ExeBuilder or, for a whole set of names, from exe_from_names, whose
 * output ExeNames::parse must turn back into the same value. A missing required list is an error
 * with an exact text, but an absent optional table comes back empty.
 */
#include "qx/formats/names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qx/testkit/exe_builder.hpp"
#include "qx/testkit/fixtures.hpp"

using qx::formats::Error;
using qx::formats::ExeNames;
using qx::formats::is_identifier;
using qx::formats::NameList;
using qx::testkit::bytes_of;
using qx::testkit::ByteVec;
using qx::testkit::exe_from_names;
using qx::testkit::ExeBuilder;
using qx::testkit::sample_exe_names;
namespace names = qx::formats::names;

namespace {

// Copies the runs into owned strings, so that a result can be compared with nested literals and
// stays valid after the input bytes are gone.
std::vector<std::vector<std::string>> runs_of(const ByteVec& bytes) {
    const auto runs = names::string_runs(bytes);
    std::vector<std::vector<std::string>> out;
    for (std::size_t i = 0; i < runs.size(); ++i)
        out.emplace_back(runs[i].begin(), runs[i].end());
    return out;
}

// Zeros inside the text survive only if the caller passes a length, as the tables below do with
// std::string(text, n). A bare literal would end at its first zero.
ByteVec raw(std::string_view s) {
    return bytes_of(s);
}

// Required lists only: every optional table left out.
ExeNames required_only() {
    ExeNames n = sample_exe_names();
    // Fields not copied keep their defaults, so this value is also what a parse of an image
    // without the optional tables has to equal.
    ExeNames out;
    out.dummy_jobs = n.dummy_jobs;
    out.veskers = n.veskers;
    out.buildings = n.buildings;
    out.building_builds = n.building_builds;
    out.objects = n.objects;
    out.object_jobs = n.object_jobs;
    out.animals = n.animals;
    out.animal_jobs = n.animal_jobs;
    out.animal_lands = n.animal_lands;
    out.vehicles = n.vehicles;
    out.vehicle_jobs = n.vehicle_jobs;
    out.goods = n.goods;
    out.effects = n.effects;
    out.sounds = n.sounds;
    return out;
}

// Turns success into the text "ok", so a parse that should have failed shows up as a plain text
// mismatch and error() is not asked of a good result.
std::string error_text(const qx::formats::Result<ExeNames>& r) {
    return r ? "ok" : r.error().to_string();
}

}  // namespace

TEST(IsIdentifier, Table) {
    struct Case {
        std::string_view text;
        bool want;
    };
    // The first character must be A to Z; digits and underscores may only follow. "@" and "[" are
    // the ASCII neighbours of A and Z, so a range check that is off by one at either end fails
    // here. The \xC3\x84 row is a letter outside ASCII in UTF-8.
    const Case cases[] = {
        {"A", true},    {"VESKER_NO_VESKER", true},
        {"B_2", true},  {"A__", true},
        {"", false},    {"_A", false},
        {"1A", false},  {"aB", false},
        {"Ab", false},  {"A B", false},
        {"A-B", false}, {"\xC3\x84", false},
        {"Z9", true},   {"@A", false},
        {"[", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_identifier(c.text), c.want) << c.text;
}

// A run goes on over one to four zero bytes and ends at five, at a non-zero byte that is no text,
// or at text that is not an identifier. Such text is dropped but still separates its neighbours:
// A, b_x, C gives two runs, not one run of A and C.
TEST(StringRuns, GapsDecideWhereARunEnds) {
    using Runs = std::vector<std::vector<std::string>>;
    struct Case {
        const char* name;
        std::string bytes;
        Runs want;
    };
    // The lengths count the embedded zeros, so they must change with the text: A, five zeros and B
    // make 7. Literals are broken after \x01 and \x80 because a hex escape would otherwise swallow
    // the B that follows as another hex digit.
    const Case cases[] = {
        {"one to four zeros keep the run",
         std::string("A\0B\0\0C\0\0\0D\0\0\0\0E", 15),
         {{"A", "B", "C", "D", "E"}}},
        {"five zeros end it", std::string("A\0\0\0\0\0B", 7), {{"A"}, {"B"}}},
        {"a non-zero gap byte ends it",
         std::string("A\0\x01"
                     "B\x01"
                     "C",
                     6),
         {{"A"}, {"B"}, {"C"}}},
        {"lower case ends it and is dropped", std::string("A\0b_x\0C", 7), {{"A"}, {"C"}}},
        {"text with a space is dropped", std::string("A\0NO NAME\0C\0D", 13), {{"A"}, {"C", "D"}}},
        {"leading gap", std::string("\0\0A\0B", 5), {{"A", "B"}}},
        {"nothing printable", std::string("\0\x01\x02", 3), {}},
        {"empty", "", {}},
        {"high bytes are gaps",
         std::string("A\x80"
                     "B",
                     3),
         {{"A"}, {"B"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runs_of(raw(c.bytes)), c.want) << c.name;
}

// The list starts with the sentinel and continues towards lower offsets, so it comes out in the
// reverse of file order: B_X, B_Y, B_NO_B in the bytes becomes B_NO_B, B_Y, B_X. C_Z ends the walk
// because it lacks the prefix B_.
TEST(EnumList, WalksBackFromTheSentinelWhileThePrefixHolds) {
    // The sentinel occurs twice. The expected list comes from the first copy; the second one heads
    // its own run and would give only itself, since B_Q lies after it and the walk goes backwards.
    const ByteVec bytes = raw(std::string("C_Z\0B_X\0B_Y\0B_NO_B\0A\0\0\0\0\0\0B_NO_B\0B_Q", 36));
    const auto runs = names::string_runs(bytes);
    EXPECT_EQ(names::enum_list(runs, "B_NO_B", "B_"), (NameList{"B_NO_B", "B_Y", "B_X"}));
    EXPECT_EQ(names::enum_list(runs, "C_Z", "C_"), (NameList{"C_Z"}));
    // A sentinel that is found but does not carry the prefix gives an empty list, which is a
    // success. Only a sentinel that is nowhere in the runs, as below, is an error.
    EXPECT_EQ(names::enum_list(runs, "B_NO_B", "X_"), NameList{});  // the sentinel itself must match too
    const auto missing = names::enum_list(runs, "D_NO_D", "D_");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), Error::invalid("name table 'D_NO_D' not found in executable"));
}

// The marker is not consumed: it becomes the first name of the second list, and with a repeated
// marker the first copy decides. P, Q, Q split at Q gives P and then Q, Q. A marker in first place
// leaves the front list empty without an error.
TEST(SplitAt, Table) {
    struct Case {
        NameList list;
        std::string marker;
        NameList before;
        NameList after;
    };
    const Case cases[] = {
        {{"P", "Q", "R"}, "Q", {"P"}, {"Q", "R"}},
        {{"P", "Q", "R"}, "P", {}, {"P", "Q", "R"}},
        {{"P", "Q", "R"}, "R", {"P", "Q"}, {"R"}},
        {{"P", "Q", "Q"}, "Q", {"P"}, {"Q", "Q"}},
    };
    for (const auto& c : cases) {
        auto parts = names::split_at(c.list, c.marker);
        ASSERT_TRUE(parts) << c.marker;
        EXPECT_EQ(parts->first, c.before) << c.marker;
        EXPECT_EQ(parts->second, c.after) << c.marker;
    }
    const auto missing = names::split_at({"P"}, "X_NO_X");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), Error::invalid("marker 'X_NO_X' missing"));
}

TEST(ExeNames, ReadsEveryListAndTable) {
    const ExeNames want = sample_exe_names();
    auto got = ExeNames::parse(exe_from_names(want));
    ASSERT_TRUE(got) << got.error().to_string();
    // The single fields are compared before the whole value so that a failure points at the table
    // concerned. The last comparison also covers the fields not listed here, such as veskers and
    // goods.
    EXPECT_EQ(got->dummy_jobs, want.dummy_jobs);
    EXPECT_EQ(got->buildings, want.buildings);
    EXPECT_EQ(got->building_builds, want.building_builds);
    EXPECT_EQ(got->animal_jobs, want.animal_jobs);
    EXPECT_EQ(got->animal_lands, want.animal_lands);
    EXPECT_EQ(got->sound_variants, want.sound_variants);
    // The sample holds exactly the smallest accepted number of entries, so a stricter length check
    // in the parser would make this test fail.
    EXPECT_EQ(got->spiral.size(), qx::formats::spiral::MIN_ENTRIES);
    EXPECT_EQ(got->area_counts, want.area_counts);
    EXPECT_EQ(got->vesker_classes, want.vesker_classes);
    EXPECT_EQ(got->dark_objects, want.dark_objects);
    EXPECT_EQ(got->text_keys, want.text_keys);
    EXPECT_EQ(got->dlg_minimap_table, want.dlg_minimap_table);
    EXPECT_EQ(*got, want);
}

// Absent optional tables must neither fail the parse nor leave anything behind in their fields.
TEST(ExeNames, OptionalTablesAreEmptyWhenAbsent) {
    const ExeNames want = required_only();
    auto got = ExeNames::parse(exe_from_names(want));
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(*got, want);
}

// The inputs are a wrong second byte, no bytes at all, half a signature and the two letters
// swapped. They must give the signature error rather than a complaint about a missing name, and
// the short ones must not be read past their end.
TEST(ExeNames, RefusesWhatIsNoWindowsExecutableBeforeSearching) {
    ByteVec exe = exe_from_names(sample_exe_names());
    exe[1] = 'X';
    for (const ByteVec& bytes : {exe, ByteVec{}, ByteVec{'M'}, ByteVec{'Z', 'M'}}) {
        auto r = ExeNames::parse(bytes);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), Error::invalid("not a Windows executable"));
    }
    // Two bytes are enough to pass the signature check. The error then comes from the search for
    // the first list, so a file with nothing after the signature is reported by its missing name.
    auto bare = ExeNames::parse(ByteVec{'M', 'Z'});
    ASSERT_FALSE(bare);
    EXPECT_EQ(bare.error(), Error::invalid("name table 'DUMMY_NONE' not found in executable"));
}

TEST(ExeNames, MissingSentinelsAndMarkersNameWhatIsMissing) {
    struct Case {
        const char* name;
        // A pointer to member lets a row choose which list of the fresh sample is damaged, so one
        // loop serves lists and split-off parts alike.
        NameList ExeNames::*list;
        std::string drop;
        std::string want;
    };
    const auto not_found = [](std::string_view s) {
        return fmt::format("invalid data: name table '{}' not found in executable", s);
    };
    const auto marker = [](std::string_view s) {
        return fmt::format("invalid data: marker '{}' missing", s);
    };
    // Two messages occur because lists are found in two ways. A list with its own sentinel fails
    // in the search, "not found in executable". Builds, jobs and lands are cut out of a longer
    // list with the same prefix, so there the search succeeds and the split reports "marker
    // missing". BUILDING_NO_BUILDING_BUILD, for example, also starts with BUILDING_.
    const Case cases[] = {
        {"dummy", &ExeNames::dummy_jobs, "DUMMY_NONE", not_found("DUMMY_NONE")},
        {"veskers", &ExeNames::veskers, "VESKER_NO_VESKER", not_found("VESKER_NO_VESKER")},
        {"buildings", &ExeNames::buildings, "BUILDING_NO_BUILDING", not_found("BUILDING_NO_BUILDING")},
        {"building builds", &ExeNames::building_builds, "BUILDING_NO_BUILDING_BUILD",
         marker("BUILDING_NO_BUILDING_BUILD")},
        {"objects", &ExeNames::objects, "OBJECT_NO_OBJECT", not_found("OBJECT_NO_OBJECT")},
        {"object jobs", &ExeNames::object_jobs, "OBJECT_NO_OBJECT_NOTHING",
         marker("OBJECT_NO_OBJECT_NOTHING")},
        {"animals", &ExeNames::animals, "ANIMAL_NO_ANIMAL", not_found("ANIMAL_NO_ANIMAL")},
        {"animal jobs", &ExeNames::animal_jobs, "ANIMAL_NO_ANIMAL_WALK", marker("ANIMAL_NO_ANIMAL_WALK")},
        {"animal lands", &ExeNames::animal_lands, "ANIMAL_LAND_NONE", marker("ANIMAL_LAND_NONE")},
        {"vehicles", &ExeNames::vehicles, "VEHICLE_NO_VEHICLE", not_found("VEHICLE_NO_VEHICLE")},
        {"vehicle jobs", &ExeNames::vehicle_jobs, "VEHICLE_NO_VEHICLE_NOTHING",
         marker("VEHICLE_NO_VEHICLE_NOTHING")},
        {"goods", &ExeNames::goods, "GOOD_NO_GOOD", not_found("GOOD_NO_GOOD")},
        {"effects", &ExeNames::effects, "EFFECT_NO_EFFECT", not_found("EFFECT_NO_EFFECT")},
        {"sounds", &ExeNames::sounds, "SOUND_NO_SOUND", not_found("SOUND_NO_SOUND")},
    };
    for (const auto& c : cases) {
        ExeNames n = sample_exe_names();
        auto& list = n.*c.list;
        // Only the sentinel or marker goes; the other names of the list are still written to the
        // image. Names with the right prefix are therefore not enough to make a list.
        std::erase(list, c.drop);
        EXPECT_EQ(error_text(ExeNames::parse(exe_from_names(n))), c.want) << c.name;
    }
    // The first failure in list order is the one reported.
    ExeNames n = sample_exe_names();
    std::erase(n.sounds, "SOUND_NO_SOUND");
    std::erase(n.veskers, "VESKER_NO_VESKER");
    EXPECT_EQ(error_text(ExeNames::parse(exe_from_names(n))), not_found("VESKER_NO_VESKER"));
}

TEST(ExeNames, ListsStopAtTheFirstNameWithoutThePrefix) {
    ExeNames n = required_only();
    // GOOD_STONE has the right prefix but lies beyond OTHER_NAME, and it must be lost. The walk
    // ends at the first foreign name instead of skipping it.
    n.goods = {"GOOD_NO_GOOD", "GOOD_WOOD", "OTHER_NAME", "GOOD_STONE"};
    auto got = ExeNames::parse(exe_from_names(n));
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(got->goods, (NameList{"GOOD_NO_GOOD", "GOOD_WOOD"}));
}

// A table whose length does not fit the sounds counts as absent: the parse still succeeds and the
// field is empty, with no partial table of two records.
TEST(ExeNames, SoundVariantsNeedOneRecordPerSound) {
    ExeNames n = required_only();
    n.sound_variants = {{0, 1}, {1, 2}};  // three sounds, two records
    auto got = ExeNames::parse(exe_from_names(n));
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->sound_variants.empty());
}

TEST(AddressMap, MapsFileOffsetsAndAddressesThroughTheSections) {
    ExeBuilder exe;
    // Both sections get 0x300 bytes so that the probe at 0x123 lies well inside them.
    const ByteVec filler(0x300, 0x11);
    exe.append(ExeBuilder::Section::Text, filler);
    exe.append(ExeBuilder::Section::Rdata, filler);
    const auto image = exe.image();
    const auto map = names::AddressMap::read(image.bytes);
    ASSERT_TRUE(map);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& s = image.sections[i];
        // An address is the image base 0x400000 plus the section's virtual address plus the
        // distance into the section; a file offset has the same distance added to the section's
        // file offset. The map must convert both ways.
        const std::uint32_t address = 0x400000 + s.virtual_address + 0x123;
        EXPECT_EQ(map->address_of(s.file_offset + 0x123), std::uint64_t{address}) << i;
        EXPECT_EQ(map->offset_of(address), std::size_t{s.file_offset + 0x123}) << i;
    }
    EXPECT_FALSE(map->address_of(0x10));     // inside the headers
    EXPECT_FALSE(map->offset_of(0x3FFFFF));  // below the image base
    // 0x10000 beyond the start of the third section is past its end, so no section holds the
    // address.
    EXPECT_FALSE(map->offset_of(0x400000 + image.sections[2].virtual_address + 0x10000));

    ByteVec no_sections = image.bytes;
    // The 16-bit section count sits 6 bytes after the start of the PE signature. With a count of
    // zero nothing could be mapped, and read gives no map at all rather than an empty one.
    qx::testkit::poke_u16(no_sections, qx::testkit::PeBuilder::PE_OFFSET + 6, 0);
    EXPECT_FALSE(names::AddressMap::read(no_sections));
    ByteVec far_header = image.bytes;
    // The field at 0x3C holds the offset of the PE header. Only 55 bytes remain from there, one
    // fewer than the 56 needed to reach the end of the four-byte image base at +52.
    qx::testkit::poke_u32(far_header, 0x3C, static_cast<std::uint32_t>(far_header.size() - 55));
    EXPECT_FALSE(names::AddressMap::read(far_header));
    // The field at 0x3C takes up bytes 60 to 63, so an input of 63 bytes ends inside it.
    EXPECT_FALSE(names::AddressMap::read(ByteVec(63, 0)));
    ByteVec many = image.bytes;
    // 65535 headers of 40 bytes need about 2.6 MB, far more than this image holds.
    qx::testkit::poke_u16(many, qx::testkit::PeBuilder::PE_OFFSET + 6, 0xFFFF);
    EXPECT_FALSE(names::AddressMap::read(many));
}

// A record is a 32-bit index followed by the address of a name, and indexes count up from 0. In
// the broken rows only the third record is bad, and the two before it must survive: a bad record
// ends the table but does not void it.
TEST(TextKeys, RecordsRunWhileIndexAddressAndNameHold) {
    using S = ExeBuilder::Section;
    struct Case {
        const char* name;
        int breaker;  // 0 none, 1 wrong index, 2 lower-case name, 3 address below the image base
        NameList want;
    };
    const Case cases[] = {
        {"all", 0, {"AO_BONUS_BRIEFING_01", "KEY_B", "KEY_C"}},
        {"index out of order", 1, {"AO_BONUS_BRIEFING_01", "KEY_B"}},
        {"name not an identifier", 2, {"AO_BONUS_BRIEFING_01", "KEY_B"}},
        {"address below the image base", 3, {"AO_BONUS_BRIEFING_01", "KEY_B"}},
    };
    for (const auto& c : cases) {
        ExeBuilder exe;
        const auto a = exe.name("AO_BONUS_BRIEFING_01");
        const auto b = exe.name("KEY_B");
        // The lower-case name is stored properly and its address is valid, so only the identifier
        // check can end the table in that row.
        const auto third = exe.name(c.breaker == 2 ? "key_c" : "KEY_C");
        exe.align(S::Data, 4);
        exe.u32(S::Data, 0);
        exe.pointer(S::Data, a);
        exe.u32(S::Data, 1);
        exe.pointer(S::Data, b);
        // Index 3 stands where 2 is due, while the name and its address are good.
        exe.u32(S::Data, c.breaker == 1 ? 3 : 2);
        if (c.breaker == 3)
            exe.u32(S::Data, 0x1000);
        else
            exe.pointer(S::Data, third);
        EXPECT_EQ(names::text_key_table(exe.build()), c.want) << c.name;
    }
}

// Here the fault reaches further than in the rows above: a name that runs into the end of the file
// voids the whole table, including the good first record.
TEST(TextKeys, AnUnterminatedNameMakesTheTableAbsent) {
    using S = ExeBuilder::Section;
    qx::testkit::PeBuilder::Options tight;
    tight.file_alignment = 4;  // the last section ends the file, its records still 4-byte aligned
    for (const bool terminated : {true, false}) {
        ExeBuilder exe(tight);
        const auto a = exe.name("AO_BONUS_BRIEFING_01");
        exe.u32(S::Data, 0);
        exe.pointer(S::Data, a);
        exe.u32(S::Data, 1);
        // The name is placed directly behind this pointer. The size is taken before the pointer's
        // own four bytes are written, hence the + 4.
        exe.pointer(S::Data, {S::Data, exe.size(S::Data) + 4});
        // TAIL is four bytes long, so at an alignment of 4 no padding zero follows that could pass
        // for a terminator. The explicit length 5 is needed to keep the zero in the other variant.
        exe.append(S::Data, bytes_of(terminated ? std::string_view("TAIL\0", 5) : "TAIL"));
        const NameList want = terminated ? NameList{"AO_BONUS_BRIEFING_01", "TAIL"} : NameList{};
        EXPECT_EQ(names::text_key_table(exe.build()), want) << terminated;
    }
}

// A record is a name address, a 32-bit word that must be zero, and a double, 16 bytes together.
// The value must be a whole number strictly between minus and plus one million: 999999 passes, 1e6
// does not.
TEST(ConstTable, RecordsRunWhileNameAndIntegerValueHold) {
    using S = ExeBuilder::Section;
    struct Case {
        const char* name;
        double second;  // value of the second record
        std::uint32_t second_pad = 0;
        std::size_t want;
    };
    const Case cases[] = {
        {"integers", -42, 0, 3},      {"fraction", 1.5, 0, 1},           {"one million", 1e6, 0, 1},
        {"just below", 999999, 0, 3}, {"minus one million", -1e6, 0, 1}, {"not a number", std::nan(""), 0, 1},
        {"second word set", 7, 1, 1},
    };
    for (const auto& c : cases) {
        ExeBuilder exe;
        const auto n0 = exe.name("DLG_MINIMAP");
        const auto n1 = exe.name("DLG_MINIMAP_A");
        const auto n2 = exe.name("DLG_MINIMAP_B");
        exe.align(S::Data, 4);
        exe.pointer(S::Data, n0);
        exe.u32(S::Data, 0);
        exe.f64(S::Data, 5);
        exe.pointer(S::Data, n1);
        exe.u32(S::Data, c.second_pad);
        exe.f64(S::Data, c.second);
        // The third record is good in every row. A bad second record must therefore give a size of
        // 1, not 2, which shows that reading stops there instead of skipping it.
        exe.pointer(S::Data, n2);
        exe.u32(S::Data, 0);
        exe.f64(S::Data, 6);
        const auto table = names::const_table(exe.build(), "DLG_MINIMAP");
        ASSERT_EQ(table.size(), c.want) << c.name;
        EXPECT_EQ(table[0], (std::pair<std::string, std::int32_t>{"DLG_MINIMAP", 5})) << c.name;
        // With a bad second record table[1] does not exist, and casting a NaN or out-of-range
        // double to an integer would be undefined behaviour.
        if (c.want == 3) {
            EXPECT_EQ(table[1].second, static_cast<std::int32_t>(c.second)) << c.name;
        }
    }
}

TEST(ConstTable, FirstRecordNeedsAnIntegerValue) {
    using S = ExeBuilder::Section;
    ExeBuilder exe;
    const auto n0 = exe.name("BUILDING_BASIC");
    exe.align(S::Data, 4);
    exe.pointer(S::Data, n0);
    exe.u32(S::Data, 0);
    exe.f64(S::Data, 0.25);
    // The table is looked up by the name of its first record. If that record has a fraction as its
    // value, the result is empty, just as for a name that occurs nowhere in the image.
    EXPECT_TRUE(names::const_table(exe.build(), "BUILDING_BASIC").empty());
    EXPECT_TRUE(names::const_table(exe.build(), "DLG_NOCOMMAND").empty());
}

TEST(DarkObjects, NeedFourDarkRecordsAndStopAtTheFirstBadOne) {
    // Records refer to this list by position, 0 to 4. Positions 2, 3 and 4 count as dark; the bare
    // "DARK" at 2 shows that the word is enough, without the OBJECT_ prefix.
    const NameList objects{"OBJECT_NO_OBJECT", "OBJECT_TREE", "DARK", "OBJECT_DARK_A", "OBJECT_DARK_B"};
    using Records = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    using Pairs = std::vector<std::pair<std::uint16_t, std::uint16_t>>;
    struct Case {
        const char* name;
        Records records;
        Pairs want;
    };
    // The first four records identify the table, so they must have keys in order and dark objects,
    // or the result is empty. Later ones only need both numbers inside the list: {2, 1} is kept
    // although its key goes back and object 1 is a tree, while {4, 9} and {5, 2} end the table.
    const Case cases[] = {
        {"four", {{1, 2}, {2, 3}, {3, 4}, {4, 2}}, {{1, 2}, {2, 3}, {3, 4}, {4, 2}}},
        {"more after the four",
         {{1, 2}, {2, 3}, {3, 4}, {4, 2}, {2, 1}, {4, 9}},
         {{1, 2}, {2, 3}, {3, 4}, {4, 2}, {2, 1}}},
        {"object not dark", {{1, 2}, {2, 1}, {3, 4}, {4, 2}}, {}},
        {"keys out of order", {{1, 2}, {3, 3}, {2, 4}, {4, 2}}, {}},
        {"object past the list", {{1, 2}, {2, 3}, {3, 5}, {4, 2}}, {}},
        {"key past the list stops",
         {{1, 2}, {2, 3}, {3, 4}, {4, 2}, {5, 2}},
         {{1, 2}, {2, 3}, {3, 4}, {4, 2}}},
    };
    for (const auto& c : cases) {
        ExeBuilder exe;
        exe.dark_objects(c.records);
        EXPECT_EQ(names::dark_object_table(exe.build(), objects), c.want) << c.name;
    }
}

TEST(ExeNames, EveryPrefixAndByteFlipParsesOrFailsCleanly) {
    ExeNames small = sample_exe_names();
    // Without the spiral tables the image is smaller, which matters because the number of parses
    // below grows with its size.
    small.spiral.clear();
    small.spiral_rings.clear();
    const ByteVec exe = exe_from_names(small);
    const auto check = [](qx::formats::Bytes b) {
        auto r = ExeNames::parse(b);
        if (!r) {
            // Damaged input may still parse, and that is accepted. If it fails, the error must be
            // of the Invalid kind; an end-of-data error must not get through to the caller.
            EXPECT_TRUE(r.error().is<Error::Invalid>());
        }
    };
    // Lengths up to 256 are tried one by one, longer ones in steps of 7.
    for (std::size_t n = 0; n < exe.size(); n += (n < 256 ? 1 : 7))
        check(qx::formats::Bytes(exe).first(n));
    for (std::size_t i = 0; i < exe.size(); i += 3) {
        ByteVec flipped = exe;
        // The offset moves in steps of 3, which shares no factor with 8, so the flipped bit passes
        // through all eight positions: 0, 3, 6, 1, 4, 7, 2, 5. The 0xFF written afterwards
        // replaces the flipped byte.
        flipped[i] ^= static_cast<std::uint8_t>(1u << (i % 8));
        check(flipped);
        flipped[i] = 0xFF;
        check(flipped);
    }
}
