#include "qx/game/cursor.hpp"

#include <algorithm>
#include <cmath>

namespace qx::game::cursor {

void blit(const Image& image, std::span<std::uint8_t> buffer, std::uint32_t buffer_width, float x, float y) {
    if (buffer_width == 0 || !std::isfinite(x) || !std::isfinite(y)) return;
    const std::int64_t buffer_height = static_cast<std::int64_t>(buffer.size() / 4 / buffer_width);
    // Far-away pointers clamp to a position that draws nothing instead of overflowing.
    constexpr double FAR = 1e12;
    const std::int64_t left =
        static_cast<std::int64_t>(std::clamp(std::round(double{x}), -FAR, FAR)) - image.hot_x;
    const std::int64_t top =
        static_cast<std::int64_t>(std::clamp(std::round(double{y}), -FAR, FAR)) - image.hot_y;
    const std::size_t pixels = image.rgba.size() / 4;
    for (std::int64_t row = 0; row < image.height; ++row) {
        const std::int64_t by = top + row;
        if (by < 0 || by >= buffer_height) continue;
        for (std::int64_t col = 0; col < image.width; ++col) {
            const std::int64_t bx = left + col;
            if (bx < 0 || bx >= buffer_width) continue;
            const std::size_t src = static_cast<std::size_t>(row * image.width + col);
            if (src >= pixels) return;
            const std::uint8_t* c = &image.rgba[src * 4];
            std::uint8_t* d = &buffer[static_cast<std::size_t>((by * buffer_width + bx) * 4)];
            const std::uint32_t a = c[3];
            for (int k = 0; k < 3; ++k)
                d[k] = static_cast<std::uint8_t>((c[k] * a + d[k] * (255 - a)) / 255);
        }
    }
}

}  // namespace qx::game::cursor
