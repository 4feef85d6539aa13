#pragma once

// JPEG photographs for the tests and the synthetic game, encoded with libjpeg-turbo's compressor.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "qx/testkit/data_folder.hpp"
#include "qx/testkit/fixtures.hpp"

namespace qx::testkit {

// A baseline JPEG of 8-bit RGB pixels (rows from the top, 3 bytes a pixel).
ByteVec jpeg_rgb(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb,
                 int quality = 90);
// A JPEG of one colour.
ByteVec jpeg_solid(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 3> rgb);

// Where the intro finds its two photographs in a data folder.
inline constexpr std::array<std::string_view, 2> INTRO_PHOTOS{"Gfx/Intro/photo0.jpg", "Gfx/Intro/photo1.jpg"};
inline constexpr std::uint32_t INTRO_PHOTO_W = 720;
inline constexpr std::uint32_t INTRO_PHOTO_H = 960;

// Two drawn portrait photographs of 720 x 960 pixels in the tones of old prints: a village below a wooded
// hill, and a man in a hat. Drawn once per process.
const std::array<ByteVec, 2>& intro_photos();
void add_intro_photos(DataFolderBuilder& folder);

}  // namespace qx::testkit
