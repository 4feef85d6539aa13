#include <memory>

#include "input.hpp"
#include "qx/formats/map.hpp"
#include "qx/sim/core/command.hpp"
#include "qx/sim/core/setup.hpp"
#include "qx/sim/save/codec.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/sim_rules.hpp"

// A command (MessagePack) applied to two copies of one world: both must end in the same state, as every
// peer of a network game applies the same commands and compares the hashes.
QX_FUZZ_TARGET(in) {
    auto command = qx::sim::command_from_msgpack(in);
    if (!command) return;
    static const qx::sim::World start = [] {
        namespace tk = qx::testkit;
        tk::MapDesc d(24);
        d.landscape.fill(1, 20);
        d.players = {qx::formats::MapPlayer{0, 5, 5, "A"}, qx::formats::MapPlayer{1, 18, 18, "B"}};
        d.veskers = {{4, 6, 1, 1}, {6, 5, 2, 1}, {17, 18, 1, 2}};
        d.stacks = {{7, 7, 1, 4, 0}};
        auto map = qx::formats::MapFile::parse(tk::write_map(d), tk::TEST_MAP_KEY);
        auto rules = std::make_shared<tk::SimRules>();
        rules->blocking = {0, 1};
        rules->no_build = {0, 2};
        auto world = qx::sim::World::from_setup(*map, rules, 0, qx::sim::Setup{});
        if (!world) __builtin_trap();
        return std::move(*world);
    }();
    qx::sim::World a = start;
    qx::sim::World b = start;
    a.submit(*command);
    b.submit(*command);
    a.step();
    b.step();
    if (a.state_hash() != b.state_hash()) __builtin_trap();
}
