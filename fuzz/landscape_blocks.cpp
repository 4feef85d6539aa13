/*
 * Parses the input as landscape blocks and converts each block to RGBA with the flag on and off.
 */
#include "input.hpp"
#include "qx/formats/gh.hpp"

QX_FUZZ_TARGET(in) {
    auto blocks = qx::formats::gh::parse_blocks(in);
    if (!blocks) return;
    for (const auto& block : *blocks) {
        (void)qx::formats::gh::block_rgba(in, block, true);
        (void)qx::formats::gh::block_rgba(in, block, false);
    }
}
