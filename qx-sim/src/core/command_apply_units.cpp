// The unit orders of `World::apply`: sending vehicles, holding position, specialists turned back into
// carriers, casting a spell, and the training target of a vesker kind.

#include <algorithm>
#include <optional>
#include <vector>

#include "core/command_arms.hpp"
#include "qx/sim/military/combat.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

constexpr std::uint8_t SPECIALIST_CLASS = 7;
constexpr std::uint32_t MAX_TARGET = 999;
// Used when the rules name no casting animation or give no length for it.
constexpr std::uint16_t DEFAULT_CAST_TIME = 24;
constexpr std::uint16_t MAX_CAST_TIME = 255;

// The kind is used as an index without a range test, so it must be one the rules table knows.
bool specialist_class(const Rules& r, std::uint8_t kind) {
    return r.vesker_class[kind] == SPECIALIST_CLASS;
}

// The tasks a unit may be taken from by an order.
bool interruptible(const Task& t) {
    // A Fight counts whether or not it has a target. Tasks not named here, such as Cast, Board or
    // Dig, make hold pass over the unit.
    return t.is<task::Idle>() || t.is<task::Go>() || t.is<task::Explore>() || t.is<task::Steal>() ||
           t.is<task::Heal>() || t.is<task::Seed>() || t.is<task::Fight>();
}

}  // namespace

// An Add change starts from the player's stored target or, if there is none, from the number
// already counting toward the kind; any other change sets the target to 0. With no target and 4
// counted, adding 3 gives 7, adding -10 gives 0, and adding 2000 gives 999.
std::expected<void, CommandError> World::change_target(std::uint8_t player, std::uint8_t kind,
                                                       const TrainChange& change) {
    const Rules& r = *rules;
    const bool trainable =
        kind == r.carrier_kind || kind == r.builder_kind || kind == r.digger_kind || r.specialist(kind);
    if (!trainable || player >= players.size())
        return std::unexpected(CommandError{command_error::NotTrainable{kind}});
    auto& targets = players[player].targets;
    const std::uint32_t current = players[player].target_of(kind).value_or(counting_toward(player, kind));
    std::uint32_t wanted = 0;
    if (const auto* add = std::get_if<train_change::Add>(&change)) {
        // Summed in signed 64 bits, so that a negative change larger than the current value falls
        // below zero and is clamped, not wrapped.
        const std::int64_t sum = std::int64_t{current} + add->change;
        wanted = static_cast<std::uint32_t>(std::clamp<std::int64_t>(sum, 0, MAX_TARGET));
    }
    // The old entry goes before the new one is added, which keeps one entry per kind; the sort
    // then orders the list by kind.
    std::erase_if(targets, [&](const auto& entry) { return entry.first == kind; });
    targets.emplace_back(kind, wanted);
    std::stable_sort(targets.begin(), targets.end());
    dismiss_surplus(player, kind, true);
    return {};
}

