// Vehicles and shipyards: creating vehicles, sending them over land and water, the vehicle pass, and the
// yards that build them.

#include <algorithm>
#include <string_view>

#include "qx/sim/core/bounded_queue.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// Ticks one step takes.
constexpr std::uint16_t SHIP_STEP = 8;
constexpr std::uint16_t LAND_STEP = 9;
// The yard worker's pause after every decision that starts no work step.
constexpr std::uint16_t YARD_PAUSE = 31;
// The effect left where a cancelled vehicle stood, and how long it plays.
constexpr std::uint16_t CANCEL_EFFECT = 62;
constexpr std::uint64_t CANCEL_EFFECT_TICKS = 32;

// The release message of a finished vehicle; a ferry gets none.
std::optional<std::uint16_t> release_text(std::uint8_t kind) {
    switch (kind) {
        case vehicle_kind::WARSHIP:
            return 1963;
        case vehicle_kind::TRADE_SHIP:
            return 1925;
        case vehicle_kind::WAR_MACHINE:
        case vehicle_kind::CART:
            return 1910;
        default:
            return std::nullopt;
    }
}

// The facing of a yard's new vehicle, from the coast orientation in the yard type's name.
std::uint8_t launch_dir(std::optional<std::string_view> name) {
    constexpr std::string_view SHIPYARD = "BUILDING_SHIPYARD";
    // Only the prefix plus exactly one letter carries an orientation. A missing name, another
    // building type or a letter without a case, such as B, falls back to 2.
    if (!name || name->size() != SHIPYARD.size() + 1 || !name->starts_with(SHIPYARD)) return 2;
    switch (name->back()) {
        case 'A':
            return 4;
        case 'C':
            return 5;
        case 'D':
            return 1;
        case 'G':
            return 0;
        case 'H':
            return 3;
        default:
            return 2;
    }
}

// A new vehicle with everything its kind and owner decide; position, facing and yard are the caller's.
Vehicle new_vehicle(World& w, std::uint8_t kind, std::uint8_t player, std::uint8_t race) {
    Vehicle v;
    v.id = w.new_id();
    v.kind = kind;
    v.player = player;
    v.race = race;
    v.hp = w.rules->vehicle_rule(race, kind).hit_points;
    v.hold.assign(hold_slots(kind), {0, 0});
    return v;
}

}  // namespace

// A ship is put on the closest cell open to ships, and stays on the given one when nearest_water
// finds none. An owner beyond the player list is accepted and takes race 0.
std::uint32_t World::add_vehicle(std::uint8_t kind, std::uint8_t player, std::uint16_t x, std::uint16_t y) {
    grid::Pos pos{x, y};
    if (is_ship(kind))
        if (const auto c = nearest_water(x, y)) pos = *c;
    const std::uint8_t race = player < players.size() ? players[player].race : 0;
    Vehicle v = new_vehicle(*this, kind, player, race);
    v.pos = pos;
    v.dir = static_cast<std::uint8_t>(Dir::SouthWest);
    vehicles.push_back(std::move(v));
    return vehicles.back().id;
}

// Turns a wished cell into one to send the vehicle to. A ship gets the nearest open water, even
// for a wish just off the map; a land vehicle gets the cell itself, or what approach offers when
// it is blocked.
std::optional<grid::Pos> World::vehicle_goal(std::size_t vehicle, std::uint16_t x, std::uint16_t y) {
    if (is_ship(vehicles.at(vehicle).kind)) return nearest_water(x, y);
    if (!grid.contains(x, y)) return std::nullopt;
    if (!blocked.at(grid.index(x, y))) return grid::Pos{x, y};
    return approach(x, y);
}

