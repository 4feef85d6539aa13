// Save states that state more records than their map can hold, in a few hundred kilobytes: each is refused
// while the heap holds at most a few hundred megabytes, whatever side the state states or hides.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qx/data/rules.hpp"
#include "qx/sim/save/save.hpp"
#include "save/list_budget_fixture.hpp"

namespace qx::sim::testing {
namespace {

TEST(SaveListBudget, ManyEmptyRecordsAreRefusedWithinAFewHundredMegabytes) {
    const qx::data::rules::Rules tables;
    for (const Hostile& h : HOSTILE_STATES) {
        SCOPED_TRACE(h.name);
        const Bytes file = hostile_state(h);
        EXPECT_LT(file.size(), std::size_t{400} << 10);
        std::string refused;
        std::size_t peak = 0;
        {
            const HeapPeak heap;
            const auto r = World::from_bytes(file, tables);
            peak = heap.bytes();
            ASSERT_FALSE(r);
            refused = r.error().to_string();
        }
        EXPECT_NE(refused.find(h.error), std::string::npos) << refused;
        // The peak, in the test's XML report.
        RecordProperty(h.name, std::to_string(peak >> 20) + " MiB");
        if (HeapPeak::measured()) {
            EXPECT_LE(peak, MOST_HEAP) << (peak >> 20) << " MiB";
        }
    }
}

// States within their map still load in every layout, the ones that hide their side read twice: a world
// of a map of side 4 with a few vehicles.
TEST(SaveListBudget, StatesOfEveryLayoutWithinTheirMapStillLoad) {
    const qx::data::rules::Rules tables;
    for (const Layout layout : {Layout::Hidden, Layout::Array}) {
        const Hostile few{"few", "vehicles", 3, layout, ""};
        const auto r = World::from_bytes(hostile_state(few), tables);
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_EQ(r->vehicles.size(), 3u);
        EXPECT_EQ(r->grid.size, 4u);
    }
}

}  // namespace
}  // namespace qx::sim::testing