namespace arms {

// Succeeds as soon as one vehicle sets off. The list from sendable_vehicles holds places in the
// vehicle table, not ids, and is matched by position with the cells; vehicles beyond the last cell
// are left alone.
ApplyResult send_vehicles(World& w, const command::SendVehicles& c) {
    if (!w.grid.contains(std::int64_t{c.to.x}, std::int64_t{c.to.y}))
        return refuse(command_error::Unreachable{c.to});
    const std::vector<std::size_t> sendable = w.sendable_vehicles(c.player, c.vehicles);
    if (sendable.empty())
        return refuse(command_error::NotSendable{c.vehicles.empty() ? 0 : c.vehicles.front()});
    const std::vector<grid::Pos> cells = w.vehicle_places(sendable, c.to.x, c.to.y);
    bool sent = false;
    for (std::size_t k = 0; k < sendable.size() && k < cells.size(); ++k) {
        const std::size_t i = sendable[k];
        // Dropped before the goal is tried, so a vehicle that finds no way to its cell has lost
        // its old route too.
        w.vehicles[i].route.reset();
        const auto goal = w.vehicle_goal(i, cells[k].x, cells[k].y);
        if (!goal || !w.send_vehicle(i, goal->x, goal->y)) continue;
        w.recall_supplier(i);
        Vehicle& v = w.vehicles[i];
        v.force = c.force;
        // A forced order also drops what the vehicle was aiming at; otherwise the aim stays.
        if (c.force) v.aim.reset();
        sent = true;
    }
    if (!sent) return refuse(command_error::Unreachable{c.to});
    return ApplyResult{std::nullopt};
}

// Units that do not qualify are passed over without a word, and the command succeeds even if none
// is left. A unit that carries something is passed over unless it is of the thief kind.
ApplyResult hold(World& w, const command::Hold& c) {
    const Rules& r = *w.rules;
    for (const std::uint32_t id : c.veskers) {
        const auto i = w.vesker_index(id);
        if (!i) continue;
        const Vesker& v = w.veskers[*i];
        if (v.player != c.player || specialist_class(r, v.kind) || v.kind == r.priest_kind || !v.visible ||
            (v.carrying && v.kind != r.thief_kind) || !interruptible(v.task))
            continue;
        w.stop_exploring(*i);
        Vesker& held = w.veskers[*i];
        held.route.reset();
        // The unit finishes the step it is on and stays there.
        if (held.path.size() >= 2) held.path.resize(1);
        // The guard cell is where the current step ends: with five cells left in the path, the
        // path is cut to its first and that cell is guarded. A standing unit guards the cell it is
        // on.
        const grid::Pos cell = held.path.empty() ? held.pos : held.path.front();
        held.task = task::Fight{.guard = cell};
    }
    return ApplyResult{std::nullopt};
}

// Only visible specialists standing on their player's own land are turned back; others are passed
// over. The grid test must come before the territory look-up, which uses the position as an index.
ApplyResult convert_specialists(World& w, const command::ConvertSpecialists& c) {
    const Rules& r = *w.rules;
    for (const std::uint32_t id : c.veskers) {
        const auto i = w.vesker_index(id);
        if (!i) continue;
        const Vesker& v = w.veskers[*i];
        if (v.player != c.player || !v.visible || !specialist_class(r, v.kind) ||
            !w.grid.contains(std::int64_t{v.pos.x}, std::int64_t{v.pos.y}) ||
            w.territory[w.grid.index(v.pos)] != c.player)
            continue;
        // Kept because the kind is overwritten below, while the target to be lowered is that of
        // the old kind.
        const std::uint8_t former = v.kind;
        w.stop_exploring(*i);
        w.retire(*i);
        Vesker& carrier = w.veskers[*i];
        carrier.kind = r.carrier_kind;
        carrier.task = task::Idle{};
        carrier.anim.reset();
        carrier.route.reset();
        // A target above what is left would only train the unit back.
        if (c.player >= w.players.size()) continue;
        // Counted after the change of kind. A target of 5 with 3 left drops to 3, while a target
        // of 2 stays as it is.
        const std::uint32_t left = w.counting_toward(c.player, former);
        for (auto& [kind, count] : w.players[c.player].targets)
            if (kind == former && count > left) count = left;
    }
    return ApplyResult{std::nullopt};
}

// Every check comes before the payment, so a refused spell costs no mana and leaves the priest's
// task as it was.
ApplyResult cast_spell(World& w, const command::CastSpell& c) {
    const Rules& r = *w.rules;
    const auto i = w.vesker_index(c.priest);
    if (!i) return refuse(command_error::NoSuchVesker{c.priest});
    const Vesker& priest = w.veskers[*i];
    const auto* fight = std::get_if<task::Fight>(&priest.task);
    // A fighting priest is free only while the target of the fight is 0.
    const bool free =
        priest.task.is<task::Idle>() || priest.task.is<task::Go>() || (fight && fight->target == 0);
    if (priest.player != c.player || c.player >= w.players.size() || priest.kind != r.priest_kind ||
        !priest.visible || !free || c.spell > LAST_SPELL)
        return refuse(command_error::NotSendable{c.priest});
    if (!w.grid.contains(std::int64_t{c.at.x}, std::int64_t{c.at.y}))
        return refuse(command_error::Unreachable{c.at});
    const std::uint8_t race = w.players[c.player].race;
    if (grid::distance(priest.pos, c.at) > w.spell_range(race, c.spell))
        return refuse(command_error::Unreachable{c.at});
    if (!World::spell_allowed(race, c.spell)) return refuse(command_error::Unreachable{c.at});
    const std::uint32_t cost = w.spell_cost(c.player, c.spell);
    // Mana equal to the cost is enough.
    if (w.players[c.player].mana < cost) return refuse(command_error::NoMana{cost});

    w.pay_spell(c.player, c.spell);
    std::uint16_t cast_time = DEFAULT_CAST_TIME;
    // The cast lasts as long as its animation, up to 255 ticks: a length of 40 gives 40, a length
    // of 300 gives 255.
    if (r.cast_anim)
        if (const auto length = r.anim_length(race, *r.cast_anim))
            cast_time = std::min(*length, MAX_CAST_TIME);
    Vesker& caster = w.veskers[*i];
    caster.path.clear();
    caster.anim = r.cast_anim;
    caster.anim_ticks = 0;
    // If no direction results, the priest keeps facing the way it did.
    if (const auto d = combat::direction(caster.pos, c.at)) caster.dir = *d;
    caster.task = task::Cast{.spell = c.spell, .at = c.at, .timer = cast_time};
    return ApplyResult{std::nullopt};
}

}  // namespace arms

}  // namespace qx::sim
