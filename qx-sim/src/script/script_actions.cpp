// Map-script actions: players and computer players, veskers, vehicles, buildings, goods, map objects and
// effects. They change the world at once, so later rows of the same tick see the changes.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qx/sim/script/script_ops.hpp"
#include "qx/sim/transport/vehicle.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

constexpr std::uint8_t LAND_ABOVE = 8;
// Squad modes of the scripts.
constexpr std::uint8_t SQUAD_HOME = 7, SQUAD_VANISH = 8, SQUAD_SUICIDE = 9, SQUAD_STAY = 13;
// A ferry takes no more units once its load reaches this, and no more vehicles once it passes the second.
constexpr std::uint32_t FERRY_FULL = 15, FERRY_VEHICLE_ROOM = 10;
constexpr std::uint32_t DELETE_RADIUS_MAX = 74;
constexpr std::uint32_t OBJECT_CLEARANCE = 3;
// The last tick on which units a script adds are starting units (the first tick's handlers).
constexpr std::uint64_t START_TICK = 1;

bool fits(std::optional<std::uint8_t> filter, std::uint8_t value) {
    return !filter || *filter == value;
}

// The offsets of the spiral (signed bytes) a walk has marked taken on its way.
class NearMarks {
  public:
    NearMarks() : marks_(static_cast<std::size_t>(SIDE * SIDE), false) {}

    bool marked(const spiral::Step& s) const { return marks_[key(s)]; }
    void mark(const spiral::Step& s) { marks_[key(s)] = true; }

  private:
    static constexpr std::int64_t SIDE = 256;
    static std::size_t key(const spiral::Step& s) {
        return static_cast<std::size_t>((s.dy + SIDE / 2) * SIDE + s.dx + SIDE / 2);
    }

    std::vector<bool> marks_;
};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

}  // namespace

// ---- players and computer players ----

void World::change_mana(std::uint8_t player, std::int32_t delta) {
    if (player >= players.size()) return;
    const std::int64_t mana = std::int64_t{players[player].mana} + delta;
    players[player].mana = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(mana, 0, std::numeric_limits<std::uint32_t>::max()));
}

void World::set_fixed_strength(std::uint8_t player, std::int32_t percent) {
    if (strength_fixed.size() < players.size()) strength_fixed.resize(players.size(), 0);
    if (player < players.size())
        strength_fixed[player] =
            static_cast<std::uint16_t>(percent <= 0 ? 0 : std::min(percent, 150) * 256 / 100);
    update_strength();
}

// The player byte is stored as the script gives it: the script engine and the computer players agree on 0
// for every player and k + 1 for slot k.
void World::set_ai_var(std::uint8_t player, std::string_view name, std::array<std::int32_t, 3> values) {
    for (auto& [p, n, v] : ai.vars) {
        if (p == player && n == name) {
            v = values;
            return;
        }
    }
    ai.vars.emplace_back(player, std::string(name), values);
}

void World::set_ai_flags(std::uint8_t player, std::uint32_t bits, bool on) {
    if (ai.flags.size() < players.size()) ai.flags.resize(players.size(), 0);
    if (player >= players.size()) return;
    if (on)
        ai.flags[player] |= bits;
    else
        ai.flags[player] &= ~bits;
}

bool World::active_computer(std::uint8_t player) const {
    if (player >= players.size()) return false;
    const Player& p = players[player];
    return p.ai && !ai.off && !p.closed && !p.lost;
}

void World::script_squad(std::uint8_t player, std::uint8_t squad_mode, std::optional<grid::Pos> target) {
    if (active_computer(player)) {
        ai_new_squad(player, squad_mode, target);
        return;
    }
    const std::vector<std::size_t> squad = free_soldiers(player);
    if (squad.empty()) return;
    std::optional<grid::Pos> goal;
    switch (squad_mode) {
        case SQUAD_HOME:
            if (player < players.size()) goal = players[player].start;
            break;
        case SQUAD_VANISH:
        case SQUAD_STAY:
            goal = target;
            break;
        case SQUAD_SUICIDE:
            goal = nearest_enemy_fort(player, veskers[squad.front()].pos);
            break;
        default:
            break;
    }
    if (!goal) return;
    for (const std::size_t i : squad) {
        stop_exploring(i);
        const bool ordered = order_soldier_at(i, goal->x, goal->y, goal->x, goal->y);
        if (ordered && squad_mode == SQUAD_VANISH) vanishing.emplace_back(veskers[i].id, *goal);
    }
}

void World::script_attack(std::uint8_t player, std::uint8_t enemy, std::uint32_t count) {
    ai_attack_now(player, enemy, count);
}

// ---- veskers ----

