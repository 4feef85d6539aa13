// Specialists and thieves: the explorers' spots and the steps their countdowns lead to.

#include "qx/sim/world.hpp"

namespace qx::sim {

// Least behaviour for now: no spot is chosen; the explorer's next arrival runs its step.
void World::find_spot(std::size_t /*vesker*/) {}

// Least behaviour for now: the errand ends as if given up (task `Idle`).
void World::explore_step(std::size_t vesker) {
    give_up(vesker);
}

}  // namespace qx::sim
