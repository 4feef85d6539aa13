/*
 * Models a refused placement as one value: a variant of small structs, three carrying an x and y
 * and the others empty. Each alternative describes its own saved shape, and the variant wraps them
 * under one name. Inherited constructors let an alternative be returned directly where a
 * `PlaceError` is expected; a default-constructed one holds `UnknownType`, the first alternative.
 */
#pragma once

// Building placement: why a building cannot be placed.

#include <cstdint>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "qx/codec/describe.hpp"

namespace qx::sim {

namespace place_error {

struct UnknownType {
    bool operator==(const UnknownType&) const = default;
    static constexpr auto describe() { return codec::unit("UnknownType"); }
};
struct OutsideMap {
    bool operator==(const OutsideMap&) const = default;
    static constexpr auto describe() { return codec::unit("OutsideMap"); }
};
struct Blocked {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    bool operator==(const Blocked&) const = default;
    // The members are listed by position, x before y, so swapping them would change the described
    // shape.
    static constexpr auto describe() { return codec::tuple("Blocked", &Blocked::x, &Blocked::y); }
};
struct OutsideTerritory {
    bool operator==(const OutsideTerritory&) const = default;
    static constexpr auto describe() { return codec::unit("OutsideTerritory"); }
};
struct NotMountain {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    bool operator==(const NotMountain&) const = default;
    static constexpr auto describe() { return codec::tuple("NotMountain", &NotMountain::x, &NotMountain::y); }
};
struct Ground {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    bool operator==(const Ground&) const = default;
    static constexpr auto describe() { return codec::tuple("Ground", &Ground::x, &Ground::y); }
};

}  // namespace place_error

// Why a building cannot be placed; the variant order is the saved order.
struct PlaceError
    : std::variant<place_error::UnknownType, place_error::OutsideMap, place_error::Blocked,
                   place_error::OutsideTerritory, place_error::NotMountain, place_error::Ground> {
    using variant::variant;
    static constexpr auto describe() { return codec::enumeration("PlaceError"); }

    std::string to_string() const;
};

}  // namespace qx::sim

template <>
struct fmt::formatter<qx::sim::PlaceError> : fmt::formatter<std::string_view> {
    auto format(const qx::sim::PlaceError& e, fmt::format_context& ctx) const {
        // The temporary string lives until the full expression ends, so the view on it stays valid
        // during the call. The inherited parser accepts string options: `{:>20}` right-aligns the
        // message in 20 columns.
        return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
    }
};
