/*
 * Runs the text table parser on the raw input and drops the result.
 */
#include "input.hpp"
#include "qx/formats/text.hpp"

QX_FUZZ_TARGET(in) {
    (void)qx::formats::Texts::parse(in);
}
