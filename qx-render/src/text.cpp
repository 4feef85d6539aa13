/*
 * Turns a line of UTF-8 text into an RGBA image with FreeType: the letters in one colour over a
 * black shadow set off to the lower right. A font is parsed from bytes that it then owns, and
 * sizes are given as pixels from ascender to descender. Measuring and rendering share one layout
 * walk in unscaled font units, so both get the same advance width. Rendering draws each glyph
 * outline into two coverage planes, shadow and ink, and merges them into straight-alpha pixels at
 * the end.
 */
#include "qx/render/text.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

#include "qx/codec/text.hpp"

namespace qx::render::text {

namespace embedded {
extern const unsigned char hermeneus_one_regular[];
extern const std::size_t hermeneus_one_regular_size;
extern const unsigned char junicode_bold[];
extern const std::size_t junicode_bold_size;
}  // namespace embedded

// FreeType reads the font from `bytes` for as long as the face lives and does not copy them, so
// they are kept beside it. Copying is off because two owners would free the same handles.
struct Font::Face {
    std::vector<std::uint8_t> bytes;
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    Face() = default;
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    // The face belongs to the library, so it goes first. Either handle may still be null when
    // `parse` gave up early.
    ~Face() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

namespace {

// Coverage planes of one text image, rows from the top.
struct Plane {
    std::vector<float> values;
    int width = 0;
    int height = 0;
};

// FreeType hands over rows bottom-up (y upwards, row y covering -(y + 1) of the image).
void add_spans(int y, int count, const FT_Span* spans, void* user) {
    auto& plane = *static_cast<Plane*>(user);
    // Row y = -1 is image row 0 and y = -height the last one.
    const int row = -(y + 1);
    if (row < 0 || row >= plane.height) return;
    float* line = plane.values.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(plane.width);
    for (int s = 0; s < count; ++s) {
        const int from = std::max<int>(spans[s].x, 0);
        const int to = std::min<int>(spans[s].x + spans[s].len, plane.width);
        const float coverage = static_cast<float>(spans[s].coverage) / 255.0f;
        // Coverage adds up and stops at 1, so glyphs that overlap or touch, as with kerning, leave
        // no seam.
        for (int x = from; x < to; ++x)
            line[x] = std::min(line[x] + coverage, 1.0f);
    }
}

void rasterize(FT_Library library, FT_Outline& outline, Plane& plane) {
    FT_Raster_Params params{};
    params.source = &outline;
    // Direct mode hands the spans to `add_spans` instead of filling a bitmap; the clip box is
    // honoured only together with the clip flag.
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = add_spans;
    params.user = &plane;
    params.clip_box = {0, -plane.height, plane.width, 0};
    // An outline the rasterizer refuses (too large, say) adds nothing.
    FT_Outline_Render(library, &outline, &params);
}

// The comparison also sends infinity and NaN to MAX_TEXT_SIDE, so the cast only sees values that
// fit. Callers pass 3 or more.
std::uint32_t side(float value) {
    return value < static_cast<float>(MAX_TEXT_SIDE) ? static_cast<std::uint32_t>(value) : MAX_TEXT_SIDE;
}

std::uint8_t channel(float value) {
    return static_cast<std::uint8_t>(std::min(std::lround(value), 255L));
}

}  // namespace

Font::Font(std::unique_ptr<Face> face) : face_(std::move(face)) {}
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;
Font::~Font() = default;

std::optional<Font> Font::parse(std::vector<std::uint8_t> bytes) {
    auto face = std::make_unique<Face>();
    // The bytes move in before FreeType sees them: the face keeps a pointer to this buffer. Moving
    // a Font later moves only the unique_ptr, so that pointer holds.
    face->bytes = std::move(bytes);
    if (FT_Init_FreeType(&face->library) != 0) return std::nullopt;
    if (FT_New_Memory_Face(face->library, face->bytes.data(), static_cast<FT_Long>(face->bytes.size()), 0,
                           &face->face) != 0) {
        face->face = nullptr;
        return std::nullopt;
    }
    // FreeType reads more kinds of fonts than TrueType and OpenType; the others are not fonts here.
    if (!FT_IS_SFNT(face->face)) return std::nullopt;
    // The pixel size divides by this height: a face without one would make every size infinite.
    if (face->face->ascender <= face->face->descender) return std::nullopt;
    return Font(std::move(face));
}

std::uint32_t Font::glyph(char32_t c) const {
    return FT_Get_Char_Index(face_->face, c);
}

std::int16_t Font::ascender() const {
    return face_->face->ascender;
}

std::int16_t Font::descender() const {
    return face_->face->descender;
}

// In font units, as no scale is applied. An empty result means FreeType failed; the layout counts
// it as zero.
std::optional<std::int32_t> Font::advance(std::uint32_t glyph) const {
    FT_Fixed advance = 0;
    if (FT_Get_Advance(face_->face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return std::nullopt;
    return static_cast<std::int32_t>(advance);
}

std::int32_t Font::kerning(std::uint32_t left, std::uint32_t right) const {
    FT_Vector kern{};
    if (FT_Get_Kerning(face_->face, left, right, FT_KERNING_UNSCALED, &kern) != 0) return 0;
    return static_cast<std::int32_t>(kern.x);
}

// Pixels per font unit. With ascender 800, descender -200 and px 20 this is 20 / 1000 = 0.02.
float Font::scale(float px) const {
    return px / static_cast<float>(ascender() - descender());
}

std::span<const std::uint8_t> Font::bytes() const {
    return face_->bytes;
}

namespace {

// Walks the glyphs of the text: `place` gets each glyph with the pen's distance from the start, kerning
// applied. Returns the advance width.
template <class Place>
float lay_out(const Font& font, std::string_view text, float s, Place&& place) {
    float pen = 0;
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < text.size();) {
        const bool first = i == 0;
        const std::uint32_t g = font.glyph(codec::utf8_next_lenient(text, i));
        // Kerning belongs between two glyphs, so it moves the pen before the right one is placed;
        // the first glyph has no left neighbour.
        if (!first) pen += s * static_cast<float>(font.kerning(previous, g));
        previous = g;
        place(g, pen);
        pen += s * static_cast<float>(font.advance(g).value_or(0));
    }
    return pen;
}

}  // namespace

// The bare advance width: the shadow and the margin that `render` adds to its image are not in it.
float Font::measure(std::string_view text, float px) const {
    return lay_out(*this, text, scale(px), [](std::uint32_t, float) {});
}

// Loads glyphs into the face's single glyph slot, so although const it must not run twice at once
// on the same font.
TextImage Font::render(std::string_view text, Rgb colour, float px) const {
    // Written this way round so that NaN becomes 0 as well as negative sizes.
    if (!(px > 0)) px = 0;
    const float s = scale(px);
    std::vector<std::pair<std::uint32_t, float>> glyphs;
    const float advance_width =
        lay_out(*this, text, s, [&](std::uint32_t g, float pen) { glyphs.emplace_back(g, pen); });

    // The shadow's distance in whole pixels, at least one: px 14 gives 1, px 20 gives 2.
    const float offset = std::max(std::ceil(px / 14.0f), 1.0f);
    // Room for text and shadow plus a margin of one pixel on each side. With px 20 and an advance
    // of 50.3 the width is ceil(52.3) + 2 = 55 and the height 22 + 2 = 24.
    const std::uint32_t width = side(std::max(std::ceil(offset + advance_width), 1.0f) + 2.0f);
    // scale x ascender - scale x descender is px; summed in floats it can pass px by a rounding step and
    // add an empty row.
    const std::uint32_t height = side(std::max(std::ceil(offset + px), 1.0f) + 2.0f);
    const std::size_t count = std::size_t{width} * height;
    Plane shade{std::vector<float>(count, 0.0f), static_cast<int>(width), static_cast<int>(height)};
    Plane ink{std::vector<float>(count, 0.0f), static_cast<int>(width), static_cast<int>(height)};

    FT_Face face = face_->face;
    // The matrix takes font units to FreeType's 1/64 pixels, hence the 64, and its entries are
    // 16.16 fixed point, hence the 65536.
    const auto fixed = static_cast<FT_Fixed>(std::lround(static_cast<double>(s) * 64.0 * 65536.0));
    FT_Matrix matrix{fixed, 0, 0, fixed};
    const auto shift = static_cast<FT_Pos>(offset) * 64;
    // Image rows run down, FreeType's y up: the baseline lies at y = -baseline.
    const long baseline = std::lround((s * static_cast<float>(ascender()) + 1.0f) * 64.0f);
    for (const auto& [g, pen] : glyphs) {
        // A glyph without an outline (a space) only advances the pen.
        if (FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
            face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_points == 0)
            continue;
        FT_Outline& outline = face->glyph->outline;
        FT_Outline_Transform(&outline, &matrix);
        // The shadow is drawn first, moved right and down by the offset; the same outline is then
        // moved back for the ink. The 1 added to the pen is the left margin.
        FT_Outline_Translate(&outline, std::lround((1.0f + pen) * 64.0f) + shift, -baseline - shift);
        rasterize(face_->library, outline, shade);
        FT_Outline_Translate(&outline, -shift, shift);
        rasterize(face_->library, outline, ink);
    }

    TextImage image{std::vector<std::uint8_t>(count * 4, 0), width, height};
    for (std::size_t k = 0; k < count; ++k) {
        // Ink over a black shadow. The colour is divided by the alpha because the pixels are not
        // premultiplied: ink 0.5 over full shadow gives alpha 1 and turns a channel of 200 into
        // 100. Where both are zero the pixel stays transparent and the division is skipped.
        const float t = ink.values[k];
        const float a = t + (1.0f - t) * shade.values[k];
        if (!(a > 0.0f)) continue;
        std::uint8_t* out = &image.pixels[k * 4];
        for (std::size_t c = 0; c < 3; ++c)
            out[c] = channel(static_cast<float>(colour[c]) * t / a);
        out[3] = channel(255.0f * a);
    }
    return image;
}

std::optional<std::span<const std::uint8_t>> builtin(std::string_view name) {
    if (name == "HermeneusOne-Regular")
        return std::span(embedded::hermeneus_one_regular, embedded::hermeneus_one_regular_size);
    if (name == "Junicode-Bold") return std::span(embedded::junicode_bold, embedded::junicode_bold_size);
    return std::nullopt;
}

// The lookup is asked for every name before a built-in font is tried, so a later name it can
// supply beats the built-in font of an earlier one. Bytes that do not parse are passed over.
std::optional<Font> pick(std::span<const std::string_view> names, const FontLookup& lookup) {
    for (const std::string_view name : names) {
        if (auto bytes = lookup(name)) {
            if (auto font = Font::parse(std::move(*bytes))) return font;
        }
    }
    for (const std::string_view name : names) {
        if (const auto bytes = builtin(name)) {
            if (auto font = Font::parse({bytes->begin(), bytes->end()})) return font;
        }
    }
    return std::nullopt;
}

}  // namespace qx::render::text
