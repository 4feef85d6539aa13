#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>

#include "../../src/core/cache_check.hpp"
#include "../../src/core/sector_memo.hpp"
#include "movement/walk_fixture.hpp"
#include "qx/sim/core/territory.hpp"

namespace qx::sim {
namespace {

using testing::ascii_world;

constexpr std::uint8_t TOWER = 10;

std::shared_ptr<testing::WalkRules> tower_rules(bool spiral) {
    auto r = std::make_shared<testing::WalkRules>();
    r->add_building(0, TOWER).territory = {967, 3499, 37};
    if (spiral) testing::fill_spiral(*r, 44);
    return r;
}

World land(std::uint16_t size, std::shared_ptr<testing::WalkRules> rules, std::size_t players = 2) {
    return ascii_world(std::vector<std::string>(size, std::string(size, '.')), std::move(rules), players);
}

void add_tower(World& w, std::uint8_t player, Pos at, bool manned = true) {
    Building b;
    b.id = w.new_id();
    b.kind = TOWER;
    b.player = player;
    b.pos = at;
    b.done = true;
    if (manned) b.soldiers = {999};
    w.buildings.push_back(b);
}

std::uint8_t owner(const World& w, std::uint16_t x, std::uint16_t y) {
    return w.territory[w.grid.index(x, y)];
}

TEST(Territory, IntegerSquareRoots) {
    for (std::uint64_t n : {0ull, 1ull, 2ull, 3ull, 4ull, 15ull, 16ull, 17ull, 966ull, 967ull, 1381ull,
                            0xFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull}) {
        const std::uint64_t r = territory::isqrt(n);
        EXPECT_LE(r * r, n) << n;
        EXPECT_TRUE(r + 1 > 0xFFFFFFFFull || (r + 1) * (r + 1) > n) << n;
        const std::uint64_t c = territory::ceil_sqrt(n);
        EXPECT_TRUE(c == r || c == r + 1) << n;
    }
    EXPECT_EQ(territory::ceil_sqrt(900), 30u);
    EXPECT_EQ(territory::ceil_sqrt(901), 31u);
}

TEST(Territory, AMapsOwnOwnershipComesFirstThenStartDiscs) {
    World w = land(80, tower_rules(false), 3);
    w.grid.owner[w.grid.index(3, 3)] = 1;
    w.grid.owner[w.grid.index(4, 3)] = 1;
    w.grid.ground[w.grid.index(4, 3)] = 5;  // water never gets an owner
    w.players[1].start = {20, 50};
    w.players[2].start = {70, 5};
    for (int dy = -33; dy <= 33; ++dy)
        for (int dx = -33; dx <= 33; ++dx) {
            const int x = 70 + dx, y = 5 + dy;
            if (x >= 0 && y >= 0 && x < 80 && y < 80)
                w.grid.ground[w.grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y))] = 0;
        }
    add_tower(w, 1, {70, 70});  // not evaluated: the map brings its own ownership
    w.init_territory();
    EXPECT_EQ(owner(w, 3, 3), 0);
    EXPECT_EQ(owner(w, 4, 3), NOBODY);
    EXPECT_EQ(owner(w, 70, 70), NOBODY);
    // Player 1 got its start disc: dx² - dx·dy + dy² ≤ 966.
    EXPECT_EQ(owner(w, 20, 50), 1);
    EXPECT_EQ(owner(w, 51, 50), 1);  // 31² = 961
    EXPECT_EQ(owner(w, 52, 50), NOBODY);
    EXPECT_EQ(owner(w, 47, 77), 1);      // (27, 27): 729
    EXPECT_EQ(owner(w, 2, 70), NOBODY);  // (-18, 20): 1084
    // Player 2's start area is all water.
    EXPECT_EQ(std::count(w.territory.begin(), w.territory.end(), 2), 0);
    EXPECT_EQ(w.territory_version, 2u);
}

TEST(Territory, SquaredDistanceVariantClaimsDiscsAndChangesTheEdge) {
    World w = land(80, tower_rules(false), 1);
    add_tower(w, 0, {10, 40});
    w.update_territory(10, 40);
    EXPECT_EQ(owner(w, 10, 40), 0);
    EXPECT_EQ(owner(w, 40, 40), 0);       // 900 < 967
    EXPECT_EQ(owner(w, 42, 40), NOBODY);  // 1024
    EXPECT_EQ(owner(w, 0, 40), 0) << "the edge of the map is claimed too";
    EXPECT_EQ(w.territory_version, 1u);
    w.update_territory(10, 40);
    EXPECT_EQ(w.territory_version, 1u) << "no change, no new version";
}

