#pragma once

// The saved shapes of the records in fliers.hpp, for the codecs and the debug texts. Only sources that
// encode, decode or print these records include this; domain sources need only the records themselves.

#include <type_traits>

#include "qx/codec/describe.hpp"
#include "qx/sim/nature/fliers.hpp"
#include "qx/sim/core/grid_record.hpp"

namespace qx::sim {

constexpr auto describe(std::type_identity<Flier>) {
    return codec::record("Flier", codec::field("kind", &Flier::kind), codec::field("from", &Flier::from),
                         codec::field("pos", &Flier::pos), codec::field("dir", &Flier::dir),
                         codec::field("start", &Flier::start));
}
// Without `coast` (of the map or of the array's end) the gulls have no blocks until the next placement.
constexpr auto describe(std::type_identity<Fliers>) {
    return codec::record("Fliers", codec::field("list", &Fliers::list), codec::field("rng", &Fliers::rng),
                         codec::field("coast", &Fliers::coast).defaulted());
}

}  // namespace qx::sim
