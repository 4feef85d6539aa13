/*
 * Turns the command line into one run of the program and its result into an exit code. main builds
 * the system environment and calls run, which handles the commands for unpacking, updating and the
 * version itself and leaves the rest to normal_start. That one finds the data folder, opens the
 * installation and hands over to one of the callables in Modes: window, picture, menu, wizard or
 * network probe. Failures travel up as an Error with a chain of causes, which error_report lays
 * out for stderr.
 */
#include "qx/game/entry.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "qx/assets/catalog.hpp"
#include "qx/assets/map_key.hpp"
#include "qx/codec/strings.hpp"
#include "qx/game/automation.hpp"
#include "qx/game/config.hpp"
#include "qx/game/front.hpp"
#include "qx/game/intro.hpp"
#include "qx/game/net_probe.hpp"
#include "qx/game/platform/modifiers.hpp"
#include "qx/game/platform/process.hpp"
#include "qx/game/platform/window.hpp"
#include "qx/game/setup_shot.hpp"
#include "qx/install/inno.hpp"
#include "qx/update/bundle.hpp"
#include "qx/update/check.hpp"

namespace qx::game::entry {

namespace fs = std::filesystem;

namespace {

// Lines are handed over with their line end, as everywhere in the program.
Log or_stream(const Log& log, std::FILE* stream) {
    // run accepts empty logs and fills them in here, so the code below it can call a Log without
    // testing it. The flush makes each line appear at once even when the stream is a pipe.
    if (log) return log;
    return [stream](std::string_view line) {
        fmt::print(stream, "{}", line);
        std::fflush(stream);
    };
}

void line(const Log& log, std::string_view text) {
    log(fmt::format("{}\n", text));
}

// A variable that is set but empty gives an empty string, not nullopt, so it still counts as
// given.
std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// args[0] is the command itself, so the installer is args[1] and the optional folder args[2]. The
// folder is recorded only after the unpack and the cleanup have both succeeded; a failure before
// that leaves the data-paths file as it was.
Result<void> unpack(std::span<const std::string> args, const Log& out) {
    if (args.size() < 2) return std::unexpected(Error::msg("--unpack INSTALLER [DIR]"));
    const fs::path installer = args[1];
    std::optional<fs::path> target =
        args.size() > 2 ? std::optional<fs::path>(args[2]) : install::default_game_dir();
    if (!target) return std::unexpected(Error::msg("no target folder"));
    const auto start = std::chrono::steady_clock::now();
    // Nothing sets this flag: on the command line the unpack runs to its end or to an error.
    const std::atomic<bool> cancel{false};
    UnpackProgress progress(out);
    auto unpacked = install::unpack_installer(
        installer, *target, [&](std::uint64_t done, std::uint64_t total) { progress(done, total); }, cancel);
    if (!unpacked) return std::unexpected(std::move(unpacked.error()));
    // Recorded as a full path: a start from another working folder must find it too.
    const fs::path folder = recorded_path(*target);
    if (auto cleaned = install::remove_unpack_leftovers(folder); !cleaned)
        return std::unexpected(std::move(cleaned.error()));
    // The stored paths are loaded first and only the game folder is replaced, so the other
    // entries, such as the HD choice, are carried over into the saved file.
    install::DataPaths paths = install::DataPaths::load();
    paths.game = folder;
    if (auto saved = paths.save(); !saved)
        return std::unexpected(
            std::move(saved.error())
                .context(fmt::format("recording {} as the game-data folder", folder.string())));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 1'048'576 bytes count as one MB, so 734'003'200 bytes print as 700.
    line(out, fmt::format("{} Dateien, {} MB nach {} in {:.1f} s", unpacked->first,
                          unpacked->second / 1'048'576, folder.string(), seconds));
    return {};
}

// Refuses a named folder that an unpack did not finish; the data-paths file's folder and "../extracted"
// are never taken with the marker in the first place.
Result<void> check_not_half_unpacked(const DataFolder& folder) {
    if (folder.origin != Origin::Argument && folder.origin != Origin::Environment) return {};
    if (!install::is_marked_incomplete(folder.path)) return {};
    const std::string dir = folder.path.string();
    // Each context goes in front of the chain, so the report opens with the folder that is not
    // complete, then names the marker and ends with the command that finishes the job.
    return std::unexpected(
        Error::msg(fmt::format("finish it by unpacking again: qx --unpack INSTALLER {}", dir))
            .context(fmt::format("an unpack into it did not finish: it still holds the marker {}",
                                 install::INCOMPLETE_MARKER))
            .context(fmt::format("the game-data folder {} is not complete", dir)));
}

// The settings file's map key: the first entry of that name, ignoring ASCII case.
std::optional<std::string> map_key_setting(const GameSettings& settings) {
    for (const auto& [key, value] : settings.entries)
        if (codec::ascii_iequal(key, assets::catalog::MAP_KEY_SETTING)) return value;
    return std::nullopt;
}

// The order of the steps matters. The map key is set before any map is opened, the wizard comes
// before the folder is required, and the marker check comes before the installation is opened.
Result<void> normal_start(std::span<const std::string> argv, const Env& env, const Log& err) {
    auto parsed = parse_args(argv);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    Args args = std::move(*parsed);

    // The maps' key from the settings file, where the environment gives none.
    assets::catalog::set_map_key_setting(map_key_setting(config::load()));
    const Sources& sources = env.sources;
    const std::optional<DataFolder> folder = find_data_folder(args, sources);
    const bool alternate_held = (sources.modifiers & platform::ALTERNATE_KEY) != 0;
    // The wizard runs on request, when no folder was found, or when the alternate key is held at
    // the start. The key is ignored for a picture run and when QX_DATA names the folder, so it
    // can't divert those starts.
    if (args.setup || !folder || (!args.shot && !sources.qx_data && alternate_held)) {
        auto wizard = env.modes.setup(args);
        // Without a window to ask in, the start without data says where it looked.
        if (!wizard && !folder && !args.setup) return std::unexpected(no_data_folder(sources));
        return wizard;
    }
    if (auto whole = check_not_half_unpacked(*folder); !whole)
        return std::unexpected(std::move(whole.error()));

    auto opened = assets::Installation::open_with_hd(folder->path, folder->hd);
    if (!opened)
        return std::unexpected(
            Error::msg(opened.error().to_string()).context(fmt::format("opening {}", folder->path.string())));
    assets::Installation installation = std::move(*opened);
    // Version warnings go to the error log and don't stop the start.
    for (const std::string& warning : assets::catalog::version_warnings(installation))
        line(err, warning);
    std::vector<std::string> maps = map_list(installation);

    // The network probe comes first, then pictures of the menu or intro. Neither needs a chosen
    // map, so they return before map_index can fail on one.
    if (args.net) return env.modes.net(installation, *args.net, args);
    if (args.shot && (args.front || args.intro)) return env.modes.front(installation, maps, args);
    // A saved game names its own map.
    if (args.shot && (args.load || args.save_file))
        return env.modes.shot(installation, std::string(), args, fs::path(*args.shot));
    // A map that was named but doesn't exist ends the start here, before a window opens.
    auto index = map_index(maps, args.map);
    if (!index) return std::unexpected(std::move(index.error()));

    if (!args.shot)
        return env.modes.window(std::move(installation), std::move(maps), *index, std::move(args));
    // map_index answers 0 for an empty list when no map was named, so the list must be checked
    // before maps[*index] is read. The window mode is handed the empty list as it is.
    if (maps.empty())
        return std::unexpected(Error::msg(
            fmt::format("--shot needs a map: the data folder {} has no map/*.map", folder->path.string())));
    const fs::path shot = *args.shot;
    return env.modes.shot(installation, maps[*index], args, shot);
}

}  // namespace

// The first entry of the chain becomes the headline and the rest are listed as causes. A single
// cause is indented by four spaces; several are numbered from 0, as in "    0: ". The chain must
// hold at least one entry.
std::string error_report(const Error& error) {
    const auto& chain = error.chain();
    std::string text = fmt::format("Error: {}\n", chain.front());
    if (chain.size() == 1) return text;
    text += "\nCaused by:\n";
    const std::size_t causes = chain.size() - 1;
    for (std::size_t i = 1; i < chain.size(); ++i) {
        const std::string prefix = causes == 1 ? std::string(4, ' ') : fmt::format("{:>5}: ", i - 1);
        const std::string indent(prefix.size(), ' ');
        std::string_view rest = chain[i];
        bool first = true;
        // Further lines of one cause line up under its first.
        while (true) {
            const auto end = rest.find('\n');
            text += first ? prefix : indent;
            // On the last line end is npos, and substr then takes all that is left.
            text += rest.substr(0, end);
            text += '\n';
            first = false;
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    return text;
}

// Prints a percentage only once it is at least 10 above the last one printed. After 10 %, a call
// at 19 % stays silent and one at 23 % prints; the next line then comes at 33 % or later. A total
// of 0 counts as 0 %.
void UnpackProgress::operator()(std::uint64_t done, std::uint64_t total) {
    // done × 100 in 128 bits: no overflow for any sizes.
    __extension__ using Wide = unsigned __int128;
    const std::uint64_t p = total == 0 ? 0 : static_cast<std::uint64_t>(Wide{done} * 100 / total);
    if (p >= last_ + 10) {
        last_ = p;
        line(out_, fmt::format("{} %", p));
    }
}

// Makes the folder absolute, resolves it and drops a trailing separator. Each step that fails
// falls back to a purely textual clean-up, so a path always comes back; if even the absolute form
// can't be found, it may stay relative.
fs::path recorded_path(const fs::path& dir) {
    std::error_code ec;
    const fs::path full = fs::absolute(dir, ec);
    if (ec) return dir.lexically_normal();
    // Links and ".." resolved against the folders that exist: "link/.." is not always the folder above.
    fs::path resolved = fs::weakly_canonical(full, ec);
    if (ec) resolved = full.lexically_normal();
    // "Data/" names the folder Data.
    if (!resolved.has_filename() && resolved.has_relative_path()) resolved = resolved.parent_path();
    return resolved;
}

// Takes one snapshot of the environment, the stored paths and the held modifier keys. The later
// decisions read this snapshot instead of asking the system again, and work_dir keeps its default.
Sources Sources::system() {
    Sources s;
    s.qx_data = env_text("QX_DATA");
    s.paths = install::DataPaths::load();
    s.paths_file = install::DataPaths::file();
    s.modifiers = platform::modifier_flags();
    return s;
}

// A folder is passed on explicitly only when the one found is the very folder the data-paths file
// names. A folder found in any other way leaves the choice to the default.
assets::HdSource hd_choice(const install::DataPaths& paths, const fs::path& game) {
    if (paths.hd_off) return assets::HdSource::off();
    const std::optional<fs::path> found = paths.hd_dir(game);
    if (!found) return assets::HdSource::by_default();
    // fs::path equality compares component by component.
    if (paths.hd && *paths.hd == *found) return assets::HdSource::dir(*found);
    return assets::HdSource::by_default();
}

// The first source that answers wins: argument, QX_DATA, data-paths file, then ../extracted. The
// first two are taken unchecked, so a wrong folder there is reported when it is opened and isn't
// silently replaced by a later source.
std::optional<DataFolder> find_data_folder(const Args& args, const Sources& sources) {
    if (args.data_dir) return DataFolder{*args.data_dir, assets::HdSource::by_default(), Origin::Argument};
    if (sources.qx_data)
        return DataFolder{*sources.qx_data, assets::HdSource::by_default(), Origin::Environment};
    if (auto game = sources.paths.game_dir())
        return DataFolder{*game, hd_choice(sources.paths, *game), Origin::DataPaths};
    const fs::path extracted = sources.work_dir / "../extracted";
    if (install::is_game_dir(extracted))
        return DataFolder{extracted, assets::HdSource::by_default(), Origin::Extracted};
    return std::nullopt;
}

Error no_data_folder(const Sources& sources) {
    // The causes are listed outermost first, so the chain is built from its last entry up.
    const std::string file = sources.paths_file
                                 ? fmt::format("the data-paths file {}", sources.paths_file->string())
                                 : std::string(
                                       "the data-paths file (no configuration folder: set HOME or "
                                       "QX_CONFIG_DIR)");
    return Error::msg(
               "maps also need the classic maps' header key, 24 hexadecimal digits: QX_MAP_KEY or MapKey in "
               "Config/GameSettings.cfg")
        .context(
            "give one: scripts/run.sh DIR, QX_DATA=DIR, or --unpack INSTALLER [DIR], which unpacks the "
            "classic game's installer into DIR and records the folder")
        .context(fmt::format("looked at: the folder argument, QX_DATA, {}, ../extracted", file))
        .context("no game-data folder found (a folder with gfx.lib and Gfx of the classic game)");
}

std::vector<std::string> map_list(const assets::Installation& installation) {
    std::vector<std::string> maps;
    for (std::string_view key : installation.list("map/"))
        if (key.ends_with(".map")) maps.emplace_back(key);
    return maps;
}

// Only the wanted name is lowered, so the list must hold lower-case keys for a match. Without a
// name the first multiplayer map is chosen, then index 0, which is no valid index if the list is
// empty.
Result<std::size_t> map_index(std::span<const std::string> maps, const std::optional<std::string>& map) {
    if (map) {
        const std::string wanted = codec::ascii_lower(*map);
        for (std::size_t i = 0; i < maps.size(); ++i)
            if (maps[i] == wanted) return i;
        return std::unexpected(Error::msg(fmt::format("map {} not found", *map)));
    }
    for (std::size_t i = 0; i < maps.size(); ++i)
        if (maps[i].starts_with("map/multiplayer/")) return i;
    return 0;
}

// The arguments go through without_data_dir first, because a folder argument left in place would
// win over the data-paths file in find_data_folder.
std::vector<std::string> wizard_restart(std::span<const std::string> own) {
    return front::setup::restart_args(without_data_dir(own), {});
}

// Binds each mode to its real implementation. normal_start reaches the window, the pictures, the
// wizard and the probe only through these callables, so an Env with other ones changes what a
// start does without touching its decisions.
Modes Modes::system() {
    Modes modes;
    modes.window = [](assets::Installation installation, std::vector<std::string> maps, std::size_t index,
                      Args args) -> Result<void> {
        auto loop = platform::SdlLoop::open();
        if (!loop) return std::unexpected(std::move(loop.error()));
        App app = App::make(std::move(installation), std::move(maps), index, std::move(args));
        (*loop)->run(app);
        // The loop's run returns nothing that is used here; a failure during the game is left in
        // app.error and picked up afterwards.
        if (app.error) return std::unexpected(std::move(*app.error));
        return {};
    };
    modes.shot = [](const assets::Installation& installation, const std::string& map, const Args& args,
                    const fs::path& shot) -> Result<void> {
        return headless_shot(installation, map, args, sim::Setup{}, shot.string());
    };
    modes.front = [](const assets::Installation& installation, const std::vector<std::string>& maps,
                     const Args& args) -> Result<void> { return front_shot(installation, maps, args); };
    modes.setup = [](const Args& args) -> Result<void> {
        const front::SetupArgs wizard{args.shot, args.size, args.setup_demo};
        // A picture that could not be written fails the run, as a game's shot does.
        auto failure = std::make_shared<std::string>();
        // Keeps the first line of the latest message, without its line end. The text is shared
        // with the frame hook, and any text left in it after the wizard has ended fails the run.
        const setup_shot::Log log = [failure](std::string_view line) {
            *failure = std::string(line.substr(0, line.find('\n')));
        };
        auto outcome = front::setup::run(
            wizard, args.shot ? setup_shot::frame_hook(*args.shot, log) : front::setup::FrameHook{});
        if (!outcome) return std::unexpected(std::move(outcome.error()));
        if (!failure->empty()) return std::unexpected(Error::msg(*failure));
        // Quitting and picture runs end here. Any other outcome restarts the program, and what
        // restart_with returns is used as the error, so coming back from it counts as a failure.
        if (*outcome == front::setup::Outcome::Quit || args.shot) return {};
        return std::unexpected(front::setup::restart_with(wizard_restart(platform::process_arguments())));
    };
    modes.net = [](const assets::Installation& installation, std::string_view role, const Args& args) {
        return net_probe(installation, role, args);
    };
    return modes;
}

// Both logs stay empty, which run turns into stdout and stderr.
Env Env::system() {
    return Env{{}, {}, Sources::system(), Modes::system()};
}

// Without an app path this only checks and reports. With one it also downloads the update and
// installs it there.
Result<void> update_cli(const std::optional<fs::path>& app, const Log& out) {
    const std::optional<std::string> url = update::update_url();
    if (!url) return std::unexpected(Error::msg("no update URL (qx_update::UPDATE_URL, QX_UPDATE_URL)"));
    line(out, fmt::format("Version {}, frage {}", VERSION, *url));
    auto manifest = update::check(*url, VERSION);
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    // The result has two layers: the outer one says whether the check worked, the inner one is
    // empty when there is nothing to install.
    if (!*manifest) {
        line(out, "Kein Update");
        return {};
    }
    const update::Manifest& m = **manifest;
    line(out, fmt::format("Update {} ({} Bytes): {}", m.version, m.size, m.notes));
    if (!app) return {};
    auto archive = update::download(*url, m);
    if (!archive) return std::unexpected(std::move(archive.error()));
    auto installed = update::install(*app, *archive);
    if (!installed) return std::unexpected(std::move(installed.error()));
    line(out, fmt::format("installiert in {}: {} Dateien (Team {})", app->string(), installed->files,
                          installed->team.value_or("ad hoc")));
    return {};
}

// The arguments start after the program's name. A command such as --unpack is recognised only in
// first place; anything else, including an empty list, goes to normal_start with all its
// arguments.
Result<void> run(std::span<const std::string> args, const Env& env) {
    const Log out = or_stream(env.out, stdout);
    const Log err = or_stream(env.err, stderr);
    const std::string_view first = args.empty() ? std::string_view() : std::string_view(args.front());
    if (first == "--unpack") return unpack(args, out);
    if (first == "--update") {
        // Without a path the running bundle is the target. When there is none, the command fails
        // with its usage.
        std::optional<fs::path> app =
            args.size() > 1 ? std::optional<fs::path>(args[1]) : update::current_bundle();
        if (!app) return std::unexpected(Error::msg("--update APP"));
        return update_cli(app, out);
    }
    if (first == "--update-check") return update_cli(std::nullopt, out);
    if (first == "--version") {
        line(out, fmt::format("Sarnek IV {}", VERSION));
        return {};
    }
    return normal_start(args, env, err);
}

int main(std::span<const std::string> args) {
    const auto result = run(args, Env::system());
    if (result) return 0;
    fmt::print(stderr, "{}", error_report(result.error()));
    std::fflush(stderr);
    return 1;
}

}  // namespace qx::game::entry
