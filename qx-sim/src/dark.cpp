// The dark tribe and the gardeners: healing, seeding and serving units.

#include "qx/sim/world.hpp"

namespace qx::sim {

// Least behaviour for now: no cell is chosen; the gardener's next arrival runs its step.
void World::find_heal_spot(std::size_t /*vesker*/) {}

// Least behaviour for now: the errand ends as if given up (task `Idle`).
void World::heal_step(std::size_t vesker) {
    give_up(vesker);
}

// Least behaviour for now: the errand ends as if given up (task `Idle`).
void World::seed_step(std::size_t vesker) {
    give_up(vesker);
}

// Least behaviour for now: the servant finds no building to serve and turns idle.
void World::serve_step(std::size_t vesker, std::size_t /*building*/) {
    dispatch_slave(vesker);
}

// Least behaviour for now: no building to serve is found; the servant turns idle.
bool World::dispatch_slave(std::size_t vesker) {
    veskers.at(vesker).task = task::Idle{};
    return false;
}

// Least behaviour for now: the mushroom farm's worker pauses and asks again later.
void World::farm_tick(std::size_t worker, std::size_t /*building*/) {
    veskers.at(worker).wait = 30;
}

}  // namespace qx::sim
