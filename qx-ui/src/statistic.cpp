#include "qx/ui/statistic.hpp"

namespace qx::ui::statistic {

// The statistics window fills in its roles, figures and clicks.
Menu Menu::make(const Screens& /*screens*/) {
    return {};
}

void Menu::update(const render::scene::MapScene& /*scene*/, std::size_t /*screen*/, std::uint8_t /*local*/,
                  std::uint32_t /*width*/, std::uint32_t /*height*/) {}

void Menu::click(std::size_t /*screen*/, const Role& /*role*/) {}

std::optional<bool> Menu::pressed(std::size_t /*screen*/, const Role& /*role*/) const {
    return std::nullopt;
}

std::optional<std::string> Menu::text(const Role& /*role*/, std::optional<std::string_view> /*word*/) const {
    return std::nullopt;
}

}  // namespace qx::ui::statistic
