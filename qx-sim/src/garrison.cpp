// Garrisons: a soldier reaching the building it was called to.

#include "qx/sim/world.hpp"

namespace qx::sim {

// Least behaviour for now: the soldier is no longer counted as coming and stays outside, idle.
void World::arrive_garrison(std::size_t vesker, std::size_t building) {
    if (building < buildings.size() && buildings[building].soldiers_incoming > 0)
        --buildings[building].soldiers_incoming;
    veskers.at(vesker).task = task::Idle{};
}

}  // namespace qx::sim
