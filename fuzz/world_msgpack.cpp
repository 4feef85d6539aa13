#include "input.hpp"
#include "qx/codec/msgpack.hpp"
#include "qx/sim/world.hpp"

QX_FUZZ_TARGET(in) {
    (void)qx::codec::msgpack::from_bytes<qx::sim::World>(in);
}
