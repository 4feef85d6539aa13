/*
 * Defines the rule records' special members and the one shared empty rule record.
 */
#include "qx/sim/core/rules.hpp"

namespace qx::sim {

QX_DEFAULT_SPECIAL_MEMBERS(BuildingRule)
QX_DEFAULT_SPECIAL_MEMBERS(Rules)

const SharedRules& Rules::none() noexcept {
    static const SharedRules empty = std::make_shared<const Rules>();
    return empty;
}

}  // namespace qx::sim
