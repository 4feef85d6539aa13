// Waypoint routes: the `Waypoint` and `Queue` commands that build them, and the advance of a unit's route
// once it has done what it was doing.

#include <algorithm>
#include <optional>
#include <vector>

#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// `at` and `restart` are bytes: a longer route could not be walked to its end.
constexpr std::size_t MAX_POINTS = 256;
constexpr std::uint8_t SPECIALIST_CLASS = 7;
// A route unit this close to its cell is ordered there at once instead of given a route.
constexpr std::uint32_t ORDER_REACH = 2;

// Appends a point to the route unless it is full; true when appended.
bool append(Route& route, grid::Pos point) {
    if (route.points.size() >= MAX_POINTS) return false;
    route.points.push_back(point);
    return true;
}

bool may_take_route(const Task& task) {
    return task.is<task::Idle>() || task.is<task::Go>() || task.is<task::Explore>() ||
           task.is<task::Steal>() || task.is<task::Heal>() || task.is<task::Seed>() || task.is<task::Fight>();
}

// The command that builds the route: a patrol (`Waypoint`) or orders carried out once (`Queue`).
enum class RouteKind { Patrol, Once };

// The veskers that get routes (the player's own, neither specialists nor priests, able to take one now),
// and whether the rest, which are sent to the target instead, were sent.
struct Split {
    std::vector<std::size_t> route_units;
    bool rest_sent = false;
};

Split split_veskers(World& w, std::uint8_t player, std::span<const std::uint32_t> ids, grid::Pos to) {
    const Rules& r = *w.rules;
    std::vector<std::uint32_t> route_ids;
    std::vector<std::uint32_t> rest;
    for (const std::uint32_t id : ids) {
        const Vesker* v = w.vesker(id);
        const bool route_unit = v && v->player == player && r.vesker_class[v->kind] != SPECIALIST_CLASS &&
                                v->kind != r.priest_kind;
        (route_unit ? route_ids : rest).push_back(id);
    }
    Split out;
    if (!rest.empty()) out.rest_sent = w.send(player, rest, to.x, to.y, false).has_value();
    for (const std::uint32_t id : route_ids) {
        const auto i = w.vesker_index(id);
        if (!i) continue;
        const Vesker& v = w.veskers[*i];
        if (!v.visible || !may_take_route(v.task)) continue;
        if (v.carrying && v.kind != r.thief_kind) continue;
        out.route_units.push_back(*i);
    }
    return out;
}

