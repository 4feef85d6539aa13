// Carriers and deliveries: finding supplies and idle units, the promise counters, and the errand that takes
// one good from a stack or pile to a pile or a site.

#include <algorithm>
#include <tuple>
#include <vector>

#include "qx/sim/economy/carrier.hpp"
#include "qx/sim/economy/on_foot.hpp"
#include "qx/sim/economy/promises.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

std::uint8_t& promised_pickups(Pile& pile) {
    return pile.input && !pile.storage && !pile.trade ? pile.incoming : pile.reserved;
}

std::uint8_t* promised_deliveries(Pile& pile) {
    if (pile.storage) return &pile.incoming;
    if (pile.input || pile.trade) return &pile.reserved;
    return nullptr;
}

bool employs_worker(const WorkerValues& v, std::uint8_t carrier_kind) {
    if (!v.has_rule || !v.worker) return false;
    if (v.no_programs || v.building_class != 2) return true;
    const bool never_works =
        v.programs > 0 ? v.programs_never_search
                       : (*v.worker == carrier_kind || !v.has_worker_rule || !v.worker_rule_searches);
    return !never_works;
}

namespace economy {

WorkerValues worker_values(const World& w, std::uint8_t race, std::uint8_t kind) {
    WorkerValues out;
    const BuildingRule* rule = w.rules->building(race, kind);
    if (!rule) return out;
    out.has_rule = true;
    out.worker = rule->worker;
    out.no_programs = rule->no_programs;
    out.building_class = rule->building_class;
    out.programs = rule->programs;
    out.programs_never_search = rule->programs_never_search;
    if (rule->worker) {
        const auto own = w.rules->worker_searches_of(race, *rule->worker);
        out.has_worker_rule = own.has_value();
        out.worker_rule_searches = own.value_or(false);
    }
    return out;
}

grid::Offset material_offset(const World& w, std::uint8_t race, std::uint8_t kind) {
    const BuildingRule* rule = w.rules->building(race, kind);
    return rule && rule->material_offset ? *rule->material_offset : grid::Offset{0, 2};
}

bool vehicle_yard(const World& w, std::uint8_t race, std::uint8_t kind) {
    const BuildingRule* rule = w.rules->building(race, kind);
    return rule && rule->vehicle_yard;
}

std::optional<std::uint8_t> ammunition(const World& w, std::uint8_t race) {
    return w.rules->ammunition_of(race);
}

std::array<std::uint8_t, 3> material_goods(const World& w) {
    return w.rules->material_goods;
}

}  // namespace economy

namespace {

// A stack or pile that can give one unit of its good now.
bool stack_offers(const World& w, const Stack& s, std::uint8_t player, std::uint8_t good) {
    return s.owner == player && s.good == good && s.amount > s.reserved &&
           w.grid.contains(s.pos.x, s.pos.y) && w.territory[w.grid.index(s.pos)] == player;
}

bool pile_offers(const Building& b, const Pile& p, std::uint8_t good) {
    if (p.good != good) return false;
    if (p.input && !p.storage && !p.trade) return b.stopped && p.amount > p.incoming;
    return p.amount > p.reserved && (!p.trade || p.state == 2);
}

// A gathered supply looked up by its table index, which holds while nothing is added or removed.
bool still_offers(const World& w, std::uint8_t kind, std::uint32_t owner, std::size_t index,
                  std::uint8_t pile, std::uint8_t player, std::uint8_t good) {
    if (kind == 0) {
        const Stack* s =
            index < w.stacks.size() && w.stacks[index].id == owner ? &w.stacks[index] : w.stack(owner);
        return s && stack_offers(w, *s, player, good);
    }
    const Building* b = index < w.buildings.size() && w.buildings[index].id == owner ? &w.buildings[index]
                                                                                     : w.building(owner);
    return b && pile < b->piles.size() && pile_offers(*b, b->piles[pile], good);
}

// The total order of supply candidates: distance, owner id, stack before pile, pile index.
using SupplyKey = std::tuple<std::uint32_t, std::uint32_t, std::uint8_t, std::uint8_t>;

Pile* find_pile(World& w, std::uint32_t building, std::uint8_t index) {
    Building* b = w.building(building);
    if (!b || index >= b->piles.size()) return nullptr;
    return &b->piles[index];
}

const Pile* find_pile(const World& w, std::uint32_t building, std::uint8_t index) {
    const Building* b = w.building(building);
    if (!b || index >= b->piles.size()) return nullptr;
    return &b->piles[index];
}

std::uint32_t dest_building(const Dest& dst) {
    return std::visit([](const auto& d) { return d.building; }, dst);
}

}  // namespace

