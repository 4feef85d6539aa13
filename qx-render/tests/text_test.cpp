#include "qx/render/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "qx/assets/hd.hpp"
#include "qx/assets/installation.hpp"
#include "qx/testkit/data_folder.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/font_writer.hpp"
#include "qx/testkit/hd_patch.hpp"

#include "test_font.hpp"

using namespace qx::render;
using namespace qx::render::text;
using namespace qx::testkit;
using namespace qx::render::test;

namespace {

using Rgba = std::array<std::uint8_t, 4>;

Font test_font() {
    auto font = Font::parse(test_font_bytes());
    EXPECT_TRUE(font.has_value());
    return std::move(*font);
}

Font embedded(std::string_view name) {
    const auto bytes = builtin(name);
    EXPECT_TRUE(bytes.has_value()) << name;
    auto font = Font::parse({bytes->begin(), bytes->end()});
    EXPECT_TRUE(font.has_value()) << name;
    return std::move(*font);
}

Rgba at(const TextImage& image, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * image.width + x) * 4;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

constexpr Rgb COLOUR{200, 100, 50};
constexpr Rgba INK{200, 100, 50, 255}, SHADOW{0, 0, 0, 255}, CLEAR{0, 0, 0, 0};

}  // namespace

TEST(Font, EmbeddedFontsAreServedByTheirExactNames) {
    for (const std::string_view name : {"HermeneusOne-Regular", "Junicode-Bold"}) {
        SCOPED_TRACE(name);
        const Font font = embedded(name);
        EXPECT_GT(font.ascender(), font.descender());
        EXPECT_NE(font.glyph(U'A'), 0u);
    }
    for (const std::string_view name : {"junicode-bold", "Junicode-Bold ", "Lucida", ""})
        EXPECT_FALSE(builtin(name)) << name;
}

TEST(Font, ParseRefusesWhatFreeTypeRefuses) {
    EXPECT_FALSE(Font::parse({}));
    EXPECT_FALSE(Font::parse(bytes_of("not a font at all")));
    // A face whose ascender lies below its descender has no height to scale by.
    FontDesc flat = test_font_desc();
    flat.ascender = -100;
    flat.descender = 100;
    EXPECT_FALSE(Font::parse(truetype_font(flat)));
    // FreeType reads this bitmap font, but it is no TrueType or OpenType font.
    EXPECT_FALSE(
        Font::parse(bytes_of("STARTFONT 2.1\nFONT -qx-test-medium-r-normal--8-80-75-75-c-50-iso10646-1\n"
                             "SIZE 8 75 75\nFONTBOUNDINGBOX 5 8 0 -1\nSTARTPROPERTIES 2\nFONT_ASCENT 7\n"
                             "FONT_DESCENT 1\nENDPROPERTIES\nCHARS 1\nSTARTCHAR A\nENCODING 65\n"
                             "SWIDTH 500 0\nDWIDTH 5 0\nBBX 5 8 0 -1\nBITMAP\n20\n50\n88\n88\nF8\n"
                             "88\n88\n00\nENDCHAR\nENDFONT\n")));
    EXPECT_TRUE(Font::parse(test_font_bytes()));
}

TEST(Font, PickPrefersHdFontsOfAnyNameOverEmbeddedOnes) {
    const std::vector<std::string_view> menu(INTERFACE_FONTS.begin(), INTERFACE_FONTS.end());
    const std::vector<std::string_view> window(WINDOW_FONTS.begin(), WINDOW_FONTS.end());
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, ByteVec>> hd_fonts;
        std::vector<std::string_view> names;
        std::optional<std::span<const std::uint8_t>> want;  // the chosen font's bytes; none: no font
    };
    const ByteVec& mine = test_font_bytes();
    const std::vector<Case> cases = {
        {"an HD font of a later name beats the embedded first name", {{"Lucida", mine}}, menu, mine},
        {"no HD patch fonts: the embedded one", {}, menu, builtin("Junicode-Bold")},
        {"unparseable HD bytes fall through to the embedded font",
         {{"Junicode-Bold", bytes_of("garbage")}},
         menu,
         builtin("Junicode-Bold")},
        {"unknown names everywhere give none", {{"Other", mine}}, {"Lucida", "arial"}, std::nullopt},
        {"the window's list starts with the stand-in", {}, window, builtin("HermeneusOne-Regular")},
        {"the window's HD fonts come first too", {{"Lucida", mine}}, window, mine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        DataFolderBuilder b;
        for (const auto& [name, bytes] : c.hd_fonts)
            add_hd_font(b, name, bytes);
        b.write(dir.path());
        auto inst = qx::assets::Installation::open_with_hd(dir.path(), qx::assets::HdSource::by_default());
        ASSERT_TRUE(inst.has_value());
        const auto font =
            pick(c.names, [&](std::string_view name) { return qx::assets::hd_font(*inst, name); });
        ASSERT_EQ(font.has_value(), c.want.has_value());
        if (font) {
            EXPECT_TRUE(std::ranges::equal(font->bytes(), *c.want));
        }
    }
}

