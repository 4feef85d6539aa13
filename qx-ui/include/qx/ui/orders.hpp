#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qx/render/scene.hpp"
#include "qx/ui/gui.hpp"

// The production orders panel: one screen per bar (46 weapons, 47 tools, 48 soldiers).
namespace qx::ui::orders {

using Bar = std::uint8_t;

// A picked product: a good key, or a soldier slot when there is none.
struct Item {
    std::optional<std::string> key;
    std::uint8_t slot = 0;
    auto operator<=>(const Item&) const = default;
};

enum class RoleKind : std::uint8_t { Product, Count, Step, Auto, Ratio, RatioKnob, RatioText, Idle };

// `item` is that of `Product` and `Count`; `step` that of `Step`; `index` the ratio of the three ratio roles.
struct Role {
    RoleKind kind = RoleKind::Product;
    Item item;
    std::int8_t step = 0;
    std::uint8_t index = 0;
    auto operator<=>(const Role&) const = default;
};

using Roles = std::map<At, Role>;

// The displayed orders of the selected building's owner for one bar.
struct View {
    std::vector<std::pair<std::uint8_t, std::uint8_t>> items;  // (good index, count)
    std::map<std::string, std::uint8_t> keys;                  // good key → good index
    std::array<std::uint8_t, 4> ratio{};
    std::uint32_t idle = 0;
    std::array<std::uint8_t, 10> soldiers{};
    bool auto_ = false;
    Bar bar = 0;
    bool operator==(const View&) const = default;
    // Ratio k as shown ("40%"); none beyond the four ratios or the weapons listed.
    std::optional<std::string> ratio_text(std::size_t k) const;
};

Roles roles(const Screens& screens);

// An order count as shown: decimal below 100, "E" (endless) from 100.
std::string count_text(std::uint8_t count);

// The orders view of a selected building that makes weapons, tools or soldiers; none for others.
std::optional<View> view(const render::scene::MapScene& scene, const sim::Building& building);

}  // namespace qx::ui::orders
