#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qx/audio/audio.hpp"
#include "qx/ui/options.hpp"

// The user's settings file, Config/GameSettings.cfg: an INI-style text whose [GAMESETTINGS] section holds
// key = value lines. Keys the program does not use survive a load and a save unchanged.
namespace qx::game {

// The display options of the in-game options panel.
using Options = ui::options::Options;
using ui::options::ALL_MESSAGES;

// The built-in defaults: HD is on when a patch is installed and the renderer's HD switch is on.
Options default_options(bool hd_available, bool hd_switch);

// The window size of a `resolution` index.
std::pair<std::uint32_t, std::uint32_t> resolution_size(std::uint8_t index);

using WindowSize = std::pair<std::uint32_t, std::uint32_t>;

struct GameSettings {
    // The section's key/value lines in file order, duplicates included.
    std::vector<std::pair<std::string, std::string>> entries;

    // The first entry whose key equals `key` ignoring ASCII case, read as a signed decimal; none when
    // there is no such entry or its value does not parse (later entries are never consulted).
    std::optional<std::int64_t> int_value(std::string_view key) const;

    // Replaces the value of the first entry with the key (ignoring ASCII case; its spelling stays), or
    // inserts a new entry before the first key greater in byte order.
    void set(std::string_view key, std::string_view value);
    void set(std::string_view key, std::uint8_t value);
    void set(std::string_view key, std::uint32_t value);

    // Reads the known keys into the options and the audio settings; a field changes only when its key is
    // present and parses.
    void apply(Options& options, audio::Settings& audio) const;
    // Writes the options and the audio settings back, with the window size when one is given or a
    // resolution is chosen.
    void store(const Options& options, const audio::Settings& audio,
               std::optional<WindowSize> window = std::nullopt);

    bool operator==(const GameSettings&) const = default;
};

namespace config {

// The settings file below the configuration folder; none without that folder.
std::optional<std::filesystem::path> path();

// The settings of the file; no entries when it is missing or unreadable. Never fails.
GameSettings load();
GameSettings load(const std::filesystem::path& file);
// The file's text read into settings.
GameSettings parse(std::string_view bytes);

// Writes the settings in place of the file, through a temporary file in the same folder, so a failure
// leaves the old file whole. Failures are printed to standard error ("Einstellungen ...") only.
void save(const GameSettings& settings);
void save(const GameSettings& settings, const std::filesystem::path& file);
// The file's text: the banner, the section and one line per entry, CRLF line ends.
std::string text(const GameSettings& settings);

}  // namespace config

}  // namespace qx::game
