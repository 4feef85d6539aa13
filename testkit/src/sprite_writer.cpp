/*
 * Builds sprite files in memory: encoded images, the index tables that point at them, and
 * palettes. SpriteSetWriter gathers everything and finish turns it into SpriteSetFiles, which can
 * be parsed with open or saved with write_sprite_set. Jobs and directions store the current size
 * of the next table down, so begin_job comes before its directions and begin_direction before its
 * images. Broken preconditions abort the process, while parse errors come back from open as
 * results.
 */
#include "qx/testkit/sprite_writer.hpp"

#include "qx/testkit/le.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "qx/formats/palette.hpp"

namespace qx::testkit {

namespace {

using formats::Pixel;

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "sprite writer: %s\n", what);
    std::abort();
}

// The short header starts with width and height as single bytes. Read as one 16-bit number they
// must exceed the largest long-form width, 860, or the image would look like a long header. Width
// 100 with height 3 gives 868 and fits; height 2 gives 612 and does not. The encoding must be 0
// because the short header has no field for it.
bool fits_short(const SpriteImage& im) {
    const unsigned first = im.width | (unsigned{im.height} << 8);
    return im.width <= 255 && im.height <= 255 && im.left >= 0 && im.left <= 255 && im.top >= 0 &&
           im.top <= 255 && im.encoding == 0 && first > formats::ImageHeader::LONG_FORM_MAX_WIDTH;
}

}  // namespace

// Five header words, 20 bytes, come before the entries, so entry i lies at byte 20 + 4 * i.
ByteVec index_file(std::span<const std::uint32_t> entries, const std::array<std::uint32_t, 5>& header) {
    ByteVec out;
    out.reserve(20 + 4 * entries.size());
    for (std::uint32_t w : header)
        put_u32(out, w);
    for (std::uint32_t e : entries)
        put_u32(out, e);
    return out;
}

ByteVec palette_file(std::span<const std::uint16_t> colours) {
    // The palette header is 20 zero bytes, the same length as the header of an index file.
    ByteVec out(20, 0);
    out.reserve(20 + 2 * colours.size());
    for (std::uint16_t c : colours)
        put_u16(out, c);
    return out;
}

// A colour is written as its own byte, with no run length. Bytes 0 and 1 instead start a run and
// are followed by its count, 0 for transparent pixels and 1 for the other kind. Runs pass over row
// ends, because the encoder never sees the width.
ByteVec rle_encode(std::span<const Pixel> pixels, const RleOptions& options) {
    std::size_t end = pixels.size();
    // Trimming shortens the stream, so an image with only transparent pixels encodes to nothing.
    if (options.trim_trailing_transparent)
        while (end > 0 && pixels[end - 1].kind == Pixel::Kind::Transparent)
            --end;
    ByteVec out;
    for (std::size_t i = 0; i < end;) {
        const Pixel p = pixels[i];
        if (p.kind == Pixel::Kind::Color) {
            require(p.index >= 2, "colour indices 0 and 1 cannot be run-length coded");
            out.push_back(p.index);
            ++i;
            continue;
        }
        std::size_t n = 1;
        // The count is one byte, so longer runs are split: 300 transparent pixels become 0, 255,
        // 0, 45.
        while (n < 255 && i + n < end && pixels[i + n].kind == p.kind)
            ++n;
        out.push_back(p.kind == Pixel::Kind::Transparent ? 0 : 1);
        out.push_back(static_cast<std::uint8_t>(n));
        i += n;
    }
    return out;
}

// Does not compare the number of indices with width * height; image_bytes does that when the image
// is written.
SpriteImage SpriteImage::from_indices(std::uint16_t width, std::uint16_t height,
                                      std::span<const std::uint8_t> indices, Form form) {
    SpriteImage im;
    im.width = width;
    im.height = height;
    im.form = form;
    im.pixels.reserve(indices.size());
    for (std::uint8_t v : indices)
        im.pixels.push_back(Pixel::color(v));
    return im;
}

