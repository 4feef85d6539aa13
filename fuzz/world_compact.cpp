#include "input.hpp"
#include "qx/codec/compact.hpp"
#include "qx/sim/codec.hpp"
#include "qx/sim/world.hpp"
#include "qx/sim/world_record.hpp"

QX_FUZZ_TARGET(in) {
    (void)qx::sim::world_from_compact(in);
}
