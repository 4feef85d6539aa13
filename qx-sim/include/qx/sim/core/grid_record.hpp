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
    // Each layer holds one element per cell: the readers hold it to the map being read.
    return codec::record(
        "Grid", codec::field("size", &Grid::size), codec::field("height", &Grid::height).cells(),
        codec::field("ground", &Grid::ground).cells(), codec::field("object", &Grid::object).cells(),
        codec::field("resource", &Grid::resource).cells(), codec::field("owner", &Grid::owner).cells(),
        codec::field("land_flags", &Grid::land_flags).cells());
}

}  // namespace qx::sim::grid
