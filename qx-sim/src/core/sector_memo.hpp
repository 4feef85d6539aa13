#pragma once

// Keeping the cached sectors (`World::sectors_now`) in step when cells nobody owned are claimed, so that a
// pioneer's claim does not cost a pass over the whole map the next time the sectors are asked for.

#include <cstddef>
#include <cstdint>
#include <span>

namespace qx::sim {

class World;

// Call after `cells`, nobody's before, were given to their new owners and the territory version was raised
// from `version_before`. Each cell joins the pieces of its owner's land around it, or starts a piece of its
// own; when the memo was not up to date before, nothing is done and it is found anew when asked.
void sectors_after_claim(World& w, std::span<const std::size_t> cells, std::uint32_t version_before);

}  // namespace qx::sim
