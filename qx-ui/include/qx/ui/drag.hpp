#pragma once

#include <cstdint>

#include "qx/ui/gui.hpp"

// The horizontal sliders of the goods distribution, the weapon ratios, the volumes and the scroll speed: a
// track element and a knob element that the pointer holds by its centre.
namespace qx::ui {

class Ui;

namespace slider {

// The value 0 .. 1 of a pointer at `x` (the track's screen coordinates) over the track.
float value(float x, const Element& track, const Element* knob);
// The value as a whole percent, halves away from zero.
std::uint8_t percent(float value);
// How far right of its own place the element is drawn: a knob moves along its track with its slider's
// value; 0 for every other element.
float knob_shift(const Ui& ui, At at);

}  // namespace slider
}  // namespace qx::ui
