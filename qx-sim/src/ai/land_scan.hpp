#pragma once

// Fast passes over the territory layer for the computer players' searches.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qx/sim/ai/ai.hpp"
#include "qx/sim/economy/on_foot.hpp"

namespace qx::sim {
struct World;
}

namespace qx::sim::ai {

// The bounding box of the cells of `territory` (a `side` x `side` map in rows) that hold `player`; none when
// no cell does (`World::land_box`), found with byte searches over whole rows instead of a test per cell, and
// without looking again at columns the box already covers.
std::optional<LandBox> owned_box(std::span<const std::uint8_t> territory, std::uint16_t side,
                                 std::uint8_t player);

// Where the player's carriers set out from home: the free cells of its land at the door of its home (the door
// and the cells beside it), or, where those lie only in pockets, the free cells within 4 of the door (as a
// carrier fetches from a pile inside a building's ground, `foot::around`); with their pieces. A pocket is a
// piece of a few cells that stays near the door while another is roomy (leaves its surroundings or has room
// for buildings there), or, while none is, one smaller than the largest there: a cell closed in by the
// castle, a house and a site, where a stack may lie but from and to which nothing is carried. Empty when no
// free cell of the land lies that near.
struct HomeStart {
    foot::Pieces pieces;
    std::vector<grid::Pos> cells;
};
HomeStart home_start(const World& w, std::uint8_t player);

// The cells of a player's land its carriers and builders reach on foot from the door of its home: they keep
// to their land and walk round blocked cells (trees, stones, buildings), so land joined to home through a
// strip that such cells close is out of their reach.
class OnFoot {
  public:
    // Walked from where the carriers set out from home (`home_start`); unknown when there is no such cell.
    // The `closed` cells are walked round as if blocked (those a site blocks).
    static OnFoot from_home(const World& w, std::uint8_t player, std::span<const grid::Pos> closed = {});

    bool known() const { return !home_.empty() || !reached_.empty(); }
    // A carrier can bring goods to the cell or fetch them there: it is reached, or it is blocked and a
    // reached cell lies within 4 cells of it (a carrier walks up to such a cell and then straight on).
    bool serves(const World& w, std::size_t cell) const;

  private:
    bool reached(const World& w, std::uint16_t x, std::uint16_t y) const;

    // Without closed cells: the pieces of the land about home's door, in the world's memo of the pieces its
    // carriers walk (economy/on_foot.hpp), which numbers the land the same way and is kept between turns.
    std::uint8_t player_ = 0;
    foot::Pieces home_;
    // With closed cells: walked anew, for the player's land box only, where every cell of its land lies.
    LandBox box_{};
    std::size_t width_ = 0;
    std::vector<std::uint8_t> reached_;
};

// The cells the material of a site of the kind at `pos` goes to, as the carriers' destinations have them:
// the material base and the cell of each slot in `slots` (the base where a slot has none). Duplicates are
// kept; none for a kind the race lacks.
struct SupplyCells {
    std::array<std::size_t, 4> cells{};
    std::size_t count = 0;
    const std::size_t* begin() const { return cells.data(); }
    const std::size_t* end() const { return cells.data() + count; }
    bool empty() const { return count == 0; }
};
// What the cells depend on: the kind's material offset and its material costs; none for a kind the race
// lacks.
struct SupplyShape {
    grid::Offset offset{};
    std::array<std::uint8_t, 3> costs{};
};
std::optional<SupplyShape> supply_shape(const World& w, std::uint8_t race, std::uint8_t kind);
SupplyCells site_supply_cells(const World& w, const SupplyShape& shape, grid::Pos pos,
                              std::array<bool, 3> slots);
SupplyCells site_supply_cells(const World& w, std::uint8_t race, std::uint8_t kind, grid::Pos pos,
                              std::array<bool, 3> slots);

// Whether the player's carriers can supply a cell: the one test behind both the place search (a site goes
// only where every cell its material goes to passes) and the giving up of a site that cannot be supplied,
// so that no place is chosen that would be given up at once.
class SupplyReach {
  public:
    // `on_foot` when the caller has walked the land already.
    SupplyReach(const World& w, std::uint8_t player, std::optional<OnFoot> on_foot = std::nullopt);

    // The reason the carriers cannot supply the cell, none when they can: another player's land; nobody's
    // land once a walk there failed (the carriers keep to their own land); the player's land on another
    // piece than home's or out of reach on foot from home.
    std::optional<GiveUpReason> why_not(std::size_t cell, bool walk_failed) const;
    // For the place search: only the player's own land within reach.
    bool supplies(std::size_t cell) const { return !why_not(cell, true); }
    bool foreign(std::size_t cell) const;
    bool has_home() const { return home_.has_value(); }
    const OnFoot& on_foot() const;

  private:
    const World& w_;
    std::uint8_t player_;
    const std::vector<std::uint32_t>& sectors_;
    std::optional<std::uint32_t> home_;
    // Walked only when a cell of the player's land is asked about.
    mutable std::optional<OnFoot> on_foot_;
};

// Whether the reason a site of the kind was given up at the spot still holds: for another player's land,
// a cell its material would go to is still such land; for a cut-off site, the place search would still
// refuse the spot with the cells the site blocks standing (they can close the only way to its material
// cells, which the search, looking at the land as it is, cannot see).
bool still_given_up(const World& w, std::uint8_t player, const GivenUp& spot);

}  // namespace qx::sim::ai
