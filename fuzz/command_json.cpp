/*
 * Decodes the input as a JSON command and drops the result.
 */
#include "input.hpp"
#include "qx/codec/json.hpp"
#include "qx/sim/command.hpp"

QX_FUZZ_TARGET(in) {
    (void)qx::codec::json::from_bytes<qx::sim::Command>(in);
}