ByteVec image_bytes(const SpriteImage& im) {
    using Form = SpriteImage::Form;
    // Custom data replaces the encoded pixels, so the pixel count is not checked, but the header
    // rules below still apply.
    const bool custom = im.data.has_value();
    require(custom || im.pixels.size() == std::size_t{im.width} * im.height,
            "pixel count differs from width * height");
    Form form = im.form;
    // Auto takes the 8-byte short header if the image fits and the 12-byte long one otherwise; it
    // never picks Raw.
    if (form == Form::Auto) form = fits_short(im) ? Form::Short : Form::Long;
    ByteVec out;
    if (form == Form::Short) {
        require(fits_short(im), "image does not fit the short header");
        out.push_back(static_cast<std::uint8_t>(im.width));
        out.push_back(static_cast<std::uint8_t>(im.height));
        out.push_back(static_cast<std::uint8_t>(im.left));
        out.push_back(static_cast<std::uint8_t>(im.top));
        put_u16(out, im.reserved_a);
        put_u16(out, im.reserved_b);
    } else {
        require(im.width <= formats::ImageHeader::LONG_FORM_MAX_WIDTH, "long header width above 860");
        // Encoding 32 marks raw pixels, so run-length data must not carry it. The Raw form writes
        // that value itself and ignores im.encoding.
        require(form == Form::Raw || im.encoding != formats::ImageHeader::RAW,
                "run-length image with encoding 32");
        put_u16(out, im.width);
        put_u16(out, im.height);
        put_u16(out, static_cast<std::uint16_t>(im.left));
        put_u16(out, static_cast<std::uint16_t>(im.top));
        out.push_back(form == Form::Raw ? formats::ImageHeader::RAW : im.encoding);
        // The long header has one byte here, so only the low 8 bits of reserved_a survive; the
        // short header keeps all 16.
        out.push_back(static_cast<std::uint8_t>(im.reserved_a));
        put_u16(out, im.reserved_b);
    }
    if (custom) {
        out.insert(out.end(), im.data->begin(), im.data->end());
    } else if (form == Form::Raw) {
        for (const Pixel& p : im.pixels) {
            // Raw pixels have no run codes, so a transparent pixel could not be told from a
            // colour. Indices 0 and 1 are allowed here, unlike in rle_encode.
            require(p.kind == Pixel::Kind::Color, "raw images hold colours only");
            out.push_back(p.index);
        }
    } else {
        const ByteVec rle = rle_encode(im.pixels, im.rle);
        out.insert(out.end(), rle.begin(), rle.end());
    }
    return out;
}

// Parses the tables one by one and returns the first error. The job and direction tables are read
// only if has_jobs says so, and then both must parse.
formats::Result<formats::GfxFile> SpriteSetFiles::open() const {
    auto images = formats::IndexFile::parse(gil);
    if (!images) return std::unexpected(images.error());
    auto palette_colours = formats::Palette::parse_16bit(palette, true);
    if (!palette_colours) return std::unexpected(palette_colours.error());
    auto pindex = formats::IndexFile::parse(palette_index);
    if (!pindex) return std::unexpected(pindex.error());
    std::optional<formats::GfxFile::JobPair> jobs;
    if (has_jobs()) {
        auto j = formats::IndexFile::parse(jil);
        if (!j) return std::unexpected(j.error());
        auto d = formats::IndexFile::parse(dil);
        if (!d) return std::unexpected(d.error());
        jobs.emplace(std::move(*j), std::move(*d));
    }
    return formats::GfxFile(gfx, std::move(*images), std::move(*palette_colours), std::move(*pindex),
                            std::move(jobs));
}

// The returned number is the image's index in the gil table, while the table entry itself holds
// the position of its bytes in the gfx data.
std::uint32_t SpriteSetWriter::add_image(const SpriteImage& image) {
    const ByteVec bytes = image_bytes(image);
    return add_image_entry(static_cast<std::uint32_t>(append_gfx(bytes)));
}

