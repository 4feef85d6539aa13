#include "qx/ui/goods.hpp"

namespace qx::ui::goods {

// The goods menu fills in its layout, its update and its clicks.
Menu Menu::make(const Screens& /*screens*/, const std::map<std::string, std::uint16_t>& /*good_icons*/) {
    return {};
}

void Menu::update(const render::scene::MapScene& /*scene*/, std::uint8_t /*player*/,
                  std::optional<veskers::SectorFilter> /*filter*/,
                  const std::vector<Candidate>& /*candidates*/) {}

std::optional<sim::Command> Menu::click(const Role& /*role*/, std::uint8_t /*player*/) {
    return std::nullopt;
}

std::optional<std::uint16_t> Menu::frame(const Role& /*role*/) const {
    return std::nullopt;
}

std::optional<std::string> Menu::text(const Role& /*role*/) const {
    return std::nullopt;
}

}  // namespace qx::ui::goods
