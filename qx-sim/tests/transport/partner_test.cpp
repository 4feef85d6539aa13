// Trade partners: parcel top-up and matching between the markets or ports of two partner players, the
// exchange loads, the link and its release, and the stage and partner commands.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/freight_fixture.hpp"

namespace {

using namespace qx::sim;
using namespace qx::sim::testing;

// Player 0 offers good 1 and wants good 2; player 1 the other way round. Good 3 is offered by player 0
// without any parcel yet.
constexpr std::uint8_t OURS = 1, THEIRS = 2, EMPTY_OFFER = 3;

// The defaults describe an exchange that matches; a test case changes one field to break one
// condition.
struct ExchangeOptions {
    bool marked_back = true;
    // Split over two piles as 8 and the remainder, so 15 gives 8 and 7. Values from 8 to 16 make
    // sense: below 8 the subtraction would wrap in the cast to eight bits.
    std::uint8_t their_parcel = 16;
    std::size_t their_free = 3;
    std::uint8_t their_kind = MARKET;
    // Two staffed ports on one sea with a ship of player 0, instead of two markets with a donkey each.
    bool ports = false;
};

struct Exchange {
    World w;
    // These are indices into w.buildings, b for player 0 and c for player 1. Links, sources and
    // targets hold building ids instead, so tests convert through w.buildings[...].id.
    std::size_t b = 0, c = 0;
    std::uint32_t donkey0 = 0, donkey1 = 0;

