#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <queue>
#include <random>
#include <tuple>

#include "movement/walk_fixture.hpp"
#include "qx/sim/movement/path.hpp"

namespace qx::sim {
namespace {

using testing::ascii_world;
using testing::find_char;

// Breadth-first step counts from a cell over the free cells (the reference for shortest paths).
std::vector<int> bfs(const World& w, Pos from) {
    std::vector<int> d(w.grid.cells(), -1);
    std::deque<Pos> q{from};
    d[w.grid.index(from)] = 0;
    while (!q.empty()) {
        const Pos p = q.front();
        q.pop_front();
        w.grid.for_each_neighbour(p, [&](Dir, Pos n) {
            const auto i = w.grid.index(n);
            if (w.blocked[i] || d[i] >= 0) return;
            d[i] = d[w.grid.index(p)] + 1;
            q.push_back(n);
        });
    }
    return d;
}

// The path is a chain of neighbouring free cells from the start.
void expect_walkable(const World& w, Pos start, const std::vector<Pos>& path) {
    Pos at = start;
    for (const Pos p : path) {
        EXPECT_EQ(grid::distance(at, p), 1u) << p.x << "," << p.y;
        EXPECT_FALSE(w.blocked[w.grid.index(p)]) << p.x << "," << p.y;
        at = p;
    }
}

const std::vector<std::string> MAZE{
    "S.........", "#########.", "..........", ".#########", "..........",
    "#########.", ".........G", "..........", "..........", "..........",
};

TEST(FindNear, FindsShortestPathsThroughAMaze) {
    World w = ascii_world(MAZE);
    const Pos s = find_char(MAZE, 'S'), g = find_char(MAZE, 'G');
    const auto p = w.path_finder.find_near(w.grid, w.blocked, std::nullopt, s, g, 0, 1000);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->back(), g);
    expect_walkable(w, s, *p);
    EXPECT_EQ(static_cast<int>(p->size()), bfs(w, s)[w.grid.index(g)]);

