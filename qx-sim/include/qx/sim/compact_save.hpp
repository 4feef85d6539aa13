#pragma once

// The world of an older save (format 12): its compact form, packed as raw DEFLATE, read back beside
// World::from_bytes (save.cpp).

#include <cstdint>
#include <expected>
#include <span>

#include "qx/data/rules.hpp"
#include "qx/sim/rules.hpp"
#include "qx/sim/save.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim::world {

// Inflated within MAX_SAVE_STATE_SIZE (beyond it, or broken: Packed), read (the first failing read:
// Compact; bytes after the world are ignored), checked as a current save is (a breach: Compact of the
// generic kind), and given a handle of its own to a copy of the rule tables, compiled or in the world's
// form. No path-finder scratch, no script, no save request; nothing partial is returned.
std::expected<World, SaveError> from_compact(std::span<const std::uint8_t> bytes,
                                             const data::rules::Rules& rules);
std::expected<World, SaveError> from_compact(std::span<const std::uint8_t> bytes, const Rules& rules);

}  // namespace qx::sim::world
