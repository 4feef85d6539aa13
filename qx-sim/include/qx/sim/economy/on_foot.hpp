#pragma once

// Where a player's carriers get to on foot. Units that keep to their player's land walk only on its free
// cells, so the land falls into pieces: cells joined by a walk over free cells of the same owner. Two
// places of one piece may lie far apart on the map, and two neighbouring places may lie on different pieces
// (a pocket of land that trees, stones or buildings close off). Regions ignore the owners and the owners'
// sectors ignore what blocks, so neither can tell.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "qx/sim/core/grid.hpp"
#include "qx/sim/economy/foot_memo.hpp"

namespace qx::sim {
struct World;
}

namespace qx::sim::foot {

// A few distinct piece numbers; a ninth is not kept (the places around one cell rarely touch more than two).
struct Pieces {
    std::array<std::uint32_t, 8> ids{};
    std::uint8_t count = 0;

    bool contains(std::uint32_t id) const;
    void insert(std::uint32_t id);
    bool meets(const Pieces& other) const;
    bool empty() const { return count == 0; }
};

// The piece of a free cell of a player's land; NONE for a blocked or unowned cell.
std::uint32_t piece(const World& w, std::size_t cell);

// The pieces from which a unit of the player that keeps to its land brings a good to the cell or fetches it
// there: the cell's own piece when it is a free cell of the player's land; else, for a blocked cell (a pile
// inside a building's ground) or one off the land, those of the player's free cells within 4 of it (a
// carrier walks up to such a cell and steps the rest of the way straight on).
Pieces around(const World& w, std::uint8_t player, grid::Pos cell);

// Whether the player's carriers can take a good at `from` and bring it to `to` on foot. Carriers that stand
// on their land keep to it; with neither cell on the player's land nobody is held to it, and the regions
// alone decide.
bool errand_walkable(const World& w, std::uint8_t player, grid::Pos from, grid::Pos to);

// `World::set_blocked` changed a cell: its piece follows when the change cannot split or join pieces.
void blocked_changed(World& w, std::size_t cell, bool blocked);

// Called once the territory has just changed by one step (one new territory version): the owners marked in
// `renumber` (by owner byte) are numbered anew at their next use; `taken` lists, in the order given, the
// cells nobody owned before that their new owners now hold, which join those owners' pieces one by one
// unless an owner is numbered anew anyway. The other players' numbers stand.
void owners_changed(World& w, const std::vector<bool>& renumber, std::span<const std::size_t> taken);

// Whether the kept numbers split every player's land into the pieces a fresh numbering finds.
bool matches_fresh(const World& w);

}  // namespace qx::sim::foot
