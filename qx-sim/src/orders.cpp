// Production and soldier orders.

#include "qx/sim/orders.hpp"

#include "qx/sim/rule_view.hpp"

namespace qx::sim {

Orders Orders::make(const RuleView& rules, std::uint8_t race) {
    Orders orders;
    orders.weapons.assign(rules.weapon_products(race).size(), 0);
    orders.tools.assign(rules.tool_products(race).size(), 0);
    return orders;
}

}  // namespace qx::sim
