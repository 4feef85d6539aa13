// Siege engines: warships and war machines aim, reload and fire on their own; vehicles take hits and are
// destroyed; saboteurs and axe warriors pick the building they damage and the builder place they attack
// it from. Nothing here draws from the world's generator.

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

using vehicle_kind::CART;
using vehicle_kind::FERRY;
using vehicle_kind::WAR_MACHINE;
using vehicle_kind::WARSHIP;

constexpr std::uint16_t BUILDING_ATTACKED = 2448;
// The freed donkey's `Haul` state: it walks back to its ranch.
constexpr std::uint8_t DONKEY_FREED = 6;
// The race whose war machines fire on their owner's mana.
constexpr std::uint8_t MANA_RACE = 1;

// How far machines aim, the idle warship's hunt, and how much of the hunt's path it takes at once.
constexpr std::uint32_t MIN_AIM = 1;
constexpr std::uint32_t AIM_REACH = 20;
constexpr std::uint32_t HUNT_REACH = 30;
constexpr std::size_t HUNT_STEPS = 4;
constexpr std::uint64_t AIM_PERIOD = 30;
// Reloading: its period, the goods' reach, and the shots one good gives.
constexpr std::uint64_t RELOAD_PERIOD = 20;
constexpr std::uint32_t MACHINE_SUPPLY_REACH = 5;
constexpr std::uint32_t SHIP_SUPPLY_REACH = 20;
constexpr std::uint32_t SHOTS_PER_GOOD = 4;
// A stack holds at most this many goods.
constexpr std::uint8_t STACK_FULL = 8;

constexpr std::uint32_t BUILDING_PRIORITY = 3;

// The priority of a target vehicle of the kind for the aiming vehicle's kind; buildings have 3.
std::uint32_t aim_priority(std::uint8_t shooter, std::uint8_t target) {
    const bool warship = shooter == WARSHIP;
    switch (target) {
        case WARSHIP:
            return warship ? 8 : 6;
        case WAR_MACHINE:
        case CART:
            return warship ? 6 : 8;
        default:
            return 2;
    }
}

struct Impact {
    std::uint16_t effect;
    std::uint64_t ticks;
};
constexpr Impact INTO_WATER{3, 10};
constexpr Impact INTO_VEHICLE{2, 16};
constexpr Impact INTO_BUILDING{4, 10};

// The cell of the aim's target while it is still worth shooting at: it exists (a vehicle finished), belongs
// to an enemy and lies within 1..20.
std::optional<grid::Pos> live_aim(const World& w, const Vehicle& v) {
    if (!v.aim) return std::nullopt;
    std::optional<std::pair<std::uint8_t, grid::Pos>> target;
    if (const auto* b = std::get_if<target::Building>(&*v.aim)) {
        if (const Building* building = w.building(b->id)) target = std::pair(building->player, building->pos);
    } else if (const auto k = w.vehicle_index(std::get<target::Vehicle>(*v.aim).id)) {
        const Vehicle& t = w.vehicles[*k];
        if (t.usable()) target = std::pair(t.player, t.pos);
    }
    if (!target || !w.hostile(v.player, target->first)) return std::nullopt;
    const std::uint32_t d = grid::distance(v.pos, target->second);
    if (d < MIN_AIM || d > AIM_REACH) return std::nullopt;
    return target->second;
}

// Takes up to `wanted` goods from one source with `amount` goods of which `reserved` are promised; returns
// the number taken.
std::uint32_t take_unpromised(std::uint8_t& amount, std::uint8_t reserved, std::uint32_t wanted) {
    if (amount <= reserved) return 0;
    const std::uint32_t taken = std::min(wanted, static_cast<std::uint32_t>(amount - reserved));
    amount = static_cast<std::uint8_t>(amount - taken);
    return taken;
}