    explicit Exchange(ExchangeOptions o = {}) : w(trade_world(o.ports ? coast(40, 10) : open_map(40))) {
        // The order gives the pile indices used in the tests: 0 and 1 are the parcel, 2 to 4 are
        // free.
        std::vector<Pile> ours{trade_pile({7, 7}, OURS, 8, PARCEL), trade_pile({7, 7}, OURS, 8, PARCEL)};
        for (const Pile& p : free_piles({7, 7}, 3))
            ours.push_back(p);
        std::vector<Pile> theirs{
            trade_pile({27, 7}, THEIRS, 8, PARCEL),
            trade_pile({27, 7}, THEIRS, static_cast<std::uint8_t>(o.their_parcel - 8), PARCEL)};
        for (const Pile& p : free_piles({27, 7}, o.their_free))
            theirs.push_back(p);
        if (o.ports) {
            b = trader(w, {7, 8}, ours, PORT, 0);
            c = trader(w, {7, 30}, theirs, PORT, 1);
            for (const std::size_t k : {b, c}) {
                Building& port = w.buildings[k];
                port.staffed = true;
                port.worker =
                    w.add_vesker(w.rules->free_kind, port.player, 3, static_cast<std::uint16_t>(port.pos.y));
            }
            ship_at(w, {20, 10});
        } else {
            b = trader(w, {8, 8}, ours, MARKET, 0);
            c = trader(w, {28, 8}, theirs, o.their_kind, 1);
        }
        Trade& tb = trade_of(w, b);
        // Stage 8 marks a good as offered and stage 4 as wanted, so the two buildings mirror each
        // other for goods 1 and 2.
        tb.stage[OURS] = 8;
        tb.stage[EMPTY_OFFER] = 8;
        tb.stage[THEIRS] = 4;
        // A rest2 of 16 equals the parcel of two piles of 8: so much is still to be shipped, and
        // loading counts it down.
        tb.rest2[OURS] = 16;
        Trade& tc = trade_of(w, c);
        tc.stage[THEIRS] = 8;
        tc.stage[OURS] = 4;
        tc.rest2[THEIRS] = 16;
        // The partner marks are a bit mask with one bit per player slot: player 0 sets bit 1,
        // player 1 sets bit 0.
        w.players[0].partners = 1u << 1;
        w.players[1].partners = o.marked_back ? 1u << 0 : 0;
        // The port setup ends before the donkeys are added, so donkey0 and donkey1 stay 0 and the
        // ship is the carrier at hand.
        if (o.ports) return;
        donkey0 = w.add_vesker(w.rules->donkey_kind, 0, 8, 12);
        donkey1 = w.add_vesker(w.rules->donkey_kind, 1, 28, 12);
    }
};

// ---- matching ----

TEST(PartnerMatching, BothMarksFullParcelsTwoFreePilesAndOneTradeKindAreNeeded) {
    struct Case {
        const char* name;
        ExchangeOptions options;
        bool matched;
    };
    const std::vector<Case> cases{
        {"both marked, 16 against 16", {}, true},
        {"marked on one side only", {.marked_back = false}, false},
        {"16 against 15", {.their_parcel = 15}, false},
        {"one free pile on their side", {.their_free = 1}, false},
        {"a market and a port", {.their_kind = PORT}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Exchange f(k.options);
        f.w.trade_exchange(f.b);
        const Trade& tb = trade_of(f.w, f.b);
        const Trade& tc = trade_of(f.w, f.c);
        // The top-up runs on the marking side whether or not anything matches.
        EXPECT_EQ(tb.amount2[EMPTY_OFFER], 16);
        EXPECT_EQ(tb.rest2[EMPTY_OFFER], 16);
        EXPECT_EQ(tb.rest2[OURS], 16) << "a full parcel with goods to ship needs nothing";
        // The link is made on both sides in one step: each building's `second` holds the id of the
        // other, or both stay 0.
        EXPECT_EQ(tb.second, k.matched ? f.w.buildings[f.c].id : 0u);
        EXPECT_EQ(tc.second, k.matched ? f.w.buildings[f.b].id : 0u);
        const auto* h = std::get_if<task::Haul>(&f.w.vesker(f.donkey0)->task);
        ASSERT_EQ(h != nullptr, k.matched) << "a donkey is called only on a match";
        if (h) {
            EXPECT_EQ(h->phase, 1);
            EXPECT_EQ(h->source, f.w.buildings[f.b].id);
            EXPECT_EQ(h->target, f.w.buildings[f.c].id);
        }
    }
}

TEST(PartnerMatching, ParcelPilesAreOpenedForTheGoodsStillToCollectWhileASupplyExists) {
    Exchange f;
    // Five goods lying on the ground are supply enough; the amount does not limit how many piles
    // are opened.
    f.w.add_stack(EMPTY_OFFER, 5, {3, 3}, 0);
    f.w.trade_exchange(f.b);
    const Building& b = f.w.buildings[f.b];
    std::vector<std::pair<std::uint8_t, std::uint8_t>> parcels;
    for (const Pile& p : b.piles)
        if (p.state == PARCEL && p.good == EMPTY_OFFER) parcels.emplace_back(p.amount, p.want);
    // The 16 still to collect become two empty piles that want 8 each.
    EXPECT_EQ(parcels, (std::vector<std::pair<std::uint8_t, std::uint8_t>>{{0, 8}, {0, 8}}));
    // The piles opened count against what is still to collect: a further step opens nothing more.
    f.w.trade_exchange(f.b);
    EXPECT_EQ(std::count_if(b.piles.begin(), b.piles.end(), [](const Pile& p) { return p.state == PARCEL; }),
              4);

    Exchange dry;
    dry.w.trade_exchange(dry.b);
    // Still the two piles of the first good: the offer has its 16 to collect, but a free pile is
    // not tied up for goods nobody has.
    EXPECT_EQ(std::count_if(dry.w.buildings[dry.b].piles.begin(), dry.w.buildings[dry.b].piles.end(),
                            [](const Pile& p) { return p.state == PARCEL; }),
              2)
        << "no supply: no pile is opened";
}

// ---- loading ----

TEST(PartnerLoading, TheOutboundLegSetsAsideThePartnersParcelAndKeepsPilesForTheReturn) {
    Exchange f;
    // The arguments are the loading building, the pile index, the partner, the phase, and whether
    // a basket already holds the good. The result is the amount that may be taken, and asking
    // changes nothing; second_loaded books the load.
    EXPECT_EQ(f.w.second_load(f.b, 0, f.c, 1, false), 8);
    EXPECT_EQ(f.w.second_load(f.b, 2, f.c, 1, false), 0) << "a free pile";
    EXPECT_EQ(f.w.second_load(f.b, 0, f.c, 2, false), 0) << "the return leg loads set-aside piles only";
    // Booking 8 changes both buildings: our rest2 falls from 16 to 8, one pile of the partner's
    // parcel is set aside for the way back, and one free pile on each side is kept for the goods
    // that will arrive.
    f.w.second_loaded(f.b, 0, f.c, 1, 8);
    const Building& b = f.w.buildings[f.b];
    const Building& c = f.w.buildings[f.c];
    EXPECT_EQ(b.piles[0].amount, 0);
    EXPECT_EQ(trade_of(f.w, f.b).rest2[OURS], 8);
    EXPECT_EQ(c.piles[0].state, SET_ASIDE);
    EXPECT_EQ(c.piles[0].aside, 8);
    EXPECT_EQ(c.piles[1].state, PARCEL);
    EXPECT_EQ(b.piles[2].state, KEPT);
    EXPECT_EQ(c.piles[2].state, KEPT);
    // The parcel is no longer whole: the second pile follows only into a basket that holds the good.
    EXPECT_EQ(f.w.second_load(f.b, 1, f.c, 1, false), 0);
    EXPECT_EQ(f.w.second_load(f.b, 1, f.c, 1, true), 8);
    // The return leg starts only once the partner's whole parcel is set aside.
    EXPECT_EQ(f.w.second_load(f.c, 0, f.b, 2, false), 0);
    // The second 8 set aside the partner's other pile. With all 16 reserved, the return leg that
    // was refused just before is allowed.
    f.w.second_loaded(f.b, 1, f.c, 1, 8);
    EXPECT_EQ(c.piles[1].state, SET_ASIDE);
    EXPECT_EQ(f.w.second_load(f.c, 0, f.b, 2, false), 8);
    // Taking 5 of the 8 set aside leaves 3. They go back to being an ordinary parcel, so no
    // remainder stays reserved for a carrier that has already loaded.
    f.w.second_loaded(f.c, 0, f.b, 2, 5);
    EXPECT_EQ(c.piles[0].amount, 3);
    EXPECT_EQ(c.piles[0].state, PARCEL) << "a partly loaded set-aside pile turns parcel again";
    EXPECT_EQ(c.piles[0].aside, 0);
}

TEST(PartnerLoading, NothingIsLoadedForAPartnerThatNoLongerWantsTheGoodOrHasNoRoom) {
    Exchange wants_not;
    trade_of(wants_not.w, wants_not.c).stage[OURS] = 0;
    EXPECT_EQ(wants_not.w.second_load(wants_not.b, 0, wants_not.c, 1, false), 0);
    std::array<std::pair<std::uint8_t, std::uint8_t>, 2> baskets{};
    // With nothing that may be loaded, even empty baskets count as done; otherwise the carrier
    // would wait at the building for goods it is not allowed to take.
    EXPECT_TRUE(wants_not.w.second_done(wants_not.b, wants_not.c, 1, baskets));

    Exchange no_room({.their_free = 0});
    EXPECT_EQ(no_room.w.second_load(no_room.b, 0, no_room.c, 1, false), 0);

    Exchange loads;
    // The same empty baskets are not done here, because a whole parcel is ready and wanted. Two
    // baskets of 8 then end the loading.
    EXPECT_FALSE(loads.w.second_done(loads.b, loads.c, 1, baskets));
    baskets = {{{OURS, 8}, {OURS, 8}}};
    EXPECT_TRUE(loads.w.second_done(loads.b, loads.c, 1, baskets)) << "full baskets are done";
}

// ---- the link and its release ----

TEST(PartnerLink, ClearingTheLastPartnerReleasesTheLinkAndResetsTheAffectedGoods) {
    Exchange f;
    f.w.trade_exchange(f.b);
    ASSERT_NE(trade_of(f.w, f.b).second, 0u);
    // A tick other than 0 makes it visible that `next` is set to the current tick, so the trade
    // step is due at once.
    f.w.tick = 500;
    f.w.set_trade_partner(0, 1, false);
    const Trade& t = trade_of(f.w, f.b);
    EXPECT_EQ(f.w.players[0].partners, 0);
    EXPECT_EQ(t.second, 0u);
    EXPECT_EQ(t.next, 500u);
    EXPECT_EQ(t.stage[OURS], 0);
    EXPECT_EQ(t.rest2[OURS], 0);
    EXPECT_EQ(t.stage[THEIRS], 4) << "a good without parcel piles keeps its stage";
    // Withdrawing the partner turns parcel piles into outgoing ones, while ending the stage by
    // command turns them into received ones, as
    // TheStageCyclesAndItsEndReturnsTheParcelToTheCarriers shows.
    EXPECT_EQ(f.w.buildings[f.b].piles[0].state, OUTGOING);
    EXPECT_EQ(f.w.buildings[f.b].piles[1].state, OUTGOING);
    const auto* h = std::get_if<task::Haul>(&f.w.vesker(f.donkey0)->task);
    EXPECT_TRUE(!h || h->state == 6) << "the exchange's donkey goes home";
    EXPECT_TRUE(trade_of(f.w, f.b).transports.empty());
}

TEST(PartnerLink, TheLinkEndsWhenThePartnerNoLongerWantsOrIsGone) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*change)(Exchange&);
        bool kept;
    };
    const std::vector<Case> cases{
        {"still wanted", [](Exchange&) {}, true},
        {"no longer wanted", [](Exchange& f) { trade_of(f.w, f.c).stage[OURS] = 0; }, false},
        {"unfinished", [](Exchange& f) { f.w.buildings[f.c].done = false; }, false},
        {"unreachable",
         [](Exchange& f) {
             // Column 18 lies between the markets at x 8 and x 28 and is blocked over the map's
             // full height of 40, so no way around remains.
             for (std::uint16_t y = 0; y < 40; ++y)
                 f.w.set_blocked(f.w.grid.index(18, y), true);
             // Reachability is judged by regions, so blocked cells count only after these have
             // been worked out again.
             f.w.update_regions();
         },
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Exchange f;
        f.w.trade_exchange(f.b);
        ASSERT_NE(trade_of(f.w, f.b).second, 0u);
        k.change(f);
        f.w.check_trade_link(f.b);
        EXPECT_EQ(trade_of(f.w, f.b).second != 0, k.kept);
    }
}

