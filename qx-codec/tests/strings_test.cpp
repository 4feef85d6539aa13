#include "qx/codec/strings.hpp"

#include <string>

#include "qx/codec/text.hpp"

#include <gtest/gtest.h>

namespace codec = qx::codec;

TEST(Trim, UnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        std::string_view in, want;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n\v\f x y \n", "x y"},
        {"\u00A0\u3000x\u2028\u0085", "x"},
        {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero width space is no White_Space
        {"\xC3\xA4", "\xC3\xA4"},            // a letter ending in a continuation byte
        {"x\xE2\x80", "x\xE2\x80"},          // a cut-off sequence is kept
        {"\xA0x\xA0", "\xA0x\xA0"},          // a lone continuation byte is no white space
        {"\u2000\u2000", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(codec::trim(c.in), c.want) << testing::PrintToString(c.in);
}

TEST(AsciiCase, OnlyAToZChange) {
    EXPECT_EQ(codec::ascii_lower("Gfx/0.GIL \xC3\x84@[`{"), "gfx/0.gil \xC3\x84@[`{");
    EXPECT_TRUE(codec::ascii_iequal("GFX.lib", "gfx.LIB"));
    EXPECT_FALSE(codec::ascii_iequal("gfx.lib", "gfx.li"));
    EXPECT_FALSE(codec::ascii_iequal("\xC3\x84", "\xC3\xA4"));
    EXPECT_FALSE(codec::ascii_iequal("@", "`"));
}

// The one UTF-8 decoder every component uses: strict decoding says where no character starts, the lenient
// walk turns each such byte into U+FFFD, and encoding gives back the bytes it read.
TEST(Utf8, DecodesStrictlyAndWalksLeniently) {
    struct Case {
        std::string_view bytes;
        char32_t code;
        std::size_t length;
    };
    const Case cases[] = {
        {"A", U'A', 1},
        {"\xc3\xa4", U'\u00e4', 2},
        {"\xe2\x82\xac", U'\u20ac', 3},
        {"\xf0\x9f\x98\x80", U'\U0001F600', 4},
        {"\xc0\x80", 0, 0},          // overlong
        {"\xed\xa0\x80", 0, 0},      // surrogate
        {"\xf4\x90\x80\x80", 0, 0},  // above U+10FFFF
        {"\xe2\x82", 0, 0},          // cut off
        {"\x80", 0, 0},              // stray continuation
    };
    for (const Case& c : cases) {
        const qx::codec::Utf8Char got = qx::codec::utf8_decode(c.bytes, 0);
        EXPECT_EQ(got.code, c.code) << qx::codec::show_string(c.bytes);
        EXPECT_EQ(got.length, c.length) << qx::codec::show_string(c.bytes);
        if (c.length != 0) {
            std::string back;
            qx::codec::utf8_append(back, got.code);
            EXPECT_EQ(back, c.bytes);
        }
    }
    const std::string_view broken = "a\xe2\x82z\xff";
    std::u32string walked;
    for (std::size_t at = 0; at < broken.size();)
        walked += qx::codec::utf8_next_lenient(broken, at);
    EXPECT_EQ(walked, U"a\uFFFD\uFFFDz\uFFFD");
}
