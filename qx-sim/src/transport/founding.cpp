// Founding carts: whether a cart may become one, its load, the calls for materials and crew every 16 ticks,
// and the unloading where it stands.

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "qx/sim/core/bounded_queue.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

constexpr std::uint8_t CART = 5;
// The kit's amounts in the order of the rules' founding goods (boards, stones, hammers).
constexpr std::array<std::uint8_t, 3> KIT_AMOUNTS{4, 8, 2};
// Crew: up to 8 pioneers and 2 carriers are called; a cart is ready with more than 7 pioneers aboard.
constexpr std::uint32_t PIONEERS = 8;
constexpr std::uint32_t CARRIERS = 2;
constexpr std::uint16_t NO_PIONEER_TEXT = 2465;
constexpr std::uint16_t NO_CARRIER_TEXT = 2463;

bool regions_meet(const World& w, grid::Pos p, const reach::RegionSet& regions) {
    return !w.handover_regions(p.x, p.y).and_(regions).empty();
}

// Veskers of the kind whose task (`Board`, `Aboard` or both) names the vehicle.
std::uint32_t crew_of(const World& w, std::optional<std::uint8_t> kind, std::uint32_t vehicle,
                      bool boarding) {
    if (!kind) return 0;
    std::uint32_t n = 0;
    for (const Vesker& v : w.veskers) {
        if (v.kind != *kind) continue;
        const auto* on = std::get_if<task::Aboard>(&v.task);
        const auto* coming = std::get_if<task::Board>(&v.task);
        if ((on && on->ferry == vehicle) || (boarding && coming && coming->ferry == vehicle)) ++n;
    }
    return n;
}

// Units bringing the good to the vehicle.
std::uint32_t supplies_on_the_way(const World& w, std::uint32_t vehicle, std::uint8_t good) {
    return static_cast<std::uint32_t>(std::count_if(w.veskers.begin(), w.veskers.end(), [&](const Vesker& v) {
        const auto* s = std::get_if<task::Supply>(&v.task);
        return s && s->vehicle == vehicle && s->good == good;
    }));
}

std::uint8_t saturate(std::uint32_t n) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(n, 255));
}

// Queues the message once: not while one with the same text and cell is still waiting.
void note_once(World& w, std::uint8_t player, std::uint16_t text, grid::Pos pos) {
    const bool queued = std::any_of(w.messages.begin(), w.messages.end(),
                                    [&](const Message& m) { return m.text == text && m.pos == pos; });
    if (!queued) push_bounded(w.messages, Message{player, text, pos, w.tick});
}

// One unit of the material from the nearest supply, carried by an idle carrier.
void call_material(World& w, std::size_t cart, std::uint8_t good) {
    const Vehicle& v = w.vehicles[cart];
    const std::uint32_t id = v.id;
    const std::uint8_t player = v.player;
    const auto supply = w.nearest_supply(player, good, v.pos.x, v.pos.y);
    if (!supply) return;
    const auto [src, cell] = *supply;
    const reach::RegionSet both =
        w.handover_regions(cell.x, cell.y).and_(w.handover_regions(v.pos.x, v.pos.y));
    const auto carrier = w.nearest_idle_in(player, w.rules->carrier_kind, cell.x, cell.y, both);
    if (!carrier || !w.move_onto(*carrier, cell.x, cell.y)) return;
    w.reserve(src);
    w.veskers[*carrier].task = task::Supply{id, src, good, 1, false};
}

// Calls one more crew member of the kind while fewer than `wanted` are aboard or coming; without an idle one
// the player hears of it.
void call_crew(World& w, std::size_t cart, std::optional<std::uint8_t> kind, std::uint32_t wanted,
               std::uint16_t text) {
    const Vehicle& v = w.vehicles[cart];
    const std::uint32_t id = v.id;
    const grid::Pos at = v.pos;
    const std::uint8_t player = v.player;
    if (crew_of(w, kind, id, true) >= wanted) return;
    const auto unit =
        kind ? w.nearest_idle_in(player, *kind, at.x, at.y, w.handover_regions(at.x, at.y)) : std::nullopt;
    if (!unit) {
        note_once(w, player, text, at);
        return;
    }
    if (w.move_near(*unit, at.x, at.y, 1)) w.veskers[*unit].task = task::Board{id};
}

}  // namespace

