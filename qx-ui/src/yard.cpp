#include "qx/ui/yard.hpp"

namespace qx::ui::yard {

// The yard panel fills in its roles.
Roles roles(const Screens& /*screens*/) {
    return {};
}

}  // namespace qx::ui::yard
