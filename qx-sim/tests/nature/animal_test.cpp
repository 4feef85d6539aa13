// The wild animals' step: wandering, flight from units, death on the wrong land, corpses and the respawn.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qx/sim/save/save.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace {

using namespace qx::sim;

// Animal kinds of the fixture.
constexpr std::uint8_t PLAIN = 0, SHY = 1, DARK = 2, MYSTIC = 3, NOISY = 4;
constexpr std::uint8_t MYSTIC_RACE = 3;
constexpr std::uint16_t STEP_SOUND = 5;
// A quarter of the 2^64 values a 64-bit draw can take lie below this bound, so a first draw under
// it is the pause and a draw at or above it is a step.
constexpr std::uint64_t PAUSE = std::uint64_t{1} << 62;

// The table is indexed by the animal kind, so its entries must stay in the order of the constants
// PLAIN to NOISY. A new kind goes at the end of both.
struct AnimalRules : qx::testkit::SimRules {
    AnimalRules() {
        animals = {AnimalKind{}, AnimalKind{.runaway = true}, AnimalKind{.land = 3},
                   AnimalKind{.runaway = true, .race = MYSTIC_RACE},
                   AnimalKind{.sound = AmbientSound{STEP_SOUND, 100}}};
        wildlife.search_radius = 10;
    }
};

struct Field {
    World w;
    // This is the same object the world's rules pointer refers to. A test can therefore change a
    // kind or the search radius after the field is built and the world sees it at the next tick.
    std::shared_ptr<AnimalRules> rules;
    std::optional<Pos> animal;  // the cell drawn as 'A' or '@'
    std::optional<Pos> home;    // 'H' or '@'
};

// A world drawn from rows: '.' free, '#' blocked, 'd' dark land, 'A' the animal, 'H' its home, '@' both,
// 'v' a vesker of player 0, 'u' a vesker of player 1 (the mystic race), 'V' the animal at home with a vesker
// of player 0 on its cell. Player 1 has race 3.
Field field(const std::vector<std::string>& rows) {
    // The side of the map comes from the number of rows alone. A row may be shorter than that, and
    // its missing cells stay free, but a longer row would index past the grid's width.
    Field f{qx::testkit::sim_world(static_cast<std::uint16_t>(rows.size()), 2),
            std::make_shared<AnimalRules>(), std::nullopt, std::nullopt};
    f.w.rules = f.rules;
    f.w.players[1].race = MYSTIC_RACE;
    f.w.regions_dirty = false;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            const Pos p{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
            const std::size_t c = f.w.grid.index(p);
            switch (rows[y][x]) {
                case '#':
                    f.w.blocked[c] = true;
                    break;
                case 'd':
                    f.w.dark[c] = true;
                    break;
                case 'A':
                    f.animal = p;
                    break;
                case 'H':
                    f.home = p;
                    break;
                case '@':
                    f.animal = f.home = p;
                    break;
                case 'V':
                    f.animal = f.home = p;
                    // 'V' goes on to place the vesker as well. The owner is chosen by testing for
                    // 'u' alone, so 'V' and 'v' both end up with player 0.
                    [[fallthrough]];
                case 'v':
                case 'u': {
                    Vesker v;
                    v.id = f.w.new_id();
                    v.player = rows[y][x] == 'u' ? 1 : 0;
                    v.pos = p;
                    f.w.veskers.push_back(v);
                    break;
                }
                default:
                    break;
            }
        }
    }
    // The animal is built after the scan because 'H' can come before or after 'A' in reading
    // order. Without an 'H' its own cell becomes its home. Rows without any animal leave the list
    // empty, for tests that add their own. Its id follows those of all drawn veskers.
    if (f.animal) {
        Animal a;
        a.id = f.w.new_id();
        a.pos = *f.animal;
        a.home = f.home.value_or(*f.animal);
        a.state = animal_state::Roam{};
        f.w.animals.push_back(a);
    }
    return f;
}

// The first generator state from 1 on whose draws pass `want`.
std::uint64_t seed_where(const std::function<bool(Rng)>& want) {
    // The predicate gets its own generator by value, so it may draw as often as it likes. The
    // search has no upper end: a condition that no seed meets would loop forever.
    for (std::uint64_t s = 1;; ++s)
        if (want(Rng{s})) return s;
}

// A seed whose wandering decision is a step in direction d (not a pause).
std::uint64_t step_seed(Dir d) {
    // This replays the wandering decision draw by draw, so it must change together with the
    // world's order of draws. The 32-bit draw is widened to 64 bits before the multiplication and
    // scaled to 0..5: a draw of 2^31 gives 6 * 2^31 >> 32 = 3, the direction with value 3.
    return seed_where([d](Rng r) {
        const std::uint64_t g = r.next64();
        return g >= PAUSE && (std::uint64_t{r.next()} * 6 >> 32) == static_cast<std::uint64_t>(d);
    });
}

