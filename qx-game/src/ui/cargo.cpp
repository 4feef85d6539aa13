/*
 * Finds the player's nearest finished vehicle around a point, passing over those that still have
 * needs or a yard.
 */
#include "qx/game/ui/cargo.hpp"

#include "nearest.hpp"

namespace qx::game::cargo {

bool finished(const sim::Vehicle& vehicle) {
    return vehicle.needs[0] == 0 && vehicle.needs[1] == 0 && vehicle.yard == 0;
}

std::optional<std::uint32_t> vehicle_at(const sim::World& world, std::uint8_t player, std::uint16_t x,
                                        std::uint16_t y, std::uint32_t distance) {
    ui_detail::Nearest nearest;
    for (const sim::Vehicle& v : world.vehicles) {
        if (v.player != player || !finished(v)) continue;
        const std::uint32_t d = sim::grid::distance(v.pos.x, v.pos.y, x, y);
        // The limit is inclusive: with distance 3, a vehicle exactly 3 away still counts.
        if (d <= distance) nearest.offer(d, v.id);
    }
    return nearest.id();
}

}  // namespace qx::game::cargo