std::optional<std::pair<Source, grid::Pos>> World::nearest_supply(std::uint8_t player, std::uint8_t good,
                                                                  std::uint16_t x, std::uint16_t y) const {
    struct Candidate {
        SupplyKey key;
        Source src;
        grid::Pos cell;
    };
    std::vector<Candidate> found;
    for (const Stack& s : stacks)
        if (stack_offers(*this, s, player, good))
            found.push_back(
                {{grid::distance(x, y, s.pos.x, s.pos.y), s.id, 0, 0}, source::Stack{s.id}, s.pos});
    for (const Building& b : buildings) {
        if (b.player != player || !b.done) continue;
        for (std::size_t i = 0; i < b.piles.size() && i <= 0xFF; ++i) {
            const Pile& p = b.piles[i];
            if (!pile_offers(b, p, good)) continue;
            const auto index = static_cast<std::uint8_t>(i);
            found.push_back({{grid::distance(x, y, p.cell.x, p.cell.y), b.id, 1, index},
                             source::Pile{b.id, index},
                             p.cell});
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Candidate& a, const Candidate& b) { return a.key < b.key; });
    // Carriers keep to their player's land: a supply they cannot walk to, or from which they cannot walk on
    // to the cell, is passed over however near it lies. Sent there, they would fail and be sent again, and
    // the cell would wait for good.
    const reach::RegionSet target = handover_regions(x, y);
    for (const Candidate& c : found)
        if (!handover_regions(c.cell.x, c.cell.y).and_(target).empty() &&
            foot::errand_walkable(*this, player, c.cell, grid::Pos{x, y}))
            return std::pair{c.src, c.cell};
    return std::nullopt;
}

void SupplyCache::gather(const World& w) {
    gather_stacks(w);
    for (std::size_t k = 0; k < w.buildings.size(); ++k)
        gather_building(w, k);
    close();
}

// Every stack and pile offers only its own good to its own player: one scan fills every list.
void SupplyCache::add(std::uint8_t player, std::uint8_t good, Entry e) {
    players_ = std::max<std::size_t>(players_, std::size_t{player} + 1);
    goods_ = std::max<std::size_t>(goods_, std::size_t{good} + 1);
    e.list = static_cast<std::uint16_t>(player << 8 | good);
    found_.push_back(e);
}

void SupplyCache::gather_stacks(const World& w) {
    // Most stacks offer: room for all of them at once rather than growing step by step.
    found_.reserve(found_.size() + w.stacks.size());
    for (std::size_t k = 0; k < w.stacks.size(); ++k) {
        const Stack& s = w.stacks[k];
        if (stack_offers(w, s, s.owner, s.good))
            add(s.owner, s.good, {s.pos, s.id, static_cast<std::uint32_t>(k), 0, 0});
    }
}

void SupplyCache::gather_building(const World& w, std::size_t k) {
    const Building& b = w.buildings[k];
    if (!b.done) return;
    for (std::size_t i = 0; i < b.piles.size() && i <= 0xFF; ++i) {
        const Pile& p = b.piles[i];
        if (pile_offers(b, p, p.good))
            add(b.player, p.good,
                {p.cell, b.id, static_cast<std::uint32_t>(k), 1, static_cast<std::uint8_t>(i)});
    }
}

void SupplyCache::close() {
    gathered_ = true;
    // Grouped by a counting sort, which keeps the table order within each list.
    const auto dense = [&](std::uint16_t list) { return (list >> 8) * goods_ + (list & 0xFF); };
    starts_.assign(players_ * goods_ + 1, 0);
    for (const Entry& e : found_)
        ++starts_[dense(e.list) + 1];
    for (std::size_t k = 1; k < starts_.size(); ++k)
        starts_[k] += starts_[k - 1];
    std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
    entries_.resize(found_.size());
    for (const Entry& e : found_)
        entries_[next[dense(e.list)]++] = e;
    found_.clear();
    regions_.assign(entries_.size(), reach::RegionSet{});
    regions_known_.assign(entries_.size(), false);
    pieces_.assign(entries_.size(), foot::Pieces{});
    pieces_known_.assign(entries_.size(), false);
}

