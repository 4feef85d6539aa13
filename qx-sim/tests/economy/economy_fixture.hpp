#pragma once

// Small worlds for the carrier and dispatch tests: ASCII maps whose land belongs to player 0, buildings
// with hand-made piles, stacks and carriers.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "movement/walk_fixture.hpp"
#include "qx/sim/economy/promises.hpp"
#include "qx/sim/world.hpp"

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

// Closes a pocket of the land around `centre` with a ring of blocked cells (as trees block them) at hex
// distance `radius`, all but the ring's top cell, which stays open ground given to `gap_owner`. Through a gap
// of nobody's land the pocket shares its region with the rest of the map, and the ring's cells join it to the
// owner's land, but carriers keeping to that land can neither walk in nor out; through a gap of the owner's
// land they can.
inline void close_pocket(World& w, grid::Pos centre, std::uint32_t radius, std::uint8_t gap_owner) {
    for (std::uint16_t y = 0; y < w.grid.size; ++y)
        for (std::uint16_t x = 0; x < w.grid.size; ++x) {
            if (grid::distance(centre, {x, y}) != radius) continue;
            const std::size_t i = w.grid.index(x, y);
            if (x == centre.x && y + radius == centre.y) {
                w.territory[i] = gap_owner;
                ++w.territory_version;
            } else {
                w.set_blocked(i, true);
            }
        }
    w.update_regions();
}

// ---- a closed economy over many ticks ----

// Two islands, four players (two per island, each on its own land), stacks, input and storage piles and
// carriers; no production, so no good may appear or vanish.
inline World closed_economy(std::uint32_t seed, std::shared_ptr<EconomyRules> rules = nullptr) {
    constexpr std::uint16_t SIZE = 40;
    std::mt19937 rng(seed);
    std::vector<std::string> rows(SIZE, std::string(SIZE, '.'));
    for (auto& r : rows)
        r[19] = r[20] = '#';
    World w = economy_world(rows, std::move(rules));
    w.players.resize(4);
    for (std::uint16_t y = 0; y < SIZE; ++y)
        for (std::uint16_t x = 0; x < SIZE; ++x)
            w.territory[w.grid.index(x, y)] =
                static_cast<std::uint8_t>((x >= 20 ? 2 : 0) + (y >= 20 ? 1 : 0));
    auto cell_of = [&](std::uint8_t p) {
        const auto x0 = static_cast<std::uint16_t>(p >= 2 ? 22 : 1);
        const auto y0 = static_cast<std::uint16_t>(p % 2 ? 21 : 1);
        return grid::Pos{static_cast<std::uint16_t>(x0 + rng() % 16),
                         static_cast<std::uint16_t>(y0 + rng() % 17)};
    };
    // Draws into named values: the order of a call's arguments is the compiler's choice.
    const auto draw = [&](std::uint32_t n) { return static_cast<std::uint8_t>(rng() % n); };
    for (std::uint8_t p = 0; p < 4; ++p) {
        for (int k = 0; k < 8; ++k) {
            const grid::Pos at = cell_of(p);
            const auto amount = static_cast<std::uint8_t>(1 + draw(8));
            const std::uint8_t good = draw(3);
            w.add_stack(good, amount, at, p);
        }
        for (int k = 0; k < 3; ++k) {
            const std::uint8_t in_amount = draw(4);
            const std::uint8_t in_good = draw(3);
            const grid::Pos in_cell = cell_of(p);
            const grid::Pos store_cell = cell_of(p);
            const std::uint8_t out_amount = draw(3);
            const grid::Pos out_cell = cell_of(p);
            std::vector<Pile> piles{input_pile(in_cell, in_good, in_amount), storage_pile(store_cell),
                                    output_pile(out_cell, 2, out_amount)};
            const auto kind = static_cast<std::uint8_t>(1 + draw(2));
            add_building(w, cell_of(p), piles, kind, p);
        }
        for (int k = 0; k < 5; ++k)
            add_carrier(w, cell_of(p), p);
    }
    return w;
}

// Goods on the ground, in piles and carried.
inline std::uint64_t goods_total(const World& w) {
    std::uint64_t total = 0;
    for (const Stack& s : w.stacks)
        total += s.amount;
    for (const Building& b : w.buildings)
        for (const Pile& p : b.piles)
            total += p.amount;
    for (const Vesker& v : w.veskers)
        total += v.carrying ? 1 : 0;
    return total;
}

// Every promise counter equals the number of errands that made it.
inline ::testing::AssertionResult promises_match_errands(const World& w) {
    std::map<std::uint32_t, int> stack_pickups;
    std::map<std::pair<std::uint32_t, std::uint8_t>, int> pickups, deliveries, site_deliveries;
    const auto count_delivery = [&](const Dest& d) {
        if (const auto* p = std::get_if<dest::Pile>(&d)) ++deliveries[{p->building, p->pile}];
        if (const auto* s = std::get_if<dest::Site>(&d)) ++site_deliveries[{s->building, s->slot}];
    };
    const auto count_pickup = [&](const Source& src) {
        if (const auto* s = std::get_if<source::Stack>(&src)) ++stack_pickups[s->stack];
        if (const auto* p = std::get_if<source::Pile>(&src)) ++pickups[{p->building, p->pile}];
    };
    for (const Vesker& v : w.veskers) {
        if (const auto* f = std::get_if<task::Fetch>(&v.task)) {
            count_pickup(f->src);
            count_delivery(f->dst);
        } else if (const auto* d = std::get_if<task::Deliver>(&v.task)) {
            count_delivery(d->dst);
        } else if (const auto* g = std::get_if<task::GetTool>(&v.task)) {
            count_pickup(g->src);
        } else if (const auto* st = std::get_if<task::Steal>(&v.task); st && st->src) {
            count_pickup(*st->src);
        }
    }
    for (const Stack& s : w.stacks)
        if (s.reserved != stack_pickups[s.id])
            return ::testing::AssertionFailure() << "stack " << s.id << " reserved " << int{s.reserved};
    for (const Building& b : w.buildings) {
        for (std::uint8_t slot = 0; b.site && slot < 3; ++slot)
            if (b.site->incoming[slot] != site_deliveries[{b.id, slot}])
                return ::testing::AssertionFailure() << "site " << b.id << " slot " << int{slot}
                                                     << ": incoming " << int{b.site->incoming[slot]};
        for (std::size_t i = 0; i < b.piles.size(); ++i) {
            Pile p = b.piles[i];
            const std::pair key{b.id, static_cast<std::uint8_t>(i)};
            const int want_pickups = pickups[key];
            const int want_deliveries = deliveries[key];
            const std::uint8_t got_pickups = promised_pickups(p);
            const std::uint8_t* got_deliveries = promised_deliveries(p);
            const bool shared = got_deliveries == &promised_pickups(p);
            const int expect_pickups = shared ? want_pickups + want_deliveries : want_pickups;
            if (got_pickups != expect_pickups ||
                (got_deliveries && !shared && *got_deliveries != want_deliveries) ||
                (!got_deliveries && want_deliveries != 0))
                return ::testing::AssertionFailure()
                       << "building " << b.id << " pile " << i << ": pickups " << int{got_pickups} << " for "
                       << want_pickups << ", deliveries for " << want_deliveries;
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace qx::sim::testing
