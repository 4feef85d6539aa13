#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The window icon: a PNG the program carries in its own data.
namespace qx::game {

// An RGBA picture for the window icon.
struct Icon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    bool operator==(const Icon&) const = default;
};

namespace platform {

// RGB pixels get alpha 255 and RGBA pixels are taken as they are, both at 8 bits a channel; any other
// colour type, a decoding failure or a picture beyond 1024 x 1024 gives no icon.
std::optional<Icon> decode_icon(std::span<const std::uint8_t> png);
// The program's own icon.
std::optional<Icon> window_icon();

}  // namespace platform

}  // namespace qx::game