bool SupplyCache::any(const World& w, std::uint8_t player, std::uint8_t good) {
    if (!gathered_) gather(w);
    const std::size_t list = std::size_t{player} * goods_ + good;
    return good < goods_ && list + 1 < starts_.size() && starts_[list] != starts_[list + 1];
}

std::optional<std::pair<Source, grid::Pos>> SupplyCache::nearest(const World& w, std::uint8_t player,
                                                                 std::uint8_t good, std::uint16_t x,
                                                                 std::uint16_t y) {
    if (!gathered_) gather(w);
    const reach::RegionSet target = w.handover_regions(x, y);
    const std::size_t list = std::size_t{player} * goods_ + good;
    if (good >= goods_ || list + 1 >= starts_.size()) return std::nullopt;
    const grid::Pos to{x, y};
    const bool own_target = w.grid.contains(x, y) && w.territory[w.grid.index(to)] == player;
    std::optional<foot::Pieces> target_pieces;
    // As `foot::errand_walkable`, with the pieces of each supply found once per pass.
    const auto walkable = [&](std::size_t k) {
        const Entry& e = entries_[k];
        if (!w.grid.contains(e.cell.x, e.cell.y)) return true;
        if (!own_target && w.territory[w.grid.index(e.cell)] != player) return true;
        if (!target_pieces) target_pieces = foot::around(w, player, to);
        if (!pieces_known_[k]) {
            pieces_[k] = foot::around(w, player, e.cell);
            pieces_known_[k] = true;
        }
        return pieces_[k].meets(*target_pieces);
    };
    std::size_t best = entries_.size();
    // The order of candidates: distance, then owner id, stack before pile, pile index.
    std::uint32_t best_distance = 0;
    std::uint64_t best_rest = 0;
    for (std::size_t k = starts_[list]; k < starts_[list + 1]; ++k) {
        const Entry& e = entries_[k];
        const std::uint32_t distance = grid::distance(x, y, e.cell.x, e.cell.y);
        const std::uint64_t rest = std::uint64_t{e.owner} << 16 | std::uint32_t{e.kind} << 8 | e.pile;
        if (best != entries_.size() &&
            (distance > best_distance || (distance == best_distance && rest >= best_rest)))
            continue;
        // Still offering: sends earlier in the pass may have promised its last unit away.
        if (!still_offers(w, e.kind, e.owner, e.table_index, e.pile, player, good)) continue;
        if (!regions_known_[k]) {
            regions_[k] = w.handover_regions(e.cell.x, e.cell.y);
            regions_known_[k] = true;
        }
        if (regions_[k].and_(target).empty() || !walkable(k)) continue;
        best = k;
        best_distance = distance;
        best_rest = rest;
    }
    if (best == entries_.size()) return std::nullopt;
    const Entry& e = entries_[best];
    if (e.kind == 0) return std::pair<Source, grid::Pos>{source::Stack{e.owner}, e.cell};
    return std::pair<Source, grid::Pos>{source::Pile{e.owner, e.pile}, e.cell};
}

std::optional<std::size_t> World::nearest_idle(std::uint8_t player, std::uint8_t kind, std::uint16_t x,
                                               std::uint16_t y) const {
    return nearest_idle_in(player, kind, x, y, handover_regions(x, y));
}