TEST(Territory, SpiralVariantNeverChangesTheOutermostRing) {
    World w = land(80, tower_rules(true), 1);
    add_tower(w, 0, {10, 40});
    w.update_territory(10, 40);
    EXPECT_EQ(owner(w, 10, 40), 0);
    EXPECT_EQ(owner(w, 1, 40), 0);
    EXPECT_EQ(owner(w, 0, 40), NOBODY);
    // Claims reach as far as 50 - ring stays positive within the spiral count.
    EXPECT_EQ(owner(w, 40, 40), 0);
}

TEST(Territory, EqualClaimsGoToTheSourceFirstInRowOrder) {
    for (const bool spiral : {false, true}) {
        World w = land(80, tower_rules(spiral), 2);
        add_tower(w, 0, {50, 40});
        add_tower(w, 1, {30, 40});
        w.update_territory(40, 40);
        EXPECT_EQ(owner(w, 40, 40), 1) << "spiral " << spiral;
        EXPECT_EQ(owner(w, 41, 40), 0) << "spiral " << spiral;
    }
}

TEST(Territory, LandStillClaimedIsNeverTakenAndLosersAreConfined) {
    for (const bool spiral : {false, true}) {
        World w = land(90, tower_rules(spiral), 2);
        add_tower(w, 0, {20, 40});
        w.update_territory(20, 40);
        ASSERT_EQ(owner(w, 40, 40), 0);
        // Player 0 also owns land it no longer claims, with a unit walking there.
        w.territory[w.grid.index(60, 40)] = 0;
        w.territory[w.grid.index(61, 40)] = 0;
        w.add_vesker(5, 0, 60, 40);
        w.veskers[0].task = task::Go{{61, 40}, false};
        w.veskers[0].path = {{61, 40}};
        add_tower(w, 1, {50, 40});
        w.update_territory(50, 40);
        EXPECT_EQ(owner(w, 40, 40), 0) << "A's weak claim holds against B's strong one";
        EXPECT_EQ(owner(w, 60, 40), 1);
        EXPECT_TRUE(w.veskers[0].task.is<task::Idle>()) << "spiral " << spiral;
        EXPECT_TRUE(w.veskers[0].path.empty() || w.veskers[0].path.size() == 1);
        // Destroying B's tower changes nothing by itself.
        w.buildings.pop_back();
        const auto before = w.territory;
        w.update_territory(50, 40);
        EXPECT_EQ(w.territory, before);
    }
}

TEST(Territory, BordersAndSectors) {
    World w = land(8, tower_rules(false), 2);
    // Player 0 owns columns 1..3 of rows 1..6; column 4 is water; player 1 owns (5..6, 1..2).
    for (std::uint16_t y = 1; y <= 6; ++y)
        for (std::uint16_t x = 1; x <= 3; ++x)
            w.territory[w.grid.index(x, y)] = 0;
    for (std::uint16_t y = 0; y < 8; ++y)
        w.grid.ground[w.grid.index(4, y)] = 3;
    for (std::uint16_t y = 1; y <= 2; ++y)
        for (std::uint16_t x = 5; x <= 6; ++x)
            w.territory[w.grid.index(x, y)] = 1;
    w.territory[w.grid.index(0, 2)] = 0;
    w.territory[w.grid.index(0, 3)] = 0;
    struct Case {
        std::uint16_t x, y;
        bool border;
    };
    const Case cases[] = {
        {2, 3, false},  // inside
        {1, 3, false},  // (0, 2) and (0, 3) are its own land
        {1, 4, true},   // (0, 4) is nobody's land
        {3, 3, false},  // only water to the east
        {0, 3, false},  // the outermost ring
        {5, 5, false},  // nobody's
        {2, 6, true},   // row 7 is nobody's
        {6, 2, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(w.is_border(c.x, c.y), c.border) << c.x << "," << c.y;

    World empty = land(6, tower_rules(false));
    const auto none = empty.sectors();
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](std::uint32_t s) { return s == 0xFFFFFFFF; }));

    World two = land(6, tower_rules(false));
    two.territory[two.grid.index(0, 0)] = 0;
    two.territory[two.grid.index(1, 1)] = 0;  // joined to (0, 0) through the south-east step
    two.territory[two.grid.index(4, 0)] = 0;
    two.territory[two.grid.index(3, 1)] = 0;  // (x-1, y+1) is no neighbour: a second piece
    two.territory[two.grid.index(5, 5)] = 1;
    const auto s = two.sectors();
    EXPECT_EQ(s[two.grid.index(0, 0)], 0u);
    EXPECT_EQ(s[two.grid.index(1, 1)], 0u);
    EXPECT_EQ(s[two.grid.index(4, 0)], 1u);
    EXPECT_EQ(s[two.grid.index(3, 1)], 2u);
    EXPECT_EQ(s[two.grid.index(5, 5)], 3u);
    EXPECT_EQ(s[two.grid.index(2, 2)], 0xFFFFFFFFu);
}

