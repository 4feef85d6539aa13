#pragma once

// The rows of the tick in their fixed order, each marked whether its rule is built. Rows of domains that
// have not landed yet run their named operations with empty bodies; this table keeps them from passing for
// finished ones.

#include <cstdint>
#include <span>
#include <string_view>

namespace qx::sim {

// Game time: the simulation runs 845 ticks a minute of the clock the player sees, a tick of 71 ms.
inline constexpr std::uint64_t TICKS_PER_MINUTE = 845;
inline constexpr std::uint64_t TICKS_PER_HOUR = 60 * TICKS_PER_MINUTE;
inline constexpr std::uint64_t TICK_MILLISECONDS = 71;
// The rules count durations (spells, residences, the computer players' tunables) in whole seconds of 14
// ticks, the clock's second rounded down.
inline constexpr std::uint64_t TICKS_PER_SECOND = 14;

struct TickRow {
    std::uint8_t number = 0;
    std::string_view what;
    bool built = false;
};

std::span<const TickRow> tick_rows();

}  // namespace qx::sim
