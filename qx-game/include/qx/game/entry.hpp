#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qx/assets/installation.hpp"
#include "qx/game/app.hpp"
#include "qx/game/options.hpp"
#include "qx/install/folders.hpp"

// The program's entry: the maintenance commands, then the normal start that finds the game data and hands
// over to the window or to a windowless run. Every failure comes back as one error, reported once.
namespace qx::game::entry {

// The error report: "Error: " and the message; below a blank line and "Caused by:" the causes, indented
// by four with one cause, numbered from 0 (right-aligned in five) with several. Ends with a line break.
std::string error_report(const Error& error);

// The progress lines of `--unpack`: the percentage reached, once it is at least 10 points above the last
// line (which starts at 0).
class UnpackProgress {
  public:
    explicit UnpackProgress(Log out) : out_(std::move(out)) {}
    void operator()(std::uint64_t done, std::uint64_t total);

  private:
    Log out_;
    std::uint64_t last_ = 0;
};

// A folder as `--unpack` records it in the data-paths file: absolute, with "." and ".." and links resolved
// as far as the folder exists, so that a start from any working folder finds it.
std::filesystem::path recorded_path(const std::filesystem::path& dir);

// What the normal start consults outside the command line.
struct Sources {
    std::optional<std::string> qx_data;  // $QX_DATA
    install::DataPaths paths;            // the data-paths file's record
    std::optional<std::filesystem::path> paths_file;
    std::filesystem::path work_dir;  // "../extracted" is taken relative to it; empty: the process's
    std::uint64_t modifiers = 0;     // the window system's modifier flags at start

    static Sources system();
};

enum class Origin : std::uint8_t { Argument, Environment, DataPaths, Extracted };

struct DataFolder {
    std::filesystem::path path;
    assets::HdSource hd;
    Origin origin = Origin::Argument;
    bool operator==(const DataFolder&) const = default;
};

// The game-data folder, first match: the positional argument, $QX_DATA (both unchecked), the data-paths
// file's folder, "../extracted"; with the HD choice that goes with it.
std::optional<DataFolder> find_data_folder(const Args& args, const Sources& sources);
// The HD choice for the data-paths file's folder `game`.
assets::HdSource hd_choice(const install::DataPaths& paths, const std::filesystem::path& game);
// The error of a start without game data: where the program looked and how to give it a folder.
Error no_data_folder(const Sources& sources);

// Every "map/...map" key of the installation, in catalog order.
std::vector<std::string> map_list(const assets::Installation& installation);
// The first multiplayer map or 0; with `map`, the map whose path is its ASCII lower case.
Result<std::size_t> map_index(std::span<const std::string> maps, const std::optional<std::string>& map);

// The arguments of the start after the setup wizard: the program's own less "--setup", the system's
// "-psn_" arguments and the folder argument, so that the start finds the folder the wizard recorded.
std::vector<std::string> wizard_restart(std::span<const std::string> own);

// The modes a start ends in: the window, a game's screenshot, the menu's screenshot.
struct Modes {
    std::function<Result<void>(assets::Installation, std::vector<std::string>, std::size_t, Args)> window;
    std::function<Result<void>(const assets::Installation&, const std::string& map, const Args&,
                               const std::filesystem::path& shot)>
        shot;
    // The menu's screenshot (`--shot` with `--front` or `--intro`), over the map list.
    std::function<Result<void>(const assets::Installation&, const std::vector<std::string>& maps,
                               const Args&)>
        front;
    // The setup wizard and, when it ends with "start" and took no screenshot, the program's new start.
    std::function<Result<void>(const Args&)> setup;
    // The network probe (`--net`) with its role.
    std::function<Result<void>(const assets::Installation&, std::string_view role, const Args&)> net;

    static Modes system();
};

struct Env {
    Log out;  // standard output when empty
    Log err;  // standard error when empty
    Sources sources;
    Modes modes;

    static Env system();
};

// One run of the program over its arguments (the program name not among them).
Result<void> run(std::span<const std::string> args, const Env& env);
// The update check; with `app` also the download and its installation into that application.
Result<void> update_cli(const std::optional<std::filesystem::path>& app, const Log& out);
// `run` with the system's environment; prints the error report and gives the exit status.
int main(std::span<const std::string> args);

}  // namespace qx::game::entry
