#pragma once

#include "qx/formats/gui.hpp"
#include "qx/testkit/fixtures.hpp"

namespace qx::testkit {

// The 36 bytes of one element record.
ByteVec gui_element(const formats::Element& e);
// A screen: its 16-byte header (element count from the list) and its elements.
ByteVec gui_screen(const formats::Screen& s);
// A valid GUI set file: version 1, the screens packed after the offset table, the size field right.
ByteVec gui_set(const formats::GuiSet& set);

// Offsets of the header fields, for fixtures that break a file on purpose.
inline constexpr std::size_t GUI_VERSION = 0;
inline constexpr std::size_t GUI_COUNT = 4;
inline constexpr std::size_t GUI_SIZE = 12;
inline constexpr std::size_t GUI_OFFSETS = 16;

}  // namespace qx::testkit
