// Spells: what each spell of each race does once the frame has fixed the cast.

#include "qx/sim/world.hpp"

namespace qx::sim {

// Least behaviour for now: no spell has an effect of its own.
void World::spell_effect(const SpellCast& /*cast*/) {}

}  // namespace qx::sim
