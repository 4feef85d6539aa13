#include "qx/ui/orders.hpp"

namespace qx::ui::orders {

std::string count_text(std::uint8_t count) {
    return count >= 100 ? std::string("E") : std::to_string(count);
}

// The orders panel fills in its roles and its view.
Roles roles(const Screens& /*screens*/) {
    return {};
}

std::optional<View> view(const render::scene::MapScene& /*scene*/, const sim::Building& /*building*/) {
    return std::nullopt;
}

}  // namespace qx::ui::orders