TEST(Font, PickSurvivesBrokenHdFontsAndFallsThroughToTheNextName) {
    // The next name is an HD font too, the sound test font: falling through to the large embedded font
    // (the other test's case) parsed it again for every broken input and took the test past its time.
    const std::vector<std::string_view> names{"Lucida", "Second"};
    const ByteVec& second = test_font_bytes();
    std::size_t mine = 0, fallen = 0;
    const auto check = [&](std::span<const std::uint8_t> bytes) {
        const auto font = pick(names, [&](std::string_view name) -> std::optional<std::vector<std::uint8_t>> {
            if (name == "Second") return second;
            if (name != "Lucida") return std::nullopt;
            return ByteVec(bytes.begin(), bytes.end());
        });
        ASSERT_TRUE(font.has_value());
        if (std::ranges::equal(font->bytes(), bytes)) {
            ++mine;
            // Whatever the face says, laying out and drawing stay in bounds.
            const TextImage image = font->render("IAVhn \xff\xe2\x82\xac", COLOUR, 8);
            EXPECT_EQ(image.pixels.size(), std::size_t{image.width} * image.height * 4);
            EXPECT_LE(image.width, MAX_TEXT_SIDE);
        } else {
            EXPECT_TRUE(std::ranges::equal(font->bytes(), second));
            ++fallen;
        }
    };
    for_each_truncation(test_font_bytes(), check);
    for_each_byte_flip(test_font_bytes(), check);
    // Both roads were taken.
    EXPECT_GT(mine, 0u);
    EXPECT_GT(fallen, 0u);
}

TEST(Font, MeasureAddsScaledAdvancesAndKerning) {
    const Font font = test_font();
    EXPECT_EQ(font.glyph(U'A'), A);
    EXPECT_EQ(font.glyph(U'€'), 0u);
    EXPECT_EQ(font.advance(A), 896);
    EXPECT_EQ(font.kerning(A, V), -128);
    EXPECT_EQ(font.kerning(V, A), 0);
    EXPECT_EQ(font.scale(8), 1.0f / 128);
    const struct {
        std::string_view text;
        float want;
    } cases[] = {
        {"", 0},         {"I", 6}, {"II", 12}, {"AV", 12.5f},
        {"VA", 13.5f},   {" ", 2}, {"hh", 6},  {"\xc3\xa9", 4},  // one missing character, one missing glyph
        {"\xff", 4},                                             // a broken byte is one replacement character
        {"\xe2\x82", 8},                                         // so is each byte of a cut sequence
    };
    for (const auto& c : cases)
        EXPECT_EQ(font.measure(c.text, 8), c.want) << c.text;
    EXPECT_EQ(font.measure("AV", 16), 25.0f);
}

TEST(Font, MeasureOfEmbeddedFontsFollowsFreeTypesMetrics) {
    for (const std::string_view name : {"HermeneusOne-Regular", "Junicode-Bold"}) {
        SCOPED_TRACE(name);
        const Font font = embedded(name);
        const std::uint32_t a = font.glyph(U'A'), v = font.glyph(U'V');
        const float s = font.scale(18);
        EXPECT_EQ(s, 18.0f / static_cast<float>(font.ascender() - font.descender()));
        const float want = s * static_cast<float>(*font.advance(a)) +
                           s * static_cast<float>(font.kerning(a, v)) +
                           s * static_cast<float>(*font.advance(v));
        EXPECT_EQ(font.measure("AV", 18), want);
    }
}

