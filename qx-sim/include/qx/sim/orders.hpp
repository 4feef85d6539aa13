#pragma once

// A player's standing production and soldier orders.

#include "qx/codec/describe.hpp"

namespace qx::sim {

// Production and soldier orders of a player. Its fields come with the rules that run it.
struct Orders {
    bool operator==(const Orders&) const = default;
    static constexpr auto describe() { return codec::record("Orders"); }
};

}  // namespace qx::sim
