#pragma once

#include <cstdint>

namespace qx::sim {

// The meadow grounds: where trees are planted and where grazing animals count the land around them.
constexpr bool meadow_ground(std::uint8_t ground) {
    switch (ground) {
        case 16:
        case 17:
        case 18:
        case 20:
        case 21:
        case 23:
        case 24:
        case 25:
            return true;
        default:
            return false;
    }
}

}  // namespace qx::sim
