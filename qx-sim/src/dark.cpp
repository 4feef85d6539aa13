// The dark tribe: serving units and the mushroom farms' workers.

#include "qx/sim/world.hpp"

namespace qx::sim {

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
