#include "qx/ui/cargo.hpp"

#include "nearest.hpp"

namespace qx::ui::cargo {

bool finished(const sim::Vehicle& vehicle) {
    return vehicle.needs[0] == 0 && vehicle.needs[1] == 0 && vehicle.yard == 0;
}

std::optional<std::uint32_t> vehicle_at(const sim::World& world, std::uint8_t player, std::uint16_t x,
                                        std::uint16_t y, std::uint32_t distance) {
    detail::Nearest nearest;
    for (const sim::Vehicle& v : world.vehicles) {
        if (v.player != player || !finished(v)) continue;
        const std::uint32_t d = sim::grid::distance(v.pos.x, v.pos.y, x, y);
        if (d <= distance) nearest.offer(d, v.id);
    }
    return nearest.id();
}

std::optional<std::uint8_t> role(std::uint16_t control) {
    if (control == 1713) return 0;
    if (control == 1714) return 1;
    if (control == 1716) return 2;
    if (control >= 1718 && control <= 1732) return 4;
    if (control >= 1734 && control <= 1748) return 3;
    if (control == 1717) return 10;
    if (control == 1733) return 7;
    if (control == 1749) return 8;
    if (control == 1750) return 5;
    if (control == 1751) return 6;
    if (control == 1752) return 9;
    return std::nullopt;
}

// The cargo panel fills in its view.
std::optional<View> view(const render::scene::MapScene& /*scene*/, std::uint8_t /*player*/,
                         std::uint32_t /*vehicle*/) {
    return std::nullopt;
}

}  // namespace qx::ui::cargo