// ---- the commands ----

TEST(PartnerCommands, TheStageCyclesAndItsEndReturnsTheParcelToTheCarriers) {
    Exchange f;
    Trade& t = trade_of(f.w, f.b);
    // The first good normally starts offered; starting at 0 lets three steps run through the whole
    // cycle, 0 to 4 to 8 to 0. The amount2 of 3 set next makes its reset at the end visible.
    t.stage[OURS] = 0;
    t.amount2[OURS] = 3;
    std::vector<std::uint8_t> seen;
    for (int k = 0; k < 3; ++k) {
        f.w.cycle_trade_stage(f.w.buildings[f.b].id, OURS);
        seen.push_back(t.stage[OURS]);
    }
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{4, 8, 0}));
    EXPECT_EQ(t.amount2[OURS], 0);
    EXPECT_EQ(t.rest2[OURS], 0);
    // The piles keep their 8 goods and change state alone, so ending an offer costs nothing.
    EXPECT_EQ(f.w.buildings[f.b].piles[0].state, RECEIVED);
    EXPECT_EQ(f.w.buildings[f.b].piles[0].amount, 8);
    t.stage[OURS] = 7;
    f.w.cycle_trade_stage(f.w.buildings[f.b].id, OURS);
    EXPECT_EQ(t.stage[OURS], 0) << "an unknown stage ends";

    // A good beyond the table and a building that does not trade change nothing.
    const Trade before = t;
    f.w.cycle_trade_stage(f.w.buildings[f.b].id, 200);
    EXPECT_EQ(t, before);
    // `t` is not used after this point, since adding a building may move the others in memory.
    add_building(f.w, {20, 20}, {}, HUT);
    f.w.cycle_trade_stage(f.w.buildings.back().id, OURS);
    EXPECT_FALSE(f.w.buildings.back().trade.has_value());
}