Pos at(std::uint16_t x, std::uint16_t y) {
    return {x, y};
}

// ---- wandering ----

TEST(AnimalWander, OneDecisionPerStandingTick) {
    // Without a dir the animal must keep the direction it had before. wait_after is compared only
    // where a step is drawn, because a pause gets its length from the second draw. draws counts
    // the expected advances of the world's generator, with the 64-bit draw counted as one.
    struct Case {
        std::string name;
        std::vector<std::string> rows;
        std::uint16_t wait;
        std::optional<Dir> drawn;  // none: a pause is drawn
        int ticks;
        std::optional<Pos> next;
        std::optional<Dir> dir;
        std::uint16_t wait_after;
        int draws;
    };
    // Moving west or east changes x alone, while north-west is (x-1, y-1) and south-west is (x,
    // y+1), so distance is not that of a square grid. In the equal distance case the animal at
    // (3,3) is 3 from its home at (1,4). Both (2,3) and (3,4) are at distance 2, and the smaller
    // row picks (2,3).
    const std::vector<Case> cases{
        {"a wait of 5 takes five ticks",
         {".....", ".....", "..@..", ".....", "....."},
         5,
         Dir::East,
         5,
         std::nullopt,
         std::nullopt,
         0,
         0},
        {"then it decides",
         {".....", ".....", "..@..", ".....", "....."},
         5,
         Dir::East,
         6,
         at(3, 2),
         Dir::East,
         0,
         2},
        {"one in four decisions is a pause",
         {".....", ".....", "..@..", ".....", "....."},
         0,
         std::nullopt,
         1,
         std::nullopt,
         std::nullopt,
         0,
         2},
        {"a free drawn step near home",
         {".....", ".....", "..@..", ".....", "....."},
         0,
         Dir::NorthWest,
         1,
         at(1, 1),
         Dir::NorthWest,
         0,
         2},
        {"a blocked step turns towards home",
         {".....", ".....", ".HA#.", ".....", "....."},
         0,
         Dir::East,
         1,
         at(1, 2),
         Dir::West,
         0,
         2},
        {"a step to distance 7 turns towards home",
         {"H.......", "........", "........", "........", "........", "........", "A.......", "........"},
         0,
         Dir::SouthWest,
         1,
         at(0, 5),
         Dir::NorthEast,
         0,
         2},
        {"equal distance home: the smaller row",
         {".......", ".......", ".......", "...A#..", ".H.....", ".......", "......."},
         0,
         Dir::East,
         1,
         at(2, 3),
         Dir::West,
         0,
         2},
        {"refused at home waits 30",
         {".....", ".....", "..@#.", ".....", "....."},
         0,
         Dir::East,
         1,
         std::nullopt,
         std::nullopt,
         30,
         2},
        {"no free neighbour nearer home waits 30",
         {"......", "......", "..H...", "..##..", "..#A..", "......"},
         0,
         Dir::NorthWest,
         1,
         std::nullopt,
         std::nullopt,
         30,
         2},
    };
    for (const Case& c : cases) {
        Field f = field(c.rows);
        Animal& a = f.w.animals.at(0);
        a.wait = c.wait;
        const Dir before = a.dir;
        // The pause seed has to fulfil only the first draw. The second one is left open and
        // checked further down against the wait it produces.
        const std::uint64_t seed =
            c.drawn ? step_seed(*c.drawn) : seed_where([](Rng r) { return r.next64() < PAUSE; });
        f.w.rng.state = seed;
        for (int t = 0; t < c.ticks; ++t)
            f.w.tick_animals();
        // Advancing a fresh generator by the expected number of draws and comparing states catches
        // an extra or a missing draw, even when the visible result of the decision is right.
        Rng r{seed};
        for (int k = 0; k < c.draws; ++k)
            r.next();
        const Animal& b = f.w.animals.at(0);
        EXPECT_EQ(b.next, c.next) << c.name;
        EXPECT_EQ(b.dir, c.dir.value_or(before)) << c.name;
        EXPECT_EQ(f.w.rng, r) << c.name;
        if (c.drawn) {
            EXPECT_EQ(b.wait, c.wait_after) << c.name;
        } else {
            // The second draw is scaled to 0..79 and added to 20, so the pause lasts 20 to 99
            // ticks. A draw of 2^31 gives 20 + 40 = 60.
            Rng p{seed};
            p.next64();
            EXPECT_EQ(b.wait, 20 + ((std::uint64_t{p.next()} * 80) >> 32)) << c.name;
            EXPECT_GE(b.wait, 20);
            EXPECT_LE(b.wait, 99);
        }
        // A decision only sets the next cell. The position stays until the step is complete, even
        // where a step was chosen.
        EXPECT_EQ(b.pos, *f.animal) << c.name;
    }
}

