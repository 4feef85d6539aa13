#pragma once

// The economy world of the dispatch and economy-tick benchmarks and of their tests: 256 x 256 land, four
// players each owning one quarter, per player 60 finished buildings (four input piles, one output pile and
// one storage pile each), 500 goods stacks and 500 units (half carriers, half free units). Goods keep
// flowing when `economy_churn` stands in for production before each tick: it puts goods on output piles and
// uses goods up from input piles.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "qx/sim/world.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace qx::testkit {

inline constexpr std::uint16_t ECONOMY256_SIDE = 256;
inline constexpr std::uint8_t ECONOMY256_GOODS = 8;
inline constexpr std::uint8_t ECONOMY256_CARRIER = 1;
inline constexpr std::uint8_t ECONOMY256_FREE = 2;

// Rule tables naming the carrier and free kinds.
struct EconomyKitRules : SimRules {
    EconomyKitRules() {
        carrier_kind = ECONOMY256_CARRIER;
        free_kind = ECONOMY256_FREE;
    }
};

struct Economy256Counts {
    std::uint16_t buildings = 60;  // per player
    std::uint16_t stacks = 500;    // per player
    std::uint16_t units = 500;     // per player
};

inline sim::World economy256(std::uint64_t seed = 1, Economy256Counts counts = {}) {
    constexpr std::uint16_t HALF = ECONOMY256_SIDE / 2;
    sim::World w = sim_world(ECONOMY256_SIDE, 4);
    w.rules = std::make_shared<EconomyKitRules>();
    w.update_regions();
    for (std::uint16_t y = 0; y < ECONOMY256_SIDE; ++y)
        for (std::uint16_t x = 0; x < ECONOMY256_SIDE; ++x)
            w.territory[w.grid.index(x, y)] =
                static_cast<std::uint8_t>((x >= HALF ? 1 : 0) + (y >= HALF ? 2 : 0));
    TestRng rng(seed);
    const auto good = [&] { return static_cast<std::uint8_t>(rng.below(ECONOMY256_GOODS)); };
    for (std::uint8_t p = 0; p < 4; ++p) {
        const auto x0 = static_cast<std::uint16_t>(p % 2 ? HALF : 0);
        const auto y0 = static_cast<std::uint16_t>(p / 2 ? HALF : 0);
        const auto cell = [&] {
            return sim::grid::Pos{static_cast<std::uint16_t>(x0 + 4 + rng.below(HALF - 8)),
                                  static_cast<std::uint16_t>(y0 + 4 + rng.below(HALF - 8))};
        };
        w.players[p].start = {static_cast<std::uint16_t>(x0 + HALF / 2),
                              static_cast<std::uint16_t>(y0 + HALF / 2)};
        // Buildings on a grid 12 cells apart, their piles below them.
        for (std::uint16_t k = 0; k < counts.buildings; ++k) {
            sim::Building b;
            b.id = w.new_id();
            b.kind = static_cast<std::uint8_t>(1 + k % 4);
            b.player = p;
            b.done = true;
            b.pos = {static_cast<std::uint16_t>(x0 + 8 + (k % 10) * 12),
                     static_cast<std::uint16_t>(y0 + 6 + (k / 10) * 12 % (HALF - 12))};
            for (std::uint16_t i = 0; i < 6; ++i) {
                sim::Pile pile;
                pile.cell = {static_cast<std::uint16_t>(b.pos.x - 3 + i),
                             static_cast<std::uint16_t>(b.pos.y + 2)};
                pile.good = good();
                pile.input = i < 4;
                pile.storage = i == 5;
                if (pile.storage) pile.good = 0;
                pile.amount = static_cast<std::uint8_t>(pile.storage ? 0 : rng.below(4));
                b.piles.push_back(pile);
            }
            w.buildings.push_back(std::move(b));
        }
        // Draws into named values: the order of a call's arguments is the compiler's choice.
        for (std::uint16_t k = 0; k < counts.stacks; ++k) {
            const sim::grid::Pos at = cell();
            const auto amount = static_cast<std::uint8_t>(1 + rng.below(8));
            const std::uint8_t g = good();
            w.add_stack(g, amount, at, p);
        }
        for (std::uint16_t k = 0; k < counts.units; ++k) {
            const auto at = cell();
            w.add_vesker(k % 2 ? ECONOMY256_FREE : ECONOMY256_CARRIER, p, at.x, at.y);
        }
    }
    return w;
}

// Production and consumption in place of the work programs: `count` random buildings each put one good on
// their output pile and use one up from a random input pile.
inline void economy_churn(sim::World& w, TestRng& rng, std::uint32_t count = 8) {
    if (w.buildings.empty()) return;
    for (std::uint32_t k = 0; k < count; ++k) {
        sim::Building& b = w.buildings[rng.below(static_cast<std::uint32_t>(w.buildings.size()))];
        if (b.piles.size() < 6) continue;
        if (b.piles[4].amount < 8) ++b.piles[4].amount;
        sim::Pile& in = b.piles[rng.below(4)];
        if (in.amount > in.incoming) --in.amount;
    }
}

}  // namespace qx::testkit
