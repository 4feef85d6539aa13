#pragma once

// Where the builders of construction sites stand: what the construction upkeep and the placement of a new
// site share.

#include <cstddef>
#include <optional>

#include "qx/sim/world.hpp"

namespace qx::sim::economy {

// Where a builder of the site at `building` stands that wants the cell `wanted` (a builder slot's place):
// that cell if a builder may stand there, else the nearest cell around it that one may; none when there is
// none. A builder may stand on free ground of its player that is nobody's footprint, that no other site
// still levels and from which the site's materials can be reached.
std::optional<grid::Pos> builder_place(const World& w, std::size_t building, grid::Pos wanted);

// Sends the builders of other sites that stand on or walk to the new site's footprint, or to a cell it
// levels, to another place of their own site.
void move_builders_off(World& w, std::size_t building);

}  // namespace qx::sim::economy
