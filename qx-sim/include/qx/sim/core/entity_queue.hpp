#pragma once

// Entities added or removed while a pass over the world's tables runs: held back until the tick applies
// them (World::apply_entity_queue), so that no index the pass holds moves under it.

#include <cstdint>
#include <vector>

#include "qx/sim/core/entities.hpp"

namespace qx::sim {

struct EntityQueue {
    // New veskers in the order they were queued; each already holds its id.
    std::vector<Vesker> added{};
    // Ids of veskers to remove, in the order they were queued.
    std::vector<std::uint32_t> removed{};

    bool empty() const { return added.empty() && removed.empty(); }
};

}  // namespace qx::sim
