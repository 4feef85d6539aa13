#pragma once

// The saved shapes of the records in crowd.hpp, for the codecs and the debug texts. Only sources that
// encode, decode or print these records include this; domain sources need only the records themselves.

#include <type_traits>

#include "qx/codec/describe.hpp"
#include "qx/sim/core/grid_record.hpp"
#include "qx/sim/movement/crowd.hpp"

namespace qx::sim::crowd {

constexpr auto describe(std::type_identity<Crowd>) {
    // Indexed by cell.
    return codec::record("Crowd", codec::field("count", &Crowd::count).cells(),
                         codec::field("first", &Crowd::first).cells(), codec::field("used", &Crowd::used));
}

}  // namespace qx::sim::crowd