// Builds the way in two parts: a direct lead-out when the vehicle stands on a blocked cell, then a
// search from there. A blocked target is replaced by the cell approach gives for it, so the path
// may end short of the wish. An empty path means there is no need to move; nullopt means there is
// no way.
std::optional<std::vector<grid::Pos>> World::land_path(grid::Pos from, grid::Pos to) {
    if (!grid.contains(from.x, from.y) || !grid.contains(to.x, to.y)) return std::nullopt;
    std::vector<grid::Pos> out;
    grid::Pos start = from;
    if (blocked.at(grid.index(from))) {
        const auto a = approach(from.x, from.y);
        if (!a) return std::nullopt;
        out = direct_path(from.x, from.y, a->x, a->y);
        start = *a;
    }
    grid::Pos goal = to;
    if (blocked.at(grid.index(to))) {
        const auto a = approach(to.x, to.y);
        if (!a) return std::nullopt;
        goal = *a;
    }
    if (start == goal) return out;
    const auto budget = search_limit(start, goal, 0);
    if (!budget) return std::nullopt;
    const auto found = path_finder.find_near(grid, blocked, std::nullopt, start, goal, 0, *budget);
    if (!found) return std::nullopt;
    out.insert(out.end(), found->begin(), found->end());
    return out;
}

// Replaces the vehicle's path, but only once a whole route is found: every return of false comes
// before path and progress are touched, so a refused order leaves the vehicle on its old way.
bool World::send_vehicle(std::size_t vehicle, std::uint16_t x, std::uint16_t y) {
    if (!grid.contains(x, y)) return false;
    const grid::Pos to{x, y};
    const grid::Pos pos = vehicles.at(vehicle).pos;
    std::vector<grid::Pos> route;
    if (pos != to) {
        if (!is_ship(vehicles[vehicle].kind)) {
            auto found = land_path(pos, to);
            if (!found) return false;
            route = std::move(*found);
        } else {
            // Both ends are judged by their nearest open water, so equal numbers mean joined water
            // and spare a hopeless search over the whole map. The call also builds ship_blocked,
            // read below, and a number other than 0 proves that nearest_water has a cell to give.
            const std::uint32_t region = water_region(pos.x, pos.y);
            if (region == 0 || region != water_region(x, y)) return false;
            const grid::Pos s = *nearest_water(pos.x, pos.y);
            route = direct_path(pos.x, pos.y, s.x, s.y);
            if (s != to) {
                // A shore cell shares the region of the water beside it and gets past the test
                // above, so the target itself must be checked; for a ship, vehicle_goal gives a
                // cell that passes.
                if (ship_blocked[grid.index(to)]) return false;
                // The whole map is the budget: a sea path may cross it.
                const auto found =
                    path_finder.find_near(grid, ship_blocked, std::nullopt, s, to, 0, grid.cells());
                if (!found) return false;
                route.insert(route.end(), found->begin(), found->end());
            }
        }
    }
    Vehicle& v = vehicles[vehicle];
    PathCells next;
    // A vehicle between two cells first finishes entering the one ahead.
    if (!v.path.empty() && v.progress != 0)
        next.push_back(v.path.front());
    else
        v.progress = 0;
    next.insert(next.end(), route.begin(), route.end());
    v.path = std::move(next);
    return true;
}

// Results follow the order of the ids, and an id given twice gives its index twice. Unknown ids
// and those of other players drop out silently. The indices hold only until a vehicle is erased,
// which moves the later ones down.
std::vector<std::size_t> World::sendable_vehicles(std::uint8_t player,
                                                  std::span<const std::uint32_t> ids) const {
    std::vector<std::size_t> out;
    for (const std::uint32_t id : ids) {
        const auto it = std::find_if(vehicles.begin(), vehicles.end(),
                                     [&](const Vehicle& v) { return v.id == id && v.player == player; });
        if (it == vehicles.end()) continue;
        if (!it->usable() || it->state != 0) continue;
        if (it->kind == vehicle_kind::CART && it->donkey == 0) continue;
        out.push_back(static_cast<std::size_t>(it - vehicles.begin()));
    }
    return out;
}

// ---- the vehicle pass ----

void World::tick_vehicles() {
    // Movement comes first, so a vehicle whose last step ends in this tick already has an empty
    // path when vehicle_routes looks at it, and its route can go on without losing a tick.
    move_vehicles();
    vehicle_routes();
    freight_states();
    board_vehicles();
    siege_shots();
}

