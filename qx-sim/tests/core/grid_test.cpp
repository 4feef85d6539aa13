/*
 * Tests the geometry of the map and the reading of its layers from chunks. Cells form a hex
 * lattice on x and y: a step may change both with the same sign but not with opposite signs.
 * Distance is therefore the larger of the two differences when their signs agree, and their sum
 * when they do not. Disk, spiral and rings list cells around a centre, each in its own order,
 * which is checked as strictly as the contents because code such as leave_cores takes the first
 * cell that fits. The grid tests at the end feed in both parsed maps and raw bytes.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "qx/formats/map.hpp"
#include "qx/sim/movement/crowd.hpp"
#include "qx/sim/core/grid.hpp"
#include "qx/sim/core/spiral.hpp"
#include "qx/sim/core/setup.hpp"
#include "qx/sim/core/disk.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/map_writer.hpp"

namespace {

using qx::sim::Dir;
using qx::sim::Grid;
using qx::sim::Pos;
using qx::sim::grid::distance;

TEST(Distance, MatchesTheHexLattice) {
    struct Case {
        Pos a, b;
        std::uint32_t d;
    };
    // From (2, 2) to (4, 3) the differences are 2 and 1, so the distance is 2; to (1, 4) they are
    // -1 and 2, so it is 1 + 2 = 3. The last pair gives a result that does not fit in 16 bits.
    const std::vector<Case> cases{
        {{2, 2}, {4, 3}, 2},  {{2, 2}, {1, 4}, 3},
        {{7, 7}, {7, 7}, 0},  {{0, 0}, {5, 5}, 5},
        {{5, 0}, {0, 5}, 10}, {{3, 3}, {4, 2}, 2},
        {{3, 3}, {2, 4}, 2},  {{3, 3}, {0, 3}, 3},
        {{0, 0}, {0, 9}, 9},  {{0, 65535}, {65535, 0}, 131070},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(distance(c.a, c.b), c.d) << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y;
        EXPECT_EQ(distance(c.b, c.a), c.d);
    }
}

TEST(Distance, EachStepChangesItByAtMostOne) {
    const Pos target{10, 10};
    // Starting at 5 keeps x - 1 and y - 1 from going below zero before the cast to an unsigned
    // type.
    for (std::uint16_t y = 5; y < 16; ++y)
        for (std::uint16_t x = 5; x < 16; ++x)
            for (Dir d : qx::sim::grid::DIRS) {
                const auto o = qx::sim::grid::offset(d);
                const Pos n{static_cast<std::uint16_t>(x + o.dx), static_cast<std::uint16_t>(y + o.dy)};
                const auto a = distance(Pos{x, y}, target);
                const auto b = distance(n, target);
                // The distances are unsigned, so the smaller has to be taken from the larger.
                EXPECT_LE(a > b ? a - b : b - a, 1u);
                EXPECT_EQ(distance(Pos{x, y}, n), 1u);
            }
}

TEST(Neighbours, InDirectionOrderAndInsideTheMap) {
    // Empty chunks give a map of zeros, which is enough here because the expected neighbours
    // follow from the size alone.
    const Grid g = Grid::from_chunks(4, {}, {});
    const auto inner = g.neighbours({1, 1});
    const std::vector<qx::sim::grid::Neighbour> want{{Dir::East, {2, 1}},      {Dir::SouthEast, {2, 2}},
                                                     {Dir::SouthWest, {1, 2}}, {Dir::West, {0, 1}},
                                                     {Dir::NorthWest, {0, 0}}, {Dir::NorthEast, {1, 0}}};
    EXPECT_EQ(inner, want);

    const auto corner = g.neighbours({0, 0});
    // Directions that lead off the map are left out and the rest keep their order. Here West,
    // NorthWest and NorthEast are gone; at (3, 3) it is the other three.
    const std::vector<qx::sim::grid::Neighbour> corner_want{
        {Dir::East, {1, 0}}, {Dir::SouthEast, {1, 1}}, {Dir::SouthWest, {0, 1}}};
    EXPECT_EQ(corner, corner_want);

    const auto far = g.neighbours({3, 3});
    const std::vector<qx::sim::grid::Neighbour> far_want{
        {Dir::West, {2, 3}}, {Dir::NorthWest, {2, 2}}, {Dir::NorthEast, {3, 2}}};
    EXPECT_EQ(far, far_want);
}

TEST(Disk, SmallRadiiAndRowOrder) {
    using qx::sim::world::disk;
    // A cell belongs to the disk when its distance is less than the radius, so 0 holds nothing and
    // 1 only the centre.
    EXPECT_TRUE(disk(16, 5, 5, 0).empty());
    EXPECT_EQ(disk(16, 5, 5, 1), (std::vector<Pos>{{5, 5}}));
    // Rows ascending, columns ascending: the centre and its six neighbours.
    EXPECT_EQ(disk(16, 5, 5, 2), (std::vector<Pos>{{4, 4}, {5, 4}, {4, 5}, {5, 5}, {6, 5}, {5, 6}, {6, 6}}));
    // At the corner only the cells inside the map remain.
    EXPECT_EQ(disk(16, 0, 0, 2), (std::vector<Pos>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    EXPECT_TRUE(disk(0, 0, 0, 3).empty());
}

TEST(Disk, HoldsExactlyTheCellsBelowTheRadius) {
    for (std::uint8_t r = 0; r < 12; ++r) {
        const auto cells = qx::sim::world::disk(64, 30, 30, r);
        // The centre plus the full rings 1 to r - 1 of 6j cells each: r = 3 gives 1 + 6 + 12 = 19.
        // Zero is a case of its own because the formula would give 1 for it.
        const std::size_t expected = r == 0 ? 0 : 1 + 3u * (r - 1u) * r;
        EXPECT_EQ(cells.size(), expected) << int{r};
        std::set<std::pair<int, int>> seen;
        for (const Pos p : cells) {
            EXPECT_LT(distance(p, Pos{30, 30}), r);
            EXPECT_TRUE(seen.emplace(p.x, p.y).second);
        }
    }
}

TEST(Spiral, OrderAndLength) {
    const auto s = qx::sim::spiral::spiral();
    ASSERT_EQ(s.size(), 3712u);
    // (2, 1) comes before (2, 0) although both are two steps away, because its squared length is 3
    // and not 4.
    const std::vector<std::pair<int, int>> head{{0, 0},  {1, 0}, {1, 1}, {0, 1},  {-1, 0},  {-1, -1},
                                                {0, -1}, {2, 1}, {1, 2}, {-1, 1}, {-2, -1}, {-1, -2},
                                                {1, -1}, {2, 0}, {2, 2}, {0, 2}};
    for (std::size_t i = 0; i < head.size(); ++i) {
        EXPECT_EQ(s[i].dx, head[i].first) << i;
        EXPECT_EQ(s[i].dy, head[i].second) << i;
    }
    // Nearest first by lattice length; every offset once; the farthest at hex distance 37.
    std::set<std::pair<int, int>> seen;
    // Below the length 0 of the first entry, so that the centre passes the check too.
    int last = -1;
    std::uint32_t farthest = 0;
    for (const auto& e : s) {
        // The squared straight-line length, not the number of steps, so the table is round rather
        // than a hexagon. (37, 18) gives 1369 - 666 + 324 = 1027, the greatest length allowed
        // below, while (37, 0), also 37 steps away, gives 1369 and is too long.
        const int d2 = e.dx * e.dx - e.dx * e.dy + e.dy * e.dy;
        EXPECT_GE(d2, last);
        last = d2;
        EXPECT_TRUE(seen.emplace(e.dx, e.dy).second);
        // Counting from (100, 100) keeps the coordinates positive for offsets of up to 37 steps.
        farthest = std::max(farthest, distance(Pos{100, 100}, Pos{static_cast<std::uint16_t>(100 + e.dx),
                                                                  static_cast<std::uint16_t>(100 + e.dy)}));
    }
    EXPECT_EQ(last, 1027);
    EXPECT_EQ(farthest, 37u);
    // The same table on every call.
    EXPECT_EQ(qx::sim::spiral::spiral().data(), s.data());
}

TEST(Rings, OrderAndLength) {
    const auto r = qx::sim::crowd::rings();
    // The centre plus rings 1 to 15: 1 + 6 x (1 + 2 + ... + 15) = 721.
    ASSERT_EQ(r.size(), 721u);
    const std::vector<qx::sim::grid::Offset> head{{0, 0},   {1, 0},  {1, 1}, {0, 1}, {-1, 0},
                                                  {-1, -1}, {0, -1}, {2, 0}, {2, 1}, {2, 2}};
    for (std::size_t i = 0; i < head.size(); ++i)
        EXPECT_EQ(r[i], head[i]) << i;
    // Ring j holds the 6j cells at hex distance j, each once.
    std::size_t at = 1;
    for (int j = 1; j <= 15; ++j) {
        std::set<std::pair<int, int>> ring;
        for (int k = 0; k < 6 * j; ++k, ++at) {
            const Pos p{static_cast<std::uint16_t>(50 + r[at].dx), static_cast<std::uint16_t>(50 + r[at].dy)};
            EXPECT_EQ(distance(p, Pos{50, 50}), static_cast<std::uint32_t>(j)) << at;
            EXPECT_TRUE(ring.emplace(r[at].dx, r[at].dy).second);
        }
    }
    // Ring 2 runs from its East corner through the south.
    const std::vector<qx::sim::grid::Offset> ring2{{2, 0},  {2, 1},   {2, 2},   {1, 2},   {0, 2},  {-1, 1},
                                                   {-2, 0}, {-2, -1}, {-2, -2}, {-1, -2}, {0, -2}, {1, -1}};
    // Index 7 follows the centre and the six cells of ring 1. A ring is walked along its edge, so
    // (2, 0) comes before (2, 1) here, unlike in the spiral.
    for (std::size_t i = 0; i < ring2.size(); ++i)
        EXPECT_EQ(r[7 + i], ring2[i]) << i;
}

// ---- grid layers from a map file ----

qx::formats::MapFile parse(const qx::testkit::MapDesc& desc) {
    // The map is written and parsed in memory, so the layers are tested through the file format
    // and not only from loose bytes.
    auto file = qx::formats::MapFile::parse(qx::testkit::write_map(desc), qx::testkit::TEST_MAP_KEY);
    EXPECT_TRUE(file.has_value());
    return std::move(*file);
}

Grid grid_of(const qx::formats::MapFile& file, std::uint16_t size) {
    // A chunk the file does not have leaves its vector empty, and from_chunks then makes layers of
    // zeros.
    std::vector<std::uint8_t> landscape;
    std::vector<std::uint8_t> objects;
    if (const auto* c = file.chunk(qx::formats::ChunkKind::LANDSCAPE)) landscape = *file.read(*c);
    if (const auto* c = file.chunk(qx::formats::ChunkKind::OBJECTS)) objects = *file.read(*c);
    return Grid::from_chunks(size, landscape, objects);
}

TEST(GridFromChunks, ReadsEveryLayerFromItsByte) {
    qx::testkit::MapDesc desc(8);
    desc.objects.emplace(8);
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            // The value tells the cell and the number added to it tells the layer, so a swapped
            // layer or swapped x and y shows up. The highest is 63 + 5 = 68, so no byte overflows.
            const auto v = static_cast<std::uint8_t>(y * 8 + x);
            desc.landscape.set(x, y, 0, v);
            desc.landscape.set(x, y, 1, static_cast<std::uint8_t>(v + 1));
            // Byte 2 of a cell goes into none of the layers checked below, neither here nor in the
            // object chunk.
            desc.landscape.set(x, y, 2, 0xEE);
            desc.landscape.set(x, y, 3, static_cast<std::uint8_t>(v + 2));
            desc.objects->set(x, y, 0, static_cast<std::uint8_t>(v + 3));
            desc.objects->set(x, y, 1, static_cast<std::uint8_t>(v + 4));
            desc.objects->set(x, y, 2, 0xDD);
            desc.objects->set(x, y, 3, static_cast<std::uint8_t>(v + 5));
        }
    const Grid g = grid_of(parse(desc), 8);
    ASSERT_EQ(g.size, 8);
    ASSERT_EQ(g.cells(), 64u);
    for (std::size_t i = 0; i < 64; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        EXPECT_EQ(g.height[i], v);
        EXPECT_EQ(g.ground[i], v + 1);
        EXPECT_EQ(g.land_flags[i], v + 2);
        EXPECT_EQ(g.object[i], v + 3);
        EXPECT_EQ(g.owner[i], v + 4);
        EXPECT_EQ(g.resource[i], v + 5);
    }
    // Cells are stored row by row: 2 x 8 + 3 = 19.
    EXPECT_EQ(g.index(3, 2), 19u);
    EXPECT_EQ(g.pos_of(19), (Pos{3, 2}));
}

TEST(GridFromChunks, MissingObjectChunkLeavesZeroLayers) {
    qx::testkit::MapDesc desc(6);
    // Byte 1 of each landscape cell is the ground.
    desc.landscape.fill(1, 20);
    const auto file = parse(desc);
    EXPECT_EQ(file.chunk(qx::formats::ChunkKind::OBJECTS), nullptr);
    const Grid g = grid_of(file, 6);
    EXPECT_EQ(g.ground, std::vector<std::uint8_t>(36, 20));
    EXPECT_EQ(g.object, std::vector<std::uint8_t>(36, 0));
    EXPECT_EQ(g.owner, std::vector<std::uint8_t>(36, 0));
    EXPECT_EQ(g.resource, std::vector<std::uint8_t>(36, 0));
}

TEST(GridFromChunks, ShortChunksLeaveTheTailZero) {
    // The map says 6 x 6, but the chunks hold fewer cells (or stop inside a cell).
    for (const std::size_t cut : {0u, 1u, 2u, 4u, 10u, 4u * 20u + 2u, 4u * 36u - 1u}) {
        std::vector<std::uint8_t> landscape(cut, 0);
        std::vector<std::uint8_t> objects(cut, 0);
        for (std::size_t i = 0; i < cut; ++i) {
            landscape[i] = 30;
            objects[i] = 7;
        }
        const Grid g = Grid::from_chunks(6, landscape, objects);
        for (std::size_t cell = 0; cell < 36; ++cell) {
            // Bytes count one by one, not by whole cells. With a cut of 82, cell 20 still has
            // bytes 80 and 81, so its height and ground are 30, but its flags at byte 83 are 0.
            auto byte = [&](std::size_t field) { return cell * 4 + field < cut ? 30 : 0; };
            EXPECT_EQ(g.height[cell], byte(0)) << cut << " " << cell;
            EXPECT_EQ(g.ground[cell], byte(1)) << cut << " " << cell;
            EXPECT_EQ(g.land_flags[cell], byte(3)) << cut << " " << cell;
            EXPECT_EQ(g.object[cell], byte(0) ? 7 : 0);
            EXPECT_EQ(g.resource[cell], byte(3) ? 7 : 0);
        }
    }
}

TEST(GridFromChunks, LongerChunksAndSizeZero) {
    const std::vector<std::uint8_t> bytes(4 * 100, 9);
    // Nine cells use 36 of the 400 bytes, and the rest is ignored.
    const Grid g = Grid::from_chunks(3, bytes, bytes);
    EXPECT_EQ(g.height.size(), 9u);
    EXPECT_EQ(g.object.size(), 9u);
    const Grid empty = Grid::from_chunks(0, bytes, bytes);
    EXPECT_EQ(empty.cells(), 0u);
    EXPECT_TRUE(empty.ground.empty());
    EXPECT_TRUE(empty.land_flags.empty());
}

}  // namespace
