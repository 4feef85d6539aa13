#include "qx/ui/fleet.hpp"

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

// The fleet panel fills in its view.
std::optional<View> view(const render::scene::MapScene& /*scene*/, std::uint8_t /*player*/,
                         std::span<const std::uint32_t> /*vehicles*/) {
    return std::nullopt;
}

}  // namespace qx::ui::fleet
