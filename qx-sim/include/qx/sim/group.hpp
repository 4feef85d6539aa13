#pragma once

// Unit groups and the orders that build routes, as operations on the world (group.cpp, route.cpp,
// formation.cpp). The tick's group rows and `leave_groups` are members of `World`.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "qx/sim/command.hpp"
#include "qx/sim/grid.hpp"

namespace qx::sim {

struct World;

// Whether the vesker or vehicle id may be a member of one of the player's groups.
bool member_ok(const World& w, std::uint8_t player, std::uint32_t id);
// Makes the units the group's new content: at most 100, at most one leader.
void assign_group(World& w, std::uint8_t player, std::uint8_t group, std::span<const std::uint32_t> ids);
void drop_member(World& w, std::uint8_t player, std::uint8_t group, std::uint32_t id);
// Empty for a player or group number (1 to 10) that does not exist.
std::span<const std::uint32_t> group_members(const World& w, std::uint8_t player, std::uint8_t group);

// One cell per vehicle index, in the region of the first vehicle (a ship's in the water regions), the
// formation repeated.
std::vector<grid::Pos> vehicle_places(World& w, std::span<const std::size_t> indices, std::uint16_t x,
                                      std::uint16_t y);
// The `Waypoint` and `Queue` commands.
std::expected<void, CommandError> add_waypoint(World& w, std::uint8_t player,
                                               std::span<const std::uint32_t> vesker_ids,
                                               std::span<const std::uint32_t> vehicle_ids, grid::Pos to);
std::expected<void, CommandError> queue_order(World& w, std::uint8_t player,
                                              std::span<const std::uint32_t> vesker_ids,
                                              std::span<const std::uint32_t> vehicle_ids, grid::Pos to);
// One step of the vesker's route, as `World::advance_vehicle_route` for vehicles.
void advance_vesker_route(World& w, std::size_t vesker);

}  // namespace qx::sim
