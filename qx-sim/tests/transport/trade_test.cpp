// Markets and ports: the trade step's collection into outgoing piles, the choice of transport, the donkey
// that loads, leaves, unloads and goes home, the trade piles' room and states, and the two commands.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "economy/economy_fixture.hpp"
#include "qx/data/rules.hpp"
#include "qx/sim/core/rules_bridge.hpp"
#include "qx/sim/save/save.hpp"

namespace qx::sim::testing {
namespace {

// These kinds index the rules built in trade_rules: MARKET gets trade kind 0, PORT gets 1, and
// SHOP keeps the default, which the tests below expect not to trade.
constexpr std::uint8_t MARKET = 5, PORT = 6, SHOP = 7;
constexpr std::uint8_t GRAIN = 3, WOOD = 4, STONE = 5;
// Values of Pile::state. OUTGOING collects goods to send and RECEIVED holds delivered ones. A
// PARCEL pile is counted against amount2 instead of amount. An empty KEPT pile still takes
// deliveries and then becomes RECEIVED.
constexpr std::uint8_t FREE = 0, OUTGOING = 1, RECEIVED = 2, PARCEL = 3, SET_ASIDE = 4, KEPT = 5;

using Baskets = std::array<std::pair<std::uint8_t, std::uint8_t>, 2>;

std::shared_ptr<EconomyRules> trade_rules() {
    auto r = std::make_shared<EconomyRules>();
    r->add_building(0, MARKET).trade_kind = 0;
    r->add_building(0, PORT).trade_kind = 1;
    r->add_building(0, SHOP);
    return r;
}

// Good 0 and amount 0 mark the pile as unassigned, so a tick may open it for whichever good is
// collected next.
Pile free_pile(grid::Pos cell) {
    return trade_pile(cell, 0, 0, FREE);
}

// Fixture with one world that the tests change directly. Tests with table rows assign a new world
// to w inside the loop, so ids and references taken from the former world must not be used after
// that.
struct Trading : ::testing::Test {
    std::shared_ptr<EconomyRules> rules = trade_rules();
    // Must stay below rules, since members are initialised in declaration order and this
    // initialiser reads rules.
    World w = economy_world(open_map(24), rules);

