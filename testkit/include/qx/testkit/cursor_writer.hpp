#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/pe_builder.hpp"

namespace qx::testkit {

using Rgb = std::array<std::uint8_t, 3>;

// A two-colour cursor image: per pixel a colour bit and an AND-mask bit, rows from the top.
struct MonoImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;  // visible rows; the bitmap stores twice as many
    Rgb color0{};
    Rgb color1{};
    std::vector<std::uint8_t> color;  // width x height values 0 or 1
    std::vector<std::uint8_t> mask;   // width x height values 0 or 1
};

// The bitmap (header, palette, colour rows and mask rows, bottom-up) of a 1-bit cursor image.
ByteVec dib_1bit(const MonoImage& img);
// The bitmap of a 32-bit cursor image (pixels stored blue, green, red, alpha, bottom-up; an empty AND mask).
ByteVec dib_32bit(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

inline constexpr std::size_t DIB_WIDTH = 4;  // offsets of bitmap header fields
inline constexpr std::size_t DIB_HEIGHT = 8;
inline constexpr std::size_t DIB_BITS = 14;

struct CurImage {
    std::uint16_t hot_x = 0;
    std::uint16_t hot_y = 0;
    ByteVec dib;
};
// A cursor file holding the images in order (directory first, then the bitmaps).
ByteVec cur_file(std::span<const CurImage> images);
ByteVec cur_file(const CurImage& image);

// The cursor resource: hot spot, then the bitmap.
ByteVec cursor_resource(std::uint16_t hot_x, std::uint16_t hot_y, std::span<const std::uint8_t> dib);
// A cursor group resource whose entries name the given cursor resources.
ByteVec cursor_group(std::span<const std::uint16_t> cursor_numbers);
// Adds group `group` with one cursor resource numbered `number` to the builder.
void add_cursor(PeBuilder& pe, std::uint32_t group, std::uint16_t number, std::uint16_t hot_x,
                std::uint16_t hot_y, std::span<const std::uint8_t> dib);

}  // namespace qx::testkit
