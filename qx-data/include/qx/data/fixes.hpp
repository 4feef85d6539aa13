#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qx/data/game_data.hpp"
#include "qx/data/magic.hpp"

// Built-in corrections of wrong values in the classic game's data, applied in memory while loading. Each
// correction names the value it expects and changes the field only while it still holds exactly that
// value, so applying them twice changes nothing the second time. The environment variable QX_NO_FIXES, set
// to any value (the empty one included), switches all of them off; it is read at every call.
namespace qx::data::fixes {

// Which field of a building a correction addresses.
enum class CorrectionKind : std::uint8_t {
    MaskRow = 0,     // row `index` of the mask list chosen by `line`
    BuilderX = 1,    // `x_offset` of builder slot `index`
    BuilderY = 2,    // `y_offset` of builder slot `index`
    BuilderDir = 3,  // `dir` of builder slot `index`
    MinX = 4,
    MaxX = 5,
    MinY = 6,
    MaxY = 7,
    DoorX = 8,  // only when the building has a door
    HotSpotX = 9,
    HotSpotY = 10,
    WorkingAreaRadius = 11,
    ExplorerRadius = 12,
};

// The mask lists a mask-row correction can address (its `line`).
enum class MaskLine : std::uint8_t { Block = 0, Repealing = 1, Dig = 2 };

struct Correction {
    std::uint8_t kind;
    std::uint8_t line;
    std::uint64_t index;
    // The building id without its prefix "BUILDING_".
    std::string_view building;
    std::int64_t old;
    std::uint8_t race;
    // Its low 32 bits are written.
    std::int64_t new_value;
};

extern const std::array<Correction, 88> CORRECTIONS;

// True when QX_NO_FIXES is set.
bool disabled();

// Applies the race's corrections to its buildings; returns the number of fields changed.
std::size_t apply(std::uint8_t race, Map<Building>& buildings);

// Raises the Trojan third spell's limits from 1 to 9; returns whether anything changed.
bool fix_magic(Magic& magic);

// The script text to use for a map: one map's malformed script reference is corrected.
std::string script_text(std::string_view map_path, std::string script);

}  // namespace qx::data::fixes
