#pragma once

#include "qx/testkit/font_writer.hpp"

namespace qx::render::test {

// Ascender 768 and descender -256: at 8 pixels one font unit is exactly 1/128 pixel, so glyph edges land on
// known pixel boundaries. At px 8: "I" is 5 x 6 pixels with an advance of 6; "h" is 5.5 x 6 pixels with an
// advance of 6, and "hh" kerns -6 so that the second lies on the first; "A" advances 7, "V" 6.5 and the
// pair kerns -1; "n" reaches 3 pixels left of the pen; the space advances 2 and has no outline; glyph 0
// (the missing glyph) advances 4.
enum Glyph : std::uint16_t { NOTDEF, I, H, A, V, SPACE, N };

inline testkit::FontDesc test_font_desc() {
    testkit::FontDesc d;
    d.ascender = 768;
    d.descender = -256;
    d.glyphs = {
        {0, 512, {testkit::font_box(64, 0, 448, 640)}},      {U'I', 768, {testkit::font_box(0, 0, 640, 768)}},
        {U'h', 768, {testkit::font_box(0, 0, 704, 768)}},    {U'A', 896, {testkit::font_box(0, 0, 768, 640)}},
        {U'V', 832, {testkit::font_box(0, 0, 768, 640)}},    {U' ', 256, {}},
        {U'n', 384, {testkit::font_box(-384, 0, 256, 768)}},
    };
    d.kerning = {{A, V, -128}, {H, H, -768}};
    return d;
}

inline const testkit::ByteVec& test_font_bytes() {
    static const testkit::ByteVec bytes = testkit::truetype_font(test_font_desc());
    return bytes;
}

}  // namespace qx::render::test
