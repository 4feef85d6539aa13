// The trade driver: one trade step of each of 200 markets and ports on the economy world (2,000 units,
// 240 buildings, 2,000 stacks) while donkeys, carts and ships carry their goods, with parcels exchanged
// between partners.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "qx/sim/world.hpp"
#include "qx/testkit/economy256.hpp"
#include "qx/testkit/fixtures.hpp"
#include "trade_economy.hpp"

namespace {

using qx::sim::World;

struct TradeBenchRules : qx::testkit::EconomyKitRules {
    static constexpr std::uint8_t DONKEY = 31;
    TradeBenchRules() {
        donkey_kind = DONKEY;
        set_vehicle(0, qx::sim::vehicle_kind::CART, 100, 2, 1);
        qx::bench::add_trade_rules(*this);
    }
};

// Per player 20 market pairs, 80 donkeys, 40 carriers by the markets and 8 carts; 5 port pairs for players 0
// and 1, 4 for players 2 and 3; two partner pairs: 200 trading buildings. A sea runs across the map between
// the top and the bottom quarters, in the rows the economy world leaves free.
constexpr qx::bench::TradeLayout TRADE200{.market_pairs = 20,
                                          .market_row = 74,
                                          .port_pairs = {5, 5, 4, 4},
                                          .port_rows = {121, 121, 5, 5},
                                          .partner_pairs = 2,
                                          .partner_row = 70,
                                          .donkeys = 80,
                                          .carriers = 40,
                                          .carts = 8};

void BM_TradeTick_Buildings200(benchmark::State& state) {
    World w = qx::testkit::economy256();
    w.rules = std::make_shared<TradeBenchRules>();
    // The sea: the quarters' last and first four rows, where the economy world puts nothing.
    for (std::uint16_t y = 124; y < 132; ++y)
        for (std::uint16_t x = 0; x < qx::testkit::ECONOMY256_SIDE; ++x) {
            const std::size_t c = w.grid.index(x, y);
            w.grid.ground[c] = 2;
            w.blocked[c] = true;
        }
    w.update_regions();
    w.water();
    qx::bench::Trading trade = qx::bench::add_trade(w, TRADE200);
    qx::testkit::TestRng rng(7);
    const auto run = [&](int ticks) {
        for (int t = 0; t < ticks; ++t) {
            qx::testkit::economy_churn(w, rng);
            qx::bench::use_trade(w, trade);
            w.step();
        }
    };
    if (!qx::bench::run_until_trading(state, w, 400, [&] { run(1); })) return;
    const qx::bench::Trading::Routes arrived = trade.arrived;
    for (auto _ : state) {
        // Between the timed passes the world runs on as the tick would, so transports keep moving.
        state.PauseTiming();
        run(14);
        for (qx::sim::Building& b : w.buildings)
            if (b.trade) b.trade->next = w.tick;
        state.ResumeTiming();
        w.tick_trade();
    }
    state.counters["buildings"] = static_cast<double>(trade.buildings());
    qx::bench::count_routes(state, trade.arrived, arrived);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(trade.buildings()));
}
BENCHMARK(BM_TradeTick_Buildings200)->Unit(benchmark::kMicrosecond);

}  // namespace
