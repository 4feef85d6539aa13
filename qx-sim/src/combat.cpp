// Combat: the fight step of a unit with the task `Fight`.

#include "qx/sim/world.hpp"

namespace qx::sim {

// Least behaviour for now: the unit stands in its `Fight` task.
void World::fight_tick(std::size_t /*vesker*/) {}

}  // namespace qx::sim
