#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qx/render/scene.hpp"
#include "qx/sim/world.hpp"

// The cargo panel (screen 41) of one selected vehicle, and the vehicle picks of the map input.
namespace qx::ui::cargo {

// A vehicle no yard is still building and no material is missing for.
bool finished(const sim::Vehicle& vehicle);

// The player's finished vehicle nearest to the cell within `distance`, ties to the lower id.
std::optional<std::uint32_t> vehicle_at(const sim::World& world, std::uint8_t player, std::uint16_t x,
                                        std::uint16_t y, std::uint32_t distance);

// Another unit the panel steps to: its id and its map cell.
struct Next {
    std::uint32_t id = 0;
    float x = 0;
    float y = 0;
    bool operator==(const Next&) const = default;
};

// One cargo slot's display: shown when `second`, or when `first` and the view has a founding kit.
struct Slot {
    bool first = false;
    bool second = false;
    bool operator==(const Slot&) const = default;
};

struct View {
    std::uint32_t vehicle = 0;
    std::optional<Next> next;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> rows;  // (good or kind, amount)
    std::optional<std::vector<std::uint8_t>> needed;          // a founding cart's needed amounts
    std::vector<Slot> slots;                                  // control ids 1718.. and 1734.., slot k
    bool founder = false;                                     // a founding cart: it has the founding kit
    bool can_found = false;                                   // the founding may start
    bool convertible = false;                                 // the cart may become a founder
    bool show_1750 = false;
    bool show_1752 = false;
    std::uint16_t title = 0;
    std::uint16_t picture = 0;
    std::uint8_t total = 0;  // a founding cart's crew aboard
    bool operator==(const View&) const = default;

    // Row k's count: the amount, with a founding cart's needed amount after a slash; none beyond the rows
    // or for an empty row that needs nothing.
    std::optional<std::string> count_text(std::size_t k) const;
};

// The control id's role on screen 41: 0 next vehicle, 5 convert, 6 found, ...; none without a role.
std::optional<std::uint8_t> role(std::uint16_t control);

// The player's next finished vehicle of the same kind in world order (wrapping); none when it is itself.
std::optional<Next> next_of(const sim::World& world, const sim::Vehicle& vehicle);

// The view of one selected vehicle of the player; none when the panel has nothing to show.
std::optional<View> view(const render::scene::MapScene& scene, std::uint8_t player, std::uint32_t vehicle);

}  // namespace qx::ui::cargo
