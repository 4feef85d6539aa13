/*
 * Turns rectangles, clicks and group numbers into lists of unit ids, and marked units into
 * commands for the simulation. The functions only read the scene and return values, so the world
 * changes only when a returned command is carried out elsewhere. One test, commandable, decides
 * which veskers may be picked or ordered, and it is applied again on each call because marked or
 * grouped ids may have gone stale. Selections and group assignments hold at most MAX_IDS ids.
 */
#include "qx/ui/units.hpp"

#include <algorithm>
#include <tuple>
#include <utility>
#include <variant>

#include "nearest.hpp"
#include "qx/ui/cargo.hpp"

namespace qx::ui::units {

namespace {

// A unit's size on screen, measured from the point where it stands: half_width to either side and
// height upwards.
struct Box {
    float half_width;
    float height;
};
constexpr Box VESKER_BOX{6, 24};
constexpr Box VEHICLE_BOX{20, 28};

// The rectangle with its corners ordered.
Rect normalised(Rect r) {
    // A drag up or to the left gives swapped corners, such as x0 = 50 and x1 = 10, which become 10
    // and 50. The overlap test in inside relies on this order.
    return {std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1)};
}

// Whether the unit's screen box on its cell overlaps the normalised rectangle, bounds included.
bool inside(const sim::Grid& grid, sim::Pos pos, Box box, const Rect& r, float height_px) {
    // A unit off the map (a damaged world) is in no rectangle: its cell has no height to read.
    const std::size_t cell = grid.index(pos);
    if (!grid.contains(pos.x, pos.y) || cell >= grid.height.size()) return false;
    const float h = float(grid.height[cell]);
    // Each row down shifts the map half a cell to the left, and higher ground lifts the unit up
    // the screen. The cell (10, 4) gives sx = (10 - 2) * 24 = 192, and with height 5 and height_px
    // 2 it gives sy = 48 - 10 = 38.
    const float sx = (float(pos.x) - float(pos.y) * 0.5f) * 24.0f;
    const float sy = float(pos.y) * 12.0f - height_px * h;
    // Screen y grows downwards, so the box runs from sy - height to sy. A vesker at (192, 38)
    // covers x 186 to 198 and y 14 to 38, and a rectangle that starts at x 198 still touches it.
    return sx + box.half_width >= r.x0 && sx - box.half_width <= r.x1 && sy >= r.y0 &&
           sy - box.height <= r.y1;
}

bool is_ship(const sim::Vehicle& v) {
    return v.kind >= 1 && v.kind <= 3;
}

// Rectangle classes: 2 specialists (and dark gardeners), 3 soldiers and priests, 4 carts and war
// machines, 5 ships.
int vesker_class(const sim::Rules& rules, std::uint8_t kind) {
    // The class numbers double as priorities: select_in keeps the highest one it meets, so
    // changing their order changes what a rectangle picks.
    return rules.specialist(kind) || kind == rules.dark_gardener_kind ? 2 : 3;
}
int vehicle_class(const sim::Vehicle& v) {
    return is_ship(v) ? 5 : 4;
}

bool has_soldier_flag(const sim::World& world, std::uint8_t kind) {
    return world.rules->soldier[kind];
}

// Null stands both for an id that no longer exists and for a vesker the player may not command, so
// callers drop both alike.
const sim::Vesker* commandable_by_id(const sim::World& world, std::uint8_t player, std::uint32_t id) {
    const sim::Vesker* v = world.vesker(id);
    return v && commandable(world, player, *v) ? v : nullptr;
}

// The marked veskers the player may command, in marked order.
std::vector<std::uint32_t> marked_commandable(const Scene& scene, std::uint8_t player) {
    std::vector<std::uint32_t> out;
    for (const std::uint32_t id : scene.selected)
        if (commandable_by_id(scene.world, player, id)) out.push_back(id);
    return out;
}

// The player's vehicle ids, sorted, for look-ups by id.
std::vector<std::uint32_t> vehicle_ids(const sim::World& world, std::uint8_t player) {
    std::vector<std::uint32_t> ids;
    for (const sim::Vehicle& v : world.vehicles)
        if (v.player == player) ids.push_back(v.id);
    // The callers use binary_search, which needs this order.
    std::ranges::sort(ids);
    return ids;
}

void cap(std::vector<std::uint32_t>& ids) {
    if (ids.size() > MAX_IDS) ids.resize(MAX_IDS);
}

}  // namespace

