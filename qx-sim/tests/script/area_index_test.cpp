// The map scripts' area calls read the area index; they must answer exactly as a plain scan of the tables
// does, in the same order, however the world changed since the index was built.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "qx/sim/save/save.hpp"
#include "qx/sim/transport/vehicle.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace qx::sim::testing {
namespace {

using grid::Pos;

constexpr std::uint16_t SIDE = 96;
constexpr std::uint8_t PLAYERS = 4;
constexpr std::uint8_t KINDS = 3;

// A crowded world of random units, piles and vehicles, with walls and water to walk around.
struct Crowd {
    World w = testkit::sim_world(SIDE, PLAYERS);
    std::mt19937 rng{20261216};

    Crowd() {
        w.rules = std::make_shared<testkit::SimRules>();
        w.regions_dirty = false;
        // Past the first ticks, whose new units take part in the start professions.
        w.tick = 100;
        for (int k = 0; k < 400; ++k) {
            const std::size_t c = cell();
            if (k % 3 == 0)
                w.grid.ground[c] = 4;  // water
            else
                w.blocked[c] = true;
        }
        for (int k = 0; k < 2500; ++k)
            w.add_vesker(static_cast<std::uint8_t>(1 + below(KINDS)),
                         static_cast<std::uint8_t>(below(PLAYERS)), coord(), coord());
        for (int k = 0; k < 600; ++k)
            w.add_stack(4, 3, {coord(), coord()}, 0);
        for (int k = 0; k < 40; ++k) {
            Vehicle v;
            v.id = w.new_id();
            v.kind = k % 2 == 0 ? vehicle_kind::FERRY : vehicle_kind::CART;
            v.player = static_cast<std::uint8_t>(below(PLAYERS));
            v.pos = {coord(), coord()};
            w.vehicles.push_back(v);
        }
    }

    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); }
    std::uint16_t coord() { return static_cast<std::uint16_t>(below(SIDE)); }
    std::size_t cell() { return w.grid.index(coord(), coord()); }

    // A third of the units walk, some off the map, some through the whole table at once; some board a
    // ferry, some die without being taken out yet, some are taken out; vehicles move.
    void stir() {
        for (std::size_t i = 0; i < w.veskers.size(); i += 3)
            w.veskers[i].pos = {coord(), coord()};
        w.veskers[7].pos = {SIDE, 3};
        w.veskers[8].pos = {3, static_cast<std::uint16_t>(SIDE + 40)};
        for (Vesker& v : w.veskers.all())
            if (v.id % 17 == 0) v.pos.x = static_cast<std::uint16_t>((v.pos.x + 5) % SIDE);
        const std::uint32_t ferry = w.vehicles[0].id;
        for (std::size_t i = 1; i < w.veskers.size(); i += 50) {
            Vesker& v = w.veskers[i];
            v.visible = false;
            v.task = task::Aboard{ferry};
            v.pos = w.vehicles[0].pos;
        }
        for (std::size_t i = 2; i < w.veskers.size(); i += 40)
            w.dead.push_back(w.veskers[i].id);
        for (int k = 0; k < 30; ++k)
            w.script_kill(w.veskers[below(static_cast<std::uint32_t>(w.veskers.size()))].id);
        for (Vehicle& v : w.vehicles)
            v.pos = {coord(), coord()};
    }

    // Saves hold units on the map only.
    void back_on_the_map() {
        for (std::size_t i = 0; i < w.veskers.size(); ++i)
            if (const Pos p = std::as_const(w.veskers)[i].pos; !w.grid.contains(p.x, p.y))
                w.veskers[i].pos = {static_cast<std::uint16_t>(p.x % SIDE),
                                    static_cast<std::uint16_t>(p.y % SIDE)};
    }

    // Piles emptied and cleared away, others added.
    void restock() {
        for (std::size_t k = 0; k < w.stacks.size(); k += 4)
            w.stacks[k].amount = 0;
        w.clear_stacks();
        for (int k = 0; k < 50; ++k)
            w.add_stack(5, 2, {coord(), coord()}, 1);
    }
};

// The plain scans the area calls answered by before there was an index.
std::set<std::size_t> circle_cells(const World& w, std::uint16_t x, std::uint16_t y, std::uint32_t r) {
    std::set<std::size_t> cells;
    for (const Pos p : w.circle(x, y, r))
        cells.insert(w.grid.index(p));
    return cells;
}

