#include <memory>

#include "input.hpp"
#include "qx/formats/map.hpp"
#include "qx/sim/core/setup.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/sim_rules.hpp"

// A world from a map file under small rule tables and a default setup.
QX_FUZZ_TARGET(in) {
    auto map = qx::formats::MapFile::parse({in.begin(), in.end()}, qx::testkit::TEST_MAP_KEY);
    if (!map) return;
    static const auto rules = [] {
        auto r = std::make_shared<qx::testkit::SimRules>();
        r->blocking = {0, 1};
        r->no_build = {0, 2};
        return r;
    }();
    (void)qx::sim::World::from_setup(*map, rules, 0, qx::sim::Setup{});
}
