#include "qx/ui/veskers.hpp"

namespace qx::ui::veskers {

// The vesker panel fills in its roles, counts and texts.
Roles assign(const Screens& /*screens*/, const std::map<std::string, std::uint16_t>& /*good_icons*/) {
    return {};
}

Counts collect(const render::scene::MapScene& /*scene*/, std::uint8_t /*player*/,
               std::optional<SectorFilter> /*filter*/) {
    return {};
}

std::optional<std::string> Counts::text(const Text& /*role*/,
                                        const render::scene::MapScene& /*scene*/) const {
    return std::nullopt;
}

}  // namespace qx::ui::veskers