TEST(AnimalWander, AStepStartedAtTEndsAtTPlus12AndDecidesAgainAtTPlus13) {
    Field f = field({".....", ".....", "..@..", ".....", "....."});
    f.rules->animals[PLAIN]->sound = AmbientSound{STEP_SOUND, 100};
    f.w.rng.state = step_seed(Dir::East);
    // The tick number is set by hand here because the test calls only the animals' part of the
    // step. The progress of the walk can then be read as the tick minus 100.
    f.w.tick = 100;  // T
    f.w.tick_animals();
    ASSERT_EQ(f.w.animals[0].next, at(3, 2));
    for (std::uint64_t t = 101; t <= 111; ++t) {
        f.w.tick = t;
        f.w.tick_animals();
        EXPECT_EQ(f.w.animals[0].pos, at(2, 2)) << t;
        EXPECT_EQ(f.w.animals[0].progress, t - 100) << t;
    }
    // Both generator states are taken just before the arrival. The arrival may advance the fliers'
    // generator once for the sound, but must leave the world's generator alone, or hearing a sound
    // would change where animals walk.
    const Rng world = f.w.rng;
    const std::uint64_t flier = f.w.fliers.rng;
    f.w.tick = 112;
    f.w.tick_animals();
    const Animal& a = f.w.animals[0];
    EXPECT_EQ(a.pos, at(3, 2));
    EXPECT_EQ(a.next, std::nullopt);
    EXPECT_EQ(a.progress, 0);
    EXPECT_EQ(a.steps, 1u);
    // The step's sound at the new cell, drawn from the fliers' generator only.
    EXPECT_EQ(f.w.sounds, (std::vector<std::pair<std::uint16_t, Pos>>{{STEP_SOUND, at(3, 2)}}));
    EXPECT_EQ(f.w.rng, world);
    Rng one{flier};
    one.next();
    EXPECT_EQ(f.w.fliers.rng, one.state);
    f.w.tick = 113;
    f.w.tick_animals();
    EXPECT_NE(f.w.rng, world);  // the next decision
}

TEST(AnimalWander, StepSoundsFollowTheirChance) {
    struct Case {
        std::optional<AmbientSound> sound;
        bool sounds;
        int draws;
    };
    // A kind without a sound makes no draw at all, while a chance of 0 still costs one draw and
    // stays silent. The two differ only in the state of the fliers' generator.
    for (const Case& c : {Case{std::nullopt, false, 0}, Case{AmbientSound{STEP_SOUND, 0}, false, 1},
                          Case{AmbientSound{STEP_SOUND, 100}, true, 1}}) {
        Field f = field({"...", ".@.", "..."});
        f.rules->animals[PLAIN]->sound = c.sound;
        f.w.animals[0].next = at(2, 1);
        // Eleven of the twelve ticks are already done, so the next tick completes the step and
        // reaches the sound.
        f.w.animals[0].progress = 11;
        f.w.tick_animals();
        EXPECT_EQ(f.w.sounds.size(), c.sounds ? 1u : 0u) << c.draws;
        Rng r{FLIER_SEED};
        for (int k = 0; k < c.draws; ++k)
            r.next();
        EXPECT_EQ(f.w.fliers.rng, r.state) << c.draws;
    }
}

// ---- flight ----

TEST(AnimalFlight, ARunawayKindLooksEverySecondStandingTick) {
    // The first tick only flips look from 0 to 1 and counts the wait down to 49. The second flips
    // it back and searches. The vesker is 2 cells away, so the chosen cell must be at distance 3.
    // The flight drops the remaining wait and leaves flee at 3, the steps still to come after this
    // one.
    Field f = field({".......", ".......", ".......", "...@.v.", ".......", ".......", "......."});
    f.w.animals[0].kind = SHY;
    f.w.animals[0].wait = 50;
    f.w.tick_animals();
    EXPECT_EQ(f.w.animals[0].next, std::nullopt);
    EXPECT_EQ(f.w.animals[0].look, 1);
    EXPECT_EQ(f.w.animals[0].wait, 49);
    f.w.tick_animals();
    const Animal& a = f.w.animals[0];
    EXPECT_EQ(a.look, 0);
    ASSERT_TRUE(a.next.has_value());
    EXPECT_GT(grid::distance(*a.next, at(5, 3)), 2u);
    EXPECT_EQ(a.flee, 3);
    EXPECT_EQ(a.flee_dir, a.dir);
    EXPECT_EQ(a.wait, 0);

    // A kind that does not run away only waits.
    Field calm = field({".......", ".......", ".......", "...@.v.", ".......", ".......", "......."});
    calm.w.animals[0].wait = 50;
    for (int t = 0; t < 4; ++t)
        calm.w.tick_animals();
    EXPECT_EQ(calm.w.animals[0].next, std::nullopt);
    EXPECT_EQ(calm.w.animals[0].look, 0);
    EXPECT_EQ(calm.w.animals[0].wait, 46);
}

