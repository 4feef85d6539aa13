#pragma once

#include <cstdint>
#include <optional>

#include "qx/sim/world.hpp"

namespace qx::game::cargo {

// A vehicle no yard is still building and no material is missing for.
bool finished(const sim::Vehicle& vehicle);

// The player's finished vehicle nearest to the cell within `distance`, ties to the lower id.
std::optional<std::uint32_t> vehicle_at(const sim::World& world, std::uint8_t player, std::uint16_t x,
                                        std::uint16_t y, std::uint32_t distance);

}  // namespace qx::game::cargo
