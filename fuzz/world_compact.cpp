#include "input.hpp"
#include "qx/codec/compact.hpp"
#include "qx/sim/world.hpp"
#include "qx/sim/world_record.hpp"

QX_FUZZ_TARGET(in) {
    (void)qx::codec::compact::from_bytes<qx::sim::World>(in);
}
