#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The word wrapping of the interface and the menu, and the game clock's text.
namespace qx::ui {

// The text cut into lines no wider than `width` by `measure`: "\n" (a backslash and an n) and line feeds
// break paragraphs, runs of white space become one space, a word wider than the width stands alone on its
// line, and an empty paragraph gives one empty line.
std::vector<std::string> wrap(std::string_view text, float width,
                              const std::function<float(std::string_view)>& measure);

// "hh:mm:ss" of a tick count (71 ms a tick); the hours are not taken modulo 24.
std::string clock_text(std::uint64_t ticks);

}  // namespace qx::ui