    // A finished trading building with `piles` free trade piles in a row beside it.
    std::uint32_t market(grid::Pos at, std::size_t piles = 4, std::uint8_t kind = MARKET,
                         std::uint8_t player = 0) {
        std::vector<Pile> list;
        // Piles lie to the right of the building: market({2, 2}) puts four at (3, 2) to (6, 2).
        // With piles = 0 the list stays empty, and the test assigns its own piles.
        for (std::size_t i = 0; i < piles; ++i)
            list.push_back(free_pile({static_cast<std::uint16_t>(at.x + 1 + i), at.y}));
        return add_building(w, at, list, kind, player);
    }
    // A market at (2, 2) sending to one at (2, 12).
    std::pair<std::uint32_t, std::uint32_t> two_markets() {
        const auto a = market({2, 2});
        const auto to = market({2, 12});
        // Set after both buildings exist, because a target id that matches no building is stored
        // as 0.
        w.set_trade_target(a, to);
        return {a, to};
    }
    // Dereferences without a check, so the id must belong to a building still in w. The position
    // goes stale once a building before it is erased, hence it is looked up anew on each call.
    std::size_t index(std::uint32_t id) { return *w.building_index(id); }
    // The reference points into w.buildings; do not hold it across adding or erasing a building.
    Building& b(std::uint32_t id) { return *w.building(id); }
    // Use it just for buildings that trade, as the result is dereferenced unchecked.
    Trade& trade(std::uint32_t id) { return *w.trade_mut(index(id)); }
    std::size_t donkey(grid::Pos at, std::uint8_t player = 0) {
        return add_carrier(w, at, player, rules->donkey_kind);
    }
    // at() checks the position, and std::get throws if the vesker has another task. Where an
    // errand may already have ended, the tests ask task.is or std::get_if instead.
    task::Haul& haul(std::size_t v) { return std::get<task::Haul>(w.veskers.at(v).task); }
    // A donkey standing at the building's loading slot with the baskets.
    std::size_t loading_donkey(std::uint32_t source, std::uint32_t target, Baskets baskets = {},
                               std::uint8_t phase = 0) {
        const grid::Pos at = b(source).pos;
        // The loading slot is the cell directly below the building: (2, 3) for a market at (2, 2).
        const std::size_t v = donkey({at.x, static_cast<std::uint16_t>(at.y + 1)});
        // State 4 means loading at the source. Phase 0 is the building's own trade, 1 an exchange
        // on its outward trip, and 2 an exchange coming back with the partner's goods.
        w.veskers[v].task =
            task::Haul{.state = 4, .source = source, .target = target, .baskets = baskets, .phase = phase};
        // The haul task and the building's slot have to agree: a tick clears a slot whose donkey
        // is not loading at this building.
        trade(source).loading = w.veskers[v].id;
        return v;
    }
    std::size_t unloading_donkey(std::uint32_t source, std::uint32_t target, Baskets baskets,
                                 std::uint8_t phase = 0) {
        const grid::Pos at = b(target).pos;
        const std::size_t v = donkey({at.x, static_cast<std::uint16_t>(at.y + 1)});
        // State 3 means unloading at the target, so here the slot belongs to the target and not to
        // the source.
        w.veskers[v].task =
            task::Haul{.state = 3, .source = source, .target = target, .baskets = baskets, .phase = phase};
        trade(target).unloading = w.veskers[v].id;
        return v;
    }
    // Runs the trade step of one building and nothing else. Nobody walks, so tests that need an
    // arrival call arrive_haul themselves.
    void step_trade(std::uint32_t id) { w.trade_tick(index(id)); }
    std::vector<std::uint8_t> states(std::uint32_t id) {
        std::vector<std::uint8_t> out;
        for (const Pile& p : b(id).piles)
            out.push_back(p.state);
        return out;
    }
};

// Every good of the world: on the ground, in piles, carried, in baskets and holds.
std::uint64_t ledger(const World& w) {
    // goods_total leaves out donkey baskets and vehicle holds, so both are added here. Without
    // them a loaded basket would look like vanished goods.
    std::uint64_t total = goods_total(w);
    for (const Vesker& v : w.veskers)
        if (const auto* h = std::get_if<task::Haul>(&v.task))
            for (const auto& [g, n] : h->baskets)
                total += n;
    for (const Vehicle& v : w.vehicles)
        for (const auto& [g, n] : v.hold)
            total += n;
    return total;
}

// ---- collection ----

TEST_F(Trading, AnAmountOpensOutgoingPilesUpToThreeAndEndlessNeverRunsDown) {
    struct Row {
        std::int8_t amount;
        std::vector<std::uint8_t> wants;
    };
    // The amount is split into piles of at most 8: 20 gives 8 + 8 + 4. For 30 the three piles
    // cover 24 and the other 6 wait, though the market has five piles. 100 is the endless amount.
    for (const Row& row : {Row{10, {8, 2}}, Row{20, {8, 8, 4}}, Row{30, {8, 8, 8}}, Row{100, {8, 8, 8}}}) {
        SCOPED_TRACE(int{row.amount});
        w = economy_world(open_map(24), rules);
        const auto a = market({2, 2}, 5);
        const auto to = market({2, 12});
        // A single stack of 8 is supply enough to open piles wanting 24 together; the supply has
        // to exist, not to cover the wants.
        w.add_stack(GRAIN, 8, {10, 10}, 0);
        w.set_trade_target(a, to);
        w.change_trade_amount(a, GRAIN, row.amount);
        // Three ticks leave time for three piles even if a tick opens just one.
        for (int k = 0; k < 3; ++k)
            step_trade(a);
        std::vector<std::uint8_t> wants;
        for (const Pile& p : b(a).piles)
            if (p.state == OUTGOING) {
                EXPECT_EQ(p.good, GRAIN);
                wants.push_back(p.want);
            }
        EXPECT_EQ(wants, row.wants);
        // Opening a pile orders goods but uses up neither counter: amount falls on delivery and
        // rest falls on loading.
        EXPECT_EQ(trade(a).amount[GRAIN], row.amount);
        EXPECT_EQ(trade(a).rest[GRAIN], row.amount);
    }
    // Deliveries and loading leave an endless amount alone.
    const auto a = b(w.buildings[0].id).id;
    const auto to = w.buildings[1].id;
    // Stands in for a carrier's delivery: the pile is filled by hand, then trade_arrived reports
    // it for pile 0. With a finite amount this would count down by one.
    b(a).piles[0].amount = 8;
    w.trade_arrived(a, 0, GRAIN);
    const auto v = loading_donkey(a, to);
    step_trade(a);
    EXPECT_EQ(haul(v).baskets[0], (std::pair<std::uint8_t, std::uint8_t>{GRAIN, 8}));
    EXPECT_EQ(trade(a).amount[GRAIN], 100);
    EXPECT_EQ(trade(a).rest[GRAIN], 100);
}

TEST_F(Trading, NoNewPileWithoutSupplyAndReceivedGoodsAreSentOnFirst) {
    const auto [a, to] = two_markets();
    w.change_trade_amount(a, GRAIN, 5);
    step_trade(a);
    EXPECT_EQ(states(a), (std::vector<std::uint8_t>{FREE, FREE, FREE, FREE})) << "nothing to collect";

    // A stack of another player, an input pile and a promised stack are no supply either.
    w.add_stack(GRAIN, 3, {10, 10}, 1);
    const auto s = w.add_stack(GRAIN, 2, {11, 10}, 0);
    // Both units are promised to someone else, which leaves 2 - 2 = 0 to collect.
    w.stack(s)->reserved = 2;
    add_building(w, {14, 14}, {input_pile({15, 14}, GRAIN, 6)}, SHOP);
    step_trade(a);
    EXPECT_EQ(states(a), (std::vector<std::uint8_t>{FREE, FREE, FREE, FREE}));

    // Received goods of the good are reused before new piles open.
    b(a).piles[2] = trade_pile(b(a).piles[2].cell, GRAIN, 5, RECEIVED);
    step_trade(a);
    EXPECT_EQ(states(a), (std::vector<std::uint8_t>{FREE, FREE, OUTGOING, FREE}));
    // The 5 units already in the pile cover the amount of 5, so nothing more is ordered.
    EXPECT_EQ(b(a).piles[2].want, 0);
}

// ---- the guard and the target ----

TEST_F(Trading, AStoppedMarketOrAPortWithoutWorkerChangesNothing) {
    for (const bool port : {false, true}) {
        SCOPED_TRACE(port ? "port" : "market");
        w = economy_world(open_map(24), rules);
        const auto a = market({2, 2}, 4, port ? PORT : MARKET);
        const auto to = market({2, 12}, 4, port ? PORT : MARKET);
        w.add_stack(GRAIN, 8, {10, 10}, 0);
        w.set_trade_target(a, to);
        w.change_trade_amount(a, GRAIN, 20);
        // A market is halted by its stopped flag, while a port is idle here simply because it has
        // no worker yet.
        if (!port) b(a).stopped = true;
        // Leaves a dangling target id, which gives a running tick something to clear. An unchanged
        // building then proves that the guard comes before the target check.
        w.buildings.erase(w.buildings.begin() + static_cast<std::ptrdiff_t>(index(to)));
        const Building before = b(a);
        step_trade(a);
        EXPECT_EQ(b(a), before) << "not even the vanished target is cleared";
        if (port) {
            b(a).staffed = true;
            // No vesker with this id is created in the test; the port runs with the staffed flag
            // and the id set.
            b(a).worker = 99;
        } else {
            b(a).stopped = false;
        }
        step_trade(a);
        EXPECT_EQ(trade(a).dest, 0u);
        // Collecting goes on without a target: the pile opens in the same tick that finds dest
        // cleared.
        EXPECT_EQ(states(a)[0], OUTGOING);
    }
}

TEST_F(Trading, ATargetMustBeAnotherFinishedTradingBuildingOfThePlayer) {
    const auto a = market({2, 2});
    const auto good = market({2, 12});
    const auto site = market({12, 2});
    b(site).done = false;
    const auto shop = market({12, 12}, 4, SHOP);
    const auto foreign = market({18, 18}, 4, MARKET, 1);
    struct Row {
        std::string name;
        std::uint32_t target;
        std::uint32_t stored;
    };
    for (const Row& row : {Row{"another market", good, good}, Row{"itself", a, 0}, Row{"a site", site, 0},
                           Row{"another kind", shop, 0}, Row{"another player's market", foreign, 0},
                           Row{"no building", 999, 0}, Row{"none", 0, 0}}) {
        SCOPED_TRACE(row.name);
        // Starts each row from a valid target, so a stored 0 shows that the bad target cleared the
        // old one and was not merely ignored.
        w.set_trade_target(a, good);
        w.set_trade_target(a, row.target);
        EXPECT_EQ(trade(a).dest, row.stored);
    }
    EXPECT_FALSE(b(shop).trade) << "a type that does not trade gets no trade state";
    w.set_trade_target(shop, good);
    EXPECT_FALSE(b(shop).trade);

    // A target that changes hands later is dropped by the next step.
    w.set_trade_target(a, good);
    // The stored id still names an existing building, so the tick has to check the owner again and
    // not just that the id is found.
    b(good).player = 1;
    step_trade(a);
    EXPECT_EQ(trade(a).dest, 0u);
}

TEST_F(Trading, TheCommandsActOnThePlayersOwnBuildingsAndRefuseAForeignOrNonTradingTarget) {
    const auto [a, to] = two_markets();
    const auto shop = market({12, 12}, 4, SHOP);
    const auto foreign = market({18, 18}, 4, MARKET, 1);
    // True if the command fails with NoSuchBuilding naming this id. The id tells which check
    // failed: the acting building when the player does not own it, otherwise the target.
    const auto refused = [&](Command c, std::uint32_t id) {
        const ApplyResult r = w.apply(std::move(c));
        return !r && r.error() == CommandError{command_error::NoSuchBuilding{id}};
    };
    EXPECT_TRUE(refused(command::SetTradeTarget{1, a, 0}, a));
    EXPECT_TRUE(refused(command::ChangeTradeAmount{1, a, GRAIN, 5}, a));
    EXPECT_TRUE(refused(command::SetTradeTarget{0, a, shop}, shop));
    EXPECT_TRUE(refused(command::SetTradeTarget{0, a, foreign}, foreign));
    EXPECT_TRUE(refused(command::SetTradeTarget{0, a, 999}, 999));
    // Unlike a direct set_trade_target call, which clears dest on a bad target, a refused command
    // leaves the old target in place.
    EXPECT_EQ(trade(a).dest, to);
    EXPECT_EQ(trade(a).amount[GRAIN], 0);
    // Naming the building itself is accepted and is a way to clear the target, as is 0 in a direct
    // call.
    EXPECT_TRUE(w.apply(command::SetTradeTarget{0, a, a}));
    EXPECT_EQ(trade(a).dest, 0u);
    EXPECT_TRUE(w.apply(command::SetTradeTarget{0, a, to}));
    EXPECT_EQ(trade(a).dest, to);
    EXPECT_TRUE(w.apply(command::ChangeTradeAmount{0, a, GRAIN, 5}));
    EXPECT_EQ(trade(a).amount[GRAIN], 5);
}

// ---- the amount command and the pile states ----

TEST_F(Trading, AmountChangesClampAndAZeroAmountReleasesItsOutgoingPiles) {
    const auto a = market({2, 2});
    struct Row {
        std::int8_t change;
        std::uint8_t amount;
        bool traded;
    };
    // The rows build on each other, with the result held within 0 to 100: 5, then 5 - 3 = 2, then
    // 2 - 9 gives 0, and later 99 + 127 gives 100. A change of 0 is not a no-op but resets the
    // amount to 0.
    const std::vector<Row> rows{{5, 5, true},   {-3, 2, true},    {-9, 0, false}, {100, 100, true},
                                {-1, 99, true}, {127, 100, true}, {0, 0, false},  {-128, 0, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(int{row.change});
        w.change_trade_amount(a, GRAIN, row.change);
        EXPECT_EQ(trade(a).amount[GRAIN], row.amount);
        EXPECT_EQ(trade(a).rest[GRAIN], row.amount);
        EXPECT_EQ(trade(a).traded[GRAIN], row.traded);
    }
    w.change_trade_amount(a, 64, 5);  // beyond the goods: nothing
    w.change_trade_amount(a, 255, 5);
    // An unknown building id is ignored as well.
    w.change_trade_amount(999, GRAIN, 5);

    w.change_trade_amount(a, GRAIN, 20);
    auto& piles = b(a).piles;
    piles[0] = trade_pile(piles[0].cell, GRAIN, 0, OUTGOING);
    piles[0].want = 5;
    piles[1] = trade_pile(piles[1].cell, GRAIN, 3, OUTGOING);
    piles[1].want = 2;
    piles[2] = trade_pile(piles[2].cell, WOOD, 0, OUTGOING);
    piles[2].want = 4;
    // The empty grain pile becomes FREE, and the one holding 3 becomes RECEIVED so its goods stay
    // usable. The command touches one good, so the wood pile keeps its state and want although no
    // wood amount is set; ending such a pile is left to the tick.
    w.change_trade_amount(a, GRAIN, 0);
    EXPECT_EQ(states(a), (std::vector<std::uint8_t>{FREE, RECEIVED, OUTGOING, FREE}));
    EXPECT_EQ(piles[0].want + piles[1].want, 0);
    EXPECT_EQ(piles[2].want, 4);
}

TEST_F(Trading, TheCleanupEndsPilesWhoseErrandIsOver) {
    const auto a = market({2, 2}, 0);
    // Gives grain a rest of 10 while wood has 0, so in the rows below a wood pile stands for an
    // errand whose rest is used up.
    w.change_trade_amount(a, GRAIN, 10);
    struct Row {
        std::string name;
        Pile pile;
        std::uint8_t state;
    };
    auto pile = [](std::uint8_t good, std::uint8_t state, std::uint8_t amount, std::uint8_t reserved = 0,
                   std::uint8_t want = 0) {
        Pile p = trade_pile({1, 1}, good, amount, state);
        p.reserved = reserved;
        p.want = want;
        // A non-zero start value makes it visible when the cleanup resets aside.
        p.aside = 3;
        return p;
    };
    const std::vector<Row> rows{
        {"free with goods", pile(WOOD, FREE, 2), RECEIVED},
        {"outgoing with rest", pile(GRAIN, OUTGOING, 0, 0, 4), OUTGOING},
        {"outgoing, rest used up, empty", pile(WOOD, OUTGOING, 0, 0, 4), FREE},
        {"outgoing, rest used up, filled", pile(WOOD, OUTGOING, 2, 0, 4), RECEIVED},
        {"outgoing, rest used up, promised", pile(WOOD, OUTGOING, 2, 1, 4), OUTGOING},
        {"received empty", pile(WOOD, RECEIVED, 0), FREE},
        {"received promised", pile(WOOD, RECEIVED, 0, 1), RECEIVED},
        {"parcel empty", pile(WOOD, PARCEL, 0), FREE},
        {"parcel still wanted", pile(WOOD, PARCEL, 0, 0, 2), PARCEL},
        {"set aside empty", pile(WOOD, SET_ASIDE, 0), FREE},
        {"kept empty", pile(WOOD, KEPT, 0), FREE},
        {"kept filled", pile(WOOD, KEPT, 1), KEPT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The world has no loose grain, so a pile freed by the tick is not opened again for the 10
        // grain still to be sent.
        b(a).piles = {row.pile};
        step_trade(a);
        EXPECT_EQ(b(a).piles[0].state, row.state);
        // The reset of aside is asserted just for the two states whose piles are freed from an
        // errand of this sort.
        if (row.state == FREE && (row.pile.state == PARCEL || row.pile.state == SET_ASIDE)) {
            EXPECT_EQ(b(a).piles[0].aside, 0);
        }
        if (row.name == "outgoing, rest used up, promised") {
            // A promise keeps the pile OUTGOING so that the promised unit can still be fetched,
            // but the want drops to 0 and no further goods are ordered.
            EXPECT_EQ(b(a).piles[0].want, 0);
        }
    }
}

// ---- room and unloading ----

TEST_F(Trading, RoomCountsEveryPileOfTheGoodButOnlyOutgoingReceivedFreeAndKeptPilesAreFilled) {
    const auto a = market({2, 2}, 0);
    auto& piles = b(a).piles;
    piles = {trade_pile({3, 2}, GRAIN, 3, OUTGOING), trade_pile({4, 2}, GRAIN, 6, RECEIVED),
             trade_pile({5, 2}, GRAIN, 2, PARCEL),   trade_pile({6, 2}, GRAIN, 1, SET_ASIDE),
             trade_pile({7, 2}, 0, 0, FREE),         trade_pile({8, 2}, 0, 0, KEPT),
             trade_pile({9, 2}, WOOD, 4, RECEIVED),  output_pile({10, 2}, GRAIN, 0)};
    piles[0].want = 2;
    piles[1].reserved = 1;
    // Room is 8 less what is stored, wanted and promised: 8 - 3 - 2 = 3 in pile 0 and 8 - 6 - 1 =
    // 1 in pile 1. Parcel and set-aside piles add 6 and 7, the free and kept ones 8 each, 33
    // together.
    EXPECT_EQ(w.room_for(index(a), GRAIN), 3u + 1 + 6 + 7 + 8 + 8);
    EXPECT_EQ(w.room_for(index(a), WOOD), 4u + 8 + 8);
    // Returns how many units were stored: 20 of the 30, since the 13 places in the parcel and
    // set-aside piles count as room but are not filled. The caller has to keep the other 10.
    EXPECT_EQ(w.put_into_piles(index(a), GRAIN, 30), 3 + 1 + 8 + 8);
    // Filled from 3 to 6 and not to 8, because two places stay held for the goods it still wants.
    EXPECT_EQ(piles[0].amount, 6);
    EXPECT_EQ(piles[1].amount, 7);
    EXPECT_EQ(piles[2].amount, 2) << "a parcel pile is not filled";
    EXPECT_EQ(piles[3].amount, 1);
    EXPECT_EQ(piles[4].state, RECEIVED);
    EXPECT_EQ(piles[5].state, RECEIVED);
    EXPECT_EQ(piles[7].amount, 0) << "not a trade pile";
}

TEST_F(Trading, UnloadingDropsOnlyGoodsThatFitNowhereAndAreNotTradedThere) {
    struct Row {
        std::string name;
        std::vector<Pile> piles;
        bool traded_here;
        std::uint8_t left;    // in the basket
        std::uint8_t ground;  // on a new stack
    };
    // Two rules decide here. Counted room keeps goods in the basket even if they cannot be stored
    // now, as with the parcel pile. With no room left, goods stay if traded here and are dropped
    // if not: in the last row 2 of 5 fill the pile to 8 and 3 go to the ground.
    const std::vector<Row> rows{
        {"room in a free pile", {free_pile({3, 12})}, false, 0, 0},
        {"room only in a parcel pile", {trade_pile({3, 12}, GRAIN, 2, PARCEL)}, false, 5, 0},
        {"no room, traded here", {trade_pile({3, 12}, WOOD, 8, RECEIVED)}, true, 5, 0},
        {"no room, not traded", {trade_pile({3, 12}, WOOD, 8, RECEIVED)}, false, 0, 5},
        {"part fits", {trade_pile({3, 12}, GRAIN, 6, RECEIVED)}, false, 0, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        w = economy_world(open_map(24), rules);
        const auto a = market({2, 2});
        const auto to = add_building(w, {2, 12}, row.piles, MARKET);
        if (row.traded_here) w.change_trade_amount(to, GRAIN, 5);
        const auto v = unloading_donkey(a, to, {{{GRAIN, 5}, {0, 0}}});
        const auto before = ledger(w);
        step_trade(to);
        // An emptied donkey may have no haul task any more, so a missing task counts as an empty
        // basket.
        const auto* h = std::get_if<task::Haul>(&w.veskers[v].task);
        EXPECT_EQ(h ? h->baskets[0].second : 0, row.left);
        std::uint32_t ground = 0;
        for (const Stack& s : w.stacks) {
            ground += s.amount;
            // (2, 13) is the donkey's cell below the target; dropped goods must land close to it.
            EXPECT_LE(grid::distance(s.pos, {2, 13}), 4u);
            EXPECT_EQ(s.owner, 0);
        }
        EXPECT_EQ(ground, row.ground);
        EXPECT_EQ(ledger(w), before);
        EXPECT_EQ(trade(to).unloading != 0, row.left != 0) << "the donkey stays while it holds goods";
    }
}

// ---- the donkey ----

TEST_F(Trading, ADonkeyLeavesWithTwoFullBasketsOrWhenNothingMoreIsPending) {
    const auto [a, to] = two_markets();
    for (const std::uint8_t g : {GRAIN, WOOD, STONE})
        w.change_trade_amount(a, g, 30);
    auto& piles = b(a).piles;
    piles[0] = trade_pile(piles[0].cell, GRAIN, 8, OUTGOING);
    piles[1] = trade_pile(piles[1].cell, WOOD, 8, OUTGOING);
    piles[2] = trade_pile(piles[2].cell, STONE, 8, OUTGOING);
    const auto v = loading_donkey(a, to);
    trade(to);
    step_trade(a);
    // Baskets hold 8 of one good each and are filled in pile order, so the stone in the third pile
    // is left behind.
    EXPECT_EQ(haul(v).baskets, (Baskets{{{GRAIN, 8}, {WOOD, 8}}}));
    EXPECT_EQ(haul(v).state, 1) << "on its way although more is pending";
    EXPECT_EQ(trade(a).loading, 0u);
    EXPECT_FALSE(w.veskers[v].path.empty());
    EXPECT_EQ(w.veskers[v].path.back(), (grid::Pos{2, 13}));
    ASSERT_EQ(trade(to).transports.size(), 1u);
    // The target lists the donkey as on its way. The entry starts with the vesker id, and its last
    // number is 0 for own trade or 1 for an exchange.
    EXPECT_EQ(trade(to).transports[0],
              (std::tuple<std::uint32_t, std::uint8_t, std::uint8_t>{w.veskers[v].id, 2, 0}));
    EXPECT_EQ(piles[2].amount, 8);
    // Loading lowers the rest at once: 30 - 8 = 22.
    EXPECT_EQ(trade(a).rest[GRAIN], 22);

    // Half full: it waits while goods it could take are promised or obtainable, and leaves once not.
    const auto u = loading_donkey(a, to);
    piles[2].amount = 3;
    piles[2].want = 4;
    w.add_stack(STONE, 4, {20, 20}, 0);
    step_trade(a);
    EXPECT_EQ(haul(u).baskets[0], (std::pair<std::uint8_t, std::uint8_t>{STONE, 3}));
    EXPECT_EQ(haul(u).state, 4) << "more stone can be had";
    // Removes the last obtainable stone. The pile still wants 4, but a want that no supply can
    // meet does not hold the donkey back.
    w.stacks.clear();
    step_trade(a);
    EXPECT_EQ(haul(u).state, 1);
}

TEST_F(Trading, ADonkeyWhoseTargetVanishesDropsItsBasketsAndGoesHome) {
    const auto a = market({2, 2});
    const auto to = market({2, 12});
    const auto v = donkey({10, 2});
    // The home cell is what sends the donkey to state 6 with a path; it is cleared once the donkey
    // has arrived.
    w.veskers[v].home = grid::Pos{20, 2};
    w.veskers[v].task =
        task::Haul{.state = 1, .source = a, .target = to, .baskets = {{{GRAIN, 8}, {WOOD, 3}}}};
    w.buildings.erase(w.buildings.begin() + static_cast<std::ptrdiff_t>(index(to)));
    const auto before = ledger(w);
    w.arrive_haul(v);
    EXPECT_EQ(haul(v).state, 6);
    EXPECT_EQ(haul(v).baskets, Baskets{});
    EXPECT_EQ(w.veskers[v].path.back(), (grid::Pos{20, 2}));
    // The two goods are dropped as separate stacks, 8 + 3 = 11 units in total.
    ASSERT_EQ(w.stacks.size(), 2u);
    EXPECT_EQ(w.stacks[0].amount + w.stacks[1].amount, 11);
    EXPECT_EQ(ledger(w), before);
    // Acts as if the walk were over. The donkey still stands at (10, 2), so what follows checks
    // the change of task and not the position.
    w.veskers[v].path.clear();
    w.arrive_haul(v);
    EXPECT_TRUE(w.veskers[v].task.is<task::Idle>());
    EXPECT_FALSE(w.veskers[v].home);
}

TEST_F(Trading, ASecondDonkeyWaitsAtTheDoorUntilTheSlotIsFree) {
    const auto a = market({2, 2});
    const auto to = market({2, 12});
    for (const bool loading : {true, false}) {
        SCOPED_TRACE(loading ? "loading" : "unloading");
        const auto first = loading ? loading_donkey(a, to) : unloading_donkey(a, to, {{{GRAIN, 2}, {0, 0}}});
        const auto second = donkey({2, loading ? std::uint16_t{3} : std::uint16_t{13}});
        const std::uint32_t id = w.veskers[second].id;
        // State 2 is on the way to the source and state 1 on the way to the target, which are the
        // states that arrive_haul turns into 4 and 3 when the slot is free.
        w.veskers[second].task =
            task::Haul{.state = std::uint8_t(loading ? 2 : 1), .source = a, .target = to};
        Trade& at = trade(loading ? a : to);
        // The entry must go at the first arrival even though the donkey has to wait, as it is no
        // longer under way.
        at.transports.emplace_back(id, 2, 0);
        // Arriving repeatedly while the slot is taken must change nothing more.
        for (int k = 0; k < 3; ++k)
            w.arrive_haul(second);
        EXPECT_EQ(haul(second).state, loading ? 2 : 1);
        EXPECT_TRUE(at.transports.empty());
        std::uint32_t& slot = loading ? at.loading : at.unloading;
        EXPECT_EQ(slot, w.veskers[first].id);
        w.arrive_haul(first);
        EXPECT_EQ(haul(first).state, loading ? 4 : 3) << "the registered donkey stays";
        slot = 0;
        w.arrive_haul(second);
        EXPECT_EQ(haul(second).state, loading ? 4 : 3);
        EXPECT_EQ(slot, id);
        // The slot now holds the second donkey's id, so the first one, still in its loading or
        // unloading state, loses its errand. No home was stored for it, and it ends up idle.
        w.arrive_haul(first);
        EXPECT_TRUE(w.veskers[first].task.is<task::Idle>()) << "its slot was taken from it: home";
        // Empties the slot, since the next round uses the same world and buildings.
        slot = 0;
    }
}

TEST_F(Trading, ASlotWhoseDonkeyLeftItsErrandIsFreed) {
    const auto [a, to] = two_markets();
    const auto v = loading_donkey(a, to);
    // Giving up changes the donkey's task; the slot is freed by the building's next tick.
    w.give_up(v);
    ASSERT_TRUE(w.veskers[v].task.is<task::Idle>());
    step_trade(a);
    EXPECT_EQ(trade(a).loading, 0u);

    // A donkey now loading at another building is not loaded here.
    const auto other = market({12, 2});
    const auto u = loading_donkey(other, to);
    // The id is valid and the donkey really is loading, but its source is the other market. A
    // check of the state alone would load it here.
    trade(a).loading = w.veskers[u].id;
    w.change_trade_amount(a, GRAIN, 8);
    // Puts 8 grain ready to load, so that empty baskets afterwards prove the donkey was passed
    // over.
    b(a).piles[0] = trade_pile(b(a).piles[0].cell, GRAIN, 8, OUTGOING);
    step_trade(a);
    EXPECT_EQ(trade(a).loading, 0u);
    EXPECT_EQ(haul(u).baskets, Baskets{});
}

TEST_F(Trading, AnEmptiedExchangeDonkeyTurnsBackForThePartnersGoods) {
    const auto a = market({2, 2});
    const auto to = market({2, 12});
    const auto v = unloading_donkey(a, to, {{{GRAIN, 4}, {WOOD, 2}}}, 1);
    w.veskers[v].home = grid::Pos{20, 20};
    step_trade(to);
    // Source and target swap and the phase goes from 1 to 2. State 2 means on the way to the
    // source, which is now the building where the donkey already stands.
    EXPECT_EQ(haul(v), (task::Haul{.state = 2, .source = to, .target = a, .baskets = {}, .phase = 2}));
    EXPECT_EQ(trade(to).unloading, 0u);
    ASSERT_EQ(trade(to).transports.size(), 1u);
    EXPECT_EQ(std::get<2>(trade(to).transports[0]), 1);
    w.arrive_haul(v);
    EXPECT_EQ(trade(to).loading, w.veskers[v].id) << "loaded where it stands";

    // Without a trading source to return to it goes home.
    const auto u = unloading_donkey(a, to, {{{GRAIN, 1}, {0, 0}}}, 1);
    w.veskers[u].home = grid::Pos{20, 20};
    // An unfinished building does not trade, so the swap has no partner and the donkey heads for
    // its home in state 6.
    b(a).done = false;
    step_trade(to);
    EXPECT_EQ(haul(u).state, 6);
}

// ---- transports ----

TEST_F(Trading, TheRestDecidesBetweenDonkeyAndCartAndPortsCallOnlyShips) {
    struct Row {
        std::string name;
        std::uint8_t kind;
        std::int8_t grain, wood;
        bool donkey_called;
    };
    // Without carts a rest above 16 falls back to a donkey.
    for (const Row& row : {Row{"16 to send", MARKET, 10, 6, true}, Row{"17 to send", MARKET, 10, 7, true},
                           Row{"endless", MARKET, 100, 0, true}, Row{"ports", PORT, 4, 0, false}}) {
        SCOPED_TRACE(row.name);
        w = economy_world(open_map(24), rules);
        const auto a = market({2, 2}, 4, row.kind);
        const auto to = market({2, 12}, 4, row.kind);
        // Needed for the port row, whose tick would otherwise stop at the worker check and pass
        // for the wrong reason.
        b(a).staffed = true;
        b(a).worker = 99;
        const auto v = donkey({8, 8});
        w.set_trade_target(a, to);
        w.change_trade_amount(a, GRAIN, row.grain);
        if (row.wood) w.change_trade_amount(a, WOOD, row.wood);
        b(a).piles[0] = trade_pile(b(a).piles[0].cell, GRAIN, 2, OUTGOING);
        step_trade(a);
        EXPECT_EQ(w.veskers[v].task.is<task::Haul>(), row.donkey_called);
        if (!row.donkey_called) continue;
        EXPECT_EQ(haul(v), (task::Haul{.state = 2, .source = a, .target = to}));
        // The cell where the donkey stood when called becomes its home for the way back.
        EXPECT_EQ(w.veskers[v].home, (grid::Pos{8, 8}));
        EXPECT_EQ(w.veskers[v].path.back(), (grid::Pos{2, 3}));
        ASSERT_EQ(trade(a).transports.size(), 1u);
        // One at a time: no second call while it is under way.
        const auto u = donkey({9, 9});
        step_trade(a);
        EXPECT_TRUE(w.veskers[u].task.is<task::Idle>());
    }
}

TEST_F(Trading, ANewTargetRedirectsTheDonkeysCalledForOwnTrade) {
    const auto [a, to] = two_markets();
    const auto other = market({12, 12});
    w.change_trade_amount(a, GRAIN, 5);
    b(a).piles[0] = trade_pile(b(a).piles[0].cell, GRAIN, 5, OUTGOING);
    const auto v = donkey({10, 10});
    step_trade(a);
    ASSERT_EQ(haul(v).target, to);
    const auto exchange = donkey({11, 10});
    // Phase 1 and the 1 in the transport entry mark an exchange, and it shares source and target
    // with the other donkey. Only these marks keep it from being redirected.
    w.veskers[exchange].task = task::Haul{.state = 2, .source = a, .target = to, .baskets = {}, .phase = 1};
    trade(a).transports.emplace_back(w.veskers[exchange].id, 2, 1);
    w.set_trade_target(a, other);
    EXPECT_EQ(haul(v).target, other);
    EXPECT_EQ(haul(exchange).target, to) << "an exchange keeps its partner";
    w.set_trade_target(a, market({16, 2}, 4, MARKET, 1));
    // The foreign market is no valid target, so dest is cleared and the donkey already called
    // loses its target too.
    EXPECT_EQ(haul(v).target, 0u);
}

TEST_F(Trading, WithACartAtHandMoreThan16GoesByCartAndUpTo16ByDonkey) {
    for (const std::int8_t wood : {std::int8_t{6}, std::int8_t{7}}) {
        SCOPED_TRACE(int{wood});
        w = economy_world(open_map(24), rules);
        const auto [a, to] = two_markets();
        const auto v = donkey({8, 8});
        Vehicle cart;
        cart.id = w.new_id();
        cart.kind = vehicle_kind::CART;
        cart.pos = {10, 8};
        cart.hold.assign(hold_slots(vehicle_kind::CART), {0, 0});
        const auto puller = donkey({10, 8});
        w.veskers[puller].visible = false;
        // In state 5 the target is the id of the pulled cart and not of a building. The puller is
        // hidden and busy, so it is no candidate for the call; the donkey at (8, 8) is.
        w.veskers[puller].task = task::Haul{.state = 5, .target = cart.id};
        // Cart and puller point at each other. The link must be set before push_back, which stores
        // a copy.
        cart.donkey = w.veskers[puller].id;
        w.vehicles.push_back(cart);
        w.change_trade_amount(a, GRAIN, 10);
        w.change_trade_amount(a, WOOD, wood);
        b(a).piles[0] = trade_pile(b(a).piles[0].cell, GRAIN, 2, OUTGOING);
        step_trade(a);
        const bool by_cart = 10 + wood > 16;
        // With 17 units the cart goes to state 2 with the market as its source; with 16 it stays
        // in state 0 and the free donkey is called.
        EXPECT_EQ(w.vehicles[0].state, by_cart ? 2 : 0);
        EXPECT_EQ(w.vehicles[0].source, by_cart ? a : 0u);
        EXPECT_EQ(w.veskers[v].task.is<task::Haul>(), !by_cart);
    }
}

TEST_F(Trading, DeliveriesCountDownTheAmountOutsideParcels) {
    const auto a = market({2, 2}, 0);
    b(a).piles = {trade_pile({3, 2}, GRAIN, 0, OUTGOING), trade_pile({4, 2}, GRAIN, 0, PARCEL)};
    w.change_trade_amount(a, GRAIN, 3);
    // One unit is open as a parcel, next to the own amount of 3, to show that the pile's state
    // picks the counter that falls.
    trade(a).amount2[GRAIN] = 1;
    w.trade_arrived(a, 0, GRAIN);
    EXPECT_EQ(trade(a).amount[GRAIN], 2);
    w.trade_arrived(a, 1, GRAIN);
    w.trade_arrived(a, 1, GRAIN);
    EXPECT_EQ(trade(a).amount2[GRAIN], 0) << "not below 0";
    EXPECT_EQ(trade(a).amount[GRAIN], 2);
    w.trade_arrived(a, 0, WOOD);  // not traded
    // A pile position, a good and a building id out of range are each ignored.
    w.trade_arrived(a, 7, GRAIN);
    w.trade_arrived(a, 0, 200);
    w.trade_arrived(999, 0, GRAIN);
    EXPECT_EQ(trade(a).amount[GRAIN], 2);
    EXPECT_EQ(trade(a).amount[WOOD], 0);
}

// A saved record may bring per-good arrays of other lengths: goods beyond the shortest are not traded.
TEST_F(Trading, ShortPerGoodArraysAreReadWithinTheirLength) {
    const auto [a, to] = two_markets();
    w.change_trade_amount(a, WOOD, 8);
    w.add_stack(WOOD, 8, {10, 10}, 0);
    // Leaves indexes 0 to 3, so wood, index 4, lies just past the end of rest while amount still
    // has it.
    trade(a).rest.resize(WOOD);
    // An empty array makes the shortest length 0, so from here on no good is traded by this
    // market.
    trade(a).amount2.clear();
    b(a).piles[1] = trade_pile(b(a).piles[1].cell, WOOD, 0, PARCEL);
    for (int k = 0; k < 3; ++k)
        step_trade(a);
    w.change_trade_amount(a, WOOD, 5);
    w.trade_arrived(a, 0, WOOD);
    w.trade_arrived(a, 1, WOOD);
    // Neither the change by 5 nor the two deliveries count, so amount stays at 8. Pile 0 stays
    // free although wood lies on the ground.
    EXPECT_EQ(trade(a).amount[WOOD], 8);
    EXPECT_EQ(states(a)[0], FREE);
}

// ---- whole runs ----

// Two markets of player 0; grain on the ground, carriers and a donkey far from both.
World trade_run() {
    World w = economy_world(open_map(24), trade_rules());
    std::vector<Pile> piles;
    for (std::uint16_t i = 0; i < 4; ++i)
        piles.push_back(free_pile({static_cast<std::uint16_t>(4 + i), 2}));
    const auto a = add_building(w, {3, 2}, piles, MARKET);
    // Reuses the list for the second market by moving the cells to row 18; add_building has
    // already been given the piles of row 2.
    for (auto& p : piles)
        p.cell.y = 18;
    const auto to = add_building(w, {3, 18}, piles, MARKET);
    // 12 grain lie about but 10 are traded, so 2 must stay behind; the 5 wood match their amount
    // exactly.
    w.add_stack(GRAIN, 8, {12, 6}, 0);
    w.add_stack(GRAIN, 4, {14, 6}, 0);
    w.add_stack(WOOD, 5, {12, 8}, 0);
    for (std::uint16_t k = 0; k < 3; ++k)
        add_carrier(w, {static_cast<std::uint16_t>(10 + k), 10});
    // Added last, because the first run finds the donkey as veskers.back().
    add_carrier(w, {18, 12}, 0, 2);
    w.set_trade_target(a, to);
    w.change_trade_amount(a, GRAIN, 10);
    w.change_trade_amount(a, WOOD, 5);
    return w;
}

TEST(TradeRun, GoodsGoFromOneMarketToTheOtherAndNoneAppearOrVanish) {
    World w = trade_run();
    const auto before = ledger(w);
    const auto a = w.buildings[0].id;
    const auto to = w.buildings[1].id;
    for (int t = 0; t < 2000; ++t) {
        w.step();
        // Checked on each tick, so a failure names the tick in which goods appeared or vanished.
        ASSERT_EQ(ledger(w), before) << "tick " << w.tick;
    }
    std::uint32_t grain = 0, wood = 0;
    for (const Pile& p : w.building(to)->piles) {
        // The conditional picks which sum to add to. A pile that is not grain counts as wood,
        // which fits because nothing else is traded and an empty pile adds 0.
        EXPECT_TRUE(p.state == RECEIVED || p.state == FREE);
        (p.good == GRAIN ? grain : wood) += p.amount;
    }
    EXPECT_EQ(grain, 10u);
    EXPECT_EQ(wood, 5u);
    const Trade& t = *w.building(a)->trade;
    // One sum covers four counters, none of which goes below 0, so a total of 0 means that both
    // goods are fully collected and sent.
    EXPECT_EQ(t.amount[GRAIN] + t.rest[GRAIN] + t.amount[WOOD] + t.rest[WOOD], 0);
    for (const Pile& p : w.building(a)->piles)
        EXPECT_EQ(p.state, FREE);
    const Vesker& d = w.veskers.back();
    EXPECT_TRUE(d.task.is<task::Idle>());
    EXPECT_FALSE(d.home);
    EXPECT_EQ(d.pos, (grid::Pos{18, 12})) << "back home";
}

TEST(TradeRun, TwoWorldsBuiltAlikeKeepEqualHashes) {
    // Each world gets its own rules object and is built from scratch, so equal hashes cannot come
    // from shared state.
    World a = trade_run();
    World b = trade_run();
    for (int t = 0; t < 600; ++t) {
        a.step();
        b.step();
        // Comparing at intervals narrows a difference down to a span of 50 ticks.
        if (t % 50 == 0) {
            ASSERT_EQ(a.state_hash(), b.state_hash()) << "tick " << a.tick;
        }
    }
    EXPECT_EQ(a.state_hash(), b.state_hash());
    // Together with the check below this guards against an empty success: two worlds in which
    // nothing happened would have equal hashes too.
    EXPECT_TRUE(a.buildings[0].trade && a.buildings[1].trade) << "both markets stepped";
    EXPECT_TRUE(std::any_of(a.veskers.begin(), a.veskers.end(),
                            [](const Vesker& v) { return v.task.is<task::Haul>(); }) ||
                a.buildings[1].piles[0].amount > 0)
        << "the donkey is under way or has delivered";
}

// ---- rules ----

TEST(TradeRules, TheDataMarksMarketsAndPorts) {
    data::rules::Rules r;
    r.building_rules[0].resize(3);
    // The entries are optional and start empty, so they must be filled before trade can be set.
    for (auto& rule : r.building_rules[0])
        rule.emplace();
    r.building_rules[0][0]->trade = false;
    r.building_rules[0][1]->trade = true;
    const auto view = bridge_rules(r);
    EXPECT_EQ(view->building(0, 0)->trade_kind, 0);
    EXPECT_EQ(view->building(0, 1)->trade_kind, 1);
    // With trade left unset the bridge gives kind 2, which stands for a building that does not
    // trade, while false gives 0 and true gives 1.
    EXPECT_EQ(view->building(0, 2)->trade_kind, 2);
}

}  // namespace
}  // namespace qx::sim::testing
