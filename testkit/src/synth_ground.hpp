#pragma once

// The legible synthetic game's landscape strip: 256 pixels wide per scale step, 11,264 rows (the ground
// table's rows, then their dark-land variants).

#include <array>
#include <cstdint>
#include <vector>

namespace qx::testkit::art {

// RGBA, rows top to bottom, at `scale` texels per strip pixel.
std::vector<std::uint8_t> landscape_rgba(std::uint32_t scale);
// The base colour of a ground type.
std::array<std::uint8_t, 3> ground_rgb(int g);
// The classic strip's 5-6-5 colours.
std::vector<std::uint16_t> landscape_565();

}  // namespace qx::testkit::art
