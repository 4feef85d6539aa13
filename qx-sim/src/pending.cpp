// Operations of domains not built yet, with the least behaviour their callers rely on. Each is replaced by
// its domain's own when that lands.

#include <algorithm>

#include "qx/sim/world.hpp"

namespace qx::sim {

// Dark-tribe building orders: no effect until the dark tribe is built.
void World::change_temple_order(std::uint32_t /*building*/, std::uint8_t /*kind*/, std::int32_t /*change*/) {}

void World::build_manakopter(std::uint32_t /*building*/) {}

// The cost as it stands; the rise of the cost after a cast comes with magic.
std::uint32_t World::spell_cost(std::uint8_t player, std::uint8_t spell) const {
    if (spell >= 8 || player >= players.size()) return 1;
    return players[player].spell_costs[spell];
}

void World::pay_spell(std::uint8_t player, std::uint8_t spell) {
    if (player >= players.size()) return;
    Player& p = players[player];
    p.mana -= std::min(p.mana, spell_cost(player, spell));
    if (spell < 8) ++p.spell_casts[spell];
}

// ---- called by fights and soldier orders ----

// Medics: nobody is healed yet.
bool World::cure_ok(std::size_t /*healer*/, std::size_t /*patient*/) const {
    return false;
}

void World::cure(std::size_t /*healer*/, std::uint32_t /*patient*/) {}

// Spells: no target effect is shown.
void World::target_effect(std::uint8_t /*race*/, std::uint8_t /*spell*/, grid::Pos /*at*/) {}

// Dark land: the terrain spell's healing heals nothing yet.
void World::heal(std::uint16_t /*x*/, std::uint16_t /*y*/) {}

// Dark houses: no state is made.
void World::ensure_dark(std::size_t /*building*/) {}

// ---- end of the callees of fights and soldier orders ----

}  // namespace qx::sim
