#pragma once

// The saved shapes of the records in rng.hpp, for the codecs and the debug texts. Only sources that
// encode, decode or print these records include this; domain sources need only the records themselves.

#include <type_traits>

#include "qx/codec/describe.hpp"
#include "qx/sim/core/rng.hpp"

namespace qx::sim {

constexpr auto describe(std::type_identity<Rng>) {
    return codec::newtype("Rng", &Rng::state);
}

}  // namespace qx::sim
