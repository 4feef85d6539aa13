#pragma once

// Records of the military and the dark tribe's flying transports.

#include <cstdint>
#include <utility>
#include <vector>

#include "qx/codec/describe.hpp"
#include "qx/sim/grid.hpp"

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

// Spatial index of the fighting units: per_row × per_row blocks of 16 × 16 cells, each with the indices
// (not ids) of the veskers in it, ascending.
struct UnitGrid {
    codec::Usize per_row{};
    std::vector<std::vector<std::uint32_t>> blocks{};
    bool operator==(const UnitGrid&) const = default;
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

}  // namespace qx::sim
