#pragma once

// The shapes of the world's cell lists as the forms tests of cells name them.

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>

#include "qx/sim/core/grid.hpp"

namespace save_forms::cells {

using qx::sim::grid::Pos;
using Offsets = std::pair<std::int16_t, std::int16_t>;
using CellOffsets = std::pair<Pos, Offsets>;
using CellU16 = std::pair<Pos, std::uint16_t>;
using CellU64 = std::pair<Pos, std::uint64_t>;
using U8Cell = std::pair<std::uint8_t, Pos>;
using U16Cell = std::pair<std::uint16_t, Pos>;
using U32Cell = std::pair<std::uint32_t, Pos>;
using AttackNote = std::tuple<std::uint8_t, Pos, std::uint64_t>;
using Reveal = std::tuple<std::uint64_t, Pos, std::uint8_t>;
using TerrainRing = std::tuple<std::uint64_t, Pos, std::uint8_t, std::uint8_t>;

// The largest 64-bit number in MessagePack.
inline const std::string MAX_U64 = "cf ff ff ff ff ff ff ff ff";

}  // namespace save_forms::cells
