#pragma once

// Small worlds for the freight and trade-partner tests: markets and ports of hand-made rule types, trade
// piles in given states, carts with their donkeys, ships on a sea beside a land strip, and a goods ledger
// that counts baskets and holds.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qx/sim/world.hpp"
#include "transport/vehicle_fixture.hpp"

namespace qx::sim::testing {

// Building kinds of race 0 that trade, and one that does not.
inline constexpr std::uint8_t MARKET = 20, PORT = 21, HUT = 22;
inline constexpr std::uint8_t SHIP = vehicle_kind::TRADE_SHIP;
// Trade pile states.
inline constexpr std::uint8_t FREE = 0, OUTGOING = 1, RECEIVED = 2, PARCEL = 3, SET_ASIDE = 4, KEPT = 5;

struct TradeRules : VehicleRules {
    TradeRules() {
        add_building(0, MARKET).trade_kind = 0;
        BuildingRule& port = add_building(0, PORT);
        port.trade_kind = 1;
        port.water_point = grid::Offset{3, 0};
        add_building(0, HUT);
    }
};

// Land in the first `shore` columns, water beyond; `wall` rows of land across the water part it into seas.
inline std::vector<std::string> coast(std::size_t size, std::size_t shore,
                                      std::vector<std::size_t> walls = {}) {
    std::vector<std::string> rows(size, std::string(size, '#'));
    for (std::string& r : rows)
        r.replace(0, shore, std::string(shore, '.'));
    for (const std::size_t y : walls)
        rows[y] = std::string(size, '.');
    return rows;
}

inline World trade_world(const std::vector<std::string>& rows, std::size_t players = 2) {
    auto rules = std::make_shared<TradeRules>();
    World w = economy_world(rows, rules);
    w.players.resize(players);
    return w;
}

// A finished trading building of the kind with its trade state made; returns its index.
inline std::size_t trader(World& w, grid::Pos pos, std::vector<Pile> piles, std::uint8_t kind = MARKET,
                          std::uint8_t player = 0) {
    add_building(w, pos, std::move(piles), kind, player);
    const std::size_t b = w.buildings.size() - 1;
    w.trade_mut(b);
    return b;
}

inline Trade& trade_of(World& w, std::size_t b) {
    return *w.buildings.at(b).trade;
}

inline std::vector<Pile> free_piles(grid::Pos cell, std::size_t n) {
    return std::vector<Pile>(n, trade_pile(cell, 0, 0, FREE));
}

// A cart of the player with a harnessed donkey, idle at the cell; returns its index.
inline std::size_t harnessed_cart(World& w, grid::Pos at, std::uint8_t player = 0) {
    const std::size_t cart = put_vehicle(w, CART, at, player);
    w.vehicles[cart].hold.assign(hold_slots(CART), {0, 0});
    const std::uint32_t donkey = w.add_vesker(w.rules->donkey_kind, player, at.x, at.y);
    w.vesker(donkey)->visible = false;
    w.vesker(donkey)->task =
        task::Haul{.state = 5, .source = 0, .target = w.vehicles[cart].id, .baskets = {}, .phase = 0};
    w.vehicles[cart].donkey = donkey;
    return cart;
}

inline std::size_t ship_at(World& w, grid::Pos at, std::uint8_t player = 0) {
    const std::size_t ship = put_vehicle(w, SHIP, at, player);
    w.vehicles[ship].hold.assign(hold_slots(SHIP), {0, 0});
    return ship;
}

// Goods on the ground, in piles, carried, in donkeys' baskets and in vehicles' holds.
inline std::uint64_t trade_ledger(const World& w) {
    std::uint64_t total = goods_total(w);
    for (const Vesker& v : w.veskers)
        if (const auto* h = std::get_if<task::Haul>(&v.task))
            total += std::uint64_t{h->baskets[0].second} + h->baskets[1].second;
    for (const Vehicle& v : w.vehicles)
        total += v.load();
    return total;
}

// The goods of the kind in the building's piles.
inline std::uint32_t stock_of(const World& w, std::size_t b, std::uint8_t good) {
    std::uint32_t sum = 0;
    for (const Pile& p : w.buildings.at(b).piles)
        if (p.good == good) sum += p.amount;
    return sum;
}

}  // namespace qx::sim::testing
