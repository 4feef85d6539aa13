#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "qx/data/magic.hpp"
#include "qx/render/scene.hpp"

namespace qx::game::army {

// The marked visible priest of the player nearest to the target within the spell's range, ties to the
// lower id; none when there is none or the player does not exist.
std::optional<std::uint32_t> caster(const render::scene::MapScene& scene, std::uint8_t player,
                                    std::span<const std::uint32_t> marked, std::uint8_t spell,
                                    std::uint16_t x, std::uint16_t y);

}  // namespace qx::game::army
