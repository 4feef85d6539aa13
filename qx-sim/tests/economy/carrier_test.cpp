/*
 * Checks how goods get from a supply to a destination: choosing the nearest supply, choosing an
 * idle unit, sending it, and the bookkeeping when it takes, delivers or gives up. Distance ranks
 * supplies and units, while regions and the connected pieces of the owner's land decide which of
 * them count at all. Sending a carrier promises the pickup at the source but not the delivery at
 * the destination, so several cases set that second promise by hand. SupplyCache and
 * IdleTransporters are held against the plain searches, which serve as their reference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "economy/economy_fixture.hpp"
#include "qx/sim/economy/carrier.hpp"
#include "qx/sim/economy/on_foot.hpp"

namespace qx::sim {
namespace {

using testing::add_building;
using testing::add_carrier;
using testing::close_pocket;
using testing::economy_world;
using testing::input_pile;
using testing::islands_map;
using testing::open_map;
using testing::output_pile;
using testing::pile_of;
using testing::run_errands;
using testing::storage_pile;
using testing::trade_pile;

// Fixes the player to 0 and keeps the source alone, dropping the second half of the pair that
// nearest_supply returns. Nothing found stays nullopt, which compares directly with an expected
// Source.
std::optional<Source> supply_at(const World& w, std::uint8_t good, grid::Pos at) {
    const auto s = w.nearest_supply(0, good, at.x, at.y);
    if (!s) return std::nullopt;
    return s->first;
}

// Two islands split by water; with a one-cell bridge the nearer stack across it wins.
TEST(NearestSupply, SkipsSuppliesThatCannotReachTheTarget) {
    const std::vector<std::string> islands = islands_map(12, 6);
    std::vector<std::string> bridge = islands;
    bridge[9][6] = '.';
    // Distance ranks, the length of the walk does not: over the bridge at (6, 9) the way to the
    // near stack is a long detour, yet it wins with 4 against 6. Reachability merely decides
    // whether a stack counts.
    for (const auto& [rows, across] : {std::pair{islands, false}, std::pair{bridge, true}}) {
        World w = economy_world(rows);
        const std::uint32_t near = w.add_stack(3, 2, {8, 5}, 0);  // distance 4, other island
        const std::uint32_t far = w.add_stack(3, 2, {0, 3}, 0);   // distance 4 + 2
        const auto s = supply_at(w, 3, {4, 5});
        ASSERT_TRUE(s);
        EXPECT_EQ(*s, Source{source::Stack{across ? near : far}}) << "bridge " << across;
    }
}

// Carriers keep to their own land: a strip of nobody's land splits it, and the nearer stack beyond the strip
// is out of their reach although the ground between is open; one cell of own land across the strip joins
// the pieces again.
TEST(NearestSupply, SkipsSuppliesOnAnotherPieceOfTheOwnersLand) {
    for (const bool joined : {false, true}) {
        World w = economy_world(open_map(16));
        // Column 7 becomes nobody's from top to bottom; when joined, row 12 keeps its owner and is
        // the single passage. The near stack is 5 away and the far one 4 + 7 = 11, so the far one
        // can win only because the other is ruled out.
        for (std::uint16_t y = 0; y < 16; ++y)
            if (!joined || y != 12) w.territory[w.grid.index(7, y)] = NOBODY;
        const std::uint32_t near = w.add_stack(3, 2, {9, 5}, 0);  // distance 5, across the strip
        const std::uint32_t far = w.add_stack(3, 2, {0, 12}, 0);  // further, on this side
        const Source expected{source::Stack{joined ? near : far}};
        EXPECT_EQ(supply_at(w, 3, {4, 5}), expected) << "joined " << joined;
        SupplyCache cache;
        const auto cached = cache.nearest(w, 0, 3, 4, 5);
        ASSERT_TRUE(cached);
        EXPECT_EQ(cached->first, expected) << "joined " << joined;
    }
}

// Carriers keep to their land and walk round what blocks it: the nearer stack lies in a pocket of the land
// that a ring of trees closes off. Its region and the owner's sector both join it to the target, yet only
// through a gap of the owner's land can a carrier fetch it; through a gap of nobody's land the farther stack
// is the supply.
TEST(NearestSupply, SkipsSuppliesInAPocketOfTheLandClosedOffByTrees) {
    // The two values need one type, or the braced list in the loop would not compile; hence the
    // spelled-out zero. From (12, 3) the middle of the pocket is 13 straight down, and the other
    // stack is 14 + 3 = 17 away.
    for (const std::uint8_t gap : {NOBODY, std::uint8_t{0}}) {
        World w = economy_world(open_map(28));
        close_pocket(w, {12, 16}, 6, gap);
        const std::uint32_t near = w.add_stack(3, 2, {12, 16}, 0);  // distance 13
        const std::uint32_t far = w.add_stack(3, 2, {26, 0}, 0);    // distance 17
        const Source expected{source::Stack{gap == 0 ? near : far}};
        EXPECT_EQ(supply_at(w, 3, {12, 3}), expected) << "gap owner " << int{gap};
        SupplyCache cache;
        const auto cached = cache.nearest(w, 0, 3, 12, 3);
        ASSERT_TRUE(cached);
        EXPECT_EQ(cached->first, expected) << "gap owner " << int{gap};
    }
}

// The pieces of every player's land found by a plain walk over free cells of one owner, one number a piece.
std::vector<std::uint32_t> walked_pieces(const World& w) {
    // Numbers the pieces by flood fill, in the order of their first cell. Blocked cells and
    // nobody's land keep NONE. It uses nothing of the kept state, so it can serve as the reference
    // for foot::piece; the two may number the pieces differently and have to be compared as a
    // mapping.
    std::vector<std::uint32_t> out(w.grid.cells(), foot::NONE);
    std::uint32_t next = 0;
    for (std::size_t start = 0; start < out.size(); ++start) {
        const std::uint8_t owner = w.territory[start];
        if (owner == NOBODY || w.blocked[start] || out[start] != foot::NONE) continue;
        std::vector<std::size_t> todo{start};
        // Cells get their number when they are pushed, not when they are popped. The visitor skips
        // numbered cells, so none enters the list twice and the walk ends.
        out[start] = next;
        while (!todo.empty()) {
            const std::size_t c = todo.back();
            todo.pop_back();
            w.grid.for_each_neighbour(w.grid.pos_of(c), [&](grid::Dir, grid::Pos q) {
                const std::size_t i = w.grid.index(q);
                if (w.territory[i] != owner || w.blocked[i] || out[i] != foot::NONE) return;
                out[i] = next;
                todo.push_back(i);
            });
        }
        ++next;
    }
    return out;
}

// The kept pieces follow every change of `blocked` and of the territory: after each of a long run of random
// changes they split the land as a plain walk does (one number for one number), and the pieces around a
// cell are its own, or those of the player's free cells within 4 of a blocked cell or one off the land.
TEST(OnFoot, PiecesFollowBlockingAndTerritoryChanges) {
    constexpr std::uint16_t SIZE = 24;
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        // The seed fixes the whole run: mt19937 yields the same numbers on each platform, and they
        // are reduced with % instead of a library distribution. A failing seed and step can
        // therefore be repeated.
        std::mt19937 rng(seed);
        World w = economy_world(open_map(SIZE));
        w.players.resize(3);
        // Columns 0 to 9 go to player 0, 10 and 11 to nobody, and the rest is split at row 12
        // between players 1 and 2. Players 1 and 2 touch directly, so their pieces must stay apart
        // by owner alone, without a gap between them.
        for (std::uint16_t y = 0; y < SIZE; ++y)
            for (std::uint16_t x = 0; x < SIZE; ++x)
                w.territory[w.grid.index(x, y)] = x < 10 ? 0 : x < 12 ? NOBODY : y < 12 ? 1 : 2;
        // Territory is written straight into the array, so its version must be raised by hand for
        // the kept pieces to notice. Blocking goes through set_blocked and needs no such step from
        // the caller.
        ++w.territory_version;
        for (int k = 0; k < 150; ++k)
            w.set_blocked(rng() % w.grid.cells(), true);
        for (int step = 0; step < 400; ++step) {
            const std::size_t cell = rng() % w.grid.cells();
            // About one change in ten gives a cell a new owner, which may be the one it had; the
            // others flip it between blocked and free. A flip can split a piece or join several,
            // so both directions of the upkeep are exercised.
            if (rng() % 10 == 0) {
                const std::uint8_t owners[] = {0, 1, 2, NOBODY};
                w.territory[cell] = owners[rng() % 4];
                ++w.territory_version;
            } else {
                w.set_blocked(cell, !w.blocked[cell]);
            }
            // Most steps look at one player's land only, so that the others' numbers are followed while
            // stale and while current.
            if (step % 4 != 0) {
                (void)foot::piece(w, rng() % w.grid.cells());
                continue;
            }
            const std::vector<std::uint32_t> walked = walked_pieces(w);
            // Two maps check that the numberings match one to one. try_emplace keeps the first
            // pairing and returns it, so a later cell that disagrees fails. A kept piece that
            // covers two walked ones trips to_walked; a walked piece with two kept numbers trips
            // to_kept. One map alone would miss one of these.
            std::map<std::uint32_t, std::uint32_t> to_walked, to_kept;
            for (std::size_t c = 0; c < walked.size(); ++c) {
                const std::uint32_t kept = foot::piece(w, c);
                ASSERT_EQ(kept == foot::NONE, walked[c] == foot::NONE) << "seed " << seed << " step " << step;
                if (kept == foot::NONE) continue;
                ASSERT_EQ(to_walked.try_emplace(kept, walked[c]).first->second, walked[c])
                    << "seed " << seed << " step " << step << " cell " << c;
                ASSERT_EQ(to_kept.try_emplace(walked[c], kept).first->second, kept)
                    << "seed " << seed << " step " << step << " cell " << c;
            }
            ASSERT_TRUE(foot::matches_fresh(w));
            const grid::Pos at = w.grid.pos_of(rng() % w.grid.cells());
            const auto player = static_cast<std::uint8_t>(rng() % 3);
            // A free cell of the player's land: its own piece; any other: those within 4.
            std::set<std::uint32_t> near;
            const std::size_t ai = w.grid.index(at);
            for (std::size_t c = 0; c < walked.size(); ++c) {
                const bool own_free = w.territory[ai] == player && walked[ai] != foot::NONE;
                // On a free cell of the player's own land the condition narrows to that very cell,
                // which gives one piece. Elsewhere all the player's free cells within 4 count. The
                // pieces are entered under their kept numbers, because those are what foot::around
                // reports.
                if (w.territory[c] == player && walked[c] != foot::NONE &&
                    (own_free ? c == ai : grid::distance(at, w.grid.pos_of(c)) <= 4))
                    near.insert(to_kept.at(walked[c]));
            }
            const foot::Pieces around = foot::around(w, player, at);
            // The array has a fixed size and count tells how much of it is filled, so the rest
            // must not be read. Going through a set removes the order of discovery and also gives
            // std::includes the sorted ranges it requires.
            std::set<std::uint32_t> got(around.ids.begin(), around.ids.begin() + around.count);
            // A ninth piece is not kept.
            if (near.size() <= around.ids.size()) {
                ASSERT_EQ(got, near) << "seed " << seed << " step " << step;
            } else {
                ASSERT_EQ(got.size(), around.ids.size());
                ASSERT_TRUE(std::includes(near.begin(), near.end(), got.begin(), got.end()));
            }
        }
    }
}

TEST(NearestSupply, TiesGoToTheLowerIdAndPilesKeepPileOrder) {
    // Both stacks lie 2 from (4, 2), so something other than distance must decide. Swapping the
    // entries puts the higher id first, and a search that kept its first hit would return the
    // wrong stack.
    World w = economy_world(open_map(12));
    const std::uint32_t first = w.add_stack(3, 1, {2, 2}, 0);
    const std::uint32_t second = w.add_stack(3, 1, {6, 2}, 0);
    std::vector<Stack> swapped = w.stacks.list();
    std::swap(swapped[0], swapped[1]);  // table order must not decide
    w.stacks = swapped;
    EXPECT_EQ(supply_at(w, 3, {4, 2}), Source{source::Stack{first}});
    (void)second;

    // The piles lie 2 to either side of (5, 8). Pile 0 wins until its single unit is promised: 1 -
    // 1 leaves nothing to offer, and pile 1 takes over.
    World p = economy_world(open_map(12));
    const std::uint32_t b = add_building(p, {5, 5}, {output_pile({3, 8}, 4, 1), output_pile({7, 8}, 4, 1)});
    EXPECT_EQ(supply_at(p, 4, {5, 8}), (Source{source::Pile{b, 0}}));
    pile_of(p, b, 0).reserved = 1;  // promised away: the second pile serves
    EXPECT_EQ(supply_at(p, 4, {5, 8}), (Source{source::Pile{b, 1}}));
}

TEST(NearestSupply, OnlyStacksOfTheOwnerOnItsOwnLand) {
    World w = economy_world(open_map(12));
    // This stack is 1 away from the target, the own one 7 + 6 = 13, so a search that ignored the
    // owner would return this one.
    w.add_stack(3, 1, {2, 2}, 1);  // someone else's
    const std::uint32_t own = w.add_stack(3, 1, {9, 9}, 0);
    EXPECT_EQ(supply_at(w, 3, {2, 3}), Source{source::Stack{own}});
    // Owning the stack is not enough, the cell under it must be the owner's as well. The cell is
    // given back before the last check, so that there the promise alone takes the stack out;
    // back() is the own stack, as it was added last.
    w.territory[w.grid.index(9, 9)] = NOBODY;
    EXPECT_FALSE(supply_at(w, 3, {2, 3}));
    w.territory[w.grid.index(9, 9)] = 0;
    w.stacks.back().reserved = 1;  // every unit promised
    EXPECT_FALSE(supply_at(w, 3, {2, 3}));
}

TEST(NearestSupply, WhichPilesOffer) {
    struct Case {
        const char* name;
        Pile pile;
        bool stopped;
        bool done;
        bool offers;
    };
    // The numbers are reserved, then incoming. An input pile books pickups in incoming and
    // expected deliveries in reserved, the reverse of a storage pile.
    auto with = [](Pile p, std::uint8_t reserved, std::uint8_t incoming) {
        p.reserved = reserved;
        p.incoming = incoming;
        return p;
    };
    const grid::Pos c{6, 6};
    // An input pile offers its goods once the building is stopped. With 4 units and 3 incoming one
    // is left to offer, although reserved stands at 7; with 4 incoming none is. An output pile
    // with 1 unit and 1 reserved has none left either.
    const Case cases[] = {
        {"running input pile", input_pile(c, 3, 4), false, true, false},
        {"stopped input pile", input_pile(c, 3, 4), true, true, true},
        {"stopped input pile, all promised", with(input_pile(c, 3, 4), 0, 4), true, true, false},
        {"stopped input pile counts incoming only", with(input_pile(c, 3, 4), 7, 3), true, true, true},
        {"output pile", output_pile(c, 3, 1), false, true, true},
        {"output pile, promised away", with(output_pile(c, 3, 1), 1, 0), false, true, false},
        {"empty output pile", output_pile(c, 3, 0), false, true, false},
        {"storage pile", storage_pile(c, 3, 2), false, true, true},
        {"trading pile, state 2", trade_pile(c, 3, 2, 2), false, true, true},
        {"trading pile, state 1", trade_pile(c, 3, 2, 1), false, true, false},
        {"other good", output_pile(c, 4, 2), false, true, false},
        {"unfinished building", output_pile(c, 3, 2), false, false, false},
    };
    for (const Case& k : cases) {
        World w = economy_world(open_map(12));
        const std::uint32_t b = add_building(w, {6, 4}, {k.pile});
        w.building(b)->stopped = k.stopped;
        w.building(b)->done = k.done;
        EXPECT_EQ(supply_at(w, 3, {1, 1}).has_value(), k.offers) << k.name;
    }
}

// The two promise counters of each pile kind through a whole errand and its side exits.
TEST(PromiseCounters, EachPileKindCountsInItsOwnFields) {
    using Field = std::uint8_t Pile::*;
    // The counters are pointers to members, so the same steps run for each kind and p.*k.pickups
    // reads whichever field the row names. A trading pile uses reserved for both, so there a
    // pickup and a delivery move the same number.
    struct Case {
        const char* name;
        Pile pile;
        Field pickups;
        Field deliveries;  // null: the kind has none
    };
    const grid::Pos c{8, 6};
    const Case cases[] = {
        {"output", output_pile(c, 3, 4), &Pile::reserved, nullptr},
        {"input", input_pile(c, 3, 4), &Pile::incoming, &Pile::reserved},
        {"storage", storage_pile(c, 3, 4), &Pile::reserved, &Pile::incoming},
        {"trading", trade_pile(c, 3, 4), &Pile::reserved, &Pile::reserved},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        World w = economy_world(open_map(14));
        const std::uint32_t b = add_building(w, {8, 4}, {k.pile});
        const std::uint32_t other = add_building(w, {3, 4}, {input_pile({3, 6}, 3)});
        const std::size_t u = add_carrier(w, {1, 1});
        // Taken after both buildings are in, since adding one may move those already stored. No
        // building is added later in the loop, so the reference can be used to its end.
        Pile& p = pile_of(w, b, 0);

        // Pickups: send, then the take releases the promise and removes one unit.
        ASSERT_TRUE(w.send_carrier(0, source::Pile{b, 0}, dest::Pile{other, 0}, 3));
        EXPECT_EQ(p.*k.pickups, 1);
        EXPECT_TRUE(w.take(source::Pile{b, 0}));
        EXPECT_EQ(p.*k.pickups, 0);
        EXPECT_EQ(p.amount, 3);
        // The counter is an unsigned 8-bit number: without the stop at 0 this second take would
        // wrap it to 255 and the pile would look promised away.
        EXPECT_TRUE(w.take(source::Pile{b, 0})) << "a take without promise still takes, the counter stays 0";
        EXPECT_EQ(p.*k.pickups, 0);

        // give_up of a Fetch releases the pickup at the source and the delivery at the destination.
        w.veskers[u].task = task::Idle{};
        w.veskers[u].path.clear();
        // The takes above were called directly and went past the carrier, so it had to be freed by
        // hand before being sent again. The 1 stands for the delivery promise, which send_carrier
        // does not make; give_up has to release it all the same.
        pile_of(w, other, 0).reserved = 1;
        ASSERT_TRUE(w.send_carrier(0, source::Pile{b, 0}, dest::Pile{other, 0}, 3));
        w.give_up(u);
        EXPECT_EQ(p.*k.pickups, 0);
        EXPECT_EQ(pile_of(w, other, 0).reserved, 0);

        // Deliveries: arrival, a full pile, an abort, and give_up of a Deliver.
        p.amount = 7;
        // Both counters start at 2, so a change to the wrong one shows. Where the kind counts
        // deliveries, the arrival brings that counter to 1 and the sum from 4 to 3; an output pile
        // has no such counter and the sum stays at 4.
        p.reserved = p.incoming = 2;
        const std::uint8_t before = k.deliveries ? 1 : 2;
        w.veskers[u].carrying = 3;
        w.arrive_deliver(u, task::Deliver{dest::Pile{b, 0}, 3});
        EXPECT_EQ(p.amount, 8);
        if (k.deliveries) {
            EXPECT_EQ(p.*k.deliveries, before);
        }
        EXPECT_EQ(p.reserved + p.incoming, k.deliveries ? 3 : 4) << "only the delivery counter moved";
        EXPECT_FALSE(w.veskers[u].carrying);
        EXPECT_TRUE(w.veskers[u].task.is<task::Idle>());
        w.arrive_deliver(u, task::Deliver{dest::Pile{b, 0}, 3});
        EXPECT_EQ(p.amount, 8) << "a full pile stays at 8";

        p.reserved = p.incoming = 0;
        w.veskers[u].carrying = 3;
        w.tick = 100;
        // Both counters are already 0, so the release must stop there instead of wrapping. The
        // building waits 60 ticks, from 100 to 160, before its next try.
        w.abort_delivery(u, dest::Pile{b, 0});
        EXPECT_EQ(p.reserved, 0);
        EXPECT_EQ(p.incoming, 0) << "released counters stop at 0";
        EXPECT_EQ(w.building(b)->retry_at, 160u);
        EXPECT_FALSE(w.veskers[u].carrying);
        ASSERT_EQ(w.stacks.size(), 1u) << "the good is dropped, not lost";
        EXPECT_EQ(w.stacks[0].good, 3);

        if (k.deliveries) p.*k.deliveries = 1;
        w.veskers[u].carrying = 3;
        w.veskers[u].task = task::Deliver{dest::Pile{b, 0}, 3};
        w.give_up(u);
        if (k.deliveries) {
            EXPECT_EQ(p.*k.deliveries, 0);
        }
        EXPECT_FALSE(w.veskers[u].carrying);
        // One unit was dropped by the abort and one by this give_up. The second may join the first
        // stack or lie in its own, so the amounts are added up instead of counting stacks.
        EXPECT_EQ(w.stacks[0].amount + (w.stacks.size() > 1 ? w.stacks[1].amount : 0), 2);
    }
}

TEST(Carrier, CarriesAStackOntoAPileInsideBlockedGround) {
    // The pile cell P lies inside the building's blocked ground: the walk ends by stepping in directly.
    const std::vector<std::string> map{
        "............", "............", "............", "....~~~~....", "....~~~~....", "....~~~~....",
        "....~~~~....", "............", "............", "............", "............", "............",
    };
    World w = economy_world(map);
    // The building's blocked ground covers columns 4 to 7 of rows 3 to 6, so (6, 5) has blocked
    // cells on all sides and no ordinary walk over free cells leads there.
    const std::uint32_t b = add_building(w, {5, 4}, {input_pile({6, 5}, 3)});
    const std::uint32_t s = w.add_stack(3, 2, {1, 10}, 0);
    const std::size_t u = add_carrier(w, {10, 10});
    ASSERT_TRUE(w.send_carrier(0, source::Stack{s}, dest::Pile{b, 0}, 3));
    pile_of(w, b, 0).reserved = 1;  // the dispatch's promise
    // The pickup was booked by send_carrier itself. When the errand is over both promises must be
    // back at 0 and one unit has changed sides: the stack goes from 2 to 1 and the pile from 0 to
    // 1. A promise left over would keep a unit or a place blocked.
    EXPECT_EQ(w.stack(s)->reserved, 1);
    ASSERT_TRUE(run_errands(w));
    EXPECT_EQ(pile_of(w, b, 0).amount, 1);
    EXPECT_EQ(pile_of(w, b, 0).reserved, 0);
    EXPECT_EQ(w.stack(s)->amount, 1);
    EXPECT_EQ(w.stack(s)->reserved, 0);
    EXPECT_EQ(w.veskers[u].pos, (grid::Pos{6, 5}));
    EXPECT_FALSE(w.veskers[u].carrying);
    EXPECT_TRUE(w.veskers[u].task.is<task::Idle>());
}

TEST(Carrier, MoveOntoStopsTheTailAtCoresAndAtTheBorderOfAConfinedUnit) {
    const std::vector<std::string> map{
        "............", "............", "............", "....~~~~....", "....~~~~....", "....~~~~....",
        "....~~~~....", "............", "............", "............", "............", "............",
    };
    {
        World w = economy_world(map);
        const std::size_t u = add_carrier(w, {1, 5});
        ASSERT_TRUE(w.move_onto(u, 6, 5));
        EXPECT_EQ(w.veskers[u].path.back(), (grid::Pos{6, 5}));
    }
    {
        World w = economy_world(map);
        // With a core cell on the way in, the path is cut short before it. move_onto still answers
        // true, so a caller that needs the unit on the very cell has to look at the end of the
        // path.
        w.core[w.grid.index(5, 5)] = true;
        const std::size_t u = add_carrier(w, {1, 5});
        ASSERT_TRUE(w.move_onto(u, 6, 5));
        for (const grid::Pos c : w.veskers[u].path)
            EXPECT_FALSE(w.core[w.grid.index(c)]) << "a core cell is never stepped on";
        EXPECT_NE(w.veskers[u].path.back(), (grid::Pos{6, 5}));
    }
    {
        // The building's blocked ground east of column 5 is nobody's land.
        World w = economy_world(map);
        // From column 6 on the land is nobody's, so the target (6, 5) lies just across the border
        // while (5, 5) is still the player's. A confined unit has to stop on its own side.
        for (std::uint16_t y = 0; y < 12; ++y)
            for (std::uint16_t x = 6; x < 12; ++x)
                w.territory[w.grid.index(x, y)] = NOBODY;
        const std::size_t u = add_carrier(w, {1, 5});
        ASSERT_TRUE(w.move_onto(u, 6, 5));
        EXPECT_EQ(w.territory[w.grid.index(w.veskers[u].path.back())], 0);
        const std::size_t roamer = add_carrier(w, {1, 6}, 0, 9);
        // Kind 9 becomes roaming through new rules, put in place after the confined carrier was
        // checked. The same target is then reached in full, which shows that the border stopped
        // the first unit and not the blocked ground.
        auto rules = std::make_shared<testing::EconomyRules>();
        rules->set_roaming({9});
        w.rules = rules;
        ASSERT_TRUE(w.move_onto(roamer, 6, 5));
        EXPECT_EQ(w.veskers[roamer].path.back(), (grid::Pos{6, 5})) << "a roaming kind is not confined";
    }
    {
        World w = economy_world(map);
        const std::size_t u = add_carrier(w, {1, 1});
        EXPECT_TRUE(w.move_onto(u, 9, 9));
        EXPECT_EQ(w.veskers[u].path.back(), (grid::Pos{9, 9})) << "a free cell is walked to exactly";
    }
}

TEST(Approach, TheCellItselfOrTheNearestFreeCellWithinFour) {
    // The map is blocked throughout. Around (5, 5) the search covers 5 - 4 = 1 to 5 + 4 = 9 on
    // each axis, the 9 x 9 cells of the message. (9, 5) lies on the very edge and is still found;
    // once (5, 5) itself is free, it goes before any neighbour.
    World w = economy_world(std::vector<std::string>(11, std::string(11, '~')));
    EXPECT_FALSE(w.approach(5, 5)) << "9 x 9 blocked";
    w.set_blocked(w.grid.index(9, 5), false);
    EXPECT_EQ(w.approach(5, 5), (grid::Pos{9, 5}));
    w.set_blocked(w.grid.index(5, 5), false);
    EXPECT_EQ(w.approach(5, 5), (grid::Pos{5, 5}));
}

TEST(Carrier, FetchAtAnEmptiedSourceReleasesTheDestinationAndSetsNoRetry) {
    World w = economy_world(open_map(12));
    const std::uint32_t b = add_building(w, {8, 8}, {input_pile({8, 10}, 3)});
    const std::uint32_t s = w.add_stack(3, 1, {2, 2}, 0);
    const std::size_t u = add_carrier(w, {1, 1});
    ASSERT_TRUE(w.send_carrier(0, source::Stack{s}, dest::Pile{b, 0}, 3));
    pile_of(w, b, 0).reserved = 1;
    // Emptied after the sending, so the carrier finds out on arrival. The destination's promise
    // must then be given back, or the pile would go on counting a good that is not coming. No
    // retry time is set, unlike after an aborted delivery, so the building does not have to wait.
    w.stack(s)->amount = 0;  // taken by someone else meanwhile
    ASSERT_TRUE(run_errands(w));
    EXPECT_EQ(pile_of(w, b, 0).reserved, 0);
    EXPECT_EQ(pile_of(w, b, 0).amount, 0);
    EXPECT_EQ(w.building(b)->retry_at, 0u);
    EXPECT_FALSE(w.veskers[u].carrying);
    EXPECT_TRUE(w.veskers[u].task.is<task::Idle>());
}

TEST(Carrier, AVanishedDestinationDropsTheGoodOnTheWayAndLosesItOnArrival) {
    // After the take there is no destination cell: the good goes to the ground, the building waits.
    World w = economy_world(open_map(12));
    const std::uint32_t b = add_building(w, {8, 8}, {input_pile({8, 10}, 3)});
    const std::uint32_t s = w.add_stack(3, 1, {2, 2}, 0);
    const std::size_t u = add_carrier(w, {1, 1});
    ASSERT_TRUE(w.send_carrier(0, source::Stack{s}, dest::Pile{b, 0}, 3));
    // This must come after the sending, because send_carrier refuses a pile that does not exist.
    // The building itself remains and can still be given a retry time.
    w.building(b)->piles.clear();
    ASSERT_TRUE(run_errands(w));
    EXPECT_FALSE(w.veskers[u].carrying);
    EXPECT_GT(w.building(b)->retry_at, 0u);
    std::uint32_t on_ground = 0;
    for (const Stack& st : w.stacks)
        on_ground += st.amount;
    EXPECT_EQ(on_ground, 1u);

    // Arriving at a destination that is gone: the good is lost.
    w.veskers[u].carrying = 3;
    // Building 999 does not exist, so there is no counter to release and no building to make wait.
    // The carrier must still end up idle and empty-handed, or it could not take another errand.
    w.arrive_deliver(u, task::Deliver{dest::Pile{999, 0}, 3});
    EXPECT_FALSE(w.veskers[u].carrying);
    EXPECT_TRUE(w.veskers[u].task.is<task::Idle>());
}

TEST(Carrier, SendingFailsWithoutAUnitThatCanWalkToTheSource) {
    const std::vector<std::string> islands = islands_map(12, 6);
    World w = economy_world(islands);
    const std::uint32_t b = add_building(w, {2, 8}, {input_pile({2, 10}, 3)});
    const std::uint32_t s = w.add_stack(3, 1, {2, 2}, 0);
    EXPECT_FALSE(w.send_carrier(0, source::Stack{s}, dest::Pile{b, 0}, 3)) << "nobody";
    // There is a carrier now, but across the water. Failing for want of a unit promises nothing
    // and sets no retry time, in contrast to the failed walk further down.
    const std::size_t across = add_carrier(w, {10, 2});
    EXPECT_FALSE(w.send_carrier(0, source::Stack{s}, dest::Pile{b, 0}, 3)) << "other island";
    EXPECT_EQ(w.stack(s)->reserved, 0);
    EXPECT_EQ(w.building(b)->retry_at, 0u);
    EXPECT_TRUE(w.veskers[across].task.is<task::Idle>());
    EXPECT_FALSE(w.send_carrier(0, source::Stack{9999}, dest::Pile{b, 0}, 3)) << "missing source";
    EXPECT_FALSE(w.send_carrier(0, source::Stack{s}, dest::Pile{b, 7}, 3)) << "missing pile";

    // A confined carrier cannot leave its land to reach the source: the destination waits 60 ticks.
    World c = economy_world(open_map(20));
    for (std::uint16_t y = 0; y < 20; ++y)
        for (std::uint16_t x = 10; x < 20; ++x)
            c.territory[c.grid.index(x, y)] = NOBODY;
    // Open ground joins both halves here, so the regions alone would let the carrier through; it
    // is the border at column 10 that stops it. The failed walk sets the retry time to 40 + 60 =
    // 100 and leaves the pickup unpromised.
    const std::uint32_t far = add_building(c, {17, 2}, {output_pile({17, 4}, 3, 2)});
    const std::uint32_t home = add_building(c, {2, 2}, {input_pile({2, 4}, 3)});
    add_carrier(c, {1, 10});
    c.tick = 40;
    EXPECT_FALSE(c.send_carrier(0, source::Pile{far, 0}, dest::Pile{home, 0}, 3));
    EXPECT_EQ(c.building(home)->retry_at, 100u);
    EXPECT_EQ(pile_of(c, far, 0).reserved, 0);
}

// A carrier never sets out on an errand it cannot finish: it could fetch the stack but not bring it into a
// pocket of the land closed off by trees, so nothing is promised, nobody walks, and the destination waits as
// after a failed walk. Through a gap of own land the carrier goes.
TEST(Carrier, NotSentWhenItCouldNotWalkOnFromTheSourceToTheDestination) {
    for (const std::uint8_t gap : {NOBODY, std::uint8_t{0}}) {
        SCOPED_TRACE(int{gap});
        World w = economy_world(open_map(28));
        close_pocket(w, {12, 16}, 6, gap);
        const std::uint32_t b = add_building(w, {12, 15}, {input_pile({12, 17}, 3)});
        // The stack lies outside the ring with the carrier 2 cells beside it, so the first leg is
        // possible in both rounds and the second one decides. Without looking ahead, the carrier
        // would pick up the good and have nowhere to bring it.
        const std::uint32_t s = w.add_stack(3, 2, {12, 3}, 0);
        const std::size_t u = add_carrier(w, {14, 3});
        w.tick = 40;
        const bool sent = gap == 0;
        EXPECT_EQ(w.send_carrier(0, source::Stack{s}, dest::Pile{b, 0}, 3), sent);
        EXPECT_EQ(w.stack(s)->reserved, sent ? 1 : 0);
        EXPECT_EQ(w.veskers[u].task.is<task::Fetch>(), sent);
        // A refused errand makes the destination wait 60 ticks, from 40 to 100, so the same
        // hopeless pair is not tried again at once.
        EXPECT_EQ(w.building(b)->retry_at, sent ? 0u : 100u);
        if (!sent) continue;
        ASSERT_TRUE(run_errands(w, 1000));
        EXPECT_EQ(pile_of(w, b, 0).amount, 1);
    }
}

// A unit that keeps to its player's land cannot leave its piece of it: the nearer carrier beyond a strip of
// nobody's land is passed over, until one cell of own land joins the pieces.
TEST(NearestIdle, OnlyUnitsOnThePieceOfLandThatHoldsTheCell) {
    for (const bool joined : {false, true}) {
        World w = economy_world(open_map(16));
        for (std::uint16_t y = 0; y < 16; ++y)
            if (!joined || y != 12) w.territory[w.grid.index(7, y)] = NOBODY;
        // The near unit is 5 away and the far one 4 + 7 = 11, so the far one can win only when the
        // strip rules the other out. The search by kind and the one for transporters, which is
        // handed the regions of the cell, must agree on this.
        const std::size_t near = add_carrier(w, {9, 5});
        const std::size_t far = add_carrier(w, {0, 12});
        EXPECT_EQ(w.nearest_idle(0, 1, 4, 5), joined ? near : far) << "joined " << joined;
        EXPECT_EQ(w.nearest_transporter_in(0, 4, 5, w.handover_regions(4, 5)), joined ? near : far);
    }
}

// Nor can it walk out of a pocket of the land that trees close off: the nearer carrier inside is passed over
// unless the ring has a gap of own land.
TEST(NearestIdle, PassesOverUnitsInAPocketClosedOffByTrees) {
    for (const std::uint8_t gap : {NOBODY, std::uint8_t{0}}) {
        World w = economy_world(open_map(28));
        close_pocket(w, {12, 16}, 6, gap);
        const std::size_t near = add_carrier(w, {12, 16});  // distance 13
        const std::size_t far = add_carrier(w, {26, 0});    // distance 17
        const std::size_t expected = gap == 0 ? near : far;
        EXPECT_EQ(w.nearest_idle(0, 1, 12, 3), expected) << "gap owner " << int{gap};
        EXPECT_EQ(w.nearest_transporter_in(0, 12, 3, w.handover_regions(12, 3)), expected);
        // The gathered list has to apply the pocket rule just as the two plain searches do. It is
        // created anew for each world, so nothing from the closed ring is carried over into the
        // round with the gap.
        IdleTransporters idle;
        EXPECT_EQ(idle.nearest(w, 0, 12, 3, w.handover_regions(12, 3)), expected);
    }
}

TEST(NearestIdle, IdleEmptyHandedUnitsInTheGivenRegionsByDistanceThenId) {
    World w = economy_world(open_map(12));
    // These two lie 2 to either side of (6, 4), and the unit of kind 3 lies 1 below it. The search
    // for kind 1 passes over that nearer unit, while the transporter search takes both kinds and
    // finds it.
    const std::size_t a = add_carrier(w, {4, 4});
    const std::size_t b = add_carrier(w, {8, 4});
    const std::size_t free = add_carrier(w, {6, 5}, 0, 3);
    EXPECT_EQ(w.nearest_idle(0, 1, 6, 4), a) << "equal distance: the lower id";
    EXPECT_FALSE(w.nearest_idle_in(0, 1, 6, 4, reach::RegionSet{})) << "an empty set matches nobody";
    EXPECT_EQ(w.nearest_transporter_in(0, 6, 4, w.handover_regions(6, 4)), free);
    // From here each change takes out one candidate for a different reason: hidden, carrying a
    // good, busy with a task. When the last unit of kind 1 is busy, the search has to come back
    // empty.
    w.veskers[free].visible = false;
    EXPECT_EQ(w.nearest_transporter_in(0, 6, 4, w.handover_regions(6, 4)), a);
    w.veskers[a].carrying = 2;
    EXPECT_EQ(w.nearest_idle(0, 1, 6, 4), b);
    w.veskers[b].task = task::Go{};
    EXPECT_FALSE(w.nearest_idle(0, 1, 6, 4));
    EXPECT_FALSE(w.nearest_idle(1, 3, 6, 4)) << "another player's";
}

TEST(SiteCells, MaterialSlotsBesideTheBaseCellOnlyWhereTheTypeCostsSomething) {
    auto rules = std::make_shared<testing::EconomyRules>();
    rules->add_building(0, 1).materials = {2, 0, 1};
    World w = economy_world(open_map(12), rules);
    Building b;
    b.id = w.new_id();
    b.kind = 1;
    b.pos = {5, 5};
    b.site = Site{};
    // The site's own needs repeat the costs of the type. One unit of slot 0 is already on its way,
    // which the deliveries at the end count down.
    b.site->needed = {2, 0, 1};
    b.site->incoming = {1, 0, 0};
    w.buildings.push_back(b);
    // The base cell lies two rows below the position, at (5, 7). Slot 0 stands one column to its
    // right and slot 2 on the base itself, while slot 1 gets no cell because the type costs none
    // of that material.
    const auto cells = w.site_material_cells(w.buildings[0]);
    EXPECT_EQ(cells[0], (grid::Pos{6, 7}));
    EXPECT_FALSE(cells[1]);
    EXPECT_EQ(cells[2], (grid::Pos{5, 7}));
    EXPECT_EQ(w.dest_cell(dest::Site{b.id, 1}), (grid::Pos{5, 7}))
        << "a slot without cell falls back to the base";
    EXPECT_FALSE(w.dest_cell(dest::Site{b.id, 3}));
    EXPECT_FALSE(w.dest_cell(dest::Site{999, 0}));

    // The map has side 12. With x at 11 the base (11, 7) is still on it, but slot 0 would need x
    // 12. With y at 10 the base row itself would be 12, so no slot has a cell and dest_cell falls
    // back to the position.
    w.buildings[0].pos = {11, 5};
    EXPECT_FALSE(w.site_material_cells(w.buildings[0])[0]) << "x beyond the map";
    w.buildings[0].pos = {5, 10};
    EXPECT_EQ(w.site_material_cells(w.buildings[0]), (std::array<std::optional<grid::Pos>, 3>{}));
    EXPECT_EQ(w.dest_cell(dest::Site{b.id, 0}), (grid::Pos{5, 10}))
        << "the base row lies beyond the map: the position stands in, so the site is still supplied";
    w.buildings[0].kind = 2;
    w.buildings[0].pos = {5, 5};
    EXPECT_EQ(w.site_material_cells(w.buildings[0]), (std::array<std::optional<grid::Pos>, 3>{}))
        << "no rule";

    // The type's own material offset moves the base cell.
    rules->add_building(0, 1).material_offset = grid::Offset{-2, 3};
    w.buildings[0].kind = 1;
    // (5, 5) + (-2, 3) gives (3, 8) in place of the usual (5, 7). Calling add_building again
    // reaches the record of the same type with its costs intact, or slot 2 would have no cell
    // here.
    EXPECT_EQ(w.site_material_cells(w.buildings[0])[2], (grid::Pos{3, 8}));
    EXPECT_EQ(w.dest_cell(dest::Site{b.id, 1}), (grid::Pos{3, 8}));
    rules->add_building(0, 1).material_offset.reset();

    // Delivery to the site counts the material in.
    const std::size_t u = add_carrier(w, {6, 7});
    // The 0 is the number of a good, not empty hands; an unset optional means those. The first
    // delivery brings incoming from 1 to 0, and the second must leave it there instead of
    // wrapping.
    w.veskers[u].carrying = 0;
    w.arrive_deliver(u, task::Deliver{dest::Site{b.id, 0}, 0});
    EXPECT_EQ(w.buildings[0].site->delivered[0], 1);
    EXPECT_EQ(w.buildings[0].site->incoming[0], 0);
    w.arrive_deliver(u, task::Deliver{dest::Site{b.id, 0}, 0});
    EXPECT_EQ(w.buildings[0].site->incoming[0], 0) << "stops at 0";
}

TEST(WorkerPredicate, WhichTypesEmployAWorker) {
    const std::uint8_t carrier = 1;
    struct Case {
        const char* name;
        WorkerValues values;
        bool employs;
    };
    // Rows built here have a rule by construction. The row without one uses a bare WorkerValues{}
    // instead, so the missing rule is tested with nothing else filled in.
    auto v = [](std::optional<std::uint8_t> worker, std::size_t programs, bool never, bool own_rule,
                bool own_searches) {
        WorkerValues out;
        out.has_rule = true;
        out.worker = worker;
        out.programs = programs;
        out.programs_never_search = never;
        out.has_worker_rule = own_rule;
        out.worker_rule_searches = own_searches;
        return out;
    };
    // The two rows that use this start from the values refused further up, programs that never
    // search. Hence the flag in one and the building class in the other must be what turns the
    // answer around.
    auto with = [](WorkerValues w, bool no_programs, std::uint8_t cls) {
        w.no_programs = no_programs;
        w.building_class = cls;
        return w;
    };
    // With programs, it matters whether they search. Without any, the worker's own rule decides:
    // it must exist and search, and the worker must not be the carrier kind, which is refused even
    // with a searching rule.
    const Case cases[] = {
        {"no rule", WorkerValues{}, false},
        {"no worker", v(std::nullopt, 1, false, true, true), false},
        {"programs that search", v(5, 2, false, false, false), true},
        {"programs that never search", v(5, 2, true, true, true), false},
        {"no programs, carrier worker", v(carrier, 0, false, true, true), false},
        {"no programs, no worker rule", v(5, 0, false, false, false), false},
        {"no programs, worker rule without search", v(5, 0, false, true, false), false},
        {"no programs, worker rule that searches", v(5, 0, false, true, true), true},
        {"never searching but flagged no_programs", with(v(5, 2, true, true, true), true, 2), true},
        {"never searching but a ranch", with(v(5, 2, true, true, true), false, 1), true},
    };
    for (const Case& k : cases)
        EXPECT_EQ(employs_worker(k.values, carrier), k.employs) << k.name;
}

// The predicate over the rule record, and the panel's worker state built on it.
TEST(WorkerPredicate, TheRuleRecordDecidesAndTheWorkerStateFollows) {
    auto rules = std::make_shared<testing::EconomyRules>();
    BuildingRule& mill = rules->add_building(0, 1);
    mill.worker = 5;
    BuildingRule& idle = rules->add_building(0, 2);
    idle.worker = 6;
    idle.programs = 2;
    idle.programs_never_search = true;
    World w = economy_world(open_map(8), rules);
    struct Case {
        const char* name;
        std::optional<bool> own_program;  // of worker kind 5
        bool employs;
    };
    const Case cases[] = {
        {"no programs, the worker has none", std::nullopt, false},
        {"no programs, the worker's own never searches", false, false},
        {"no programs, the worker's own searches", true, true},
    };
    // The order of the rows matters: the last one leaves worker kind 5 with a program that
    // searches, and the worker states below rest on that. The rules are changed through the
    // pointer the world shares, so each change takes effect at once.
    for (const Case& k : cases) {
        rules->set_worker_searches(0, 5, k.own_program);
        EXPECT_EQ(w.employs_worker(0, 1), k.employs) << k.name;
    }
    EXPECT_FALSE(w.employs_worker(0, 2)) << "programs that never search";
    EXPECT_FALSE(w.employs_worker(1, 1)) << "no rule for the race";

    const std::uint32_t id = add_building(w, {4, 4}, {}, 1);
    Building& b = *w.building(id);
    using State = std::pair<std::uint8_t, std::uint8_t>;
    EXPECT_EQ(w.worker_state(b), (State{5, 2})) << "none assigned";
    // An id in the record is enough to count as assigned; no unit is put into the world for it.
    // The state changes from 1 to 0 through staffed alone.
    b.worker = 77;
    EXPECT_EQ(w.worker_state(b), (State{5, 1})) << "on the way";
    b.staffed = true;
    EXPECT_EQ(w.worker_state(b), (State{5, 0})) << "at work";
    // Worker and staffed stay set, yet the answer is 255. An unfinished building, or one whose
    // type employs nobody, reports no worker state whatever these two fields hold.
    b.done = false;
    EXPECT_EQ(w.worker_state(b).second, 255) << "not finished";
    b.done = true;
    b.kind = 2;
    EXPECT_EQ(w.worker_state(b).second, 255) << "employs no worker";
}

// The pass's cached search answers exactly like the plain scan while supplies are promised away.
TEST(SupplyCache, AnswersLikeThePlainScan) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        std::vector<std::string> rows(24, std::string(24, '.'));
        // Up to 60 cells become obstacles, fewer where a draw hits the same cell twice. They break
        // up the ground, so reachability differs from one query to the next.
        for (int k = 0; k < 60; ++k)
            rows[rng() % 24][rng() % 24] = (rng() % 3 == 0) ? '~' : '#';
        World w = economy_world(rows);
        // About one cell in five goes to player 1, which leaves that player's land in scattered
        // bits. Stacks get a random owner, so some lie on the other player's land and must not be
        // offered.
        for (std::uint16_t y = 0; y < 24; ++y)
            for (std::uint16_t x = 0; x < 24; ++x)
                if (rng() % 5 == 0) w.territory[w.grid.index(x, y)] = 1;
        for (int k = 0; k < 40; ++k) {
            const grid::Pos p{static_cast<std::uint16_t>(rng() % 24), static_cast<std::uint16_t>(rng() % 24)};
            const auto owner = static_cast<std::uint8_t>(rng() % 2);
            const auto amount = static_cast<std::uint8_t>(1 + rng() % 3);
            const auto good = static_cast<std::uint8_t>(rng() % 3);
            w.add_stack(good, amount, p, owner);
        }
        for (int k = 0; k < 12; ++k) {
            std::vector<Pile> piles;
            for (int i = 0; i < 3; ++i) {
                const grid::Pos c{static_cast<std::uint16_t>(rng() % 24),
                                  static_cast<std::uint16_t>(rng() % 24)};
                const bool output = rng() % 2 != 0;
                const auto amount = static_cast<std::uint8_t>(rng() % 3);
                const auto good = static_cast<std::uint8_t>(rng() % 3);
                Pile p = output ? output_pile(c, good, amount) : input_pile(c, good, amount);
                // An output or input pile may be marked as storage on top of its kind. Together
                // with amounts from 0 to 2 and buildings stopped at random, this mixes piles that
                // offer with piles that do not.
                p.storage = rng() % 5 == 0;
                piles.push_back(p);
            }
            const std::uint32_t b = add_building(w, {static_cast<std::uint16_t>(rng() % 24), 0}, piles);
            w.building(b)->stopped = rng() % 2 == 0;
        }
        // Created once the world is complete and kept for all 300 queries. In between, about half
        // of the supplies found get a unit promised away through reserve, so the cache must go by
        // the counters as they are now and not as they were when it gathered.
        SupplyCache cache;
        for (int q = 0; q < 300; ++q) {
            const auto player = static_cast<std::uint8_t>(rng() % 2);
            const auto good = static_cast<std::uint8_t>(rng() % 3);
            const auto x = static_cast<std::uint16_t>(rng() % 24), y = static_cast<std::uint16_t>(rng() % 24);
            const auto plain = w.nearest_supply(player, good, x, y);
            ASSERT_EQ(cache.nearest(w, player, good, x, y), plain) << "seed " << seed << " query " << q;
            if (plain && rng() % 2 == 0) w.reserve(plain->first);
        }
    }
}

// One gather serves every list: players and goods it holds nothing of answer none, the others their own.
TEST(SupplyCache, ListsOfOtherPlayersAndGoodsStayApart) {
    World w = economy_world(open_map(12));
    for (std::uint16_t y = 0; y < 12; ++y)
        for (std::uint16_t x = 6; x < 12; ++x)
            w.territory[w.grid.index(x, y)] = 1;
    const std::uint32_t own = w.add_stack(2, 1, {2, 2}, 0);
    const std::uint32_t other = w.add_stack(2, 1, {8, 2}, 1);
    const std::uint32_t b = add_building(w, {3, 8}, {output_pile({3, 10}, 5, 1)});
    SupplyCache cache;
    // The goods present are 2 and 5, so 0 lies below them, 6 above and 255 at the end of the type;
    // player 3 owns nothing. These must answer none without reading past a list. Player 1 asking
    // for good 5 shows that the pile of player 0 does not leak into another list.
    const struct {
        std::uint8_t player;
        std::uint8_t good;
        std::optional<Source> expected;
    } cases[] = {
        {0, 2, Source{source::Stack{own}}},
        {1, 2, Source{source::Stack{other}}},
        {0, 5, Source{source::Pile{b, 0}}},
        {1, 5, std::nullopt},
        {0, 0, std::nullopt},
        {0, 6, std::nullopt},
        {3, 2, std::nullopt},
        {0, 255, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto plain = w.nearest_supply(c.player, c.good, 5, 5);
        const auto cached = cache.nearest(w, c.player, c.good, 5, 5);
        ASSERT_EQ(cached, plain) << "player " << int{c.player} << " good " << int{c.good};
        EXPECT_EQ(cached ? std::optional<Source>{cached->first} : std::nullopt, c.expected)
            << "player " << int{c.player} << " good " << int{c.good};
    }
}

// The pass's idle transporters answer like the plain scan while units are sent away one by one.
TEST(IdleTransporters, AnswerLikeThePlainScan) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        World w = economy_world(islands_map(24, 11));
        for (int k = 0; k < 80; ++k) {
            const grid::Pos p{static_cast<std::uint16_t>(rng() % 24), static_cast<std::uint16_t>(rng() % 24)};
            // Kinds 1 and 3 count as transporters and 5 does not. With hidden, laden and busy
            // units mixed in below, the different grounds for leaving a unit out come together in
            // one world.
            const std::uint8_t kinds[] = {1, 3, 5};  // carrier, free, other
            const std::uint8_t kind = kinds[rng() % 3];
            const auto player = static_cast<std::uint8_t>(rng() % 2);
            const std::size_t u = add_carrier(w, p, player, kind);
            w.veskers[u].visible = rng() % 8 != 0;
            if (rng() % 6 == 0) w.veskers[u].carrying = 1;
            if (rng() % 6 == 0) w.veskers[u].task = task::Go{};
        }
        // Kept for all 200 queries of a seed, so what it gathered at first has to stay right while
        // units drop out.
        IdleTransporters idle;
        for (int q = 0; q < 200; ++q) {
            const auto player = static_cast<std::uint8_t>(rng() % 2);
            const auto x = static_cast<std::uint16_t>(rng() % 24), y = static_cast<std::uint16_t>(rng() % 24);
            const reach::RegionSet within = w.handover_regions(x, y);
            const auto plain = w.nearest_transporter_in(player, x, y, within);
            ASSERT_EQ(idle.nearest(w, player, x, y, within), plain) << "seed " << seed << " query " << q;
            // none speaks for the whole map, whereas the plain search looks at the regions around
            // one cell. The corners (0, 0) and (23, 0) lie on either side of the water, so only
            // both searches together can confirm that a player has nobody left.
            ASSERT_EQ(idle.none(w, player),
                      !w.nearest_transporter_in(player, 0, 0, w.handover_regions(0, 0)) &&
                          !w.nearest_transporter_in(player, 23, 0, w.handover_regions(23, 0)));
            // The unit gets its task directly, without the gathered list being told. The next
            // query must see for itself that the unit is no longer idle and move on to the next
            // nearest.
            if (plain && rng() % 2 == 0) w.veskers[*plain].task = task::Go{};
        }
    }
}

}  // namespace
}  // namespace qx::sim
