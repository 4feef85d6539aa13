// `install_units`: the functions of `Veskers`, `Buildings`, `Goods` and `Vehicles`.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <variant>

#include <lua.h>

#include "qx/script/api.hpp"
#include "qx/sim/transport/vehicle.hpp"
#include "qx/sim/world.hpp"

namespace qx::script::api {

namespace {

using sim::World;

constexpr std::int32_t MAX_NEW_VESKERS = 1000;
// Units and vehicles that scripts may bring into a world: beyond these the world holds what it holds and
// scripts add nothing, so a script cannot slow every later tick down without end.
constexpr std::size_t MAX_SCRIPT_VESKERS = 20'000;
constexpr std::size_t MAX_SCRIPT_VEHICLES = 2'000;
constexpr std::int32_t MAX_KILL_RADIUS = 74;
// Removing the dead: a pass over the tables (each vesker kept moved, each building's places and soldiers
// read), and for each dead unit its work given up.
constexpr std::uint64_t UNITS_PER_REMOVAL_PASS = 2;
constexpr std::uint64_t UNITS_PER_DEAD = 64;
// A pile made: its owner looked up, the piles' table and the index grown.
constexpr std::uint64_t UNITS_PER_NEW_PILE = 32;
constexpr std::int32_t MAX_PILE = 8;
constexpr std::int32_t LAST_STATE = 2;
constexpr std::int32_t LAST_LAYER_KIND = 255;

// Where −1 stands for all players: none as the filter, else an open player.
std::optional<std::optional<std::uint8_t>> player_or_all(const World& w, const Args& a, int pos) {
    if (a.opt(pos) == ANY) return std::optional<std::uint8_t>{};
    const auto p = player(w, a, pos);
    if (!p) return std::nullopt;
    return p;
}

// A kind or every kind as the World's filter (none for every kind).
std::optional<std::optional<std::uint8_t>> kind_filter(const Args& a, int pos, Kind which) {
    const auto k = kind_or_any(a, pos, which);
    if (!k) return std::nullopt;
    if (*k == ANY) return std::optional<std::uint8_t>{};
    return std::optional<std::uint8_t>{static_cast<std::uint8_t>(*k)};
}

std::int32_t clamped(const Args& a, int pos, std::int32_t missing, std::int32_t lo, std::int32_t hi) {
    return std::clamp(a.opt(pos).value_or(missing), lo, hi);
}

// ---- Veskers ----

// Room left under the cap for new units.
std::uint32_t vesker_room(const World& w, std::uint32_t wanted) {
    const std::size_t room =
        w.veskers.size() < MAX_SCRIPT_VESKERS ? MAX_SCRIPT_VESKERS - w.veskers.size() : 0;
    return static_cast<std::uint32_t>(std::min<std::size_t>(wanted, room));
}

ApiResult add_veskers(World& w, const Args& a) {
    const auto at = cell(w, a, 1);
    const auto p = player(w, a, 3);
    const auto k = kind(a, 4, Kind::Vesker);
    const std::int32_t n = a.opt(5).value_or(0);
    if (!at || !p || !k || n < 1 || n > MAX_NEW_VESKERS) return {};
    const std::uint32_t room = vesker_room(w, static_cast<std::uint32_t>(n));
    if (room > 0) w.script_add_veskers(at->x, at->y, *p, *k, room);
    return {};
}

// The index of the cells units take, the spiral walked once, every new unit made, and on the first
// ticks every unit's profession set again.
std::uint64_t add_veskers_cost(const World& w, const Args& a) {
    constexpr std::uint64_t UNITS_PER_NEW_VESKER = 64;
    const auto n = static_cast<std::uint64_t>(std::clamp(a.opt(5).value_or(0), 0, MAX_NEW_VESKERS));
    std::uint64_t units = cost::spiral_walk(w) + cost::vesker_index(w, a) + n * UNITS_PER_NEW_VESKER;
    if (w.tick <= 1) units += cost::map(w, a);
    return units;
}

// The units on the circle read from the index; the body owes the removal of the dead (`kill_selectable`).
std::uint64_t kill_cost(const World& w, const Args& a) {
    return cost::units_in_circle<3, 5>(w, a);
}

// Each unit put aboard counts the ferry's load anew.
std::uint64_t ferry_cost(const World& w, const Args& a) {
    return 16 * cost::entities(w, a);
}

// The index of the cells piles take brought up to date; the body owes the steps it walks (`add_pile`).
std::uint64_t pile_cost(const World& w, const Args& a) {
    return cost::fixed(w, a) + cost::pile_index(w, a);
}

// Each destroyed vehicle starts the search again.
std::uint64_t kill_vehicles_cost(const World& w, const Args& a) {
    const std::uint64_t n = w.vehicles.size();
    return cost::entities(w, a) + n * n / 4;
}

// Every ferry in the area checks every unit.
std::uint64_t cargo_cost(const World& w, const Args& a) {
    const auto ferries = static_cast<std::uint64_t>(
        std::count_if(w.vehicles.begin(), w.vehicles.end(),
                      [](const sim::Vehicle& v) { return v.kind == sim::vehicle_kind::FERRY; }));
    // Each ferry's walk over the units measured at twice the entity rate.
    return 2 * (cost::vehicles(w, a) + ferries * cost::veskers(w, a));
}

ApiResult veskers_amount(World& w, const Args& a) {
    const auto p = player(w, a, 1);
    const auto k = kind(a, 2, Kind::Vesker);
    return std::int64_t{p && k ? w.veskers_of(*p, *k) : 0};
}

ApiResult veskers_in_area(World& w, const Args& a) {
    const auto p = player(w, a, 1);
    const auto k = kind_filter(a, 2, Kind::Vesker);
    const auto at = cell(w, a, 3);
    if (!p || !k || !at) return std::int64_t{0};
    return std::int64_t{w.veskers_in_area(*p, *k, at->x, at->y, reach(a, 5))};
}

ApiResult kill_selectable(World& w, const Args& a) {
    const auto p = player_or_all(w, a, 1);
    const auto k = kind_filter(a, 2, Kind::Vesker);
    const auto at = cell(w, a, 3);
    const std::int32_t rad = radius(a, 5);
    if (!p || !k || !at || rad < 1 || rad > MAX_KILL_RADIUS) return {};
    const bool listed = !w.dead.empty();
    const std::size_t before = w.veskers.size();
    const std::uint64_t tables = cost::entities(w, a);
    w.kill_veskers(*p, *k, at->x, at->y, static_cast<std::uint32_t>(rad), flag(a, 6));
    // Removing the dead walks the tables once, and each of them gives up its work.
    const std::size_t killed = before - std::min(before, w.veskers.size());
    if (listed || killed > 0) a.owe(UNITS_PER_REMOVAL_PASS * tables + killed * UNITS_PER_DEAD);
    return {};
}

ApiResult set_health(World& w, const Args& a) {
    const auto p = player(w, a, 1);
    const auto k = kind_filter(a, 2, Kind::Vesker);
    const auto at = cell(w, a, 3);
    const std::int32_t health = std::max(1, a.opt(6).value_or(1));
    if (p && k && at)
        w.set_health_in_area(*p, *k, at->x, at->y, reach(a, 5), static_cast<std::uint32_t>(health));
    return {};
}

// No upper bound on the amount: the ferry's room ends it.
ApiResult add_to_ferry(World& w, const Args& a) {
    const auto k = kind(a, 2, Kind::Vesker);
    const std::int32_t n = a.opt(3).value_or(0);
    if (!k || n < 1) return {};
    const std::uint32_t room = vesker_room(w, static_cast<std::uint32_t>(n));
    if (room > 0) w.script_add_to_ferry(id(a, 1), *k, room);
    return {};
}

ApiResult veskers_selected(World& w, const Args& a) {
    const auto k = kind(a, 1, Kind::Vesker);
    if (!k) return std::int64_t{0};
    const auto count = static_cast<std::uint32_t>(std::max(1, a.opt(2).value_or(1)));
    return truth(sim::script::veskers(w.script_selection, *k) >= count);
}

ApiResult kill(World& w, const Args& a) {
    w.script_kill(id(a, 1));
    return {};
}

// ---- Buildings ----

ApiResult add_building(World& w, const Args& a) {
    const auto at = cell(w, a, 1);
    const auto p = player(w, a, 3);
    const auto k = kind(a, 4, Kind::Building);
    return std::int64_t{at && p && k ? w.script_add_building(at->x, at->y, *p, *k) : 0};
}

ApiResult buildings_amount(World& w, const Args& a) {
    const auto p = player(w, a, 1);
    const auto k = kind(a, 2, Kind::Building);
    const std::int32_t state = a.opt(3).value_or(0);
    if (!p || !k || state < 0 || state > LAST_STATE) return std::int64_t{0};
    return std::int64_t{w.buildings_of(*p, *k, static_cast<std::uint8_t>(state))};
}

// The kind is clamped, not tested: past 255 it matches nothing.
ApiResult building_in_area(World& w, const Args& a) {
    const auto p = player(w, a, 1);
    const auto at = cell(w, a, 3);
    if (!p || !at) return std::int64_t{0};
    const auto k = static_cast<std::uint8_t>(clamped(a, 2, 0, 0, LAST_LAYER_KIND));
    const auto state = static_cast<std::uint8_t>(clamped(a, 6, 1, 0, LAST_STATE));
    return truth(w.building_in_area(*p, k, at->x, at->y, reach(a, 5), state));
}

ApiResult first_building(World& w, const Args& a) {
    const auto p = player(w, a, 1);
    const auto k = kind(a, 2, Kind::Building);
    return std::int64_t{p && k ? w.first_building(*p, *k) : 0};
}

ApiResult remove_building(World& w, const Args& a) {
    w.script_remove_building(id(a, 1));
    return {};
}

ApiResult building_inhabited(World& w, const Args& a) {
    const auto p = player(w, a, 1);
    const auto k = kind(a, 2, Kind::Building);
    return truth(p && k && w.building_inhabited(*p, *k));
}

ApiResult inhabitants(World& w, const Args& a) {
    const auto p = player(w, a, 1);
    const auto k = kind(a, 2, Kind::Building);
    return std::int64_t{p && k ? w.inhabitants(*p, *k) : 0};
}

ApiResult building_selected(World& w, const Args& a) {
    const auto k = kind(a, 1, Kind::Building);
    return truth(k && sim::script::building_selected(w.script_selection, *k));
}

ApiResult in_work_area(World& w, const Args& a) {
    const auto p = player(w, a, 1);
    const auto k = kind(a, 2, Kind::Building);
    const auto at = cell(w, a, 3);
    return truth(p && k && at && w.in_work_area(*p, *k, at->x, at->y));
}

ApiResult trade_target(World& w, const Args& a) {
    return std::int64_t{w.trade_target(id(a, 1))};
}

// ---- Goods ----

// Amounts outside 1..8 are refused, not clamped.
ApiResult add_pile(World& w, const Args& a) {
    const auto at = cell(w, a, 1);
    const auto good = kind(a, 3, Kind::Good);
    const std::int32_t n = a.opt(4).value_or(0);
    if (!at || !good || n < 1 || n > MAX_PILE) return {};
    // The walk goes on past every cell taken: piles added at one place walk ever further.
    const std::uint32_t id = w.script_add_pile(at->x, at->y, *good, static_cast<std::uint8_t>(n));
    // A new pile is the table's last.
    std::optional<sim::grid::Pos> put;
    if (id != 0 && !w.stacks.empty() && w.stacks.back().id == id) put = w.stacks.back().pos;
    a.owe(cost::spiral_walked(w, *at, put) + (put ? UNITS_PER_NEW_PILE : 0));
    return {};
}

ApiResult goods_amount(World& w, const Args& a) {
    const auto p = player(w, a, 1);
    const auto good = kind(a, 2, Kind::Good);
    return std::int64_t{p && good ? w.goods_amount(*p, *good) : 0};
}

ApiResult goods_in_area(World& w, const Args& a) {
    const auto p = player(w, a, 1);
    const auto good = kind(a, 2, Kind::Good);
    const auto at = cell(w, a, 3);
    if (!p || !good || !at) return std::int64_t{0};
    return std::int64_t{w.goods_in_area(*p, *good, at->x, at->y, reach(a, 5))};
}

ApiResult delete_goods(World& w, const Args& a) {
    const auto at = cell(w, a, 1);
    const auto good = kind(a, 4, Kind::Good);
    if (at && good) w.delete_goods(at->x, at->y, reach(a, 3), *good);
    return {};
}

// ---- Vehicles ----

ApiResult add_vehicle(World& w, const Args& a) {
    if (w.vehicles.size() >= MAX_SCRIPT_VEHICLES) return std::int64_t{0};
    const auto at = cell(w, a, 1);
    const auto p = player(w, a, 3);
    const auto k = kind(a, 4, Kind::Vehicle);
    if (!at || !p || !k) return std::int64_t{0};
    // A negative facing reads as one past 5, which the World ignores.
    const auto dir = static_cast<std::uint32_t>(a.opt(5).value_or(0));
    return std::int64_t{w.script_add_vehicle(at->x, at->y, *p, *k, dir, a.opt(6).value_or(0))};
}

ApiResult vehicles_amount(World& w, const Args& a) {
    const auto p = player(w, a, 1);
    const auto k = kind(a, 2, Kind::Vehicle);
    if (!p || !k) return std::int64_t{0};
    const auto state = static_cast<std::uint8_t>(clamped(a, 3, 0, 0, LAST_STATE));
    return std::int64_t{w.vehicles_of(*p, *k, state)};
}

ApiResult vehicles_in_area(World& w, const Args& a) {
    const auto p = player(w, a, 1);
    const auto k = kind(a, 2, Kind::Vehicle);
    const auto at = cell(w, a, 3);
    if (!p || !k || !at) return std::int64_t{0};
    return std::int64_t{w.vehicles_in_area(*p, *k, at->x, at->y, reach(a, 5))};
}

ApiResult kill_vehicles(World& w, const Args& a) {
    const auto p = player_or_all(w, a, 1);
    const auto k = kind_filter(a, 2, Kind::Vehicle);
    const auto at = cell(w, a, 3);
    if (p && k && at) w.kill_vehicles(*p, *k, at->x, at->y, reach(a, 5));
    return {};
}

ApiResult add_wheeler_to_ferry(World& w, const Args& a) {
    if (w.vehicles.size() >= MAX_SCRIPT_VEHICLES) return {};
    if (const auto k = kind(a, 2, Kind::Vehicle)) w.script_add_vehicle_to_ferry(id(a, 1), *k);
    return {};
}

ApiResult ferry_cargo(World& w, const Args& a) {
    const auto p = player(w, a, 1);
    const auto at = cell(w, a, 2);
    if (!p || !at) return Six{};
    return w.ferry_cargo_in_area(*p, at->x, at->y, reach(a, 4));
}

ApiResult vehicles_selected(World& w, const Args& a) {
    const auto k = kind(a, 1, Kind::Vehicle);
    if (!k) return std::int64_t{0};
    const auto count = static_cast<std::uint32_t>(std::max(1, a.opt(2).value_or(1)));
    return truth(sim::script::vehicles(w.script_selection, *k) >= count);
}

ApiResult vehicle_health(World& w, const Args& a) {
    const auto at = cell(w, a, 1);
    const auto hp = at ? w.vehicle_health_at(at->x, at->y) : std::nullopt;
    return std::int64_t{hp ? std::int64_t{*hp} : -1};
}

}  // namespace

void install_units(lua_State* L) {
    const int veskers = table(L, "Veskers");
    def(L, veskers, "AddVeskers", add_veskers_cost, add_veskers);
    def(L, veskers, "Amount", cost::veskers, veskers_amount);
    def(L, veskers, "AmountInArea", cost::units_in_circle<3, 5>, veskers_in_area);
    def(L, veskers, "KillSelectableVeskers", kill_cost, kill_selectable);
    def(L, veskers, "SetHealthInArea", cost::units_in_circle<3, 5>, set_health);
    def(L, veskers, "AddVeskersToFerry", ferry_cost, add_to_ferry);
    def(L, veskers, "IsSelected", veskers_selected);
    def(L, veskers, "Kill", cost::entities, kill);
    stub(L, veskers, "AmountInSector");
    stub(L, veskers, "ProductionAmount");

    const int buildings = table(L, "Buildings");
    const ApiBody add = add_building;
    def(L, buildings, "AddBuilding", cost::map, add);
    def(L, buildings, "AddBuildingEx", cost::map, add);
    def(L, buildings, "Amount", cost::buildings, buildings_amount);
    const ApiBody exists = building_in_area;
    def(L, buildings, "ExistsBuildingInArea", cost::buildings, exists);
    def(L, buildings, "ExistsNearPt", cost::buildings, exists);
    def(L, buildings, "GetFirstBuilding", cost::buildings, first_building);
    def(L, buildings, "CrushBuilding", cost::map, remove_building);
    def(L, buildings, "Delete", cost::map, remove_building);
    def(L, buildings, "CheckBuildingInhabitants", cost::buildings, building_inhabited);
    def(L, buildings, "GetInhabitantAmount", cost::buildings, inhabitants);
    def(L, buildings, "IsSelected", building_selected);
    const ApiBody work_area = in_work_area;
    def(L, buildings, "IsWorkingArea", cost::buildings, work_area);
    def(L, buildings, "WaNearPt", cost::buildings, work_area);
    def(L, buildings, "GetTarget", cost::buildings, trade_target);

    const int goods = table(L, "Goods");
    def(L, goods, "AddPileEx", pile_cost, add_pile);
    def(L, goods, "Amount", cost::map, goods_amount);
    def(L, goods, "GetAmountInArea", cost::stacks, goods_in_area);
    def(L, goods, "Delete", cost::stacks, delete_goods);

    const int vehicles = table(L, "Vehicles");
    def(L, vehicles, "AddVehicle", cost::vehicles, add_vehicle);
    def(L, vehicles, "Amount", cost::vehicles, vehicles_amount);
    def(L, vehicles, "AmountInArea", cost::vehicles, vehicles_in_area);
    def(L, vehicles, "KillVehicles", kill_vehicles_cost, kill_vehicles);
    def(L, vehicles, "AddWheelerToFerry", ferry_cost, add_wheeler_to_ferry);
    def(L, vehicles, "GetFerryCargoInArea", cargo_cost, ferry_cargo);
    def(L, vehicles, "IsSelected", vehicles_selected);
    def(L, vehicles, "GetHealth", cost::vehicles, vehicle_health);
    stub(L, vehicles, "AmountInSector");
    lua_pop(L, 4);
}

}  // namespace qx::script::api
