#pragma once

#include <optional>
#include <string>

namespace qx::sim {

struct World;

// The cells a loaded world's records hold beyond their positions (job anchors and targets, homes, work
// centres, player starts): each must lie on the map, since the rules index the cell layers with them
// unchecked. The first breach, or none.
std::optional<std::string> cell_breach(const World& w);

}  // namespace qx::sim
