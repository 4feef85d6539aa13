#include <gtest/gtest.h>

#include <map>
#include <random>

#include "movement/walk_fixture.hpp"
#include "qx/sim/movement/reach.hpp"
#include "qx/sim/movement/region_work.hpp"
#include "qx/testkit/fixtures.hpp"

namespace qx::sim {
namespace {

using testing::ascii_world;

// Two worlds' region layers describe the same partition of the free cells (ids may differ).
::testing::AssertionResult same_partition(const World& w, const std::vector<std::uint32_t>& fresh) {
    std::map<std::uint32_t, std::uint32_t> a_to_b, b_to_a;
    for (std::size_t c = 0; c < fresh.size(); ++c) {
        const std::uint32_t a = w.regions[c], b = fresh[c];
        if ((a == NO_REGION) != (b == NO_REGION))
            return ::testing::AssertionFailure() << "cell " << c << " numbered " << a << " vs " << b;
        if (a == NO_REGION) continue;
        if (a_to_b.try_emplace(a, b).first->second != b || b_to_a.try_emplace(b, a).first->second != a)
            return ::testing::AssertionFailure() << "cell " << c << " region " << a << " vs " << b;
    }
    return ::testing::AssertionSuccess();
}

TEST(Regions, NumberedByLowestCellRowMajorWithBlockedCellsUnnumbered) {
    const std::vector<std::string> map{
        "..#..", "..#..", "#####", "...#.", "...#.",
    };
    World w = ascii_world(map);
    EXPECT_EQ(w.region_count, 4u);
    EXPECT_FALSE(w.regions_dirty);
    EXPECT_EQ(w.regions[w.grid.index(0, 0)], 0u);
    EXPECT_EQ(w.regions[w.grid.index(1, 1)], 0u);
    EXPECT_EQ(w.regions[w.grid.index(3, 0)], 1u);
    EXPECT_EQ(w.regions[w.grid.index(0, 3)], 2u);
    EXPECT_EQ(w.regions[w.grid.index(4, 3)], 3u);
    EXPECT_EQ(w.regions[w.grid.index(2, 0)], NO_REGION);
    // (x+1, y+1) is a neighbour: that diagonal connects.
    World d = ascii_world({".#", "#."});
    EXPECT_EQ(d.region_count, 1u);
    // (x+1, y-1) is no neighbour: that diagonal separates.
    World e = ascii_world({"#.", ".#"});
    EXPECT_EQ(e.region_count, 2u);
    World g = ascii_world({"..", ".."});
    g.set_blocked(g.grid.index(1, 0), true);
    g.set_blocked(g.grid.index(0, 1), true);
    EXPECT_FALSE(g.regions_dirty);
    EXPECT_EQ(g.regions[0], g.regions[3]) << "(0,0) and (1,1) stay joined through the south-east step";
}

TEST(Regions, IncrementalChangesResolveLocallyOrMarkDirty) {
    // Open land: blocking a cell with six free neighbours needs no renumbering.
    World open = ascii_world({".....", ".....", ".....", ".....", "....."});
    open.set_blocked(open.grid.index(2, 2), true);
    EXPECT_FALSE(open.regions_dirty);
    EXPECT_EQ(open.regions[open.grid.index(2, 2)], NO_REGION);

    // A one-cell bridge: blocking it may cut the land in two.
    World bridge = ascii_world({
        ".....",
        ".....",
        "##.##",
        ".....",
        ".....",
    });
    bridge.set_blocked(bridge.grid.index(2, 2), true);
    EXPECT_TRUE(bridge.regions_dirty);
    bridge.update_regions();
    EXPECT_EQ(bridge.region_count, 2u);

    // Freeing a cell walled in on all sides gives it a new id.
    World pocket = ascii_world({".....", ".~~~.", ".~~~.", ".~~~.", "....."});
    const std::uint32_t before = pocket.region_count;
    pocket.set_blocked(pocket.grid.index(2, 2), false);
    EXPECT_FALSE(pocket.regions_dirty);
    EXPECT_EQ(pocket.regions[pocket.grid.index(2, 2)], before);
    EXPECT_EQ(pocket.region_count, before + 1);

    // Freeing the cell between two regions joins them: dirty, and the cell waits unnumbered.
    World join = ascii_world({"..~..", "..~..", "..~..", "..~..", "..~.."});
    ASSERT_EQ(join.region_count, 2u);
    join.set_blocked(join.grid.index(2, 2), false);
    EXPECT_TRUE(join.regions_dirty);
    EXPECT_EQ(join.regions[join.grid.index(2, 2)], NO_REGION);
    join.update_regions();
    EXPECT_EQ(join.region_count, 1u);
    EXPECT_EQ(join.regions[0], 0u);
}

TEST(Regions, IncrementalUpdatesMatchFullRecomputation) {
    testkit::TestRng rng(17);
    // Small maps, where most cuts and joins go to a renumbering, and a larger one, where the searches from
    // the cell settle most of them.
    struct Map {
        std::size_t side;
        std::uint32_t blocked_percent;
    };
    for (int round = 0; round < 23; ++round) {
        const Map map = round < 20 ? Map{24, 30} : Map{64, 25};
        std::vector<std::string> rows(map.side, std::string(map.side, '.'));
        for (auto& r : rows)
            for (char& c : r)
                if (rng.below(100) < map.blocked_percent) c = '~';
        World w = ascii_world(rows);
        for (int k = 0; k < 400; ++k) {
            const std::size_t cell = rng.below(static_cast<std::uint32_t>(w.grid.cells()));
            w.set_blocked(cell, !w.blocked[cell]);
            if (!w.regions_dirty) {
                const auto [fresh, count] = reach::compute_regions(w);
                ASSERT_TRUE(same_partition(w, fresh)) << "round " << round << " change " << k;
            } else if (rng.below(4) == 0) {
                w.update_regions();
                const auto [fresh, count] = reach::compute_regions(w);
                ASSERT_EQ(w.regions, fresh);
                ASSERT_EQ(w.region_count, count);
            }
        }
    }
}

// Objects that block a disk of cells, placed one after another as a map script places decorations, each
// new one followed by the removal of the one before, on an open 512 x 512 map: at its edges and corners,
// inside it, and touching the one before. None of them cuts the land, so every change is settled near the
// disk: the regions stay current, and each change costs a small part of one renumbering of the map.
TEST(Regions, DisksAnywhereOnTheMapAreSettledNearThemselves) {
    constexpr std::uint8_t OBJECT = 6;
    constexpr std::uint16_t SIDE = 512;
    constexpr std::uint16_t LAST = SIDE - 1;
    struct Case {
        const char* name;
        std::uint8_t radius;  // the object blocks the cells nearer than this
        std::vector<Pos> places;
    };
    const std::vector<Case> cases{
        {"right edge", 2, {{LAST, 100}, {LAST, 103}, {LAST, 106}}},
        {"bottom edge", 2, {{100, LAST}, {103, LAST}, {106, LAST}}},
        {"left edge", 2, {{0, 100}, {0, 103}, {0, 106}}},
        {"top edge", 2, {{100, 0}, {103, 0}, {106, 0}}},
        {"corners", 2, {{LAST, LAST}, {0, LAST}, {LAST, 0}, {0, 0}}},
        {"inside", 2, {{200, 200}, {203, 200}, {203, 203}}},
        {"wide on the right edge", 4, {{LAST, 100}, {LAST, 107}, {LAST, 114}}},
        {"wide on the bottom edge", 4, {{100, LAST}, {107, LAST}, {114, LAST}}},
        {"wide in the corners", 4, {{LAST, LAST}, {LAST - 7, LAST}, {LAST, 0}, {0, LAST}}},
        {"wide, touching the one before", 4, {{100, 100}, {107, 100}, {107, 107}, {100, 107}, {93, 100}}},
        {"wide, touching the edge's", 4, {{LAST, 200}, {LAST - 7, 200}, {LAST - 7, 207}, {LAST, 207}}},
    };
    World open = ascii_world(std::vector<std::string>(SIDE, std::string(SIDE, '.')));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = open.clone();
        auto rules = std::make_shared<testing::WalkRules>();
        rules->blocking[OBJECT] = c.radius;
        w.rules = rules;
        const std::uint32_t regions = w.region_count;
        const auto change = [&](Pos at, std::uint8_t object) {
            const reach::WorkMeter meter;
            w.set_object(at.x, at.y, object);
            EXPECT_FALSE(w.regions_dirty) << at.x << "," << at.y;
            // A renumbering visits all 262,144 cells.
            EXPECT_LT(meter.cells(), w.grid.cells() / 64) << at.x << "," << at.y;
        };
        for (std::size_t k = 0; k < c.places.size(); ++k) {
            change(c.places[k], OBJECT);
            if (k > 0) change(c.places[k - 1], 0);
            if (w.regions_dirty) break;
        }
        EXPECT_TRUE(w.blocked[w.grid.index(c.places.back())]);
        const auto [fresh, count] = reach::compute_regions(w);
        EXPECT_EQ(count, 1u);
        EXPECT_TRUE(same_partition(w, fresh));
        EXPECT_GE(w.region_count, regions);
    }
}

// A blocked cell that cuts a region, or a freed one that joins two: the searches from the cell settle it
// when one side is small, giving the side cut off an id of its own or the smaller region the larger one's,
// and leave it to a renumbering when both sides are large.
TEST(Regions, CutsAndJoinsAreSettledWhenOneSideIsSmall) {
    // A pocket of land walled in but for one gap at (30, 28), on a 64 x 64 map.
    std::vector<std::string> pocket(64, std::string(64, '.'));
    for (std::size_t y = 28; y <= 34; ++y)
        for (std::size_t x = 28; x <= 34; ++x)
            if (y == 28 || y == 34 || x == 28 || x == 34) pocket[y][x] = '~';
    pocket[28][30] = '.';
    // A wall across the whole map but for one gap at (32, 40).
    std::vector<std::string> halves(64, std::string(64, '.'));
    for (std::size_t x = 0; x < 64; ++x)
        if (x != 32) halves[40][x] = '~';
    struct Case {
        const char* name;
        std::vector<std::string> map;
        Pos cell;
        bool blocked;         // what the cell becomes
        bool renumbered;      // left for a renumbering
        std::uint32_t parts;  // regions a fresh numbering finds after the change
    };
    const std::vector<Case> cases{
        {"the pocket's gap closed", pocket, {30, 28}, true, false, 2},
        {"a wall's gap closed", halves, {32, 40}, true, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = ascii_world(c.map);
        ASSERT_EQ(w.region_count, 1u);
        const std::size_t cell = w.grid.index(c.cell);
        w.set_blocked(cell, c.blocked);
        EXPECT_EQ(w.regions_dirty, c.renumbered);
        w.update_regions();
        const auto [fresh, count] = reach::compute_regions(w);
        EXPECT_EQ(count, c.parts);
        EXPECT_TRUE(same_partition(w, fresh));
        // And open again: the two join.
        w.set_blocked(cell, !c.blocked);
        EXPECT_EQ(w.regions_dirty, c.renumbered);
        w.update_regions();
        const auto [joined, one] = reach::compute_regions(w);
        EXPECT_EQ(one, 1u);
        EXPECT_TRUE(same_partition(w, joined));
    }
}

TEST(Regions, HandoverOfABlockedCellCollectsAtMostFourRegionsInScanOrder) {
    // Five separate one-cell regions within distance 4 of the blocked centre (4, 4).
    std::vector<std::string> rows(9, std::string(9, '~'));
    rows[1][4] = '.';  // (4,1)
    rows[2][2] = '.';  // (2,2)
    rows[4][1] = '.';  // (1,4)
    rows[4][7] = '.';  // (7,4)
    rows[7][5] = '.';  // (5,7)
    World w = ascii_world(rows);
    ASSERT_EQ(w.region_count, 5u);
    const reach::RegionSet s = w.handover_regions(4, 4);
    ASSERT_EQ(s.count, 4);
    const std::array<std::uint32_t, 4> want{w.regions[w.grid.index(4, 1)], w.regions[w.grid.index(2, 2)],
                                            w.regions[w.grid.index(1, 4)], w.regions[w.grid.index(7, 4)]};
    EXPECT_EQ(s.ids, want);

    const reach::RegionSet free_cell = w.handover_regions(4, 1);
    EXPECT_EQ(free_cell.count, 1);
    reach::RegionSet other;
    other.insert(w.regions[w.grid.index(7, 4)]);
    other.insert(w.regions[w.grid.index(5, 7)]);
    const reach::RegionSet both = s.and_(other);
    ASSERT_EQ(both.count, 1);
    EXPECT_EQ(both.ids[0], w.regions[w.grid.index(7, 4)]);
    EXPECT_TRUE(free_cell.and_(other).empty());
}

TEST(Regions, SearchLimitRefusesUnreachableGoalsUnlessRegionsAreDirty) {
    const std::vector<std::string> map{
        "...#...", "...#...", "...#...", "...#...", "...#...", "...#...", "...#...",
    };
    World w = ascii_world(map);
    EXPECT_EQ(w.search_limit({0, 0}, {2, 6}, 0), std::optional<std::uint64_t>(49));
    EXPECT_EQ(w.search_limit({0, 0}, {6, 6}, 0), std::nullopt);
    // The goal area reaches across the water with radius 3.
    EXPECT_EQ(w.search_limit({0, 0}, {5, 3}, 3), std::optional<std::uint64_t>(49));
    w.regions_dirty = true;
    EXPECT_EQ(w.search_limit({0, 0}, {6, 6}, 0), std::optional<std::uint64_t>(12000));
}

TEST(Regions, ApproachAndVeskerRegionOfABlockedCell) {
    World w = ascii_world({
        ".......",
        ".~~~~~.",
        ".~~~~~.",
        ".~~~~~.",
        ".~~~~~.",
        ".~~~~~.",
        ".......",
    });
    EXPECT_EQ(w.approach(0, 0), std::optional<Pos>(Pos{0, 0}));
    // From (3,3) every free cell is at distance 3; the smallest (y, x) wins.
    // Ties of distance go to the smaller row, then column.
    EXPECT_EQ(w.approach(3, 3), std::optional<Pos>(Pos{0, 0}));
    EXPECT_EQ(w.approach(2, 2), std::optional<Pos>(Pos{0, 0}));
    EXPECT_EQ(w.approach(5, 4), std::optional<Pos>(Pos{6, 4}));
    w.add_vesker(1, 0, 2, 2);
    EXPECT_EQ(w.vesker_region(0), w.regions[0]);

    World walled = ascii_world(std::vector<std::string>(11, std::string(11, '~')));
    EXPECT_EQ(walled.approach(5, 5), std::nullopt);
    walled.add_vesker(1, 0, 5, 5);
    EXPECT_EQ(walled.vesker_region(0), NO_REGION);
}

TEST(Formation, PlacesLieTwoApartInTheRegionAndRepeat) {
    World w = qx::testkit::sim_world(64, 1);
    // A wall down column 30 splits the map into two regions.
    for (std::uint16_t y = 0; y < 64; ++y)
        w.blocked[w.grid.index(30, y)] = true;
    w.update_regions();
    const std::uint32_t left = w.regions[w.grid.index(10, 10)];
    const std::uint32_t right = w.regions[w.grid.index(40, 10)];
    ASSERT_NE(left, right);

    // Spiral entries 1 to 99 doubled reach 12 cells out: all on the map and left of the wall here.
    const auto many = w.formation_places(64, w.regions, left, 15, 20, 150);
    EXPECT_EQ(many.size(), 100u);
    EXPECT_EQ(many[0], (grid::Pos{15, 20}));
    for (std::size_t k = 1; k < many.size(); ++k)
        EXPECT_EQ(grid::distance(many[k], many[0]) % 2, 0u);
    // Near the map's edge the cells that fall off it are left out, not replaced.
    EXPECT_LT(w.formation_places(64, w.regions, left, 10, 10, 150).size(), 100u);
    for (const grid::Pos p : many)
        EXPECT_EQ(w.regions[w.grid.index(p)], left);
    // A target across the wall moves to the nearest cell of the asked region.
    const auto across = w.formation_places(64, w.regions, left, 31, 10, 1);
    ASSERT_EQ(across.size(), 1u);
    EXPECT_EQ(w.regions[w.grid.index(across[0])], left);
    EXPECT_EQ(grid::distance(across[0], grid::Pos{31, 10}), 2u);
    // No region known, or none within reach: every unit gets the commanded cell.
    EXPECT_EQ(w.formation_places(64, w.regions, NO_REGION, 40, 10, 5), (std::vector<grid::Pos>{{40, 10}}));
    EXPECT_EQ(w.formation_places(64, w.regions, 12345, 40, 10, 5), (std::vector<grid::Pos>{{40, 10}}));

    std::vector<std::size_t> units;
    for (int i = 0; i < 150; ++i) {
        units.push_back(w.veskers.size());
        w.add_vesker(1, 0, 5, 5);
    }
    const auto cells = w.vesker_places(units, 15, 20);
    ASSERT_EQ(cells.size(), 150u);
    EXPECT_EQ(cells[100], cells[0]);
    EXPECT_EQ(cells[149], cells[49]);
    EXPECT_TRUE(w.vesker_places({}, 10, 10).empty());
}

}  // namespace

}  // namespace qx::sim