// Being the player's own is not enough: the vesker must also be visible, not on garrison duty, and
// of a kind that takes orders. Other kinds are refused, so they never enter a selection or a
// command.
bool commandable(const sim::World& world, std::uint8_t player, const sim::Vesker& vesker) {
    if (vesker.player != player || !vesker.visible || vesker.task.is<sim::task::Garrison>()) return false;
    const sim::Rules& rules = *world.rules;
    const std::uint8_t k = vesker.kind;
    return rules.specialist(k) || rules.soldier[k] || k == rules.priest_kind || k == rules.dark_gardener_kind;
}

// Works in three passes: collect the units that touch the rectangle, find the highest class among
// them, then keep only units of that class. The result therefore holds veskers or vehicles but
// never both, and is empty if nothing was met.
RectSelection select_in(const Scene& scene, std::uint8_t player, Rect rect, float height_px) {
    const sim::World& world = scene.world;
    const sim::Rules& rules = *world.rules;
    const Rect r = normalised(rect);

    std::vector<const sim::Vesker*> veskers;
    for (const sim::Vesker& v : world.veskers)
        if (commandable(world, player, v) && inside(world.grid, v.pos, VESKER_BOX, r, height_px))
            veskers.push_back(&v);
    std::vector<const sim::Vehicle*> vehicles;
    for (const sim::Vehicle& v : world.vehicles)
        if (v.player == player && cargo::finished(v) && inside(world.grid, v.pos, VEHICLE_BOX, r, height_px))
            vehicles.push_back(&v);

    // The highest class met; among specialists the kind of the first one in world order.
    int best = 0;
    std::uint8_t kind = 0;
    for (const sim::Vesker* v : veskers) {
        const int c = vesker_class(rules, v->kind);
        // The strict comparison keeps the kind of the first vesker of the best class. If
        // specialists of kinds 8 and 9 are met in that order, only those of kind 8 are selected.
        if (c > best) {
            best = c;
            kind = v->kind;
        }
    }
    // Vehicle classes lie above the vesker classes, so one cart among ten soldiers selects just
    // the cart, and one ship outranks the carts.
    for (const sim::Vehicle* v : vehicles)
        best = std::max(best, vehicle_class(*v));

    RectSelection out;
    if (best == 2 || best == 3) {
        for (const sim::Vesker* v : veskers)
            if (out.veskers.size() < MAX_IDS && vesker_class(rules, v->kind) == best &&
                (best == 3 || v->kind == kind))
                out.veskers.push_back(v->id);
    } else if (best >= 4) {
        for (const sim::Vehicle* v : vehicles)
            if (out.vehicles.size() < MAX_IDS && vehicle_class(*v) == best) out.vehicles.push_back(v->id);
    }
    return out;
}

// The clicked unit leads the list and need not lie within the view itself. There is no result
// unless it is a commandable soldier.
std::optional<std::vector<std::uint32_t>> soldiers_in_view(const Scene& scene, std::uint8_t player,
                                                           std::uint32_t clicked, Rect view,
                                                           float height_px) {
    const sim::World& world = scene.world;
    const sim::Vesker* first = commandable_by_id(world, player, clicked);
    if (!first || !has_soldier_flag(world, first->kind)) return std::nullopt;
    const Rect r = normalised(view);

    std::vector<std::pair<std::uint32_t, std::uint32_t>> others;  // (distance, id)
    for (const sim::Vesker& v : world.veskers)
        if (v.id != clicked && commandable(world, player, v) && has_soldier_flag(world, v.kind) &&
            inside(world.grid, v.pos, VESKER_BOX, r, height_px))
            others.emplace_back(sim::grid::distance(first->pos, v.pos), v.id);
    // Pairs sort by distance and then by id, which makes the cut at MAX_IDS repeatable. For
    // example, (2, 17), (2, 9) and (1, 40) come out as 40, 9, 17.
    std::ranges::sort(others);

    std::vector<std::uint32_t> out{clicked};
    for (const auto& [distance, id] : others) {
        if (out.size() == MAX_IDS) break;
        out.push_back(id);
    }
    return out;
}

