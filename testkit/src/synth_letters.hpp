#pragma once

// The test kit's own letters for the synthetic game's buttons: capitals, digits and a few signs three pixels
// wide and five high, drawn at a whole-number scale. A button's picture carries its word the way the
// classic interface's pictures do, so a player tells the buttons apart without the text table.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "qx/codec/text.hpp"

namespace qx::testkit::letters {

// Five rows of three pixels, the high bit left; an unknown character draws as a box.
inline std::array<std::uint8_t, 5> glyph(char32_t c) {
    if (c >= U'a' && c <= U'z') c -= 32;
    if (c == U'ä') c = U'Ä';
    if (c == U'ö') c = U'Ö';
    if (c == U'ü') c = U'Ü';
    switch (c) {
        case U'A':
            return {2, 5, 7, 5, 5};
        case U'B':
            return {6, 5, 6, 5, 6};
        case U'C':
            return {3, 4, 4, 4, 3};
        case U'D':
            return {6, 5, 5, 5, 6};
        case U'E':
            return {7, 4, 6, 4, 7};
        case U'F':
            return {7, 4, 6, 4, 4};
        case U'G':
            return {3, 4, 5, 5, 3};
        case U'H':
            return {5, 5, 7, 5, 5};
        case U'I':
            return {7, 2, 2, 2, 7};
        case U'J':
            return {1, 1, 1, 5, 2};
        case U'K':
            return {5, 5, 6, 5, 5};
        case U'L':
            return {4, 4, 4, 4, 7};
        case U'M':
            return {5, 7, 7, 5, 5};
        case U'N':
            return {6, 5, 5, 5, 5};
        case U'O':
            return {2, 5, 5, 5, 2};
        case U'P':
            return {6, 5, 6, 4, 4};
        case U'Q':
            return {2, 5, 5, 6, 3};
        case U'R':
            return {6, 5, 6, 5, 5};
        case U'S':
            return {3, 4, 2, 1, 6};
        case U'T':
            return {7, 2, 2, 2, 2};
        case U'U':
            return {5, 5, 5, 5, 7};
        case U'V':
            return {5, 5, 5, 5, 2};
        case U'W':
            return {5, 5, 7, 7, 5};
        case U'X':
            return {5, 5, 2, 5, 5};
        case U'Y':
            return {5, 5, 2, 2, 2};
        case U'Z':
            return {7, 1, 2, 4, 7};
        case U'Ä':
            return {5, 2, 5, 7, 5};
        case U'Ö':
            return {5, 2, 5, 5, 2};
        case U'Ü':
            return {5, 0, 5, 5, 7};
        case U'ß':
            return {6, 5, 6, 5, 6};
        case U'0':
            return {7, 5, 5, 5, 7};
        case U'1':
            return {2, 6, 2, 2, 7};
        case U'2':
            return {6, 1, 2, 4, 7};
        case U'3':
            return {6, 1, 2, 1, 6};
        case U'4':
            return {5, 5, 7, 1, 1};
        case U'5':
            return {7, 4, 6, 1, 6};
        case U'6':
            return {3, 4, 7, 5, 7};
        case U'7':
            return {7, 1, 2, 2, 2};
        case U'8':
            return {7, 5, 7, 5, 7};
        case U'9':
            return {7, 5, 7, 1, 6};
        case U' ':
            return {0, 0, 0, 0, 0};
        case U'+':
            return {0, 2, 7, 2, 0};
        case U'-':
            return {0, 0, 7, 0, 0};
        case U'.':
            return {0, 0, 0, 0, 2};
        case U'!':
            return {2, 2, 2, 0, 2};
        case U'?':
            return {6, 1, 2, 0, 2};
        case U'/':
            return {1, 1, 2, 4, 4};
        case U'<':
            return {1, 2, 4, 2, 1};
        case U'>':
            return {4, 2, 1, 2, 4};
        case U':':
            return {0, 2, 0, 2, 0};
        case U'*':
            return {5, 2, 7, 2, 5};
        default:
            return {7, 5, 5, 5, 7};
    }
}

// Characters of a UTF-8 word.
inline std::u32string chars(std::string_view utf8) {
    std::u32string out;
    for (std::size_t at = 0; at < utf8.size();)
        out += codec::utf8_next_lenient(utf8, at);
    return out;
}

// Width in pixels of a word at `scale`: four columns a character, less the last gap.
inline int width(std::string_view utf8, int scale) {
    const auto n = static_cast<int>(chars(utf8).size());
    return n == 0 ? 0 : (4 * n - 1) * scale;
}

// The largest scale (at least 1) at which the word fits into w x h with a margin of `margin` pixels.
inline int fitting_scale(std::string_view utf8, int w, int h, int margin) {
    int scale = 1;
    while (width(utf8, scale + 1) <= w - 2 * margin && 5 * (scale + 1) <= h - 2 * margin && scale < 4)
        ++scale;
    return scale;
}

// Draws the word with its top left corner at (x, y); `put(x, y)` sets one pixel.
template <class Put>
void draw(std::string_view utf8, int x, int y, int scale, Put put) {
    for (const char32_t c : chars(utf8)) {
        const auto rows = glyph(c);
        for (int r = 0; r < 5; ++r)
            for (int col = 0; col < 3; ++col)
                if ((rows[std::size_t(r)] >> (2 - col)) & 1)
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx)
                            put(x + col * scale + dx, y + r * scale + dy);
        x += 4 * scale;
    }
}

// Draws the word centred in a w x h box at `scale` (the caller cuts what does not fit).
template <class Put>
void centred(std::string_view utf8, int w, int h, int scale, Put put) {
    draw(utf8, (w - width(utf8, scale)) / 2, (h - 5 * scale) / 2, scale, put);
}

// The word cut to the characters that fit into `w` pixels at scale 1 with a margin.
inline std::string cut(std::string_view utf8, int w, int margin) {
    std::string out;
    int used = 0;
    for (const char32_t c : chars(utf8)) {
        const int need = used == 0 ? 3 : 4;
        if (used + need > w - 2 * margin) break;
        used += need;
        codec::utf8_append(out, c);
    }
    return out;
}

}  // namespace qx::testkit::letters
