#include "qx/ui/fleet.hpp"

#include <algorithm>

#include "qx/ui/cargo.hpp"

namespace qx::ui::fleet {

std::optional<std::uint8_t> role(std::uint16_t control) {
    switch (control) {
        case 1753:
            return 0;
        case 1757:
        case 1758:
        case 1759:
            return 1;
        case 1762:
            return 2;
        case 1763:
            return 3;
        case 1764:
            return 4;
        case 1765:
            return 5;
        default:
            return std::nullopt;
    }
}

std::optional<View> view(const render::scene::MapScene& scene, std::uint8_t player,
                         std::span<const std::uint32_t> vehicles) {
    View out{};
    for (const sim::Vehicle& v : scene.world.vehicles) {
        if (v.player != player || !cargo::finished(v) || std::ranges::find(vehicles, v.id) == vehicles.end())
            continue;
        if (v.kind == 4) ++out[0];
        if (v.kind == 1) ++out[1];
        if (v.kind == 2) ++out[2];
    }
    if (out == View{}) return std::nullopt;
    return out;
}

}  // namespace qx::ui::fleet
