#pragma once

// Records of the military and the dark tribe's flying transports.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "qx/codec/describe.hpp"
#include "qx/sim/core/grid.hpp"

namespace qx::sim {

// The door of a military building.
enum class Door : std::uint8_t { None, Up, Locked, Down };
// Door and guard state of a military building.
struct Fort {
    Door door = Door::None;
    std::uint8_t door_hp = 0;
    std::uint32_t guard = 0;  // the soldier guarding the door; 0 = none
    std::uint64_t guard_since = 0;
    bool alarmed = false;
    bool operator==(const Fort&) const = default;
};

// ---- garrisons ----
// A building's soldiers by class (index 0 swordsmen, 1 bowmen): inside, and on their way in. Packed into
// one word as byte 0 swordsmen inside, byte 1 bowmen inside, byte 2 swordsmen coming, byte 3 bowmen coming.
struct GarrisonCounts {
    std::array<std::uint8_t, 2> inside{};
    std::array<std::uint8_t, 2> coming{};

    static constexpr GarrisonCounts unpack(std::uint32_t packed) {
        const auto byte = [&](int i) { return static_cast<std::uint8_t>(packed >> (8 * i)); };
        return {{byte(0), byte(1)}, {byte(2), byte(3)}};
    }
    constexpr std::uint32_t packed() const {
        return std::uint32_t{inside[0]} | std::uint32_t{inside[1]} << 8 | std::uint32_t{coming[0]} << 16 |
               std::uint32_t{coming[1]} << 24;
    }
    bool operator==(const GarrisonCounts&) const = default;
};

// What a foreign soldier's arrival at a building did: took it, was refused (it stays outside), or, for the
// dark tribe, destroyed it and dies.
enum class Capture : std::uint8_t { Taken, Refused, Destroyed };
// ---- end of garrisons ----

// Spatial index of the fighting units: per_row × per_row blocks of 16 × 16 cells, each with the indices
// (not ids) of the veskers in it, ascending.
struct UnitGrid {
    static constexpr std::int64_t BLOCK = 16;

    codec::Usize per_row{};
    std::vector<std::vector<std::uint32_t>> blocks{};
    bool operator==(const UnitGrid&) const = default;

    // fn(vesker index) for every entry of the blocks a square of ±radius cells around (x, y) touches: rows
    // ascending, then columns, then stored order. It only narrows; callers filter by distance themselves.
    template <class Fn>
    void for_each_near(grid::Pos at, std::uint32_t radius, Fn&& fn) const {
        if (per_row.value == 0) return;
        const std::int64_t last = static_cast<std::int64_t>(per_row.value) - 1;
        const auto bound = [&](std::int64_t cell) {
            // Rounds towards zero like the division it stands for, so a negative cell lands in block 0.
            const std::int64_t b = cell / BLOCK;
            return b < 0 ? 0 : b > last ? last : b;
        };
        const std::int64_t r = radius;
        const std::int64_t x0 = bound(std::int64_t{at.x} - r), x1 = bound(std::int64_t{at.x} + r);
        const std::int64_t y0 = bound(std::int64_t{at.y} - r), y1 = bound(std::int64_t{at.y} + r);
        for (std::int64_t by = y0; by <= y1; ++by)
            for (std::int64_t bx = x0; bx <= x1; ++bx) {
                // A saved grid whose blocks do not fill its rows yields nothing past them.
                const auto b = static_cast<std::size_t>(by * (last + 1) + bx);
                if (b >= blocks.size()) return;
                for (const std::uint32_t v : blocks[b])
                    fn(v);
            }
    }
    std::vector<std::uint32_t> near(grid::Pos at, std::uint32_t radius) const {
        std::vector<std::uint32_t> out;
        for_each_near(at, radius, [&](std::uint32_t v) { out.push_back(v); });
        return out;
    }
};

// Animal states as a set for the look-up by cell: bit i stands for alternative i of `AnimalState`.
inline constexpr std::uint8_t ANIMAL_ROAM = 1;
inline constexpr std::uint8_t ANIMAL_HUNTED = 2;
inline constexpr std::uint8_t ANIMAL_DEAD = 4;

// The answer of the enemy search: the nearest target to walk towards when none is in reach, the best target
// in reach, or none. The id names a vesker, vehicle, manakopter or building (ids are unique across them).
struct EnemySearch {
    enum class Kind : std::uint8_t { Approach, InReach, None };
    Kind kind = Kind::None;
    std::uint32_t id = 0;
    bool operator==(const EnemySearch&) const = default;
};

// A flying transport of the dark tribe. `height` is in pixels, negative upwards.
struct Manakopter {
    std::uint32_t id = 0;
    std::uint8_t player = 0;
    grid::Pos pos{};
    grid::Pos from{};
    grid::Pos target{};
    std::int16_t height = 0;
    std::uint16_t hp = 0;
    std::uint8_t progress = 0;
    std::pair<std::int8_t, std::int8_t> heading{};
    bool operator==(const Manakopter&) const = default;
};

// ---- siege aims of the building-breaking fighters (not saved) ----
// How a saboteur or an axe warrior looks for a building to damage: the radius it searches, the radius within
// which it attacks from where it stands, the reach from a builder place, the radius of the places it walks
// to, whether crowded places cost more, and whether only military buildings count.
struct SiegeSpec {
    std::uint32_t search = 0;
    std::uint32_t near = 0;
    std::uint32_t reach = 0;
    std::uint32_t place = 0;
    bool crowd_cost = false;
    bool military_only = false;
};
inline constexpr SiegeSpec SABOTEUR_SIEGE{21, 15, 0, 12, true, false};
inline constexpr SiegeSpec AXE_SIEGE{21, 15, 2, 8, false, true};
// ---- end of siege aims ----

// ---- spell casts ----
// Spells are numbered 0 to 7 in each race's table.
constexpr std::uint8_t LAST_SPELL = 7;

// One cast as the spell frame fixes it (magic.cpp), handed to the spell's own effect (spells.cpp).
struct SpellCast {
    // The caster's player and the casting race (which table the spell comes from).
    std::uint8_t player = 0;
    std::uint8_t race = 0;
    // 0..7.
    std::uint8_t spell = 0;
    // The caster's cell and the target cell.
    grid::Pos from{};
    grid::Pos at{};
    // The amount drawn between the spell's limits, its radius and its duration in ticks.
    std::uint32_t amount = 0;
    std::uint32_t radius = 0;
    std::uint64_t duration = 0;
    // The cells of the radius around the target, in area order (`World::spell_points`).
    std::vector<grid::Pos> area;
};
// ---- end of spell casts ----

}  // namespace qx::sim
