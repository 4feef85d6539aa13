#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <vector>

namespace qx::sim {

// The trade state of a market or port. The per-good arrays are indexed by good.
struct Trade {
    std::uint32_t dest = 0;
    std::vector<std::uint8_t> amount{};
    std::vector<std::uint8_t> rest{};
    std::vector<bool> traded{};
    std::uint32_t loading = 0;
    std::uint32_t unloading = 0;
    std::array<std::uint32_t, 2> ship_berth{};
    std::array<std::uint32_t, 2> cart_berth{};
    // Donkeys on their way: (vesker id, 2, 1 on a partner exchange else 0).
    std::vector<std::tuple<std::uint32_t, std::uint8_t, std::uint8_t>> transports{};
    std::uint64_t next = 0;
    std::uint32_t second = 0;
    std::vector<std::uint8_t> stage{};
    std::vector<std::uint8_t> amount2{};
    std::vector<std::uint8_t> rest2{};

    // Per-good arrays of `len` goods, everything else empty or 0.
    static Trade make(std::size_t len) {
        Trade t;
        t.amount.assign(len, 0);
        t.rest.assign(len, 0);
        t.traded.assign(len, false);
        t.stage.assign(len, 0);
        t.amount2.assign(len, 0);
        t.rest2.assign(len, 0);
        return t;
    }

    bool operator==(const Trade&) const = default;
};

// The number of goods the per-good arrays of a building's trade state cover.
inline constexpr std::size_t TRADE_GOODS = 64;

}  // namespace qx::sim
