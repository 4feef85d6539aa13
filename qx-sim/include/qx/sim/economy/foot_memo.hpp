#pragma once

// The world's memory of the pieces of the players' land that their carriers walk (economy/on_foot.hpp).

#include <cstdint>
#include <vector>

namespace qx::sim::foot {

inline constexpr std::uint32_t NONE = 0xFFFFFFFF;

// The pieces as last numbered, kept by the world (not saved: it follows from the territory and `blocked`).
// The numbers of a player's cells are found again only when a change may have split or joined its pieces;
// other changes of `blocked` are followed cell by cell.
struct Memo {
    // The territory version the numbers belong to; on another, every player's are found anew.
    std::uint32_t territory_version = 0;
    // Per cell: the piece of a free cell of a player's land while its owner's numbers are current, else
    // NONE.
    std::vector<std::uint32_t> piece;
    // Per owner: 1 while its numbers must be found anew.
    std::vector<std::uint8_t> stale;
    // A number no piece has yet.
    std::uint32_t next = 0;
    // How often every player's numbers were dropped, and how often one player's land was numbered: what
    // the memo cost, for the tests and benchmarks.
    std::uint64_t start_overs = 0;
    std::uint64_t numberings = 0;
};

}  // namespace qx::sim::foot
