// Production and soldier orders: the order record and its changes, the barracks' stock, recruiting soldiers
// (a step of row 4) and enlisting a recruit on its arrival; orders to fighting units, their choice of
// target, the periodic target check of the combat stage, and the geologists' signs.

#include "qx/sim/economy/orders.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "qx/sim/core/rules.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

constexpr std::uint8_t ENDLESS = 100;
constexpr std::uint64_t RETRY = 60;
constexpr grid::Offset DEFAULT_DOOR{0, 1};
// How close a recruit must come to the barracks' door.
constexpr std::uint32_t DOOR_REACH = 4;
// Spiral entries searched for a new soldier's post.
constexpr std::size_t POST_CELLS = 811;

// 0 clears an order, 100 makes it endless, anything else is added and clamped to 0..100.
void change_count(std::uint8_t& count, std::int8_t change) {
    if (change == 0 || change == ENDLESS) {
        count = static_cast<std::uint8_t>(change);
        return;
    }
    count = static_cast<std::uint8_t>(std::clamp(int{count} + change, 0, int{ENDLESS}));
}

void count_down(std::uint8_t& count) {
    if (count != ENDLESS && count > 0) --count;
}

// The goods one soldier takes, summed per good: (good, units), at most three entries.
struct Needs {
    std::array<std::pair<std::uint8_t, std::uint32_t>, 3> list{};
    std::size_t size = 0;

    void add(std::uint8_t good, std::uint32_t units) {
        for (std::size_t i = 0; i < size; ++i)
            if (list[i].first == good) {
                list[i].second += units;
                return;
            }
        list[size++] = {good, units};
    }
};

// In the order the goods are taken: the first good, the gold bars, the second good.
Needs needs_of(const Recruit& r, std::uint8_t gold) {
    Needs n;
    n.add(r.first, 1);
    if (r.gold > 0) n.add(gold, r.gold);
    if (r.second) n.add(*r.second, 1);
    return n;
}

// Every need met by the stock the function gives per good. Needs naming one good twice (a first good that is
// the gold bar) are summed, so a soldier is never made from fewer goods than its recipe.
template <class Stock>
bool needs_met(const Needs& needs, Stock&& stock) {
    for (std::size_t i = 0; i < needs.size; ++i)
        if (stock(needs.list[i].first) < needs.list[i].second) return false;
    return true;
}

std::uint32_t input_stock(const Building& b, std::uint8_t good) {
    std::uint32_t sum = 0;
    for (const Pile& p : b.piles)
        if (p.input && p.good == good) sum += p.amount;
    return sum;
}

const Recruit* recruit_making(std::span<const Recruit> list, std::uint8_t kind) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const Recruit& r) { return r.kind == kind; });
    return it == list.end() ? nullptr : &*it;
}

// The barracks' stock of the good less what the recruits on their way (their target kinds) will take.
std::uint32_t unpromised(const World& w, const Building& b, std::uint8_t good,
                         std::span<const std::uint8_t> on_the_way) {
    const std::span<const Recruit> list = w.rules->recruits_of(b.race);
    const std::uint8_t gold = w.rules->gold_bar();
    std::uint32_t promised = 0;
    for (const std::uint8_t kind : on_the_way) {
        const Recruit* r = recruit_making(list, kind);
        if (!r) continue;
        if (r->first == good) ++promised;
        if (r->second && *r->second == good) ++promised;
        if (good == gold) promised += r->gold;
    }
    const std::uint32_t stock = input_stock(b, good);
    return stock > promised ? stock - promised : 0;
}

// The rotation key of a class against the cursor's base; the remainder truncates toward zero as the game's.
int class_key(std::int8_t class_, int base) {
    return class_ < 0 ? -1 : (base - class_) % 3;
}

}  // namespace

Orders Orders::make(const Rules& rules, std::uint8_t race) {
    Orders orders;
    orders.weapons.assign(rules.weapons_of(race).size(), 0);
    orders.tools.assign(rules.tools_of(race).size(), 0);
    return orders;
}

std::span<const std::uint8_t> World::products(std::uint8_t race, bool weapons) const {
    return weapons ? rules->weapons_of(race) : rules->tools_of(race);
}

void World::change_product_order(std::uint8_t player, bool weapons, std::uint8_t good, std::int8_t change) {
    if (player >= players.size()) return;
    Player& p = players[player];
    const std::span<const std::uint8_t> list = products(p.race, weapons);
    const auto it = std::find(list.begin(), list.end(), good);
    if (it == list.end()) return;
    const auto index = static_cast<std::size_t>(it - list.begin());
    std::vector<std::uint8_t>& counts = weapons ? p.orders.weapons : p.orders.tools;
    if (index >= counts.size()) return;
    change_count(counts[index], change);
}

