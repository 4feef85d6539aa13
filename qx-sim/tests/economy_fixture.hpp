#pragma once

// Small worlds for the carrier and dispatch tests: ASCII maps whose land belongs to player 0, buildings
// with hand-made piles, stacks and carriers.

#include <memory>
#include <string>
#include <vector>

#include "qx/sim/world.hpp"
#include "walk_fixture.hpp"

namespace qx::sim::testing {

using EconomyRules = WalkRules;

inline std::vector<std::string> open_map(std::size_t size) {
    return std::vector<std::string>(size, std::string(size, '.'));
}

// Two land halves with a water column between them at x = `water`.
inline std::vector<std::string> islands_map(std::size_t size, std::size_t water) {
    std::vector<std::string> rows = open_map(size);
    for (auto& r : rows)
        r[water] = '#';
    return rows;
}

// Every cell of the map owned by `owner`.
inline World economy_world(const std::vector<std::string>& rows,
                           std::shared_ptr<EconomyRules> rules = nullptr, std::uint8_t owner = 0) {
    if (!rules) rules = std::make_shared<EconomyRules>();
    World w = ascii_world(rows, rules);
    std::fill(w.territory.begin(), w.territory.end(), owner);
    return w;
}

inline Pile output_pile(grid::Pos cell, std::uint8_t good, std::uint8_t amount = 0) {
    Pile p;
    p.cell = cell;
    p.good = good;
    p.amount = amount;
    return p;
}

inline Pile input_pile(grid::Pos cell, std::uint8_t good, std::uint8_t amount = 0) {
    Pile p = output_pile(cell, good, amount);
    p.input = true;
    return p;
}

inline Pile storage_pile(grid::Pos cell, std::uint8_t good = 0, std::uint8_t amount = 0) {
    Pile p = output_pile(cell, good, amount);
    p.storage = true;
    return p;
}

inline Pile trade_pile(grid::Pos cell, std::uint8_t good, std::uint8_t amount = 0, std::uint8_t state = 2) {
    Pile p = output_pile(cell, good, amount);
    p.trade = true;
    p.state = state;
    return p;
}

// A finished building of player 0 with the given piles; returns its id.
inline std::uint32_t add_building(World& w, grid::Pos pos, std::vector<Pile> piles, std::uint8_t kind = 1,
                                  std::uint8_t player = 0) {
    Building b;
    b.id = w.new_id();
    b.kind = kind;
    b.player = player;
    b.pos = pos;
    b.done = true;
    b.piles = std::move(piles);
    w.buildings.push_back(std::move(b));
    return w.buildings.back().id;
}

inline std::size_t add_carrier(World& w, grid::Pos at, std::uint8_t player = 0, std::uint8_t kind = 1) {
    return *w.vesker_index(w.add_vesker(kind, player, at.x, at.y));
}

inline Pile& pile_of(World& w, std::uint32_t building, std::size_t i) {
    return w.building(building)->piles.at(i);
}

// Walks until no unit has an errand left (at most `limit` ticks, walking only, so no dispatch interferes);
// false when some errand is still running.
inline bool run_errands(World& w, int limit = 400) {
    for (int t = 0; t < limit; ++t) {
        const bool busy = std::any_of(w.veskers.begin(), w.veskers.end(), [](const Vesker& v) {
            return v.task.is<task::Fetch>() || v.task.is<task::Deliver>();
        });
        if (!busy) return true;
        ++w.tick;
        w.walk_step();
    }
    return false;
}

}  // namespace qx::sim::testing