TEST(Font, EmptyTextsAreSmallTransparentImagesSizedByTheShadowOffset) {
    for (const std::string_view name : {"HermeneusOne-Regular", "Junicode-Bold"}) {
        SCOPED_TRACE(name);
        const Font font = embedded(name);
        // The shadow offset is 1 up to 14 pixels and 2 at 15: width = offset + 2.
        for (const auto& [px, offset] : {std::pair{14.0f, 1u}, std::pair{15.0f, 2u}, std::pair{28.0f, 2u},
                                         std::pair{29.0f, 3u}, std::pair{1.0f, 1u}}) {
            const TextImage image = font.render("", {255, 255, 255}, px);
            EXPECT_EQ(image.width, offset + 2) << px;
            EXPECT_EQ(image.height,
                      static_cast<std::uint32_t>(std::ceil(static_cast<float>(offset) + px)) + 2)
                << px;
            EXPECT_TRUE(std::ranges::all_of(image.pixels, [](std::uint8_t b) { return b == 0; }));
        }
    }
    // A size that is no size draws nothing, without dividing by it.
    const Font font = test_font();
    for (const float px : {0.0f, -3.0f, std::nanf("")})
        EXPECT_EQ(font.render("I", COLOUR, px), (TextImage{std::vector<std::uint8_t>(3 * 3 * 4, 0), 3, 3}));
}

TEST(Font, RenderDrawsTheTextOverItsShadowPixelForPixel) {
    const Font font = test_font();
    // "I" at 8 pixels: offset 1, pen 1, baseline 7; the text covers columns 1-5 and rows 1-6, the shadow
    // columns 2-6 and rows 2-7; the image is (1 + 6) + 2 wide and (1 + 6 + 2) + 2 high.
    const TextImage image = font.render("I", COLOUR, 8);
    ASSERT_EQ(image.width, 9u);
    ASSERT_EQ(image.height, 11u);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const bool ink = x >= 1 && x < 6 && y >= 1 && y < 7;
            const bool shadow = x >= 2 && x < 7 && y >= 2 && y < 8;
            EXPECT_EQ(at(image, x, y), ink ? INK : shadow ? SHADOW : CLEAR) << x << ", " << y;
        }
    }

    // "h" ends half-way through column 6 of the text and column 7 of the shadow.
    const TextImage half = font.render("h", COLOUR, 8);
    const Rgba edge = at(half, 6, 3), shadow_edge = at(half, 7, 3);
    const float t = static_cast<float>(at(half, 6, 3)[0]) / 200;  // text coverage read back
    EXPECT_NEAR(t, 0.5, 0.01);
    // Half text over full shadow: alpha 1, the colour times the text's share.
    EXPECT_EQ(edge[3], 255);
    EXPECT_NEAR(edge[1], 50, 1);
    EXPECT_NEAR(edge[2], 25, 1);
    // Shadow alone: black at its coverage.
    EXPECT_EQ((Rgb{shadow_edge[0], shadow_edge[1], shadow_edge[2]}), (Rgb{0, 0, 0}));
    EXPECT_NEAR(shadow_edge[3], 128, 1);

    // "hh" lays the glyph on itself: the half edges add up to a full text pixel, and the full pixels stay
    // at coverage 1 (uncapped, they would brighten the colour).
    const TextImage twice = font.render("hh", COLOUR, 8);
    EXPECT_EQ(at(twice, 3, 3), INK);
    EXPECT_EQ(at(twice, 6, 3), INK);
    EXPECT_EQ(at(twice, 7, 3)[3], 255);  // the shadows add up too

    // "n" starts 3 pixels left of the pen: what falls left of the image is cut off.
    const TextImage left = font.render("n", COLOUR, 8);
    EXPECT_EQ(left.width, 6u);
    EXPECT_EQ(at(left, 0, 3), INK);
    EXPECT_EQ(at(left, 2, 3), INK);
    EXPECT_EQ(at(left, 3, 3), SHADOW);

    // A kerned pair moves the second glyph: "AV" puts V at pen 1 + 7 - 1 = 7.
    const TextImage pair = font.render("AV", COLOUR, 8);
    EXPECT_EQ(pair.width, static_cast<std::uint32_t>(std::ceil(1 + 12.5f)) + 2);
    EXPECT_EQ(at(pair, 6, 4), INK);  // A spans 1-6, V 7-12
    EXPECT_EQ(at(pair, 12, 4), INK);
    EXPECT_EQ(at(pair, 13, 4), SHADOW);
}
