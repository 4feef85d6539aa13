#pragma once

#include <array>
#include <cstdint>

namespace qx::assets::catalog {

// The five tribes; every per-race table has five rows in this order.
enum class Race : std::uint8_t { Roman = 0, Viking = 1, Maya = 2, Dark = 3, Trojan = 4 };
inline constexpr std::array<Race, 5> RACES{Race::Roman, Race::Viking, Race::Maya, Race::Dark, Race::Trojan};

}  // namespace qx::assets::catalog
