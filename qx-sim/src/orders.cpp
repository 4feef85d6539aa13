// Production and soldier orders.

#include "qx/sim/orders.hpp"

#include "qx/sim/rules.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

Orders Orders::make(const Rules& rules, std::uint8_t race) {
    Orders orders;
    orders.weapons.assign(rules.weapons_of(race).size(), 0);
    orders.tools.assign(rules.tools_of(race).size(), 0);
    return orders;
}

// Least behaviour for now: the recruit stays a free unit; the errand ends as if given up.
void World::arrive_enlist(std::size_t vesker, const task::Enlist& /*errand*/) {
    give_up(vesker);
}

}  // namespace qx::sim
