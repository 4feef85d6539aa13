/*
 * Lists the reasons for refusing a building as small types in one variant, and lets fmt print that
 * variant directly. Reasons tied to a cell carry its coordinates, the others are empty. A default
 * PlaceError holds the first alternative, UnknownType, so it never means success.
 */
#pragma once

// Building placement: why a building cannot be placed.

#include <cstdint>
#include <string>
#include <variant>

#include <fmt/format.h>

namespace qx::sim {

namespace place_error {

struct UnknownType {
    bool operator==(const UnknownType&) const = default;
};
struct OutsideMap {
    bool operator==(const OutsideMap&) const = default;
};
struct Blocked {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    // Two refusals of this kind are equal only when they name the same cell.
    bool operator==(const Blocked&) const = default;
};
struct OutsideTerritory {
    bool operator==(const OutsideTerritory&) const = default;
};
struct NotMountain {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    bool operator==(const NotMountain&) const = default;
};
struct Ground {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    bool operator==(const Ground&) const = default;
};

}  // namespace place_error

// Why a building cannot be placed; the variant order is the saved order.
struct PlaceError
    : std::variant<place_error::UnknownType, place_error::OutsideMap, place_error::Blocked,
                   place_error::OutsideTerritory, place_error::NotMountain, place_error::Ground> {
    using variant::variant;

    std::string to_string() const;
};

}  // namespace qx::sim

// Inheriting the string_view formatter brings its parsing along, so width and alignment such as
// `{:>20}` work on the message.
template <>
struct fmt::formatter<qx::sim::PlaceError> : fmt::formatter<std::string_view> {
    auto format(const qx::sim::PlaceError& e, fmt::format_context& ctx) const {
        // The temporary string lives until the call returns, by which time its characters are
        // written out.
        return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
    }
};