// progress counts the ticks spent on the way to the front cell of the path, and pos stays on the
// old cell until the count is full. A ship at progress 7 goes to 8 and enters the next cell; a
// land vehicle at 7 needs two ticks.
void World::move_vehicles() {
    for (Vehicle& v : vehicles) {
        if (v.path.empty()) continue;
        const grid::Pos next = v.path.front();
        if (v.progress == 0)
            if (const auto d = grid::direction(v.pos, next)) v.dir = static_cast<std::uint8_t>(*d);
        ++v.progress;
        if (v.progress < (is_ship(v.kind) ? SHIP_STEP : LAND_STEP)) continue;
        v.pos = next;
        v.path.pop_front();
        v.progress = 0;
        ++v.steps;
    }
}

void World::vehicle_routes() {
    for (std::size_t i = 0; i < vehicles.size(); ++i) {
        const Vehicle& v = vehicles[i];
        if (v.route && v.path.empty() && v.state == 0 && !v.aim) advance_vehicle_route(i);
    }
}

// ---- yards ----

void World::change_vehicle_order(std::uint32_t building_id, std::uint8_t kind, std::int8_t change) {
    Building* b = building(building_id);
    if (!b || kind < 1 || kind > 5) return;
    const BuildingRule* rule = rules->building(b->race, b->kind);
    if (!rule || !rule->vehicle_yard) return;
    std::uint8_t& order = b->orders[kind];
    // 100 and 0 are settings, other values are added. An order of 98 changed by 5 stops at 99, and
    // 2 changed by -10 stops at 0. An endless order ignores such steps; here only 0 ends it.
    if (change == 100)
        order = 100;
    else if (change == 0)
        order = 0;
    else if (order < 100)
        // Only an explicit 100 makes an order endless.
        order = static_cast<std::uint8_t>(std::clamp(int{order} + int{change}, 0, 99));
}

void World::cancel_vehicle(std::uint32_t building_id) {
    const auto b = building_index(building_id);
    if (!b) return;
    const std::uint32_t id = buildings[*b].vehicle;
    // Only a vehicle still short of material can be cancelled. Once both needs are 0 it waits for
    // yard_tick to release it, and this call does nothing.
    const auto it = std::find_if(vehicles.begin(), vehicles.end(), [&](const Vehicle& v) {
        return v.id == id && v.yard == building_id && (v.needs[0] != 0 || v.needs[1] != 0);
    });
    if (it == vehicles.end()) return;
    const grid::Pos at = it->pos;
    vehicles.erase(it);
    buildings[*b].vehicle = 0;
    std::erase_if(effects, [&](const Effect& e) { return e.pos == at; });
    effects.push_back(Effect{.kind = CANCEL_EFFECT,
                             .pos = at,
                             .offset = {0, 0},
                             .start = tick,
                             .end = tick + CANCEL_EFFECT_TICKS,
                             .frame_ticks = 1,
                             .sound = 0,
                             .once = false,
                             .to = std::nullopt});
    if (const auto worker = buildings[*b].worker)
        if (const auto w = vesker_index(*worker); w && veskers[*w].job) recall_worker(*w, building_id);
}

