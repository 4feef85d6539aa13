#pragma once

// The saved shapes of the records in placement.hpp, for the codecs and the debug texts. Only sources that
// encode, decode or print these records include this; domain sources need only the records themselves.

#include <type_traits>

#include "qx/codec/describe.hpp"
#include "qx/sim/economy/placement.hpp"

namespace qx::sim::place_error {

constexpr auto describe(std::type_identity<UnknownType>) {
    return codec::unit("UnknownType");
}
constexpr auto describe(std::type_identity<OutsideMap>) {
    return codec::unit("OutsideMap");
}
constexpr auto describe(std::type_identity<Blocked>) {
    return codec::tuple("Blocked", &Blocked::x, &Blocked::y);
}
constexpr auto describe(std::type_identity<OutsideTerritory>) {
    return codec::unit("OutsideTerritory");
}
constexpr auto describe(std::type_identity<NotMountain>) {
    return codec::tuple("NotMountain", &NotMountain::x, &NotMountain::y);
}
constexpr auto describe(std::type_identity<Ground>) {
    return codec::tuple("Ground", &Ground::x, &Ground::y);
}

}  // namespace qx::sim::place_error

namespace qx::sim {

constexpr auto describe(std::type_identity<PlaceError>) {
    return codec::enumeration("PlaceError");
}

}  // namespace qx::sim