// The cache check takes the kept sectors for right while they split the land into the pieces a fresh look
// finds, whatever their numbers, and stops the game when they do not.
TEST(Territory, TheCacheCheckStopsAGameWhoseKeptSectorsAreWrong) {
    World w = land(6, tower_rules(false));
    // Two cells of one piece, a cell of another piece of the same player, a cell of nobody's land.
    const std::array<std::size_t, 4> cells{w.grid.index(0, 0), w.grid.index(1, 1), w.grid.index(4, 0),
                                           w.grid.index(3, 3)};
    w.territory[cells[0]] = w.territory[cells[1]] = w.territory[cells[2]] = 0;
    ++w.territory_version;
    (void)w.sectors_now();
    w.cache_check_every = 1;
    struct Case {
        const char* what;
        void (*change)(std::vector<std::uint32_t>& s, const std::array<std::size_t, 4>& at);
        bool right;
    };
    const Case cases[] = {
        {"as found", [](auto&, const auto&) {}, true},
        {"other numbers for the same pieces",
         [](auto& s, const auto& at) {
             s[at[0]] = s[at[1]] = 7;
             s[at[2]] = 3;
         },
         true},
        {"two pieces under one number", [](auto& s, const auto& at) { s[at[2]] = s[at[0]]; }, false},
        {"one piece under two numbers", [](auto& s, const auto& at) { s[at[1]] = 9; }, false},
        {"a cell of nobody's land in a piece", [](auto& s, const auto& at) { s[at[3]] = s[at[0]]; }, false},
        {"a cell of the land in no piece", [](auto& s, const auto& at) { s[at[2]] = 0xFFFFFFFF; }, false},
    };
    for (const Case& k : cases) {
        World copy = w;
        k.change(copy.sector_memo.sectors, cells);
        EXPECT_EQ(sectors_match_fresh(copy), k.right) << k.what;
        if (k.right) check_caches(copy);
    }
    World wrong = w;
    wrong.sector_memo.sectors[cells[2]] = wrong.sector_memo.sectors[cells[0]];
    EXPECT_DEATH(check_caches(wrong), "internal error");
    // A memo of an older territory is found anew at its next use: nothing to check.
    ++wrong.territory_version;
    EXPECT_TRUE(sectors_match_fresh(wrong));
}

// The cached sectors follow claims of nobody's cells without a new pass over the map, and split the land
// into the same pieces as a fresh look: cells that start pieces, join one, and join two into one.
TEST(Territory, CachedSectorsFollowClaimsOfNobodysLand) {
    std::mt19937 rng(5);
    for (int round = 0; round < 20; ++round) {
        World w = land(16, tower_rules(false));
        for (std::size_t c = 0; c < w.grid.cells(); ++c)
            if (rng() % 3 == 0) w.territory[c] = static_cast<std::uint8_t>(rng() % 2);
        ++w.territory_version;
        (void)w.sectors_now();
        for (int k = 0; k < 40; ++k) {
            std::vector<std::size_t> taken;
            for (int j = 0; j < 1 + static_cast<int>(rng() % 3); ++j) {
                const std::size_t c = rng() % w.grid.cells();
                if (w.territory[c] != NOBODY) continue;
                w.territory[c] = static_cast<std::uint8_t>(rng() % 2);
                taken.push_back(c);
            }
            const std::uint32_t before = w.territory_version++;
            sectors_after_claim(w, taken, before);
            ASSERT_EQ(w.sector_memo.version, w.territory_version);
            const std::vector<std::uint32_t>& kept = w.sector_memo.sectors;
            const std::vector<std::uint32_t> fresh = w.sectors();
            // The same pieces: labels may differ, but map one to one.
            std::map<std::uint32_t, std::uint32_t> to, from;
            for (std::size_t c = 0; c < fresh.size(); ++c) {
                ASSERT_EQ(to.try_emplace(kept[c], fresh[c]).first->second, fresh[c]) << "round " << round;
                ASSERT_EQ(from.try_emplace(fresh[c], kept[c]).first->second, kept[c]) << "round " << round;
            }
        }
    }
}

