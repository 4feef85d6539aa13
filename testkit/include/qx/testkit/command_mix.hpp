#pragma once

// A mix of player commands of every variant in turn, for the tests and benchmarks that drive the world's
// command application. Ids are drawn from the units, buildings and vehicles the world holds and one id that
// names nothing; player slots run to one past the last; cells lie on the map and just off it.

#include <cstdint>
#include <span>
#include <vector>

#include "qx/sim/core/command.hpp"
#include "qx/sim/world.hpp"

namespace qx::testkit {

// `kinds` are the vesker kinds the training targets name.
std::vector<sim::Command> command_mix(const sim::World& w, std::size_t count, std::uint64_t seed,
                                      std::span<const std::uint8_t> kinds);

}  // namespace qx::testkit