TEST(PartnerCommands, PartnerMarksAreCheckedAndAppliedThroughTheCommand) {
    World w = trade_world(open_map(16), 3);
    const std::size_t m = trader(w, {4, 4}, {});
    // As in the link test, a tick other than 0 shows that the mark makes the trade step due now.
    w.tick = 70;
    EXPECT_TRUE(w.apply(command::SetTradePartner{.player = 0, .partner = 2, .on = true}).has_value());
    EXPECT_EQ(w.players[0].partners, 1u << 2);
    EXPECT_EQ(trade_of(w, m).next, 70u) << "the trade step runs this tick";
    // With three players the valid slots are 0 to 2, so 3 is refused both as partner and as
    // player.
    EXPECT_FALSE(w.apply(command::SetTradePartner{.player = 0, .partner = 3, .on = true}).has_value());
    EXPECT_FALSE(w.apply(command::SetTradePartner{.player = 3, .partner = 0, .on = true}).has_value());
    // Called directly, past the command's own checks, to show that set_trade_partner itself
    // refuses a player as its own partner.
    w.set_trade_partner(0, 0, true);
    // Twenty players make slot 17 exist, so its refusal comes from the limit of 16 marks and not
    // from a missing player.
    w.players.resize(20);
    w.set_trade_partner(0, 17, true);
    EXPECT_EQ(w.players[0].partners, 1u << 2) << "itself and slots past 15 are never marked";
    EXPECT_TRUE(
        w.apply(command::CycleTradeStage{.player = 0, .building = w.buildings[m].id, .good = 5}).has_value());
    EXPECT_EQ(trade_of(w, m).stage[5], 4);
    EXPECT_FALSE(
        w.apply(command::CycleTradeStage{.player = 1, .building = w.buildings[m].id, .good = 5}).has_value())
        << "another player's building";
}

