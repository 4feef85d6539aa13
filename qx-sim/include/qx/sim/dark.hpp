/*
 * Holds the saved state of three kinds of dark-tribe building and the variant that keeps one of
 * them per building. The plain structs carry the counters, and the wrappers in `dark_house` turn
 * each into an alternative of DarkHouse. Each type brings its own description, so the codecs and
 * the debug text can walk from DarkHouse through the wrapper down to the single fields.
 */
#pragma once

// The dark tribe's building states.

#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>

#include "qx/codec/describe.hpp"

namespace qx::sim {

enum class FarmStage : std::uint8_t { Search, Open, Flow };
// An enum cannot have a static member, so its description is a free function, found through the
// namespace of the type_identity argument.
constexpr auto describe(std::type_identity<FarmStage>) {
    // The names stand in the order of the enumerators; a new stage needs its name at the same
    // place in this list.
    return codec::names<FarmStage>("FarmStage", "Search", "Open", "Flow");
}

// A mushroom farm.
struct Farm {
    FarmStage stage = FarmStage::Search;
    std::uint8_t count = 0;
    std::uint16_t plant_cursor = 0;
    std::uint16_t harvest_cursor = 0;
    std::uint64_t harvested = 0;
    std::uint64_t arrives = 0;
    std::uint64_t wake = 0;
    bool operator==(const Farm&) const = default;
    static constexpr auto describe() {
        // A field added to the struct must be added here too, or it is compared by operator== but
        // neither saved nor printed.
        return codec::record("Farm", codec::field("stage", &Farm::stage), codec::field("count", &Farm::count),
                             codec::field("plant_cursor", &Farm::plant_cursor),
                             codec::field("harvest_cursor", &Farm::harvest_cursor),
                             codec::field("harvested", &Farm::harvested),
                             codec::field("arrives", &Farm::arrives), codec::field("wake", &Farm::wake));
    }
};

// A dark temple: production orders per slot.
struct Temple {
    std::array<std::uint8_t, 6> orders{};
    std::uint8_t cursor = 0;
    // Empty is distinct from zero: the debug text shows `None` for the one and `Some(0)` for the
    // other.
    std::optional<std::uint64_t> last_farmer{};
    std::uint64_t wake = 0;
    bool operator==(const Temple&) const = default;
    static constexpr auto describe() {
        return codec::record(
            "Temple", codec::field("orders", &Temple::orders), codec::field("cursor", &Temple::cursor),
            codec::field("last_farmer", &Temple::last_farmer), codec::field("wake", &Temple::wake));
    }
};

// A manakopter hall: material held and built in.
struct Hall {
    std::array<std::uint8_t, 3> stock{};
    std::array<std::uint8_t, 3> used{};
    bool building = false;
    std::uint64_t wake = 0;
    bool operator==(const Hall&) const = default;
    static constexpr auto describe() {
        return codec::record("Hall", codec::field("stock", &Hall::stock), codec::field("used", &Hall::used),
                             codec::field("building", &Hall::building), codec::field("wake", &Hall::wake));
    }
};

namespace dark_house {

struct Farm {
    // The `sim::` is needed, because inside this struct plain `Farm` names the wrapper itself.
    sim::Farm farm{};
    bool operator==(const Farm&) const = default;
    static constexpr auto describe() { return codec::newtype("Farm", &Farm::farm); }
};

struct Temple {
    sim::Temple temple{};
    bool operator==(const Temple&) const = default;
    static constexpr auto describe() { return codec::newtype("Temple", &Temple::temple); }
};

struct Hall {
    sim::Hall hall{};
    bool operator==(const Hall&) const = default;
    static constexpr auto describe() { return codec::newtype("Hall", &Hall::hall); }
};

}  // namespace dark_house

// Dark-tribe state of a building.
struct DarkHouse : std::variant<dark_house::Farm, dark_house::Temple, dark_house::Hall> {
    using variant::variant;
    // The debug text prints the held alternative without the name DarkHouse. A default value holds
    // the first alternative and so begins `Farm(Farm { stage: Search, count: 0`, the outer name
    // from the wrapper and the inner one from the record.
    static constexpr auto describe() { return codec::enumeration("DarkHouse"); }
};

}  // namespace qx::sim
