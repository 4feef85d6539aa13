/*
 * Feeds short texts to parse and checks the sections and entries that come back, in the order of
 * the text. A Section built by hand then checks the lookups apart from the parser. The last test
 * cuts and alters a sample to show that damaged input still gives a bounded result.
 */
#include "qx/data/cfg.hpp"

#include <gtest/gtest.h>

#include "qx/testkit/fixtures.hpp"

using qx::data::cfg::parse;
using qx::data::cfg::Section;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

}  // namespace

TEST(CfgParse, SectionsAndEntriesInFileOrder) {
    // A ';' cuts the line before it is split at '=', so g;=3 shrinks to a bare g and gives no
    // entry. Angle brackets are stripped as a wrapper, so <<x>> gives x while >y< stays. [SECOND
    // opens a section even without its closing bracket.
    const auto sections = parse(
        "orphan=1\n"
        "[ FIRST ] ; comment\n"
        "a = 1 ; trailing comment\n"
        "b=<value>\n"
        "c=<<x>>\n"
        "d=>y<\n"
        "e=\n"
        "; f=2\n"
        "g;=3\n"
        "no equals sign\n"
        "\n"
        "[SECOND\n"
        "a=x\n"
        "a=2\n"
        "[FIRST]tail ignored\n"
        "h = p=q\n"
        "last=9");
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].name, "FIRST");
    EXPECT_EQ(sections[0].entries,
              (Entries{{"a", "1"}, {"b", "value"}, {"c", "x"}, {"d", ">y<"}, {"e", ""}}));
    EXPECT_EQ(sections[1].name, "SECOND");
    EXPECT_EQ(sections[1].entries, (Entries{{"a", "x"}, {"a", "2"}}));
    // A repeated header opens a new section instead of adding to the first.
    EXPECT_EQ(sections[2].name, "FIRST");
    EXPECT_EQ(sections[2].entries, (Entries{{"h", "p=q"}, {"last", "9"}}));
}

TEST(CfgParse, WithoutHeaderEverythingIsDropped) {
    EXPECT_TRUE(parse("a=1\nb=2\n").empty());
    EXPECT_TRUE(parse("").empty());
}

TEST(CfgParse, LineBreaks) {
    const std::string lf = "[S]\na=1\nb=2\n";
    const std::string crlf = "[S]\r\na=1\r\nb=2\r\n";
    EXPECT_EQ(parse(lf), parse(crlf));
    // A lone carriage return does not end a line.
    const auto lone = parse("[S]\ra=1\nb=2");
    // The first line is the whole of [S]\ra=1; text after the bracket is ignored, so a is lost.
    ASSERT_EQ(lone.size(), 1u);
    EXPECT_EQ(lone[0].name, "S");
    EXPECT_EQ(lone[0].entries, (Entries{{"b", "2"}}));
}

TEST(CfgSection, GetAndIntUseTheFirstEntry) {
    const Section s{.name = "S",
                    .entries = {{"n", "x"},
                                {"n", "5"},
                                {"m", "-5"},
                                {"e", ""},
                                {"big", "2147483648"},
                                {"plus", "+"},
                                {"minus", "-"},
                                {"frac", "1.5"},
                                {"p", "+12"}}};
    EXPECT_EQ(s.get("n"), "x");
    EXPECT_EQ(s.get("N"), std::nullopt);
    EXPECT_EQ(s.get("e"), "");
    struct Case {
        std::string_view key;
        std::int32_t value;
    };
    // n gives 0 because its first entry is x and the later 5 is not tried. 2147483648 is one above
    // the int32 maximum, and 1.5 is refused whole instead of read as 1.
    const Case cases[] = {{"n", 0},     {"m", -5},   {"e", 0},  {"big", 0},    {"plus", 0},
                          {"minus", 0}, {"frac", 0}, {"p", 12}, {"missing", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(s.int_(c.key), c.value) << c.key;
    EXPECT_EQ(s.clone(), s);
}

TEST(CfgSweeps, CutsAndByteFlipsNeverFail) {
    constexpr std::string_view SAMPLE = "[A]\r\nx = <1> ; c\r\n[B ]\ny=2\nz\n";
    const auto full = parse(SAMPLE);
    qx::testkit::for_each_truncation(qx::testkit::bytes_of(SAMPLE), [&](std::span<const std::uint8_t> bytes) {
        const auto sections =
            parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        // The last section may be cut short, so the loop below leaves it out.
        ASSERT_LE(sections.size(), full.size());
        // Whole lines parse as they do in the full text.
        for (std::size_t i = 0; i + 1 < sections.size(); ++i)
            EXPECT_EQ(sections[i], full[i]);
    });
    qx::testkit::for_each_byte_flip(qx::testkit::bytes_of(SAMPLE), [](std::span<const std::uint8_t> bytes) {
        const auto sections =
            parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        EXPECT_LE(sections.size(), 3u);
    });
}
