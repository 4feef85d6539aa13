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

// Land that units stand and goods lie on: no water (8 or less) and none of the four grounds left bare.
constexpr bool standing_ground(std::uint8_t ground) {
    return ground >= 9 && ground != 80 && ground != 81 && ground != 128 && ground != 129;
}

}  // namespace qx::sim
