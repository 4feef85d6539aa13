#include "qx/ui/extras.hpp"

namespace qx::ui::extras {

// The extras panel fills in its rows and its chat buttons.
void Extras::update_rows(const sim::World& /*world*/, std::uint8_t /*local*/,
                         const std::vector<std::uint8_t>& /*colours*/) {}

bool Extras::chat_click(std::uint16_t /*control*/, std::uint8_t /*local*/) {
    return false;
}

}  // namespace qx::ui::extras
