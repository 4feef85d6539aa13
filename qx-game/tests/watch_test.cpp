// The watch over a running game: what it takes for a unit that stalls, a site that waits and a computer
// player that places nothing, and what it lets pass. The world is set by hand between its looks, so each
// case shows exactly one behaviour.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qx/sim/world.hpp"
#include "qx/testkit/ai_world.hpp"
#include "qx/testkit/watch.hpp"

namespace qx::testkit::watch {
namespace {

using namespace qx::testkit::ai_kit;
using sim::Task;
using sim::World;
using sim::grid::Pos;
namespace task = sim::task;

// A one-player kit world with a construction site placed, and a carrier of the player to move by hand.
struct Hand {
    // The first CARRIER of player 0 becomes the unit, since the loop ends once `unit` is set. The
    // members below have their initial values before this body runs, so a search or placement that
    // fails leaves `unit` empty or `site` at 0, which `ready` reports.
    Hand() {
        for (std::size_t i = 0; i < w.veskers.size() && !unit; ++i)
            if (w.veskers[i].player == 0 && w.veskers[i].kind == CARRIER) unit = i;
        // The starting cell is kept because the cases move the unit around it or hold it there.
        at = unit ? w.veskers[*unit].pos : Pos{};
        const auto spots = w.build_spots(0, WOODCUTTERHUT);
        // The spot comes from the middle of the list, for example index 2 of 5. With four spots or
        // fewer no site is placed.
        if (spots.size() > 4) {
            const auto [x, y, effort] = spots[spots.size() / 2];
            site = w.place_building(0, WOODCUTTERHUT, x, y).value_or(0);
        }
    }
    // What the cases rely on.
    ::testing::AssertionResult ready() const {
        // The accessors below dereference without a check, so each case must assert this before it
        // calls `run`.
        if (!unit) return ::testing::AssertionFailure() << "no carrier";
        if (site == 0) return ::testing::AssertionFailure() << "no site";
        if (!w.players[0].ai) return ::testing::AssertionFailure() << "no computer player";
        return ::testing::AssertionSuccess();
    }

    // The site is looked up by its id at each call. It must still be under construction, or there
    // is no site state to refer to.
    sim::Site& site_state() { return *w.buildings[*w.building_index(site)].site; }
    sim::Vesker& carrier() { return w.veskers[*unit]; }

    // Moves the clock by hand `ticks` times: each time `change` alters the world, then the watch looks.
    Record run(std::uint64_t ticks, const std::function<void(std::uint64_t)>& change) {
        // Each run starts a new watch on the world as it stands, so a second run on the same Hand
        // gives a separate record while the world's clock goes on.
        Watch watch(w);
        for (std::uint64_t t = 1; t <= ticks; ++t) {
            // Only the clock moves here. The world is never stepped, so nothing changes but what
            // `change` does, and it already sees the new tick.
            ++w.tick;
            change(t);
            watch.look(w);
        }
        return watch.record(w);
    }

