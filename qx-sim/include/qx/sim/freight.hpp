#pragma once

// Freight by cart and trade ship: the queries and the way home beside the `World` operations that call,
// move, load and unload the vehicles (world.hpp). A building is an index into `World::buildings`.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "qx/sim/grid.hpp"

namespace qx::sim {

struct World;

// Where vehicles load and unload: the nearest water cell to the type's water point, or the door cell.
std::optional<grid::Pos> berth_point(World& w, std::size_t building, bool water);
// The player's free vehicle of the kind nearest to (x, y) by (distance, id, index) that can reach it.
std::optional<std::size_t> nearest_free_vehicle(World& w, std::size_t building, std::uint8_t kind,
                                                std::uint16_t x, std::uint16_t y);
// The vehicle leaves every berth slot it holds.
void leave_berths(World& w, std::uint32_t vehicle_id);
// Empties the vehicle (a cart drops its goods beside it, a ship loses them) and sends it home.
void vehicle_home(World& w, std::size_t vehicle);

}  // namespace qx::sim
