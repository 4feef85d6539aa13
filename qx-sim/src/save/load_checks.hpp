#pragma once

#include <optional>
#include <string>

namespace qx::sim {

struct World;

// The cells a loaded world's records hold beyond their positions (job anchors and targets, homes, work
// centres, player starts): each must lie on the map, since the rules index the cell layers with them
// unchecked. The first breach, or none.
std::optional<std::string> cell_breach(const World& w);

// The cells of the units' tasks and routes, the computer players' targets and the fliers on the map; the
// unit grid sized for the map; script events with at most three arguments (load_checks_tasks.cpp).
std::optional<std::string> task_breach(const World& w);

}  // namespace qx::sim
