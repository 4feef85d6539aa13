/*
 * Builds GUISet files in memory and checks what GuiSet::parse makes of them: whole sets, broken
 * headers, wrong screen spans and damaged bytes. A file starts with four 32-bit words (version,
 * screen count, a word written as 0 here, file size), then one 32-bit offset per screen. A screen
 * is a 16-byte header plus 36-byte elements and must fill the space up to the next offset or the
 * end of the file. Tests that patch a file also patch the size word at 12, so that the size check
 * passes.
 */
#include "qx/formats/gui.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/gui_writer.hpp"
#include "qx/testkit/pe_builder.hpp"

using qx::formats::Element;
using qx::formats::Error;
using qx::formats::GuiSet;
using qx::formats::Reader;
using qx::formats::Screen;
using qx::formats::TextAlign;
using qx::testkit::ByteVec;
using qx::testkit::gui_element;
using qx::testkit::gui_screen;
using qx::testkit::gui_set;
using qx::testkit::LeWriter;
using qx::testkit::poke_u32;

namespace {

// Every field distinct, so a swapped field shows.
Element element_with(std::uint16_t base) {
    Element e;
    // The n-th field in the list, counted from 0, gets 0x0101 * (base + n): base 3 gives x 0x0303
    // and text 0x0E0E. Bases less than 12 apart would repeat values between elements.
    std::uint16_t v = base;
    for (std::uint16_t* f : {&e.x, &e.y, &e.width, &e.height, &e.image, &e.id, &e.extra_a, &e.pressed_image,
                             &e.extra_b, &e.extra_c, &e.picture, &e.text})
        *f = static_cast<std::uint16_t>(0x0101 * v++);
    e.kind = 0xA1;
    e.extra_d = 0xA2;
    e.text_color = 7;
    e.extra_e = 0xA4;
    e.extra_f = 0xDEADBEEF;
    e.align = 0x00000105;
    return e;
}

// Covers screens with two, zero and one elements, with the empty one in the middle of the table.
GuiSet sample() {
    GuiSet set;
    set.screens.push_back({0x11223344, 480, 640, 120, 17, 0x5A5A, {element_with(1), element_with(20)}});
    set.screens.push_back({2, 0, 800, 600, 0, 0, {}});
    set.screens.push_back({3, 12, 160, 200, 9, 1, {element_with(40)}});
    return set;
}

// A header with the given version, screen count and size field, then the raw rest.
ByteVec header(std::uint32_t version, std::uint32_t count, std::uint32_t size,
               std::initializer_list<std::uint32_t> offsets) {
    LeWriter w;
    w.u32(version).u32(count).u32(0).u32(size);
    for (auto o : offsets)
        w.u32(o);
    return w.take();
}

// Any other error comes back as its own text behind a prefix, so a failed comparison prints what
// really happened.
std::string invalid_text(const Error& e) {
    const auto* inv = e.get<Error::Invalid>();
    return inv ? inv->text : "not invalid: " + e.to_string();
}

}  // namespace

TEST(GuiSet, ParsesScreensAndElementsFieldByField) {
    const GuiSet want = sample();
    auto got = GuiSet::parse(gui_set(want));
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(*got, want);
}

TEST(GuiSet, ElementReadsThirtySixBytesInFileOrder) {
    const Element want = element_with(3);
    ByteVec bytes = gui_element(want);
    ASSERT_EQ(bytes.size(), Element::SIZE);
    bytes.push_back(0x99);
    Reader r(bytes);
    auto e = qx::formats::element(r);
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, want);
    EXPECT_EQ(r.pos(), 36u);

    // One byte short: the last field fails and the reader stays put.
    Reader short_r(qx::formats::Bytes(bytes).subspan(0, 35));
    auto bad = qx::formats::element(short_r);
    ASSERT_FALSE(bad);
    // The align word begins at 32 and needs 4 bytes, but a length of 35 leaves only 3.
    EXPECT_EQ(bad.error(), Error::eof(32, 4, 35));
    EXPECT_EQ(short_r.pos(), 0u);
}