void World::change_soldier_order(std::uint8_t player, std::uint8_t slot, std::int8_t change) {
    if (player >= players.size() || slot >= players[player].orders.soldiers.size()) return;
    change_count(players[player].orders.soldiers[slot], change);
}

std::vector<std::uint8_t> World::enlisting(std::uint32_t building) const {
    std::vector<std::uint8_t> kinds;
    for (std::size_t i = 0; i < veskers.size(); ++i)
        if (const auto* e = std::get_if<task::Enlist>(&veskers.raw(i).task); e && e->building == building)
            kinds.push_back(e->kind);
    return kinds;
}

std::uint32_t World::barracks_stock(std::size_t building, std::uint8_t good) const {
    const Building& b = buildings.at(building);
    return unpromised(*this, b, good, enlisting(b.id));
}

void World::recruit_soldiers(std::size_t index) {
    const Rules& r = *rules;
    {
        const Building& b = buildings.at(index);
        const BuildingRule* rule = r.building(b.race, b.kind);
        if (!rule || !rule->barracks || b.site || !b.done || b.stopped || b.retry_at > tick || !b.worker ||
            b.player >= players.size())
            return;
    }
    Building& b = buildings[index];
    const std::span<const Recruit> list = r.recruits_of(b.race);
    const std::array<std::uint8_t, 10>& counts = players[b.player].orders.soldiers;
    const int base = b.recruit_cursor % 3 + 3;
    // Computed once: the stock test of every candidate reads it.
    std::optional<std::vector<std::uint8_t>> on_the_way;
    const auto stock = [&](std::uint8_t good) {
        if (!on_the_way) on_the_way = enlisting(b.id);
        return unpromised(*this, b, good, *on_the_way);
    };
    bool wanted = false;
    const Recruit* chosen = nullptr;
    int chosen_key = 0;
    for (std::size_t i = list.size(); i-- > 0;) {
        const Recruit& c = list[i];
        if (c.slot >= counts.size() || counts[c.slot] == 0) continue;
        wanted = true;
        if (!needs_met(needs_of(c, r.gold_bar()), stock)) continue;
        const int key = class_key(c.class_, base);
        if (!chosen || c.level > chosen->level || (c.level == chosen->level && key > chosen_key)) {
            chosen = &c;
            chosen_key = key;
        }
    }
    if (!wanted) {
        b.recruit_cursor = 2;
        return;
    }
    if (!chosen) return;
    const grid::Offset o = r.building(b.race, b.kind)->door.value_or(DEFAULT_DOOR);
    const std::int64_t dx = std::int64_t{b.pos.x} + o.dx, dy = std::int64_t{b.pos.y} + o.dy;
    if (!grid.contains(dx, dy)) return;
    const grid::Pos door{static_cast<std::uint16_t>(dx), static_cast<std::uint16_t>(dy)};
    const auto unit = nearest_idle(b.player, r.free_kind, door.x, door.y);
    if (!unit) return;
    if (!move_near(*unit, door.x, door.y, DOOR_REACH)) {
        b.retry_at = tick + RETRY;
        return;
    }
    veskers[*unit].task = task::Enlist{b.id, chosen->kind};
    if (chosen->class_ >= 0) b.recruit_cursor = static_cast<std::uint8_t>(chosen->class_);
    count_down(players[b.player].orders.soldiers[chosen->slot]);
}

