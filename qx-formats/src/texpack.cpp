/*
 * Reads a sprite sheet's JSON description and cuts single frames out of its pixels. The JSON is
 * decoded into private structs that mirror its keys, then copied into the public types, with each
 * frame's number taken from its file name. Cutting works on raw data of 4 bytes per pixel and
 * undoes the rotation of frames that were stored on their side.
 */
#include "qx/formats/texpack.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "qx/codec/describe.hpp"
#include "qx/codec/json.hpp"

namespace qx::formats {

namespace {

// The description's JSON form; field order decides which missing key is reported first.
struct JsonRect {
    std::uint32_t x = 0, y = 0, w = 0, h = 0;
    static constexpr auto describe() {
        using qx::codec::field;
        return qx::codec::record("Rect", field("x", &JsonRect::x), field("y", &JsonRect::y),
                                 field("w", &JsonRect::w), field("h", &JsonRect::h));
    }
};

struct JsonSize {
    std::uint32_t w = 0, h = 0;
    static constexpr auto describe() {
        using qx::codec::field;
        return qx::codec::record("Size", field("w", &JsonSize::w), field("h", &JsonSize::h));
    }
};

struct JsonFrame {
    std::string filename;
    JsonRect frame;
    // The one field marked as defaulted, so a description may leave it out.
    bool rotated = false;
    JsonRect sprite_source_size;
    JsonSize source_size;
    static constexpr auto describe() {
        using qx::codec::field;
        return qx::codec::record("Frame", field("filename", &JsonFrame::filename),
                                 field("frame", &JsonFrame::frame),
                                 field("rotated", &JsonFrame::rotated).defaulted(),
                                 field("spriteSourceSize", &JsonFrame::sprite_source_size),
                                 field("sourceSize", &JsonFrame::source_size));
    }
};

struct JsonMeta {
    std::string image;
    JsonSize size;
    static constexpr auto describe() {
        using qx::codec::field;
        return qx::codec::record("Meta", field("image", &JsonMeta::image), field("size", &JsonMeta::size));
    }
};

struct JsonSheet {
    std::vector<JsonFrame> frames;
    JsonMeta meta;
    static constexpr auto describe() {
        using qx::codec::field;
        return qx::codec::record("Sheet", field("frames", &JsonSheet::frames),
                                 field("meta", &JsonSheet::meta));
    }
};

Rect rect_of(const JsonRect& r) {
    return {r.x, r.y, r.w, r.h};
}
Size size_of(const JsonSize& s) {
    return {s.w, s.h};
}

}  // namespace

// Takes the number from the last path component: "gfx/+12.png" gives 12 and "003.a.png" gives 3.
// Names with other characters before the first dot, or with no digits, give nothing.
std::optional<std::size_t> frame_number(std::string_view path) {
    if (auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
    // Cuts at the first dot, not the last, so that double extensions vanish as a whole.
    if (auto dot = path.find('.'); dot != std::string_view::npos) path = path.substr(0, dot);
    if (!path.empty() && path.front() == '+') path.remove_prefix(1);
    if (path.empty()) return std::nullopt;
    std::size_t n = 0;
    const char* end = path.data() + path.size();
    // Success alone is not enough: "12a" parses as 12 but stops before the end. A number too large
    // for size_t comes back as an error code.
    auto [ptr, ec] = std::from_chars(path.data(), end, n, 10);
    // from_chars takes no sign of its own here (a second '+' or a '-' stops it at the first byte).
    if (ec != std::errc{} || ptr != end) return std::nullopt;
    return n;
}

Result<Sheet> Sheet::parse(Bytes json) {
    auto doc = qx::codec::json::from_bytes<JsonSheet>(json);
    if (!doc) return fail(Error::invalid(fmt::format("texpack: {}", doc.error().to_string())));

    Sheet sheet;
    sheet.image = std::move(doc->meta.image);
    sheet.size = size_of(doc->meta.size);
    sheet.frames.reserve(doc->frames.size());
    // Frames keep the order of the JSON, and their numbers are not checked for gaps or duplicates.
    // One unusable name fails the whole sheet.
    for (const auto& f : doc->frames) {
        auto index = frame_number(f.filename);
        if (!index) return fail(Error::invalid(fmt::format("texpack: frame name {:?}", f.filename)));
        sheet.frames.push_back(SheetFrame{
            .index = *index,
            .frame = rect_of(f.frame),
            .sprite_source = rect_of(f.sprite_source_size),
            .source = size_of(f.source_size),
            .rotated = f.rotated,
        });
    }
    return sheet;
}

// Returns w * h pixels in upright orientation, row by row. The sheet's height is not passed in but
// derived from the buffer's length.
Result<std::vector<std::uint8_t>> cut(Bytes sheet, std::uint32_t sheet_width, const SheetFrame& frame) {
    const auto [x, y, w, h] = frame.frame;
    // The frame's footprint in the sheet; a rotated frame lies on its side.
    const std::uint64_t stored_w = frame.rotated ? h : w;
    const std::uint64_t stored_h = frame.rotated ? w : h;
    const std::uint64_t pixels = sheet.size() / 4;
    // Rounds up, so an incomplete last row counts: 10 pixels at width 4 make 3 rows. A zero width
    // gives no rows instead of a division by zero.
    const std::uint64_t rows = sheet_width == 0 ? 0 : (pixels + sheet_width - 1) / sheet_width;
    // Compares dimensions only, not the position, and does so before the allocation, so a huge
    // declared frame cannot demand more memory than the sheet justifies. Frames without area pass
    // and give an empty result.
    if (std::uint64_t{w} * h != 0 && (stored_w > sheet_width || stored_h > rows)) {
        return fail(Error::invalid(fmt::format(
            "texpack: frame {}\u00d7{} is larger than the {}\u00d7{} sheet", w, h, sheet_width, rows)));
    }

    // Zero-filled, so pixels that cannot be copied from the sheet stay transparent black.
    std::vector<std::uint8_t> out(std::size_t{w} * h * 4, 0);
    auto copy = [&](std::uint64_t sx, std::uint64_t sy, std::size_t to) {
        if (sy >= rows) return;  // past the buffer; also keeps the arithmetic below from overflowing
        const std::uint64_t at = (sy * sheet_width + sx) * 4;
        // The last row may be incomplete, so a pixel can lie in a valid row and still be past the
        // end.
        if (at + 4 > sheet.size()) return;
        std::copy_n(sheet.begin() + static_cast<std::ptrdiff_t>(at), 4,
                    out.begin() + static_cast<std::ptrdiff_t>(to));
    };
    for (std::uint32_t r = 0; r < h; ++r) {
        for (std::uint32_t c = 0; c < w; ++c) {
            const std::size_t to = (std::size_t{r} * w + c) * 4;
            // Frames are stored turned clockwise. One that is 2 wide and 3 high at (10, 20)
            // occupies 3 by 2 pixels in the sheet, and its output pixel in row 0, column 1 comes
            // from (10 + 3 - 1 - 0, 20 + 1) = (12, 21).
            if (frame.rotated) {
                // The rightmost stored column becomes the top row.
                copy(std::uint64_t{x} + h - 1 - r, std::uint64_t{y} + c, to);
            } else {
                copy(std::uint64_t{x} + c, std::uint64_t{y} + r, to);
            }
        }
    }
    return out;
}

}  // namespace qx::formats
