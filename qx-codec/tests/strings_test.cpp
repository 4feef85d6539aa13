#include "qx/codec/strings.hpp"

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
