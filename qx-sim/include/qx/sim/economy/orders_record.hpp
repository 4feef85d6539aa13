#pragma once

// The saved shapes of the records in orders.hpp, for the codecs and the debug texts. Only sources that
// encode, decode or print these records include this; domain sources need only the records themselves.

#include <type_traits>

#include "qx/codec/describe.hpp"
#include "qx/sim/economy/orders.hpp"

namespace qx::sim {

constexpr auto describe(std::type_identity<Orders>) {
    return codec::record("Orders", codec::field("weapons", &Orders::weapons),
                         codec::field("tools", &Orders::tools), codec::field("soldiers", &Orders::soldiers),
                         codec::field("auto", &Orders::auto_), codec::field("ratio", &Orders::ratio),
                         codec::field("made", &Orders::made));
}

}  // namespace qx::sim
