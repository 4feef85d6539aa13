#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "qx/formats/error.hpp"
#include "qx/formats/palette.hpp"
#include "qx/formats/reader.hpp"

namespace qx::formats {

// The index files of a sprite set (and of the sound bank): five header words, then u32 byte positions into
// the target file. A position below 20 points into the target's header and so means "no target".
struct IndexFile {
    static constexpr std::size_t HEADER = 20;

    std::array<std::uint32_t, 5> header{};
    std::vector<std::uint32_t> entries;

    static Result<IndexFile> parse(Bytes bytes);

    bool operator==(const IndexFile&) const = default;
};

struct ImageHeader {
    // A first u16 above this selects the 8-byte short form.
    static constexpr std::uint16_t LONG_FORM_MAX_WIDTH = 860;
    // Long-form encoding byte of images stored as plain palette indices.
    static constexpr std::uint8_t RAW = 32;

    std::size_t data = 0;      // where the pixel data start
    std::uint32_t offset = 0;  // where the header starts
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::int16_t left = 0;  // drawing offset
    std::int16_t top = 0;
    std::uint16_t reserved_a = 0;
    std::uint16_t reserved_b = 0;
    std::uint8_t encoding = 0;  // 0 in the short form
    bool short_form = false;

    static Result<ImageHeader> parse(Bytes gfx, std::size_t pos);
    bool raw() const { return !short_form && encoding == RAW; }

    bool operator==(const ImageHeader&) const = default;
};

struct Pixel {
    enum class Kind : std::uint8_t { Transparent, Shadow, Color };
    Kind kind = Kind::Transparent;
    std::uint8_t index = 0;  // palette index of a Color pixel

    static constexpr Pixel transparent() { return {Kind::Transparent, 0}; }
    static constexpr Pixel shadow() { return {Kind::Shadow, 0}; }
    static constexpr Pixel color(std::uint8_t v) { return {Kind::Color, v}; }

    bool operator==(const Pixel&) const = default;
};

// start..end, end exclusive.
struct SlotRange {
    std::size_t start = 0;
    std::size_t end = 0;

    std::size_t size() const { return end > start ? end - start : 0; }
    bool empty() const { return size() == 0; }
    bool operator==(const SlotRange&) const = default;
};

struct Direction {
    SlotRange images;        // image numbers, always within the set's image table
    std::uint32_t slot = 0;  // entry number in the direction index

    bool operator==(const Direction&) const = default;
};

// A view into the directions held by its GfxFile; valid while that set lives.
struct Job {
    std::span<const Direction> directions;
};

// A player's recolouring: the slot selects the player's block of the palette, the colour is shaded directly.
struct PlayerTint {
    std::uint8_t slot = 0;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

struct RgbaImage {
    ImageHeader header;
    std::vector<std::uint8_t> rgba;  // width * height pixels, 4 bytes each, rows from the top
};

// One sprite set: the image data with their index, palette and optional job structure. Immutable once built;
// decoding never caches, so one set may be read from several threads.
class GfxFile {
  public:
    using JobPair = std::pair<IndexFile, IndexFile>;  // job index, direction index

    GfxFile(std::vector<std::uint8_t> data, IndexFile images, Palette palette, IndexFile palette_index,
            std::optional<JobPair> jobs);
    GfxFile(const GfxFile& other);
    GfxFile& operator=(const GfxFile& other);
    GfxFile(GfxFile&&) noexcept = default;
    GfxFile& operator=(GfxFile&&) noexcept = default;
    ~GfxFile() = default;

    Result<ImageHeader> header(std::size_t image) const;
    Result<RgbaImage> rgba_player(std::size_t image, std::optional<PlayerTint> player) const;
    Result<RgbaImage> rgba(std::size_t image) const { return rgba_player(image, std::nullopt); }

    std::size_t image_count() const { return images_.entries.size(); }
    Bytes data() const { return data_; }
    const IndexFile& images() const { return images_; }
    const std::vector<Rgba>& palette() const { return palette_; }
    const IndexFile& palette_index() const { return palette_index_; }
    const std::vector<Job>& jobs() const { return jobs_; }
    const std::vector<std::optional<std::uint32_t>>& job_of_image() const { return job_of_image_; }
    const std::vector<std::size_t>& ends() const { return ends_; }

    // The first palette colour of an image's 256-colour palette.
    std::size_t palette_base(std::size_t image) const;

  private:
    void rebase_jobs(const GfxFile& from);

    std::vector<std::uint8_t> data_;
    IndexFile images_;
    std::vector<Rgba> palette_;
    IndexFile palette_index_;
    std::vector<Direction> directions_;  // every direction with a range, in direction-index order
    std::vector<Job> jobs_;
    std::vector<std::optional<std::uint32_t>> job_of_image_;
    std::vector<std::size_t> ends_;
};

// Turns index entries into ranges: entry i starting at s = (v - 20) / 4 ends at the first later start that
// is not below s, else at max(s, total). Entries below 20 have no range.
std::vector<std::optional<SlotRange>> slot_ranges(std::span<const std::uint32_t> entries, std::size_t total);

// The pixels of one image whose data end at `data_end` (clamped to the buffer).
Result<std::vector<Pixel>> decode_pixels(Bytes gfx, const ImageHeader& header, std::size_t data_end);

}  // namespace qx::formats
