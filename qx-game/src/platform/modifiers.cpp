/*
 * Reports modifier flags as a constant 0, whatever is held.
 */
#include "qx/game/platform/modifiers.hpp"

namespace qx::game::platform {

std::uint64_t modifier_flags() {
    return 0;
}

}  // namespace qx::game::platform
