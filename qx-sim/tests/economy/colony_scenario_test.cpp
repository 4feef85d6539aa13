// A colony that runs by itself for 20,000 ticks from its start stocks: its sites are placed by commands over
// time, levelled, supplied and built; free units become builders, diggers and workers; woodcutters fell the
// forest the forester replants, the sawmill saws, the quarry breaks rocks, residences bring forth more units.
// Halfway one of two equal worlds is saved and goes on from the loaded save.

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "qx/sim/save/save.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/colony.hpp"

namespace qx::sim {
namespace {

namespace colony = testkit::colony;

TEST(ColonyScenario, RunsByItselfFor20000TicksWithAnExactLedger) {
    World w = colony::colony();
    World twin = colony::colony();
    const std::vector<colony::Order> orders = colony::orders();
    std::size_t next = 0, twin_next = 0;
    for (int t = 1; t <= 20000; ++t) {
        colony::submit_due(w, orders, next);
        colony::submit_due(twin, orders, twin_next);
        w.step();
        twin.step();
        if (t == 10000) {
            // Halfway the twin goes on from its save.
            const auto bytes = twin.to_bytes();
            ASSERT_TRUE(bytes);
            auto loaded = World::from_bytes(*bytes, twin.rules);
            ASSERT_TRUE(loaded) << loaded.error().to_string();
            twin = std::move(*loaded);
        }
        if (t % 100 != 0) continue;
        SCOPED_TRACE(testing::Message() << "tick " << t);
        // Every log made is sawn, on a pile or on its way.
        ASSERT_EQ(colony::produced(w, colony::LOG),
                  colony::goods_loose(w, colony::LOG, colony::CUTTER) + colony::produced(w, colony::PLANK));
        // Every plank and stone is built in, at a site, on a pile or on its way.
        ASSERT_EQ(colony::START_PLANKS + colony::produced(w, colony::PLANK),
                  colony::goods_loose(w, colony::PLANK, colony::SAWYER) + colony::materials_used(w, 0));
        ASSERT_EQ(colony::START_STONE + colony::produced(w, colony::STONE),
                  colony::goods_loose(w, colony::STONE, colony::MASON) + colony::materials_used(w, 1));
        ASSERT_EQ(w.state_hash(), twin.state_hash());
    }
    ASSERT_EQ(next, orders.size());
    ASSERT_EQ(w.outcomes.size(), orders.size());
    for (const Outcome& o : w.outcomes)
        EXPECT_FALSE(o.result.error()) << o.command.index();

    // Every site finished and every workplace got its worker, who is at work.
    for (const Building& b : w.buildings) {
        SCOPED_TRACE(testing::Message() << "building " << b.id << " kind " << int{b.kind});
        EXPECT_TRUE(b.done);
        EXPECT_FALSE(b.site);
        if (!w.rules->building(b.race, b.kind)->worker) continue;
        ASSERT_TRUE(b.worker);
        EXPECT_TRUE(b.staffed);
    }
    EXPECT_EQ(w.buildings.size(), orders.size() + 1);
    // The colony kept working to the end, not only until its first sites were done.
    EXPECT_GE(colony::produced(w, colony::LOG), 150u);
    EXPECT_GE(colony::produced(w, colony::PLANK), 80u);
    EXPECT_GE(colony::produced(w, colony::STONE), 30u);
    EXPECT_GE(w.veskers.size(), 40u) << "the residences brought forth units";
}

}  // namespace
}  // namespace qx::sim
