// The computer players' driver: which turns of which player are due on this tick, the tunables a map
// script may override, the players' own generator, and the small queries several turns share.

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "ai/ai_parts.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// The built-in tunables by level 1, 2, 3.
struct Tunable {
    std::string_view key;
    std::array<std::int32_t, 3> levels;
};
constexpr std::array<Tunable, 23> TUNABLES{{
    {"AttackMode", {2, 2, 2}},
    {"AttackDelay", {75, 45, 30}},
    {"AttackChancePartial", {20, 20, 20}},
    {"AttackThresholdPartial", {175, 175, 175}},
    {"AttackThresholdTotal", {225, 225, 225}},
    {"SoldierLimitAbsolute", {250, 500, 0}},
    {"SoldierLimitRelative", {200, 250, 0}},
    {"WarmachineMode", {0, 0, 0}},
    {"MagicMode", {0, 0, 0}},
    {"SpellMask", {127, 255, 255}},
    {"SpellFlags", {0, 0, 0}},
    {"DTManaPerSphere", {2, 6, 8}},
    {"DTMaxFarmsBase", {3, 5, 0}},
    {"DTMaxFarmsPerHour", {12, 15, 0}},
    {"DTExtraManaBaseAmount", {1, 2, 3}},
    {"DTExtraManaAmountPerFarm2", {1, 2, 3}},
    {"DTExtraManaDelay", {60, 60, 60}},
    {"DTExtraManaLimit", {100, 200, 0}},
    {"UsePioneers", {1, 2, 2}},
    {"DTManakopterHallDelay", {240, 120, 60}},
    {"DTManakopterDelay", {600, 300, 150}},
    {"DTManakopterLimit", {1, 1, 1}},
    {"DTAttackCheckDelay", {10, 5, 1}},
}};

// The turns' periods and each slot's stagger of their first run.
constexpr std::uint64_t ECO_PERIOD = 56;
constexpr std::uint64_t ARMY_PERIOD = 112;
constexpr std::uint64_t SPECIALISTS_PERIOD = 100;
constexpr std::uint64_t SQUADS_PERIOD = 100;
constexpr std::uint32_t SEED_BITS = 0x5EED0000;
// How far the cells looked at beside a cell reach in each direction.
constexpr int NEAR_STEPS = 4;

}  // namespace

std::int32_t World::ai_var(std::uint8_t player, std::string_view key) const {
    std::size_t column = 1;
    if (active_computer(player)) column = std::clamp<std::size_t>(*players[player].ai, 1, 3) - 1;
    const auto override_of = [&](std::uint32_t byte) -> const std::array<std::int32_t, 3>* {
        for (const auto& [who, name, values] : ai.vars)
            if (who == byte && name == key) return &values;
        return nullptr;
    };
    if (const auto* own = override_of(std::uint32_t{player} + 1)) return (*own)[column];
    if (const auto* all = override_of(0)) return (*all)[column];
    for (const Tunable& t : TUNABLES)
        if (t.key == key) return t.levels[column];
    return 0;
}

std::int32_t World::ai_cfg(std::string_view key) {
    if (key == "SquadMinFighters") return 10;
    if (key == "SquadMaxRecruits") return 5;
    if (key == "SquadMinExtraFighters") return 2;
    if (key == "VikingMilitarySpellThorsHammer") return 15;
    if (key.find("MilitarySpellChance") != std::string_view::npos) return 5;
    return 0;
}

std::uint32_t World::ai_random(std::uint8_t player) {
    std::uint32_t& x = ai_players.at(player).rng;
    x = x * 1812433253u + 1u;
    return x >> 16;
}

void World::ai_first_use(std::uint8_t player) {
    AiPlayer& a = ai_players.at(player);
    if (a.rng != 0) return;
    const std::uint64_t t = tick;
    const std::uint64_t p = player;
    a.rng = SEED_BITS | player;
    a.next_eco = t + 7 * p;
    a.next_army = t + 3 + 11 * p;
    a.next_attack = t + 5 + 13 * p;
    a.specialists.next = t + 1 + 5 * p;
    a.intruders.next = t + 2 + 3 * p;
    a.squads.next = t + 4 + 9 * p;
}

void World::ai_step() {
    if (ai.off) return;
    for (std::size_t slot = 0; slot < players.size() && slot <= 0xFF; ++slot) {
        const auto p = static_cast<std::uint8_t>(slot);
        if (!active_computer(p)) continue;
        if (ai_players.size() <= slot) ai_players.resize(players.size());
        ai_first_use(p);
        if (players[p].race == ai::DARK_RACE) {
            dark_turn(p);
            continue;
        }
        // Each timer is set before its turn runs (the attack turn sets its own); the record is looked up
        // again after every turn, which may add units and buildings but never players.
        if (tick >= ai_players[p].next_eco) {
            ai_players[p].next_eco = tick + ECO_PERIOD;
            eco_turn(p);
        }
        if (tick >= ai_players[p].next_army) {
            ai_players[p].next_army = tick + ARMY_PERIOD;
            army_turn(p);
        }
        if (tick >= ai_players[p].next_attack) attack_turn(p);
        if (tick >= ai_players[p].specialists.next) {
            ai_players[p].specialists.next = tick + SPECIALISTS_PERIOD;
            specialists_turn(p);
        }
        if (tick >= ai_players[p].intruders.next) intruder_turn(p);
        if (tick >= ai_players[p].squads.next) {
            ai_players[p].squads.next = tick + SQUADS_PERIOD;
            squad_turn(p);
        }
        priests_cast(p);
        ai_vanish(p);
        // With nobody listed the removal changes nothing, but it would still walk every building's places
        // and bring every napping vesker up to date.
        if (!dead.empty()) remove_dead();
    }
}

