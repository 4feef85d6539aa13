#pragma once

// The saved shapes of the records in trade.hpp, for the codecs and the debug texts. Only sources that
// encode, decode or print these records include this; domain sources need only the records themselves.

#include <type_traits>

#include "qx/codec/describe.hpp"
#include "qx/sim/transport/trade.hpp"

namespace qx::sim {

constexpr auto describe(std::type_identity<Trade>) {
    return codec::record(
        "Trade", codec::field("dest", &Trade::dest), codec::field("amount", &Trade::amount),
        codec::field("rest", &Trade::rest), codec::field("traded", &Trade::traded),
        codec::field("loading", &Trade::loading), codec::field("unloading", &Trade::unloading),
        codec::field("ship_berth", &Trade::ship_berth), codec::field("cart_berth", &Trade::cart_berth),
        codec::field("transports", &Trade::transports), codec::field("next", &Trade::next),
        codec::field("second", &Trade::second), codec::field("stage", &Trade::stage),
        codec::field("amount2", &Trade::amount2), codec::field("rest2", &Trade::rest2));
}

}  // namespace qx::sim
