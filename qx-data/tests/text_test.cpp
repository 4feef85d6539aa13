/*
 * Exercises the text helpers: lossy UTF-8 decoding, trimming and strict integer parsing. Larger
 * input sets sit in tables that a loop feeds through one call each, while single cases are checked
 * inline. The tests share no state, so they can run in any order.
 */
#include "text.hpp"

#include <gtest/gtest.h>

#include "qx/testkit/fixtures.hpp"

namespace text = qx::data::text;
using qx::testkit::bytes_of;

// EF BF BD is U+FFFD, the replacement character. A truncated but so far valid sequence collapses
// into one: E2 82 gives a single mark. In E0 80 80 the second byte may not follow E0, so each of
// the three bytes gets its own.
TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // The literal after \xFF is split because a hex escape takes in every hex digit that follows,
    // and b is one.
    const Case cases[] = {
        {"plain", "plain"},
        {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},  // 2, 3 and 4 bytes
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},                                                                     // never a lead byte
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong lead
        {"\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong 3 bytes
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {"\xE2\x82"
         "x",
         "\xEF\xBF\xBD"
         "x"},                             // cut short
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},  // cut at the end
        {"\x80", "\xEF\xBF\xBD"},          // lone continuation
    };
    for (const auto& c : cases) {
        // PrintToString escapes the malformed bytes, which keeps a failure message readable.
        EXPECT_EQ(text::utf8_lossy(bytes_of(c.in)), c.out) << testing::PrintToString(c.in);
    }
}

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
    EXPECT_EQ(text::trim(" \t\r\n x y \n"), "x y");
    EXPECT_EQ(text::trim("\xC2\xA0"
                         "x"
                         "\xE3\x80\x80"),
              "x");                                 // no-break space, ideographic space
    EXPECT_EQ(text::trim("\xC3\xA4"), "\xC3\xA4");  // a letter is kept
    EXPECT_EQ(text::trim("   "), "");
    EXPECT_EQ(text::trim(""), "");
    // Trimming stops at the first character outside the set, so the space in front of the vertical
    // tab survives too.
    EXPECT_EQ(text::trim_ascii("\f\r\n\t x \v"), "x \v");  // vertical tab is not among the five
}

TEST(ParseInt, AcceptsOptionalSignAndDigitsWithinRange) {
    struct Case {
        std::string_view in;
        std::optional<std::int32_t> out;
    };
    // The sign may appear once and needs a digit after it. Blanks are refused here, so a caller
    // with padded text has to trim first. The minimum is written as a subtraction because
    // 2147483648 does not fit a 32-bit int literal.
    const Case cases[] = {
        {"0", 0},
        {"+7", 7},
        {"-5", -5},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"1.5", std::nullopt},
        {"12a", std::nullopt},
        {" 1", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::parse_i32(c.in), c.out) << c.in;

    // The magnitude here is one more than the int64 maximum, so parsing it as a positive value and
    // negating afterwards would reject a valid number.
    EXPECT_EQ(text::parse_i64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(text::parse_i64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(text::parse_i64("9223372036854775808"), std::nullopt);
    EXPECT_EQ(text::parse_i64("4294967295"), 4294967295);
}