    World w = ai_world({}, {0});
    std::optional<std::size_t> unit;
    Pos at{};
    std::uint32_t site = 0;
};

TEST(WatchRules, AUnitStallsWhenItsErrandMakesNoProgress) {
    // The run has to be longer than `unit_stall`, or the stalling cases could not pass that bound.
    constexpr std::uint64_t TICKS = 6000;
    const Bounds bounds;
    struct Case {
        const char* name;
        std::function<void(Hand&, sim::Vesker&, std::uint64_t)> act;
        bool stalls;
    };
    const Pos far{10, 10};
    const std::vector<Case> cases{
        {"paces between two cells on one errand",
         [&](Hand& f, sim::Vesker& v, std::uint64_t t) {
             // The unit stands at its start for ticks 1 to 99, one cell east for 100 to 199, then
             // back again. Its cell keeps changing while the errand stays the same, so movement
             // alone must not count as progress.
             v.task = task::Go{far, false};
             v.pos = (t / 100) % 2 ? Pos{static_cast<std::uint16_t>(f.at.x + 1), f.at.y} : f.at;
         },
         true},
        {"takes turns going to a site and digging it, on the same cells",
         [](Hand& f, sim::Vesker& v, std::uint64_t t) {
             // Ticks 1 to 199 dig and 200 to 399 go to dig. The task changes every 200 ticks, but
             // the cell and the levelling left do not, so a change of task must not end the stall.
             if ((t / 200) % 2)
                 v.task = task::GoDig{f.site};
             else
                 v.task = task::Dig{f.site, f.w.building(f.site)->pos};
             v.pos = f.at;
         },
         true},
        {"builds at a site whose material lies ready, and nothing moves",
         [](Hand& f, sim::Vesker& v, std::uint64_t) {
             // Refilled at each tick, so a lack of material can never excuse the builder.
             f.site_state().delivered = f.site_state().needed;
             v.task = task::Build{f.site};
             v.pos = f.at;
         },
         true},
        {"walks on, a cell at a time",
         [&](Hand& f, sim::Vesker& v, std::uint64_t t) {
             v.task = task::Go{far, false};
             // `step` grows by one every 30 ticks and starts over after 1200. The offset rises
             // from -20 to 0 and falls again: step 5 gives -15, step 20 gives 0 and step 39 gives
             // -19. The start must lie at least 20 cells from the west edge, or the unsigned x
             // would wrap.
             const auto step = static_cast<int>((t / 30) % 40);
             v.pos = {static_cast<std::uint16_t>(f.at.x - 20 + (step < 20 ? step : 40 - step)), f.at.y};
         },
         false},
        {"paces, hidden in what it works in (a donkey in its cart)",
         [&](Hand& f, sim::Vesker& v, std::uint64_t t) {
             v.task = task::Go{far, false};
             // This is the one difference from the first case, which stalls with the same errand
             // and the same pacing.
             v.visible = false;
             v.pos = (t / 100) % 2 ? Pos{static_cast<std::uint16_t>(f.at.x + 1), f.at.y} : f.at;
         },
         false},
        {"stands idle",
         [](Hand& f, sim::Vesker& v, std::uint64_t) {
             v.task = task::Idle{};
             v.pos = f.at;
         },
         false},
        {"works in its building",
         [](Hand& f, sim::Vesker& v, std::uint64_t) {
             v.task = task::Work{f.w.buildings[0].id};
             v.pos = f.at;
         },
         false},
        {"digs a site whose levelling goes down",
         [](Hand& f, sim::Vesker& v, std::uint64_t t) {
             // The levelling is set once and then drops by one every 400 ticks, 15 times in the
             // run, from 1000 to 985. The pauses stay well under the 1000 ticks allowed to a case
             // that passes.
             if (t == 1) f.site_state().dig_left = 1000;
             if (t % 400 == 0) --f.site_state().dig_left;
             v.task = task::Dig{f.site, f.w.building(f.site)->pos};
             v.pos = f.at;
         },
         false},
        {"builds at a site without material to build in",
         [](Hand& f, sim::Vesker& v, std::uint64_t) {
             // The counterpart of the ready-material case: task and cell are the same, and only
             // the empty delivery makes the wait acceptable.
             f.site_state().delivered = {};
             v.task = task::Build{f.site};
             v.pos = f.at;
         },
         false},
        {"paces toward a goal walled off from it",
         [&](Hand& f, sim::Vesker& v, std::uint64_t t) {
             if (t == 1) {
                 // All eight neighbours of the goal are blocked, cells 9 to 11 both ways except
                 // (10, 10) itself.
                 for (int dy = -1; dy <= 1; ++dy)
                     for (int dx = -1; dx <= 1; ++dx)
                         if (dx != 0 || dy != 0)
                             f.w.set_blocked(f.w.grid.index(static_cast<std::uint16_t>(far.x + dx),
                                                            static_cast<std::uint16_t>(far.y + dy)),
                                             true);
                 // The regions are brought up to date once, after the last cell is blocked, so
                 // that they show the goal as cut off.
                 f.w.update_regions();
             }
             v.task = task::Go{far, false};
             v.pos = (t / 100) % 2 ? Pos{static_cast<std::uint16_t>(f.at.x + 1), f.at.y} : f.at;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own world, because the cases block cells, alter sites and hide units.
        Hand f;
        ASSERT_TRUE(f.ready());
        const Record g = f.run(TICKS, [&](std::uint64_t t) { c.act(f, f.carrier(), t); });
        const std::uint64_t stall = g.longest_stall(0);
        // The two limits differ on purpose: a stall must exceed the watch's own bound, while a
        // case that passes must stay below 1000 of the 6000 ticks.
        if (c.stalls)
            EXPECT_GT(stall, bounds.unit_stall) << g.text();
        else
            EXPECT_LT(stall, 1000u) << g.text();
    }
}

TEST(WatchRules, ASiteCountsFromItsPlacementAndIsSeenHoweverShortItsLife) {
    Hand f;
    ASSERT_TRUE(f.ready());
    World& w = f.w;
    // Placed and given up between two looks at the units.
    const auto spots = w.build_spots(0, WOODCUTTERHUT);
    // The spots were asked for after the fixture's site was placed, so this one is still free
    // beside it.
    const auto [x, y, effort] = spots.front();
    std::uint32_t brief = 0;
    Record g = f.run(30, [&](std::uint64_t t) {
        if (t == 5) brief = *w.place_building(0, WOODCUTTERHUT, x, y);
        if (t == 7) {
            // A failed ASSERT inside a lambda leaves only the lambda, so the run would go on to
            // its end.
            ASSERT_TRUE(w.demolish(brief));
        }
    });
    ASSERT_EQ(g.sites.size(), 2u);  // the fixture's site, and the brief one
    const Record::Site& s = g.sites[1];
    EXPECT_EQ(s.id, brief);
    // These are world ticks. They equal `t` because this is the first run and the kit world's
    // clock starts at 0.
    EXPECT_EQ(s.placed, 5u);
    EXPECT_EQ(s.ended, 7u);
    EXPECT_EQ(s.end, Record::End::GivenUp);

    // The fixture's site, placed before the watch began, stands open and waits from the watch's start.
    const Bounds bounds;
    // Nothing is done for the whole run, so the site waits 1000 ticks longer than the bound. The
    // wait counts from this second watch's start, not from the first run.
    g = f.run(bounds.site_wait + 1000, [](std::uint64_t) {});
    EXPECT_GT(g.players[0].longest_wait, bounds.site_wait);
    EXPECT_FALSE(g.breaches(bounds).empty());
}

TEST(WatchRules, AComputerPlayerIdlesWhenItPlacesNothingWithFreeLandAndMaterial) {
    constexpr std::uint64_t TICKS = 25000;
    const Bounds bounds;
    struct Case {
        const char* name;
        std::function<void(Hand&, std::uint64_t)> act;
        bool idles;
    };
    const std::vector<Case> cases{
        {"holds material and free land and places nothing", [](Hand&, std::uint64_t) {}, true},
        {"places a site every 5,000 ticks",
         [](Hand& f, std::uint64_t t) {
             // Sites are placed at ticks 5000, 10000, 15000, 20000 and 25000, which leaves no gap
             // longer than 5000.
             if (t % 5000 != 0) return;
             // The spots are asked for again each time, since the sites already placed take up
             // land.
             const auto spots = f.w.build_spots(0, WOODCUTTERHUT);
             ASSERT_FALSE(spots.empty());
             const auto [x, y, effort] = spots.front();
             ASSERT_TRUE(f.w.place_building(0, WOODCUTTERHUT, x, y));
         },
         false},
        {"holds no boards or stone",
         [](Hand& f, std::uint64_t t) {
             if (t != 1) return;
             // Goods lie both in stacks on the map and in the piles of buildings, so both are
             // emptied. Once is enough, as no step of the world brings new ones.
             for (std::size_t i = 0; i < f.w.stacks.size(); ++i)
                 if (f.w.stacks[i].good == BOARD || f.w.stacks[i].good == STONE) f.w.stacks[i].amount = 0;
             for (sim::Building& b : f.w.buildings)
                 for (sim::Pile& p : b.piles)
                     if (p.good == BOARD || p.good == STONE) p.amount = 0;
         },
         false},
        {"has no land",
         [](Hand& f, std::uint64_t t) {
             if (t == 1) std::fill(f.w.territory.begin(), f.w.territory.end(), sim::NOBODY);
         },
         false},
        {"is a human player",
         [](Hand& f, std::uint64_t t) {
             // `ready` has already passed by now, so its demand for a computer player does not
             // stop this case.
             if (t == 1) f.w.players[0].ai.reset();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hand f;
        ASSERT_TRUE(f.ready());
        const Record g = f.run(TICKS, [&](std::uint64_t t) { c.act(f, t); });
        if (c.idles) {
            EXPECT_GT(g.players[0].longest_idle, bounds.computer_idle) << g.text();
        } else {
            // The limit leaves 500 ticks over the 5000 between two placements in the placing case.
            EXPECT_LE(g.players[0].longest_idle, 5500u) << g.text();
        }
    }
}

// The watch only reads: a watched game plays exactly as an unwatched one.
TEST(Watch, AWatchedGamePlaysAsAnUnwatchedOne) {
    // Both worlds are made with equal arguments, so a difference at the end can come only from the
    // watch.
    World watched = ai_world({}, {0}, 5);
    World alone = ai_world({}, {0}, 5);
    const Record g = play(watched, 1500, {.checkpoints = {1000}});
    for (int t = 0; t < 1500; ++t)
        alone.step();
    EXPECT_EQ(watched.state_hash(), alone.state_hash());
    ASSERT_EQ(g.players.size(), 1u);
    // The one checkpoint, 1000, lies within the 1500 ticks played, so it gives exactly one entry.
    ASSERT_EQ(g.players[0].counts.size(), 1u);
    EXPECT_EQ(g.players[0].counts[0].tick, 1000u);
}

}  // namespace
}  // namespace qx::testkit::watch
