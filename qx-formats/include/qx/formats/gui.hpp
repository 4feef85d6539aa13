#pragma once

#include <cstdint>
#include <vector>

#include "qx/formats/error.hpp"
#include "qx/formats/reader.hpp"

namespace qx::formats {

enum class TextAlign { Left, Center, Right };

// The element kinds (`Element::kind`) that the interface and the menu tell apart.
namespace element_kind {
inline constexpr std::uint8_t PLAIN = 0;  // a plain element that takes clicks
inline constexpr std::uint8_t SWITCH = 1;
inline constexpr std::uint8_t BUTTON = 2;  // a menu, tab or row button
inline constexpr std::uint8_t BUILD = 3;   // a build button; the menu's text field
inline constexpr std::uint8_t TEXT = 4;
inline constexpr std::uint8_t LABEL = 5;
inline constexpr std::uint8_t ICON = 6;
inline constexpr std::uint8_t VOLUME_KNOB = 7;
inline constexpr std::uint8_t KNOB = 8;  // a slider's knob
inline constexpr std::uint8_t AREA = 9;  // a graph or preview area
inline constexpr std::uint8_t GAUGE = 10;
inline constexpr std::uint8_t TEXT_BUTTON = 13;  // a button labelled with a text of the table
inline constexpr std::uint8_t TRACK = 16;        // a slider's track
inline constexpr std::uint8_t LIST = 17;         // a list entry or check box
inline constexpr std::uint8_t LINE = 19;         // a line of a message or dialog list
inline constexpr std::uint8_t FIELD = 20;        // a text entry field
}  // namespace element_kind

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
