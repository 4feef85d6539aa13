#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "qx/render/scene.hpp"

// The fleet panel (screen 40) of a selection of vehicles.
namespace qx::ui::fleet {

// The counts of the selected vehicles of kinds 4, 1 and 2.
using View = std::array<std::uint32_t, 3>;

// The control id's role on screen 40 (3 unload the ferry, 4 load the vehicles, ...).
std::optional<std::uint8_t> role(std::uint16_t control);

// The counts, present when any is not zero.
std::optional<View> view(const render::scene::MapScene& scene, std::uint8_t player,
                         std::span<const std::uint32_t> vehicles);

}  // namespace qx::ui::fleet
