#pragma once

// Finding a map's script and attaching it to a world for a new game, and rebuilding it from a save.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "qx/assets/installation.hpp"
#include "qx/formats/error.hpp"
#include "qx/script/runtime.hpp"
#include "qx/sim/script/script.hpp"

namespace qx::sim {
struct World;
}

namespace qx::script {

// What kind of map a path names.
struct GameKind {
    enum Value : std::uint8_t { Other = 0, Campaign = 1, Tutorial = 2 };
    Value value = Other;

    constexpr GameKind(Value v = Other) : value(v) {}
    // "map/tutorial/" in the path (capitals lowered, backslashes read as "/") is a tutorial, else
    // "map/campaign/" a campaign.
    static GameKind of_path(std::string_view path);
    bool operator==(const GameKind&) const = default;
};

// Where a new game's script came from: the map's script chunk, or a script file of the installation.
struct Origin {
    struct Map {
        bool operator==(const Map&) const = default;
    };
    struct File {
        std::string path;
        bool operator==(const File&) const = default;
    };
    std::variant<Map, File> value;

    // `Map`, or `File("<path>")`.
    std::string debug() const;
    bool operator==(const Origin&) const = default;
};

struct ScriptError {
    struct Lua {
        LuaError error;
    };
    struct Map {
        formats::Error error;
    };
    struct Assets {
        assets::AssetError error;
    };
    std::variant<Lua, Map, Assets> kind;

    // "Lua: {}", "map: {}", "assets: {}".
    std::string to_string() const;
};

// Finds the map's script, starts it for a new game with `WORLD` set, and puts it into the world's script
// slot. No origin: the game runs without a script. Errors of the script's own code are reported, not
// returned.
std::expected<std::optional<Origin>, ScriptError> attach(const assets::Installation& installation,
                                                         std::string_view map_path, GameKind kind,
                                                         sim::World& world);
// Rebuilds a saved script and puts it into the world's script slot.
std::expected<void, ScriptError> restore(const assets::Installation& installation,
                                         const sim::script::SavedScript& saved, sim::World& world);

}  // namespace qx::script

template <>
struct fmt::formatter<qx::script::ScriptError> : fmt::formatter<std::string_view> {
    auto format(const qx::script::ScriptError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
    }
};
