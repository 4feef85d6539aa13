// The deferred entity queue: additions and removals made during a pass, applied by the tick.

#include <algorithm>
#include <utility>

#include "qx/sim/world.hpp"

namespace qx::sim {

std::uint32_t World::queue_add_vesker(std::uint8_t kind, std::uint8_t player, std::uint16_t x,
                                      std::uint16_t y) {
    // The id is taken now, so ids keep the order in which units come into being.
    entity_queue.added.push_back(new_vesker(kind, player, x, y));
    return entity_queue.added.back().id;
}

void World::queue_remove_vesker(std::uint32_t id) {
    // A unit queued and removed within the same pass never enters the table.
    if (std::erase_if(entity_queue.added, [&](const Vesker& v) { return v.id == id; }) != 0) return;
    if (std::find(entity_queue.removed.begin(), entity_queue.removed.end(), id) == entity_queue.removed.end())
        entity_queue.removed.push_back(id);
}

void World::apply_entity_queue() {
    if (entity_queue.empty()) return;
    EntityQueue queue = std::exchange(entity_queue, EntityQueue{});
    if (!queue.removed.empty()) {
        std::sort(queue.removed.begin(), queue.removed.end());
        // The vesker table stays in id order; ids no longer present are passed over.
        veskers.erase_if([&](const Vesker& v) {
            return std::binary_search(queue.removed.begin(), queue.removed.end(), v.id);
        });
    }
    for (Vesker& v : queue.added) {
        // Normally an append; an insertion keeps the id order should a unit with a later id have been added
        // directly in the meantime.
        const VeskerSearch at = find_vesker(v.id);
        if (at.found) continue;
        veskers.insert(at.index, std::move(v));
    }
}

}  // namespace qx::sim
