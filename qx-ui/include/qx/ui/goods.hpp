#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qx/render/scene.hpp"
#include "qx/sim/core/command.hpp"
#include "qx/ui/gui.hpp"
#include "qx/ui/veskers.hpp"

// The goods menu: the overview (screen 27), the distribution (screen 26) and the transport order
// (screen 25).
namespace qx::ui::goods {

enum class RoleKind : std::uint8_t {
    Amount,
    LocalToggle,
    GoodButton,
    ConsumerIcon,
    ConsumerText,
    Slider,
    Knob,
    Row,
    Move
};

// `key` is the good of `Amount` and `GoodButton`; `index` the row or direction of the others.
struct Role {
    RoleKind kind = RoleKind::Amount;
    std::string key;
    std::uint8_t index = 0;
    auto operator<=>(const Role&) const = default;
};

// A build button of the build pages offered as a consumer: (building name, tooltip text id, image).
struct Candidate {
    std::string building;
    std::uint16_t tooltip = 0;
    std::uint16_t image = 0;
};

// A row of the transport order: the good with its image and the image that shows it highlighted.
struct OrderRow {
    std::string key;
    std::uint16_t image = 0;
    std::uint16_t lit = 0;
};

struct Menu {
    std::map<At, Role> roles;
    std::vector<OrderRow> order_rows;     // screen 25's goods in row order
    std::optional<std::string> selected;  // the good shown on screen 26
    bool local_only = false;              // the count of screen 27 covers the local sector only

    static Menu make(const Screens& screens, const std::map<std::string, std::uint16_t>& good_icons);
    void update(const render::scene::MapScene& scene, std::uint8_t player,
                std::optional<veskers::SectorFilter> filter, const std::vector<Candidate>& candidates);
    // The command a click on an element of the role gives, if any.
    std::optional<sim::Command> click(const Role& role, std::uint8_t player);
    // The image an element of the role shows instead of its own (0 hides it), if the menu decides it.
    std::optional<std::uint16_t> frame(const Role& role) const;
    // The text of a text element of the role, if it has one.
    std::optional<std::string> text(const Role& role) const;
};

}  // namespace qx::ui::goods
