#pragma once

// What founding carts report: whether a cart may become one, and how far its loading has come.

#include <array>
#include <cstdint>
#include <utility>
#include <variant>

namespace qx::sim {

namespace founding {

struct Impossible {
    bool operator==(const Impossible&) const = default;
};

// Too little of the kit's material `material` (0 boards, 1 stones, 2 hammers) within reach.
struct Missing {
    std::uint8_t material = 0;
    bool operator==(const Missing&) const = default;
};

struct Possible {
    bool operator==(const Possible&) const = default;
};

}  // namespace founding

// Whether a cart may become a founding cart.
using FoundingCheck = std::variant<founding::Impossible, founding::Missing, founding::Possible>;

// A founding cart's load: per material (aboard, needed), and the crew aboard.
struct FoundingView {
    bool ready = false;
    std::array<std::pair<std::uint8_t, std::uint8_t>, 3> kit{};
    std::uint8_t pioneers = 0;
    std::uint8_t carriers = 0;
    bool operator==(const FoundingView&) const = default;
};

}  // namespace qx::sim