// ---- a whole exchange ----

TEST(PartnerRun, TheDonkeyCarriesTheParcelOutAndThePartnersParcelBack) {
    Exchange f;
    // Same start and same steps as f, so equal hashes show that the exchange runs
    // deterministically.
    Exchange twin;
    const std::uint64_t goods = trade_ledger(f.w);
    for (int t = 0; t < 2000; ++t) {
        f.w.step();
        twin.w.step();
        ASSERT_EQ(trade_ledger(f.w), goods) << "tick " << f.w.tick;
        if (t % 100 == 0) {
            ASSERT_EQ(f.w.state_hash(), twin.w.state_hash()) << "tick " << f.w.tick;
        }
    }
    EXPECT_EQ(f.w.state_hash(), twin.w.state_hash());
    EXPECT_EQ(stock_of(f.w, f.b, OURS), 0u);
    EXPECT_EQ(stock_of(f.w, f.b, THEIRS), 16u);
    EXPECT_EQ(stock_of(f.w, f.c, OURS), 16u);
    EXPECT_EQ(stock_of(f.w, f.c, THEIRS), 0u);
    // Shipping brought rest2 down from 16; once the exchange is over it stands at 16 again
    // although our stock is 0, so collecting for the next parcel can begin.
    EXPECT_EQ(trade_of(f.w, f.b).rest2[OURS], 16) << "the next parcels are asked for";
    EXPECT_EQ(trade_of(f.w, f.c).rest2[THEIRS], 16);
    EXPECT_TRUE(f.w.vesker(f.donkey0)->task.is<task::Idle>());
    for (const std::size_t b : {f.b, f.c})
        for (const Pile& p : f.w.buildings[b].piles)
            EXPECT_NE(p.state, SET_ASIDE);
}

TEST(PartnerRun, APortsShipCarriesTheParcelOutAndBringsThePartnersBackAndKeepsItsHome) {
    Exchange f({.ports = true});
    Exchange twin({.ports = true});
    const std::uint64_t goods = trade_ledger(f.w);
    // The ship starts at (20, 10), but a ship's outbound departure makes the loading port's berth
    // its home. The expected home is therefore this berth and not the starting cell.
    const auto home = f.w.berth_point(f.b, true);
    bool returned = false;
    for (int t = 0; t < 3000; ++t) {
        f.w.step();
        twin.w.step();
        ASSERT_EQ(trade_ledger(f.w), goods) << "tick " << f.w.tick;
        const Vehicle& ship = f.w.vehicles[0];
        if (ship.phase == 2) {
            returned = true;
            EXPECT_EQ(ship.home, home) << "the return leg keeps the home the outbound leg gave";
        }
    }
    // Without this, the check inside the loop would pass unnoticed if the ship never reached its
    // return leg.
    EXPECT_TRUE(returned);
    EXPECT_EQ(f.w.state_hash(), twin.w.state_hash());
    EXPECT_EQ(stock_of(f.w, f.b, THEIRS), 16u);
    EXPECT_EQ(stock_of(f.w, f.c, OURS), 16u);
    const Vehicle& ship = f.w.vehicles[0];
    EXPECT_EQ(ship.state, 0);
    EXPECT_EQ(ship.load(), 0u);
    EXPECT_EQ(ship.pos, home) << "home is the offering port's berth";
}

}  // namespace
