#include <memory>

#include "input.hpp"
#include "qx/sim/save/codec.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

// A saved world that loads is run on for 20 ticks under small rule tables: whatever the save held, the
// world's own rules must cope with it.
QX_FUZZ_TARGET(in) {
    auto world = qx::sim::world_from_msgpack(in);
    if (!world) return;
    static const auto rules = [] {
        auto r = std::make_shared<qx::testkit::SimRules>();
        r->blocking = {0, 1};
        r->no_build = {0, 2};
        return r;
    }();
    world->rules = rules;
    for (int t = 0; t < 20; ++t)
        world->step();
}
