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

namespace {

using namespace qx;
namespace sg = net::savegame;
using sim::testing::Bytes;

// A save file of a header a peer would send and the given packed state, with no script.
Bytes save_file(const Bytes& state) {
    sg::Header header;
    header.engine = "0.1.1";
    header.name = "Netz";
    header.map = "Maps/Netz.map";
    header.map_name = "Netz";
    header.colors = {0};
    header.names = {"Anna"};
    const auto base = sg::encode(header, testkit::sim_world(4, 1));
    EXPECT_TRUE(base);
    const std::size_t head = std::size_t{(*base)[6]} | std::size_t{(*base)[7]} << 8 |
                             std::size_t{(*base)[8]} << 16 | std::size_t{(*base)[9]} << 24;
    Bytes out(base->begin(), base->begin() + static_cast<std::ptrdiff_t>(10 + head));
    // The body: {"world": the state as a bin, "script": nil}.
    out.insert(out.end(), {0x82, 0xa5, 'w', 'o', 'r', 'l', 'd', 0xc6});
    const auto n = static_cast<std::uint32_t>(state.size());
    out.insert(out.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                           static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    out.insert(out.end(), state.begin(), state.end());
    out.insert(out.end(), {0xa6, 's', 'c', 'r', 'i', 'p', 't', 0xc0});
    return out;
}

TEST(ReceivedSave, ManyEmptyRecordsAreRefusedWithinAFewHundredMegabytes) {
    const data::rules::Rules tables;
    // The fixture's own world in the same file loads: the file is well formed around the state.
    const Bytes plain =
        sim::testing::packed(*sim::to_msgpack(testkit::sim_world(4, 1), {.struct_map = true}));
    const auto loaded = sg::read_data(save_file(plain), tables);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    for (const sim::testing::Hostile& h : sim::testing::HOSTILE_STATES) {
        SCOPED_TRACE(h.name);
        const Bytes file = save_file(sim::testing::hostile_state(h));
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
