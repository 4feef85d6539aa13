#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qx::testkit {

// The pixel-format part of a DDS header.
struct DdsPixelFormat {
    std::uint32_t flags = 0;
    std::uint32_t fourcc = 0;
    std::uint32_t bits = 0;
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
};

DdsPixelFormat dds_fourcc(std::string_view code);  // flags 0x4 and the four characters
DdsPixelFormat dds_rgb(std::uint32_t bits, std::array<std::uint32_t, 4> masks, std::uint32_t flags = 0x40);
// 32-bit pixels stored blue, green, red, alpha.
DdsPixelFormat dds_bgra();

// A DDS file: the 128-byte header followed by `data` as the top level (and anything after it).
std::vector<std::uint8_t> dds_file(std::uint32_t width, std::uint32_t height, const DdsPixelFormat& format,
                                   std::span<const std::uint8_t> data, std::uint32_t header_size = 124);

// Hand-made blocks. Indices are per pixel in row order.
std::array<std::uint8_t, 8> bc_color_block(std::uint16_t c0, std::uint16_t c1,
                                           const std::array<std::uint8_t, 16>& indices);
std::array<std::uint8_t, 8> bc2_alpha_block(const std::array<std::uint8_t, 16>& alpha4);
std::array<std::uint8_t, 8> bc3_alpha_block(std::uint8_t a0, std::uint8_t a1,
                                            const std::array<std::uint8_t, 16>& indices);

// A DXT5 level of `width` x `height` in which every block has its own solid colour and alpha, chosen from
// the block's position, so tests can tell blocks apart. The expected RGBA of each block follows from
// `solid_dxt5_pixel`.
std::vector<std::uint8_t> solid_dxt5_level(std::uint32_t width, std::uint32_t height);
std::array<std::uint8_t, 4> solid_dxt5_pixel(std::uint32_t x, std::uint32_t y);

}  // namespace qx::testkit
