#pragma once

// The fixed rules of combat: the fighting classes' search values, who may attack whom, facing, and the
// whole-number arithmetic of blows. The searches themselves are `World` operations (combat.cpp).

#include <cstdint>
#include <limits>
#include <optional>

#include "qx/sim/core/grid.hpp"

namespace qx::sim::combat {

// Fighting classes the rules name by number.
inline constexpr std::uint8_t SWORDSMAN = 2;
inline constexpr std::uint8_t BOWMAN = 3;
inline constexpr std::uint8_t SQUAD_LEADER = 5;
inline constexpr std::uint8_t MEDIC = 15;
inline constexpr std::uint8_t AXE_WARRIOR = 16;
inline constexpr std::uint8_t BLOWGUN_WARRIOR = 17;
inline constexpr std::uint8_t SHAMAN = 18;
inline constexpr std::uint8_t SABOTEUR = 19;
inline constexpr std::uint8_t CATAPULTIST = 20;
// The dark tribe's race, whose units shrug off one point of every hit.
inline constexpr std::uint8_t DARK_RACE = 3;
// The squad leader's unit kind, which wears armour.
inline constexpr std::uint8_t LEADER_KIND = 5;

// Search radius, reach, minimum distance and the radius a unit stops at when it walks towards a target;
// all hex distances.
struct ClassValues {
    std::uint32_t radius = 0;
    std::uint32_t reach = 0;
    std::uint32_t minimum = 0;
    std::uint32_t approach = 0;
    bool operator==(const ClassValues&) const = default;
};

// All 0 for a class that does not search.
constexpr ClassValues class_values(std::uint8_t c) {
    switch (c) {
        case SWORDSMAN:
        case SQUAD_LEADER:
        case MEDIC:
            return {13, 1, 1, 1};
        case BOWMAN:
            return {15, 13, 4, 1};
        case AXE_WARRIOR:
            return {13, 2, 1, 1};
        case BLOWGUN_WARRIOR:
            return {13, 8, 3, 1};
        case SHAMAN:
            return {10, 3, 1, 1};
        case CATAPULTIST:
            return {15, 10, 4, 1};
        default:
            return {};
    }
}

// The classes that take part in the enemy search (2, 3, 5, 15, 16, 17, 18, 20); the saboteur only damages
// buildings.
constexpr bool searching(std::uint8_t c) {
    return c >= 2 && c - 2 < 19 && ((385035u >> (c - 2)) & 1u) != 0;
}

// The classes that shoot rather than strike (3, 17, 20).
constexpr bool ranged(std::uint8_t c) {
    return c < 21 && ((1179656u >> c) & 1u) != 0;
}

// Whether a unit of fighting class c may attack a unit of unit kind k, and how much it wants to.
struct Priority {
    bool ok = false;
    std::uint8_t value = 0;
    bool operator==(const Priority&) const = default;
};

constexpr Priority priority(std::uint8_t c, std::uint8_t k) {
    // The shaman captures ordinary workers and nothing else.
    if (c == SHAMAN) return {k == 0, 1};
    switch (k) {
        case 2:
        case 3:
            return {c != 0, 6};
        case 4:
        case 6:
            return {c != 0, 5};
        case 5:
            return {c != 0, 4};
        case 7:
            return {c != 0, 2};
        case 14:
            return {c != 0, 1};
        default:
            return {false, k};
    }
}

// The neighbour direction that leads from `from` closest to `to` (ties to the earlier direction); none when
// the cells are equal. A neighbour's coordinate below 0 counts as 0.
constexpr std::optional<grid::Dir> direction(grid::Pos from, grid::Pos to) {
    if (from == to) return std::nullopt;
    std::optional<grid::Dir> best;
    std::uint32_t best_distance = 0;
    for (const grid::Dir d : grid::DIRS) {
        const grid::Offset o = grid::offset(d);
        const std::int32_t nx = std::int32_t{from.x} + o.dx;
        const std::int32_t ny = std::int32_t{from.y} + o.dy;
        // A step past the last coordinate a Pos holds stays there; the distance still orders correctly.
        const auto clamp = [](std::int32_t v) {
            return static_cast<std::uint16_t>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
        };
        const std::uint32_t dist = grid::distance(clamp(nx), clamp(ny), to.x, to.y);
        if (!best || dist < best_distance) {
            best = d;
            best_distance = dist;
        }
    }
    return best;
}

// A whole-number combat value kept in the range a blow is carried in.
constexpr std::int32_t clamp_i32(std::int64_t v) {
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v < lo ? lo : v > hi ? hi : v);
}

// The saboteur's hit threshold against the upper 16 bits of a draw: q percent of 65536 (75 % when q is 0).
// The product is taken in 64 bits: in 32 it wraps from q = 100 on.
constexpr std::uint32_t hit_threshold(std::uint8_t q) {
    if (q == 0) return 49152;
    return static_cast<std::uint32_t>(std::uint64_t{q} * 42949673u / 65536u);
}

}  // namespace qx::sim::combat
