// Markets, ports and freight: the arrival of a donkey.

#include "qx/sim/world.hpp"

namespace qx::sim {

// Least behaviour for now: the errand ends as if given up (baskets dropped, task `Idle`).
void World::arrive_haul(std::size_t vesker) {
    give_up(vesker);
}

}  // namespace qx::sim
