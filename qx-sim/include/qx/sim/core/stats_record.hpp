#pragma once

// The saved shapes of the records in stats.hpp, for the codecs and the debug texts. Only sources that
// encode, decode or print these records include this; domain sources need only the records themselves.

#include <type_traits>

#include "qx/codec/describe.hpp"
#include "qx/sim/core/stats.hpp"

namespace qx::sim {

constexpr auto describe(std::type_identity<Values>) {
    return codec::record("Values", codec::field("fixed", &Values::fixed),
                         codec::field("goods", &Values::goods));
}
constexpr auto describe(std::type_identity<Sample>) {
    return codec::record("Sample", codec::field("tick", &Sample::tick),
                         codec::field("players", &Sample::players));
}
constexpr auto describe(std::type_identity<Ring>) {
    return codec::record("Ring", codec::field("period", &Ring::period), codec::field("count", &Ring::count),
                         codec::field("samples", &Ring::samples));
}
constexpr auto describe(std::type_identity<History>) {
    return codec::record("History", codec::field("rings", &History::rings));
}

}  // namespace qx::sim