std::uint32_t SpriteSetWriter::add_missing_image(std::uint32_t entry) {
    require(entry < 20, "a missing image needs an entry below 20");
    return add_image_entry(entry);
}

std::uint32_t SpriteSetWriter::add_image_entry(std::uint32_t position) {
    gil_.push_back(position);
    return static_cast<std::uint32_t>(gil_.size() - 1);
}

// Returns where the bytes start; add_image_entry can then point at them, or several entries can
// share one position.
std::size_t SpriteSetWriter::append_gfx(std::span<const std::uint8_t> bytes) {
    const std::size_t at = gfx_.size();
    gfx_.insert(gfx_.end(), bytes.begin(), bytes.end());
    return at;
}

void SpriteSetWriter::begin_job() {
    // Refers to the direction that will be added next: a job begun after 12 directions gets the
    // entry for direction 12.
    jil_.push_back(table_entry(dil_.size()));
}
void SpriteSetWriter::begin_direction() {
    dil_.push_back(table_entry(gil_.size()));
}

// Returns the index of the first new colour, which is what set_palette expects as first_colour.
std::size_t SpriteSetWriter::add_colours(std::span<const std::uint16_t> colours) {
    const std::size_t first = colours_.size();
    colours_.insert(colours_.end(), colours.begin(), colours.end());
    return first;
}

void SpriteSetWriter::set_palette(std::size_t slot, std::size_t first_colour) {
    set_palette_entry(slot, colour_entry(first_colour));
}

void SpriteSetWriter::set_palette_entry(std::size_t slot, std::uint32_t value) {
    // Slots may be set in any order, and gaps are filled with 0: setting slot 3 first makes four
    // entries. Setting a slot again replaces its value.
    if (pil_.size() <= slot) pil_.resize(slot + 1, 0);
    pil_[slot] = value;
}

SpriteSetFiles SpriteSetWriter::finish() const {
    SpriteSetFiles f;
    f.gfx = gfx_;
    f.gil = index_file(gil_);
    // The two tables are written together even if one has no entries, so a set never gets a job
    // table without a direction table.
    if (force_jobs_ || !jil_.empty() || !dil_.empty()) {
        f.jil = index_file(jil_);
        f.dil = index_file(dil_);
    }
    f.palette = palette_file(colours_);
    f.palette_index = index_file(pil_);
    return f;
}

std::vector<std::uint16_t> player_palette(std::uint16_t seed) {
    // Makes 512 colours. The cast keeps the value modulo 65536: with seed 1 the list starts 1,
    // 40504, 15471. Another seed shifts every colour by the same amount.
    std::vector<std::uint16_t> out(256 + 8 * 32);
    // An odd multiplier walks all 65536 values, so the colours are distinct.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint16_t>(seed + i * 40503u);
    return out;
}

// For n = 7 the image table goes to gfx/7.gil under root. Without jobs the jil and dil files are
// not written, and any already there stay as they are.
void write_sprite_set(const std::filesystem::path& root, std::uint32_t n, const SpriteSetFiles& files,
                      PaletteNames names) {
    const auto path = [&](const char* ext) { return root / "gfx" / (std::to_string(n) + "." + ext); };
    write_file(path("gfx"), files.gfx);
    write_file(path("gil"), files.gil);
    if (files.has_jobs()) {
        write_file(path("jil"), files.jil);
        write_file(path("dil"), files.dil);
    }
    // The extensions of the palette and its index change together: pa6 goes with pil, and p26 with
    // pi2.
    const bool pa6 = names == PaletteNames::Pa6;
    write_file(path(pa6 ? "pa6" : "p26"), files.palette);
    write_file(path(pa6 ? "pil" : "pi2"), files.palette_index);
}

}  // namespace qx::testkit
