#pragma once

// The ambient fliers: birds, gulls and butterflies with a generator of their own. They carry no game rules,
// but they hop by random draws and are stepped in lockstep, so they are part of the world's state.

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "qx/sim/core/grid.hpp"

namespace qx::sim {

// A new world's flier generator starts here, whatever the game seed.
inline constexpr std::uint64_t FLIER_SEED = 19710629;

// Flier kinds: 11 to 13 are the three butterfly looks.
inline constexpr std::uint16_t FLIER_BUTTERFLY = 11;
inline constexpr std::uint16_t FLIER_BIRD = 14;
inline constexpr std::uint16_t FLIER_GULL = 15;

// Ticks one hop takes.
inline constexpr std::uint64_t FLIER_HOP_TICKS = 16;

// The hops: the twelve cells at distance 2 in circular order, then one farther cell only butterflies try.
inline constexpr std::array<grid::Offset, 13> FLIER_HOPS{{{1, -1},
                                                          {2, 0},
                                                          {2, 1},
                                                          {2, 2},
                                                          {1, 2},
                                                          {0, 2},
                                                          {-1, 1},
                                                          {-2, 0},
                                                          {-2, -1},
                                                          {-2, -2},
                                                          {-1, -2},
                                                          {0, -2},
                                                          {3, 1}}};

// Where the renderer draws a flier: between `from` and `pos`, at fraction t (0 to 1) of the hop. Only for
// drawing: no rule and no saved field reads it.
struct FlierMotion {
    grid::Pos from{};
    grid::Pos pos{};
    float t = 0;
};

struct Flier {
    std::uint16_t kind = 0;
    grid::Pos from{};
    grid::Pos pos{};
    // Index into the first twelve hops.
    std::uint8_t dir = 0;
    std::uint64_t start = 0;

    FlierMotion motion(std::uint64_t tick) const {
        const std::uint64_t into = tick > start ? tick - start : 0;
        return {from, pos, into >= FLIER_HOP_TICKS ? 1.0f : static_cast<float>(into) / FLIER_HOP_TICKS};
    }

    bool operator==(const Flier&) const = default;
};

struct Fliers {
    std::vector<Flier> list{};
    // The fliers' own xorshift64* state; only cosmetic draws use it.
    std::uint64_t rng = FLIER_SEED;
    // Indices of the 16 x 16 blocks along coasts, where gulls may live.
    std::set<std::uint32_t> coast{};

    // A draw below n from the fliers' generator (the world's draw rule).
    std::uint32_t below(std::uint32_t n);
    // One output of the fliers' generator: the upper half, or all 64 bits.
    std::uint32_t next();
    std::uint64_t next64();

    bool operator==(const Fliers&) const = default;
};

}  // namespace qx::sim
