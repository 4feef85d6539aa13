#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qx/assets/installation.hpp"
#include "qx/front/frontend.hpp"
#include "qx/game/config.hpp"
#include "qx/game/gpu.hpp"
#include "qx/game/options.hpp"
#include "qx/net/lobby.hpp"
#include "qx/render/gpu/device.hpp"
#include "qx/render/scene.hpp"
#include "qx/render/ui.hpp"
#include "qx/sim/core/setup.hpp"

// The menu in the program: built on the start screens with a GUI renderer of its own, the game setup a
// lobby turns into, and the menu's screenshot run.
namespace qx::game {

// Where lines go, one call per line with its line end.
using Log = std::function<void(std::string_view)>;

// The menu with the renderer that draws it.
struct FrontRun {
    front::Frontend front;
    render::ui::UiGpu gpu;
};

// The start screens, their images (with HD ones when HD is on), the font and text table 1, the menu over
// them for the map paths and the settings.
Result<FrontRun> make_front(const assets::Installation& installation, std::vector<std::string> maps,
                            render::gpu::Device& device, render::gpu::Format format,
                            const GameSettings& settings);

// The world's setup from a lobby: one player per slot with its start kit, the mode, the economy goods.
// Fails only when the catalog's names cannot be read; without start resources the kits stay empty.
Result<sim::Setup> game_setup(const assets::Installation& installation, const net::Lobby& lobby);

// `--shot` with `--front` or `--intro`: the menu driven by the command line's clicks and photographed, or
// the game a click starts handed to the automation run. Lines go to `out` (standard output when empty).
Result<void> front_shot(const assets::Installation& installation, const std::vector<std::string>& maps,
                        const Args& args, const Log& out = {});

// `--stats`: the end statistics of the run's world under the title on the menu, after the clicks of
// `stats_clicks`, photographed to `path`.
Result<void> stats_shot(const assets::Installation& installation, const render::scene::MapScene& scene,
                        const Args& args, std::string title, Gpu& gpu, const std::string& path);

}  // namespace qx::game
