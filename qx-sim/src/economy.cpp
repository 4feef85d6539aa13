/*
 * Turns a refused building placement into an English message, picking the text by the alternative
 * the error holds and adding the cell where that alternative carries one.
 */
#include "qx/sim/economy.hpp"

#include "qx/codec/overload.hpp"

namespace qx::sim {

std::string PlaceError::to_string() const {
    using namespace place_error;
    // The Overload has to accept each alternative of the variant: a new one without a text here
    // does not compile.
    return std::visit(
        Overload{
            [](const UnknownType&) { return std::string("unknown building type for this race"); },
            [](const OutsideMap&) { return std::string("footprint leaves the map"); },
            [](const Blocked& e) { return fmt::format("footprint blocked at ({}, {})", e.x, e.y); },
            [](const OutsideTerritory&) { return std::string("outside the player's territory"); },
            [](const NotMountain& e) {
                return fmt::format("a mine needs mountain ground at ({}, {})", e.x, e.y);
            },
            [](const Ground& e) {
                return fmt::format("this race cannot build on the ground at ({}, {})", e.x, e.y);
            },
        },
        static_cast<const variant&>(*this));
}

}  // namespace qx::sim
