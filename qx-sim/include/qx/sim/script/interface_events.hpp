#pragma once

// The script events a player's interface raises (space, a choice, the zoom, a button, ...); the others come
// from the world and the map script, and a player's command never carries them.

#include <cstdint>

namespace qx::sim::script {

constexpr bool interface_event(std::uint8_t event) {
    return (event >= 7 && event <= 16) || event == 19 || event == 20 || event == 22;
}

}  // namespace qx::sim::script
