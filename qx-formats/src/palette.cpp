/*
 * Converts a 16-bit palette to RGBA colours, skipping a 20-byte header.
 */
#include "qx/formats/palette.hpp"

namespace qx::formats {

Result<Palette> Palette::parse_16bit(Bytes bytes, bool rgb565) {
    constexpr std::size_t HEADER = 20;
    Palette out;
    if (bytes.size() < HEADER) return out;
    // Integer division drops an odd last byte: 25 bytes give (25 - 20) / 2 = 2 colours.
    const std::size_t count = (bytes.size() - HEADER) / 2;
    out.colors.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t p = HEADER + 2 * i;
        const auto v = static_cast<std::uint16_t>(bytes[p] | (bytes[p + 1] << 8));
        out.colors.push_back(rgba_from_16bit(v, rgb565));
    }
    return out;
}

}  // namespace qx::formats
