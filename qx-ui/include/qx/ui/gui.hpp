#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "qx/formats/gui.hpp"

// The GUI screens of the interface as its panels read them: a screen is addressed by its index in the set,
// an element by its index in its screen's list. The record fields carry the interface's own names here.
namespace qx::ui {

using Screens = std::vector<formats::Screen>;
using Element = formats::Element;

// (screen index, element index).
using At = std::pair<std::size_t, std::size_t>;

namespace kind = formats::element_kind;

// The number by which most panels, tutorial locks and script presses know an element.
inline std::uint16_t control_id(const Element& e) {
    return e.id;
}
// The element's tooltip text; on build buttons the key of the build-menu table.
inline std::uint16_t tooltip_id(const Element& e) {
    return e.picture;
}
// The number by which the main switches and the building panels know an element.
inline std::uint16_t element_id(const Element& e) {
    return e.text;
}
inline std::uint8_t colour_index(const Element& e) {
    return e.text_color;
}

// A screen whose three lowest flag bits are all set is a help screen.
inline bool help_flags(const formats::Screen& s) {
    return (s.extra_b & 7u) == 7u;
}

// The screen at `index`, none beyond the set.
inline const formats::Screen* screen_at(const Screens& screens, std::size_t index) {
    return index < screens.size() ? &screens[index] : nullptr;
}
inline const Element* element_of(const Screens& screens, At at) {
    const formats::Screen* s = screen_at(screens, at.first);
    return s != nullptr && at.second < s->elements.size() ? &s->elements[at.second] : nullptr;
}

}  // namespace qx::ui
