#include "qx/ui/ferry.hpp"

namespace qx::ui::ferry {

std::optional<std::pair<std::uint8_t, std::uint8_t>> role(std::uint16_t control) {
    using R = std::pair<std::uint8_t, std::uint8_t>;
    if (control == 714) return R{0, 0};
    if (control == 715) return R{3, 0};
    if (control == 730) return R{1, 0};
    if (control == 742) return R{2, 0};
    if (control >= 731 && control <= 739) return R{4, static_cast<std::uint8_t>(control - 731)};
    if (control == 743) return R{4, 9};
    if (control == 740) return R{4, 10};
    if (control == 741) return R{4, 11};
    return std::nullopt;
}

// The ferry panel fills in its view.
std::optional<View> view(const render::scene::MapScene& /*scene*/, std::uint8_t /*player*/,
                         std::uint32_t /*ferry*/) {
    return std::nullopt;
}

}  // namespace qx::ui::ferry