void World::arrive_enlist(std::size_t vesker, const task::Enlist& errand) {
    // The errand lives in the task about to be replaced.
    const task::Enlist e = errand;
    veskers.at(vesker).task = task::Idle{};
    const auto index = building_index(e.building);
    if (!index) return;
    const Rules& r = *rules;
    Building& b = buildings[*index];
    const Recruit* recipe = recruit_making(r.recruits_of(b.race), e.kind);
    if (!recipe) return;
    const Needs needs = needs_of(*recipe, r.gold_bar());
    // Goods gone since the recruit was sent: it stays what it was, and its order is not given back.
    if (!needs_met(needs, [&](std::uint8_t good) { return input_stock(b, good); })) return;
    for (std::size_t i = 0; i < needs.size; ++i)
        for (std::uint32_t n = 0; n < needs.list[i].second; ++n) {
            const auto pile = std::find_if(b.piles.begin(), b.piles.end(), [&](const Pile& p) {
                return p.input && p.good == needs.list[i].first && p.amount > 0;
            });
            if (pile == b.piles.end()) break;
            --pile->amount;
        }
    veskers[vesker].kind = e.kind;
    const std::array<std::int32_t, 1> args{e.kind};
    script_event(script::EVENT_VESKER_CHANGE_TYPE, args);

    const auto area = work_area(b);
    const grid::Pos centre = area && area->second >= 1 ? area->first : b.pos;
    const std::uint32_t own = vesker_region(vesker);
    if (own == NO_REGION) return;
    const auto steps = spiral_in_force();
    for (std::size_t k = 0; k < steps.size() && k < POST_CELLS; ++k) {
        const std::int64_t x = std::int64_t{centre.x} + steps[k].dx;
        const std::int64_t y = std::int64_t{centre.y} + steps[k].dy;
        if (!grid.contains(x, y)) continue;
        const grid::Pos cell{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
        if (regions.at(grid.index(cell)) != own) continue;
        order_soldier_at(vesker, cell.x, cell.y, cell.x, cell.y);
        return;
    }
}

// ---- orders to fighting units and their targets ----

namespace {

using combat::AXE_WARRIOR;
using combat::MEDIC;
using combat::SABOTEUR;
using combat::SHAMAN;
constexpr std::uint8_t SWORDSMAN_KIND = 2;
constexpr std::uint8_t BOWMAN_KIND = 3;
constexpr std::uint8_t BOWMAN_PLACES = 1;
// An own building this close to a clicked blocked cell takes the soldier into its garrison.
constexpr std::uint32_t GARRISON_CLICK_REACH = 5;
constexpr std::uint32_t ORDER_RADIUS = 2;
constexpr std::uint32_t HEAL_REACH = 2;
constexpr std::uint64_t CHECK_PERIOD = 30;
constexpr std::uint64_t SIGN_TICKS = 6760;

bool military_kind(std::uint8_t kind) {
    return kind >= 2 && kind <= 5;
}

std::optional<grid::Pos> cell_of(const World& w, std::uint16_t x, std::uint16_t y) {
    if (!w.grid.contains(std::int64_t{x}, std::int64_t{y})) return std::nullopt;
    return grid::Pos{x, y};
}

// The nearest finished building of the player with garrison places within reach of the cell; ties by id,
// then index.
std::optional<std::size_t> garrison_near(const World& w, std::uint8_t player, grid::Pos cell) {
    std::optional<std::size_t> best;
    std::tuple<std::uint32_t, std::uint32_t, std::size_t> best_key{};
    for (std::size_t i = 0; i < w.buildings.size(); ++i) {
        const Building& b = w.buildings[i];
        if (b.player != player || !b.done || !w.rules->has_soldier_places(b.race, b.kind)) continue;
        const std::uint32_t d = grid::distance(b.pos, cell);
        if (d > GARRISON_CLICK_REACH) continue;
        const std::tuple key{d, b.id, i};
        if (!best || key < best_key) {
            best = i;
            best_key = key;
        }
    }
    return best;
}

// Whether the building wants one more soldier of the place kind (0 swordsmen, 1 bowmen): its wanted count
// and its places taken or promised of that kind both stay below the places of that kind.
bool garrison_wants(const World& w, std::size_t building, std::uint8_t place_kind) {
    const Building& b = w.buildings[building];
    const std::vector<bool> top = w.places_on_top(building);
    const bool bowmen = place_kind == BOWMAN_PLACES;
    std::uint32_t places = 0;
    std::uint32_t taken = 0;
    for (std::size_t k = 0; k < top.size(); ++k) {
        if (top[k] != bowmen) continue;
        ++places;
        if (k < b.places.size() && b.places[k] != 0) ++taken;
    }
    for (const Vesker& v : w.veskers)
        if (const auto* go = std::get_if<task::GoGarrison>(&v.task);
            go && go->building == b.id && (w.rules->garrison_class[v.kind] == 1) == bowmen)
            ++taken;
    return b.garrison_target[place_kind] < places && taken < places;
}

}  // namespace

bool World::order_soldier_at(std::size_t vesker, std::uint16_t x, std::uint16_t y, std::uint16_t guard_x,
                             std::uint16_t guard_y) {
    const auto clicked = cell_of(*this, x, y);
    const auto to = cell_of(*this, guard_x, guard_y);
    if (!clicked || !to) return false;
    Vesker& v = veskers.at(vesker);
    if (fight_class_of(vesker) == SHAMAN) v.order_at = *to;
    const std::uint8_t kind = unit_kind_of(vesker);
    const std::size_t c = grid.index(*clicked);
    if ((kind == SWORDSMAN_KIND || kind == BOWMAN_KIND) && blocked[c] && territory[c] == v.player)
        if (const auto b = garrison_near(*this, v.player, *clicked)) {
            const std::uint8_t place_kind = kind == BOWMAN_KIND ? BOWMAN_PLACES : 0;
            if (!garrison_wants(*this, *b, place_kind) || !call_soldier(vesker, *b)) return false;
            Building& fort = buildings[*b];
            ++fort.garrison_target[place_kind];
            fort.garrison_set = true;
            return true;
        }
    if (!move_near(vesker, to->x, to->y, ORDER_RADIUS)) return false;
    veskers[vesker].task = task::Fight{.guard = *to};
    return true;
}

EnemySearch World::next_target(std::size_t vesker) {
    const std::uint8_t c = fight_class_of(vesker);
    if (c == SABOTEUR) return siege_target(vesker, SABOTEUR_SIEGE);
    if (c == AXE_WARRIOR) {
        const EnemySearch building = siege_target(vesker, AXE_SIEGE);
        return building.kind == EnemySearch::Kind::None ? find_enemy(vesker) : building;
    }
    if (c == MEDIC) {
        const EnemySearch patient = heal_target(vesker);
        return patient.kind == EnemySearch::Kind::None ? find_enemy(vesker) : patient;
    }
    return find_enemy(vesker);
}

EnemySearch World::heal_target(std::size_t vesker) {
    const grid::Pos at = veskers.at(vesker).pos;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> best;
    for (const std::uint32_t t : units.near(at, HEAL_REACH)) {
        if (t >= veskers.size()) continue;
        const std::uint32_t d = grid::distance(at, veskers[t].pos);
        if (d < 1 || d > HEAL_REACH || !cure_ok(vesker, t)) continue;
        const std::pair key{d, veskers[t].id};
        if (!best || key < *best) best = key;
    }
    if (!best) return {};
    return {.kind = EnemySearch::Kind::InReach, .id = best->second};
}

std::optional<grid::Pos> World::target_pos(std::size_t attacker, std::uint32_t target) const {
    if (target == 0) return std::nullopt;
    const Vesker& a = veskers.at(attacker);
    if (const auto t = vesker_index(target)) {
        if (target_ok(attacker, *t).ok || cure_ok(attacker, *t)) return veskers[*t].pos;
        return std::nullopt;
    }
    if (const auto k = vehicle_index(target)) {
        if (vehicle_target_ok(attacker, *k)) return vehicles[*k].pos;
        return std::nullopt;
    }
    for (const Manakopter& m : manakopters)
        if (m.id == target) {
            if (fight_class_of(attacker) == combat::BOWMAN && m.hp != 0 && hostile(a.player, m.player))
                return m.pos;
            return std::nullopt;
        }
    if (const auto b = building_index(target)) return door_target(attacker, *b);
    return std::nullopt;
}

bool World::enemy_military_within(std::uint8_t player, std::uint16_t x, std::uint16_t y,
                                  std::uint32_t radius) const {
    for (const std::uint32_t t : units.near({x, y}, radius)) {
        if (t >= veskers.size()) continue;
        const Vesker& v = veskers[t];
        if (v.visible && hostile(player, v.player) && military_kind(unit_kind_of(t)) &&
            grid::distance(x, y, v.pos.x, v.pos.y) <= radius)
            return true;
    }
    return false;
}

// Idle units, and units walking under an order they may break off, take up an enemy they find; a unit that
// already has a target is left to its fight step.
void World::target_check(std::size_t vesker) {
    Vesker& v = veskers[vesker];
    if (!v.visible || (tick + v.id) % CHECK_PERIOD != 0) return;
    if (tick < v.effects[2]) {
        halted_step(vesker);
        return;
    }
    if (tick < v.effects[1]) return;
    const auto* fight = std::get_if<task::Fight>(&v.task);
    const bool free_walker = fight && fight->target == 0 && !v.path.empty() && !v.walk_only;
    if (!v.task.is<task::Idle>() && !free_walker) return;
    const std::uint8_t c = fight_class_of(vesker);
    if (c == 0) return;
    if (c == SHAMAN) {
        if (dark.size() == grid.cells() && dark[grid.index(v.pos)]) v.spent = 0;
        if (!mana_to_enslave(vesker)) return;
    }
    const EnemySearch found = next_target(vesker);
    if (found.kind == EnemySearch::Kind::None) return;
    Vesker& u = veskers[vesker];
    if (u.path.size() >= 2) u.path.resize(1);
    const auto* was = std::get_if<task::Fight>(&u.task);
    u.task = task::Fight{.guard = was ? was->guard : u.pos, .target = found.id};
}

bool World::hostile(std::uint8_t a, std::uint8_t b) const {
    if (a == b) return false;
    return a >= players.size() || b >= players.size() || players[a].team != players[b].team;
}

bool World::mana_to_enslave(std::size_t vesker) const {
    const Vesker& v = veskers.at(vesker);
    const Rules& r = *rules;
    const std::uint32_t left = r.shaman_mana > v.spent ? std::uint32_t{r.shaman_mana} - v.spent : 0;
    return left >= std::max<std::uint32_t>(r.enslave_cost, 1);
}

// ---- the geologists' signs ----

void World::add_sign(grid::Pos cell) {
    std::erase_if(signs, [&](const auto& s) { return s.first == cell; });
    signs.emplace_back(cell, tick + SIGN_TICKS);
}

}  // namespace qx::sim