namespace {

bool idle_unit(const Vesker& v) {
    return v.task.is<task::Idle>() && !v.carrying && v.path.empty();
}

bool transporter(const World& w, const Vesker& v, std::uint8_t player) {
    return v.player == player && v.visible &&
           (v.kind == w.rules->carrier_kind || v.kind == w.rules->free_kind) && idle_unit(v);
}

// Whether a unit that keeps to its player's land can walk to (x, y) on the land (its pieces `target` are
// found on first use). Its walk starts where `World::move_vesker` starts it: on its cell, or on the nearest
// free one when its cell is blocked. A unit off its land and a cell off the land are not held to it.
bool walks_on_land(const World& w, const Vesker& v, grid::Pos to, std::optional<foot::Pieces>& target) {
    if (w.rules->roaming[v.kind] || !w.grid.contains(to.x, to.y) || !w.grid.contains(v.pos.x, v.pos.y))
        return true;
    if (w.territory[w.grid.index(to)] != v.player) return true;
    std::optional<grid::Pos> start = v.pos;
    if (w.blocked[w.grid.index(v.pos)]) start = w.approach(v.pos.x, v.pos.y);
    if (!start || w.territory[w.grid.index(*start)] != v.player) return true;
    if (!target) target = foot::around(w, v.player, to);
    return target->contains(foot::piece(w, w.grid.index(*start)));
}

// The unit with the smallest (distance, id) among `indices` that fit and stand in one of the regions, and,
// when it keeps to its player's land, on a piece of it from which it walks to (x, y).
template <class Indices, class Fits>
std::optional<std::size_t> nearest_unit(const World& w, const Indices& indices, std::uint16_t x,
                                        std::uint16_t y, const reach::RegionSet& regions, Fits&& fits) {
    std::optional<std::size_t> best;
    std::pair<std::uint32_t, std::uint32_t> best_key{};
    if (regions.empty()) return best;
    std::optional<foot::Pieces> target;
    // Player, kind, task, place and id only: the records as they stand.
    for (const std::size_t i : indices) {
        const Vesker& v = w.veskers.raw(i);
        if (!fits(v)) continue;
        const std::pair key{grid::distance(x, y, v.pos.x, v.pos.y), v.id};
        if (best && !(key < best_key)) continue;
        // The region is the costly part: asked only of a unit that would win.
        if (!regions.contains(w.vesker_region(i))) continue;
        if (!walks_on_land(w, v, grid::Pos{x, y}, target)) continue;
        best = i;
        best_key = key;
    }
    return best;
}

}  // namespace

std::optional<std::size_t> IdleTransporters::nearest(const World& w, std::uint8_t player, std::uint16_t x,
                                                     std::uint16_t y, const reach::RegionSet& within) {
    auto& units = of(w, player);
    // Units sent since the last look-up drop out for good.
    std::erase_if(units, [&](std::uint32_t i) { return !transporter(w, w.veskers.raw(i), player); });
    return nearest_unit(w, units, x, y, within, [](const Vesker&) { return true; });
}

bool IdleTransporters::none(const World& w, std::uint8_t player) {
    auto& units = of(w, player);
    // One idle unit is answer enough; the order of the list does not matter to `nearest`.
    while (!units.empty() && !transporter(w, w.veskers.raw(units.back()), player))
        units.pop_back();
    return units.empty();
}

std::vector<std::uint32_t>& IdleTransporters::of(const World& w, std::uint8_t player) {
    if (!gathered_) {
        gathered_ = true;
        by_player_.assign(w.players.size(), {});
        // Kind, task and load only: the records as they stand, without bringing napping counters up to date.
        for (std::size_t i = 0; i < w.veskers.size(); ++i) {
            const Vesker& v = w.veskers.raw(i);
            if (v.player < by_player_.size() && transporter(w, v, v.player))
                by_player_[v.player].push_back(static_cast<std::uint32_t>(i));
        }
    }
    if (player >= by_player_.size()) by_player_.resize(std::size_t{player} + 1);
    return by_player_[player];
}

namespace {

// Every index of the vesker table, in order.
struct AllUnits {
    std::size_t n;
    struct It {
        std::size_t i;
        std::size_t operator*() const { return i; }
        It& operator++() {
            ++i;
            return *this;
        }
        bool operator!=(const It& o) const { return i != o.i; }
    };
    It begin() const { return {0}; }
    It end() const { return {n}; }
};

}  // namespace

std::optional<std::size_t> World::nearest_idle_in(std::uint8_t player, std::uint8_t kind, std::uint16_t x,
                                                  std::uint16_t y, const reach::RegionSet& within) const {
    return nearest_unit(*this, AllUnits{veskers.size()}, x, y, within, [&](const Vesker& v) {
        return v.player == player && v.kind == kind && idle_unit(v);
    });
}

std::optional<std::size_t> World::nearest_transporter_in(std::uint8_t player, std::uint16_t x,
                                                         std::uint16_t y,
                                                         const reach::RegionSet& within) const {
    return nearest_unit(*this, AllUnits{veskers.size()}, x, y, within,
                        [&](const Vesker& v) { return transporter(*this, v, player); });
}

