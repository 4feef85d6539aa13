#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qx/testkit/fixtures.hpp"

namespace qx::testkit {

// A point of a glyph outline in font units, y upwards.
using FontPoint = std::array<std::int16_t, 2>;

struct FontGlyph {
    char32_t code = 0;  // the character mapped to the glyph; 0 maps none (glyph 0 is the missing glyph)
    std::uint16_t advance = 0;
    // Closed polygons of on-curve points; none for a glyph without an outline.
    std::vector<std::vector<FontPoint>> contours;
};

struct FontKerning {
    std::uint16_t left = 0;  // glyph ids
    std::uint16_t right = 0;
    std::int16_t value = 0;  // font units
};

struct FontDesc {
    std::uint16_t units_per_em = 1000;
    std::int16_t ascender = 800;
    std::int16_t descender = -200;
    std::vector<FontGlyph> glyphs;  // glyph ids in order
    std::vector<FontKerning> kerning;
};

// The rectangle from (x0, y0) to (x1, y1) as one clockwise contour (TrueType's filled direction).
std::vector<FontPoint> font_box(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1);

// A small TrueType font: the tables head, hhea, maxp, OS/2, cmap (format 4), hmtx, loca, glyf, name, post
// and, with pairs, kern.
ByteVec truetype_font(const FontDesc& desc);

}  // namespace qx::testkit
