#pragma once

// What a new game is made from besides the map file: the seats of the lobby or mission, their start kits,
// and the failures of world creation.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "qx/formats/error.hpp"
#include "qx/formats/map.hpp"
#include "qx/sim/core/domain.hpp"

namespace qx::sim {

// One entry of a start kit: sort 0 a building (count ignored), 1 goods, 2 veskers.
struct Kit {
    std::uint8_t sort = 0;
    std::uint8_t item = 0;
    std::uint8_t count = 0;
    bool operator==(const Kit&) const = default;
};

struct PlayerSetup {
    // Map player whose start position this seat takes; absent = its own.
    std::optional<std::size_t> start{};
    std::vector<Kit> kit{};
    std::optional<std::uint8_t> race{};
    std::optional<std::uint8_t> ai{};
    bool closed = false;
    std::uint8_t team = 0;
    bool operator==(const PlayerSetup&) const = default;
};

struct Setup {
    std::optional<std::pair<std::array<std::uint8_t, 7>, std::uint64_t>> economy{};
    std::vector<PlayerSetup> players{};
    std::optional<std::uint8_t> difficulty{};
    GameMode mode = GameMode::None;
};

// A goods entry of a start kit: player slot, good, amount.
struct KitGood {
    std::uint8_t player = 0;
    std::uint8_t good = 0;
    std::uint8_t amount = 0;
    bool operator==(const KitGood&) const = default;
};

// Start kits as map-style records; a player number is the slot + 1.
struct KitRecords {
    std::vector<formats::MapVesker> veskers{};
    std::vector<formats::MapBuilding> buildings{};
    std::vector<KitGood> goods{};
    bool operator==(const KitRecords&) const = default;
};

// The cell layers are addressed with 16-bit coordinates; larger sides are refused before anything is
// allocated, and so are sides that would make one layer absurdly large for a file that small.
inline constexpr std::uint32_t MAX_MAP_SIZE = 2048;
// The map records name a player as its slot + 1 in a byte and the territory layer keeps 255 for nobody, so
// slots 0 to 254 can be addressed. Fog keeps one bit per player in a byte and ignores slots 8 and up.
inline constexpr std::size_t MAX_PLAYERS = 255;
// A landscape chunk shorter than the map leaves the missing cells at 0 (water), but one holding less than
// this share of the cells, in percent, is damaged and refused before the layers are built.
inline constexpr std::size_t MIN_LANDSCAPE_PERCENT = 50;

namespace world_error {
struct Map {
    formats::Error error;
};
struct NoLandscape {};
struct TooLarge {
    std::uint32_t size = 0;
};
struct TooManyPlayers {
    std::size_t count = 0;
};
struct ShortLandscape {
    std::size_t held = 0;  // whole cells in the chunk
    std::size_t cells = 0;
};
}  // namespace world_error

// Why a world could not be made from a map file.
struct WorldError : std::variant<world_error::Map, world_error::NoLandscape, world_error::TooLarge,
                                 world_error::TooManyPlayers, world_error::ShortLandscape> {
    using variant::variant;
    std::string to_string() const;
};

}  // namespace qx::sim

template <>
struct fmt::formatter<qx::sim::WorldError> : fmt::formatter<std::string_view> {
    auto format(const qx::sim::WorldError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
    }
};
