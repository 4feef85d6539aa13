#include "input.hpp"
#include "qx/codec/msgpack.hpp"
#include "qx/sim/command.hpp"

QX_FUZZ_TARGET(in) {
    (void)qx::codec::msgpack::from_bytes<qx::sim::Command>(in);
    (void)qx::codec::msgpack::from_bytes<qx::sim::Outcome>(in);
}
