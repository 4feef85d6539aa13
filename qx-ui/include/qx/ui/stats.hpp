#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "qx/sim/world.hpp"
#include "qx/ui/gui.hpp"

// The statistics panel's figures on screen 1 beside their icons.
namespace qx::ui::stats {

// A figure by number (0 .. 10).
using Stat = std::uint8_t;
inline constexpr Stat BOARDS = 0;
inline constexpr Stat STONE = 1;
inline constexpr Stat GOLD_BARS = 2;
inline constexpr Stat WEAPONS = 3;
inline constexpr Stat FOOD = 4;
inline constexpr Stat CARRIERS = 5;
inline constexpr Stat BEDS = 6;
inline constexpr Stat SOLDIERS = 7;
inline constexpr Stat STRENGTH = 8;
inline constexpr Stat STRENGTH_SECOND = 9;
inline constexpr Stat MANA = 10;

// Text elements of screen 1 → figure.
using Roles = std::map<At, Stat>;

struct Values {
    std::array<std::uint32_t, 11> figures{};
    // Whether anything was counted for the figure; a figure without an entry shows 0.
    std::array<bool, 11> present{};
    // The figure as the panel shows it; the strength figures with a percent sign.
    std::optional<std::string> text(Stat figure) const;
    bool operator==(const Values&) const = default;
};

// Each text of screen 1 shows the figure of the nearest qualifying icon below or beside it.
Roles assign(const Screens& screens);
// The local player's figures.
Values collect(const sim::World& world, std::uint8_t player);

// The strength figure in percent from the summed strength values of the finished buildings.
std::uint32_t strength_percent(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::size_t players);
// The second strength figure: half of what the strength exceeds 100 %, plus 100.
std::uint32_t second_strength(std::uint32_t strength);

}  // namespace qx::ui::stats