std::vector<std::uint32_t> World::script_add_veskers(std::uint16_t x, std::uint16_t y, std::uint8_t player,
                                                     std::uint8_t kind, std::uint32_t n) {
    World& w = *this;
    std::vector<std::uint32_t> ids;
    if (player >= w.players.size()) return ids;
    // The cells veskers stand on before the first new one comes: the index is not brought up to date
    // again while they are added. The cells given to new veskers are marked on the way.
    w.index_veskers();
    const AreaIndex& stand = w.area_index;
    NearMarks taken;
    const std::span<const spiral::Step> steps = w.spiral_in_force();
    std::size_t j = 0;
    // n comes from a script: at most one unit per spiral entry is ever made.
    for (std::uint32_t made = 0; made < n; ++made) {
        std::optional<grid::Pos> cell;
        for (; j < steps.size() && !cell; ++j) {
            const std::int64_t cx = std::int64_t{x} + steps[j].dx, cy = std::int64_t{y} + steps[j].dy;
            if (!w.grid.contains(cx, cy)) continue;
            const std::size_t c =
                w.grid.index(static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy));
            if (w.blocked[c] || w.core[c] || w.grid.ground[c] <= LAND_ABOVE) continue;
            if (stand.vesker_on(c) || taken.marked(steps[j])) continue;
            cell = grid::Pos{static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
            taken.mark(steps[j]);
        }
        if (!cell) break;
        const std::uint32_t id = w.add_vesker(kind, player, cell->x, cell->y);
        w.vesker(id)->wait = static_cast<std::uint16_t>(w.rng.below(60));
        ids.push_back(id);
    }
    // Maps place their starting units while the world is made (tick 0: the script's start sequence) and in
    // the handlers of the first tick; only those take part in the start professions. Units added later count
    // toward the players' targets like any others and leave everyone's carriers and targets alone.
    if (!ids.empty() && w.tick <= START_TICK) w.start_professions();
    return ids;
}

namespace {

std::optional<std::size_t> ferry_with(const World& w, std::uint32_t id) {
    for (std::size_t i = 0; i < w.vehicles.size(); ++i)
        if (w.vehicles[i].id == id && w.vehicles[i].kind == vehicle_kind::FERRY) return i;
    return std::nullopt;
}

}  // namespace

void World::script_add_to_ferry(std::uint32_t ferry, std::uint8_t kind, std::uint32_t n) {
    World& w = *this;
    const auto f = ferry_with(w, ferry);
    if (!f) return;
    for (std::uint32_t k = 0; k < n && w.ferry_load(*f) < FERRY_FULL; ++k) {
        const Vehicle& boat = w.vehicles[*f];
        const std::uint32_t id = w.add_vesker(kind, boat.player, boat.pos.x, boat.pos.y);
        Vesker& v = *w.vesker(id);
        v.visible = false;
        v.task = task::Aboard{ferry};
    }
}

void World::script_kill(std::uint32_t id) {
    if (!vesker(id) || std::find(dead.begin(), dead.end(), id) != dead.end()) return;
    dead.push_back(id);
    remove_dead();
}

void World::kill_veskers(std::optional<std::uint8_t> player, std::optional<std::uint8_t> kind,
                         std::uint16_t x, std::uint16_t y, std::uint32_t r, bool show) {
    for (const std::size_t i : veskers_in(player, kind, x, y, r)) {
        // Unseen deaths leave no angel and make no sound.
        if (!show) veskers[i].visible = false;
        dead.push_back(veskers[i].id);
    }
    // With nobody to remove, the tables are left alone rather than walked.
    if (!dead.empty()) remove_dead();
}

void World::set_health_in_area(std::uint8_t player, std::optional<std::uint8_t> kind, std::uint16_t x,
                               std::uint16_t y, std::uint32_t r, std::uint32_t health) {
    const std::uint32_t wanted = std::clamp<std::uint32_t>(health, 1, 255);
    for (const std::size_t i : veskers_in(player, kind, x, y, r)) {
        const std::uint32_t full = full_health(i);
        veskers[i].hurt = static_cast<std::uint8_t>(full > wanted ? full - wanted : 0);
    }
}

// ---- vehicles ----

std::uint32_t World::script_add_vehicle(std::uint16_t x, std::uint16_t y, std::uint8_t player,
                                        std::uint8_t kind, std::uint32_t dir, std::int32_t ammo) {
    if (player >= players.size() || !grid.contains(x, y)) return 0;
    const std::uint32_t id = add_vehicle(kind, player, x, y);
    const auto i = vehicle_index(id);
    if (!i) return id;
    Vehicle& v = vehicles[*i];
    if (dir <= 5) v.dir = static_cast<std::uint8_t>(dir);
    if (ammo > 0) {
        const std::uint32_t cap = rules->vehicle_rule(v.race, v.kind).max_ammo;
        v.ammo = static_cast<std::uint8_t>(std::min<std::uint64_t>(std::uint64_t{v.ammo} + ammo, cap));
    }
    return id;
}

void World::script_add_vehicle_to_ferry(std::uint32_t ferry, std::uint8_t kind) {
    World& w = *this;
    const auto f = ferry_with(w, ferry);
    if (!f || w.ferry_load(*f) > FERRY_VEHICLE_ROOM) return;
    const std::uint8_t player = w.vehicles[*f].player;
    const grid::Pos at = w.vehicles[*f].pos;
    const std::uint32_t id = w.add_vehicle(kind, player, at.x, at.y);
    const auto i = w.vehicle_index(id);
    if (!i) return;
    Vehicle made = std::move(w.vehicles[*i]);
    w.vehicles.erase(w.vehicles.begin() + static_cast<std::ptrdiff_t>(*i));
    // The new vehicle was the table's last, so the ferry's index still holds.
    w.vehicles[*f].cargo.push_back(std::move(made));
}

