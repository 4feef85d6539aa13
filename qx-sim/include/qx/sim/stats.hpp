#pragma once

// The statistics the world records over time.

#include "qx/codec/describe.hpp"

namespace qx::sim {

// Statistics history. Its fields come with the rules that run it.
struct History {
    bool operator==(const History&) const = default;
    static constexpr auto describe() { return codec::record("History"); }
};

}  // namespace qx::sim