struct Query {
    std::optional<std::uint8_t> player, kind;
    std::uint16_t x, y;
    std::uint32_t r;
};

std::vector<std::size_t> scanned(const World& w, const Query& q) {
    const std::set<std::size_t> cells = circle_cells(w, q.x, q.y, q.r);
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < w.veskers.size(); ++i) {
        const Vesker& v = w.veskers[i];
        if (!v.visible || (q.player && v.player != *q.player) || (q.kind && v.kind != *q.kind)) continue;
        if (!w.grid.contains(v.pos.x, v.pos.y) || !cells.contains(w.grid.index(v.pos)) || w.is_dead(v.id))
            continue;
        out.push_back(i);
    }
    return out;
}

std::uint32_t scanned_units(const World& w, std::uint8_t player, std::uint16_t x, std::uint16_t y,
                            std::uint32_t r) {
    const auto vehicles = std::count_if(w.vehicles.begin(), w.vehicles.end(), [&](const Vehicle& v) {
        return v.player == player && grid::distance(v.pos.x, v.pos.y, x, y) <= r;
    });
    return static_cast<std::uint32_t>(vehicles + scanned(w, {player, std::nullopt, x, y, r}).size());
}

// The cells new units would take: free land along the spiral that no unit stands on.
std::vector<Pos> free_for_units(const World& w, std::uint16_t x, std::uint16_t y, std::size_t n) {
    std::set<std::size_t> taken;
    for (const Vesker& v : w.veskers)
        if (w.grid.contains(v.pos.x, v.pos.y)) taken.insert(w.grid.index(v.pos));
    std::vector<Pos> out;
    for (const spiral::Step& s : w.spiral_in_force()) {
        if (out.size() == n) break;
        const std::int64_t cx = std::int64_t{x} + s.dx, cy = std::int64_t{y} + s.dy;
        if (!w.grid.contains(cx, cy)) continue;
        const Pos p{static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
        const std::size_t c = w.grid.index(p);
        if (w.blocked[c] || w.core[c] || w.grid.ground[c] <= 8 || !taken.insert(c).second) continue;
        out.push_back(p);
    }
    return out;
}

// The cell a new pile would take: the first free land along the spiral without a pile.
std::optional<Pos> free_for_pile(const World& w, std::uint16_t x, std::uint16_t y) {
    for (const spiral::Step& s : w.spiral_in_force()) {
        const std::int64_t cx = std::int64_t{x} + s.dx, cy = std::int64_t{y} + s.dy;
        if (!w.grid.contains(cx, cy)) continue;
        const Pos p{static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
        const std::size_t c = w.grid.index(p);
        if (w.blocked[c] || w.core[c] || w.footprint[c] || w.grid.ground[c] <= 8) continue;
        if (std::none_of(w.stacks.begin(), w.stacks.end(), [&](const Stack& st) { return st.pos == p; }))
            return p;
    }
    return std::nullopt;
}

// Circles in the middle, at the edges and corners, of radius 0 to past the spiral, with and without filters.
const Query QUERIES[] = {
    {0, std::nullopt, 48, 48, 0},
    {1, std::nullopt, 48, 48, 1},
    {2, 1, 48, 48, 6},
    {std::nullopt, std::nullopt, 48, 48, 12},
    {std::nullopt, 2, 30, 60, 20},
    {3, std::nullopt, 0, 0, 9},
    {0, 3, 95, 95, 9},
    {1, std::nullopt, 95, 0, 30},
    {std::nullopt, std::nullopt, 0, 95, 74},
    {2, std::nullopt, 40, 7, 1u << 21},
    {std::nullopt, std::nullopt, 50, 50, 0xFFFFFFFF},
    {7, std::nullopt, 48, 48, 30},
};

// Every area call against its scan; `what` names the state of the world.
void expect_as_scanned(const World& w, const std::string& what) {
    SCOPED_TRACE(what);
    for (const Query& q : QUERIES) {
        SCOPED_TRACE(::testing::Message() << "circle (" << q.x << ", " << q.y << ") r " << q.r);
        const std::vector<std::size_t> want = scanned(w, q);
        EXPECT_EQ(w.veskers_in(q.player, q.kind, q.x, q.y, q.r), want);
        if (!q.player) continue;
        EXPECT_EQ(w.veskers_in_area(*q.player, q.kind, q.x, q.y, q.r), want.size());
        EXPECT_EQ(w.units_in_area(*q.player, q.x, q.y, q.r), scanned_units(w, *q.player, q.x, q.y, q.r));
    }
}

TEST(AreaIndex, AreaCallsAnswerAsAScanAcrossMovesDeathsAndALoad) {
    Crowd crowd;
    World& w = crowd.w;
    expect_as_scanned(w, "as made");
    crowd.stir();
    expect_as_scanned(w, "after moves, boarding and deaths");
    // Killing and healing by area change the table they read.
    const std::vector<std::size_t> hit = scanned(w, {std::nullopt, 1, 40, 40, 9});
    std::vector<std::uint32_t> doomed;
    for (const std::size_t i : hit)
        doomed.push_back(w.veskers[i].id);
    w.kill_veskers(std::nullopt, 1, 40, 40, 9, true);
    for (const std::uint32_t id : doomed)
        EXPECT_EQ(w.vesker(id), nullptr);
    expect_as_scanned(w, "after killing in an area");
    w.set_health_in_area(1, std::nullopt, 60, 60, 12, 1);
    crowd.stir();
    expect_as_scanned(w, "after healing and more moves");
    crowd.back_on_the_map();
    expect_as_scanned(w, "back on the map");

    auto bytes = w.to_bytes();
    ASSERT_TRUE(bytes);
    auto loaded = World::from_bytes(*bytes, w.rules);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    expect_as_scanned(*loaded, "after a load");
    for (const Query& q : QUERIES)
        EXPECT_EQ(loaded->veskers_in(q.player, q.kind, q.x, q.y, q.r),
                  w.veskers_in(q.player, q.kind, q.x, q.y, q.r));
    crowd.stir();
    const World copy = w.clone();
    expect_as_scanned(copy, "a copy");
}

TEST(AreaIndex, NewUnitsAndPilesTakeTheCellsAScanFinds) {
    Crowd crowd;
    World& w = crowd.w;
    struct Place {
        std::uint16_t x, y;
        std::uint32_t n;
    };
    const Place places[] = {{48, 48, 5}, {0, 0, 12}, {95, 50, 40}, {20, 80, 1}, {48, 48, 3}};
    for (int round = 0; round < 3; ++round) {
        for (const Place& p : places) {
            SCOPED_TRACE(::testing::Message() << "round " << round << " at (" << p.x << ", " << p.y << ")");
            const std::vector<Pos> want = free_for_units(w, p.x, p.y, p.n);
            std::vector<Pos> got;
            for (const std::uint32_t id : w.script_add_veskers(p.x, p.y, 1, 2, p.n))
                got.push_back(w.vesker(id)->pos);
            EXPECT_EQ(got, want);
            for (int k = 0; k < 3; ++k) {
                const std::optional<Pos> cell = free_for_pile(w, p.x, p.y);
                const std::uint32_t id = w.script_add_pile(p.x, p.y, 4, 2);
                ASSERT_EQ(id != 0, cell.has_value());
                if (cell) {
                    EXPECT_EQ(w.stack(id)->pos, *cell);
                }
            }
        }
        crowd.stir();
        crowd.restock();
        if (round == 1) {
            crowd.back_on_the_map();
            auto loaded = World::from_bytes(*w.to_bytes(), w.rules);
            ASSERT_TRUE(loaded);
            w = std::move(*loaded);
        }
    }
    expect_as_scanned(w, "after units and piles were added");
}

// The index is derived state: building it changes neither the save nor the state hash.
TEST(AreaIndex, LeavesTheSaveAndTheStateHashAlone) {
    Crowd crowd;
    const World untouched = crowd.w.clone();
    expect_as_scanned(crowd.w, "as made");
    (void)crowd.w.index_piles();
    EXPECT_EQ(crowd.w.state_hash(), untouched.state_hash());
    const auto bytes = crowd.w.to_bytes();
    const auto untouched_bytes = untouched.to_bytes();
    ASSERT_TRUE(bytes && untouched_bytes);
    EXPECT_EQ(*bytes, *untouched_bytes);
}

// The stack table keeps the rule the caches of stacks build on: a stack changes its goods in place but never
// its id or cell, and the table's version tells when a stack left or the table was replaced, while
// appending and changing goods leave it as it was.
static_assert(std::is_assignable_v<decltype((std::declval<StackRef>().amount)), std::uint8_t>);
static_assert(!std::is_assignable_v<decltype((std::declval<StackRef>().pos)), grid::Pos>);
static_assert(!std::is_assignable_v<decltype((std::declval<StackRef>().id)), std::uint32_t>);
static_assert(!std::is_assignable_v<StackRef, Stack>);

TEST(StackTable, ItsVersionChangesWhenAStackLeavesOrTheTableIsReplaced) {
    const auto stack = [](std::uint32_t id) {
        return Stack{id, 4, 2, {static_cast<std::uint16_t>(id), 1}, 0, 0};
    };
    StackTable t{stack(1), stack(2), stack(3)};
    struct Case {
        const char* what;
        void (*change)(StackTable&);
        bool new_version;
    };
    const Case cases[] = {
        {"a stack appended",
         [](StackTable& s) {
             s.push_back(Stack{9, 4, 1, {9, 9}, 0, 0});
         },
         false},
        {"goods taken in place", [](StackTable& s) { s[0].amount = 0; }, false},
        {"nothing removed",
         [](StackTable& s) { (void)s.erase_if([](const Stack& x) { return x.id == 77; }); }, false},
        {"one removed", [](StackTable& s) { s.erase(1); }, true},
        {"one removed by a test",
         [](StackTable& s) { (void)s.erase_if([](const Stack& x) { return x.id == 3; }); }, true},
        {"the last removed", [](StackTable& s) { s.pop_back(); }, true},
        {"all removed", [](StackTable& s) { s.clear(); }, true},
        {"the list replaced",
         [](StackTable& s) {
             s = std::vector<Stack>{Stack{5, 1, 1, {0, 0}, 0, 0}};
         },
         true},
        {"copied over",
         [](StackTable& s) {
             s = StackTable{Stack{1, 4, 2, {1, 1}, 0, 0}};
         },
         true},
    };
    for (const Case& c : cases) {
        StackTable s = t;
        const StackTable::Version before = s.version();
        c.change(s);
        EXPECT_EQ(s.version() != before, c.new_version) << c.what;
    }
    const StackTable copy = t;
    EXPECT_NE(copy.version(), t.version()) << "a copy starts a history of its own";
    EXPECT_EQ(copy, t);
}

// What bringing the index up to date took: nothing while the tables are unchanged, piles appended since
// alone, and a whole build after a change of the units or the loss of a pile.
TEST(AreaIndex, TellsWhatBringingItUpToDateTook) {
    Crowd crowd;
    World& w = crowd.w;
    const AreaIndex::Work units = AreaIndex::vesker_build(w.grid, w.veskers);
    EXPECT_EQ(w.index_veskers(), units);
    EXPECT_EQ(w.index_veskers(), AreaIndex::Work{});
    (void)w.veskers_in(0, std::nullopt, 10, 10, 5);
    EXPECT_EQ(w.index_veskers(), AreaIndex::Work{});
    w.veskers[3].hurt = 1;
    EXPECT_EQ(w.index_veskers(), units);

    EXPECT_EQ(w.index_piles(), AreaIndex::pile_build(w.grid, w.stacks.list()));
    EXPECT_EQ(w.index_piles(), AreaIndex::Work{});
    w.add_stack(4, 1, {1, 1}, 0);
    w.add_stack(4, 1, {2, 1}, 0);
    EXPECT_EQ(w.index_piles(), (AreaIndex::Work{2, 0}));
    w.stacks.erase(w.stacks.begin() + 5);
    EXPECT_EQ(w.index_piles(), AreaIndex::pile_build(w.grid, w.stacks.list()));
    w.stacks.pop_back();
    EXPECT_EQ(w.index_piles(), AreaIndex::pile_build(w.grid, w.stacks.list()));

    // The blocks a circle's box touches and the units filed in them.
    const AreaIndex::Reach small = w.circle_reach(48, 48, 2);
    EXPECT_GE(small.blocks, 1u);
    EXPECT_LE(small.blocks, 4u);
    EXPECT_GE(small.entries, scanned(w, {std::nullopt, std::nullopt, 48, 48, 2}).size());
    const AreaIndex::Reach whole = w.circle_reach(48, 48, 0xFFFFFFFF);
    EXPECT_GT(whole.blocks, small.blocks);
    EXPECT_GT(whole.entries, small.entries);
    EXPECT_LE(whole.entries, w.veskers.size());
}

}  // namespace
}  // namespace qx::sim::testing
