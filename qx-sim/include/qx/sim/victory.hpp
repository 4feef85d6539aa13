#pragma once

// Who is still in the game and who has lost; the end checks themselves are `World::game_end_check`,
// `World::default_players_lost_check` and `World::economy_end` (victory.cpp).

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace qx::sim {

struct World;

// A finished castle (kinds 50, 51), or a finished fort or tower (46 to 48) with a soldier inside.
bool has_qualifying_building(const World& w, std::uint8_t player);
// The slots of the players neither closed nor lost, in slot order.
std::vector<std::uint8_t> in_game(const World& w);
// The player is out: a `Lost` event, and all its units die. Unknown, closed or lost players: nothing.
void player_lost(World& w, std::uint8_t player);
// Every player of another team than the player's loses, in slot order.
void enemy_players_lost(World& w, std::uint8_t player);
// The player loses when it is in the game without a qualifying building.
void default_player_lost_check(World& w, std::uint8_t player);
// The scripts' end check: keeps the end screen's texts, then the end check; nothing once the game is over.
void default_game_end_check(World& w, std::optional<std::pair<std::uint16_t, std::uint16_t>> texts);

}  // namespace qx::sim
