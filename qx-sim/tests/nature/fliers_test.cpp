// The ambient fliers' step: hops of birds, gulls and butterflies, vanishing over dark land, their sounds,
// and the motion the renderer draws.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using namespace qx::sim;

constexpr std::uint64_t TURN = std::uint64_t{1} << 62;
constexpr std::uint16_t BIRD_SOUND = 21;

struct Sky {
    World w;
    std::shared_ptr<qx::testkit::SimRules> rules;
};

// A world drawn from rows: '.' meadow (ground 17), '#' rock (80), '~' water, 'd' meadow on dark land. The
// fliers' generator starts at `seed`.
Sky sky(const std::vector<std::string>& rows, std::uint64_t seed = FLIER_SEED) {
    Sky s{qx::testkit::sim_world(static_cast<std::uint16_t>(rows.size())),
          std::make_shared<qx::testkit::SimRules>()};
    s.w.rules = s.rules;
    s.w.fliers.rng = seed;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            const std::size_t c = y * rows.size() + x;
            const char ch = rows[y][x];
            s.w.grid.ground[c] = ch == '.' || ch == 'd' ? 17 : ch == '~' ? 3 : 80;
            s.w.dark[c] = ch == 'd';
        }
    }
    return s;
}

std::vector<std::string> rock(std::size_t size) {
    return std::vector<std::string>(size, std::string(size, '#'));
}

Pos at(std::uint16_t x, std::uint16_t y) {
    return {x, y};
}

// The first generator state from 1 on whose draws pass `want`.
template <class Want>
std::uint64_t seed_where(Want&& want) {
    for (std::uint64_t s = 1;; ++s)
        if (want(Rng{s})) return s;
}

// The draws of a bird or gull that finds no cell: the keep-or-turn draw (and its turn), then eleven turns.
Rng failed_bird(std::uint64_t seed) {
    Rng r{seed};
    if (r.next64() < TURN) r.next();
    for (int k = 0; k < 11; ++k)
        r.next();
    return r;
}

TEST(FlierStep, Hops) {
    struct Case {
        std::string name;
        std::vector<std::string> rows;
        Flier flier;
        Flier want;         // `start` is the tick of the step
        std::uint64_t rng;  // the fliers' generator after the step
    };
    // Butterfly meadows: (8, 6) with (10, 6) on its ring is the only spot around (5, 5), at the 13th hop.
    std::vector<std::string> thirteenth = rock(16);
    thirteenth[6][8] = '.';
    thirteenth[6][10] = '.';
    // A butterfly with no spot in reach and a meadow cell three away (entry 19 of the spiral is the first
    // it looks at), or only two away (too near for the search).
    std::vector<std::string> far = rock(16);
    far[5][8] = '.';
    std::vector<std::string> near = rock(16);
    near[5][7] = '.';
    const std::uint64_t keep = seed_where([](Rng r) { return r.next64() >= TURN; });
    Rng lost{keep};
    const std::uint8_t lost_first = static_cast<std::uint8_t>(lost.below(12));
    // The 13th index tried comes just before the first in the cycle of 13; the butterfly turns back from it.
    const std::uint8_t back = static_cast<std::uint8_t>(((lost_first + 12) % 13 + 6) % 12);
    const Pos back_cell{static_cast<std::uint16_t>(5 + FLIER_HOPS[back].dx),
                        static_cast<std::uint16_t>(5 + FLIER_HOPS[back].dy)};
    const bool edge_inside = FLIER_HOPS[back].dx >= 0 && FLIER_HOPS[back].dy >= 0;
    const Pos edge_cell{static_cast<std::uint16_t>(edge_inside ? FLIER_HOPS[back].dx : 0),
                        static_cast<std::uint16_t>(edge_inside ? FLIER_HOPS[back].dy : 0)};
    const std::vector<Case> cases{
        {"a bird whose twelve tries fail hops back onto a failing cell",
         rock(16),
         {FLIER_BIRD, at(4, 4), at(5, 5), 3, 80},
         {FLIER_BIRD, at(5, 5), at(3, 3), 9, 100},
         failed_bird(keep).state},
        {"a hop off the map keeps pos and still turns a bird",
         rock(16),
         {FLIER_BIRD, at(0, 0), at(0, 0), 3, 0},
         {FLIER_BIRD, at(0, 0), at(0, 0), 9, 100},
         failed_bird(keep).state},
        {"a gull fails away from the coast",
         rock(16),
         {FLIER_GULL, at(0, 0), at(5, 5), 14, 0},
         {FLIER_GULL, at(5, 5), at(5, 7), 5, 100},
         failed_bird(keep).state},
        {"a butterfly may take the 13th hop",
         thirteenth,
         {12, at(5, 5), at(5, 5), 4, 84},
         {12, at(5, 5), at(8, 6), 11, 100},
         lost.state},
        {"a lost butterfly flies to a meadow three away",
         far,
         {11, at(5, 5), at(5, 5), 2, 84},
         {11, at(5, 5), at(8, 5), back, 100},
         lost.state},
        {"a lost butterfly turns back when nothing is near enough",
         near,
         {11, at(5, 5), at(5, 5), 2, 84},
         {11, at(5, 5), back_cell, back, 100},
         lost.state},
        {"a lost butterfly stays put when the hop back leaves the map",
         rock(16),
         {13, at(0, 0), at(0, 0), 2, 84},
         {13, at(0, 0), edge_inside ? edge_cell : at(0, 0), edge_inside ? back : std::uint8_t{2}, 100},
         lost.state},
        {"a hop under way waits",
         rock(16),
         {FLIER_BIRD, at(4, 4), at(5, 5), 3, 85},
         {FLIER_BIRD, at(4, 4), at(5, 5), 3, 85},
         keep},
    };
    for (const Case& c : cases) {
        Sky s = sky(c.rows, keep);
        s.w.tick = 100;
        s.w.fliers.list = {c.flier};
        s.w.tick_fliers();
        ASSERT_EQ(s.w.fliers.list.size(), 1u) << c.name;
        const Flier& f = s.w.fliers.list[0];
        EXPECT_EQ(f, c.want) << c.name;
        EXPECT_EQ(s.w.fliers.rng, c.rng) << c.name;
        EXPECT_EQ(s.w.rng.state, Rng{}.state) << c.name;  // never the world's generator
    }
}