// A war machine takes its goods from its player's stacks and output piles close by; empty stacks are left
// to the tick's clean-up, so the tables do not move here.
std::uint32_t reload_machine(World& w, const Vehicle& v, std::uint8_t good, std::uint32_t wanted) {
    std::uint32_t taken = 0;
    for (std::size_t k = 0; k < w.stacks.size(); ++k) {
        if (taken == wanted) return taken;
        const StackRef s = w.stacks[k];
        if (s.good == good && s.owner == v.player && grid::distance(s.pos, v.pos) <= MACHINE_SUPPLY_REACH)
            taken += take_unpromised(s.amount, s.reserved, wanted - taken);
    }
    for (Building& b : w.buildings) {
        if (b.player != v.player || !b.done) continue;
        for (Pile& p : b.piles) {
            if (taken == wanted) return taken;
            if (!p.input && p.good == good && grid::distance(p.cell, v.pos) <= MACHINE_SUPPLY_REACH)
                taken += take_unpromised(p.amount, p.reserved, wanted - taken);
        }
    }
    return taken;
}

// A warship takes its goods from the one nearest input pile of its player's supply buildings within 20.
std::uint32_t reload_ship(World& w, const Vehicle& v, std::uint8_t good, std::uint32_t wanted) {
    Pile* best = nullptr;
    std::uint32_t best_distance = 0;
    for (Building& b : w.buildings) {
        if (b.player != v.player || !b.done || grid::distance(b.pos, v.pos) > SHIP_SUPPLY_REACH) continue;
        const BuildingRule* rule = w.rules->building(b.race, b.kind);
        if (!rule || !rule->ammo_supply) continue;
        for (Pile& p : b.piles) {
            if (!p.input || p.good != good || p.amount <= p.reserved) continue;
            const std::uint32_t d = grid::distance(p.cell, v.pos);
            // Building order, then pile order, break ties: only a nearer pile replaces the best.
            if (!best || d < best_distance) {
                best = &p;
                best_distance = d;
            }
        }
    }
    return best ? take_unpromised(best->amount, best->reserved, wanted) : 0;
}

void reload(World& w, std::size_t vehicle) {
    Vehicle& v = w.vehicles[vehicle];
    if (w.tick < v.reload_at) return;
    v.reload_at = w.tick + RELOAD_PERIOD;
    const auto good = w.rules->ammunition_of(v.race);
    if (!good) return;
    const std::uint32_t capacity = w.rules->vehicle_rule(v.race, v.kind).max_ammo;
    if (v.ammo > capacity || capacity - v.ammo < SHOTS_PER_GOOD) return;
    const std::uint32_t wanted = (capacity - v.ammo) / SHOTS_PER_GOOD;
    const std::uint32_t taken =
        v.kind == WARSHIP ? reload_ship(w, v, *good, wanted) : reload_machine(w, v, *good, wanted);
    v.ammo = static_cast<std::uint8_t>(std::min<std::uint32_t>(v.ammo + SHOTS_PER_GOOD * taken, 0xFF));
}

// On the aiming ticks a machine without a live aim looks for one; an idle warship that finds nothing in
// reach sails a few steps towards a target farther away. Returns whether the machine now has an aim.
bool renew_aim(World& w, std::size_t vehicle) {
    Vehicle& v = w.vehicles[vehicle];
    v.aim.reset();
    if (w.tick % AIM_PERIOD != 0) return false;
    if (const auto found = w.find_aim(vehicle, AIM_REACH)) {
        v.aim = found->first;
        return true;
    }
    if (v.kind != WARSHIP || v.state != 0) return false;
    const auto far = w.find_aim(vehicle, HUNT_REACH);
    if (!far) return false;
    const auto water = w.nearest_water(far->second.x, far->second.y);
    if (water && w.send_vehicle(vehicle, water->x, water->y)) {
        auto& path = w.vehicles[vehicle].path;
        if (path.size() > HUNT_STEPS) path.resize(HUNT_STEPS);
    }
    return false;
}

// The shot's price: a mana machine's owner pays mana, a machine of a race with ammunition pays a shot (a
// mana machine's count never wraps below 0, should the rules give its race ammunition too). False when
// the machine cannot pay.
bool pay_shot(World& w, Vehicle& v) {
    const bool mana_machine = v.race == MANA_RACE && v.kind == WAR_MACHINE;
    const bool uses_ammo = w.rules->ammunition_of(v.race).has_value();
    const auto cost = static_cast<std::uint32_t>(std::max(w.rules->magic.viking_warmachine_shot_cost, 0));
    Player* owner = v.player < w.players.size() ? &w.players[v.player] : nullptr;
    if (mana_machine) {
        if ((owner ? owner->mana : 0) < cost) return false;
    } else if (uses_ammo && v.ammo == 0) {
        return false;
    }
    if (mana_machine && owner) owner->mana -= cost;
    if (uses_ammo && v.ammo > 0) --v.ammo;
    return true;
}

