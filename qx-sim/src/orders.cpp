// Production and soldier orders.

#include "qx/sim/orders.hpp"

#include "qx/sim/rules.hpp"

namespace qx::sim {

Orders Orders::make(const Rules& rules, std::uint8_t race) {
    Orders orders;
    orders.weapons.assign(rules.weapons_of(race).size(), 0);
    orders.tools.assign(rules.tools_of(race).size(), 0);
    return orders;
}

}  // namespace qx::sim