TEST(Territory, GivingUpReleasesWhatTheTaskHeld) {
    World w = land(16, tower_rules(false), 1);
    std::fill(w.territory.begin(), w.territory.end(), std::uint8_t{0});
    const std::uint32_t stack = w.add_stack(4, 3, {2, 2}, 0);
    w.stacks.back().reserved = 1;
    Building house;
    house.id = w.new_id();
    house.pos = {8, 8};
    house.piles = {Pile{{8, 9}, 4, true, false, 0, 0, 2}, Pile{{9, 9}, 4, false, true, 0, 0, 1}};
    house.site = Site{};
    house.site->builders = 0;
    house.site->incoming = {1, 0, 0};
    w.buildings.push_back(house);
    const std::uint32_t hid = house.id;

    w.add_vesker(1, 0, 5, 5);
    w.veskers[0].task = task::Fetch{source::Stack{stack}, dest::Pile{hid, 1}, 4};
    w.veskers[0].path = {{6, 5}, {7, 5}};
    w.veskers[0].wait = 9;
    w.give_up(0);
    EXPECT_EQ(w.stack(stack)->reserved, 0);
    EXPECT_EQ(w.building(hid)->piles[1].incoming, 0) << "a storage pile's incoming";
    EXPECT_TRUE(w.veskers[0].task.is<task::Idle>());
    EXPECT_EQ(w.veskers[0].wait, 0);
    EXPECT_EQ(w.veskers[0].path, (PathCells{{6, 5}})) << "cut to one more step";

    // An input pile gives back `incoming` of a source; a site its material slot; counters stay at 0.
    w.veskers[0].task = task::Fetch{source::Pile{hid, 0}, dest::Site{hid, 0}, 4};
    w.give_up(0);
    EXPECT_EQ(w.building(hid)->piles[0].incoming, 1);
    EXPECT_EQ(w.building(hid)->site->incoming[0], 0);
    w.veskers[0].task = task::Build{hid};
    w.give_up(0);
    EXPECT_EQ(w.building(hid)->site->builders, 0);

    // Delivering: the carried good lands on the ground.
    const std::size_t stacks_before = w.stacks.size();
    w.veskers[0].task = task::Deliver{dest::Site{hid, 1}, 4};
    w.veskers[0].carrying = 6;
    w.give_up(0);
    EXPECT_FALSE(w.veskers[0].carrying);
    ASSERT_EQ(w.stacks.size(), stacks_before + 1);
    EXPECT_EQ(w.stacks.back().good, 6);
    EXPECT_EQ(w.stacks.back().amount, 1);

    // A striker leaves the strike list.
    w.players[0].strikers = {w.veskers[0].id, 77, w.veskers[0].id};
    w.veskers[0].task = task::Strike{};
    w.veskers[0].anim = 5;
    w.give_up(0);
    EXPECT_EQ(w.players[0].strikers, (std::vector<std::uint32_t>{77}));
    EXPECT_FALSE(w.veskers[0].anim);

    // Aboard a ferry: nothing at all.
    w.veskers[0].task = task::Aboard{12};
    w.veskers[0].path = {{6, 5}, {7, 5}};
    w.give_up(0);
    EXPECT_TRUE(w.veskers[0].task.is<task::Aboard>());
    EXPECT_EQ(w.veskers[0].path.size(), 2u);
}

TEST(Territory, StopAtBorderKeepsAUnitOnItsLand) {
    World w = land(10, tower_rules(false), 1);
    for (std::size_t c = 0; c < w.grid.cells(); ++c)
        w.territory[c] = w.grid.pos_of(c).x < 5 ? 0 : NOBODY;
    w.add_vesker(1, 0, 4, 4);
    w.veskers[0].path = {{5, 4}, {6, 4}};
    w.veskers[0].progress = 3;
    w.stop_at_border(0);
    EXPECT_TRUE(w.veskers[0].path.empty());
    EXPECT_EQ(w.veskers[0].progress, 0);
    w.veskers[0].path = {{3, 4}, {2, 4}};
    w.stop_at_border(0);
    EXPECT_EQ(w.veskers[0].path, (PathCells{{3, 4}}));
}

}  // namespace
}  // namespace qx::sim