TEST(AnimalFlight, WhoIsAThreat) {
    struct Case {
        std::string name;
        std::vector<std::string> rows;
        std::uint8_t kind;
        std::uint16_t radius;
        bool flees;
    };
    // In the radius cases the vesker stands exactly 2 cells from the animal, so radius 2 includes
    // the border and radius 1 misses it. The race is that of the vesker's player: 'u' belongs to
    // player 1, whose race equals the one the MYSTIC kind is bound to.
    const std::vector<Case> cases{
        {"radius 0: a vesker on the animal's cell",
         {".....", ".....", "..V..", ".....", "....."},
         SHY,
         0,
         true},
        {"radius 0: a neighbour is no threat", {".....", ".....", "..@v.", ".....", "....."}, SHY, 0, false},
        {"radius 2 reaches two cells", {".....", ".....", "@.v..", ".....", "....."}, SHY, 2, true},
        {"radius 1 does not", {".....", ".....", "@.v..", ".....", "....."}, SHY, 1, false},
        {"a race-bound kind ignores its race",
         {".....", ".....", "..@u.", ".....", "....."},
         MYSTIC,
         10,
         false},
        {"but not other races", {".....", ".....", "..@v.", ".....", "....."}, MYSTIC, 10, true},
        {"others fear that race too", {".....", ".....", "..@u.", ".....", "....."}, SHY, 10, true},
    };
    for (const Case& c : cases) {
        // The field is built twice from the same case, so that the two ways of finding a threat
        // start from equal worlds. With look at 1 the very next tick searches, and the long wait
        // keeps an animal that sees no threat from wandering off.
        const auto arrange = [&] {
            Field f = field(c.rows);
            f.rules->wildlife.search_radius = c.radius;
            f.w.animals[0].kind = c.kind;
            f.w.animals[0].wait = 50;
            f.w.animals[0].look = 1;
            return f;
        };
        Field f = arrange();
        f.w.tick_animals();
        EXPECT_EQ(f.w.animals[0].next.has_value(), c.flees) << c.name;
        EXPECT_EQ(f.w.animals[0].flee_dir.has_value(), c.flees) << c.name;
        // The tick's vesker blocks give World::threat's answer.
        Field g = arrange();
        // Stepping the animal directly bypasses the blocks that the whole tick prepares, so the
        // same threat has to be found by the plain search. Comparing the full animal lists also
        // covers look, wait and the flight fields.
        g.w.step_animal(0);
        EXPECT_EQ(g.w.animals, f.w.animals) << c.name;
    }
}

TEST(AnimalFlight, AFlightKeepsItsDirectionForAtMostFourSteps) {
    // A long open row: fleeing east from the vesker keeps leading away.
    std::vector<std::string> rows(24, std::string(24, '.'));
    rows[12][4] = '@';
    rows[12][2] = 'v';
    Field f = field(rows);
    f.w.animals[0].kind = SHY;
    f.rules->wildlife.search_radius = 30;
    // The search happens at once, so this first tick already takes step one and sets flee to 3.
    // Each later round then needs twelve ticks to arrive and one to decide, 13 in all.
    f.w.animals[0].look = 1;
    f.w.tick_animals();
    const Animal& a = f.w.animals[0];
    ASSERT_TRUE(a.flee_dir.has_value());
    const Dir first = *a.flee_dir;
    std::vector<std::uint8_t> flee;
    for (int s = 0; s < 4; ++s) {
        const Rng before = f.w.rng;
        // Twelve ticks of the step, then the decision.
        for (int t = 0; t < 13; ++t)
            f.w.tick_animals();
        flee.push_back(a.flee);
        // Steps 2 to 4 keep the direction without a draw; the fifth draws a new flight.
        if (s < 3) {
            EXPECT_EQ(f.w.rng, before) << s;
            EXPECT_EQ(a.flee_dir, first) << s;
            EXPECT_EQ(a.dir, first) << s;
        } else {
            EXPECT_NE(f.w.rng, before);
        }
        ASSERT_TRUE(a.next.has_value()) << s;
    }
    // Steps two, three and four use up the count. The fifth decision finds it at 0 and starts a
    // new flight, which sets it to 3 again.
    EXPECT_EQ(flee, (std::vector<std::uint8_t>{2, 1, 0, 3}));
    EXPECT_EQ(a.steps, 4u);
}

