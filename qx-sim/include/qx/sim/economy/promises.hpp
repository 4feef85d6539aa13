#pragma once

// The promises a pile or stack holds: units carriers will take away, units on their way in.

#include <cstdint>

#include "qx/sim/core/entities.hpp"

namespace qx::sim {

// The two promise counters of a pile, by pile kind: units carriers will take away, and units on their way
// in (none for an output pile). Every counting of promises goes through these two.
std::uint8_t& promised_pickups(Pile& pile);
std::uint8_t* promised_deliveries(Pile& pile);
// A promise released; counters stop at 0.
inline void release_one(std::uint8_t& counter) {
    if (counter > 0) --counter;
}

}  // namespace qx::sim
