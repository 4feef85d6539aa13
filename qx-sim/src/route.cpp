// Waypoint routes: the advance of a unit's route once it has done what it was doing.

#include "qx/sim/world.hpp"

namespace qx::sim {

void World::advance_vehicle_route(std::size_t vehicle) {
    Vehicle& v = vehicles.at(vehicle);
    if (!v.route) return;
    if (!v.route->advance()) {
        v.route.reset();
        return;
    }
    const auto point = v.route->heading();
    if (!point) {
        v.route.reset();
        return;
    }
    if (v.pos == *point) return;
    if (!send_vehicle(vehicle, point->x, point->y)) vehicles[vehicle].route.reset();
}

}  // namespace qx::sim