TEST(AnimalFlight, AFlightThatWouldLeadCloserDrawsAnew) {
    // The flight's direction now leads towards the vesker: a new one is drawn among the cells away from it.
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        // East of (3,3) is (4,3), only 1 cell from the vesker at (5,3) where the animal now has 2,
        // so the old direction is refused. The south-west, west and north-west cells are all at
        // distance 3. Ten seeds check that no draw picks a cell outside these three.
        Field f = field({".......", ".......", ".......", "...@.v.", ".......", ".......", "......."});
        f.w.animals[0].kind = SHY;
        f.w.animals[0].flee = 2;
        f.w.animals[0].flee_dir = Dir::East;
        f.w.rng.state = seed;
        f.w.tick_animals();
        const Animal& a = f.w.animals[0];
        EXPECT_NE(f.w.rng, Rng{seed}) << seed;
        const std::vector<Pos> away{at(3, 4), at(2, 3), at(2, 2)};
        ASSERT_TRUE(a.next.has_value()) << seed;
        EXPECT_NE(std::find(away.begin(), away.end(), *a.next), away.end()) << seed;
        EXPECT_EQ(a.flee, 3) << seed;
        EXPECT_EQ(a.flee_dir, a.dir) << seed;
    }
}

TEST(AnimalFlight, BlockedNeighboursAreNeverChosen) {
    // Of the cells farther from the vesker only the south-east one is free.
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        // The animal at (3,3) is 1 away from the vesker at (2,2). The cells at distance 2 are
        // (4,3), (3,4) and (4,4), and the first two are blocked. With a single candidate every
        // seed must give the same step.
        Field f = field({".....", ".....", "..v..", "...@#", "...#."});
        f.w.animals[0].kind = SHY;
        f.w.animals[0].look = 1;
        f.w.rng.state = seed;
        f.w.tick_animals();
        EXPECT_EQ(f.w.animals[0].next, at(4, 4)) << seed;
        EXPECT_EQ(f.w.animals[0].dir, Dir::SouthEast) << seed;
    }
    // Enclosed: no flight, the animal wanders (here: it waits).
    Field f = field({".....", ".###.", ".#@#v", ".###.", "....."});
    f.w.animals[0].kind = SHY;
    f.w.animals[0].look = 1;
    // A flight is already under way here. When no cell leads away, both the count and the
    // direction must be cleared, or the animal would later resume a flight that had ended. The
    // wait survives and is counted down like that of a calm animal.
    f.w.animals[0].flee = 2;
    f.w.animals[0].flee_dir = Dir::West;
    f.w.animals[0].wait = 9;
    f.w.tick_animals();
    EXPECT_EQ(f.w.animals[0].next, std::nullopt);
    EXPECT_EQ(f.w.animals[0].flee, 0);
    EXPECT_EQ(f.w.animals[0].flee_dir, std::nullopt);
    EXPECT_EQ(f.w.animals[0].wait, 8);
}

TEST(AnimalFlight, FleeStepListsFreeCellsStrictlyFartherInDirectionOrder) {
    Field f = field({".......", ".......", ".......", "...@...", "....#..", ".......", "......."});
    using Steps = std::vector<std::pair<Dir, Pos>>;
    const auto steps = [&](Pos from) {
        // The result holds a fixed store of steps and a count, and only the first count entries
        // are meaningful, so the helper copies just those.
        const World::FleeSteps s = f.w.flee_step(0, from);
        return Steps(s.steps.begin(), s.steps.begin() + static_cast<std::ptrdiff_t>(s.count));
    };
    // Seen from (3,1) the animal at (3,3) is 2 away. South-west and west lead to distance 3, while
    // east stays at 2 and is left out because equal is not farther. South-east would qualify but
    // is blocked. The order matters because a random draw picks by place in this list.
    EXPECT_EQ(steps(at(3, 1)), (Steps{{Dir::SouthWest, at(3, 4)}, {Dir::West, at(2, 3)}}));
    EXPECT_EQ(steps(at(3, 5)),
              (Steps{{Dir::East, at(4, 3)}, {Dir::NorthWest, at(2, 2)}, {Dir::NorthEast, at(3, 2)}}));
    // An index past the last animal gives an empty list instead of reading beyond the vector.
    EXPECT_EQ(f.w.flee_step(7, at(0, 0)).count, 0u);
}

TEST(AnimalFlight, OfTwoThreatsAtEqualDistanceTheOneOnTheSmallerRow) {
    // Threats two cells north and two cells south: only fleeing from the northern one goes south.
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        // Both threats are 2 away from the animal at (3,5). The cells leading away from the
        // northern one are (4,6), (3,6) and (2,5), and none of them leads away from the southern
        // one. The chosen cell therefore shows which threat was taken.
        Field f = field({".......", ".......", ".......", "...v...", ".......", "...@...", ".......",
                         "...v...", ".......", "......."});
        f.w.animals[0].kind = SHY;
        f.w.animals[0].look = 1;
        f.w.rng.state = seed;
        f.w.tick_animals();
        const std::vector<Pos> south{at(4, 6), at(3, 6), at(2, 5)};
        ASSERT_TRUE(f.w.animals[0].next.has_value());
        EXPECT_NE(std::find(south.begin(), south.end(), *f.w.animals[0].next), south.end()) << seed;
    }
}

