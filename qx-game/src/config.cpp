/*
 * Keeps the program's settings as a list of text entries and converts them to and from the option
 * and audio structures. On the way in, load reads the file, parse makes the entries and apply
 * writes the known ones into the structures; on the way out, store updates the entries, text
 * formats them and save writes them. An entry with an unknown key survives if store is called on
 * the loaded settings, whereas a user's comments and other sections are lost. A failed read gives
 * empty settings, and a failed write is reported on stderr.
 */
#include "qx/game/config.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "qx/codec/strings.hpp"
#include "qx/codec/text.hpp"
#include "qx/game/options.hpp"
#include "qx/install/folders.hpp"

namespace qx::game {

namespace {

// The head says which line a user may edit: the map key has no other place to go. Comment lines only, so
// every reader of the file skips them.
constexpr std::string_view BANNER =
    "//\r\n"
    "// Automatically generated file. Edit by hand only the line\r\n"
    "//     MapKey = <24 hex digits>\r\n"
    "// (add it when it is missing), and only while the program is not running: it rewrites this file.\r\n"
    "// \r\n\r\n";

// A value as the file holds it: no line break may end up inside a line.
std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

std::uint8_t as_flag(bool on) {
    return on ? 1 : 0;
}

// round(clamp(v, 0, 1) x steps), halves away from zero; NaN counts as 0.
std::uint8_t steps_of(float v, float steps) {
    // std::clamp would let NaN through, and converting NaN to an integer is undefined. A value of
    // 0.35 at 20 steps gives 7.
    const float clamped = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    return static_cast<std::uint8_t>(std::round(clamped * steps));
}

void report(const std::filesystem::path& file, const std::string& error) {
    std::fputs(fmt::format("Einstellungen {}: {}\n", file.string(), error).c_str(), stderr);
}

std::string os_error(int code) {
    return std::error_code(code, std::system_category()).message();
}

// Writes all bytes into a new file and flushes them to the disk; on failure the OS error text, and a file
// it made is gone again.
std::optional<std::string> write_synced(const std::filesystem::path& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return os_error(errno);
    int code = 0;
    while (!bytes.empty() && code == 0) {
        // The system may take just part of the bytes, so the loop goes on with the rest. An
        // interrupted call is repeated, and a call that writes nothing counts as an input/output
        // error, or the loop might not end.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0)
            bytes.remove_prefix(static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            code = n < 0 ? errno : EIO;
    }
    // The bytes must reach the disk before save renames this file over the old one. An error from
    // closing counts too, but does not replace an earlier one.
    if (code == 0 && ::fsync(fd) != 0) code = errno;
    if (::close(fd) != 0 && code == 0) code = errno;
    if (code == 0) return std::nullopt;
    ::unlink(file.c_str());
    // The number was kept in code because unlink may overwrite errno.
    return os_error(code);
}

}  // namespace

Options default_options(bool hd_available, bool hd_switch) {
    Options o;
    o.hd_available = hd_available;
    o.hd = hd_available && hd_switch;
    return o;
}

std::pair<std::uint32_t, std::uint32_t> resolution_size(std::uint8_t index) {
    constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 3> SIZES{
        {{800, 600}, {1024, 768}, {1280, 1024}}};
    // An index past the table takes the last size: 7 gives 1280 x 1024.
    return SIZES[std::min<std::size_t>(index, SIZES.size() - 1)];
}

// The first entry with the key decides, whatever the case of its letters. If its value is no
// number the result is empty, and a later duplicate is not tried.
std::optional<std::int64_t> GameSettings::int_value(std::string_view key) const {
    for (const auto& [k, v] : entries) {
        if (!codec::ascii_iequal(k, key)) continue;
        const auto n = parse_number<std::int64_t>(v);
        return n ? std::optional(*n) : std::nullopt;
    }
    return std::nullopt;
}

void GameSettings::set(std::string_view key, std::string_view value) {
    for (auto& [k, v] : entries) {
        if (codec::ascii_iequal(k, key)) {
            v = value;
            return;
        }
    }
    // A new key goes in before the first greater one, so a sorted list stays sorted:
    // "MP3UserFolder" lands between "Filtering" and "MusicVolume", as 'P' sorts before 'u'.
    // Entries already there keep their order.
    const auto at = std::find_if(entries.begin(), entries.end(),
                                 [&](const auto& entry) { return std::string_view(entry.first) > key; });
    entries.emplace(at, std::string(key), std::string(value));
}

void GameSettings::set(std::string_view key, std::uint8_t value) {
    set(key, std::string_view(fmt::format("{}", value)));
}

void GameSettings::set(std::string_view key, std::uint32_t value) {
    set(key, std::string_view(fmt::format("{}", value)));
}

// A key that is missing or not a number leaves its field alone, so the caller's defaults hold.
// Volumes and the scroll step are clamped before they are scaled to 0 .. 1.
void GameSettings::apply(Options& options, audio::Settings& audio) const {
    const auto flag = [&](std::string_view key, bool& field) {
        if (const auto v = int_value(key)) field = *v != 0;
    };
    const auto volume = [&](std::string_view key, float& field) {
        if (const auto v = int_value(key))
            field = static_cast<float>(std::clamp<std::int64_t>(*v, 0, 100)) / 100;
    };
    // The file counts from 1 and the option from 0: 2 gives 1, 3 gives 2, and any other number
    // gives 0. store adds the 1 back.
    if (const auto v = int_value("Screenmode")) options.resolution = *v == 2 ? 1 : *v == 3 ? 2 : 0;
    if (const auto v = int_value("TextureQuality")) options.hd = *v != 0 && options.hd_available;
    flag("Filtering", options.filter);
    flag("ExtendedTooltip", options.extended_help);
    flag("BorderScroll", options.edge_scroll);
    flag("PopupAllMsgs", options.open_messages);
    if (const auto v = int_value("ScrollStepValue"))
        options.scroll_speed = static_cast<float>(std::clamp<std::int64_t>(*v, 0, 20)) / 20;
    // The cast turns -1, which store writes for the full mask, into all bits set.
    if (const auto v = int_value("MsgLevelMask"))
        options.messages = static_cast<std::uint32_t>(*v) & ALL_MESSAGES;
    flag("SoundFXEnabled", audio.sfx);
    volume("SoundFXVolume", audio.sfx_volume);
    flag("MusicEnabled", audio.music);
    volume("MusicVolume", audio.music_volume);
    flag("MP3UserFolder", audio.own_music);
    flag("VoiceChatEnabled", audio.voice);
    volume("VoiceChatVolume", audio.voice_volume);
    volume("VoiceChatMicro", audio.mic_volume);
}

void GameSettings::store(const Options& options, const audio::Settings& audio,
                         std::optional<WindowSize> window) {
    if (options.resolution) {
        set("Screenmode", static_cast<std::uint8_t>(*options.resolution + 1));
        // A window size passed in wins over the one from the resolution; with neither, the entries
        // for it stay as they are.
        if (!window) window = resolution_size(*options.resolution);
    }
    if (window) {
        set("WindowWidth", window->first);
        set("WindowHeight", window->second);
    }
    set("TextureQuality", as_flag(options.hd));
    set("Filtering", as_flag(options.filter));
    set("ExtendedTooltip", as_flag(options.extended_help));
    set("BorderScroll", as_flag(options.edge_scroll));
    set("ScrollStepValue", steps_of(options.scroll_speed, 20));
    set("PopupAllMsgs", as_flag(options.open_messages));
    if ((options.messages & ALL_MESSAGES) == ALL_MESSAGES)
        set("MsgLevelMask", std::string_view("-1"));
    else
        set("MsgLevelMask", options.messages);
    set("SoundFXEnabled", as_flag(audio.sfx));
    set("SoundFXVolume", steps_of(audio.sfx_volume, 100));
    set("MusicEnabled", as_flag(audio.music));
    set("MusicVolume", steps_of(audio.music_volume, 100));
    set("MP3UserFolder", as_flag(audio.own_music));
    set("VoiceChatEnabled", as_flag(audio.voice));
    set("VoiceChatVolume", steps_of(audio.voice_volume, 100));
    set("VoiceChatMicro", steps_of(audio.mic_volume, 100));
}

namespace config {

std::optional<std::filesystem::path> path() {
    const auto base = install::base_dir();
    if (!base) return std::nullopt;
    return *base / "Config" / "GameSettings.cfg";
}

GameSettings parse(std::string_view bytes) {
    // The views below point into this string, so keys and values are copied out before it goes.
    const std::string text = codec::utf8_lossy(bytes);
    GameSettings out;
    bool in_section = false;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = codec::trim(line);
        if (line.empty() || line.starts_with("//")) continue;
        if (line.starts_with('[')) {
            in_section = codec::ascii_iequal(line, "[GAMESETTINGS]");
            continue;
        }
        if (!in_section || line == "{" || line == "}") continue;
        // The first '=' separates the two: "A = b=c" gives the key "A" and the value "b=c".
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        // A lone CR inside a line is dropped as the writer drops it, so that a key read back is the key
        // the program compares and writes: "Music\rVolume" is "MusicVolume", not a second entry beside it.
        const std::string key = one_line(line.substr(0, eq));
        const std::string value = one_line(line.substr(eq + 1));
        out.entries.emplace_back(std::string(codec::trim(key)), std::string(codec::trim(value)));
    }
    return out;
}

GameSettings load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return {};
    return parse(bytes);
}

GameSettings load() {
    const auto file = path();
    return file ? load(*file) : GameSettings{};
}

std::string text(const GameSettings& settings) {
    std::string out(BANNER);
    out += "[GAMESETTINGS]\r\n{\r\n";
    for (const auto& [key, value] : settings.entries)
        out += fmt::format("    {} = {}\r\n", one_line(key), one_line(value));
    out += "}\r\n";
    return out;
}

void save(const GameSettings& settings, const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return report(file, ec.message());
    // The old file is replaced only by a complete new one.
    std::filesystem::path temporary = file;
    // The temporary file lies in the same folder, so the rename stays within one file system and
    // replaces the old file in one step. The process id keeps two running programs from writing to
    // the same one.
    temporary += fmt::format(".{}.tmp", ::getpid());
    if (const auto error = write_synced(temporary, text(settings))) return report(file, *error);
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
        // A separate error code, so that the message still tells why the rename failed.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return report(file, ec.message());
    }
}

// Without a base folder there is no path, and nothing is saved or reported.
void save(const GameSettings& settings) {
    if (const auto file = path()) save(settings, *file);
}

}  // namespace config

}  // namespace qx::game
