// Operations of domains not built yet, with the least behaviour their callers rely on. Each is replaced by
// its domain's own when that lands.

#include "qx/sim/world.hpp"

namespace qx::sim {

// Dark-tribe building orders: no effect until the dark tribe is built.
void World::change_temple_order(std::uint32_t /*building*/, std::uint8_t /*kind*/, std::int32_t /*change*/) {}

void World::build_manakopter(std::uint32_t /*building*/) {}

// ---- called by fights and soldier orders ----

// Dark houses: no state is made.
void World::ensure_dark(std::size_t /*building*/) {}

// ---- end of the callees of fights and soldier orders ----

}  // namespace qx::sim