bool World::send_carrier(std::uint8_t player, const Source& src, const Dest& dst, std::uint8_t good) {
    return sim::send_carrier(*this, nullptr, player, src, dst, good);
}

bool send_carrier(World& w, IdleTransporters* idle, std::uint8_t player, const Source& src, const Dest& dst,
                  std::uint8_t good) {
    std::optional<grid::Pos> from;
    if (const auto* s = std::get_if<source::Stack>(&src)) {
        if (const auto st = w.stack(s->stack)) from = st->pos;
    } else if (const auto* p = std::get_if<source::Pile>(&src)) {
        if (const Pile* pile = find_pile(w, p->building, p->pile)) from = pile->cell;
    }
    if (!from) return false;
    const auto to = w.dest_cell(dst);
    if (!to) return false;
    const reach::RegionSet both = w.handover_regions(from->x, from->y).and_(w.handover_regions(to->x, to->y));
    const auto unit = idle ? idle->nearest(w, player, from->x, from->y, both)
                           : w.nearest_transporter_in(player, from->x, from->y, both);
    if (!unit) return false;
    // A carrier that could not walk on from the source with the good would drop it there: the destination
    // waits as after a failed walk.
    if (!foot::errand_walkable(w, player, *from, *to) || !w.move_onto(*unit, from->x, from->y)) {
        if (Building* b = w.building(dest_building(dst))) b->retry_at = w.tick + 60;
        return false;
    }
    w.reserve(src);
    w.veskers[*unit].task = task::Fetch{src, dst, good};
    return true;
}

void World::reserve(const Source& src) {
    if (const auto* s = std::get_if<source::Stack>(&src)) {
        if (const auto st = stack(s->stack); st && st->reserved < 0xFF) ++st->reserved;
    } else if (const auto* p = std::get_if<source::Pile>(&src)) {
        if (Pile* pile = find_pile(*this, p->building, p->pile)) {
            std::uint8_t& counter = promised_pickups(*pile);
            if (counter < 0xFF) ++counter;
        }
    }
}

void World::release_pickup(const Source& src) {
    if (const auto* s = std::get_if<source::Stack>(&src)) {
        if (const auto st = stack(s->stack)) release_one(st->reserved);
    } else if (const auto* p = std::get_if<source::Pile>(&src)) {
        if (Pile* pile = find_pile(*this, p->building, p->pile)) release_one(promised_pickups(*pile));
    }
}

void World::release_delivery(const Dest& dst) {
    if (const auto* p = std::get_if<dest::Pile>(&dst)) {
        if (Pile* pile = find_pile(*this, p->building, p->pile))
            if (std::uint8_t* counter = promised_deliveries(*pile)) release_one(*counter);
    } else if (const auto* s = std::get_if<dest::Site>(&dst)) {
        Building* b = building(s->building);
        if (b && b->site && s->slot < b->site->incoming.size()) release_one(b->site->incoming[s->slot]);
    }
}

bool World::take(const Source& src) {
    std::uint8_t* amount = nullptr;
    if (const auto* s = std::get_if<source::Stack>(&src)) {
        if (const auto st = stack(s->stack)) amount = &st->amount;
    } else if (const auto* p = std::get_if<source::Pile>(&src)) {
        if (Pile* pile = find_pile(*this, p->building, p->pile)) amount = &pile->amount;
    }
    if (!amount) return false;
    release_pickup(src);
    if (*amount == 0) return false;
    --*amount;
    return true;
}

std::array<std::optional<grid::Pos>, 3> World::site_material_cells(const Building& b) const {
    std::array<std::optional<grid::Pos>, 3> out{};
    if (!rules->has_building(b.race, b.kind)) return out;
    const grid::Offset o = economy::material_offset(*this, b.race, b.kind);
    const std::int64_t bx = std::int64_t{b.pos.x} + o.dx;
    const std::int64_t by = std::int64_t{b.pos.y} + o.dy;
    if (by < 0 || by >= grid.size) return out;
    const auto costs = rules->materials(b.race, b.kind);
    const std::array<std::int64_t, 3> xs{bx + 1, bx - 1, bx};
    for (std::size_t slot = 0; slot < 3; ++slot)
        if (costs[slot] != 0 && xs[slot] >= 0 && xs[slot] < grid.size)
            out[slot] = grid::Pos{static_cast<std::uint16_t>(xs[slot]), static_cast<std::uint16_t>(by)};
    return out;
}

