#pragma once

// Territory helpers shared by the territory and fog code.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qx::sim::territory {

// The largest r with r * r <= n, in integers (results must match on every machine).
std::uint64_t isqrt(std::uint64_t n);
// The smallest r with r * r >= n.
std::uint64_t ceil_sqrt(std::uint64_t n);

// The number of entries a territory spiral needs before the spiral variant of the recomputation is used.
inline constexpr std::size_t SPIRAL_CELLS = 5755;

// The pieces of each player's land as last found (one number a piece, 0xFFFFFFFF off all land) and the
// territory version they were found for.
struct SectorMemo {
    std::uint32_t version = 0;
    std::vector<std::uint32_t> sectors;
    std::uint32_t next = 0;  // a number no piece has yet
};

}  // namespace qx::sim::territory
