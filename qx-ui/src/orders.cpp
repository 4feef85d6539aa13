#include "qx/ui/orders.hpp"

namespace qx::ui::orders {

// The orders panel fills in its roles and its view.
Roles roles(const Screens& /*screens*/) {
    return {};
}

std::optional<View> view(const render::scene::MapScene& /*scene*/, const sim::Building& /*building*/) {
    return std::nullopt;
}

}  // namespace qx::ui::orders
