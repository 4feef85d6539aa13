/*
 * Tests the layers derived from the map: blocked cells, no-build counts, footprints, cores and
 * regions of connected free cells. set_object keeps blocking and counts up to date around one
 * cell, while compute_blocked works out blocking for the whole map. set_blocked also mends the
 * regions when a look at the neighbours is enough; otherwise it sets regions_dirty and leaves them
 * to a later renumbering. The tests write layers by hand to start from a known state, so the order
 * of those writes and the call under test matters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qx/sim/core/disk.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using namespace qx::sim;
using qx::testkit::SimRules;

// Object 1 blocks radius 2 and keeps building away within 3; object 2 blocks its own cell; object 3 only
// keeps building away; ids 4 and up are beyond the tables.
std::shared_ptr<SimRules> object_rules() {
    // Both tables are indexed by object id. A radius covers the distances below it: 1 is the
    // object's own cell, 2 adds the six neighbours, and 0 has no effect.
    auto r = std::make_shared<SimRules>();
    r->blocking = {0, 2, 1, 0};
    r->no_build = {0, 3, 0, 2};
    return r;
}

struct LayerTest : ::testing::Test {
    World w = qx::testkit::sim_world(16, 2);
    std::shared_ptr<SimRules> rules = object_rules();
    // The world shares this rules object, so a test can change the rules later and the world works
    // with the change.
    void SetUp() override { w.rules = rules; }
    bool blocked(std::uint16_t x, std::uint16_t y) const { return w.blocked[w.grid.index(x, y)]; }
    std::uint16_t no_build(std::uint16_t x, std::uint16_t y) const { return w.no_build[w.grid.index(x, y)]; }
};

TEST_F(LayerTest, SettingAnObjectUpdatesBlockingAndNoBuild) {
    w.set_object(8, 8, 1);
    EXPECT_EQ(w.object_version, 1u);
    EXPECT_EQ(w.grid.object[w.grid.index(8, 8)], 1);
    for (std::uint16_t y = 0; y < 16; ++y)
        for (std::uint16_t x = 0; x < 16; ++x) {
            const auto d = grid::distance(x, y, 8, 8);
            EXPECT_EQ(blocked(x, y), d < 2) << x << "," << y;
            // The value is a count, and a single object adds 1 to each cell closer than 3.
            EXPECT_EQ(no_build(x, y), d < 3 ? 1 : 0) << x << "," << y;
        }
    w.set_object(8, 8, 0);
    EXPECT_EQ(w.object_version, 2u);
    EXPECT_EQ(w.blocked, std::vector<bool>(256, false));
    EXPECT_EQ(w.no_build, std::vector<std::uint16_t>(256, 0));
}

TEST_F(LayerTest, SameObjectAgainKeepsCountsAndStillCounts) {
    w.set_object(4, 4, 3);
    const auto before = w.no_build;
    w.set_object(4, 4, 3);
    EXPECT_EQ(w.no_build, before);
    // The version goes up with each call, even when the object and the layers stay as they were.
    EXPECT_EQ(w.object_version, 2u);
}

TEST_F(LayerTest, NoBuildNeverGoesBelowZero) {
    // The object was on the map before the counts were made: removing it finds nothing to take away.
    w.grid.object[w.grid.index(4, 4)] = 3;
    w.no_build[w.grid.index(4, 4)] = 1;
    // Object 3 reaches seven cells, but only its own has a count. That one goes from 1 to 0, and
    // the six around it must stay at 0, where an unsigned 16-bit count would wrap to 65535.
    w.set_object(4, 4, 0);
    EXPECT_EQ(w.no_build, std::vector<std::uint16_t>(256, 0));
}

TEST_F(LayerTest, IdsBeyondTheTablesHaveNoRadius) {
    // The tables end at id 3. The id is still stored in the grid; it just has no effect around it.
    w.set_object(5, 5, 200);
    EXPECT_EQ(w.blocked, std::vector<bool>(256, false));
    EXPECT_EQ(w.no_build, std::vector<std::uint16_t>(256, 0));
    EXPECT_EQ(w.grid.object[w.grid.index(5, 5)], 200);
}

TEST_F(LayerTest, RemovedObjectFreesOnlyCellsNothingElseBlocks) {
    // (6, 8) is water, (7, 8) a core cell, (9, 8) stays next to another blocking object at (10, 8).
    w.grid.ground[w.grid.index(6, 8)] = 8;
    w.blocked[w.grid.index(6, 8)] = true;
    w.core[w.grid.index(7, 8)] = true;
    w.blocked[w.grid.index(7, 8)] = true;
    w.set_object(10, 8, 1);
    w.set_object(8, 8, 1);
    // (9, 8) is one step from both objects, so removing one cannot simply clear its radius: a cell
    // is freed only if no other reason to block it remains.
    w.set_object(8, 8, 0);
    EXPECT_TRUE(blocked(6, 8));
    EXPECT_TRUE(blocked(7, 8));
    EXPECT_FALSE(blocked(8, 8));
    EXPECT_TRUE(blocked(9, 8));
    EXPECT_FALSE(blocked(8, 7));
    EXPECT_FALSE(blocked(8, 9));
}

TEST_F(LayerTest, ComputedBlockingOfANewWorld) {
    w.grid.ground[w.grid.index(0, 0)] = 0;
    // Ground 0 and 8 block, but the 9 in the next cell does not.
    w.grid.ground[w.grid.index(1, 0)] = 8;
    w.grid.ground[w.grid.index(2, 0)] = 9;
    w.grid.object[w.grid.index(5, 5)] = 1;
    w.grid.object[w.grid.index(15, 15)] = 2;
    w.players[1].race = 3;
    qx::sim::BuildingRule house;
    // Offsets that leave the map are dropped, not wrapped. From (0, 10), the step (20, 0) would
    // otherwise give index 10 x 16 + 20 = 180, which is cell (4, 11).
    house.footprint = {{0, 0}, {1, 0}, {0, 1}, {-1, -1}, {20, 0}};
    house.core = {{0, 0}, {-1, -1}, {0, -30}};
    rules->add_building(3, 4) = house;
    Building b;
    b.kind = 4;
    b.player = 1;  // the rule is looked up by the player's race, not the building's own
    b.race = 0;
    b.pos = {0, 10};
    w.buildings.push_back(b);
    Building no_rule = b;
    no_rule.kind = 5;
    no_rule.pos = {12, 3};
    w.buildings.push_back(no_rule);

    const auto blocked_layer = w.compute_blocked(*rules);
    std::vector<bool> want(256, false);
    want[w.grid.index(0, 0)] = true;
    want[w.grid.index(1, 0)] = true;
    for (const Pos p : world::disk(16, 5, 5, 2))
        want[w.grid.index(p)] = true;
    want[w.grid.index(15, 15)] = true;
    // Only the core of the building blocks; its footprint cells (1, 10) and (0, 11) stay free. The
    // building of kind 5 has no rule and adds nothing.
    want[w.grid.index(0, 10)] = true;
    EXPECT_EQ(blocked_layer, want);

    // compute_blocked returns the blocking, but it also fills the footprint and core layers of the
    // world itself.
    std::vector<bool> footprint(256, false);
    footprint[w.grid.index(0, 10)] = true;
    footprint[w.grid.index(1, 10)] = true;
    footprint[w.grid.index(0, 11)] = true;
    EXPECT_EQ(w.footprint, footprint);
    std::vector<bool> core(256, false);
    core[w.grid.index(0, 10)] = true;
    EXPECT_EQ(w.core, core);
}

TEST_F(LayerTest, IdleVeskersLeaveCoresForTheFirstFreeSpiralCell) {
    w.core[w.grid.index(5, 5)] = true;
    w.blocked[w.grid.index(5, 5)] = true;
    w.blocked[w.grid.index(6, 5)] = true;                  // spiral entry 1: blocked
    w.grid.ground[w.grid.index(6, 6)] = 8;                 // entry 2: water
    const std::uint32_t other = w.add_vesker(1, 0, 5, 6);  // entry 3: taken
    const std::uint32_t idle = w.add_vesker(1, 0, 5, 5);
    const std::uint32_t busy = w.add_vesker(1, 0, 5, 5);
    w.vesker(busy)->task = task::Go{{1, 1}, false};
    const std::uint32_t second = w.add_vesker(1, 0, 5, 5);

    // Units move in table order and each move counts at once for the next one, which is why the
    // last two idle units end on different cells. The busy one stays on the core because it has a
    // task.
    w.leave_cores();
    EXPECT_EQ(w.vesker(other)->pos, (Pos{5, 6}));
    EXPECT_EQ(w.vesker(idle)->pos, (Pos{4, 5}));  // entry 4
    EXPECT_EQ(w.vesker(busy)->pos, (Pos{5, 5}));
    EXPECT_EQ(w.vesker(second)->pos, (Pos{4, 4}));  // entry 5, as entry 4 is now taken
}

TEST_F(LayerTest, LeavingCoresWalksTheSpiralInForce) {
    w.core[w.grid.index(5, 5)] = true;
    const std::uint32_t id = w.add_vesker(1, 0, 5, 5);
    // Entry 0 is the unit's own cell, so the first real choice is three rows down, at (5, 8).
    rules->spiral = {{0, 0}, {0, 3}};
    w.leave_cores();
    EXPECT_EQ(w.vesker(id)->pos, (Pos{5, 8}));

    // A spiral of one entry moves nobody.
    w.vesker(id)->pos = {5, 5};
    rules->spiral = {{0, 0}};
    w.leave_cores();
    EXPECT_EQ(w.vesker(id)->pos, (Pos{5, 5}));

    // Nothing free within reach: the vesker stays.
    rules->spiral = {{0, 0}, {-9, 0}, {0, 0}};
    w.leave_cores();
    EXPECT_EQ(w.vesker(id)->pos, (Pos{5, 5}));
}

// ---- incremental regions ----

struct RegionTest : ::testing::Test {
    World w = qx::testkit::sim_world(5, 1);
    // A map with a wall down column 2 except for a gap at (2, 2): regions numbered by hand.
    void SetUp() override {
        for (std::uint16_t y = 0; y < 5; ++y)
            if (y != 2) w.blocked[w.grid.index(2, y)] = true;
        // Both sides of the wall share number 0 because the gap joins them.
        for (std::size_t i = 0; i < 25; ++i)
            w.regions[i] = w.blocked[i] ? NO_REGION : 0;
        w.region_count = 1;
        w.regions_dirty = false;
    }
};

TEST_F(RegionTest, BlockingTheOnlyGapMayCutTheRegion) {
    // The gap's free neighbours lie in two groups that do not touch each other. Whether another
    // way joins them cannot be told from the neighbours, so the regions are marked dirty, while
    // the cell loses its number at once.
    w.set_blocked(w.grid.index(2, 2), true);
    EXPECT_TRUE(w.regions_dirty);
    EXPECT_EQ(w.regions[w.grid.index(2, 2)], NO_REGION);
}

TEST_F(RegionTest, BlockingACornerKeepsTheRegion) {
    // The free neighbours (1, 0), (1, 1) and (0, 1) touch one after the other, so a path through
    // the corner can go around it and nothing is cut. Freed again, the corner takes its number
    // back from them.
    w.set_blocked(w.grid.index(0, 0), true);
    EXPECT_FALSE(w.regions_dirty);
    EXPECT_EQ(w.regions[0], NO_REGION);
    w.set_blocked(w.grid.index(0, 0), false);
    EXPECT_FALSE(w.regions_dirty);
    EXPECT_EQ(w.regions[0], 0u);
}

TEST_F(RegionTest, FreeingACellBetweenTwoRegionsMarksThemDirty) {
    // Two regions: 0 left of the wall, 1 right of it, the gap closed.
    w.blocked[w.grid.index(2, 2)] = true;
    for (std::size_t i = 0; i < 25; ++i)
        if (!w.blocked[i]) w.regions[i] = w.grid.pos_of(i).x < 2 ? 0 : 1;
    w.regions[w.grid.index(2, 2)] = NO_REGION;
    w.region_count = 2;
    // The neighbours carry 0 and 1, which are now one region. Merging them takes a renumbering,
    // and the cell has no number until then.
    w.set_blocked(w.grid.index(2, 2), false);
    EXPECT_TRUE(w.regions_dirty);
    EXPECT_EQ(w.regions[w.grid.index(2, 2)], NO_REGION);
}

TEST_F(RegionTest, AFreedCellWithoutFreeNeighboursGetsANewRegion) {
    // Wall in (3, 0), (4, 1), (3, 1) around the corner (4, 0).
    for (const Pos p : {Pos{3, 0}, Pos{3, 1}, Pos{4, 1}, Pos{4, 0}}) {
        w.blocked[w.grid.index(p)] = true;
        w.regions[w.grid.index(p)] = NO_REGION;
    }
    // Inside the map (4, 0) touches only (3, 0) and (4, 1), both blocked. The new region takes the
    // old count, 1, as its number, and the count goes up to 2.
    w.set_blocked(w.grid.index(4, 0), false);
    EXPECT_FALSE(w.regions_dirty);
    EXPECT_EQ(w.regions[w.grid.index(4, 0)], 1u);
    EXPECT_EQ(w.region_count, 2u);
}

TEST_F(RegionTest, DirtyRegionsAreLeftToTheRenumbering) {
    w.regions_dirty = true;
    w.set_blocked(w.grid.index(0, 0), true);
    EXPECT_TRUE(w.blocked[0]);
    // While the regions are dirty only the blocking changes; the old number stays until the
    // renumbering.
    EXPECT_EQ(w.regions[0], 0u);
    // Setting the value it has changes nothing.
    w.regions_dirty = false;
    w.set_blocked(w.grid.index(1, 1), false);
    EXPECT_FALSE(w.regions_dirty);
}

}  // namespace
