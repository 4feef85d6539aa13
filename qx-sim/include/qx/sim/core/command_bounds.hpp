#pragma once

// What a command from another player's machine may carry, for the side that relays it: the world takes any
// command, a host refuses one that lists more than any player sends.

#include <cstddef>
#include <variant>

#include "qx/sim/core/command.hpp"

namespace qx::sim {

// The most entries a command from another peer may list; a longer one is refused whole.
inline constexpr std::size_t COMMAND_LIST_LIMIT = 500;

// The entries of the lists the command carries: veskers and vehicles together, units, goods, weights.
inline std::size_t listed(const Command& command) {
    return std::visit(
        [](const auto& c) {
            std::size_t n = 0;
            if constexpr (requires { c.veskers; }) n += c.veskers.size();
            if constexpr (requires { c.vehicles; }) n += c.vehicles.size();
            if constexpr (requires { c.units; }) n += c.units.size();
            if constexpr (requires { c.goods; }) n += c.goods.size();
            if constexpr (requires { c.weights; }) n += c.weights.size();
            return n;
        },
        static_cast<const Command::variant&>(command));
}

}  // namespace qx::sim
