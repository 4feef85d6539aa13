#pragma once

// Entities added or removed while a pass over the world's tables runs: held back until the tick applies
// them (World::apply_entity_queue), so that no index the pass holds moves under it.
//
// The queue (queue_add_vesker, queue_remove_vesker) is applied by apply_entity_queue at two points of the
// tick: right after the walking pass (row 13), which hands units to their tasks' arrival handling, and as
// the tick's last action, so that no change is pending between ticks. The walking pass counts the veskers
// once before it starts, so a unit added during it does not walk before the next tick either way; ids are
// taken when a unit is queued, so the table keeps its id order.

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
