// Freight by cart and trade ship: choosing and calling a vehicle, loading and unloading at the berths, the
// freight states of the vehicle pass, the way home, and donkeys harnessed to carts.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qx/sim/core/bounded_queue.hpp"
#include "transport/freight_fixture.hpp"

namespace {

using namespace qx::sim;
using namespace qx::sim::testing;

// G9 turns up in the unloading test alone, as the good for which no pile is left.
constexpr std::uint8_t G1 = 1, G2 = 2, G9 = 9;

using Hold = std::vector<std::pair<std::uint8_t, std::uint8_t>>;

// Goods fill the front slots and the rest are padded with {0, 0}, because a hold is compared as a
// whole vector: the slot count has to match the vehicle's, 6 for a cart and 8 for a ship. A list
// longer than `slots` would be cut short by the resize.
Hold hold_of(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> goods, std::size_t slots) {
    Hold h(goods);
    h.resize(slots, {0, 0});
    return h;
}

// Walks the units until the predicate holds (at most `limit` ticks); false when it never does.
template <class Pred>
bool walk_until(World& w, Pred&& done, int limit = 400) {
    // The predicate is asked before each step, so a condition that already holds costs no tick.
    // The tick counter is raised by hand because walk_step is run on its own here, without the
    // rest of the world step.
    for (int t = 0; t < limit; ++t) {
        if (done()) return true;
        ++w.tick;
        w.walk_step();
    }
    // The loop body asks before it walks, so the result of the last step still has to be looked at
    // here.
    return done();
}

// ---- loading at the loading berth ----

// Market A sends goods 1 and 2 to market B; its third pile waits for a carrier on the way, so the vehicle
// never finds nothing pending and stays at the berth.
struct Loading {
    World w = trade_world(open_map(24));
    std::size_t a = 0, b = 0, v = 0;

