#pragma once

#include <cstdint>
#include <vector>

#include "qx/formats/error.hpp"
#include "qx/formats/reader.hpp"

namespace qx::formats {

struct Cursor {
    std::vector<std::uint8_t> rgba;  // width x height pixels, rows from the top
    std::uint32_t width = 0;
    std::uint32_t height = 0;  // the visible image, without the AND mask
    std::uint16_t hot_x = 0;
    std::uint16_t hot_y = 0;

    static constexpr std::uint32_t MAX_WIDTH = 256;
    static constexpr std::uint32_t MAX_STORED_HEIGHT = 512;  // image and mask together

    bool operator==(const Cursor&) const = default;
};

// The first image of cursor group `group` among the resources of a PE file.
Result<Cursor> pe_cursor(Bytes pe, std::uint32_t group);
// The first image of a cursor (.cur) file.
Result<Cursor> parse_cur(Bytes file);
// A device-independent bitmap with its AND mask (1 or 32 bits per pixel) as RGBA.
Result<Cursor> dib(Bytes bitmap, std::uint16_t hot_x, std::uint16_t hot_y);

}  // namespace qx::formats