void fire(World& w, std::size_t vehicle, grid::Pos at) {
    Vehicle& v = w.vehicles[vehicle];
    if (!pay_shot(w, v)) return;
    const VehicleRule stats = w.rules->vehicle_rule(v.race, v.kind);
    v.fire_at = w.tick + std::max<std::uint16_t>(stats.fire_delay, 1);
    v.fired = w.tick;
    if (const auto dir = combat::direction(v.pos, at)) v.dir = static_cast<std::uint8_t>(*dir);
    const Target aim = *v.aim;
    const std::uint8_t player = v.player;

    std::optional<std::size_t> struck_vehicle;
    Impact impact = INTO_BUILDING;
    if (const auto* t = std::get_if<target::Vehicle>(&aim)) {
        struck_vehicle = w.vehicle_index(t->id);
        impact = is_ship(w.vehicles[*struck_vehicle].kind) ? INTO_WATER : INTO_VEHICLE;
    }
    w.effects.push_back(Effect{.kind = impact.effect,
                               .pos = at,
                               .offset = {0, 0},
                               .start = w.tick,
                               .end = w.tick + impact.ticks,
                               .frame_ticks = 1,
                               .sound = 0,
                               .once = false,
                               .to = std::nullopt});
    const auto sound =
        impact.effect == INTO_WATER.effect ? w.rules->impact_water_sound : w.rules->impact_target_sound;
    if (sound) w.sounds.emplace_back(*sound, at);

    if (struck_vehicle) {
        w.damage_vehicle(player, *struck_vehicle, stats.damage);
    } else if (const auto b = w.building_index(std::get<target::Building>(aim).id)) {
        w.siege_hit(*b, stats.damage, player);
    }
}

// Steps 2 to 5 of the fire step for one finished warship or war machine.
void shoot(World& w, std::size_t vehicle) {
    Vehicle& v = w.vehicles[vehicle];
    if (!v.path.empty()) return;
    v.force = false;
    if (w.tick < v.fire_at) return;
    std::optional<grid::Pos> at = live_aim(w, v);
    if (!at) {
        if (!renew_aim(w, vehicle)) return;
        at = live_aim(w, w.vehicles[vehicle]);
        if (!at) return;
    }
    fire(w, vehicle, *at);
}

}  // namespace

// ---- vehicles' aims and hits ----

std::optional<std::pair<Target, grid::Pos>> World::find_aim(std::size_t vehicle, std::uint32_t reach) const {
    if (vehicle >= vehicles.size()) return std::nullopt;
    const Vehicle& v = vehicles[vehicle];
    const auto in_range = [&](grid::Pos at) {
        const std::uint32_t d = grid::distance(v.pos, at);
        return d >= MIN_AIM && d <= reach;
    };
    struct Best {
        Target target;
        grid::Pos at;
        std::uint32_t priority;
        std::uint32_t distance;
        std::uint32_t id;
    };
    std::optional<Best> best;
    for (const Building& b : buildings) {
        if (!hostile(v.player, b.player) || !in_range(b.pos)) continue;
        const std::uint32_t d = grid::distance(v.pos, b.pos);
        if (!best || std::pair(d, b.id) < std::pair(best->distance, best->id))
            best = Best{target::Building{b.id}, b.pos, BUILDING_PRIORITY, d, b.id};
    }
    for (const Vehicle& t : vehicles) {
        if (!hostile(v.player, t.player) || !t.usable() || !in_range(t.pos)) continue;
        const std::uint32_t p = aim_priority(v.kind, t.kind);
        const std::uint32_t d = grid::distance(v.pos, t.pos);
        if (!best || p > best->priority ||
            (p == best->priority && std::pair(d, t.id) < std::pair(best->distance, best->id)))
            best = Best{target::Vehicle{t.id}, t.pos, p, d, t.id};
    }
    if (!best) return std::nullopt;
    return std::pair(best->target, best->at);
}

