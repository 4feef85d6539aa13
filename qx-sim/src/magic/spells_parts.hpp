#pragma once

// Shared by the spell sources (spells.cpp: the dispatch, the unit spells and the timed state;
// spells_land.cpp: the spells that change the land, its goods and its objects): effects, delays and the unit
// selection.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qx/sim/world.hpp"

namespace qx::sim::spells {

// Unit-kind sets as bit masks over the unit kind.
inline constexpr std::uint32_t SOLDIERS = 60;     // kinds 2, 3, 4, 5
inline constexpr std::uint32_t FIGHTERS = 252;    // kinds 2 to 7
inline constexpr std::uint32_t MELEE = 52;        // kinds 2, 4, 5
inline constexpr std::uint32_t RAISABLE = 28;     // kinds 2, 3, 4
inline constexpr std::uint32_t BOWMEN = 1u << 3;  // kind 3 alone

// Effect k at the cell from `start` on, with the sound (0: none), played once.
void effect(World& w, std::uint16_t kind, grid::Pos at, std::uint64_t start, std::uint16_t sound = 0);
// The start of a delayed effect: the tick plus the top two (r2) or three (r3) bits of one world draw.
std::uint64_t delay_r2(World& w);
std::uint64_t delay_r3(World& w);

// Which players' units a spell takes: enemies, the caster's own and its allies', or the caster's alone.
enum class Side : std::uint8_t { Enemy, Friends, Own };
// The spell's candidates around the cell: visible, living, not garrisoned, of the kinds in the mask, by
// (area order, id).
std::vector<std::size_t> candidates(const World& w, const SpellCast& cast, grid::Pos centre, Side side,
                                    std::uint32_t mask);

// Visible veskers per cell, kept current by the spells that move units.
struct Occupancy {
    std::vector<std::uint16_t> count;
    explicit Occupancy(const World& w);
    bool taken(const World& w, grid::Pos p) const { return count[w.grid.index(p)] != 0; }
    void move(const World& w, grid::Pos from, grid::Pos to);
};

// The spells that change the land, its goods and its objects (spells_land.cpp).
void gift(World& w, const SpellCast& cast);
void convert_goods(World& w, const SpellCast& cast);
void fish(World& w, const SpellCast& cast);
void animals(World& w, const SpellCast& cast);
void faster_crops(World& w, const SpellCast& cast);
void fill_stores(World& w, const SpellCast& cast);
void terrain(World& w, const SpellCast& cast);
void stone(World& w, const SpellCast& cast);
void stones(World& w, const SpellCast& cast);

}  // namespace qx::sim::spells
