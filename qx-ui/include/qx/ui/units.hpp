#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qx/render/scene.hpp"
#include "qx/sim/core/command.hpp"

// Which of the local player's units a selection gesture on the map takes, and the commands the marked
// units are given. Pure functions of the running scene: the world, and its marked list (`selected`).
namespace qx::ui::units {

using Scene = render::scene::MapScene;

// Selections and the commands made from them hold at most this many ids.
inline constexpr std::size_t MAX_IDS = 100;

struct RectSelection {
    std::vector<std::uint32_t> veskers;
    std::vector<std::uint32_t> vehicles;  // at most one of the two lists is filled
    bool operator==(const RectSelection&) const = default;
};

// A rectangle in map screen coordinates (world pixels, terrain height lifting a unit by `height_px` per
// height unit).
struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Whether the player may select and command the vesker: its own, visible, not in a garrison, and a
// specialist, soldier, priest or dark gardener.
bool commandable(const sim::World& world, std::uint8_t player, const sim::Vesker& vesker);

// A dragged rectangle (corners in any order): ships over everything else, then carts and war machines,
// then soldiers with priests, then the specialists of the first kind met.
RectSelection select_in(const Scene& scene, std::uint8_t player, Rect rect, float height_px);

// A double click on a soldier: it first, then the player's other soldiers in the view rectangle (xmin,
// ymin, xmax, ymax) nearest first, ties by id; none when the id names no commandable soldier.
std::optional<std::vector<std::uint32_t>> soldiers_in_view(const Scene& scene, std::uint8_t player,
                                                           std::uint32_t clicked, Rect view, float height_px);

// The commandable vesker on the cell or next to it, nearest first, ties to the lower id.
std::optional<std::uint32_t> specialist_at(const Scene& scene, std::uint8_t player, std::uint16_t x,
                                           std::uint16_t y);

struct GroupSelection {
    std::vector<std::uint32_t> veskers;
    std::vector<std::uint32_t> vehicles;
    bool operator==(const GroupSelection&) const = default;
};

// The members of group `group` (1 to 10) that are the player's commandable veskers and vehicles, in
// member order.
GroupSelection group_selection(const Scene& scene, std::uint8_t player, std::uint8_t group);

// The marked commandable veskers, then the given vehicles of the player, as the group's members.
std::optional<sim::command::AssignGroup> assign_group(const Scene& scene, std::uint8_t player,
                                                      std::uint8_t group,
                                                      std::span<const std::uint32_t> vehicles);

// The marked commandable veskers sent to the cell.
std::optional<sim::command::Send> send_marked(const Scene& scene, std::uint8_t player, std::uint16_t x,
                                              std::uint16_t y, bool force);

// The marked commandable veskers and the given vehicles (taken as they are) sent by way of the cell.
std::optional<sim::command::Waypoint> waypoint_marked(const Scene& scene, std::uint8_t player,
                                                      std::uint16_t x, std::uint16_t y,
                                                      std::span<const std::uint32_t> vehicles);

}  // namespace qx::ui::units
