#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "qx/game/app.hpp"
#include "qx/game/options.hpp"
#include "qx/render/scene.hpp"
#include "qx/ui/units.hpp"

// The automation run's steps that change the world or give player 1's commands, read from the options.
// Report lines go to the given log (standard output when empty). Commands go through `World::submit` (they
// act in the next tick, in order); direct changes act at once. The first error ends the run; steps already
// done stay done.
namespace qx::game::automation {

// What the set-up steps hand to the later ones.
struct Remembered {
    std::optional<std::uint32_t> cart;   // `--convert`
    std::optional<std::uint32_t> ferry;  // `--board`
    bool operator==(const Remembered&) const = default;
};

// The spot nearest to (x, y) by (|dx| + |dy|, y, x), the first offered of equal keys; none without spots.
std::optional<sim::Pos> nearest_spot(
    std::span<const std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> spots, std::uint16_t x,
    std::uint16_t y);

// The set-up steps, in order: darken, place, stack, vesker, vehicle, manakopter, the selected vehicle or
// the marks sent, waypoint, group, lead, work area, route, manakopter building, vehicle order, carriers,
// mana, cast, supply, convert, board. Lines ("{} bei {},{}") go to `out`.
Result<Remembered> setup_steps(render::scene::MapScene& scene, const Args& args, const Log& out);

// The commands due before the world's next step: the cart's conversion at tick 40 and the script's Space
// event for the coming tick.
std::vector<sim::Command> due_commands(const sim::World& world, const Args& args,
                                       const Remembered& remembered, std::uint8_t view_player);
// `ticks` world steps; before each, the cart's conversion at tick 40, the manakopter flight at its tick and
// the script's Space event for the coming tick.
Result<void> tick_steps(render::scene::MapScene& scene, const Args& args, const Remembered& remembered,
                        std::uint8_t view_player);

// After the ticks: the marks at a cell, the ferry's unloading and the founding with the cart, each with
// one more world step; the founding prints "Gründung: ..." for every refused command so far.
Result<void> after_ticks(render::scene::MapScene& scene, const Args& args, const Remembered& remembered,
                         const Log& out);

// "Gründung: Err(...)" for each refused command of the outcome log, in log order.
std::vector<std::string> founding_lines(std::span<const sim::Outcome> log);

// `--double`: the specialist at the cell and the soldiers in `view` marked; prints their count.
Result<void> double_click(render::scene::MapScene& scene, const Args& args, ui::units::Rect view,
                          float height_px, const Log& out);

// `--demolish`: each building taken away at once.
Result<void> demolish_steps(render::scene::MapScene& scene, const Args& args);

}  // namespace qx::game::automation