bool World::vehicle_target_ok(std::size_t attacker, std::size_t vehicle) const {
    if (attacker >= veskers.size() || vehicle >= vehicles.size()) return false;
    const Vehicle& v = vehicles[vehicle];
    if (!v.usable() || !hostile(veskers[attacker].player, v.player)) return false;
    switch (fight_class_of(attacker)) {
        case combat::SWORDSMAN:
        case combat::BOWMAN:
        case combat::SQUAD_LEADER:
        case combat::MEDIC:
        case combat::AXE_WARRIOR:
            return v.kind == WAR_MACHINE || v.kind == CART;
        default:
            return false;
    }
}

void World::damage_vehicle(std::uint8_t player, std::size_t vehicle, std::int32_t damage) {
    if (vehicle >= vehicles.size()) return;
    Vehicle& v = vehicles[vehicle];
    const std::int64_t hit =
        std::max<std::int64_t>(1, std::int64_t{damage} - rules->vehicle_rule(v.race, v.kind).armor);
    if (v.hp > hit) {
        v.hp = static_cast<std::uint16_t>(v.hp - hit);
        return;
    }
    destroy_vehicle(vehicle);
    if (player < players.size()) ++players[player].destroyed;
}

void World::destroy_vehicle(std::size_t vehicle) {
    if (vehicle >= vehicles.size()) return;
    Vehicle doomed = std::move(vehicles[vehicle]);
    vehicles.erase(vehicles.begin() + static_cast<std::ptrdiff_t>(vehicle));

    if (doomed.kind == CART || doomed.kind == FERRY) ferry_sunk(doomed.id);
    if (doomed.kind == CART) {
        const grid::Pos at = doomed.pos;
        const grid::Pos cell = approach(at.x, at.y).value_or(at);
        const auto lay = [&](std::optional<std::uint8_t> good, std::uint8_t amount) {
            if (good && amount != 0) add_stack(*good, std::min(amount, STACK_FULL), cell, doomed.player);
        };
        for (std::size_t k = 0; k < doomed.kit.size(); ++k)
            lay(rules->founding_goods[k], doomed.kit[k]);
        for (const auto& [good, amount] : doomed.hold)
            lay(good, amount);
        if (Vesker* d = doomed.donkey != 0 ? this->vesker(doomed.donkey) : nullptr) {
            d->visible = true;
            d->pos = at;
            d->path.clear();
            d->task = task::Haul{.state = DONKEY_FREED};
            d->home.reset();
        }
    }
    // The vehicles a ferry carries go down with it, their passengers and harnessed donkeys too: nobody is
    // left aboard a vehicle that no longer exists. Nested cargo is walked as a list, never by recursion.
    std::vector<std::uint32_t> lost{doomed.id};
    std::vector<Vehicle> cargo = std::move(doomed.cargo);
    for (std::size_t k = 0; k < cargo.size(); ++k) {
        Vehicle carried = std::move(cargo[k]);
        lost.push_back(carried.id);
        ferry_sunk(carried.id);
        if (carried.kind == CART && carried.donkey != 0 && vesker(carried.donkey) && !is_dead(carried.donkey))
            dead.push_back(carried.donkey);
        for (Vehicle& inner : carried.cargo)
            cargo.push_back(std::move(inner));
    }

    for (const std::uint32_t id : lost)
        leave_berths(id);
    for (Vehicle& v : vehicles)
        if (const auto* t = v.aim ? std::get_if<target::Vehicle>(&*v.aim) : nullptr;
            t && std::find(lost.begin(), lost.end(), t->id) != lost.end())
            v.aim.reset();
}

// ---- the vehicle pass's fire step ----

void World::siege_shots() {
    for (std::size_t i = 0; i < vehicles.size(); ++i) {
        const Vehicle& v = vehicles[i];
        if ((v.kind != WARSHIP && v.kind != WAR_MACHINE) || !v.usable()) continue;
        const std::uint32_t id = v.id;
        const std::size_t count = vehicles.size();
        reload(*this, i);
        shoot(*this, i);
        // A shot may have destroyed a vehicle before this one (never this one: it aims at enemies only).
        if (vehicles.size() != count)
            if (const auto k = vehicle_index(id)) i = *k;
    }
}

// ---- building sieges of saboteurs and axe warriors ----

std::vector<grid::Pos> World::builder_places(const Building& b) const {
    const BuildingRule* rule = rules->building(b.race, b.kind);
    const std::size_t n = rule && !rule->builder_slots.empty() ? rule->builder_slots.size() : 1;
    std::vector<grid::Pos> out;
    for (std::size_t slot = 0; slot < n; ++slot)
        if (const auto cell = builder_cell(b, slot)) out.push_back(*cell);
    return out;
}

