#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <limits>
#include <queue>
#include <string>
#include <tuple>
#include <vector>

#include "movement/walk_fixture.hpp"
#include "qx/testkit/fixtures.hpp"

namespace qx::sim {
namespace {

constexpr std::uint8_t CARRIER = 1, ROAMER = 5, SOLDIER = 7;

struct Outcome {
    bool ok = false;
    PathCells path;
    bool operator==(const Outcome&) const = default;
};

// The local search written out plainly over map cells: a heap of (estimate, push number, cell), step costs
// worked out afresh for every step, stale entries expanded again with what their cell holds.
Outcome plain_reroute(const World& w, std::size_t i, Pos s, grid::Dir facing, const std::vector<Pos>& lead) {
    const Vesker& v = w.veskers[i];
    if (v.path.empty()) return {false, v.path};
    const std::size_t tk = std::min<std::size_t>(v.path.size() - 1, 15);
    const Pos t = v.path[tk];
    std::vector<Pos> found;
    if (!(t == s)) {
        if (std::abs(int{t.x} - int{s.x}) > 32 || std::abs(int{t.y} - int{s.y}) > 32) return {false, v.path};
        const bool roam = w.rules->roaming[v.kind];
        const bool keep = !roam && w.territory[w.grid.index(s)] == v.player;
        constexpr std::uint32_t MAX = std::numeric_limits<std::uint32_t>::max();
        struct Node {
            std::uint32_t cost = MAX;
            std::size_t parent = 0;
            std::uint32_t dir = 0, depth = 0;
        };
        std::vector<Node> node(w.grid.cells());
        const auto passable = [&](std::int64_t x, std::int64_t y) {
            if (!w.grid.contains(x, y) || std::abs(x - s.x) > 32 || std::abs(y - s.y) > 32) return false;
            const std::size_t c = w.grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
            return !w.blocked[c] && (!keep || w.territory[c] == v.player);
        };
        std::vector<bool> stack_at(w.grid.cells());
        for (const Stack& st : w.stacks)
            stack_at[w.grid.index(st.pos)] = true;
        const auto in_way = [&](std::size_t c) { return w.footprint[c] || stack_at[c]; };
        using Entry = std::tuple<std::uint32_t, std::uint64_t, std::size_t>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
        std::uint64_t pushes = 0;
        const std::size_t sc = w.grid.index(s), tc = w.grid.index(t);
        node[sc] = {0, sc, static_cast<std::uint32_t>(facing), 0};
        heap.emplace(8 * grid::distance(s, t), pushes++, sc);
        bool reached = false;
        while (!heap.empty()) {
            const std::size_t u = std::get<2>(heap.top());
            heap.pop();
            if (u == tc) {
                reached = true;
                break;
            }
            const Pos up = w.grid.pos_of(u);
            const Node at = node[u];
            for (std::uint32_t d = 0; d < 6; ++d) {
                const grid::Offset o = grid::offset(grid::DIRS[d]);
                if (!passable(std::int64_t{up.x} + o.dx, std::int64_t{up.y} + o.dy)) continue;
                const Pos np{static_cast<std::uint16_t>(up.x + o.dx),
                             static_cast<std::uint16_t>(up.y + o.dy)};
                const std::size_t n = w.grid.index(np);
                std::uint32_t ground = in_way(n)                ? 28
                                       : w.grid.ground[n] == 29 ? 0
                                       : w.grid.ground[n] == 28 ? 4
                                                                : 8;
                if (roam) ground |= 8;
                constexpr std::array<std::uint32_t, 6> TURN{0, 1, 2, 3, 3, 2};
                std::uint32_t crowd = 0;
                const std::uint32_t j = w.crowd.first[n];
                if (j != crowd::Crowd::NONE && j != i && at.depth <= 6) {
                    const Vesker& o2 = w.veskers[j];
                    const std::uint32_t e = !o2.path.empty()                         ? 5
                                            : (o2.task.is<task::Idle>() && !o2.anim) ? 0
                                                                                     : 10;
                    crowd = std::min<std::uint32_t>(256, (1u << e) >> (at.depth / 2));
                }
                const std::uint32_t nc = at.cost + 8 + ground + TURN[(d + 6 - at.dir) % 6] + crowd;
                if (nc >= node[n].cost) continue;
                node[n] = {nc, u, d, std::min<std::uint32_t>(at.depth + 1, 7)};
                heap.emplace(nc + 8 * grid::distance(np, t), pushes++, n);
            }
        }
        if (!reached) return {false, v.path};
        for (std::size_t c = tc; c != sc; c = node[c].parent)
            found.insert(found.begin(), w.grid.pos_of(c));
    }
    Outcome out{true, {}};
    out.path.insert(out.path.end(), lead.begin(), lead.end());
    out.path.insert(out.path.end(), found.begin(), found.end());
    out.path.insert(out.path.end(), v.path.begin() + static_cast<std::ptrdiff_t>(tk) + 1, v.path.end());
    return out;
}

// A world of the given side with everything the search weighs drawn at random: walls, worn ground,
// footprints, goods stacks, two players' land, and veskers of every crowd class registered on their cells.
World busy_world(std::uint16_t side, std::uint32_t seed) {
    auto rules = std::make_shared<testing::WalkRules>();
    rules->set_roaming({ROAMER});
    World w = testing::ascii_world(std::vector<std::string>(side, std::string(side, '.')), rules);
    testkit::TestRng rng(seed);
    for (std::size_t c = 0; c < w.grid.cells(); ++c) {
        const std::uint32_t roll = rng.below(100);
        if (roll < 18) w.blocked[c] = true;
        const std::uint32_t g = rng.below(4);
        w.grid.ground[c] = g == 0 ? 28 : g == 1 ? 29 : 16;
        if (rng.below(100) < 5) w.footprint[c] = true;
        // Two players' land split by a wavy border.
        const Pos p = w.grid.pos_of(c);
        w.territory[c] = p.x + (p.y % 7) < side / 2 ? 0 : 1;
    }
    for (int k = 0; k < side * side / 40; ++k) {
        Stack st;
        st.id = w.new_id();
        const auto x = static_cast<std::uint16_t>(rng.below(side));
        const auto y = static_cast<std::uint16_t>(rng.below(side));
        st.pos = {x, y};
        w.stacks.push_back(st);
    }
    const std::array<std::uint8_t, 3> kinds{CARRIER, ROAMER, SOLDIER};
    for (int k = 0; k < side * side / 12; ++k) {
        const auto x = static_cast<std::uint16_t>(rng.below(side));
        const auto y = static_cast<std::uint16_t>(rng.below(side));
        const auto kind = kinds[rng.below(3)];
        const auto player = static_cast<std::uint8_t>(rng.below(2));
        w.add_vesker(kind, player, x, y);
        Vesker& v = w.veskers.back();
        switch (rng.below(4)) {
            case 0:  // walking: a wandering path of up to 40 cells
            {
                const std::uint32_t len = 1 + rng.below(40);
                Pos at = v.pos;
                for (std::uint32_t n = 0; n < len; ++n) {
                    const grid::Offset o = grid::offset(grid::DIRS[rng.below(6)]);
                    const std::int64_t nx = std::int64_t{at.x} + o.dx, ny = std::int64_t{at.y} + o.dy;
                    if (!w.grid.contains(nx, ny)) continue;
                    at = {static_cast<std::uint16_t>(nx), static_cast<std::uint16_t>(ny)};
                    v.path.push_back(at);
                }
                break;
            }
            case 1:  // idle and animating
                v.anim = 3;
                break;
            case 2:  // busy with an empty path
                v.task = task::Go{v.pos, false};
                break;
            default:  // idle
                break;
        }
    }
    w.crowd.count.assign(w.grid.cells(), 0);
    w.crowd.first.assign(w.grid.cells(), crowd::Crowd::NONE);
    w.crowd.used.clear();
    for (std::size_t i = 0; i < w.veskers.size(); ++i)
        if (rng.below(8) != 0) w.crowd.add(w.grid.index(w.veskers[i].pos), i);
    return w;
}

// Many searches in a row on one world, so that each starts from the scratch the one before left: from the
// vesker's own cell, and with a lead-in step to a neighbour facing any way.
void expect_plain_search(World& w, std::uint32_t seed) {
    testkit::TestRng rng(seed);
    int found = 0, failed = 0;
    for (std::size_t i = 0; i < w.veskers.size(); ++i) {
        if (w.veskers[i].path.empty()) continue;
        Pos s = w.veskers[i].pos;
        std::vector<Pos> lead;
        const auto facing = grid::DIRS[rng.below(6)];
        if (rng.below(2) == 0) {
            const grid::Offset o = grid::offset(grid::DIRS[rng.below(6)]);
            const std::int64_t x = std::int64_t{s.x} + o.dx, y = std::int64_t{s.y} + o.dy;
            if (w.grid.contains(x, y)) {
                s = {static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
                lead.push_back(s);
            }
        }
        const Outcome want = plain_reroute(w, i, s, facing, lead);
        const bool ok = w.reroute(i, s.x, s.y, facing, lead);
        const Outcome got{ok, w.veskers[i].path};
        ASSERT_EQ(got, want) << "vesker " << i << " from " << s.x << "," << s.y;
        (ok ? found : failed) += 1;
    }
    // The worlds are drawn so that both outcomes occur.
    EXPECT_GT(found, 10);
    EXPECT_GT(failed, 0);
}

TEST(Reroute, EqualsThePlainSearchOnBusyWorlds) {
    struct Case {
        std::uint16_t side;
        std::uint32_t seed;
    };
    // Small maps put most windows across the map's edge; the large one has windows wholly inside.
    const std::array<Case, 4> cases{{{24, 1}, {40, 2}, {70, 3}, {110, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        World w = busy_world(c.side, c.seed);
        expect_plain_search(w, c.seed + 100);
    }
}

TEST(Reroute, GivesTheSameStretchesAfterItsScratchWrapsAround) {
    World a = busy_world(70, 9), b = busy_world(70, 9);
    b.reroute_window.generation = std::numeric_limits<std::uint32_t>::max() - 3;
    expect_plain_search(a, 17);
    expect_plain_search(b, 17);
    EXPECT_EQ(a.veskers, b.veskers);
}

// A wall across the window between the vesker and its target, open only at the window's edge: the search
// floods most of the window before it finds the way round, its estimates climb past the bucket count, and
// the next search must find the buckets empty again.
TEST(Reroute, FindsTheWayRoundAWallThatFloodsTheWindow) {
    std::vector<std::string> rows(70, std::string(70, '.'));
    for (std::size_t y = 4; y < rows.size(); ++y)
        rows[y][38] = '~';
    World w = testing::ascii_world(rows);
    w.crowd.count.assign(w.grid.cells(), 0);
    w.crowd.first.assign(w.grid.cells(), crowd::Crowd::NONE);
    w.add_vesker(CARRIER, 0, 35, 35);
    const std::size_t i = w.veskers.size() - 1;
    PathCells planned;
    for (std::uint16_t x = 36; x < 60; ++x)
        planned.push_back({x, 35});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        w.veskers[i].path = planned;
        const Outcome want = plain_reroute(w, i, {35, 35}, grid::DIRS[0], {});
        ASSERT_TRUE(want.ok);
        EXPECT_TRUE(w.reroute(i, 35, 35, grid::DIRS[0], {}));
        EXPECT_EQ(w.veskers[i].path, want.path);
    }
}

TEST(Reroute, AnEmptyPathOrAFarTargetLeavesThePathAlone) {
    World w = busy_world(70, 5);
    w.add_vesker(CARRIER, 0, 10, 10);
    const std::size_t i = w.veskers.size() - 1;
    EXPECT_FALSE(w.reroute(i, 10, 10, grid::DIRS[0], {}));
    w.veskers[i].path = {{11, 10}, {50, 10}};
    const auto before = w.veskers[i].path;
    EXPECT_FALSE(w.reroute(i, 10, 10, grid::DIRS[0], {}));
    EXPECT_EQ(w.veskers[i].path, before);
    // Already at the target: only the lead-in goes in front of what lies beyond it.
    w.veskers[i].path = {{11, 10}, {12, 10}};
    const std::array<Pos, 1> lead{Pos{11, 11}};
    EXPECT_TRUE(w.reroute(i, 12, 10, grid::DIRS[0], lead));
    EXPECT_EQ(w.veskers[i].path, (PathCells{{11, 11}}));
}

}  // namespace
}  // namespace qx::sim