TEST(FlierStep, BirdsKeepOrTurnTheirHeadingByDraws) {
    // Open meadow: the first check passes, so the heading is d0 or its turn by the second draw.
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
        Sky s = sky(std::vector<std::string>(16, std::string(16, '.')), seed);
        s.w.tick = 16;
        s.w.fliers.list = {{FLIER_BIRD, at(8, 8), at(8, 8), 5, 0}};
        s.w.tick_fliers();
        Rng r{seed};
        std::uint8_t d = 5;
        if (r.next64() < TURN) d = (r.next() >> 31) != 0 ? 4 : 6;
        const Flier& f = s.w.fliers.list.at(0);
        EXPECT_EQ(f.dir, d) << seed;
        EXPECT_EQ(f.pos, (Pos{static_cast<std::uint16_t>(8 + FLIER_HOPS[d].dx),
                              static_cast<std::uint16_t>(8 + FLIER_HOPS[d].dy)}))
            << seed;
        EXPECT_EQ(s.w.fliers.rng, r.state) << seed;
    }
}

TEST(FlierStep, DarkLandTakesAFlierAtTheEndOfItsHop) {
    Sky s = sky(std::vector<std::string>(16, std::string(16, '.')));
    s.w.fliers.list = {{FLIER_BIRD, at(2, 2), at(4, 4), 0, 10},
                       {11, at(8, 8), at(8, 8), 0, 10},
                       {FLIER_GULL, at(9, 9), at(9, 9), 0, 10}};
    s.w.dark[s.w.grid.index(4, 4)] = true;
    s.w.dark[s.w.grid.index(9, 9)] = true;
    for (s.w.tick = 11; s.w.tick < 26; ++s.w.tick)
        s.w.tick_fliers();
    EXPECT_EQ(s.w.fliers.list.size(), 3u);
    EXPECT_EQ(s.w.fliers.rng, FLIER_SEED);
    s.w.tick = 26;
    s.w.tick_fliers();
    // The butterfly between the two stays, in its place, and hops.
    ASSERT_EQ(s.w.fliers.list.size(), 1u);
    EXPECT_EQ(s.w.fliers.list[0].kind, 11);
    EXPECT_EQ(s.w.fliers.list[0].start, 26u);
}

