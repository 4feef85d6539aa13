/*
 * Pins the texts of the formats library's Error: the display form, which to_string and fmt must
 * give alike, and the debug form with variant and field names.
 */
#include "qx/formats/error.hpp"

#include <gtest/gtest.h>

using qx::formats::Error;

TEST(Error, DisplayTextsAreExact) {
    struct Case {
        Error error;
        const char* text;
    };
    // Magic numbers are padded to at least four hex digits, so 0xAB prints as 0x00ab, while wider
    // values keep all their digits.
    const Case cases[] = {
        {Error::eof(6, 4, 8), "unexpected end of data at offset 6 (need 4 bytes, have 8)"},
        {Error::bad_magic(0x4D5A, 0), "bad magic: expected 0x4d5a, found 0x0000"},
        {Error::bad_magic(0x12345678, 0xAB), "bad magic: expected 0x12345678, found 0x00ab"},
        {Error::invalid("entry count 7 exceeds table"), "invalid data: entry count 7 exceeds table"},
        {Error::decompress("input exhausted"), "decompression failed: input exhausted"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.to_string(), c.text);
        EXPECT_EQ(fmt::format("{}", c.error), c.text);
    }
}

TEST(Error, IoIsShownExactlyAsTheWrappedError) {
    const auto code = std::make_error_code(std::errc::no_such_file_or_directory);
    // The system's message differs between platforms, so it is compared with the code's own
    // message, not a literal.
    EXPECT_EQ(Error::io(code).to_string(), code.message());
}

TEST(Error, DebugFormNamesVariantAndFields) {
    EXPECT_EQ(Error::eof(6, 4, 8).debug(), "Eof { offset: 6, need: 4, len: 8 }");
    EXPECT_EQ(Error::bad_magic(1, 2).debug(), "BadMagic { expected: 1, found: 2 }");
    EXPECT_EQ(Error::invalid("x").debug(), "Invalid(\"x\")");
    EXPECT_EQ(Error::decompress("y").debug(), "Decompress(\"y\")");
}
