#pragma once

// The saved shapes of the records in grid.hpp, for the codecs and the debug texts. Only sources that
// encode, decode or print these records include this; domain sources need only the records themselves.

#include <type_traits>

#include "qx/codec/describe.hpp"
#include "qx/sim/core/grid.hpp"

namespace qx::sim::grid {

constexpr auto describe(std::type_identity<Pos>) {
    return codec::record("Pos", codec::field("x", &Pos::x), codec::field("y", &Pos::y));
}
constexpr auto describe(std::type_identity<Dir>) {
    return codec::names<Dir>("Dir", "East", "SouthEast", "SouthWest", "West", "NorthWest", "NorthEast");
}
constexpr auto describe(std::type_identity<Grid>) {
    return codec::record("Grid", codec::field("size", &Grid::size), codec::field("height", &Grid::height),
                         codec::field("ground", &Grid::ground), codec::field("object", &Grid::object),
                         codec::field("resource", &Grid::resource), codec::field("owner", &Grid::owner),
                         codec::field("land_flags", &Grid::land_flags));
}

}  // namespace qx::sim::grid
