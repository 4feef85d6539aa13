/*
 * Hands out one shared, default-built rule set, created on first use.
 */
#include "qx/sim/rules.hpp"

namespace qx::sim {

const SharedRules& Rules::none() noexcept {
    static const SharedRules empty = std::make_shared<const Rules>();
    return empty;
}

}  // namespace qx::sim
