// Production and soldier orders: the order record and its changes, the barracks' stock, recruiting soldiers
// (a step of row 4) and enlisting a recruit on its arrival.

#include "qx/sim/orders.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "qx/sim/rules.hpp"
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
    for (const Vesker& v : veskers)
        if (const auto* e = std::get_if<task::Enlist>(&v.task); e && e->building == building)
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

}  // namespace qx::sim
