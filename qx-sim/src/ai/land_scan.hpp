#pragma once

// Fast passes over the territory layer for the computer players' searches.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qx/sim/ai/ai.hpp"

namespace qx::sim {
struct World;
}

namespace qx::sim::ai {

// The bounding box of the cells of `territory` (a `side` x `side` map in rows) that hold `player`; none when
// no cell does (`World::land_box`), found with byte searches over whole rows instead of a test per cell, and
// without looking again at columns the box already covers.
std::optional<LandBox> owned_box(std::span<const std::uint8_t> territory, std::uint16_t side,
                                 std::uint8_t player);

// The cells of a player's land its carriers and builders reach on foot from the door of its home: they keep
// to their land and walk round blocked cells (trees, stones, buildings), so land joined to home through a
// strip that such cells close is out of their reach.
class OnFoot {
  public:
    // Walked from the home's door and the free cells of the player's land beside it; unknown when there is
    // none.
    static OnFoot from_home(const World& w, std::uint8_t player);

    bool known() const { return !reached_.empty(); }
    // A carrier can bring goods to the cell or fetch them there: it is reached, or it is blocked and a
    // reached cell lies within 4 cells of it (a carrier walks up to such a cell and then straight on).
    bool serves(const World& w, std::size_t cell) const;

  private:
    bool reached(std::uint16_t x, std::uint16_t y) const;

    // Kept for the player's land box only, where every cell of its land lies.
    LandBox box_{};
    std::size_t width_ = 0;
    std::vector<std::uint8_t> reached_;
};

}  // namespace qx::sim::ai
