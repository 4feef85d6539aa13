/*
 * Decodes the input as a PNG under a fixed name and drops the result.
 */
#include "input.hpp"
#include "qx/assets/hd.hpp"

QX_FUZZ_TARGET(in) {
    (void)qx::assets::decode_png(in, "fuzz.png");
}
