#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "qx/formats/gfx.hpp"
#include "qx/testkit/fixtures.hpp"

namespace qx::testkit {

// An index file: five header words, then the entries.
ByteVec index_file(std::span<const std::uint32_t> entries, const std::array<std::uint32_t, 5>& header = {});

// Index entries pointing at entry `n` of a u32 table, or at colour `n` of a palette file.
constexpr std::uint32_t table_entry(std::size_t n) {
    return static_cast<std::uint32_t>(20 + 4 * n);
}
constexpr std::uint32_t colour_entry(std::size_t n) {
    return static_cast<std::uint32_t>(20 + 2 * n);
}

constexpr std::uint16_t rgb565(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
constexpr std::uint16_t rgb555(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

// A 16-bit palette file: a 20-byte header, then the colours.
ByteVec palette_file(std::span<const std::uint16_t> colours);

struct RleOptions {
    // Leave out the final transparent run; the reader fills the rest of a short image with transparency.
    bool trim_trailing_transparent = false;
};

// Run-length codes the pixels: colours as themselves, transparent and shadow runs as 0/1 and a length of up
// to 255. Colour indices 0 and 1 cannot be coded this way and abort the test.
ByteVec rle_encode(std::span<const formats::Pixel> pixels, const RleOptions& options = {});

struct SpriteImage {
    enum class Form {
        Auto,   // the 8-byte header when the image fits it, else the 12-byte one
        Short,  // 8-byte header: width, height, left, top as bytes; needs width | height << 8 above 860
        Long,   // 12-byte header, run-length data
        Raw,    // 12-byte header with encoding 32: one palette index per pixel
    };

    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::int16_t left = 0;
    std::int16_t top = 0;
    std::vector<formats::Pixel> pixels;  // width * height, rows from the top
    Form form = Form::Auto;
    std::uint8_t encoding = 0;  // long-form encoding byte of run-length images (anything but 32)
    std::uint16_t reserved_a = 0;
    std::uint16_t reserved_b = 0;
    RleOptions rle;
    std::optional<ByteVec> data;  // pixel data written as given instead of encoded from `pixels`

    static SpriteImage from_indices(std::uint16_t width, std::uint16_t height,
                                    std::span<const std::uint8_t> indices, Form form = Form::Auto);
};

// Header and pixel data of one image as stored in the image file.
ByteVec image_bytes(const SpriteImage& image);

struct SpriteSetFiles {
    ByteVec gfx;
    ByteVec gil;
    ByteVec jil;  // empty when the set has no jobs
    ByteVec dil;
    ByteVec palette;
    ByteVec palette_index;

    bool has_jobs() const { return !jil.empty(); }
    // Parses the files the way the installation does (5-6-5 palette) and builds the set.
    formats::Result<formats::GfxFile> open() const;
};

// Builds a sprite set image by image. Jobs and directions follow the order of the calls:
// begin_job(), begin_direction(), add_image()... , begin_direction(), add_image()... , begin_job(), ...
class SpriteSetWriter {
  public:
    // Appends the image to the image file; returns its image number.
    std::uint32_t add_image(const SpriteImage& image);
    // An image-index entry with no image behind it (values below 20 mean "no data").
    std::uint32_t add_missing_image(std::uint32_t entry = 0);
    // An image-index entry pointing at an arbitrary position of the image file.
    std::uint32_t add_image_entry(std::uint32_t position);
    // Bytes appended to the image file without an index entry; returns their position.
    std::size_t append_gfx(std::span<const std::uint8_t> bytes);

    // A job starting at the next direction, a direction starting at the next image.
    void begin_job();
    void begin_direction();
    void job_entry(std::uint32_t value) { jil_.push_back(value); }
    void direction_entry(std::uint32_t value) { dil_.push_back(value); }
    // Writes a job and direction index even when no job was begun.
    void with_empty_jobs() { force_jobs_ = true; }

    // Appends colours to the palette file; returns the number of the first.
    std::size_t add_colours(std::span<const std::uint16_t> colours);
    // The palette-index entry of a slot (image number, or job number in a set with jobs).
    void set_palette(std::size_t slot, std::size_t first_colour);
    void set_palette_entry(std::size_t slot, std::uint32_t value);

    std::size_t image_count() const { return gil_.size(); }
    std::size_t gfx_size() const { return gfx_.size(); }

    SpriteSetFiles finish() const;

  private:
    ByteVec gfx_ = ByteVec(20, 0);
    std::vector<std::uint32_t> gil_, jil_, dil_, pil_;
    std::vector<std::uint16_t> colours_;
    bool force_jobs_ = false;
};

// A palette of 256 + 8 * 32 colours, all distinct, for tests of player recolouring.
std::vector<std::uint16_t> player_palette(std::uint16_t seed = 1);

enum class PaletteNames { Pa6, P26 };

// Writes the set as "gfx/N.gfx", "gfx/N.gil", ... under `root`; the job and direction index only when
// present.
void write_sprite_set(const std::filesystem::path& root, std::uint32_t n, const SpriteSetFiles& files,
                      PaletteNames names = PaletteNames::Pa6);

}  // namespace qx::testkit
