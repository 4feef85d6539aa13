#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "qx/assets/installation.hpp"
#include "qx/game/app.hpp"
#include "qx/game/options.hpp"
#include "qx/render/scene.hpp"
#include "qx/sim/core/setup.hpp"

// The one way a new game starts, for the window, the automation run, the network probe and the tests
// alike: what one of them starts, the others start the same.
namespace qx::game {

// Whom a new game is started for, beside the options.
struct Seat {
    // The player the map script sees the game from.
    std::uint8_t slot = 0;
    // Peers share the game: every one builds the same world, so no local option changes it.
    bool network = false;
    // Player 1's race, when another is asked for (the automation run's option).
    std::optional<std::uint8_t> race{};
};

// The seat of the automation run, and of every test that plays the game the run plays.
Seat run_seat(const Args& args);

// Player 1's race becomes `race`: the scene is built anew around the changed world. Nothing changes when
// the race is the same; a world without players has no player 1 to change.
Result<void> set_race(const assets::Installation& installation, render::scene::MapScene& scene,
                      std::uint8_t race);

// A new game of the map: the world the map and the setup build, player 1's race, the options' difficulty,
// the map script attached (a setup with a game mode plays the map as a free game), each race's transport
// order, and the computer players (`--ai` or a setup with a difficulty: the open seats; `--ai-all`: every
// seat). Script lines go to `log` (standard error when empty).
Result<render::scene::MapScene> new_game(const assets::Installation& installation, std::string_view path,
                                         const sim::Setup& setup, const Args& args, const Seat& seat,
                                         const Log& log);

}  // namespace qx::game
