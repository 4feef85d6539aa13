// A save received over the network is read as a save file is: one whose state states more records than its
// map can hold is refused while the heap holds at most a few hundred megabytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../../qx-sim/tests/save/list_budget_fixture.hpp"
#include "qx/data/rules.hpp"
#include "qx/net/savegame.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "received_save_fixture.hpp"

namespace {

using namespace qx;
namespace sg = net::savegame;
using sim::testing::Bytes;

using net::testing::received_save_file;

TEST(ReceivedSave, ManyEmptyRecordsAreRefusedWithinAFewHundredMegabytes) {
    const data::rules::Rules tables;
    // The fixture's own world in the same file loads: the file is well formed around the state.
    const Bytes plain =
        sim::testing::packed(*sim::to_msgpack(testkit::sim_world(4, 1), {.struct_map = true}));
    const auto loaded = sg::read_data(received_save_file(plain), tables);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    for (const sim::testing::Hostile& h : sim::testing::HOSTILE_STATES) {
        SCOPED_TRACE(h.name);
        const Bytes file = received_save_file(sim::testing::hostile_state(h));
        std::string refused;
        std::size_t peak = 0;
        {
            const sim::testing::HeapPeak heap;
            const auto r = sg::read_data(file, tables);
            peak = heap.bytes();
            ASSERT_FALSE(r);
            refused = r.error().to_string();
        }
        EXPECT_NE(refused.find(h.error), std::string::npos) << refused;
        if (sim::testing::HeapPeak::measured()) {
            EXPECT_LE(peak, sim::testing::MOST_HEAP) << (peak >> 20) << " MiB";
        }
    }
}

}  // namespace
