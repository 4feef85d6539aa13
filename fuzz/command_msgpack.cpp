/*
 * Reads the same bytes as a MessagePack command and as an outcome.
 */
#include "input.hpp"
#include "qx/sim/save/codec.hpp"
#include "qx/sim/core/command.hpp"

QX_FUZZ_TARGET(in) {
    (void)qx::sim::command_from_msgpack(in);
    (void)qx::sim::outcome_from_msgpack(in);
}
