#pragma once

// The one way cells of the territory change hands. A `LandChange` gives cells to their new owners; its end
// raises the territory version once and tells the memos kept from the territory (the carriers' pieces of
// land, the sectors) which players' land moved and how, so that each finds anew only what the change may have
// cut or joined. A memo that sees a new territory version nobody told it about drops everything it kept.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qx::sim {

struct World;

class LandChange {
  public:
    explicit LandChange(World& w);

    // Gives the cell to `owner` (NOBODY to leave it unowned); nothing when it is `owner`'s already.
    void give(std::size_t cell, std::uint8_t owner);

    // Whether a cell changed hands so far.
    bool changed() const { return changed_; }
    // Whether `player` lost a cell by the change.
    bool lost(std::size_t player) const { return player < lost_.size() && lost_[player]; }

    // Counts the change when a cell changed hands: a new territory version, the memos told. Call once, after
    // the last `give`.
    void end();

  private:
    World& w_;
    bool changed_ = false;
    // Cells nobody owned before, in the order given.
    std::vector<std::size_t> taken_;
    // Whether every cell that changed hands is among `taken_`.
    bool only_taken_ = true;
    // By owner byte: lost a cell; lost one or took one that was another's (its land is numbered anew).
    std::vector<bool> lost_, renumber_;
};

}  // namespace qx::sim
