#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// Texts drawn from outline fonts into RGBA images with a soft black drop shadow. The glyph work (parsing,
// metrics, kerning, outline rasterizing) is FreeType's; the layout and the shadow are ours.
namespace qx::render {
using Rgb = std::array<std::uint8_t, 3>;
}

namespace qx::render::text {

// A rendered text: RGBA rows from the top.
struct TextImage {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const TextImage&) const = default;
};

// The widest and tallest text image: the GPU layer's largest texture side. A font's advances decide the
// width, so a hostile font could otherwise ask for gigabytes; what lies beyond is cut off.
inline constexpr std::uint32_t MAX_TEXT_SIDE = 8192;

// Face 0 of a TrueType or OpenType font, owning its bytes and its own FreeType library, so fonts share no
// state. Rendering reuses the face's glyph slot: a font serves one thread at a time.
class Font {
  public:
    // None when FreeType refuses the bytes, when they hold no TrueType or OpenType font, or when the face
    // has no height (ascender not above descender).
    static std::optional<Font> parse(std::vector<std::uint8_t> bytes);

    Font(Font&&) noexcept;
    Font& operator=(Font&&) noexcept;
    ~Font();

    // The text in its colour over a black shadow shifted down and right; sizes in pixels.
    TextImage render(std::string_view text, Rgb colour, float px) const;
    // The advance width in pixels, kerning included; 0 for an empty text.
    float measure(std::string_view text, float px) const;

    // The rasterizer's operations, in font units.
    std::uint32_t glyph(char32_t c) const;  // 0, the missing glyph, when the font has none
    std::int16_t ascender() const;
    std::int16_t descender() const;
    std::optional<std::int32_t> advance(std::uint32_t glyph) const;
    std::int32_t kerning(std::uint32_t left, std::uint32_t right) const;
    // Pixels per font unit at pixel size px: px / (ascender - descender).
    float scale(float px) const;

    std::span<const std::uint8_t> bytes() const;

  private:
    struct Face;
    explicit Font(std::unique_ptr<Face> face);
    std::unique_ptr<Face> face_;
};

// The bytes of an embedded font: "HermeneusOne-Regular" or "Junicode-Bold", compared exactly.
std::optional<std::span<const std::uint8_t>> builtin(std::string_view name);

// The names the program picks its fonts by: the window's and the intro's, and the menu's and the game
// interface's.
inline constexpr std::array<std::string_view, 3> WINDOW_FONTS{"HermeneusOne-Regular", "Junicode-Bold",
                                                              "Lucida"};
inline constexpr std::array<std::string_view, 3> INTERFACE_FONTS{"Junicode-Bold", "Lucida", "arial"};

// A font's bytes by name (the HD patch's fonts in the program), none when there is no such font.
using FontLookup = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view)>;

// The first listed name whose looked-up bytes parse, then the first listed name that is embedded; none
// when neither gives a font.
std::optional<Font> pick(std::span<const std::string_view> names, const FontLookup& lookup);

}  // namespace qx::render::text
