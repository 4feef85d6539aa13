#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "qx/render/scene.hpp"
#include "qx/ui/gui.hpp"

// The trade panel of a selected market or port: screen 53 (amounts) and screen 54 (stages and partners).
namespace qx::ui::trade {

enum class RoleKind : std::uint8_t { Group, Slot, SlotAmount, Change, SlotStage, GroupMark, Partner };

// `index` is the group, slot or player slot; `step` the change of `Change`.
struct Role {
    RoleKind kind = RoleKind::Group;
    std::uint8_t index = 0;
    std::int8_t step = 0;
    bool operator==(const Role&) const = default;
};

// By element index of one screen.
using Roles = std::map<std::size_t, Role>;

// The selected building's trade figures.
struct View {
    std::uint8_t race = 0;
    std::map<std::uint8_t, std::uint8_t> amounts;  // good index → amount (0 .. 100)
    std::map<std::uint8_t, std::uint8_t> stages;   // good index → stage (0, 4 or 8)
    bool operator==(const View&) const = default;
};

// The roles of screen 53 or 54.
Roles roles(const Screens& screens, std::size_t screen);

// The trade figures of a market or port.
std::optional<View> view(const render::scene::MapScene& scene, const sim::Building& building);
// The partner state of every player slot for the owner: none for the owner itself, else whether the slot
// is a partner.
std::vector<std::optional<bool>> partners(const sim::World& world, std::uint8_t owner);

// The nine goods of a group for a race, empty slots as none.
std::array<std::optional<std::string_view>, 9> group_goods(std::uint8_t race, std::uint8_t group);

}  // namespace qx::ui::trade
