#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "qx/render/scene.hpp"
#include "qx/ui/cargo.hpp"

// The ferry panel (screen 42) of one selected ferry.
namespace qx::ui::ferry {

struct View {
    std::uint32_t ferry = 0;
    std::optional<cargo::Next> next;
    std::array<std::uint32_t, 12> counts{};  // units aboard by kind, then vehicles of kinds 4 and 5
    bool operator==(const View&) const = default;
};

// (role, payload) of a control id of screen 42: 0 next ferry, 1 unload, 2 fleet, 3 label, 4 count k.
std::optional<std::pair<std::uint8_t, std::uint8_t>> role(std::uint16_t control);

std::optional<View> view(const render::scene::MapScene& scene, std::uint8_t player, std::uint32_t ferry);

}  // namespace qx::ui::ferry