std::expected<void, CommandError> route_command(World& w, RouteKind kind, std::uint8_t player,
                                                std::span<const std::uint32_t> vesker_ids,
                                                std::span<const std::uint32_t> vehicle_ids, grid::Pos to) {
    if (!w.grid.contains(to.x, to.y)) return std::unexpected(CommandError{command_error::Unreachable{to}});
    const Split split = split_veskers(w, player, vesker_ids, to);
    bool any = split.rest_sent;
    const std::vector<grid::Pos> cells = w.vesker_places(split.route_units, to.x, to.y);
    for (std::size_t k = 0; k < split.route_units.size(); ++k) {
        const std::size_t i = split.route_units[k];
        const grid::Pos cell = cells[k];
        Vesker& v = w.veskers[i];
        if (kind == RouteKind::Patrol) {
            if (v.route) {
                any |= append(*v.route, cell);
            } else if (grid::distance(v.pos, cell) <= ORDER_REACH) {
                any |= w.order_soldier_at(i, cell.x, cell.y, cell.x, cell.y);
            } else {
                w.stop_exploring(i);
                const grid::Pos from = w.veskers[i].pos;
                // The route is kept only when the walk starts: only a fighting unit's route advances, so an
                // idle unit would keep a dead route that later waypoints merely lengthen.
                if (w.move_near(i, cell.x, cell.y, 2)) {
                    w.veskers[i].route = Route{.points = {from, cell}, .at = 1, .restart = 0, .once = false};
                    w.veskers[i].task = task::Fight{.guard = cell};
                    any = true;
                }
            }
        } else if (v.route && v.route->once) {
            any |= append(*v.route, cell);
        } else if (const auto* fight = std::get_if<task::Fight>(&v.task); fight || !v.path.empty()) {
            // The unit goes on with what it does; the route starts where it will stand.
            const grid::Pos start = fight ? fight->guard : v.pos;
            v.route = Route{.points = {start, cell}, .at = 0, .restart = 0, .once = true};
            any = true;
        } else {
            any |= w.order_soldier_at(i, cell.x, cell.y, cell.x, cell.y);
        }
    }

    const std::vector<std::size_t> sendable = w.sendable_vehicles(player, vehicle_ids);
    const std::vector<grid::Pos> places = w.vehicle_places(sendable, to.x, to.y);
    for (std::size_t k = 0; k < sendable.size(); ++k) {
        const std::size_t i = sendable[k];
        const auto goal = w.vehicle_goal(i, places[k].x, places[k].y);
        if (!goal) continue;
        Vehicle& v = w.vehicles[i];
        if (kind == RouteKind::Patrol) {
            if (v.route) {
                any |= append(*v.route, *goal);
            } else if (const grid::Pos from = v.pos; w.send_vehicle(i, goal->x, goal->y)) {
                w.recall_supplier(i);
                w.vehicles[i].route = Route{.points = {from, *goal}, .at = 1, .restart = 1, .once = false};
                any = true;
            }
        } else if (!v.route) {
            if (v.path.empty()) {
                any |= w.send_vehicle(i, goal->x, goal->y);
            } else {
                v.route = Route{.points = {v.path.back(), *goal}, .at = 0, .restart = 0, .once = true};
                any = true;
            }
        } else if (v.route->once) {
            any |= append(*v.route, *goal);
        } else {
            // A patrolling vehicle keeps its patrol; the order still counts as taken.
            any = true;
        }
    }
    if (!any) return std::unexpected(CommandError{command_error::Unreachable{to}});
    return {};
}

}  // namespace

std::expected<void, CommandError> World::add_waypoint(std::uint8_t player,
                                                      std::span<const std::uint32_t> vesker_ids,
                                                      std::span<const std::uint32_t> vehicle_ids,
                                                      grid::Pos to) {
    World& w = *this;
    return route_command(w, RouteKind::Patrol, player, vesker_ids, vehicle_ids, to);
}

std::expected<void, CommandError> World::queue_order(std::uint8_t player,
                                                     std::span<const std::uint32_t> vesker_ids,
                                                     std::span<const std::uint32_t> vehicle_ids,
                                                     grid::Pos to) {
    World& w = *this;
    return route_command(w, RouteKind::Once, player, vesker_ids, vehicle_ids, to);
}

namespace {

// One step on along the route: the point to head for next; none, with the route dropped, when it is used up
// (or its `at` lies past its points, as only a damaged save could have it).
std::optional<grid::Pos> step_on(std::optional<Route>& route) {
    if (!route) return std::nullopt;
    const auto point = route->advance() ? route->heading() : std::nullopt;
    if (!point) route.reset();
    return point;
}

}  // namespace

void World::advance_vesker_route(std::size_t vesker) {
    const auto point = step_on(veskers.at(vesker).route);
    if (!point) return;
    if (move_near(vesker, point->x, point->y, 2)) {
        veskers[vesker].task = task::Fight{.guard = *point};
        return;
    }
    Vesker& stuck = veskers[vesker];
    stuck.route.reset();
    stuck.task = task::Fight{.guard = stuck.pos};
}

void World::advance_vehicle_route(std::size_t vehicle) {
    const auto point = step_on(vehicles.at(vehicle).route);
    if (!point || vehicles[vehicle].pos == *point) return;
    if (!send_vehicle(vehicle, point->x, point->y)) vehicles[vehicle].route.reset();
}

}  // namespace qx::sim
