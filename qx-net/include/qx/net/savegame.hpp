#pragma once

// Save files: a readable JSON header that lists can show without decoding the game, then the body with the
// world's save state and the map script's state. Everything works on a whole file held in memory.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qx/codec/describe.hpp"
#include "qx/sim/script/script.hpp"
#include "qx/sim/world.hpp"

namespace qx::data::rules {
struct Rules;
}

namespace qx::net::savegame {

inline constexpr std::string_view MAGIC = "QXSAVE";
inline constexpr std::uint32_t FORMAT = 13;
inline constexpr std::uint32_t FORMAT_COMPACT = 12;
inline constexpr std::string_view EXTENSION = "qxsave";

enum class Kind : std::uint8_t { Free, Lan, ThreePeoples, DarkTribe, Tutorial };

constexpr auto describe(std::type_identity<Kind>) {
    return codec::names<Kind>("Kind", "Free", "Lan", "ThreePeoples", "DarkTribe", "Tutorial");
}

struct Header {
    std::uint32_t format = FORMAT;
    std::string engine;
    std::string name;
    std::int64_t saved = 0;
    Kind kind = Kind::Free;
    std::string map;
    std::string map_name;
    std::uint64_t tick = 0;
    std::uint8_t me = 0;
    std::vector<std::uint8_t> colors;
    std::vector<std::string> names;
    std::optional<std::pair<std::uint8_t, std::uint8_t>> mission;
    std::array<float, 3> view{};
    std::vector<bool> humans;

    bool operator==(const Header&) const = default;

    static constexpr auto describe() {
        return codec::record("Header", codec::field("format", &Header::format),
                             codec::field("engine", &Header::engine), codec::field("name", &Header::name),
                             codec::field("saved", &Header::saved), codec::field("kind", &Header::kind),
                             codec::field("map", &Header::map), codec::field("map_name", &Header::map_name),
                             codec::field("tick", &Header::tick), codec::field("me", &Header::me),
                             codec::field("colors", &Header::colors), codec::field("names", &Header::names),
                             codec::field("mission", &Header::mission), codec::field("view", &Header::view),
                             codec::field("humans", &Header::humans).defaulted());
    }
};

// A failure: the message, then its causes, outermost first.
struct Error {
    std::string message;
    std::vector<std::string> causes;

    std::string to_string() const;
    bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

struct Split {
    Header header;
    std::span<const std::uint8_t> body;
};

struct Loaded {
    sim::World world;
    Header header;
    std::optional<sim::script::SavedScript> script;
};

// The header as written: compact JSON, the keys in declaration order.
std::string header_json(const Header& header);
// The bytes of a whole save file (no file is touched).
Result<std::vector<std::uint8_t>> encode(const Header& header, const sim::World& world);
// Writes the save durably: a temporary file beside the target (named with the process id, locked while it is
// written), flushed to disk, renamed over the target, and the folder flushed, so a crash leaves the old save
// or the new one. Unlocked temporaries of the same name, left by killed saves, are removed first.
Result<void> write(const std::filesystem::path& target, const Header& header, const sim::World& world);
// The header and the bytes after it.
Result<Split> split(std::span<const std::uint8_t> data);
// The game rebuilt from a whole file's bytes, with the given rule tables.
Result<Loaded> read_data(std::span<const std::uint8_t> data, const data::rules::Rules& rules);
Result<Loaded> read_data(std::span<const std::uint8_t> data, const sim::Rules& rules);
// A whole file's bytes; files larger than the limit, and anything but a regular file, are refused.
Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);
// Only the header of a save file, read without the body.
Result<Header> read_header(const std::filesystem::path& path);

// The temporary file's path for a target: the extension replaced by "<pid>.tmp".
std::filesystem::path temp_path(const std::filesystem::path& target);

// The folder "Save" inside the configuration folder, or none.
std::optional<std::filesystem::path> dir();
// The cleaned name (trimmed, anything but letters, numbers and " -_.()" made "_", dots trimmed), or none
// when nothing is left.
std::optional<std::string> clean_name(std::string_view typed);
// The save file's path for a typed name, or none.
std::optional<std::filesystem::path> path_of(std::string_view typed);
std::optional<std::filesystem::path> path_of(std::string_view typed, const std::filesystem::path& folder);

struct Entry {
    std::filesystem::path path;
    Header header;
};
// Every save file with a readable header, newest first, then by name; unreadable files are left out. Only
// the headers are read. Temporaries of saves that no running save holds are removed.
std::vector<Entry> list();
std::vector<Entry> list(const std::filesystem::path& folder);

}  // namespace qx::net::savegame

template <>
struct fmt::formatter<qx::net::savegame::Error> : fmt::formatter<std::string_view> {
    auto format(const qx::net::savegame::Error& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
    }
};