TEST(AnimalFlight, TheTicksVeskerBlocksAnswerLikeTheThreatSearch) {
    // Many animals and veskers at random on a map whose size is no multiple of the block: stepping through
    // the tick's blocks and through World::threat one by one ends in the same state. Some veskers stand off
    // the map, as only a damaged save would have them.
    for (const std::uint16_t radius : std::initializer_list<std::uint16_t>{0, 3, 10, 17, 400}) {
        std::vector<std::string> rows(45, std::string(45, '.'));
        Field f = field(rows);
        f.rules->wildlife.search_radius = radius;
        // The placement has its own generator, seeded from the radius, so each radius gets its own
        // repeatable layout and the world's generator is not touched by the setup.
        Rng place{radius + 11u};
        for (int k = 0; k < 300; ++k) {
            Vesker v;
            // The coordinates reach 49 on a map of side 45, which puts some veskers off the map.
            // They are drawn in separate statements because C++ leaves the evaluation order of
            // function arguments open, and the layout could otherwise differ between compilers.
            const auto y = static_cast<std::uint16_t>(place.below(50));
            const auto x = static_cast<std::uint16_t>(place.below(50));
            v.pos = at(x, y);
            v.player = static_cast<std::uint8_t>(place.below(3));  // 2: no player slot
            v.visible = place.below(4) != 0;
            f.w.veskers.push_back(v);
        }
        for (int k = 0; k < 60; ++k) {
            Animal a;
            a.id = f.w.new_id();
            const auto y = static_cast<std::uint16_t>(place.below(45));
            const auto x = static_cast<std::uint16_t>(place.below(45));
            a.pos = a.home = at(x, y);
            a.kind = k % 2 == 0 ? SHY : MYSTIC;
            f.w.animals.push_back(a);
        }
        // The copy is taken after everything is placed and before the first tick, so both worlds
        // begin with the same animals, veskers and generator state.
        World one = f.w;
        for (int t = 0; t < 200; ++t) {
            f.w.tick_animals();
            // All animals draw from one generator, so the single steps must run in list order as
            // in the tick. One differing choice would shift the draws of every animal after it. No
            // land is dark here, so nobody dies and the indices stay valid.
            for (std::size_t i = 0; i < one.animals.size(); ++i)
                one.step_animal(i);
        }
        EXPECT_EQ(one.animals, f.w.animals) << radius;
        EXPECT_EQ(one.rng, f.w.rng) << radius;
    }
}

// ---- death and corpses ----

TEST(AnimalDeath, TheWrongLandKillsAtTheNextStandingTick) {
    struct Case {
        std::string name;
        std::uint8_t kind;
        bool dark;
        bool dies;
        std::uint16_t rule_length;  // 0: the rules give effect 64 no length
    };
    const std::vector<Case> cases{
        {"ordinary animal on dark land", PLAIN, true, true, 0},
        {"ordinary animal on light land", PLAIN, false, false, 0},
        {"dark-land kind on light land", DARK, false, true, 17},
        {"dark-land kind on dark land", DARK, true, false, 0},
        {"a runaway kind too", SHY, true, true, 0},
    };
    for (const Case& c : cases) {
        Field f = field({"....", ".@..", "....", "...."});
        if (c.rule_length != 0) {
            // The table needs 65 entries for index 64 to exist. A length of 0 counts as none
            // given, and the effect then lasts 30 ticks.
            f.rules->effect_lengths.assign(65, 0);
            f.rules->effect_lengths[64] = c.rule_length;
        }
        Animal& a = f.w.animals[0];
        a.kind = c.kind;
        a.wait = 40;
        // Mid-step onto the cell that turns dark (or stays light).
        a.next = at(2, 1);
        a.progress = 5;
        f.w.dark[f.w.grid.index(2, 1)] = c.dark;
        f.w.tick = 50;
        // Progress 5 plus seven ticks makes the twelve of a step, so the animal arrives at tick
        // 57. It must still be alive then, even on the wrong land, because the land is checked on
        // the next standing tick, 58.
        for (int t = 0; t < 7; ++t) {
            ++f.w.tick;
            f.w.tick_animals();
        }
        ASSERT_EQ(f.w.animals.size(), 1u) << c.name;
        EXPECT_EQ(f.w.animals[0].pos, at(2, 1)) << c.name;
        EXPECT_TRUE(f.w.effects.empty()) << c.name;
        const Rng before = f.w.rng;
        ++f.w.tick;
        f.w.tick_animals();
        if (!c.dies) {
            EXPECT_EQ(f.w.animals.size(), 1u) << c.name;
            // The wait of 40 was not touched during the walk and loses its first tick only now, so
            // an animal that survives shows 39.
            EXPECT_EQ(f.w.animals[0].wait, 39) << c.name;
            continue;
        }
        EXPECT_TRUE(f.w.animals.empty()) << c.name;
        // With the start at 58 the effect ends at 88 by default, or at 75 with the rules' length
        // of 17.
        const std::uint16_t length = c.rule_length != 0 ? c.rule_length : 30;
        EXPECT_EQ(f.w.effects, (std::vector<Effect>{Effect{.kind = 64,
                                                           .pos = at(2, 1),
                                                           .start = 58,
                                                           .end = 58u + length,
                                                           .frame_ticks = 1,
                                                           .sound = 69,
                                                           .once = true}}))
            << c.name;
        EXPECT_EQ(f.w.rng, before) << c.name;  // no look, no wandering
    }
}

