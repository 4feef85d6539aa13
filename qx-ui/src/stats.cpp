#include "qx/ui/stats.hpp"

namespace qx::ui::stats {

// The statistics panel fills in its figures.
Roles assign(const Screens& /*screens*/) {
    return {};
}

Values collect(const sim::World& /*world*/, std::uint8_t /*player*/) {
    return {};
}

std::optional<std::string> Values::text(Stat /*figure*/) const {
    return std::nullopt;
}

}  // namespace qx::ui::stats
