// Magic: the effect of a spell.

#include "qx/sim/world.hpp"

namespace qx::sim {

// Least behaviour for now: the spell has no effect.
void World::spell_works(std::uint8_t /*player*/, std::uint8_t /*race*/, std::uint8_t /*spell*/,
                        std::uint16_t /*x*/, std::uint16_t /*y*/, std::uint16_t /*target_x*/,
                        std::uint16_t /*target_y*/) {}

// Least behaviour for now: a small temple's worker donates nothing.
void World::donate(std::uint8_t /*player*/) {}

}  // namespace qx::sim
