// Ranches and donkeys.

#include "qx/sim/world.hpp"

namespace qx::sim {

// Least behaviour for now: the ranch's worker pauses and asks again later.
void World::ranch_tick(std::size_t worker, std::size_t /*building*/) {
    veskers.at(worker).wait = 30;
}

}  // namespace qx::sim
