#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qx/formats/text.hpp"
#include "qx/sim/world.hpp"

namespace qx::assets {
class Installation;
}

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
    bool was_open = false;  // the extras screen (77) was the open panel in the last frame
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

// A campaign mission: the campaign's number (1 ..) and the mission's index within it.
struct Mission {
    std::uint8_t campaign = 0;
    std::uint32_t index = 0;
};

// A campaign mission's goal: its text in the table, when that is not blank.
std::optional<std::string> mission_goal(Mission mission, const formats::Texts& texts);
// The goal a map's description states: the text between its first two at signs, after a "$KEY$"
// description was replaced by the text its key names. `text_keys` is the executable's list of text names.
std::optional<std::string> description_goal(std::string description,
                                            const std::vector<std::string>& text_keys,
                                            const formats::Texts& texts);
// The mission goal of a game on `map_path`: a campaign mission's goal text, or a free map's description
// goal. Anything that cannot be read gives no goal.
std::optional<std::string> goal(const assets::Installation& installation, std::string_view map_path,
                                std::optional<Mission> mission, const formats::Texts& texts,
                                std::uint8_t language);
// Sets up the extras once the interface of a new or loaded game is built.
void init_extras(const assets::Installation& installation, Extras& extras, std::string_view map_path,
                 std::optional<Mission> mission, std::vector<std::string> names, bool network);
// Per economy good, the stocks of the players of team 1 and of all other teams' players.
std::array<std::pair<std::uint32_t, std::uint32_t>, 7> economy_stock(
    const sim::World& world, const std::array<std::uint8_t, 7>& goods);

}  // namespace qx::ui::extras