TEST(AnimalDeath, ACorpseRotsFor2535TicksAndHuntedAnimalsStayUntouched) {
    Field f = field({"d...", ".@..", "....", "...."});
    // Each of these values would cause a change in a roaming animal at the next tick: the step
    // would finish at progress 11, for example. Comparing the whole animal after thousands of
    // ticks shows that the hunted state suspends all of it.
    Animal hunted = f.w.animals[0];
    hunted.id = f.w.new_id();
    hunted.pos = at(0, 0);  // on dark land, mid-step, waiting: nothing applies to it
    hunted.next = at(1, 0);
    hunted.progress = 11;
    hunted.wait = 3;
    hunted.state = animal_state::Hunted{};
    f.w.animals[0].state = animal_state::Dead{};
    f.w.animals.push_back(hunted);
    // After 2534 ticks the corpse still lies there with that count. One more tick brings it to
    // 2535 and removes it, and the hunted animal moves from index 1 to 0.
    for (int t = 0; t < 2534; ++t)
        f.w.tick_animals();
    ASSERT_EQ(f.w.animals.size(), 2u);
    EXPECT_EQ(f.w.animals[0].state, AnimalState{animal_state::Dead{2534}});
    EXPECT_EQ(f.w.animals[1], hunted);
    f.w.tick_animals();
    ASSERT_EQ(f.w.animals.size(), 1u);
    EXPECT_EQ(f.w.animals[0], hunted);
    EXPECT_TRUE(f.w.effects.empty());

    // The count stops at its largest value.
    f.w.animals[0].state = animal_state::Dead{65535};
    // The single step is used because it ages a corpse without removing it. A 16-bit count that
    // wrapped from 65535 to 0 would make an old corpse look fresh.
    f.w.step_animal(0);
    EXPECT_EQ(f.w.animals[0].state, AnimalState{animal_state::Dead{65535}});
}

TEST(AnimalDeath, RemovalKeepsTheOrderOfTheOthers) {
    Field f = field({"....", "....", "....", "...."});
    for (std::uint32_t k = 0; k < 5; ++k) {
        Animal a;
        a.id = 10 + k;
        a.wait = 100;
        // The animals at odd places are one tick short of rotting away, so two removals fall into
        // the same tick. The order has to survive because animals act, and draw, in list order.
        a.state = k % 2 == 1 ? AnimalState{animal_state::Dead{2534}} : AnimalState{animal_state::Roam{}};
        f.w.animals.push_back(a);
    }
    f.w.tick_animals();
    std::vector<std::uint32_t> ids;
    for (const Animal& a : f.w.animals)
        ids.push_back(a.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{10, 12, 14}));
}

// ---- the respawn in the running tick ----

struct Spawned {
    Field f;
    // Place i belongs to spawn entry i and, at the start, to animal i. Tests that remove an animal
    // by index rely on this.
    std::vector<Pos> places;
};

// A 32 x 32 field with a spawn place and one animal at each of four cells.
Spawned spawned() {
    Spawned s{field(std::vector<std::string>(32, std::string(32, '.'))),
              {at(4, 4), at(20, 6), at(8, 24), at(26, 26)}};
    for (const Pos p : s.places) {
        s.f.w.animal_spawns.emplace_back(PLAIN, p);
        Animal a;
        // The field itself has no animal or vesker, so the four animals take the ids 1 to 4 and
        // the next free id is 5.
        a.id = s.f.w.new_id();
        a.pos = a.home = p;
        a.state = animal_state::Roam{};
        s.f.w.animals.push_back(a);
    }
    return s;
}

TEST(AnimalRespawn, NothingReturnsWhileEveryPlacesAnimalLives) {
    Spawned s = spawned();
    World& w = s.f.w;
    // A cursor that is not 0 makes it visible if a fruitless search moves or resets it. The
    // unchanged next id shows as well that no animal was created and dropped again.
    w.respawn_cursor = 2;
    for (int t = 0; t < 845 * 3; ++t)
        w.step();
    EXPECT_EQ(w.animals.size(), 4u);
    EXPECT_EQ(w.respawn_cursor, 2u);
    EXPECT_EQ(w.next_id, 5u);
}

