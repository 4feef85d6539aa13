#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qx/assets/installation.hpp"
#include "qx/game/app.hpp"
#include "qx/game/camera.hpp"
#include "qx/game/cursor.hpp"
#include "qx/game/gpu.hpp"
#include "qx/game/headless.hpp"
#include "qx/game/options.hpp"
#include "qx/render/scene.hpp"
#include "qx/sim/core/setup.hpp"
#include "qx/sim/world.hpp"

// The automation run: one game without a window, driven by the options, ending with a PNG and a short
// report on standard output whose lines two runs can compare.
namespace qx::game {

// The picture size without `--size`.
inline constexpr std::uint32_t SHOT_WIDTH = 1600;
inline constexpr std::uint32_t SHOT_HEIGHT = 1000;

// Plays the map (a catalog path of the installation) with the setup as the options say and writes the
// picture at `shot_path`. Report lines go to `out` (standard output when empty), diagnostics to standard
// error. The first error ends the run; lines printed before it stay printed.
Result<void> headless_shot(const assets::Installation& installation, std::string_view map_path,
                           const Args& args, const sim::Setup& setup, const std::string& shot_path,
                           const Log& out = {});

namespace automation {

// The state of one run, handed from phase to phase.
struct Run {
    const assets::Installation& installation;
    const Args& args;
    std::string map_path;
    std::uint32_t width = SHOT_WIDTH;
    std::uint32_t height = SHOT_HEIGHT;
    Gpu gpu;
    render::scene::MapScene scene;
    std::uint8_t view_player = 0;
    CameraController camera;
    // The vehicles a rectangle selection (`drag`) took, for the interface.
    std::vector<std::uint32_t> drag_vehicles;
    Log out;  // never empty
    // A saved game, not a new one: no script is attached and no computer players are switched on.
    bool loaded = false;
    // The interface, made when a step needs it; it goes before the GPU it draws with.
    std::optional<Hud> hud;
    // The interface's data could not be read: said once, and the run goes on without it.
    bool hud_broken = false;
    // The cursor images of `mouse`.
    std::map<cursor::Shape, cursor::Image> cursors;

    // One report line; the line end is added.
    void print(std::string_view line) const;
};

// The run's camera bounds, centre (`at`, else the middle cell) and zoom (`zoom` clamped to 1 .. 2.5).
void apply_view(CameraController& camera, std::uint32_t map_size, const Args& args);
// A camera of the picture's size with the run's view of a map of side `map_size`.
CameraController run_camera(std::uint32_t width, std::uint32_t height, std::uint32_t map_size,
                            const Args& args);

struct ViewOf {
    WorldRect rect;  // the visible world rectangle
    sim::Pos centre;
};
// The visible rectangle and its centre cell (nearest, halves away from zero, clamped). `map_size` >= 1.
ViewOf view_of(const CameraController& camera, std::uint32_t map_size);
// The visible rectangle less the interface's left panel. `map_size` >= 1.
WorldRect map_view(const CameraController& camera, std::uint32_t map_size);

// The interface of the run, made on its first use with its end banner. Null when its data are damaged: the
// fault is said once on standard error and the run goes on without an interface.
Result<Hud*> run_hud(Run& run);
// The world's end for the interface: its end banner, and a line per lost player and for the winner.
void banner_of(Run& run, ui::Ui& face);
// The clicks replayed on the interface (`rclicks` names the right clicks of `click`); none without an
// interface.
Result<void> replay_clicks(Run& run, std::span<const Point> clicks, std::span<const std::uint64_t> right);
// With `click` or `click_after`: the interface with the asked menu and selection, then the `click` replay.
Result<void> first_clicks(Run& run);
// "[team] name: text", a chat line as the log shows it.
std::string chat_line(std::uint8_t team, std::string_view name, std::string_view text);
// `mouse`: the cursor shape under the pointer printed, and its image to draw, if the game has one.
std::optional<headless::CursorAt> cursor_step(Run& run);
// The interface made ready for the picture: script requests, selection, messages, hover, then its quads.
Result<void> prepare_hud(Run& run);

// Takes the buildings that keep a player in the game (kinds 46, 47, 48, 50 and 51) from each slot.
void remove_defeated(sim::World& world, std::span<const std::uint8_t> slots);
// "Effekte je Art: {kind: count, ...}" when there are effects, then with QX_EFFECTS set one line per effect.
std::vector<std::string> effect_lines(const sim::World& world);
// "Fahrzeug ..." for player 1's finished vehicles, in list order.
std::vector<std::string> vehicle_lines(const sim::World& world);
// "Befehl ...: ..." for the refused commands of the outcome log, which is emptied.
std::vector<std::string> failed_command_lines(sim::World& world);
// The summary line and one line per player.
std::vector<std::string> summary_lines(const render::scene::MapScene& scene, std::string_view map_path);

}  // namespace automation

}  // namespace qx::game
