#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Mouse-cursor images as the interface shows them and the screenshots draw them.
namespace qx::game::cursor {

struct Image {
    std::vector<std::uint8_t> rgba;  // width × height pixels, rows top to bottom
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t hot_x = 0;  // the pixel that lies on the pointer
    std::int32_t hot_y = 0;
    bool operator==(const Image&) const = default;
};

// Draws the cursor over an RGBA buffer `buffer_width` pixels wide with its hot spot at (round(x), round(y)):
// colour = (cursor × a + buffer × (255 − a)) / 255 with the cursor pixel's alpha a; the buffer's alpha stays
// and pixels outside the buffer are skipped. An image shorter than its sides says is drawn as far as it goes.
void blit(const Image& image, std::span<std::uint8_t> buffer, std::uint32_t buffer_width, float x, float y);

}  // namespace qx::game::cursor
