#include "qx/ui/sound.hpp"

namespace qx::ui::sound {

// The sound panel fills in its roles.
Roles assign(const Screens& /*screens*/) {
    return {};
}

}  // namespace qx::ui::sound
