#pragma once

// The ambient fliers: birds, gulls and butterflies with a generator of their own.

#include "qx/codec/describe.hpp"

namespace qx::sim {

// Ambient flying animals with their own generator. Its fields come with the rules that run it.
struct Fliers {
    bool operator==(const Fliers&) const = default;
    static constexpr auto describe() { return codec::record("Fliers"); }
};

}  // namespace qx::sim
