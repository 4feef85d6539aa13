#pragma once

// The saved shapes of the records in route.hpp, for the codecs and the debug texts. Only sources that
// encode, decode or print these records include this; domain sources need only the records themselves.

#include <type_traits>

#include "qx/codec/describe.hpp"
#include "qx/sim/core/grid_record.hpp"
#include "qx/sim/movement/route.hpp"

namespace qx::sim {

constexpr auto describe(std::type_identity<Route>) {
    return codec::record("Route", codec::field("points", &Route::points), codec::field("at", &Route::at),
                         codec::field("restart", &Route::restart),
                         // saves of older versions have no `once`
                         codec::field("once", &Route::once).defaulted());
}

}  // namespace qx::sim
