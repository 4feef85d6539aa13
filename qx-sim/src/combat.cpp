// Combat: the fight step of a unit with the task `Fight`.

#include "qx/sim/world.hpp"

namespace qx::sim {

// Attacking is not built yet: a unit has nothing to attack unless its task names a target. A unit with a
// route walks it from its guard cell: standing next to that cell it heads for the route's next point;
// standing farther off (a walk "within 2" may end two cells away) it first closes in, and when it cannot
// walk back it goes on along the route from where it is.
void World::fight_tick(std::size_t vesker) {
    const Vesker& v = veskers.at(vesker);
    const auto* fight = std::get_if<task::Fight>(&v.task);
    if (!fight || !v.route || fight->target != 0) return;
    if (grid::distance(v.pos, fight->guard) < 2) {
        advance_vesker_route(vesker);
        return;
    }
    if (!v.path.empty()) return;
    if (!move_near(vesker, fight->guard.x, fight->guard.y, 1)) advance_vesker_route(vesker);
}

}  // namespace qx::sim
