#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qx/testkit/data_folder.hpp"
#include "qx/testkit/zip_writer.hpp"

namespace qx::testkit {

// PNG colour types.
enum class PngColour : std::uint8_t { Grey = 0, Rgb = 2, Indexed = 3, GreyAlpha = 4, Rgba = 6 };

struct PngLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PngColour colour = PngColour::Rgba;
    std::uint8_t bit_depth = 8;
    // Rows of samples as PNG stores them before filtering: big-endian 16-bit samples, sub-byte samples
    // packed from the high bits, each row starting on a byte.
    std::vector<std::uint8_t> samples;
    std::vector<std::array<std::uint8_t, 3>> palette;         // Indexed only
    std::vector<std::uint8_t> palette_alpha;                  // tRNS of an indexed image
    std::optional<std::array<std::uint16_t, 3>> transparent;  // tRNS of grey (first value) or RGB images
};

PngLayout png_layout(std::uint32_t width, std::uint32_t height, PngColour colour, std::uint8_t bit_depth,
                     std::vector<std::uint8_t> samples);

// Encodes a PNG with libspng.
std::vector<std::uint8_t> png_encode(const PngLayout& layout);
// An 8-bit RGBA PNG of the given pixels.
std::vector<std::uint8_t> png_rgba(std::uint32_t width, std::uint32_t height,
                                   std::span<const std::uint8_t> rgba);

// RGBA pixels whose pixel (x, y) is x, y, `tag`, 255 (coordinates modulo 256): tests can tell where a cut
// pixel came from.
std::vector<std::uint8_t> coordinate_pixels(std::uint32_t width, std::uint32_t height, std::uint8_t tag = 7);

// One frame of a sprite-sheet description.
struct SheetFrameDesc {
    std::string filename;
    std::uint32_t x = 0, y = 0, w = 0, h = 0;  // in the sheet (upright size)
    bool rotated = false;
    bool write_rotated = true;  // false leaves the key out
    std::uint32_t trim_x = 0, trim_y = 0;
    std::uint32_t source_w = 0, source_h = 0;  // 0: the frame's own size
};

SheetFrameDesc sheet_frame(std::string filename, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                           std::uint32_t h, bool rotated = false);

// The JSON description of a sheet.
std::string sheet_json(std::string_view image, std::uint32_t width, std::uint32_t height,
                       const std::vector<SheetFrameDesc>& frames);

// Files of an HD patch, added to a data-folder builder under the patch's own layout.
// "paks/<name>.pak"
void add_hd_pak(DataFolderBuilder& folder, std::string_view name, const ZipWriter& pak);
// "paks/<set>/<json>" and the image beside it under the name the description gives.
void add_hd_sheet(DataFolderBuilder& folder, std::string_view set, std::string_view json,
                  std::string_view image, std::uint32_t width, std::uint32_t height,
                  const std::vector<SheetFrameDesc>& frames, std::span<const std::uint8_t> image_bytes);
// "fonts/<name>.ttf"
void add_hd_font(DataFolderBuilder& folder, std::string_view name, std::span<const std::uint8_t> bytes);

}  // namespace qx::testkit
