#pragma once

// A player's standing production and soldier orders.

#include <array>
#include <cstdint>
#include <vector>

namespace qx::sim {

struct Rules;

// Production and soldier orders of a player. An order count is 0..100; 100 is an order without end that is
// never counted down.
struct Orders {
    // Per product of the race's weapon list, in that list's order.
    std::vector<std::uint8_t> weapons{};
    // Per product of the race's tool list.
    std::vector<std::uint8_t> tools{};
    // Per recruit slot 0..9.
    std::array<std::uint8_t, 10> soldiers{};
    // The weapon smith works to `ratio` when no weapon is ordered (saved as "auto").
    bool auto_ = true;
    // Wanted share in percent of weapon products 0..3.
    std::array<std::uint8_t, 4> ratio{50, 50, 0, 0};
    // Weapons of products 0..3 made while working to the ratio.
    std::array<std::uint32_t, 4> made{};

    // A new player's orders: nothing ordered, one count per product of the race's lists.
    static Orders make(const Rules& rules, std::uint8_t race);

    bool operator==(const Orders&) const = default;
};

}  // namespace qx::sim