std::array<std::optional<std::uint8_t>, 3> World::material_goods() const {
    return rules->founding_goods;
}

std::uint32_t World::sector_stock(std::uint8_t player, std::uint8_t good,
                                  const reach::RegionSet& within) const {
    std::uint32_t sum = 0;
    for (const Stack& s : stacks) {
        if (s.owner != player || s.good != good || s.amount <= s.reserved) continue;
        if (!grid.contains(s.pos.x, s.pos.y) || territory[grid.index(s.pos)] != player) continue;
        if (regions_meet(*this, s.pos, within)) sum += s.amount - s.reserved;
    }
    for (const Building& b : buildings) {
        if (b.player != player || !b.done) continue;
        for (const Pile& p : b.piles)
            if (p.good == good && !p.input && p.amount > p.reserved && grid.contains(p.cell.x, p.cell.y) &&
                regions_meet(*this, p.cell, within))
                sum += p.amount - p.reserved;
    }
    return sum;
}

FoundingCheck World::founding_possible(std::size_t vehicle) const {
    const Vehicle& v = vehicles.at(vehicle);
    if (v.kind != CART || v.needs != std::array<std::uint8_t, 2>{} || v.yard != 0 || v.donkey == 0 ||
        v.state != 0 || v.founding)
        return founding::Impossible{};
    const reach::RegionSet here = handover_regions(v.pos.x, v.pos.y);
    const auto goods = material_goods();
    for (std::uint8_t k = 0; k < goods.size(); ++k) {
        if (!goods[k]) return founding::Impossible{};
        if (sector_stock(v.player, *goods[k], here) < KIT_AMOUNTS[k]) return founding::Missing{k};
    }
    return founding::Possible{};
}

std::optional<FoundingView> World::founding_view(std::size_t vehicle) const {
    const Vehicle& v = vehicles.at(vehicle);
    if (!v.founding) return std::nullopt;
    FoundingView view;
    view.ready = true;
    for (std::size_t k = 0; k < KIT_AMOUNTS.size(); ++k) {
        view.kit[k] = {v.kit[k], KIT_AMOUNTS[k]};
        view.ready = view.ready && v.kit[k] >= KIT_AMOUNTS[k];
    }
    const std::uint32_t pioneers = crew_of(*this, rules->sent_kinds.pioneer, v.id, false);
    view.pioneers = saturate(pioneers);
    view.carriers = saturate(crew_of(*this, rules->carrier_kind, v.id, false));
    view.ready = view.ready && pioneers >= PIONEERS;
    return view;
}

void World::tick_founding_calls() {
    for (std::size_t i = 0; i < vehicles.size(); ++i) {
        if (!vehicles[i].founding || !vehicles[i].path.empty()) continue;
        const auto goods = material_goods();
        for (std::size_t k = 0; k < goods.size(); ++k) {
            if (!goods[k]) continue;
            const std::uint32_t have =
                vehicles[i].kit[k] + supplies_on_the_way(*this, vehicles[i].id, *goods[k]);
            if (have < KIT_AMOUNTS[k]) call_material(*this, i, *goods[k]);
        }
        call_crew(*this, i, rules->sent_kinds.pioneer, PIONEERS, NO_PIONEER_TEXT);
        call_crew(*this, i, rules->carrier_kind, CARRIERS, NO_CARRIER_TEXT);
    }
}

void World::unload_founding(std::size_t vehicle) {
    const std::uint32_t id = vehicles.at(vehicle).id;
    const grid::Pos at = vehicles[vehicle].pos;
    for (std::size_t i = 0; i < veskers.size(); ++i) {
        const Task& t = veskers[i].task;
        if (const auto* b = std::get_if<task::Board>(&t); b && b->ferry == id)
            veskers[i].task = task::Idle{};
        else if (const auto* s = std::get_if<task::Supply>(&t); s && s->vehicle == id)
            give_up(i);
    }
    set_down(id, at);
    // give_up may have dropped goods, but never removes vehicles: the index still names the cart.
    Vehicle& cart = vehicles[vehicle];
    const std::array<std::uint8_t, 3> kit = cart.kit;
    cart.kit = {};
    const auto goods = material_goods();
    for (std::size_t k = 0; k < goods.size(); ++k)
        if (goods[k] && kit[k] != 0) drop_goods(at.x, at.y, *goods[k], kit[k], cart.player);
}

}  // namespace qx::sim