void World::ai_vanish(std::uint8_t player) {
    auto pending = std::exchange(ai_players.at(player).squads.vanishing, {});
    std::vector<std::pair<std::uint32_t, grid::Pos>> kept;
    for (const auto& entry : pending) {
        const auto v = vehicle_index(entry.first);
        if (!v) continue;
        if (!vehicles[*v].path.empty()) {
            kept.push_back(entry);
            continue;
        }
        for (Vesker& u : veskers.all()) {
            const auto* aboard = std::get_if<task::Aboard>(&u.task);
            if (!aboard || aboard->ferry != entry.first) continue;
            u.visible = false;
            if (!is_dead(u.id)) dead.push_back(u.id);
        }
        vehicles.erase(vehicles.begin() + static_cast<std::ptrdiff_t>(*v));
    }
    ai_players[player].squads.vanishing = std::move(kept);
}

std::optional<std::uint8_t> World::building_kind_named(std::string_view name) const {
    const auto& names = rules->building_names;
    for (std::size_t k = 0; k < names.size() && k <= 0xFF; ++k)
        if (names[k] == name) return static_cast<std::uint8_t>(k);
    return std::nullopt;
}

bool World::ai_fort_kind(std::uint8_t race, std::uint8_t kind) const {
    const BuildingRule* rule = rules->building(race, kind);
    return rule && rule->conquerable && !rule->garrison_places.empty();
}

// The home is the player's castle, else a fortification, the one nearest to where the player started (the
// first in table order among equals): a castle taken from another player stands earlier in the table than
// one's own, and a player whose home moved there would build its whole economy anew far from its stores.
grid::Pos World::ai_home(std::uint8_t player) const {
    const grid::Pos start = player < players.size() ? players[player].start : grid::Pos{};
    const auto nearest = [&](auto&& of_kind) -> std::optional<grid::Pos> {
        std::optional<grid::Pos> best;
        for (const Building& b : buildings)
            if (b.player == player && b.done && of_kind(b) &&
                (!best || grid::distance(b.pos, start) < grid::distance(*best, start))) {
                best = b.pos;
                // None lies nearer than one on the start itself, where a player's own castle stands.
                if (b.pos == start) break;
            }
        return best;
    };
    if (const auto castle = building_kind_named("BUILDING_CASTLE"))
        if (const auto home = nearest([&](const Building& b) { return b.kind == *castle; })) return *home;
    if (const auto home = nearest([&](const Building& b) { return ai_fort_kind(b.race, b.kind); }))
        return *home;
    return start;
}

grid::Pos World::ai_centre(std::uint8_t player) const {
    const grid::Pos home = ai_home(player);
    const auto it = std::find_if(buildings.begin(), buildings.end(),
                                 [&](const Building& b) { return b.player == player && b.pos == home; });
    if (it == buildings.end()) return home;
    grid::Offset offset{0, 1};
    if (const BuildingRule* rule = rules->building(it->race, it->kind); rule && rule->door)
        offset = *rule->door;
    const std::int64_t x = std::int64_t{home.x} + offset.dx;
    const std::int64_t y = std::int64_t{home.y} + offset.dy;
    if (!grid.contains(x, y)) return home;
    return {static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
}

bool World::alive_of(std::uint8_t player, std::uint32_t id) const {
    const Vesker* v = vesker(id);
    return v && v->player == player && !is_dead(id);
}

std::vector<std::uint32_t> World::ai_busy(std::uint8_t player) const {
    std::vector<std::uint32_t> out;
    if (player >= ai_players.size()) return out;
    const AiPlayer& a = ai_players[player];
    for (const Squad& s : a.squads.squads) {
        out.insert(out.end(), s.members.begin(), s.members.end());
        out.insert(out.end(), s.priests.begin(), s.priests.end());
    }
    out.insert(out.end(), a.squads.global.begin(), a.squads.global.end());
    for (const auto& defender : a.intruders.defenders)
        out.push_back(defender.first);
    if (a.attack) out.insert(out.end(), a.attack->soldiers.begin(), a.attack->soldiers.end());
    return out;
}

void World::ai_order(std::span<const std::uint32_t> ids, grid::Pos cell) {
    for (const std::uint32_t id : ids) {
        const auto i = vesker_index(id);
        if (!i || !veskers[*i].task.is<task::Idle>()) continue;
        if (grid::distance(veskers[*i].pos, cell) <= 2) continue;
        stop_exploring(*i);
        order_soldier_at(*i, cell.x, cell.y, cell.x, cell.y);
    }
}

bool World::near_own_land(std::uint8_t player, grid::Pos cell) const {
    const auto owns = [&](std::int64_t x, std::int64_t y) {
        return grid.contains(x, y) &&
               territory[grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y))] == player;
    };
    if (owns(cell.x, cell.y)) return true;
    for (const Dir d : grid::DIRS) {
        const grid::Offset o = grid::offset(d);
        for (int k = 1; k <= NEAR_STEPS; ++k)
            if (owns(std::int64_t{cell.x} + k * o.dx, std::int64_t{cell.y} + k * o.dy)) return true;
    }
    return false;
}

}  // namespace qx::sim
