// An older save's world as a save load takes it: inflated, read and put through the load checks. The input
// is the compact form itself, packed here so that the mutations reach the records; the input taken as the
// packed stream reaches the inflation.
#include "input.hpp"
#include "qx/formats/deflate.hpp"
#include "qx/sim/core/rules.hpp"
#include "qx/sim/save/save.hpp"
#include "qx/sim/world.hpp"

QX_FUZZ_TARGET(in) {
    static const qx::sim::Rules rules;
    (void)qx::sim::World::from_compact(qx::formats::deflate_raw(in, 1), rules);
    (void)qx::sim::World::from_compact(in, rules);
}