    explicit Loading(std::uint8_t kind) {
        Pile waiting = trade_pile({3, 3}, G1, 0, OUTGOING);
        // An empty pile with 2 reserved counts as goods still to come. Setting this back to 0, and
        // the other two piles to amount 0, is what lets the departure test send the cart home.
        waiting.reserved = 2;
        // Tests address these piles by index: 0 holds five of G1, 1 holds six of G2, 2 is the
        // promised one.
        a = trader(w, {4, 4},
                   {trade_pile({3, 3}, G1, 5, OUTGOING), trade_pile({3, 3}, G2, 6, OUTGOING), waiting});
        b = trader(w, {16, 4}, free_piles({15, 3}, 3));
        // The reference is taken after both traders exist, since adding another building may move
        // the ones already stored.
        Trade& t = trade_of(w, a);
        t.dest = w.buildings[b].id;
        for (const std::uint8_t g : {G1, G2}) {
            t.traded[g] = true;
            t.rest[g] = 20;
        }
        // Cart and ship stand on the same cell of a land map. That is enough for the ship, because
        // the promised pile keeps it at the berth and no path over water is asked for.
        v = kind == CART ? harnessed_cart(w, {4, 5}) : ship_at(w, {4, 5});
        Vehicle& ve = w.vehicles[v];
        // Loading needs both halves of this setup: state 4 on the vehicle and its id in berth slot
        // 0. If the state differs, serve_berths clears the slot and loads nothing.
        ve.state = 4;
        ve.source = w.buildings[a].id;
        ve.target = w.buildings[b].id;
        (kind == CART ? t.cart_berth : t.ship_berth)[0] = ve.id;
    }
};

TEST(FreightLoading, ACartTakesFromOnePilePerStepAShipFromAll) {
    {
        Loading f(CART);
        // The first call empties pile 0 alone. The rest of G1 falls by the amount taken, 20 - 5 =
        // 15, while G2 keeps its pile of 6 and its rest of 20.
        f.w.serve_berths(f.a);
        EXPECT_EQ(f.w.vehicles[f.v].hold, hold_of({{G1, 5}}, 6));
        EXPECT_EQ(pile_of(f.w, f.w.buildings[f.a].id, 0).amount, 0);
        EXPECT_EQ(pile_of(f.w, f.w.buildings[f.a].id, 1).amount, 6);
        EXPECT_EQ(trade_of(f.w, f.a).rest[G1], 15);
        EXPECT_EQ(trade_of(f.w, f.a).rest[G2], 20);
        f.w.serve_berths(f.a);
        EXPECT_EQ(f.w.vehicles[f.v].hold, hold_of({{G1, 5}, {G2, 6}}, 6)) << "the next pile on the next step";
        EXPECT_EQ(f.w.vehicles[f.v].state, 4) << "goods still promised: it waits";
        EXPECT_EQ(trade_of(f.w, f.a).cart_berth[0], f.w.vehicles[f.v].id);
    }
    {
        Loading f(SHIP);
        // One call visits both stocked piles, so both rests fall together: 20 - 5 = 15 and 20 - 6
        // = 14. State 4 stays because of the promised pile.
        f.w.serve_berths(f.a);
        EXPECT_EQ(f.w.vehicles[f.v].hold, hold_of({{G1, 5}, {G2, 6}}, 8));
        EXPECT_EQ(trade_of(f.w, f.a).rest[G1], 15);
        EXPECT_EQ(trade_of(f.w, f.a).rest[G2], 14);
        EXPECT_EQ(f.w.vehicles[f.v].state, 4);
    }
}

// A slot takes at most 8. The 8 of G1 first raise slot 1 from 3 to 8, which uses 5, and the other
// 3 open slot 2. The 6 of G2 then raise slot 0 from 1 to 7, so no new slot is opened for them.
TEST(FreightLoading, SlotsHoldingTheGoodAreToppedUpFirstAndEndlessRestStays) {
    Loading f(SHIP);
    Trade& t = trade_of(f.w, f.a);
    // A rest of 100 stands for no limit: 8 of G1 are loaded and it is still 100 afterwards,
    // whereas G2's ordinary rest drops from 20 to 14.
    t.rest[G1] = 100;
    pile_of(f.w, f.w.buildings[f.a].id, 0).amount = 8;
    f.w.vehicles[f.v].hold = hold_of({{G2, 1}, {G1, 3}}, 8);
    f.w.serve_berths(f.a);
    EXPECT_EQ(f.w.vehicles[f.v].hold, hold_of({{G2, 7}, {G1, 8}, {G1, 3}}, 8));
    EXPECT_EQ(t.rest[G1], 100);
    EXPECT_EQ(t.rest[G2], 14);
}

TEST(FreightLoading, AVehicleNoLongerLoadingIsStruckFromTheSlot) {
    Loading f(CART);
    // State 1 means under way to the target. The slot still names the cart, so serve_berths has to
    // compare the state and not just the id; it clears the slot without moving any goods.
    f.w.vehicles[f.v].state = 1;
    f.w.serve_berths(f.a);
    EXPECT_EQ(trade_of(f.w, f.a).cart_berth[0], 0u);
    EXPECT_EQ(f.w.vehicles[f.v].load(), 0u);
}

// ---- departure ----

// Two ports on one sea: A at (7, 8), B at (7, 30); their berths lie on the sea's first navigable column.
struct Harbour {
    World w = trade_world(coast(40, 10));
    std::size_t a = 0, b = 0, ship = 0;
    Harbour() {
        a = trader(w, {7, 8}, free_piles({6, 8}, 2), PORT);
        b = trader(w, {7, 30}, free_piles({6, 30}, 2), PORT);
        trade_of(w, a).dest = w.buildings[b].id;
        // The ship starts on A's own water berth, so it can be served without a trip.
        // Dereferencing the optional relies on the coast map giving A such a berth.
        ship = ship_at(w, *w.berth_point(a, true));
    }
};

// The phase tells the legs apart: 0 is the building's own trade, 1 the outbound leg of an
// exchange, 2 its return leg. Phases 0 and 1 replace the home with A's berth, while phase 2 keeps
// the home it came with, so a ship on the return leg does not take the partner's port as its home.
TEST(FreightDeparture, ALoadedShipSetsOffWithTheHomeItsLegGives) {
    struct Case {
        std::uint8_t phase;
        bool own_berth_home;
    };
    for (const Case c : {Case{0, true}, Case{1, true}, Case{2, false}}) {
        SCOPED_TRACE(int{c.phase});
        Harbour f;
        Vehicle& s = f.w.vehicles[f.ship];
        s.state = 4;
        s.phase = c.phase;
        s.source = f.w.buildings[f.a].id;
        // Phase 0 starts with target 0, so the target expected below can only have been filled in
        // from the trade's dest at departure. The exchange legs bring their target with them.
        s.target = c.phase == 0 ? 0 : f.w.buildings[f.b].id;
        s.home = grid::Pos{30, 20};
        // A's piles are free and nothing is promised to them, so four goods in one slot are enough
        // to make the ship leave instead of waiting for more.
        s.hold[0] = {G1, 4};
        trade_of(f.w, f.a).ship_berth[0] = s.id;
        f.w.serve_berths(f.a);
        const Vehicle& after = f.w.vehicles[f.ship];
        EXPECT_EQ(trade_of(f.w, f.a).ship_berth[0], 0u);
        EXPECT_EQ(after.state, 1);
        EXPECT_EQ(after.target, f.w.buildings[f.b].id) << "own trade goes to the building's target";
        EXPECT_FALSE(after.path.empty());
        const std::optional<grid::Pos> home =
            c.own_berth_home ? f.w.berth_point(f.a, true) : std::optional<grid::Pos>{grid::Pos{30, 20}};
        EXPECT_EQ(after.home, home);
        EXPECT_EQ(after.hold[0], (std::pair<std::uint8_t, std::uint8_t>{G1, 4}));
    }
}

TEST(FreightDeparture, AnEmptyVehicleGoesHomeAndAFullOneLeavesDespitePendingGoods) {
    Loading empty(CART);
    Pile& p0 = pile_of(empty.w, empty.w.buildings[empty.a].id, 0);
    Pile& p1 = pile_of(empty.w, empty.w.buildings[empty.a].id, 1);
    // With pile 2's reservation cleared as well, nothing is left to load or to wait for. An empty
    // vehicle then goes home in state 6 and forgets its source.
    p0.amount = p1.amount = 0;
    pile_of(empty.w, empty.w.buildings[empty.a].id, 2).reserved = 0;
    // The home lies away from the berth, so there is a way to go. An empty vehicle without a home
    // stops in state 0 instead, as ALostSourceSendsALoadedVehicleOnAndAnEmptyOneHome shows.
    empty.w.vehicles[empty.v].home = grid::Pos{10, 10};
    empty.w.serve_berths(empty.a);
    EXPECT_EQ(empty.w.vehicles[empty.v].state, 6);
    EXPECT_EQ(empty.w.vehicles[empty.v].source, 0u);
    EXPECT_EQ(trade_of(empty.w, empty.a).cart_berth[0], 0u);

    Loading full(CART);
    // Six slots of 8 are the cart's whole room. Piles 0 and 1 still hold goods and pile 2 still
    // has its promise, so the cart's own load is the one thing that can send it off.
    full.w.vehicles[full.v].hold.assign(6, {G2, 8});
    full.w.serve_berths(full.a);
    EXPECT_EQ(full.w.vehicles[full.v].state, 1) << "every slot full: it leaves though goods are promised";
    EXPECT_FALSE(full.w.vehicles[full.v].path.empty());
}

// ---- unloading ----

TEST(FreightUnloading, GoodsGoIntoPilesOrOntoTheGroundAndTheVehicleTurnsBackOrGoesHome) {
    struct Case {
        const char* name;
        bool traded_here;
        std::uint8_t phase;
        // Lists what is expected to stay aboard after the step, not what the vehicle brings; each
        // case brings 8 of G1 and 3 of G9.
        Hold hold;
        // The state after unloading: 6 is the way home, 3 is still unloading at the berth, 2 is on
        // the way to a loading berth.
        std::uint8_t state;
    };
    const std::vector<Case> cases{
        {"what fits nowhere is dropped, then home", false, 0, {}, 6},
        {"a good traded here stays aboard", true, 0, {{G9, 3}}, 3},
        {"an outbound exchange turns back", false, 1, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = trade_world(open_map(24));
        const std::size_t a = trader(w, {4, 4}, {});
        // B has a single free pile. The 8 of G1 fill it, so the 3 of G9 find no place in any of
        // the cases.
        const std::size_t b = trader(w, {16, 4}, free_piles({15, 3}, 1));
        const std::size_t cart = harnessed_cart(w, {16, 5});
        Vehicle& v = w.vehicles[cart];
        v.state = 3;
        v.phase = c.phase;
        v.source = w.buildings[a].id;
        v.target = w.buildings[b].id;
        v.hold = hold_of({{G1, 8}, {G9, 3}}, 6);
        v.home = grid::Pos{20, 20};
        // Unloading uses berth slot 1 and loading slot 0, so a building can serve one vehicle of
        // each sort at the same time.
        trade_of(w, b).cart_berth[1] = v.id;
        // This flag decides what becomes of the leftover G9: a good traded here waits aboard for
        // room, any other is put on the ground so that the berth comes free.
        trade_of(w, b).traded[G9] = c.traded_here;
        // The ledger has to count holds, piles and goods on the ground alike, or dropping G9
        // beside the cart would look like a loss.
        const std::uint64_t before = trade_ledger(w);
        w.serve_berths(b);
        const Vehicle& after = w.vehicles[cart];
        EXPECT_EQ(pile_of(w, w.buildings[b].id, 0).amount, 8);
        EXPECT_EQ(pile_of(w, w.buildings[b].id, 0).state, RECEIVED);
        // Goods that stay keep their slot: G1's slot 0 is emptied and G9 remains in slot 1,
        // without moving forward.
        Hold want = hold_of({}, 6);
        if (!c.hold.empty()) want[1] = c.hold[0];
        EXPECT_EQ(after.hold, want);
        EXPECT_EQ(after.state, c.state);
        EXPECT_EQ(trade_of(w, b).cart_berth[1], c.state == 3 ? after.id : 0u);
        EXPECT_EQ(trade_ledger(w), before) << "nothing is lost on unloading";
        // Turning back swaps source and target and raises the phase from 1 to 2, so B becomes the
        // place to load and A the place to deliver.
        if (c.state == 2) {
            EXPECT_EQ(after.source, w.buildings[b].id);
            EXPECT_EQ(after.target, w.buildings[a].id);
            EXPECT_EQ(after.phase, 2);
        }
    }
}

// ---- choosing and calling a vehicle ----

TEST(FreightChoice, TheNearestFreeReachableCartWithADonkeyIsChosen) {
    // A wall at column 10 parts the map; the market's berth is its door (8, 9).
    World w = trade_world(islands_map(24, 10));
    const std::size_t a = trader(w, {8, 8}, free_piles({7, 7}, 1));
    // Adds a harnessed cart that would qualify and then spoils one property, so each rejected cart
    // fails for a single reason. Gives back the index, which is what nearest_free_vehicle returns
    // too.
    const auto add = [&](grid::Pos at, auto&& change) {
        const std::size_t c = harnessed_cart(w, at);
        change(w.vehicles[c]);
        return c;
    };
    const auto none = [](Vehicle&) {};
    add({8, 10}, [](Vehicle& v) { v.donkey = 0; });       // no donkey
    add({9, 10}, [](Vehicle& v) { v.founding = true; });  // a founding cart
    add({7, 10}, [](Vehicle& v) { v.needs = {1, 0}; });   // not finished
    add({7, 9}, [](Vehicle& v) { v.state = 2; });         // busy
    add({9, 9}, [](Vehicle& v) { v.player = 1; });        // another player's
    add({11, 9}, none);                                   // beyond the wall, nearer than the rest
    const std::size_t far_low_id = add({8, 13}, none);    // distance 4
    const std::size_t far_high_id = add({8, 5}, none);    // distance 4, later id
    // The rejected carts stand nearer to (8, 9) than distance 4, so a skipped check would show up
    // as a wrong choice. Both good carts are 4 away, |13 - 9| and |5 - 9|, and the one added first
    // wins the tie.
    EXPECT_EQ(w.nearest_free_vehicle(a, CART, 8, 9), far_low_id);
    w.vehicles[far_low_id].state = 2;
    EXPECT_EQ(w.nearest_free_vehicle(a, CART, 8, 9), far_high_id);
    w.vehicles[far_high_id].state = 2;
    // With both good carts busy, only the unsuitable ones are left and the result is empty; no
    // worse candidate is taken instead. The next check is empty because the map has no ship.
    EXPECT_EQ(w.nearest_free_vehicle(a, CART, 8, 9), std::nullopt);
    EXPECT_EQ(w.nearest_free_vehicle(a, SHIP, 8, 9), std::nullopt);
}

TEST(FreightCall, AVehicleIsCalledOnlyWhereSeaOrLandJoinsBothBerths) {
    struct Case {
        const char* name;
        std::vector<std::string> map;
        std::uint8_t kind;
        // In the refused cases the vehicle stands on A's side of the divide, so A could be reached
        // and the call fails because B cannot.
        grid::Pos a, b, vehicle;
        bool called;
    };
    const std::vector<Case> cases{
        {"ports on one sea", coast(40, 10), PORT, {7, 8}, {7, 30}, {20, 10}, true},
        {"ports on two seas", coast(40, 10, {19, 20, 21}), PORT, {7, 8}, {7, 30}, {20, 10}, false},
        {"markets on one land", open_map(24), MARKET, {4, 4}, {16, 4}, {4, 8}, true},
        {"markets on two lands", islands_map(24, 10), MARKET, {4, 4}, {16, 4}, {4, 8}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = trade_world(c.map);
        const std::size_t a = trader(w, c.a, free_piles(c.a, 1), c.kind);
        const std::size_t b = trader(w, c.b, free_piles(c.b, 1), c.kind);
        const bool water = c.kind == PORT;
        const std::size_t v = water ? ship_at(w, c.vehicle) : harnessed_cart(w, c.vehicle);
        // The last argument is the phase the vehicle takes on, checked below as 1; `water` chooses
        // between ship and cart.
        EXPECT_EQ(w.request_vehicle(a, w.buildings[b].id, water, 1), c.called);
        const Vehicle& after = w.vehicles[v];
        if (!c.called) {
            EXPECT_EQ(after.state, 0);
            EXPECT_TRUE(after.path.empty());
            continue;
        }
        EXPECT_EQ(after.state, 2);
        EXPECT_EQ(after.source, w.buildings[a].id);
        EXPECT_EQ(after.target, w.buildings[b].id);
        EXPECT_EQ(after.phase, 1);
        // Home is the cell where the vehicle stood when it was called. It is noted at the call,
        // since the position changes as soon as it moves.
        EXPECT_EQ(after.home, c.vehicle);
        EXPECT_EQ(after.path.back(), *w.berth_point(a, water));
        // The loading slot is busy: no second call.
        (water ? trade_of(w, a).ship_berth : trade_of(w, a).cart_berth)[0] = 999;
        // The vehicle is made free again, so the refusal below can come from the busy slot alone
        // and not from a lack of vehicles.
        w.vehicles[v].state = 0;
        EXPECT_FALSE(w.request_vehicle(a, w.buildings[b].id, water, 1));
    }
}

// ---- the freight states ----

TEST(FreightStates, ACalledVehicleTakesTheLoadingSlotOrWaitsForIt) {
    World w = trade_world(open_map(24));
    const std::size_t a = trader(w, {4, 4}, free_piles({3, 3}, 1));
    const std::size_t b = trader(w, {16, 4}, free_piles({15, 3}, 1));
    const std::size_t first = harnessed_cart(w, {4, 12});
    const std::size_t second = harnessed_cart(w, {6, 12});
    ASSERT_TRUE(w.request_vehicle(a, w.buildings[b].id, false, 0));
    const std::uint32_t first_id = w.vehicles[first].id;
    // The second is called by hand: the slot is free until the first arrives.
    Vehicle& s = w.vehicles[second];
    s.state = 2;
    s.source = w.buildings[a].id;
    s.target = w.buildings[b].id;
    // (4, 5) is A's cart berth, the same cell the first cart was sent to, so both arrive for one
    // loading slot.
    ASSERT_TRUE(w.send_vehicle(second, 4, 5));
    for (int t = 0; t < 300 && w.vehicles[second].path.size() + w.vehicles[first].path.size() > 0; ++t) {
        ++w.tick;
        w.tick_vehicles();
    }
    // One pass more after both paths have run out, so that an arrival in the loop's last pass is
    // acted on as well.
    ++w.tick;
    w.tick_vehicles();
    EXPECT_EQ(w.vehicles[first].state, 4);
    EXPECT_EQ(trade_of(w, a).cart_berth[0], first_id);
    EXPECT_EQ(w.vehicles[second].state, 2) << "waits for the busy slot";
    // Emptying the slot by hand stands in for the first cart leaving. The waiting cart needs no
    // new call and takes the slot on the next pass.
    trade_of(w, a).cart_berth[0] = 0;
    w.tick_vehicles();
    EXPECT_EQ(w.vehicles[second].state, 4);
}

TEST(FreightStates, AnInvalidTargetSendsTheGoodsBackAndLostBuildingsSendTheVehicleHome) {
    for (const std::uint8_t kind : {CART, SHIP}) {
        SCOPED_TRACE(int{kind});
        const bool water = kind == SHIP;
        World w = trade_world(water ? coast(40, 10) : open_map(40));
        const std::uint8_t type = water ? PORT : MARKET;
        const std::size_t a = trader(w, {7, 8}, free_piles({6, 8}, 1), type);
        const std::size_t b = trader(w, {7, 30}, free_piles({6, 30}, 1), type);
        const grid::Pos at = water ? grid::Pos{20, 20} : grid::Pos{8, 20};
        const std::size_t v = water ? ship_at(w, at) : harnessed_cart(w, at);
        Vehicle& ve = w.vehicles[v];
        ve.state = 1;
        ve.source = w.buildings[a].id;
        ve.target = w.buildings[b].id;
        ve.hold[0] = {G1, 6};
        ve.home = at;
        // Slot 1 of the ship berths is filled even in the cart case, so the check below shows that
        // the id is removed from the berths whatever the kind of vehicle.
        trade_of(w, b).ship_berth[1] = ve.id;
        // The building stays in the list and its id can still be found, so freight_states has to
        // ask whether it still trades and not just whether it exists.
        w.buildings[b].done = false;  // no longer a trading building
        w.freight_states();
        EXPECT_EQ(w.vehicles[v].state, 1);
        EXPECT_EQ(w.vehicles[v].target, w.buildings[a].id) << "back to the source";
        EXPECT_EQ(w.vehicles[v].path.back(), *w.berth_point(a, water));
        EXPECT_EQ(trade_of(w, b).ship_berth[1], 0u) << "struck from every berth";

        const std::uint64_t before = trade_ledger(w);
        // Now the source is lost as well while the vehicle is on its way back to it with 6 goods.
        // The hold is emptied before the way home, by dropping for a cart and by loss for a ship,
        // hence `before - 6`.
        w.buildings[a].done = false;
        w.freight_states();
        EXPECT_EQ(w.vehicles[v].state, 6) << "nowhere to go: home";
        EXPECT_EQ(w.vehicles[v].load(), 0u);
        // A cart drops its goods beside it; a ship loses them.
        EXPECT_EQ(trade_ledger(w), water ? before - 6 : before);
        // Drives the vehicle until it stands still; on arrival the home is cleared along with the
        // state, so a later call can note a new one.
        for (int t = 0; t < 2000 && w.vehicles[v].state != 0; ++t) {
            ++w.tick;
            w.tick_vehicles();
        }
        EXPECT_EQ(w.vehicles[v].state, 0);
        EXPECT_EQ(w.vehicles[v].home, std::nullopt);
    }
}

TEST(FreightStates, ALostSourceSendsALoadedVehicleOnAndAnEmptyOneHome) {
    for (const bool loaded : {true, false}) {
        SCOPED_TRACE(loaded);
        World w = trade_world(open_map(24));
        const std::size_t a = trader(w, {4, 4}, free_piles({3, 3}, 1));
        const std::size_t b = trader(w, {16, 4}, free_piles({15, 3}, 1));
        const std::size_t v = harnessed_cart(w, {4, 5});
        Vehicle& ve = w.vehicles[v];
        ve.state = 4;
        ve.source = w.buildings[a].id;
        ve.target = w.buildings[b].id;
        if (loaded) ve.hold[0] = {G1, 2};
        // Erasing A shifts the buildings behind it, so the index `b` is stale from here on. The
        // cart refers to buildings by id and still finds its target.
        w.buildings.erase(w.buildings.begin() + static_cast<std::ptrdiff_t>(a));
        w.freight_states();
        EXPECT_EQ(w.vehicles[v].state, loaded ? 1 : 0) << "an empty one without home stops at once";
    }
}

TEST(FreightStates, ADestroyedCartAtABerthFreesTheSlotAndItsDonkey) {
    World w = trade_world(open_map(24));
    const std::size_t a = trader(w, {4, 4}, free_piles({3, 3}, 1));
    const std::size_t v = harnessed_cart(w, {4, 5});
    const std::uint32_t id = w.vehicles[v].id;
    // Both ids are read before destroy_vehicle, as the vehicle's entry cannot be relied on
    // afterwards.
    const std::uint32_t donkey = w.vehicles[v].donkey;
    w.vehicles[v].state = 4;
    // The same id sits in both slots, so the test fails if the clearing stops at the first match.
    trade_of(w, a).cart_berth = {id, id};
    w.destroy_vehicle(v);
    EXPECT_EQ(trade_of(w, a).cart_berth, (std::array<std::uint32_t, 2>{0, 0}));
    EXPECT_TRUE(w.vesker(donkey)->visible);
    EXPECT_TRUE(walk_until(
        w, [&] { return w.vesker(donkey)->task.is<task::Idle>(); }, 5));
}

// ---- donkeys for carts ----

TEST(CartCalls, TheNearestIdleDonkeyIsHarnessedToACartWithoutOne) {
    World w = trade_world(open_map(24));
    const std::size_t cart = put_vehicle(w, CART, {10, 10});
    const std::uint32_t far = w.add_vesker(w.rules->donkey_kind, 0, 18, 10);
    const std::uint32_t near = w.add_vesker(w.rules->donkey_kind, 0, 14, 10);
    w.add_vesker(w.rules->donkey_kind, 1, 9, 12);  // another player's, nearer
    // The near donkey is 4 cells from the cart and the far one 8. The far one was added first, so
    // distance and not order decides.
    w.tick_cart_calls();
    const auto* h = std::get_if<task::Haul>(&w.vesker(near)->task);
    ASSERT_NE(h, nullptr);
    // Haul state 7 is a donkey on its way to be harnessed, with the cart's id as its target; state
    // 5, checked below, is the harnessed donkey.
    EXPECT_EQ(h->state, 7);
    EXPECT_EQ(h->target, w.vehicles[cart].id);
    EXPECT_TRUE(w.vehicles[cart].donkey_coming);
    EXPECT_TRUE(w.vesker(far)->task.is<task::Idle>());
    w.tick_cart_calls();
    EXPECT_TRUE(w.vesker(far)->task.is<task::Idle>()) << "one donkey on its way is enough";

    // On arrival the two sides change together: the cart stores the donkey's id and drops
    // donkey_coming, and the donkey is hidden and stays bound to the cart by its task.
    ASSERT_TRUE(walk_until(w, [&] { return w.vehicles[cart].donkey != 0; }));
    EXPECT_EQ(w.vehicles[cart].donkey, near);
    EXPECT_FALSE(w.vehicles[cart].donkey_coming);
    EXPECT_FALSE(w.vesker(near)->visible);
    EXPECT_EQ(w.vesker(near)->task,
              (Task{task::Haul{
                  .state = 5, .source = 0, .target = w.vehicles[cart].id, .baskets = {}, .phase = 0}}));
}

TEST(CartCalls, ACartWhoseCalledDonkeyGaveUpCallsAgain) {
    World w = trade_world(open_map(24));
    const std::size_t cart = put_vehicle(w, CART, {10, 10});
    const std::uint32_t donkey = w.add_vesker(w.rules->donkey_kind, 0, 14, 10);
    w.tick_cart_calls();
    ASSERT_TRUE(w.vesker(donkey)->task.is<task::Haul>());
    // The errand is taken from it on the way (as when the land it walks on changes hands).
    w.give_up(*w.vesker_index(donkey));
    w.vesker(donkey)->task = task::Idle{};
    w.vesker(donkey)->path.clear();
    w.tick_cart_calls();
    EXPECT_TRUE(w.vehicles[cart].donkey_coming);
    const auto* h = std::get_if<task::Haul>(&w.vesker(donkey)->task);
    ASSERT_NE(h, nullptr) << "called again";
    EXPECT_EQ(h->state, 7);
    EXPECT_EQ(h->target, w.vehicles[cart].id);
}

TEST(CartCalls, ADonkeyArrivingAtACartThatHasOneOrIsGoneTurnsIdle) {
    for (const bool gone : {false, true}) {
        SCOPED_TRACE(gone);
        World w = trade_world(open_map(24));
        const std::size_t cart = put_vehicle(w, CART, {10, 10});
        const std::uint32_t donkey = w.add_vesker(w.rules->donkey_kind, 0, 14, 10);
        w.tick_cart_calls();
        if (gone)
            w.vehicles.clear();
        else
            w.vehicles[cart].donkey = 999;
        // An arriving donkey has to check the cart again, since the cart can change during the
        // walk. Here 999 marks it as taken. In both cases the donkey stays visible, unlike one
        // that has been harnessed.
        ASSERT_TRUE(walk_until(w, [&] { return w.vesker(donkey)->task.is<task::Idle>(); }));
        EXPECT_TRUE(w.vesker(donkey)->visible);
    }
}

TEST(CartCalls, WithoutADonkeyEachCartPositionIsNotedOnceInTheBoundedQueue) {
    World w = trade_world(open_map(24));
    put_vehicle(w, CART, {5, 5});
    put_vehicle(w, CART, {9, 5});
    put_vehicle(w, CART, {5, 5}, 1);  // the same cell, another player: already noted
    const std::uint32_t busy = w.add_vesker(w.rules->donkey_kind, 0, 7, 7);
    // A donkey with a task is not free, so player 0 has donkeys but none to send, and the carts'
    // positions are noted instead.
    w.vesker(busy)->task = task::Haul{.state = 1};
    w.tick_cart_calls();
    // The second pass finds both positions among the messages and adds nothing, so the list below
    // still has two entries.
    w.tick_cart_calls();
    std::vector<grid::Pos> noted;
    for (const Message& m : w.messages) {
        EXPECT_EQ(m.text, 2528);
        EXPECT_EQ(m.player, 0);
        noted.push_back(m.pos);
    }
    EXPECT_EQ(noted, (std::vector<grid::Pos>{{5, 5}, {9, 5}}));

    // The queue starts full of fillers at (0, 0), which also removes the earlier notes. A new note
    // must therefore push out an old entry. The cart copied from vehicle 0 comes last in the list,
    // so its position is the one expected at the back.
    w.messages.assign(QUEUE_LIMIT, Message{0, 1, {0, 0}, 0});
    w.vehicles.push_back(w.vehicles[0]);
    w.vehicles.back().pos = {12, 12};
    w.tick_cart_calls();
    EXPECT_LE(w.messages.size(), QUEUE_LIMIT);
    EXPECT_EQ(w.messages.back().pos, (grid::Pos{12, 12}));
}

// ---- whole runs ----

// Market A holds 20 goods for market B: more than a donkey carries, so a cart is called.
World cart_run() {
    World w = trade_world(open_map(32));
    const std::size_t a = trader(w, {6, 6},
                                 {trade_pile({5, 5}, G1, 8, OUTGOING), trade_pile({5, 5}, G1, 8, OUTGOING),
                                  trade_pile({5, 5}, G1, 4, OUTGOING)});
    // Twenty goods at 8 to a pile need three piles, so four leave room to spare and unloading does
    // not stall.
    const std::size_t b = trader(w, {24, 6}, free_piles({23, 5}, 4));
    Trade& t = trade_of(w, a);
    t.dest = w.buildings[b].id;
    t.traded[G1] = true;
    t.rest[G1] = 20;
    harnessed_cart(w, {10, 20});
    return w;
}

TEST(FreightRun, ACartCarriesAMarketsGoodsToItsTargetAndComesHome) {
    World w = cart_run();
    // The twin starts from the same setup and gets the same steps, so any difference in the hashes
    // means that the simulation is not deterministic.
    World twin = cart_run();
    const std::uint64_t goods = trade_ledger(w);
    for (int t = 0; t < 1500; ++t) {
        w.step();
        twin.step();
        // The ledger is compared on each tick, so a good lost or doubled in a single hand-over is
        // reported at the tick where it happens, even if a later step would hide it.
        ASSERT_EQ(trade_ledger(w), goods) << "tick " << w.tick;
        if (t % 100 == 0) {
            ASSERT_EQ(w.state_hash(), twin.state_hash()) << "tick " << w.tick;
        }
    }
    EXPECT_EQ(w.state_hash(), twin.state_hash());
    // Indices 0 and 1 are A and B in the order cart_run adds them.
    EXPECT_EQ(stock_of(w, 0, G1), 0u);
    EXPECT_EQ(stock_of(w, 1, G1), 20u);
    EXPECT_EQ(trade_of(w, 0).rest[G1], 0);
    const Vehicle& cart = w.vehicles[0];
    EXPECT_EQ(cart.state, 0);
    EXPECT_EQ(cart.pos, (grid::Pos{10, 20})) << "back where it was called";
    EXPECT_EQ(trade_of(w, 0).cart_berth, (std::array<std::uint32_t, 2>{0, 0}));
    EXPECT_EQ(trade_of(w, 1).cart_berth, (std::array<std::uint32_t, 2>{0, 0}));
}

}  // namespace
