// Supplying war machines and founding carts: the errand of one war machine, the pickup and the delivery of
// a supplying unit, and the recall of a machine's supplier.

#include <algorithm>
#include <optional>
#include <utility>

#include "qx/sim/economy/promises.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

constexpr std::uint8_t WAR_MACHINE = 4;
// One good gives this many shots; a donkey carries this many goods on one errand, any other unit one.
constexpr std::uint32_t SHOTS_PER_GOOD = 4;
constexpr std::uint8_t DONKEY_LOAD = 8;
// A supplying unit must stand this close to its vehicle to hand over.
constexpr std::uint32_t HANDOVER_REACH = 3;

// The source's goods not yet promised to a pickup; 0 when it is gone.
std::uint32_t unpromised(World& w, const Source& src) {
    if (const auto* s = std::get_if<source::Stack>(&src)) {
        const Stack* st = std::as_const(w).stack(s->stack);
        return st && st->amount > st->reserved ? st->amount - st->reserved : 0;
    }
    const auto& p = std::get<source::Pile>(src);
    Building* b = w.building(p.building);
    if (!b || p.pile >= b->piles.size()) return 0;
    Pile& pile = b->piles[p.pile];
    const std::uint8_t promised = promised_pickups(pile);
    return pile.amount > promised ? pile.amount - promised : 0;
}

std::uint8_t add_capped(std::uint8_t count, std::uint32_t more) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(count + more, 255));
}

// At the source: up to `units` goods taken, then off to the vehicle; nothing taken or no vehicle ends it.
void pick_up(World& w, std::size_t vesker, const task::Supply& errand) {
    if (errand.units == 0) {
        w.veskers[vesker].task = task::Idle{};
        return;
    }
    std::uint8_t taken = 0;
    for (std::uint8_t k = 0; k < errand.units; ++k)
        if (w.take(errand.src)) ++taken;
    const auto vehicle = w.vehicle_index(errand.vehicle);
    Vesker& v = w.veskers[vesker];
    if (taken == 0 || !vehicle) {
        v.task = task::Idle{};
        if (taken != 0) w.drop_goods(v.pos.x, v.pos.y, errand.good, taken, v.player);
        return;
    }
    if (v.kind != w.rules->donkey_kind) v.carrying = errand.good;
    v.task = task::Supply{errand.vehicle, errand.src, errand.good, taken, true};
    const grid::Pos to = w.vehicles[*vehicle].pos;
    if (!w.move_near(vesker, to.x, to.y, 1)) w.give_up(vesker);
}

// At the vehicle: a founding cart's kit or a war machine's shots grow by what was brought.
void hand_over(World& w, std::size_t vesker, const task::Supply& errand) {
    const auto vehicle = w.vehicle_index(errand.vehicle);
    if (!vehicle || grid::distance(w.veskers[vesker].pos, w.vehicles[*vehicle].pos) >= HANDOVER_REACH) {
        w.give_up(vesker);
        return;
    }
    Vehicle& to = w.vehicles[*vehicle];
    Vesker& v = w.veskers[vesker];
    if (to.founding) {
        const auto goods = w.material_goods();
        for (std::size_t k = 0; k < goods.size(); ++k) {
            if (goods[k] != errand.good) continue;
            to.kit[k] = add_capped(to.kit[k], errand.units);
            break;
        }
    } else {
        to.ammo = add_capped(to.ammo, SHOTS_PER_GOOD * errand.units);
        if (to.supplier == v.id) to.supplier = 0;
    }
    v.carrying.reset();
    v.task = task::Idle{};
}

}  // namespace

void World::supply_machine(std::uint8_t player, std::uint32_t vehicle) {
    const auto it = std::find_if(vehicles.begin(), vehicles.end(),
                                 [&](const Vehicle& v) { return v.id == vehicle && v.player == player; });
    if (it == vehicles.end()) return;
    const auto index = static_cast<std::size_t>(it - vehicles.begin());
    const Vehicle& machine = *it;
    if (machine.kind != WAR_MACHINE || machine.needs != std::array<std::uint8_t, 2>{} || machine.yard != 0)
        return;
    if (machine.supplier != 0) {
        const Vesker* s = this->vesker(machine.supplier);
        const auto* errand = s ? std::get_if<task::Supply>(&s->task) : nullptr;
        if (errand && errand->vehicle == vehicle) return;
    }
    const auto good = rules->ammunition_of(machine.race);
    if (!good) return;
    const std::uint8_t capacity = rules->vehicle_rule(machine.race, WAR_MACHINE).max_ammo;
    const std::uint32_t wanted = capacity > machine.ammo ? (capacity - machine.ammo) / SHOTS_PER_GOOD : 0;
    if (wanted == 0) return;
    const grid::Pos at = machine.pos;
    const auto supply = nearest_supply(player, *good, at.x, at.y);
    if (!supply) return;
    const auto [src, cell] = *supply;
    const reach::RegionSet both = handover_regions(cell.x, cell.y).and_(handover_regions(at.x, at.y));
    std::uint32_t load = DONKEY_LOAD;
    auto unit = nearest_idle_in(player, rules->donkey_kind, cell.x, cell.y, both);
    if (!unit) {
        load = 1;
        unit = nearest_transporter_in(player, cell.x, cell.y, both);
    }
    if (!unit) return;
    const std::uint32_t available = unpromised(*this, src);
    if (available == 0) return;
    const auto count = static_cast<std::uint8_t>(std::min({load, available, wanted}));
    if (!move_onto(*unit, cell.x, cell.y)) return;
    for (std::uint8_t k = 0; k < count; ++k)
        reserve(src);
    veskers[*unit].task = task::Supply{vehicle, src, *good, count, false};
    // Walks and reservations leave the vehicle table alone: the index still names the machine.
    vehicles[index].supplier = veskers[*unit].id;
}

void World::arrive_supply(std::size_t vesker) {
    const task::Supply errand = std::get<task::Supply>(veskers.at(vesker).task);
    if (errand.loaded)
        hand_over(*this, vesker, errand);
    else
        pick_up(*this, vesker, errand);
}

void World::recall_supplier(std::size_t vehicle) {
    const std::uint32_t id = vehicles.at(vehicle).supplier;
    if (id != 0)
        if (const auto s = vesker_index(id); s && veskers[*s].task.is<task::Supply>()) give_up(*s);
    vehicles[vehicle].supplier = 0;
}

}  // namespace qx::sim
