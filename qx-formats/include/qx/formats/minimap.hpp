#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "qx/formats/reader.hpp"

// The vesker-class table and the minimap ground colours of the main executable.
namespace qx::formats::minimap {

// Three records (kind, class, ...) that open the stretch of the class table that follows them.
inline constexpr std::array<std::uint8_t, 12> CLASS_SIGNATURE{0x1D, 0x02, 0x01, 0x00, 0x1E, 0x02,
                                                              0x02, 0x00, 0x1F, 0x02, 0x03, 0x00};

// 256 ground types of 3 bytes, in the byte order of the executable.
inline constexpr std::size_t GROUND_COLORS = 768;
using GroundColors = std::array<std::uint8_t, GROUND_COLORS>;

// lea esi, [eax+0x201]: the instruction inside the code that fills the colour table.
inline constexpr std::array<std::uint8_t, 6> COLOR_CODE_MARK{0x8D, 0xB0, 0x01, 0x02, 0x00, 0x00};
// The table is a member of the object in eax at this displacement.
inline constexpr std::uint32_t COLOR_TABLE_AT = 0x200;
// The function starts with sub esp, 8 at most this many bytes before the mark.
inline constexpr std::size_t COLOR_CODE_REACH = 64;

// Class of each vesker type by type number, 0 where the table has no entry; none without the table.
std::optional<std::vector<std::uint8_t>> vesker_classes(Bytes exe);

// The colour table that the executable's code fills, read by following that code; none when the code is
// absent or does something the reader does not know.
std::optional<GroundColors> ground_colors(Bytes exe);

}  // namespace qx::formats::minimap
