/*
 * Runs the MessagePack world reader on the raw input and drops the result.
 */
#include "input.hpp"
#include "qx/sim/save/codec.hpp"
#include "qx/sim/world.hpp"

QX_FUZZ_TARGET(in) {
    (void)qx::sim::world_from_msgpack(in);
}
