// Recruiting professions by tools: the arrival of a unit that fetches its tool.

#include "qx/sim/world.hpp"

namespace qx::sim {

// Least behaviour for now: the errand ends as if given up (the tool's promise released, task `Idle`).
void World::arrive_tool(std::size_t vesker, const task::GetTool& /*errand*/) {
    give_up(vesker);
}

}  // namespace qx::sim
