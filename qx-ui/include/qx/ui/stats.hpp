#pragma once

#include <array>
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

// Text elements of screen 1 → figure.
using Roles = std::map<At, Stat>;

struct Values {
    std::array<std::uint32_t, 11> figures{};
    std::optional<std::string> text(Stat figure) const;
    bool operator==(const Values&) const = default;
};

Roles assign(const Screens& screens);
Values collect(const sim::World& world, std::uint8_t player);

}  // namespace qx::ui::stats
