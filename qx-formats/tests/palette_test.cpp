/*
 * Checks the decoding of 16-bit palette files into 8-bit colours. Files built in memory go through
 * Palette::parse_16bit, whose flag chooses between the 565 and 555 layouts; the tests fix the
 * widening, the header skip and the rule that short input gives fewer colours instead of an error.
 */
#include "qx/formats/palette.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/sprite_writer.hpp"

using qx::formats::Palette;
using qx::formats::Rgba;

TEST(Palette, WidensEachChannelByRepeatingItsTopBits) {
    struct Case {
        std::uint16_t v;
        bool rgb565;
        Rgba want;
    };
    // 0x8410 in 565 has red 16 of 31 and green 32 of 63: 16 becomes 128 + 4 = 132, and 32 becomes
    // 128 + 2 = 130. In 555 the top bit is ignored, so 0x8000 is black.
    const Case cases[] = {
        {0xF800, true, {255, 0, 0, 255}},     {0x07E0, true, {0, 255, 0, 255}},
        {0x001F, true, {0, 0, 255, 255}},     {0x0821, true, {8, 4, 8, 255}},
        {0x8410, true, {132, 130, 132, 255}}, {0x7C00, false, {255, 0, 0, 255}},
        {0x03E0, false, {0, 255, 0, 255}},    {0x8000, false, {0, 0, 0, 255}},
        {0x0421, false, {8, 8, 8, 255}},      {0xFFFF, false, {255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.v << (c.rgb565 ? " 565" : " 555"));
        const std::uint16_t colours[] = {c.v};
        auto p = Palette::parse_16bit(qx::testkit::palette_file(colours), c.rgb565);
        ASSERT_TRUE(p);
        ASSERT_EQ(p->colors.size(), 1u);
        EXPECT_EQ(p->colors[0], c.want);
    }
}

TEST(Palette, SkipsTheHeaderAndIgnoresAnOddTrailingByte) {
    const std::uint16_t colours[] = {0xFFFF, 0x0000, 0xF800};
    auto bytes = qx::testkit::palette_file(colours);
    bytes[0] = 0xFF;  // header content is never read
    bytes.push_back(0xFF);
    auto p = Palette::parse_16bit(bytes, true);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->colors.size(), 3u);
    EXPECT_EQ(p->colors[1], (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(p->colors[2], (Rgba{255, 0, 0, 255}));
}

TEST(Palette, NoInputFails) {
    // Every length from empty to a few colours, header cut short included.
    for (std::size_t n = 0; n < 26; ++n) {
        auto p = Palette::parse_16bit(std::vector<std::uint8_t>(n, 0xAB), n % 2 == 0);
        ASSERT_TRUE(p) << n;
        // The header takes 20 bytes and a colour two, so 25 bytes give two colours. The test for n
        // < 20 also keeps the unsigned subtraction from wrapping.
        EXPECT_EQ(p->colors.size(), n < 20 ? 0 : (n - 20) / 2) << n;
    }
}