TEST(AnimalRespawn, AHuntedPlaceGetsOneAnimalBackAtTheNextMultipleOf845) {
    Spawned s = spawned();
    World& w = s.f.w;
    for (int t = 0; t < 900; ++t)
        w.step();
    // A hunter shoots the second place's animal and takes it away.
    w.animals.erase(w.animals.begin() + 1);
    // This runs to tick 1689, one before the second multiple of 845, to prove that the gap is not
    // filled early. The following step reaches 1690 and brings the animal back.
    while (w.tick < 2 * 845 - 1)
        w.step();
    EXPECT_EQ(w.animals.size(), 3u);
    w.step();
    ASSERT_EQ(w.animals.size(), 4u);
    // The returned animal is appended at the end of the list, not put back at its old index. The
    // cursor then stands at 2, one past the place that was served.
    EXPECT_EQ(w.animals[3].home, s.places[1]);
    EXPECT_EQ(w.animals[3].pos, s.places[1]);
    EXPECT_EQ(w.respawn_cursor, 2u);
    // One more full interval passes to show that a place with a living animal does not get a
    // second one.
    for (int t = 0; t < 845; ++t)
        w.step();
    EXPECT_EQ(w.animals.size(), 4u);
}

// ---- generators kept apart ----

TEST(AnimalSounds, OnlyTheFliersGeneratorHearsTheStepSounds) {
    const auto run = [](std::optional<AmbientSound> sound) {
        Spawned s = spawned();
        s.f.rules->animals[PLAIN]->sound = sound;
        for (int t = 0; t < 5000; ++t)
            s.f.w.step();
        // The world is a member of a local object, so the compiler would copy it on return without
        // the explicit move.
        return std::move(s.f.w);
    };
    const World quiet = run(std::nullopt);
    const World noisy = run(AmbientSound{STEP_SOUND, 50});
    EXPECT_EQ(quiet.rng, noisy.rng);
    EXPECT_EQ(quiet.animals, noisy.animals);
    EXPECT_NE(quiet.fliers.rng, noisy.fliers.rng);
    // The silent run must leave the fliers' generator at its starting state, so the difference
    // found above comes from the step sounds alone.
    EXPECT_EQ(quiet.fliers.rng, FLIER_SEED);
    std::uint32_t steps = 0;
    for (const Animal& a : noisy.animals)
        steps += a.steps;
    // Without enough finished steps the equal animals and generators would prove little, so a
    // minimum of walking is required.
    EXPECT_GT(steps, 20u);
}

// ---- the population bound ----

TEST(AnimalPopulation, HuntsAndRespawnsNeverGrowBeyondOneAnimalPerPlace) {
    // What the hunter does depends only on the tick and the state of the world, with no random
    // choice of its own. Two equal worlds driven by it must therefore stay equal.
    const auto run = [](World& w, const std::vector<Pos>& places, std::uint64_t until) {
        while (w.tick < until) {
            w.step();
            // A hunter shoots the first roaming animal every 300 ticks and takes the oldest corpse every 500.
            if (w.tick % 300 == 0) {
                for (Animal& a : w.animals) {
                    if (std::holds_alternative<animal_state::Roam>(a.state)) {
                        a.state = animal_state::Dead{};
                        // Only one animal is shot each time. The new state starts the count of a
                        // fresh corpse, which either rots away or is carried off below.
                        break;
                    }
                }
            }
            if (w.tick % 500 == 0) {
                const auto corpse = std::find_if(w.animals.begin(), w.animals.end(), [](const Animal& a) {
                    return std::holds_alternative<animal_state::Dead>(a.state);
                });
                if (corpse != w.animals.end()) w.animals.erase(corpse);
            }
            if (w.tick % 1000 != 0) continue;
            for (const Pos p : places) {
                // The count goes by home and not by position, because animals wander. It includes
                // corpses, so a replacement that arrived while the old body still lay there would
                // break the bound.
                const auto homed = std::count_if(w.animals.begin(), w.animals.end(),
                                                 [&](const Animal& a) { return a.home == p; });
                // A failed assertion leaves only this lambda, not the whole test, so the loop
                // below still goes on with the next stretch.
                ASSERT_LE(homed, 1) << w.tick;
            }
        }
    };
    Spawned a = spawned();
    Spawned b = spawned();
    for (Spawned* s : {&a, &b}) {
        s->f.w.animals[0].kind = SHY;
        s->f.w.animals[2].kind = NOISY;
        s->f.rules->wildlife.max_animals = 1;  // the respawn does not look at it
    }
    // Comparing the state hashes every 10000 ticks narrows down where two runs part, instead of
    // only telling at the end that they did.
    for (std::uint64_t until = 10000; until <= 100000; until += 10000) {
        run(a.f.w, a.places, until);
        run(b.f.w, b.places, until);
        ASSERT_EQ(a.f.w.state_hash(), b.f.w.state_hash()) << until;
    }
    EXPECT_LE(a.f.w.animals.size(), a.places.size());
    // The setup used up the ids 1 to 4, so a next id above 60 means that at least 56 more were
    // handed out. The bound was thus tested under real turnover.
    EXPECT_GT(a.f.w.next_id, 60u);  // places came back many times
}

}  // namespace