    // Radius 2: the search ends at the first cell within distance 2 of the goal, still by a shortest way.
    const auto near = w.path_finder.find_near(w.grid, w.blocked, std::nullopt, s, g, 2, 1000);
    ASSERT_TRUE(near);
    EXPECT_LE(grid::distance(near->back(), g), 2u);
    EXPECT_LT(near->size(), p->size());
    expect_walkable(w, s, *near);
}

TEST(FindNear, EdgeCasesOfStartGoalAndBudget) {
    World w = ascii_world(MAZE);
    auto& f = w.path_finder;
    // Start already within the radius: an empty path, not a failure.
    EXPECT_EQ(f.find_near(w.grid, w.blocked, std::nullopt, {0, 0}, {1, 1}, 1, 0), std::vector<Pos>{});
    // Budget 0 with the start outside the radius fails.
    EXPECT_EQ(f.find_near(w.grid, w.blocked, std::nullopt, {0, 0}, {5, 0}, 0, 0), std::nullopt);
    // A budget too small for the maze fails; a large enough one succeeds.
    EXPECT_EQ(f.find_near(w.grid, w.blocked, std::nullopt, {0, 0}, {9, 6}, 0, 20), std::nullopt);
    EXPECT_TRUE(f.find_near(w.grid, w.blocked, std::nullopt, {0, 0}, {9, 6}, 0, 100));
    // A blocked goal: never with radius 0, but radius 1 reaches a free neighbour.
    EXPECT_EQ(f.find_near(w.grid, w.blocked, std::nullopt, {0, 0}, {4, 1}, 0, 1000), std::nullopt);
    const auto next_to = f.find_near(w.grid, w.blocked, std::nullopt, {0, 0}, {4, 1}, 1, 1000);
    ASSERT_TRUE(next_to);
    EXPECT_EQ(grid::distance(next_to->back(), {4, 1}), 1u);
    // The start itself is never tested against the blocked layer.
    EXPECT_TRUE(f.find_near(w.grid, w.blocked, std::nullopt, {4, 1}, {0, 0}, 0, 1000));
}

TEST(FindNear, GenerationStampsSurviveAWrapAndAMapOfAnotherSize) {
    World w = ascii_world(MAZE);
    auto& f = w.path_finder;
    const auto first = f.find_near(w.grid, w.blocked, std::nullopt, {0, 0}, {9, 6}, 0, 1000);
    ASSERT_TRUE(first);
    f.generation = std::numeric_limits<std::uint32_t>::max();
    const auto wrapped = f.find_near(w.grid, w.blocked, std::nullopt, {0, 0}, {9, 6}, 0, 1000);
    EXPECT_EQ(f.generation, 1u);
    EXPECT_EQ(wrapped, first);
    World small = ascii_world({"...", "...", "..."});
    EXPECT_TRUE(f.find_near(small.grid, small.blocked, std::nullopt, {0, 0}, {2, 2}, 0, 100));
    EXPECT_EQ(f.nodes.size(), 9u);
}

TEST(FindNear, FilterKeepsTheSearchOnOneOwnersCells) {
    World w = ascii_world(std::vector<std::string>(8, std::string(8, '.')));
    // Player 0 owns everything but column 3, except its bottom cell: the way goes round by the bottom.
    for (std::size_t c = 0; c < w.grid.cells(); ++c)
        w.territory[c] = (w.grid.pos_of(c).x == 3 && w.grid.pos_of(c).y != 7) ? 1 : 0;
    const auto p =
        w.path_finder.find_near(w.grid, w.blocked, path::Filter{w.territory, 0}, {0, 0}, {6, 0}, 0, 1000);
    ASSERT_TRUE(p);
    for (const Pos q : *p)
        EXPECT_EQ(w.territory[w.grid.index(q)], 0) << q.x << "," << q.y;
    EXPECT_GE(p->size(), 14u);
}

// The search as first written: a binary heap of (estimate, largest cost, lowest index) over all cells.
std::optional<std::vector<Pos>> reference_find_near(const grid::Grid& grid, const std::vector<bool>& blocked,
                                                    std::optional<path::Filter> filter, Pos start, Pos goal,
                                                    std::uint32_t radius, std::uint64_t budget) {
    if (grid::distance(start, goal) <= radius) return std::vector<Pos>{};
    constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> cost(grid.cells(), NONE), parent(grid.cells(), 0);
    const auto h = [&](Pos c) {
        const std::uint32_t d = grid::distance(c, goal);
        return d > radius ? d - radius : 0;
    };
    using Entry = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;  // estimate, -cost, cell
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
    const auto s = static_cast<std::uint32_t>(grid.index(start));
    cost[s] = 0;
    parent[s] = s;
    open.emplace(h(start), NONE, s);
    std::uint64_t expanded = 0;
    while (!open.empty()) {
        const auto [f, tie, cell] = open.top();
        open.pop();
        const std::uint32_t g = NONE - tie;
        if (g > cost[cell]) continue;
        const Pos p = grid.pos_of(cell);
        if (cell != s && grid::distance(p, goal) <= radius) {
            std::vector<Pos> out;
            for (std::uint32_t c = cell; c != s; c = parent[c])
                out.insert(out.begin(), grid.pos_of(c));
            return out;
        }
        if (++expanded > budget) return std::nullopt;
        grid.for_each_neighbour(p, [&](Dir, Pos q) {
            const auto qi = static_cast<std::uint32_t>(grid.index(q));
            if (blocked[qi] || (filter && (qi >= filter->layer.size() || filter->layer[qi] != filter->value)))
                return;
            if (cost[qi] <= g + 1) return;
            cost[qi] = g + 1;
            parent[qi] = cell;
            open.emplace(g + 1 + h(q), NONE - (g + 1), qi);
        });
    }
    return std::nullopt;
}

// Random mazes, open fields and owner layers: the same path as the reference, cell for cell (among
// several shortest ways the tie order picks one), the same failures, also when the budget runs out.
TEST(FindNear, ChoosesTheSameWayAsTheReference) {
    std::mt19937 rng(5);
    const auto draw = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    path::PathFinder finder;
    int found = 0, failed = 0;
    for (int round = 0; round < 600; ++round) {
        grid::Grid grid;
        grid.size = static_cast<std::uint16_t>(1 + draw(40));
        const std::uint32_t density = draw(50);
        std::vector<bool> blocked(grid.cells());
        std::vector<std::uint8_t> owner(grid.cells());
        for (std::size_t c = 0; c < grid.cells(); ++c) {
            blocked[c] = draw(100) < density;
            owner[c] = draw(10) == 0 ? 1 : 0;
        }
        const auto cell = [&] {
            const auto x = static_cast<std::uint16_t>(draw(grid.size));
            const auto y = static_cast<std::uint16_t>(draw(grid.size));
            return Pos{x, y};
        };
        const Pos start = cell();
        const Pos goal = cell();
        const std::uint32_t radius = draw(4) == 0 ? draw(4) : 0;
        const std::uint64_t budget = draw(3) == 0 ? draw(200) : grid.cells();
        std::optional<path::Filter> filter;
        if (draw(4) == 0) filter = path::Filter{owner, 0};
        const auto expected = reference_find_near(grid, blocked, filter, start, goal, radius, budget);
        ASSERT_EQ(finder.find_near(grid, blocked, filter, start, goal, radius, budget), expected)
            << "round " << round;
        (expected ? found : failed) += 1;
    }
    // Both outcomes were really compared.
    EXPECT_GT(found, 200);
    EXPECT_GT(failed, 50);
}

TEST(DirectPath, IsGreedyCappedAndStopsWhereItCannotGetCloser) {
    World w = ascii_world(std::vector<std::string>(100, std::string(100, '.')));
    EXPECT_TRUE(w.direct_path(3, 3, 3, 3).empty());
    const auto p = w.direct_path(0, 0, 3, 1);
    EXPECT_EQ(p, (std::vector<Pos>{{1, 0}, {2, 0}, {3, 1}}));
    // Ignores blocking.
    w.blocked[w.grid.index(1, 0)] = true;
    EXPECT_EQ(w.direct_path(0, 0, 3, 1).front(), (Pos{1, 0}));
    EXPECT_EQ(w.direct_path(0, 0, 99, 0).size(), 64u);
    // A target off the map's edge: no neighbour of the edge cell is closer.
    World small = ascii_world(std::vector<std::string>(10, std::string(10, '.')));
    EXPECT_TRUE(small.direct_path(9, 5, 12, 5).empty());
}

TEST(MoveVesker, PlansExactGoalsAndNearGoals) {
    World w = ascii_world(MAZE);
    w.add_vesker(1, 0, 0, 0);
    EXPECT_FALSE(w.move_vesker(0, 4, 1)) << "a blocked goal";
    EXPECT_TRUE(w.move_near(0, 4, 1, 1));
    EXPECT_EQ(grid::distance(w.veskers[0].path.back(), {4, 1}), 1u);
    EXPECT_TRUE(w.move_vesker(0, 9, 6));
    EXPECT_EQ(w.veskers[0].path.back(), (Pos{9, 6}));
    EXPECT_EQ(w.veskers[0].progress, 0);

    // Between cells: the cell being entered stays first and the progress is kept.
    Vesker& v = w.veskers[0];
    const Pos entering = v.path.front();
    v.progress = 4;
    EXPECT_TRUE(w.move_vesker(0, 0, 9));
    EXPECT_EQ(w.veskers[0].path.front(), entering);
    EXPECT_EQ(w.veskers[0].progress, 4);
    expect_walkable(w, w.veskers[0].pos, {w.veskers[0].path.begin(), w.veskers[0].path.end()});

    // Unreachable by regions: refused without a search; the path stays.
    World split = ascii_world({"..#..", "..#..", "..#..", "..#..", "..#.."});
    split.add_vesker(1, 0, 0, 0);
    split.veskers[0].path = {{1, 0}};
    EXPECT_FALSE(split.move_vesker(0, 4, 4));
    EXPECT_EQ(split.veskers[0].path, (PathCells{{1, 0}}));
    EXPECT_FALSE(split.move_vesker(0, 40, 4)) << "off the map";
}

TEST(MoveVesker, AStartOnABlockedCellLeadsInToTheNearestFreeCell) {
    World w = ascii_world({
        ".......",
        ".......",
        "..~~~..",
        "..~~~..",
        "..~~~..",
        ".......",
        ".......",
    });
    w.add_vesker(1, 0, 3, 3);
    ASSERT_TRUE(w.move_vesker(0, 6, 6));
    const auto& path = w.veskers[0].path;
    const Pos a = *w.approach(3, 3);
    const auto lead = w.direct_path(3, 3, a.x, a.y);
    ASSERT_GE(path.size(), lead.size());
    EXPECT_TRUE(std::equal(lead.begin(), lead.end(), path.begin()));
    EXPECT_EQ(path.back(), (Pos{6, 6}));
}

TEST(MoveVesker, ConfinedUnitsKeepToTheirLand) {
    auto rules = std::make_shared<testing::WalkRules>();
    rules->set_roaming({9});
    World w = ascii_world(std::vector<std::string>(8, std::string(8, '.')), rules);
    for (std::size_t c = 0; c < w.grid.cells(); ++c)
        w.territory[c] = w.grid.pos_of(c).x < 5 ? 0 : 1;
    w.add_vesker(1, 0, 0, 0);
    w.add_vesker(9, 0, 0, 0);
    EXPECT_FALSE(w.move_vesker(0, 6, 6)) << "a goal outside its land";
    EXPECT_TRUE(w.move_near(0, 6, 6, 2));
    for (const Pos p : w.veskers[0].path)
        EXPECT_LT(p.x, 5);
    EXPECT_TRUE(w.move_vesker(1, 6, 6)) << "a roaming kind";
    // Standing outside its land, a confined unit is not restricted.
    w.veskers[0].pos = {7, 7};
    w.veskers[0].path.clear();
    EXPECT_TRUE(w.move_vesker(0, 5, 0));
}

TEST(MoveVesker, DirtyRegionsCapTheSearchOfAnUnreachableGoal) {
    std::vector<std::string> rows(200, std::string(200, '.'));
    for (auto& r : rows)
        r[100] = '#';
    World w = ascii_world(rows);
    w.regions_dirty = true;
    const auto budget = w.search_limit({0, 0}, {150, 150}, 0);
    ASSERT_EQ(budget, std::optional<std::uint64_t>(12000));
    EXPECT_EQ(w.path_finder.find_near(w.grid, w.blocked, std::nullopt, {0, 0}, {150, 150}, 0, *budget),
              std::nullopt);
    w.add_vesker(1, 0, 0, 0);
    EXPECT_FALSE(w.move_vesker(0, 150, 150));
}

}  // namespace
}  // namespace qx::sim
