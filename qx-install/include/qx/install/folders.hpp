#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qx/install/error.hpp"
#include "qx/install/inno.hpp"

namespace qx::install {

// An empty file in a folder being unpacked; while it exists the folder is not used.
inline constexpr std::string_view INCOMPLETE_MARKER = ".qx-incomplete";
// The start of the names of an installer unpacking's temporary files, which lie directly in the target
// folder, a number after it. They go when the unpacking ends; those a killed unpacking left go when the
// folder is next unpacked into or recorded.
inline constexpr std::string_view UNPACK_TEMP_PREFIX = ".qx-unpack-";

// The configuration folder: $QX_CONFIG_DIR, else $HOME/Library/Application Support/Sarnek IV (empty values
// count as unset). Neither created nor tested.
std::optional<std::filesystem::path> base_dir();
std::optional<std::filesystem::path> default_game_dir();
std::optional<std::filesystem::path> default_hd_dir();

// A complete game-data folder: a gfx.lib file, a Gfx folder and no unfinished-unpack marker.
bool is_game_dir(const std::filesystem::path& dir);
// Whether the folder holds the unfinished-unpack marker (anything by that name whose metadata can be read).
bool is_marked_incomplete(const std::filesystem::path& dir);
// Removes the temporaries that a killed installer unpacking left in `dir`: the files directly in it named
// `prefix` and a number. A folder that is not there is no failure.
Result<void> remove_unpack_leftovers(const std::filesystem::path& dir,
                                     std::string_view prefix = UNPACK_TEMP_PREFIX);
// The path itself, its parent or its grandparent, whichever is first a game-data folder.
std::optional<std::filesystem::path> game_dir_of(const std::filesystem::path& path);
// A complete HD patch folder: a paks folder and no unfinished-unpack marker.
bool is_hd_dir(const std::filesystem::path& dir);
// Whether an installer file (path relative to the game's folder) belongs into a game-data folder.
bool is_game_file(std::string_view name);

// The remembered folders and HD choices, kept in Config/DataPaths.json under the configuration folder.
struct DataPaths {
    std::optional<std::filesystem::path> game;
    std::optional<std::filesystem::path> hd;
    bool hd_off = false;
    std::optional<std::string> hd_version;

    bool operator==(const DataPaths&) const = default;

    static std::optional<std::filesystem::path> file();
    // The stored record, or the defaults when the file is missing, unreadable or malformed in any way.
    static DataPaths load();
    // The record read from the text of a data-paths file, or the defaults on any defect.
    static DataPaths parse(std::string_view text);
    // The pretty JSON text of the file; fails for a path that is not valid UTF-8.
    Result<std::string> to_json() const;
    // Replaces the file whole: written beside it first, then renamed over it.
    Result<void> save() const;

    // The stored game-data folder while it still is one.
    std::optional<std::filesystem::path> game_dir() const;
    // The HD folder to use with the game-data folder `game_dir`.
    std::optional<std::filesystem::path> hd_dir(const std::filesystem::path& game_dir) const;
};

}  // namespace qx::install