void World::kill_vehicles(std::optional<std::uint8_t> player, std::optional<std::uint8_t> kind,
                          std::uint16_t x, std::uint16_t y, std::uint32_t r) {
    for (;;) {
        const auto it = std::find_if(vehicles.begin(), vehicles.end(), [&](const Vehicle& v) {
            return fits(player, v.player) && fits(kind, v.kind) &&
                   grid::distance(v.pos.x, v.pos.y, x, y) <= r;
        });
        if (it == vehicles.end()) return;
        destroy_vehicle(static_cast<std::size_t>(it - vehicles.begin()));
    }
}

// ---- buildings, goods, objects and effects ----

std::uint32_t World::script_add_building(std::uint16_t x, std::uint16_t y, std::uint8_t player,
                                         std::uint8_t kind) {
    if (player >= players.size()) return 0;
    const auto placed = place_building_on(player, kind, x, y, false);
    if (!placed) return 0;
    if (const auto i = building_index(*placed); i && buildings[*i].site) finish_site(*i);
    return *placed;
}

bool World::script_remove_building(std::uint32_t id) {
    return demolish(id);
}

std::uint32_t World::script_add_pile(std::uint16_t x, std::uint16_t y, std::uint8_t good,
                                     std::uint8_t amount) {
    World& w = *this;
    w.index_piles();
    for (const spiral::Step& step : w.spiral_in_force()) {
        const std::int64_t cx = std::int64_t{x} + step.dx, cy = std::int64_t{y} + step.dy;
        if (!w.grid.contains(cx, cy)) continue;
        const grid::Pos p{static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
        const std::size_t c = w.grid.index(p);
        if (w.blocked[c] || w.core[c] || w.footprint[c] || w.grid.ground[c] <= LAND_ABOVE) continue;
        if (w.area_index.pile_on(c)) continue;
        return w.add_stack(good, std::clamp<std::uint8_t>(amount, 1, 8), p, w.stack_owner(p.x, p.y));
    }
    return 0;
}

void World::delete_goods(std::uint16_t x, std::uint16_t y, std::uint32_t r, std::uint8_t good) {
    for (std::size_t k = 0; k < stacks.size(); ++k)
        if (const StackRef s = stacks[k]; s.good == good && grid::distance(s.pos.x, s.pos.y, x, y) <= r)
            s.amount = std::min(s.amount, s.reserved);
}

// Map objects change the blocking through `set_object`, which keeps the regions by the local rule of every
// blocking change: only a cut or join too large for the searches near the cell leaves them for a
// renumbering, which the script's call makes at once and pays for, with the searches' cells.
bool World::script_add_object(std::uint16_t x, std::uint16_t y, std::uint8_t object) {
    World& w = *this;
    if (!w.grid.contains(x, y)) return false;
    const std::vector<grid::Pos> cells = w.circle(x, y, OBJECT_CLEARANCE);
    const bool crowded = std::any_of(cells.begin(), cells.end(), [&](grid::Pos p) {
        const std::size_t c = w.grid.index(p);
        return w.blocked[c] || w.grid.object[c] != 0 || w.footprint[c];
    });
    if (crowded) return false;
    // Whoever stands there, read from the area index rather than from every unit of the world.
    w.index_veskers();
    const bool someone = std::any_of(cells.begin(), cells.end(),
                                     [&](grid::Pos p) { return w.area_index.vesker_on(w.grid.index(p)); });
    if (someone) return false;
    w.set_object(x, y, object);
    ++w.object_version;
    return true;
}

void World::script_delete_objects(std::uint16_t x, std::uint16_t y, std::uint32_t r, bool only,
                                  std::uint8_t object) {
    World& w = *this;
    if (r < 1 || r > DELETE_RADIUS_MAX) return;
    for (const grid::Pos p : w.circle(x, y, r)) {
        const std::uint8_t o = w.grid.object[w.grid.index(p)];
        if (o == 0 || (only && o != object)) continue;
        const auto& c = w.rules->object_classes[o];
        if (c && c->crop && c->crop_kind == 0) continue;
        w.set_object(p.x, p.y, 0);
        ++w.object_version;
    }
}

void World::script_delete_reef(std::uint16_t x, std::uint16_t y) {
    if (!grid.contains(x, y) || grid.object[grid.index(x, y)] == 0) return;
    set_object(x, y, 0);
    ++object_version;
}

// A script's delay may be any u64: the start and end saturate instead of wrapping into the past.
void World::script_effect(std::uint16_t kind, std::uint16_t sound, std::uint16_t x, std::uint16_t y,
                          std::uint64_t delay) {
    if (kind == 0) return;
    show_effect(kind, sound, {x, y}, saturating_add(tick, delay));
}

}  // namespace qx::sim