bool World::siege_ok(std::size_t vesker, std::size_t building, bool military_only) const {
    if (vesker >= veskers.size() || building >= buildings.size()) return false;
    const Building& b = buildings[building];
    if (!b.done || !hostile(veskers[vesker].player, b.player) || b.race == combat::DARK_RACE) return false;
    if (!military_only) return true;
    const BuildingRule* rule = rules->building(b.race, b.kind);
    return rule && rule->military;
}

bool World::siege_in_reach(std::size_t vesker, std::uint32_t building, const SiegeSpec& spec) const {
    const auto b = building_index(building);
    if (!b || !siege_ok(vesker, *b, spec.military_only)) return false;
    const grid::Pos at = veskers[vesker].pos;
    if (grid::distance(at, buildings[*b].pos) > spec.near) return false;
    const std::vector<grid::Pos> places = builder_places(buildings[*b]);
    return std::any_of(places.begin(), places.end(),
                       [&](grid::Pos p) { return grid::distance(at, p) <= spec.reach; });
}

std::optional<std::uint32_t> World::place_cost(std::size_t vesker, grid::Pos origin, grid::Pos cell,
                                               const SiegeSpec& spec) const {
    if (vesker >= veskers.size() || !grid.contains(cell.x, cell.y)) return std::nullopt;
    if (grid::distance(origin, cell) > spec.place || blocked.at(grid.index(cell))) return std::nullopt;
    std::uint32_t cost = grid::distance(origin, cell);
    if (!spec.crowd_cost) return cost;
    const grid::Pos own = veskers[vesker].pos;
    // The crowd table is sized by the walking pass; before the first one nobody counts as a crowd.
    const auto occupied = [&](grid::Pos p) {
        const std::size_t c = grid.index(p);
        return p != own && c < crowd.count.size() && crowd.count[c] != 0;
    };
    grid.for_each_neighbour(cell, [&](grid::Dir, grid::Pos n) {
        if (occupied(n)) cost += 2;
    });
    if (occupied(cell)) cost += 8;
    return cost;
}

EnemySearch World::siege_target(std::size_t vesker, const SiegeSpec& spec) {
    if (vesker >= veskers.size()) return {};
    const grid::Pos at = veskers[vesker].pos;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> best;  // (cost, building id)
    for (std::size_t i = 0; i < buildings.size(); ++i) {
        const Building& b = buildings[i];
        const std::uint32_t d = grid::distance(at, b.pos);
        if (d > spec.search || !siege_ok(vesker, i, spec.military_only)) continue;
        const bool near = d <= spec.near;
        for (const grid::Pos p : builder_places(b)) {
            if (near && grid::distance(at, p) <= spec.reach)
                return {.kind = EnemySearch::Kind::InReach, .id = b.id};
            if (const auto cost = place_cost(vesker, at, p, spec)) {
                const std::pair key{*cost, b.id};
                if (!best || key < *best) best = key;
            }
        }
    }
    if (!best) return {};
    return {.kind = EnemySearch::Kind::Approach, .id = best->second};
}

std::optional<grid::Pos> World::siege_place(std::size_t vesker, std::size_t building,
                                            const SiegeSpec& spec) const {
    if (vesker >= veskers.size() || building >= buildings.size()) return std::nullopt;
    const grid::Pos from = veskers[vesker].pos;
    std::optional<std::tuple<std::uint32_t, std::uint16_t, std::uint16_t>> best;
    for (const grid::Pos p : builder_places(buildings[building]))
        if (const auto cost = place_cost(vesker, from, p, spec)) {
            const std::tuple key{*cost, p.x, p.y};
            if (!best || key < *best) best = key;
        }
    if (!best) return std::nullopt;
    return grid::Pos{std::get<1>(*best), std::get<2>(*best)};
}

void World::siege_hit(std::size_t building, std::int32_t damage, std::uint8_t player) {
    if (building >= buildings.size()) return;
    const Building& b = buildings[building];
    const std::uint32_t id = b.id;
    message(b.player, BUILDING_ATTACKED, b.pos);
    damage_building(building, damage, true, player);
    if (!building_index(id) && player < players.size()) ++players[player].destroyed;
}

}  // namespace qx::sim
