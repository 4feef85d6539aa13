// Supplying war machines: the pickup and the delivery of a supplying unit.

#include "qx/sim/world.hpp"

namespace qx::sim {

// Least behaviour for now: the errand ends as if given up (promises released or goods dropped, task `Idle`).
void World::arrive_supply(std::size_t vesker) {
    give_up(vesker);
}

}  // namespace qx::sim
