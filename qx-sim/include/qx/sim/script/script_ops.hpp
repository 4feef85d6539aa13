#pragma once

// What the map-script queries need of the rule tables alone; the queries and actions themselves are
// `World` members (world.hpp).

#include <cstdint>
#include <optional>

#include "qx/sim/core/rules.hpp"

namespace qx::sim::script {

// A soldier kind's level (0 to 2), from its name; none for kinds that are no soldiers, are leaders (class 5) or
// have no name.
std::optional<std::uint8_t> soldier_level(const Rules& rules, std::uint8_t kind);

}  // namespace qx::sim::script
