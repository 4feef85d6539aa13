#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qx/formats/error.hpp"
#include "qx/formats/reader.hpp"

namespace qx::formats {

struct Rect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    bool operator==(const Rect&) const = default;
};

struct Size {
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    bool operator==(const Size&) const = default;
};

struct SheetFrame {
    std::size_t index = 0;  // the frame number, from the file name
    Rect frame;             // where the (trimmed) frame lies in the sheet
    Rect sprite_source;     // where the trimmed frame lies within the untrimmed sprite
    Size source;            // the untrimmed sprite's size
    bool rotated = false;   // stored a quarter turn clockwise: h columns by w rows in the sheet
    bool operator==(const SheetFrame&) const = default;
};

// A sprite-sheet description: the frames packed into one sheet image.
struct Sheet {
    std::string image;  // the sheet image's file name
    Size size;
    std::vector<SheetFrame> frames;  // document order

    static Result<Sheet> parse(Bytes json);
};

// The number of an image named by a path: the last path component cut at its first '.', read as an unsigned
// decimal with an optional leading '+'. Nothing when it is not such a number (or overflows).
std::optional<std::size_t> frame_number(std::string_view path);

// Cuts a frame out of an RGBA sheet `sheet_width` pixels wide. Sheet pixels beyond the buffer come out
// transparent black. A frame larger than the sheet itself is refused before anything is allocated.
Result<std::vector<std::uint8_t>> cut(Bytes sheet, std::uint32_t sheet_width, const SheetFrame& frame);

}  // namespace qx::formats
