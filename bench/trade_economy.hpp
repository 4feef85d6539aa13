#pragma once

// Trade for the economy benchmarks: per player pairs of markets sending each other goods (one side in orders
// of 24, so a cart is called first; the other in orders of 10, so a donkey is), pairs of staffed ports
// sending goods by trade ship, and markets of two neighbouring players exchanging parcels as partners. The
// players renew each order once its goods have all been loaded. A source building beside each sender stands
// in for the production of its goods; the goods that arrive are used up and counted by route.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qx/sim/transport/vehicle.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/economy256.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "work_economy.hpp"

namespace qx::bench {

// Goods of their own, which nothing else in the economy offers or wants.
inline constexpr std::uint8_t CART_GOOD = 16, DONKEY_GOOD = 17, SHIP_GOOD = 18;
// The parcel goods of the even and the odd player of a partner pair.
inline constexpr std::array<std::uint8_t, 2> PARCEL_GOODS{19, 20};
// Building kinds, and the kind the ports' workers become.
inline constexpr std::uint8_t MARKET = 16, PORT = 17, TRADE_SOURCE = 18;
inline constexpr std::uint8_t PORTER = 35;
// Trade kinds of a building type, a received trade pile's state, and the `Haul` states of a donkey (and
// freight states of a vehicle) on its way to the target and pulling a cart; an exchange's return leg.
inline constexpr std::uint8_t MARKET_TRADE = 0, PORT_TRADE = 1, RECEIVED = 2;
inline constexpr std::uint8_t TO_TARGET = 1, PULLING = 5, RETURN_LEG = 2;
// The orders, renewed once the last one has been loaded: more than a donkey's 16 goods calls a cart first.
inline constexpr std::int8_t CART_ORDER = 24, DONKEY_ORDER = 10, SHIP_ORDER = 24;

// The markets and ports of race 0, trade ships, and donkeys that may leave their land for a partner's (the
// donkey kind must be set).
inline void add_trade_rules(testkit::SimRules& r) {
    r.roaming[r.donkey_kind] = true;
    r.add_building(0, MARKET).trade_kind = MARKET_TRADE;
    sim::BuildingRule& port = r.add_building(0, PORT);
    port.trade_kind = PORT_TRADE;
    port.water_point = sim::grid::Offset{0, 3};
    r.set_vehicle(0, sim::vehicle_kind::TRADE_SHIP, 150, 3, 1);
}

// Where the trade stands, in rows relative to each player's quarter, and how much of it.
struct TradeLayout {
    std::uint16_t market_pairs = 1;  // per player
    std::uint16_t market_row = 70;   // the first pair's sender; receivers 4 rows below, 8 rows per ten pairs
    std::array<std::uint16_t, 4> port_pairs{};  // per player
    std::array<std::uint16_t, 4> port_rows{};   // a row whose ports reach a sea with their water point
    std::uint8_t partner_pairs = 1;             // players 0 and 1, then 2 and 3, next to their common border
    std::uint16_t partner_row = 74;
    std::uint16_t donkeys = 6;   // idle, per player, by the markets
    std::uint16_t carriers = 0;  // per player, by the markets
    std::uint16_t carts = 0;     // with their donkeys, per player
};

// Every trading building by role, as ids, and the goods that arrived by each route.
struct Trading {
    std::vector<std::uint32_t> senders;    // send CART_GOOD, receive DONKEY_GOOD
    std::vector<std::uint32_t> receivers;  // send DONKEY_GOOD, receive CART_GOOD
    std::vector<std::uint32_t> ports_out, ports_in;
    std::vector<std::uint32_t> partners;  // even player first
    std::vector<std::uint32_t> sources;
    // Goods arrived so far by each route.
    struct Routes {
        std::uint64_t cart = 0, donkey = 0, ship = 0, exchanged = 0;
    } arrived;

