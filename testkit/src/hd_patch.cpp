/*
 * Makes PNG images and sprite sheet descriptions in memory and files them in a data folder under
 * paks and fonts. png_encode turns a PngLayout into PNG bytes through libspng, and png_rgba is a
 * shortcut to it for plain pixels. sheet_json describes where frames lie in an image, and
 * add_hd_sheet stores that text next to the image it names.
 */
#include "qx/testkit/hd_patch.hpp"

#include <spng.h>

#include <cstdlib>
#include <stdexcept>

#include <fmt/format.h>

namespace qx::testkit {

PngLayout png_layout(std::uint32_t width, std::uint32_t height, PngColour colour, std::uint8_t bit_depth,
                     std::vector<std::uint8_t> samples) {
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    layout.colour = colour;
    layout.bit_depth = bit_depth;
    layout.samples = std::move(samples);
    return layout;
}

SheetFrameDesc sheet_frame(std::string filename, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                           std::uint32_t h, bool rotated) {
    SheetFrameDesc f;
    f.filename = std::move(filename);
    f.x = x;
    f.y = y;
    f.w = w;
    f.h = h;
    f.rotated = rotated;
    return f;
}

std::vector<std::uint8_t> png_encode(const PngLayout& layout) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (!ctx) throw std::runtime_error("spng_ctx_new");
    // Frees the context before throwing, so a failed libspng call does not leak it. The context
    // must not be used after a failed check.
    auto check = [&](int ret, const char* what) {
        if (ret != 0) {
            spng_ctx_free(ctx);
            throw std::runtime_error(fmt::format("{}: {}", what, spng_strerror(ret)));
        }
    };
    // Has libspng collect the output in a buffer of its own, which spng_get_png_buffer hands over
    // below.
    check(spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1), "encode to buffer");
    spng_ihdr ihdr{};
    ihdr.width = layout.width;
    ihdr.height = layout.height;
    ihdr.bit_depth = layout.bit_depth;
    ihdr.color_type = static_cast<std::uint8_t>(layout.colour);
    check(spng_set_ihdr(ctx, &ihdr), "ihdr");
    if (layout.colour == PngColour::Indexed) {
        spng_plte plte{};
        plte.n_entries = static_cast<std::uint32_t>(layout.palette.size());
        for (std::size_t i = 0; i < layout.palette.size(); ++i) {
            plte.entries[i].red = layout.palette[i][0];
            plte.entries[i].green = layout.palette[i][1];
            plte.entries[i].blue = layout.palette[i][2];
        }
        check(spng_set_plte(ctx, &plte), "plte");
    }
    if (!layout.palette_alpha.empty() || layout.transparent) {
        spng_trns trns{};
        if (layout.transparent) {
            // Gray and red share the first value because an image is either greyscale or
            // truecolour, and the colour type decides which fields count.
            trns.gray = (*layout.transparent)[0];
            trns.red = (*layout.transparent)[0];
            trns.green = (*layout.transparent)[1];
            trns.blue = (*layout.transparent)[2];
        }
        // The alpha list may be shorter than the palette: PNG treats the remaining entries as
        // opaque.
        trns.n_type3_entries = static_cast<std::uint32_t>(layout.palette_alpha.size());
        for (std::size_t i = 0; i < layout.palette_alpha.size(); ++i)
            trns.type3_alpha[i] = layout.palette_alpha[i];
        check(spng_set_trns(ctx, &trns), "trns");
    }
    // The raw format takes samples as PNG stores them, so they must already match the colour type
    // and bit depth, with 16-bit samples high byte first. Finalizing writes the closing chunk,
    // without which the buffer would not be a complete PNG.
    check(spng_encode_image(ctx, layout.samples.data(), layout.samples.size(), SPNG_FMT_RAW,
                            SPNG_ENCODE_FINALIZE),
          "encode");
    std::size_t size = 0;
    int ret = 0;
    void* buffer = spng_get_png_buffer(ctx, &size, &ret);
    check(ret, "buffer");
    std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(buffer),
                                  static_cast<std::uint8_t*>(buffer) + size);
    // The buffer now belongs to the caller and came from malloc, so it needs free and outlives the
    // context.
    std::free(buffer);
    spng_ctx_free(ctx);
    return out;
}

// Sets neither colour nor bit depth, so it relies on PngLayout's defaults fitting four bytes per
// pixel.
std::vector<std::uint8_t> png_rgba(std::uint32_t width, std::uint32_t height,
                                   std::span<const std::uint8_t> rgba) {
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    layout.samples.assign(rgba.begin(), rgba.end());
    return png_encode(layout);
}

// Each pixel records its own position in red and green and the tag in blue, so a cut-out piece
// shows where it came from. Coordinates wrap at 256: x = 300 is stored as 44.
std::vector<std::uint8_t> coordinate_pixels(std::uint32_t width, std::uint32_t height, std::uint8_t tag) {
    std::vector<std::uint8_t> px;
    px.reserve(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            px.insert(px.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), tag, 255});
        }
    }
    return px;
}

// Names are inserted as they are, so they must not need JSON escaping. A source size of 0 falls
// back to the frame's own size, and the rotated key is left out when write_rotated is false. The
// last frame gets no comma, as JSON allows none there.
std::string sheet_json(std::string_view image, std::uint32_t width, std::uint32_t height,
                       const std::vector<SheetFrameDesc>& frames) {
    std::string out = "{\"frames\": [\n";
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto& f = frames[i];
        out += fmt::format(
            "  {{\"filename\": \"{}\", \"frame\": {{\"x\": {}, \"y\": {}, \"w\": {}, \"h\": {}}},{} "
            "\"trimmed\": true, \"spriteSourceSize\": {{\"x\": {}, \"y\": {}, \"w\": {}, \"h\": {}}}, "
            "\"sourceSize\": {{\"w\": {}, \"h\": {}}}}}{}\n",
            f.filename, f.x, f.y, f.w, f.h,
            f.write_rotated ? fmt::format(" \"rotated\": {},", f.rotated) : "", f.trim_x, f.trim_y, f.w, f.h,
            f.source_w ? f.source_w : f.w, f.source_h ? f.source_h : f.h, i + 1 < frames.size() ? "," : "");
    }
    out += fmt::format(
        "],\n\"meta\": {{\"app\": \"test kit\", \"image\": \"{}\", \"format\": \"RGBA8888\", "
        "\"size\": {{\"w\": {}, \"h\": {}}}, \"scale\": \"1\"}}}}\n",
        image, width, height);
    return out;
}

void add_hd_pak(DataFolderBuilder& folder, std::string_view name, const ZipWriter& pak) {
    folder.hd_file(fmt::format("paks/{}.pak", name), pak.finish());
}

// The width and height go into the JSON as given and are not compared with image_bytes, so the
// description can differ from the real image.
void add_hd_sheet(DataFolderBuilder& folder, std::string_view set, std::string_view json,
                  std::string_view image, std::uint32_t width, std::uint32_t height,
                  const std::vector<SheetFrameDesc>& frames, std::span<const std::uint8_t> image_bytes) {
    folder.hd_file(fmt::format("paks/{}/{}", set, json), sheet_json(image, width, height, frames));
    folder.hd_file(fmt::format("paks/{}/{}", set, image), image_bytes);
}

void add_hd_font(DataFolderBuilder& folder, std::string_view name, std::span<const std::uint8_t> bytes) {
    folder.hd_file(fmt::format("fonts/{}.ttf", name), bytes);
}

}  // namespace qx::testkit
