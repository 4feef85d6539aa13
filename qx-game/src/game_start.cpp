/*
 * Builds the map scene a game starts from: the map is loaded with its setup, the seat's race is
 * put in, and the script, the transport and the computer players are then set up on the result. A
 * race change rebuilds the whole scene, so it comes before the steps that work on its world.
 */
#include "qx/game/game_start.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "qx/script/lib.hpp"

namespace qx::game {

namespace scene = render::scene;

Seat run_seat(const Args& args) {
    return Seat{.slot = args.local_slot, .network = false, .race = args.race};
}

// Changes a copy of the world, so a failed rebuild leaves the caller's scene as it was. A race
// that is already right costs no rebuild.
Result<void> set_race(const assets::Installation& installation, scene::MapScene& scene, std::uint8_t race) {
    if (scene.world.players.empty()) return std::unexpected(Error::msg("--race: the map has no player 1"));
    if (scene.world.players[0].race == race) return {};
    sim::World copy = scene.world;
    copy.players[0].race = race;
    auto rebuilt = scene::MapScene::from_world(installation, std::move(copy));
    if (!rebuilt) return std::unexpected(Error::msg(rebuilt.error().to_string()));
    scene = std::move(*rebuilt);
    return {};
}

Result<scene::MapScene> new_game(const assets::Installation& installation, std::string_view path,
                                 const sim::Setup& setup, const Args& args, const Seat& seat,
                                 const Log& log) {
    auto built = scene::MapScene::load_setup(installation, path, setup);
    if (!built) return std::unexpected(Error::msg(built.error().to_string()).context(std::string(path)));
    if (seat.race) {
        if (auto raced = set_race(installation, *built, *seat.race); !raced)
            return std::unexpected(std::move(raced.error()));
    }
    sim::World& world = built->world;
    // Capped at 2, so an argument of 5 gives 2. With a network seat the local argument is ignored.
    if (!seat.network && args.difficulty) world.difficulty = std::min<std::uint8_t>(*args.difficulty, 2);
    // The path decides the script kind just for a setup without a game mode.
    const script::GameKind kind =
        setup.mode == sim::GameMode::None ? script::GameKind::of_path(path) : script::GameKind::Other;
    attach_script(installation, path, kind, world, seat.slot, log);
    default_transport(installation, *built);
    if (!seat.network && (args.ai || args.ai_all || setup.difficulty)) world.enable_computers();
    if (!seat.network && args.ai_all) computers_everywhere(world);
    return std::move(*built);
}

}  // namespace qx::game