std::optional<std::uint32_t> specialist_at(const Scene& scene, std::uint8_t player, std::uint16_t x,
                                           std::uint16_t y) {
    detail::Nearest nearest;
    for (const sim::Vesker& v : scene.world.veskers) {
        const std::uint32_t d = sim::grid::distance(v.pos.x, v.pos.y, x, y);
        // Accepts the cell itself and cells at distance 1. The test is commandable, so soldiers
        // and priests are found as well as specialists.
        if (d <= 1 && commandable(scene.world, player, v)) nearest.offer(d, v.id);
    }
    return nearest.id();
}

GroupSelection group_selection(const Scene& scene, std::uint8_t player, std::uint8_t group) {
    const sim::World& world = scene.world;
    GroupSelection out;
    // Groups count from 1, so group 0, a number above GROUPS or an unknown player gives an empty
    // selection.
    if (player >= world.players.size() || group < 1 || group > sim::GROUPS) return out;
    const auto& groups = world.players[player].groups;
    if (std::size_t{group} > groups.size()) return out;
    const auto& members = groups[group - 1u].members;
    const std::vector<std::uint32_t> own_vehicles = vehicle_ids(world, player);
    // The limit applies to the members looked at, not to those kept, so ids that are dropped also
    // use up places.
    for (std::size_t i = 0; i < members.size() && i < MAX_IDS; ++i) {
        const std::uint32_t id = members[i];
        // A group stores veskers and vehicles in one list. Each id is tried as a vesker first,
        // then as one of the player's vehicles, and is left out if it is neither.
        if (commandable_by_id(world, player, id))
            out.veskers.push_back(id);
        else if (std::ranges::binary_search(own_vehicles, id))
            out.vehicles.push_back(id);
    }
    return out;
}

std::optional<sim::command::AssignGroup> assign_group(const Scene& scene, std::uint8_t player,
                                                      std::uint8_t group,
                                                      std::span<const std::uint32_t> vehicles) {
    std::vector<std::uint32_t> ids = marked_commandable(scene, player);
    const std::vector<std::uint32_t> own_vehicles = vehicle_ids(scene.world, player);
    for (const std::uint32_t id : vehicles) {
        // Marked veskers come first, and vehicles fill only the places that remain.
        if (ids.size() >= MAX_IDS) break;
        if (std::ranges::binary_search(own_vehicles, id)) ids.push_back(id);
    }
    // Still needed after the loop, which stops adding but does not shorten a marked list that was
    // already over the limit.
    cap(ids);
    if (ids.empty()) return std::nullopt;
    return sim::command::AssignGroup{.player = player, .group = group, .veskers = std::move(ids)};
}

std::optional<sim::command::Send> send_marked(const Scene& scene, std::uint8_t player, std::uint16_t x,
                                              std::uint16_t y, bool force) {
    std::vector<std::uint32_t> ids = marked_commandable(scene, player);
    // With nobody left to command there is no order at all, rather than one with an empty list.
    if (ids.empty()) return std::nullopt;
    return sim::command::Send{.player = player, .veskers = std::move(ids), .to = {x, y}, .force = force};
}

std::optional<sim::command::Waypoint> waypoint_marked(const Scene& scene, std::uint8_t player,
                                                      std::uint16_t x, std::uint16_t y,
                                                      std::span<const std::uint32_t> vehicles) {
    std::vector<std::uint32_t> ids = marked_commandable(scene, player);
    // Either list may be empty, but not both, so vehicles alone can be given a waypoint.
    if (ids.empty() && vehicles.empty()) return std::nullopt;
    // The vehicle ids are copied into the command, so the caller's span need not outlive this
    // call.
    return sim::command::Waypoint{.player = player,
                                  .veskers = std::move(ids),
                                  .vehicles = {vehicles.begin(), vehicles.end()},
                                  .to = {x, y}};
}

}  // namespace qx::ui::units
