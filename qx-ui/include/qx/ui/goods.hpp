#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qx/formats/text.hpp"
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

// One building type that takes the shown good as input, as a row of screen 26.
struct Consumer {
    std::uint16_t text = 0;   // the building's name
    std::uint16_t image = 0;  // the building's icon
    std::uint8_t kind = 0;
    std::uint8_t percent = 0;  // its share of the good, 0 .. 100
    bool marked = false;       // a mine whose first food is the shown good
    bool operator==(const Consumer&) const = default;
};

// The good key of a good button's image id; none for any other image.
std::optional<std::string_view> button_good(std::uint16_t image);
// The image of the good button of a good key; none for a good without a button.
std::optional<std::uint16_t> good_button(std::string_view key);
// Whole percents in proportion to the values, summing to 100 (all zeros when the values sum to 0).
std::vector<std::uint8_t> percentages(const std::vector<std::uint32_t>& values);
// The percents after consumer k is set to v: the others share the rest in proportion to what they had.
std::vector<std::uint8_t> rebalance(const std::vector<std::uint8_t>& percents, std::size_t k, std::uint8_t v);

struct Menu {
    std::map<At, Role> roles;
    std::vector<OrderRow> order_rows;                 // screen 25's goods in row order
    std::map<std::string, std::uint16_t> name_texts;  // good key -> its name, for the goods of screen 27
    std::optional<std::string> selected;              // the good shown on screen 26
    bool local_only = false;                          // the count of screen 27 covers the local sector only

    std::vector<std::pair<std::string, std::uint8_t>> rows;  // the transport order shown: (key, good index)
    std::vector<Consumer> consumers;
    std::optional<std::vector<std::uint8_t>> pending_order;  // sent, not yet seen in the world
    std::optional<std::string> selected_row;                 // the row highlighted on screen 25
    std::map<std::string, std::uint32_t> amounts;
    // Distributions sent and not yet seen in the world: good index -> (building kind, percent).
    std::map<std::uint8_t, std::vector<std::pair<std::uint8_t, std::uint8_t>>> pending_weights;
    std::optional<std::uint8_t> selected_good;

    static Menu make(const Screens& screens, const std::map<std::string, std::uint16_t>& good_icons);
    void update(const render::scene::MapScene& scene, std::uint8_t player,
                std::optional<veskers::SectorFilter> filter, const std::vector<Candidate>& candidates);
    // The command a click on an element of the role gives, if any.
    std::optional<sim::Command> click(const Role& role, std::uint8_t player);
    // Consumer k's share set to `percent` by its slider: the distribution command when anything changed.
    std::optional<sim::Command> set_weight(std::uint8_t player, std::size_t k, std::uint8_t percent);
    // The image an element of the role shows instead of its own (0 hides it), if the menu decides it.
    std::optional<std::uint16_t> frame(const Role& role) const;
    // The text of a text element of the role, if it has one; names come from the text table.
    std::optional<std::string> text(const Role& role, const formats::Texts* texts) const;
};

// The good indices of the transport-order rows in row order, for every player's starting order; goods the
// scene does not know are left out.
std::vector<std::uint8_t> default_order(const Menu& menu, const render::scene::MapScene& scene);

}  // namespace qx::ui::goods
