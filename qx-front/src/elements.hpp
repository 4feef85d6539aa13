#pragma once

// What the screens' handlers share about elements: the families of rows and the hit rectangle. The names of
// the elements are in ids.hpp, included with this.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "ids.hpp"
#include "qx/formats/gui.hpp"
#include "qx/front/frontend.hpp"

namespace qx::front {

// Which row of a family of `count` elements from `first` on the control id is.
inline std::optional<std::size_t> row_of(std::uint16_t id, std::uint16_t first, std::size_t count) {
    if (id < first || std::size_t{id} - first >= count) return std::nullopt;
    return static_cast<std::size_t>(id - first);
}

// Where the element lies on its screen.
inline Rect bounds(const formats::Element& e) {
    return Rect{float(e.x), float(e.y), float(e.width), float(e.height)};
}

// A text in a colour.
inline void label(Shown& s, std::string text, Rgb color) {
    s.text = std::move(text);
    s.color = color;
}

}  // namespace qx::front
