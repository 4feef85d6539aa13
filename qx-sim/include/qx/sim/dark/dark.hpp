#pragma once

// The dark tribe's building states.

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

namespace qx::sim {

enum class FarmStage : std::uint8_t { Search, Open, Flow };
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
};

// A dark temple: production orders per slot.
struct Temple {
    std::array<std::uint8_t, 6> orders{};
    std::uint8_t cursor = 0;
    std::optional<std::uint64_t> last_farmer{};
    std::uint64_t wake = 0;
    bool operator==(const Temple&) const = default;
};

// A manakopter hall: material held and built in.
struct Hall {
    std::array<std::uint8_t, 3> stock{};
    std::array<std::uint8_t, 3> used{};
    bool building = false;
    std::uint64_t wake = 0;
    bool operator==(const Hall&) const = default;
};

namespace dark_house {

struct Farm {
    sim::Farm farm{};
    bool operator==(const Farm&) const = default;
};

struct Temple {
    sim::Temple temple{};
    bool operator==(const Temple&) const = default;
};

struct Hall {
    sim::Hall hall{};
    bool operator==(const Hall&) const = default;
};

}  // namespace dark_house

// Dark-tribe state of a building.
struct DarkHouse : std::variant<dark_house::Farm, dark_house::Temple, dark_house::Hall> {
    using variant::variant;
};

}  // namespace qx::sim
