#pragma once

// Map-script queries (script_ops.cpp) and actions (script_actions.cpp). The script engine calls them with
// slots from 0 and rule kinds; none fails: a slot, id or kind that matches nothing gives 0, false, none or
// no change. A circle is the cells inside the map that the spiral in force reaches from (x, y): the centre
// and the rules' circle size of entries after it (3 r (r + 1) past the table), at most one walk of the
// spiral. "Within r" is a hex distance of at most r, off the map too.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "qx/sim/grid.hpp"
#include "qx/sim/rules.hpp"

namespace qx::sim {
struct World;
}

namespace qx::sim::script {

// A soldier kind's level (0 to 2); none for kinds that are no soldiers or are leaders (class 5).
std::optional<std::uint8_t> soldier_level(const Rules& rules, std::uint8_t kind);

// ---- shared operations ----
std::vector<grid::Pos> circle(const World& w, std::uint16_t x, std::uint16_t y, std::uint32_t r);
// Visible, living veskers on the circle matching both filters, in table order.
std::vector<std::size_t> veskers_in(const World& w, std::optional<std::uint8_t> player,
                                    std::optional<std::uint8_t> kind, std::uint16_t x, std::uint16_t y,
                                    std::uint32_t r);
// The player's visible, living soldiers that are idle, walking or fighting nobody, in table order.
std::vector<std::size_t> free_soldiers(const World& w, std::uint8_t player);
// The position of the nearest finished fort or castle of a player of another team still in the game.
std::optional<grid::Pos> nearest_enemy_fort(const World& w, std::uint8_t player, grid::Pos from);

// ---- area queries ----
bool area_green(const World& w, std::uint16_t x, std::uint16_t y, std::uint32_t r);
bool area_dark(const World& w, std::uint16_t x, std::uint16_t y, std::uint32_t r);
bool area_owned(const World& w, std::uint8_t player, std::uint16_t x, std::uint16_t y, std::uint32_t r);
std::uint32_t trees_in_area(const World& w, std::uint16_t x, std::uint16_t y, std::uint32_t r);
std::uint32_t veskers_in_area(const World& w, std::uint8_t player, std::optional<std::uint8_t> kind,
                              std::uint16_t x, std::uint16_t y, std::uint32_t r);
std::uint32_t units_in_area(const World& w, std::uint8_t player, std::uint16_t x, std::uint16_t y,
                            std::uint32_t r);
std::uint32_t vehicles_in_area(const World& w, std::uint8_t player, std::uint8_t kind, std::uint16_t x,
                               std::uint16_t y, std::uint32_t r);
// Mode 0: unfinished, 1: finished, other: any.
bool building_in_area(const World& w, std::uint8_t player, std::uint8_t kind, std::uint16_t x,
                      std::uint16_t y, std::uint32_t r, std::uint8_t mode);
std::uint32_t goods_in_area(const World& w, std::uint8_t owner, std::uint8_t good, std::uint16_t x,
                            std::uint16_t y, std::uint32_t r);
// Aboard the player's ferries within r: units without a level, soldiers of levels 0 to 2, (never raised),
// carts.
std::array<std::uint32_t, 6> ferry_cargo_in_area(const World& w, std::uint8_t player, std::uint16_t x,
                                                 std::uint16_t y, std::uint32_t r);
std::uint32_t dark_squares(const World& w, std::uint32_t min);
bool almost_all_explored(const World& w);
// Recomputes dirty regions first.
bool areas_connected(World& w, std::pair<std::uint8_t, grid::Pos> a, std::pair<std::uint8_t, grid::Pos> b);
bool in_work_area(const World& w, std::uint8_t player, std::uint8_t kind, std::uint16_t x, std::uint16_t y);

// ---- counts and look-ups ----
std::uint32_t veskers_of(const World& w, std::uint8_t player, std::uint8_t kind);
// Mode 1: under construction, 2: finished, other: all; ferries' cargo included.
std::uint32_t vehicles_of(const World& w, std::uint8_t player, std::uint8_t kind, std::uint8_t mode);
std::uint32_t buildings_of(const World& w, std::uint8_t player, std::uint8_t kind, std::uint8_t mode);
std::uint32_t first_building(const World& w, std::uint8_t player, std::uint8_t kind);
bool building_inhabited(const World& w, std::uint8_t player, std::uint8_t kind);
std::uint32_t inhabitants(const World& w, std::uint8_t player, std::uint8_t kind);
std::optional<std::uint16_t> vehicle_health_at(const World& w, std::uint16_t x, std::uint16_t y);
std::uint32_t trade_target(const World& w, std::uint32_t building);
std::uint32_t goods_amount(const World& w, std::uint8_t player, std::uint8_t good);
std::uint32_t land_percent(const World& w, std::uint8_t player);
// Veskers boarding or aboard, and 5 for each vehicle boarding or in the cargo.
std::uint32_t ferry_load(const World& w, std::size_t ferry);

// ---- players and computer players ----
void change_mana(World& w, std::uint8_t player, std::int32_t delta);
void set_fixed_strength(World& w, std::uint8_t player, std::int32_t percent);
void set_ai_var(World& w, std::uint8_t player, std::string_view name, std::array<std::int32_t, 3> values);
void set_ai_flags(World& w, std::uint8_t player, std::uint32_t bits, bool on);
// Modes: 7 home, 8 move and vanish, 9 the nearest enemy fort, 13 move and stay.
void script_squad(World& w, std::uint8_t player, std::uint8_t mode, std::optional<grid::Pos> target);
void script_attack(World& w, std::uint8_t player, std::uint8_t enemy, std::uint32_t count);
// The computer players' side of those two (nothing for a player that is no active computer player).
bool active_computer(const World& w, std::uint8_t player);
void ai_new_squad(World& w, std::uint8_t player, std::uint8_t mode, std::optional<grid::Pos> target);
void ai_attack_now(World& w, std::uint8_t player, std::uint8_t enemy, std::uint32_t count);

// ---- veskers ----
// The new ids; fewer than n when the spiral runs out of free land.
std::vector<std::uint32_t> script_add_veskers(World& w, std::uint16_t x, std::uint16_t y, std::uint8_t player,
                                              std::uint8_t kind, std::uint32_t n);
void script_add_to_ferry(World& w, std::uint32_t ferry, std::uint8_t kind, std::uint32_t n);
void script_kill(World& w, std::uint32_t id);
void kill_veskers(World& w, std::optional<std::uint8_t> player, std::optional<std::uint8_t> kind,
                  std::uint16_t x, std::uint16_t y, std::uint32_t r, bool show);
void set_health_in_area(World& w, std::uint8_t player, std::optional<std::uint8_t> kind, std::uint16_t x,
                        std::uint16_t y, std::uint32_t r, std::uint32_t health);

// ---- vehicles ----
std::uint32_t script_add_vehicle(World& w, std::uint16_t x, std::uint16_t y, std::uint8_t player,
                                 std::uint8_t kind, std::uint32_t dir, std::int32_t ammo);
void script_add_vehicle_to_ferry(World& w, std::uint32_t ferry, std::uint8_t kind);
void kill_vehicles(World& w, std::optional<std::uint8_t> player, std::optional<std::uint8_t> kind,
                   std::uint16_t x, std::uint16_t y, std::uint32_t r);

// ---- buildings, goods, objects and effects ----
std::uint32_t script_add_building(World& w, std::uint16_t x, std::uint16_t y, std::uint8_t player,
                                  std::uint8_t kind);
bool script_remove_building(World& w, std::uint32_t id);
std::uint32_t script_add_pile(World& w, std::uint16_t x, std::uint16_t y, std::uint8_t good,
                              std::uint8_t amount);
void delete_goods(World& w, std::uint16_t x, std::uint16_t y, std::uint32_t r, std::uint8_t good);
bool script_add_object(World& w, std::uint16_t x, std::uint16_t y, std::uint8_t object);
// r in 1..74; trees stay.
void script_delete_objects(World& w, std::uint16_t x, std::uint16_t y, std::uint32_t r, bool only,
                           std::uint8_t object);
void script_delete_reef(World& w, std::uint16_t x, std::uint16_t y);
void script_effect(World& w, std::uint16_t kind, std::uint16_t sound, std::uint16_t x, std::uint16_t y,
                   std::uint64_t delay);

}  // namespace qx::sim::script
