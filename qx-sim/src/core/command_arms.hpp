#pragma once

// The arms of `World::apply` that are more than a check and one call (command.cpp dispatches to them): the
// unit orders (command_apply_units.cpp) and the vehicle orders (command_apply_vehicles.cpp).

#include <utility>

#include "qx/sim/core/command.hpp"

namespace qx::sim {

struct World;

namespace arms {

inline ApplyResult refuse(CommandError error) {
    return std::unexpected(std::move(error));
}

ApplyResult send_vehicles(World& w, const command::SendVehicles& c);
ApplyResult hold(World& w, const command::Hold& c);
ApplyResult convert_specialists(World& w, const command::ConvertSpecialists& c);
ApplyResult cast_spell(World& w, const command::CastSpell& c);

ApplyResult board(World& w, const command::Board& c);
ApplyResult unload_ferry(World& w, const command::UnloadFerry& c);
ApplyResult convert_cart(World& w, const command::ConvertCart& c);
ApplyResult found_rudidiment(World& w, const command::FoundRudidiment& c);
ApplyResult cancel_founding(World& w, const command::CancelFounding& c);

}  // namespace arms

}  // namespace qx::sim
