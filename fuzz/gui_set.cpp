/*
 * Parses the input as a GUI set and drops the result.
 */
#include "input.hpp"
#include "qx/formats/gui.hpp"

QX_FUZZ_TARGET(in) {
    (void)qx::formats::GuiSet::parse(in);
}
