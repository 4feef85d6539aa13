#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qx/sim/world.hpp"

// The extras panel of the game menu: the mission goal, the economy goals and the chat recipients.
namespace qx::ui::extras {

struct Row {
    std::uint8_t slot = 0;
    bool excluded = false;
    std::string name;
    std::uint8_t colour = 0;  // the player's colour index
    std::uint8_t state = 0;   // its two lowest bits pick the row's state icon
    bool rival = false;
    bool operator==(const Row&) const = default;
};

struct Extras {
    std::optional<std::string> goal;
    bool economy_goals = false;
    std::vector<Row> rows;  // one per player shown on screen 58
    std::uint32_t recipients = 0;
    std::vector<std::string> names;
    bool network = false;
    // Per economy good of the comparison (screen 77): its frame and the two sums.
    std::array<std::uint16_t, 7> economy_frames{};
    std::array<std::pair<std::uint32_t, std::uint32_t>, 7> economy_sums{};

    bool has_goals() const { return goal.has_value(); }
    void update_rows(const sim::World& world, std::uint8_t local, const std::vector<std::uint8_t>& colours);
    // A chat button of screen 58 (control id 570 .. 605); true when the recipients changed.
    bool chat_click(std::uint16_t control, std::uint8_t local);
};

}  // namespace qx::ui::extras
