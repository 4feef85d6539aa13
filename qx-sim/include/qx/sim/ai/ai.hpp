#pragma once

// The saved state of the computer players, and the few values their turns build per call.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "qx/sim/core/grid.hpp"

namespace qx::sim {

struct SpecialistAi {
    std::uint64_t next = 0;
    // (geologist vesker id, tick of the last order sent to it; 0 = never)
    std::vector<std::pair<std::uint32_t, std::uint64_t>> geologists{};
    // The pioneer target cell and the tick it was chosen.
    std::optional<std::pair<grid::Pos, std::uint64_t>> target{};
    bool operator==(const SpecialistAi&) const = default;
};

enum class SquadKind : std::uint8_t { Defence, Home, Suicide };
struct Squad {
    SquadKind kind = SquadKind::Defence;
    std::vector<std::uint32_t> members{};
    std::optional<std::uint32_t> goal{};
    std::uint64_t since = 0;
    std::optional<std::pair<std::uint32_t, std::uint64_t>> target{};
    std::vector<std::uint32_t> priests{};
    std::uint64_t next_cast = 0;
    bool operator==(const Squad&) const = default;
};

struct SquadAi {
    std::uint64_t next = 0;
    std::vector<Squad> squads{};
    std::vector<std::uint32_t> global{};
    std::optional<std::pair<std::uint32_t, std::uint64_t>> global_target{};
    std::vector<std::pair<std::uint32_t, grid::Pos>> vanishing{};
    bool operator==(const SquadAi&) const = default;
};

// An attack under way.
struct Attack {
    std::uint32_t target = 0;
    std::uint8_t enemy = 0;
    grid::Pos at{};
    std::vector<std::uint32_t> soldiers{};
    std::uint64_t until = 0;
    bool operator==(const Attack&) const = default;
};

struct IntruderAi {
    std::uint64_t next = 0;
    std::uint8_t kind = 0;
    // (defender vesker id, hunted intruder id or 0 when free)
    std::vector<std::pair<std::uint32_t, std::uint32_t>> defenders{};
    bool operator==(const IntruderAi&) const = default;
};

namespace dark_attack {

struct Idle {
    bool operator==(const Idle&) const = default;
};

struct Gather {
    std::uint32_t target = 0;
    grid::Pos at{};
    std::vector<std::uint32_t> units{};
    std::optional<std::uint32_t> kopter{};
    std::uint64_t until = 0;
    bool operator==(const Gather&) const = default;
};

struct Fly {
    std::uint32_t target = 0;
    grid::Pos at{};
    std::uint32_t kopter = 0;
    std::uint64_t until = 0;
    bool operator==(const Fly&) const = default;
};

struct Attack {
    std::uint32_t target = 0;
    grid::Pos at{};
    std::vector<std::uint32_t> units{};
    std::optional<std::uint32_t> kopter{};
    std::uint64_t until = 0;
    bool operator==(const Attack&) const = default;
};

}  // namespace dark_attack

struct DarkAttack
    : std::variant<dark_attack::Idle, dark_attack::Gather, dark_attack::Fly, dark_attack::Attack> {
    using variant::variant;
};

struct DarkAi {
    std::uint64_t next_farm = 0;
    std::uint64_t next_agents = 0;
    std::uint64_t next_hall = 0;
    std::uint64_t last_kopter = 0;
    // (vesker id, tick until which it is left alone)
    std::vector<std::pair<std::uint32_t, std::uint64_t>> woke{};
    DarkAttack attack{};
    std::uint64_t next_check = 0;
    std::uint32_t attacks = 0;
    bool operator==(const DarkAi&) const = default;
};

// Why the carriers could not supply a site that was given up: a cell its material goes to lies on another
// player's land, or out of their reach on foot from home.
enum class GiveUpReason : std::uint8_t { Foreign, CutOff };

// A spot where a site of the kind was given up; it is not chosen for that kind again while the reason holds.
struct GivenUp {
    std::uint8_t kind = 0;
    grid::Pos pos{};
    GiveUpReason reason = GiveUpReason::Foreign;
    bool operator==(const GivenUp&) const = default;
};

// Per-slot state of a computer player; `rng` 0 marks a record not yet set up.
struct AiPlayer {
    std::uint32_t rng = 0;
    std::uint64_t next_eco = 0;
    std::uint64_t next_army = 0;
    std::uint64_t next_attack = 0;
    // (building kind whose placement failed, tick until which it is not chosen again)
    std::vector<std::pair<std::uint8_t, std::uint64_t>> waiting{};
    std::uint32_t chance = 0;
    std::optional<Attack> attack{};
    std::uint32_t attacks = 0;
    DarkAi dark{};
    SpecialistAi specialists{};
    IntruderAi intruders{};
    SquadAi squads{};
    std::uint64_t next_recruit = 0;
    // The latest spots given up, oldest first: at most MOST_GIVEN_UP.
    std::vector<GivenUp> given_up{};
    bool operator==(const AiPlayer&) const = default;

    // The most spots a computer player keeps given up; a save is held to it too.
    static constexpr std::size_t MOST_GIVEN_UP = 16;
};

// Not saved: the weight of units about each 16 x 16 block of the map, all players' and the player's own
// side's, index bx + by * per_row. The hostile weight of a block is all - friendly.
struct Influence {
    std::vector<std::int32_t> all{};
    std::vector<std::int32_t> friendly{};
    std::int32_t per_row = 0;
    std::int32_t hostile(std::size_t block) const {
        return block < all.size() ? all[block] - friendly[block] : 0;
    }
};

// Not saved: one of the player's towers or castles rated by the threat about its door cell.
struct AiGoal {
    std::int64_t score = 0;
    std::uint32_t id = 0;
    grid::Pos cell{};
    bool operator==(const AiGoal&) const = default;
};

// The bounding box of a player's land, corners included.
struct LandBox {
    std::uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const LandBox&) const = default;
};

}  // namespace qx::sim