std::optional<grid::Pos> World::yard_launch_cell(std::size_t building) const {
    const Building& b = buildings.at(building);
    // A shipyard launches onto its water point; a yard on land (the vehicle hall has no water lines) at
    // its door, where carts and war machines leave it as donkeys leave a ranch.
    const auto water_point = rules->water_point(b.race, b.kind);
    if (!water_point) return door_cell(building);
    const std::int64_t x = std::int64_t{b.pos.x} + water_point->dx;
    const std::int64_t y = std::int64_t{b.pos.y} + water_point->dy;
    if (!grid.contains(x, y)) return std::nullopt;
    return grid::Pos{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
}

// Makes one decision for the yard's worker: release the finished vehicle, start a work program
// that fetches a needed good, or lay down the next ordered vehicle. A vehicle starts with needs
// equal to its cost and stays tied to the yard until both are 0, so the yard builds one at a time.
void World::yard_tick(std::size_t worker, std::size_t building) {
    Building& b = buildings.at(building);
    if (b.vehicle != 0) {
        const auto vi = vehicle_index(b.vehicle);
        // The vehicle may be gone while the yard still names it; the stale id is cleared here and
        // the orders are looked at on the next call.
        if (!vi) {
            b.vehicle = 0;
            return;
        }
        Vehicle& v = vehicles[*vi];
        if (v.needs[0] == 0 && v.needs[1] == 0) {
            b.vehicle = 0;
            v.yard = 0;
            if (const auto text = release_text(v.kind))
                push_bounded(messages, Message{v.player, *text, v.pos, tick});
            veskers.at(worker).wait = YARD_PAUSE;
            return;
        }
        const BuildingRule* rule = rules->building(b.race, b.kind);
        const std::uint8_t board = rules->board();
        const std::optional<std::uint8_t> iron = rules->iron_bar_good;
        const auto wanted = [&](std::uint8_t good) {
            return (v.needs[0] > 0 && good == board) || (v.needs[1] > 0 && iron && good == *iron);
        };
        const auto in_stock = [&](std::uint8_t good) {
            return std::any_of(b.piles.begin(), b.piles.end(),
                               [&](const Pile& p) { return p.input && p.good == good && p.amount > 0; });
        };
        // JobRun holds the program number in a byte, so programs past the first 255 are not looked
        // at.
        const std::size_t count = rule ? std::min<std::size_t>(rule->work_programs.size(), 255) : 0;
        for (std::size_t index = 0; index < count; ++index) {
            const Program& p = rule->work_programs[index];
            // One step that fetches a good both needed and present in an input pile is enough, and
            // the first such program in rule order wins.
            const bool fits = std::any_of(p.steps.begin(), p.steps.end(), [&](const JobStep& s) {
                return s.kind == StepKind::GetGood && s.good && wanted(*s.good) && in_stock(*s.good);
            });
            if (!fits) continue;
            veskers.at(worker).job = JobRun{.program = static_cast<std::uint8_t>(index),
                                            .step = 0,
                                            .timer = 0,
                                            .anchor = b.pos,
                                            .target = std::nullopt,
                                            .on_ways = false,
                                            .reverse = false};
            begin_step(worker, building, p.steps);
            return;
        }
        veskers.at(worker).wait = YARD_PAUSE;
        return;
    }

    const auto pause = [&] { veskers.at(worker).wait = YARD_PAUSE; };
    std::optional<std::uint8_t> slot;
    // The search starts at the cursor and wraps: with cursor 3 the slots come as 3, 4, 0, 1, 2,
    // which are kinds 4, 5, 1, 2, 3.
    for (std::uint8_t k = 0; k < 5 && !slot; ++k) {
        const auto s = static_cast<std::uint8_t>((b.order_cursor % 5 + k) % 5);
        if (b.orders[s + 1] != 0) slot = s;
    }
    if (!slot) return pause();
    if (!rules->building(b.race, b.kind)) return pause();
    const auto launch_cell = yard_launch_cell(building);
    if (!launch_cell) return pause();
    const grid::Pos launch = *launch_cell;
    if (std::any_of(vehicles.begin(), vehicles.end(), [&](const Vehicle& v) { return v.pos == launch; }))
        return pause();

    const auto kind = static_cast<std::uint8_t>(*slot + 1);
    // The checks that can refuse lie above, so no id is drawn and no order used up for a vehicle
    // that cannot be placed.
    Vehicle v = new_vehicle(*this, kind, b.player, b.race);
    v.pos = launch;
    v.yard = b.id;
    v.cost = rules->vehicle_rule(b.race, kind).cost;
    v.needs = v.cost;
    v.dir = launch_dir(rules->building_name(b.kind));
    b.vehicle = v.id;
    // The cursor moves past the slot just used, so two endless orders take turns instead of the
    // lower one taking every launch.
    b.order_cursor = static_cast<std::uint8_t>(*slot == 4 ? 0 : *slot + 1);
    // The order is used up when building starts, and cancel_vehicle does not itself add it back.
    if (b.orders[kind] != 100) --b.orders[kind];
    vehicles.push_back(std::move(v));
    pause();
}

}  // namespace qx::sim
