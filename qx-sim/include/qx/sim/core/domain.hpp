#pragma once

// Records the world holds whose rules live in other domains (groups, wildlife, felled trees, the game's end),
// and the headers of the larger ones (routes, trade, vehicles, military, the dark tribe, computer players).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "qx/sim/ai/ai.hpp"
#include "qx/sim/dark/dark.hpp"
#include "qx/sim/nature/fliers.hpp"
#include "qx/sim/core/grid.hpp"
#include "qx/sim/military/military.hpp"
#include "qx/sim/economy/orders.hpp"
#include "qx/sim/movement/route.hpp"
#include "qx/sim/core/stats.hpp"
#include "qx/sim/transport/trade.hpp"
#include "qx/sim/transport/vehicle.hpp"

namespace qx::sim {

// The unit groups every player holds; group k (1 to 10) is `Player::groups[k - 1]`.
inline constexpr std::size_t GROUPS = 10;

// A player's unit group: member ids in joining order.
struct Group {
    std::vector<std::uint32_t> members{};
    bool leader = false;
    bool operator==(const Group&) const = default;
};

namespace animal_state {

struct Roam {
    bool operator==(const Roam&) const = default;
};

struct Hunted {
    bool operator==(const Hunted&) const = default;
};

struct Dead {
    std::uint16_t ticks = 0;
    bool operator==(const Dead&) const = default;
};

}  // namespace animal_state

struct AnimalState : std::variant<animal_state::Roam, animal_state::Hunted, animal_state::Dead> {
    using variant::variant;
};

// One wild animal.
struct Animal {
    std::uint32_t id = 0;
    std::uint8_t kind = 0;
    grid::Pos pos{};
    grid::Pos home{};
    grid::Dir dir{};
    std::optional<grid::Pos> next{};
    std::uint16_t progress = 0;
    std::uint32_t steps = 0;
    std::uint16_t wait = 0;
    AnimalState state{};
    std::uint8_t flee = 0;
    std::optional<grid::Dir> flee_dir{};
    std::uint8_t look = 0;
    bool operator==(const Animal&) const = default;
};

namespace felled_stage {

struct Falling {
    bool operator==(const Falling&) const = default;
};

struct Chopped {
    std::uint8_t blows = 0;
    bool operator==(const Chopped&) const = default;
};

struct Rest {
    bool operator==(const Rest&) const = default;
};

}  // namespace felled_stage

struct FelledStage : std::variant<felled_stage::Falling, felled_stage::Chopped, felled_stage::Rest> {
    using variant::variant;
};

// A tree that falls or was felled.
struct Felled {
    grid::Pos pos{};
    std::uint8_t object = 0;
    FelledStage stage{};
    std::uint64_t since = 0;
    bool operator==(const Felled&) const = default;
};

namespace game_event {

struct Lost {
    std::uint8_t player = 0;
    bool operator==(const Lost&) const = default;
};

struct Won {
    std::uint8_t team = 0;
    bool operator==(const Won&) const = default;
};

struct Ended {
    bool operator==(const Ended&) const = default;
};

struct EndsIn {
    std::uint64_t minutes = 0;
    bool operator==(const EndsIn&) const = default;
};

}  // namespace game_event

// An event of the game's end for the front end.
struct GameEvent : std::variant<game_event::Lost, game_event::Won, game_event::Ended, game_event::EndsIn> {
    using variant::variant;
};

// The game mode of the setup.
enum class GameMode : std::uint8_t { None, Conflict, Cooperation, Economy, HeadToHead, FreeRudidi };
}  // namespace qx::sim
