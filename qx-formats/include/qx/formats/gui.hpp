#pragma once

#include <cstdint>
#include <vector>

#include "qx/formats/error.hpp"
#include "qx/formats/reader.hpp"

namespace qx::formats {

enum class TextAlign { Left, Center, Right };

// One 36-byte element record of a GUI screen. The extra fields are passed on as read.
struct Element {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t image = 0;  // GUI image number, 0 = none
    std::uint16_t id = 0;
    std::uint16_t extra_a = 0;
    std::uint16_t pressed_image = 0;
    std::uint16_t extra_b = 0;
    std::uint16_t extra_c = 0;
    std::uint16_t picture = 0;
    std::uint16_t text = 0;  // index into the game's text table
    std::uint8_t kind = 0;
    std::uint8_t extra_d = 0;
    std::uint8_t text_color = 0;
    std::uint8_t extra_e = 0;
    std::uint32_t extra_f = 0;
    std::uint32_t align = 0;

    static constexpr std::size_t SIZE = 36;

    // Only the low byte of `align` counts: 3 left, 5 right, anything else centred.
    TextAlign text_align() const {
        switch (align & 0xFF) {
            case 3:
                return TextAlign::Left;
            case 5:
                return TextAlign::Right;
            default:
                return TextAlign::Center;
        }
    }

    bool operator==(const Element&) const = default;
};

struct Screen {
    std::uint32_t id = 0;
    std::uint16_t top = 0;  // where the in-game interface places the screen when it stacks its panels
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t background = 0;  // GUI image number, 0 = none
    std::uint16_t extra_b = 0;
    std::vector<Element> elements;

    static constexpr std::size_t HEADER_SIZE = 16;

    bool operator==(const Screen&) const = default;
};

// A GUI layout set: numbered screens of element records.
struct GuiSet {
    std::vector<Screen> screens;  // in the order of the file's offset table

    static Result<GuiSet> parse(Bytes data);

    bool operator==(const GuiSet&) const = default;
};

// Reads one element at the reader's position and advances it by 36 bytes.
Result<Element> element(Reader& r);

}  // namespace qx::formats