TEST(FlierStep, SoundsOnlyWithASoundInTheRules) {
    struct Case {
        std::optional<AmbientSound> sound;
        std::size_t sounds;
        int draws;
    };
    const std::uint64_t keep = seed_where([](Rng r) { return r.next64() >= TURN; });
    for (const Case& c : {Case{std::nullopt, 0, 1}, Case{AmbientSound{BIRD_SOUND, 0}, 0, 2},
                          Case{AmbientSound{BIRD_SOUND, 100}, 1, 2}}) {
        Sky s = sky(std::vector<std::string>(16, std::string(16, '.')), keep);
        s.rules->wildlife.bird_sound = c.sound;
        s.rules->wildlife.gull_sound = AmbientSound{BIRD_SOUND + 1, 100};  // not a bird's
        s.w.tick = 16;
        s.w.fliers.list = {{FLIER_BIRD, at(8, 8), at(8, 8), 1, 0}};
        s.w.tick_fliers();
        Rng r{keep};
        for (int k = 0; k < c.draws; ++k)
            r.next();
        EXPECT_EQ(s.w.fliers.rng, r.state) << c.draws;
        ASSERT_EQ(s.w.sounds.size(), c.sounds) << c.draws;
        if (c.sounds == 1) {
            EXPECT_EQ(s.w.sounds[0], std::pair(BIRD_SOUND, at(10, 8)));
        }
    }
}

TEST(FlierMotion, FractionOfTheHop) {
    const Flier f{FLIER_BIRD, at(2, 2), at(4, 2), 1, 100};
    struct Case {
        std::uint64_t tick;
        float t;
    };
    for (const Case c : {Case{0, 0.0f}, Case{100, 0.0f}, Case{104, 0.25f}, Case{108, 0.5f}, Case{116, 1.0f},
                         Case{5000, 1.0f}}) {
        const FlierMotion m = f.motion(c.tick);
        EXPECT_EQ(m.from, at(2, 2));
        EXPECT_EQ(m.pos, at(4, 2));
        EXPECT_FLOAT_EQ(m.t, c.t) << c.tick;
    }
}

TEST(FlierStep, ManyHopsStayOnTheMapAndInTheirGround) {
    // A meadow island in a lake, with a coast: over many ticks no flier leaves the map, birds and
    // butterflies stay over meadow unless they were forced back, and the world's generator never moves.
    std::vector<std::string> rows(40, std::string(40, '~'));
    for (std::size_t y = 8; y < 32; ++y)
        for (std::size_t x = 8; x < 32; ++x)
            rows[y][x] = '.';
    Sky s = sky(rows);
    s.w.fliers.coast = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    for (std::uint16_t k = 0; k < 20; ++k) {
        const Pos p = at(static_cast<std::uint16_t>(10 + k), 20);
        s.w.fliers.list.push_back({k < 15 ? static_cast<std::uint16_t>(11 + k % 3) : FLIER_BIRD, p, p, 0, 0});
    }
    for (std::uint16_t k = 0; k < 5; ++k)
        s.w.fliers.list.push_back({FLIER_GULL, at(2, static_cast<std::uint16_t>(2 + k)),
                                   at(2, static_cast<std::uint16_t>(2 + k)), 0, 0});
    const Rng world = s.w.rng;
    for (s.w.tick = 1; s.w.tick <= 3000; ++s.w.tick) {
        s.w.tick_fliers();
        for (const Flier& f : s.w.fliers.list) {
            ASSERT_LT(f.pos.x, 40);
            ASSERT_LT(f.pos.y, 40);
            ASSERT_LE(f.dir, 11);
        }
    }
    EXPECT_EQ(s.w.fliers.list.size(), 25u);
    for (const Flier& f : s.w.fliers.list) {
        const std::uint8_t g = s.w.grid.ground[s.w.grid.index(f.pos)];
        if (f.kind == FLIER_GULL) {
            EXPECT_LT(g, 16);
        } else if (f.kind != FLIER_BIRD) {
            EXPECT_EQ(g, 17);
        }
    }
    EXPECT_EQ(s.w.rng, world);
}

}  // namespace
