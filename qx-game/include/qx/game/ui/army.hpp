#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "qx/data/magic.hpp"
#include "qx/render/scene.hpp"

namespace qx::game::army {

// How far from its priest a spell of the race reaches, in cells: the magic file's default range within
// 5 .. 50, and the whole map for the two spells that need no nearness.
std::uint32_t spell_range(const data::Magic& magic, std::uint8_t race, std::uint8_t spell);

// The marked visible priest of the player nearest to the target within the spell's range, ties to the
// lower id; none when there is none or the player does not exist.
std::optional<std::uint32_t> caster(const render::scene::MapScene& scene, std::uint8_t player,
                                    std::span<const std::uint32_t> marked, std::uint8_t spell,
                                    std::uint16_t x, std::uint16_t y);

}  // namespace qx::game::army