std::optional<grid::Pos> World::dest_cell(const Dest& dst) const {
    if (const auto* p = std::get_if<dest::Pile>(&dst)) {
        const Pile* pile = find_pile(*this, p->building, p->pile);
        if (!pile) return std::nullopt;
        return pile->cell;
    }
    const auto& s = std::get<dest::Site>(dst);
    const Building* b = building(s.building);
    if (!b || s.slot > 2) return std::nullopt;
    if (const auto c = site_material_cells(*b)[s.slot]) return c;
    // The material base cell, or the position when that lies off the map: such a site is supplied too.
    return material_base(*b);
}

bool World::move_onto(std::size_t vesker, std::uint16_t x, std::uint16_t y) {
    if (!grid.contains(x, y)) return false;
    if (!blocked.at(grid.index(x, y)) && move_near(vesker, x, y, 0)) return true;
    if (!move_near(vesker, x, y, 4)) return false;
    Vesker& v = veskers.at(vesker);
    const grid::Pos from = v.path.empty() ? v.pos : v.path.back();
    const bool confined = !rules->roaming[v.kind] && territory.at(grid.index(from)) == v.player;
    for (const grid::Pos c : direct_path(from.x, from.y, x, y)) {
        const std::size_t ci = grid.index(c);
        if (core.at(ci) || (confined && territory.at(ci) != v.player)) break;
        v.path.push_back(c);
    }
    return true;
}

void World::abort_delivery(std::size_t vesker, const Dest& dst) {
    if (Building* b = building(dest_building(dst))) b->retry_at = tick + 60;
    release_delivery(dst);
    Vesker& v = veskers.at(vesker);
    const auto good = v.carrying;
    v.carrying.reset();
    v.task = task::Idle{};
    if (good) drop_goods(v.pos.x, v.pos.y, *good, 1, v.player);
}

void World::arrive_fetch(std::size_t vesker, const task::Fetch& errand) {
    // The errand may live in the task about to be replaced.
    const task::Fetch e = errand;
    if (!take(e.src)) {
        release_delivery(e.dst);
        veskers.at(vesker).task = task::Idle{};
        return;
    }
    Vesker& v = veskers.at(vesker);
    v.carrying = e.good;
    v.task = task::Deliver{e.dst, e.good};
    const auto c = dest_cell(e.dst);
    if (!c || !move_onto(vesker, c->x, c->y)) abort_delivery(vesker, e.dst);
}

void World::arrive_deliver(std::size_t vesker, const task::Deliver& errand) {
    const task::Deliver e = errand;
    if (const auto* p = std::get_if<dest::Pile>(&e.dst)) {
        if (Pile* pile = find_pile(*this, p->building, p->pile)) {
            if (std::uint8_t* counter = promised_deliveries(*pile)) release_one(*counter);
            if (pile->amount < 8) ++pile->amount;
            good_arrived(p->building, e.good);
            trade_arrived(p->building, p->pile, e.good);
        }
    } else {
        const auto& s = std::get<dest::Site>(e.dst);
        Building* b = building(s.building);
        if (b && b->site && s.slot < 3) {
            release_one(b->site->incoming[s.slot]);
            if (b->site->delivered[s.slot] < 0xFF) ++b->site->delivered[s.slot];
        }
    }
    Vesker& v = veskers.at(vesker);
    v.carrying.reset();
    v.task = task::Idle{};
}

bool World::employs_worker(std::uint8_t race, std::uint8_t kind) const {
    return sim::employs_worker(economy::worker_values(*this, race, kind), rules->carrier_kind);
}

std::pair<std::uint8_t, std::uint8_t> World::worker_state(const Building& b) const {
    const WorkerValues values = economy::worker_values(*this, b.race, b.kind);
    if (!b.done || !sim::employs_worker(values, rules->carrier_kind)) return {0, 255};
    const std::uint8_t kind = values.worker.value_or(0);
    if (!b.worker) return {kind, 2};
    return {kind, b.staffed ? std::uint8_t{0} : std::uint8_t{1}};
}

}  // namespace qx::sim