TEST(GuiSet, ScreenSpanEndsAtTheNextOffsetInTheTable) {
    // Screen 1 is stored before screen 0, so the span of screen 0 is a wrapped 64-bit difference.
    const Screen s0{5, 1, 2, 3, 4, 6, {element_with(1)}};
    const Screen s1{7, 0, 0, 0, 0, 0, {}};
    LeWriter w;
    // The last three zeros hold the places of the size and the two offsets until the positions are
    // known.
    w.u32(1).u32(2).u32(0).u32(0).u32(0).u32(0);
    const auto off1 = static_cast<std::uint32_t>(w.size());
    w.bytes(gui_screen(s1));
    const auto off0 = static_cast<std::uint32_t>(w.size());
    w.bytes(gui_screen(s0));
    w.set_u32(16, off0);
    w.set_u32(20, off1);
    w.set_u32(12, static_cast<std::uint32_t>(w.size()));
    auto got = GuiSet::parse(w.view());
    ASSERT_FALSE(got);
    // off1 is 24 and off0 is 24 + 16 = 40, so the difference of -16 wraps to 2^64 - 16.
    const std::uint64_t wrapped = std::uint64_t{off1} - std::uint64_t{off0};
    EXPECT_GT(wrapped, 0xFFFF'FFFFu);
    EXPECT_EQ(invalid_text(got.error()), fmt::format("GUISet screen 0: 1 elements do not fill {}", wrapped));
}

// The offset in an expected Eof tells which read failed. The version is judged as soon as its word
// is read: six bytes with version 2 report the version, not the missing count.
TEST(GuiSet, HeaderChecks) {
    struct Case {
        const char* name;
        ByteVec bytes;
        std::string invalid;  // empty: expect `eof`
        Error eof = Error::eof(0, 0, 0);
    };
    ByteVec size99 = header(1, 0, 99, {});
    size99.resize(100);
    ByteVec version2 = header(2, 0, 16, {});
    version2.resize(6);
    ByteVec ten = header(1, 0, 0, {});
    ten.resize(10);
    ByteVec fifteen = header(1, 0, 15, {});
    fifteen.resize(15);
    // The screen starts at 20, so its 4-byte first field just fits into 24 bytes and the 2-byte
    // read after it fails.
    ByteVec screen_cut = header(1, 1, 24, {20});
    screen_cut.resize(24);
    const std::vector<Case> cases{
        {"three bytes", {1, 0, 0}, "", Error::eof(0, 4, 3)},
        {"version 2 in six bytes", version2, "GUISet version 2"},
        {"version 0", header(0, 0, 16, {}), "GUISet version 0"},
        {"ten bytes", ten, "", Error::eof(8, 4, 10)},
        {"fifteen bytes", fifteen, "", Error::eof(12, 4, 15)},
        {"size field 99 of 100", size99, "GUISet size 99 != file size 100"},
        {"offset table past the end", header(1, 2, 20, {20}), "", Error::eof(20, 4, 20)},
        {"screen header past the end", screen_cut, "", Error::eof(24, 2, 24)},
    };
    for (const auto& c : cases) {
        auto got = GuiSet::parse(c.bytes);
        ASSERT_FALSE(got) << c.name;
        if (c.invalid.empty()) {
            EXPECT_EQ(got.error(), c.eof) << c.name << ": " << got.error().to_string();
        } else {
            EXPECT_EQ(invalid_text(got.error()), c.invalid) << c.name;
        }
    }
}

TEST(GuiSet, EmptySetParses) {
    auto got = GuiSet::parse(header(1, 0, 16, {}));
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->screens.empty());
}

