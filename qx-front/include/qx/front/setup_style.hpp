#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

// The setup wizard's own look: its palette and the measures of its painted ornaments. The drawing itself
// lives with the window (setup_draw.hpp).
namespace qx::front::setup_style {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

inline constexpr Rgb PARCHMENT{234, 220, 186};
inline constexpr Rgb LIGHT_PARCHMENT{247, 238, 214};
inline constexpr Rgb TEXT{112, 86, 58};
inline constexpr Rgb DARK_BROWN{56, 36, 18};
inline constexpr Rgb BROWN{140, 96, 46};
inline constexpr Rgb GOLD{212, 168, 78};
inline constexpr Rgb LIGHT_GOLD{242, 212, 132};
inline constexpr Rgb DARK_RED{132, 30, 24};
inline constexpr Rgb DARKEST_RED{84, 16, 12};
inline constexpr Rgb HEADER_TOP{150, 36, 28};
inline constexpr Rgb HEADER_STRIP{52, 32, 17};
inline constexpr Rgb BAR{78, 50, 28};
inline constexpr Rgb FOOTER{222, 196, 146};
inline constexpr Rgb ERROR{160, 34, 26};
inline constexpr Rgb SUCCESS{52, 104, 38};
// The HD notice box.
inline constexpr Rgb NOTICE_FILL{252, 234, 192};
inline constexpr Rgb NOTICE_EDGE{184, 118, 30};
inline constexpr Rgb NOTICE_TEXT{86, 52, 8};

// Serif faces tried in this order; the first regular one that can be read wins, with its own bold.
struct FontPair {
    std::string_view regular;
    std::string_view bold;
};
inline constexpr std::array<FontPair, 6> FONT_FILES{{
    {"/System/Library/Fonts/Supplemental/Georgia.ttf", "/System/Library/Fonts/Supplemental/Georgia Bold.ttf"},
    {"/Library/Fonts/Georgia.ttf", "/Library/Fonts/Georgia Bold.ttf"},
    {"C:\\Windows\\Fonts\\georgia.ttf", "C:\\Windows\\Fonts\\georgiab.ttf"},
    {"C:\\Windows\\Fonts\\pala.ttf", "C:\\Windows\\Fonts\\palab.ttf"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
     "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf"},
    {"/usr/share/fonts/TTF/DejaVuSerif.ttf", "/usr/share/fonts/TTF/DejaVuSerif-Bold.ttf"},
}};

inline constexpr float HEADER_HEIGHT = 124;
inline constexpr float STRIP_HEIGHT = 22;

// The meander band of the header between `left` and `right`: how many 12-point units and where the first
// begins (the slack split evenly on both sides).
struct Meander {
    int count = 0;
    float first = 0;
};
Meander meander(float left, float right);

// The parchment's grain over a region: the same 520 dots every frame, placed relative to its size.
struct Speckle {
    float x = 0;
    float y = 0;
    std::uint8_t alpha = 0;
    float radius = 0;
};
std::vector<Speckle> speckles(float left, float top, float width, float height);

}  // namespace qx::front::setup_style
