#pragma once

// The check of the caches derived from the world's tables, switched on by `World::cache_check_every`: the
// sectors, the pieces of land walked on foot, the area index and the walking row's stack cells, each against
// a fresh computation. A difference
// stops the program. The check changes neither the world nor what its caches will charge the scripts.

#include "qx/sim/world.hpp"

namespace qx::sim {

inline bool cache_check_due(const World& w) {
    return w.cache_check_every != 0 && w.tick % w.cache_check_every == 0;
}
// Whether the kept sectors, while they are kept, split the land as `World::sectors` does (territory.cpp).
bool sectors_match_fresh(const World& w);
// The sectors, the pieces walked on foot and the area index (tick.cpp); the walking row checks its stack
// cells itself.
void check_caches(const World& w);

}  // namespace qx::sim