    std::size_t buildings() const {
        return senders.size() + receivers.size() + ports_out.size() + ports_in.size() + partners.size();
    }
};

// Trade piles per market or port: five, as the economy's churn takes buildings of six piles for its own.
inline constexpr std::size_t TRADE_PILES = 5;

// A finished market or port with its trade piles in the row above it; its door is the cell below.
inline std::uint32_t add_trader(sim::World& w, std::uint8_t kind, std::uint8_t player, sim::grid::Pos at) {
    sim::Building b;
    b.id = w.new_id();
    b.kind = kind;
    b.player = player;
    b.pos = at;
    b.done = true;
    const auto cell = [&](std::size_t i) {
        return sim::grid::Pos{static_cast<std::uint16_t>(at.x - 3 + i), static_cast<std::uint16_t>(at.y - 1)};
    };
    for (std::size_t i = 0; i < TRADE_PILES; ++i) {
        sim::Pile p;
        p.cell = cell(i);
        p.trade = true;
        b.piles.push_back(p);
    }
    w.buildings.push_back(std::move(b));
    return w.buildings.back().id;
}

// The sender's source: a building 3 rows above it whose output pile of the good is kept full.
inline std::uint32_t add_source(sim::World& w, std::uint32_t sender, std::uint8_t good) {
    const sim::Building& to = *w.building(sender);
    sim::Building b;
    b.id = w.new_id();
    b.kind = TRADE_SOURCE;
    b.player = to.player;
    b.pos = {static_cast<std::uint16_t>(to.pos.x + 1), static_cast<std::uint16_t>(to.pos.y - 3)};
    b.done = true;
    sim::Pile p;
    p.cell = {b.pos.x, static_cast<std::uint16_t>(b.pos.y - 1)};
    p.good = good;
    p.amount = 8;
    b.piles.push_back(p);
    w.buildings.push_back(std::move(b));
    return w.buildings.back().id;
}

// Needs rules with `add_trade_rules`, a donkey kind and carts, and the seas the layout's ports reach (made
// before: the water map is made once).
inline Trading add_trade(sim::World& w, const TradeLayout& layout) {
    namespace kind = sim::vehicle_kind;
    Trading t;
    for (std::uint8_t p = 0; p < 4; ++p) {
        for (std::uint16_t k = 0; k < layout.market_pairs; ++k) {
            const auto row = static_cast<std::int32_t>(layout.market_row + 8 * (k / 10));
            const sim::grid::Pos from = at_quarter(p, 4 + 12 * (k % 10), row);
            const sim::grid::Pos to = at_quarter(p, 4 + 12 * ((k + 5) % 10), row + 4);
            t.senders.push_back(add_trader(w, MARKET, p, from));
            t.receivers.push_back(add_trader(w, MARKET, p, to));
        }
        for (std::uint16_t k = 0; k < layout.port_pairs[p]; ++k) {
            const sim::grid::Pos from = at_quarter(p, 3 + 12 * k, layout.port_rows[p]);
            const sim::grid::Pos to = at_quarter(p, 63 + 12 * k, layout.port_rows[p]);
            t.ports_out.push_back(add_trader(w, PORT, p, from));
            t.ports_in.push_back(add_trader(w, PORT, p, to));
            w.add_vehicle(kind::TRADE_SHIP, p, static_cast<std::uint16_t>(from.x + 2),
                          static_cast<std::uint16_t>(from.y + 3));
        }
        for (std::uint16_t k = 0; k < layout.donkeys; ++k) {
            const sim::grid::Pos at =
                at_quarter(p, 5 + 12 * (k % 10), layout.market_row + 2 + 8 * ((k / 10) % 2));
            w.add_vesker(w.rules->donkey_kind, p, at.x, at.y);
        }
        for (std::uint16_t k = 0; k < layout.carriers; ++k) {
            const sim::grid::Pos at =
                at_quarter(p, 7 + 12 * (k % 10), layout.market_row + 2 + 8 * ((k / 10) % 2));
            w.add_vesker(w.rules->carrier_kind, p, at.x, at.y);
        }
        for (std::uint16_t k = 0; k < layout.carts; ++k) {
            const sim::grid::Pos at = at_quarter(p, 8 + 12 * (k % 10), layout.market_row - 3 + k / 10);
            const std::uint32_t cart = w.add_vehicle(kind::CART, p, at.x, at.y);
            sim::Vesker& donkey = *w.vesker(w.add_vesker(w.rules->donkey_kind, p, at.x, at.y));
            donkey.visible = false;
            donkey.task =
                sim::task::Haul{.state = PULLING, .source = 0, .target = cart, .baskets = {}, .phase = 0};
            w.vehicles[*w.vehicle_index(cart)].donkey = donkey.id;
        }
    }
    for (std::uint8_t pair = 0; pair < layout.partner_pairs && pair < 2; ++pair) {
        const auto even = static_cast<std::uint8_t>(2 * pair), odd = static_cast<std::uint8_t>(even + 1);
        t.partners.push_back(add_trader(w, MARKET, even, at_quarter(even, 118, layout.partner_row)));
        t.partners.push_back(add_trader(w, MARKET, odd, at_quarter(odd, 8, layout.partner_row)));
    }
    // The players carry the traded goods before all others but those they ranked already.
    for (std::uint8_t p = 0; p < 4; ++p) {
        const std::vector<std::uint8_t>& rank = w.players[p].transport_rank;
        std::vector<std::uint8_t> order;
        for (std::uint8_t r = 0; r < 255; ++r)
            for (std::size_t g = 0; g < rank.size(); ++g)
                if (rank[g] == r) order.push_back(static_cast<std::uint8_t>(g));
        for (const std::uint8_t g : {CART_GOOD, DONKEY_GOOD, SHIP_GOOD, PARCEL_GOODS[0], PARCEL_GOODS[1]})
            order.push_back(g);
        w.set_transport_order(p, order);
    }
    // Ports are staffed.
    for (const auto& list : {t.ports_out, t.ports_in})
        for (const std::uint32_t id : list)
            staff(w, *w.building(id), PORTER);
    // The players' commands, and the sources.
    for (std::size_t k = 0; k < t.senders.size(); ++k) {
        w.set_trade_target(t.senders[k], t.receivers[k]);
        w.change_trade_amount(t.senders[k], CART_GOOD, CART_ORDER);
        w.set_trade_target(t.receivers[k], t.senders[k]);
        w.change_trade_amount(t.receivers[k], DONKEY_GOOD, DONKEY_ORDER);
        t.sources.push_back(add_source(w, t.senders[k], CART_GOOD));
        t.sources.push_back(add_source(w, t.receivers[k], DONKEY_GOOD));
    }
    for (std::size_t k = 0; k < t.ports_out.size(); ++k) {
        w.set_trade_target(t.ports_out[k], t.ports_in[k]);
        w.change_trade_amount(t.ports_out[k], SHIP_GOOD, SHIP_ORDER);
        t.sources.push_back(add_source(w, t.ports_out[k], SHIP_GOOD));
    }
    for (std::size_t k = 0; k < t.partners.size(); ++k) {
        // A stage steps 0, 4 (wanted), 8 (offered).
        const std::uint8_t own = PARCEL_GOODS[k % 2], theirs = PARCEL_GOODS[1 - k % 2];
        t.sources.push_back(add_source(w, t.partners[k], own));
        w.cycle_trade_stage(t.partners[k], own);
        w.cycle_trade_stage(t.partners[k], own);
        w.cycle_trade_stage(t.partners[k], theirs);
        const auto player = w.building(t.partners[k])->player;
        w.set_trade_partner(player, static_cast<std::uint8_t>(player ^ 1), true);
    }
    return t;
}

namespace detail {

// Uses up what has arrived of the good in the building's received piles; gives how much.
inline std::uint64_t use_received(sim::World& w, std::uint32_t id, std::uint8_t good) {
    sim::Building* b = w.building(id);
    if (!b) return 0;
    std::uint64_t used = 0;
    for (sim::Pile& p : b->piles)
        if (p.trade && p.state == RECEIVED && p.good == good && p.amount > p.reserved) {
            used += p.amount - p.reserved;
            p.amount = p.reserved;
        }
    return used;
}

// The player orders again once the last order's goods have all arrived and been loaded.
inline void renew(sim::World& w, std::uint32_t id, std::uint8_t good, std::int8_t order) {
    const sim::Building* b = w.building(id);
    if (b && b->trade && b->trade->amount[good] == 0 && b->trade->rest[good] == 0)
        w.change_trade_amount(id, good, order);
}

}  // namespace detail

// What the players and the users of the goods do each tick: the sources make the trade goods, the receiving
// buildings use up what arrived, and the orders are renewed.
inline void use_trade(sim::World& w, Trading& t) {
    for (const std::uint32_t id : t.sources)
        if (sim::Building* b = w.building(id))
            for (sim::Pile& p : b->piles)
                if (p.amount < 8) ++p.amount;
    for (std::size_t k = 0; k < t.senders.size(); ++k) {
        t.arrived.cart += detail::use_received(w, t.receivers[k], CART_GOOD);
        t.arrived.donkey += detail::use_received(w, t.senders[k], DONKEY_GOOD);
        detail::renew(w, t.senders[k], CART_GOOD, CART_ORDER);
        detail::renew(w, t.receivers[k], DONKEY_GOOD, DONKEY_ORDER);
    }
    for (std::size_t k = 0; k < t.ports_out.size(); ++k) {
        t.arrived.ship += detail::use_received(w, t.ports_in[k], SHIP_GOOD);
        detail::renew(w, t.ports_out[k], SHIP_GOOD, SHIP_ORDER);
    }
    for (std::size_t k = 0; k < t.partners.size(); ++k)
        t.arrived.exchanged += detail::use_received(w, t.partners[k], PARCEL_GOODS[1 - k % 2]);
}

// Which kinds of transport have been seen carrying goods of the trade: a donkey and a cart on their way to
// a market, a ship on its way to a port, and a transport bringing a partner's parcel back.
struct TradeSeen {
    bool donkey = false, cart = false, ship = false, exchange = false;