TEST(GuiSet, ScreenSpanMustHoldExactlyItsElements) {
    // One screen at 20, right after its offset table, with one element: 72 bytes.
    const Screen s{1, 2, 3, 4, 5, 6, {element_with(9)}};
    ByteVec exact = header(1, 1, 72, {20});
    for (auto b : gui_screen(s))
        exact.push_back(b);
    ASSERT_EQ(exact.size(), 72u);
    auto ok = GuiSet::parse(exact);
    ASSERT_TRUE(ok) << ok.error().to_string();
    ASSERT_EQ(ok->screens.size(), 1u);
    EXPECT_EQ(ok->screens[0], s);

    ByteVec longer = exact;
    longer.push_back(0);
    // The span is now 73 - 20 = 53, while a screen with one element takes 16 + 36 = 52.
    poke_u32(longer, 12, 73);
    auto bad = GuiSet::parse(longer);
    ASSERT_FALSE(bad);
    EXPECT_EQ(invalid_text(bad.error()), "GUISet screen 0: 1 elements do not fill 53");
    EXPECT_EQ(bad.error().to_string(), "invalid data: GUISet screen 0: 1 elements do not fill 53");

    // Two elements claimed in an 80-byte span before the next screen.
    ByteVec two = header(1, 2, 0, {24, 104});
    for (auto b : gui_screen({1, 0, 0, 0, 0, 0, {element_with(1), element_with(2)}}))
        two.push_back(b);
    // Two elements need 16 + 2 * 36 = 88 bytes; cutting at 104 leaves the screen 104 - 24 = 80.
    two.resize(104);
    for (auto b : gui_screen({2, 0, 0, 0, 0, 0, {}}))
        two.push_back(b);
    poke_u32(two, 12, static_cast<std::uint32_t>(two.size()));
    auto short_span = GuiSet::parse(two);
    ASSERT_FALSE(short_span);
    EXPECT_EQ(invalid_text(short_span.error()), "GUISet screen 0: 2 elements do not fill 80");
}

TEST(GuiSet, ElementCountBeyondTheFileFailsWithoutReadingPastIt) {
    // Screen 0 claims 65535 elements and the next offset agrees, but the file ends early.
    const std::uint32_t next = 24 + 16 + 36 * 65535;
    ByteVec bytes = header(1, 2, 0, {24, next});
    LeWriter w(std::move(bytes));
    // The fifth 16-bit value is the element count. It agrees with the span up to the next offset,
    // so only the element reads can notice the end of the file.
    w.u32(1).u16(0).u16(0).u16(0).u16(0).u16(0xFFFF).u16(0);
    w.bytes(gui_element(element_with(1)));
    ByteVec file = w.take();
    poke_u32(file, 12, static_cast<std::uint32_t>(file.size()));
    auto got = GuiSet::parse(file);
    ASSERT_FALSE(got);
    // The file has 24 + 16 + 36 = 76 bytes: the first element is read whole, and the first field
    // of the second fails at 76.
    EXPECT_EQ(got.error(), Error::eof(file.size(), 2, file.size()));
}

TEST(GuiSet, TextAlignmentUsesTheLowByte) {
    const std::vector<std::pair<std::uint32_t, TextAlign>> cases{
        {3, TextAlign::Left},   {259, TextAlign::Left}, {5, TextAlign::Right},     {0x105, TextAlign::Right},
        {0, TextAlign::Center}, {4, TextAlign::Center}, {0x300, TextAlign::Center}};
    for (const auto& [align, want] : cases) {
        Element e;
        e.align = align;
        EXPECT_EQ(e.text_align(), want) << align;
    }
}

// Cuts within the first 16 bytes run out of header words; in longer ones the size word no longer
// equals the length.
TEST(GuiSet, EveryPrefixFails) {
    const ByteVec bytes = gui_set(sample());
    qx::testkit::for_each_truncation(bytes, [](qx::formats::Bytes prefix) {
        auto got = GuiSet::parse(prefix);
        EXPECT_FALSE(got) << prefix.size();
    });
}

// A changed byte may still give a valid set, for example in a coordinate, so success is accepted
// too.
TEST(GuiSet, ChangedBytesNeverCrash) {
    const ByteVec bytes = gui_set(sample());
    qx::testkit::for_each_byte_flip(bytes, [](qx::formats::Bytes changed) {
        auto got = GuiSet::parse(changed);
        if (!got) {
            EXPECT_FALSE(got.error().to_string().empty());
        }
    });
}
