#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "qx/render/scene.hpp"
#include "qx/ui/gui.hpp"

// The statistics window (screens 28, 75 and 76): graphs of the players' figures over time.
namespace qx::ui::statistic {

enum class RoleKind : std::uint8_t { Player, Graph, Scale, Show, Label, Value, RowName, RowValue };

struct Role {
    RoleKind kind = RoleKind::Player;
    std::uint8_t index = 0;
    auto operator<=>(const Role&) const = default;
};

struct Menu {
    std::map<At, Role> roles;
    std::optional<std::uint32_t> image;  // the uploaded graph
    std::size_t players = 8;             // the player toggles beyond it show nothing

    static Menu make(const Screens& screens);
    void update(const render::scene::MapScene& scene, std::size_t screen, std::uint8_t local,
                std::uint32_t width, std::uint32_t height);
    void click(std::size_t screen, const Role& role);
    std::optional<bool> pressed(std::size_t screen, const Role& role) const;
    // The text of a label or value element; `word` is the interface's text 1185, when it has one.
    std::optional<std::string> text(const Role& role, std::optional<std::string_view> word) const;
};

}  // namespace qx::ui::statistic