    bool all() const { return donkey && cart && ship && exchange; }
    void look(const sim::World& w) {
        for (const sim::Vesker& v : w.veskers)
            if (const auto* h = std::get_if<sim::task::Haul>(&v.task); h && h->state == TO_TARGET) {
                const bool loaded = h->baskets[0].second + h->baskets[1].second > 0;
                donkey |= loaded && h->phase == 0;
                exchange |= loaded && h->phase == RETURN_LEG;
            }
        for (const sim::Vehicle& v : w.vehicles) {
            if (v.load() == 0 || v.state != TO_TARGET) continue;
            cart |= v.kind == sim::vehicle_kind::CART && v.phase == 0;
            ship |= v.kind == sim::vehicle_kind::TRADE_SHIP && v.phase == 0;
            exchange |= v.phase == RETURN_LEG;
        }
    }
    // The first kind not seen, for the benchmark's error.
    const char* missing() const {
        return !donkey ? "donkey" : !cart ? "cart" : !ship ? "ship" : !exchange ? "exchange" : "";
    }
};

// Runs `tick` (what the players do, then the world's tick) at least `least` times and on until every kind of
// trade transport has carried goods. When one never does, the benchmark is skipped with the reason: it would
// time idle trade.
template <class Tick>
bool run_until_trading(benchmark::State& state, sim::World& w, int least, Tick&& tick) {
    TradeSeen seen;
    for (int t = 0; t < least || (!seen.all() && t < 6000); ++t) {
        tick();
        seen.look(w);
    }
    if (seen.all()) return true;
    const std::string why =
        std::string("no ") + seen.missing() + " has carried trade goods: the benchmark would time idle trade";
    state.SkipWithError(why.c_str());
    return false;
}

// The goods that arrived by each route since `before`, as the benchmark's counters.
inline void count_routes(benchmark::State& state, const Trading::Routes& now, const Trading::Routes& before) {
    state.counters["cart_route"] = static_cast<double>(now.cart - before.cart);
    state.counters["donkey_route"] = static_cast<double>(now.donkey - before.donkey);
    state.counters["by_ship"] = static_cast<double>(now.ship - before.ship);
    state.counters["exchanged"] = static_cast<double>(now.exchanged - before.exchanged);
}

}  // namespace qx::bench
