// The arrival hub: what a standing vesker's task does on each tick its path is empty. The short rules of
// builders, diggers, sent walks, countdowns, strikers and boarding live here; every other arm hands the
// unit to the domain that owns its work. The hub adds and removes no entities itself and holds indices and
// ids only across the calls it hands over to.

#include <algorithm>
#include <optional>
#include <span>
#include <variant>

#include "qx/codec/overload.hpp"
#include "qx/sim/core/rules.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// A build cycle without a "B_WORK" length for the race; a dig cycle without a dig animation length.
constexpr std::uint16_t BUILD_CYCLE = 8;
constexpr std::uint16_t DIG_CYCLE = 12;
// How close a boarding unit must stand to a vehicle, or to a manakopter.
constexpr std::uint32_t VEHICLE_REACH = 10;
constexpr std::uint32_t MANAKOPTER_REACH = 3;
// The levelling plan's window: 31 x 31 entries centred on the building's position.
constexpr int PLAN_SIDE = 31;
constexpr int PLAN_HALF = 15;
// A builder slot of this kind stands for the default place (0, 2).
constexpr std::uint8_t DEFAULT_SLOT = 2;
constexpr grid::Offset DEFAULT_PLACE{0, 2};

// The plan height of a cell; none outside the site's window or past the end of a short plan.
std::optional<std::uint8_t> plan_at(const Site& site, grid::Pos origin, grid::Pos cell) {
    const int c = int{cell.x} - int{origin.x} + PLAN_HALF;
    const int r = int{cell.y} - int{origin.y} + PLAN_HALF;
    if (c < 0 || r < 0 || c >= PLAN_SIDE || r >= PLAN_SIDE) return std::nullopt;
    const auto i = static_cast<std::size_t>(r * PLAN_SIDE + c);
    if (i >= site.plan.size()) return std::nullopt;
    return site.plan[i];
}

// One call of a countdown arm: true when the timer has run down and the task's step is due.
template <class T>
bool count_down(World& w, std::size_t vesker) {
    auto& t = std::get<T>(w.veskers[vesker].task);
    if (t.timer <= 1) return true;
    --t.timer;
    return false;
}

// A builder at its place turns to the first matching slot's facing, then starts its first work cycle.
void arrive_builder(World& w, std::size_t vesker, std::uint32_t site) {
    Vesker& v = w.veskers[vesker];
    if (const Building* b = w.building(site)) {
        const BuildingRule* rule = w.rules->building(b->race, b->kind);
        for (const BuilderSlot& slot :
             rule ? std::span<const BuilderSlot>(rule->builder_slots) : std::span<const BuilderSlot>()) {
            if (slot.kind == 0) continue;
            const grid::Offset d = slot.kind == DEFAULT_SLOT ? DEFAULT_PLACE : grid::Offset{slot.dx, slot.dy};
            const std::int64_t x = std::int64_t{b->pos.x} + d.dx;
            const std::int64_t y = std::int64_t{b->pos.y} + d.dy;
            if (!w.grid.contains(x, y) || x != v.pos.x || y != v.pos.y) continue;
            if (slot.facing && *slot.facing <= 5) v.dir = static_cast<grid::Dir>(*slot.facing);
            break;
        }
    }
    v.task = task::Build{site};
    v.wait = 0;
}

// The builder's work cycle: `wait` counts one cycle down; a new builder, or one whose site is still being
// levelled, starts another; a cycle that ends on a levelled site runs the build step.
void build_cycle(World& w, std::size_t vesker, std::uint32_t site) {
    const auto b = w.building_index(site);
    Vesker& v = w.veskers[vesker];
    if (!b || !w.buildings[*b].site) {
        v.task = task::Idle{};
        return;
    }
    if (v.wait > 1) {
        --v.wait;
        return;
    }
    if (v.wait == 0 || w.buildings[*b].site->state < 5) {
        v.wait = w.anim_length_of(v, w.rules->build_anim).value_or(BUILD_CYCLE);
        return;
    }
    w.build_step(vesker, *b);
}

// The digger's dig cycle. It is timed by `wait` with or without a dig animation: without one the unit
// would otherwise start an animation it cannot play on every call and never dig.
void dig_cycle(World& w, std::size_t vesker, const task::Dig& dig) {
    const auto b = w.building_index(dig.site);
    if (!b || !w.buildings[*b].site || w.buildings[*b].site->state >= 4) {
        w.stop_digging(vesker, b);
        return;
    }
    Vesker& v = w.veskers[vesker];
    const auto anim = w.rules->dig_anim;
    const bool running = v.anim.has_value() || (!anim && v.wait > 0);
    if (!running) {
        v.anim = anim;
        v.anim_ticks = 0;
        v.wait = anim ? std::max<std::uint16_t>(
                            w.rules->anim_length(w.race_of(v.player), *anim).value_or(DIG_CYCLE), 1)
                      : DIG_CYCLE;
        return;
    }
    if (v.wait > 0) --v.wait;
    if (v.wait > 0) return;
    v.anim.reset();
    const Building& site = w.buildings[*b];
    w.dig_step(vesker, *b, plan_at(*site.site, site.pos, dig.cell));
}

// The end of a sent walk: the unit turns idle, and an unforced specialist starts its work there.
void end_walk(World& w, std::size_t vesker, const task::Go& go) {
    Vesker& v = w.veskers[vesker];
    v.task = task::Idle{};
    if (go.force) return;
    const Rules& rules = *w.rules;
    const auto is = [&](std::optional<std::uint8_t> kind) { return kind && *kind == v.kind; };
    if (is(rules.sent_kinds.geologist) || is(rules.sent_kinds.pioneer)) {
        v.task = task::Explore{.center = go.to, .cell = go.to, .step = 3};
        w.find_spot(vesker);
    } else if (is(rules.sent_kinds.gardener)) {
        v.task = task::Heal{.center = go.to, .cell = v.pos, .mushroom = false, .phase = 2};
        w.find_heal_spot(vesker);
    } else if (is(rules.sent_kinds.dark_gardener)) {
        // The first countdown lasts 1 to 16 calls: one draw from the world's generator.
        const auto timer = static_cast<std::uint16_t>(1 + (w.rng.next() >> 28));
        v.task = task::Seed{.center = go.to, .cell = v.pos, .phase = 2, .timer = timer};
    }
}

// A soldier reaches its building: the garrison takes it in (a foreign soldier may take the building first).
void enter_garrison(World& w, std::size_t vesker, std::uint32_t id) {
    if (const auto b = w.building_index(id))
        w.arrive_garrison(vesker, *b);
    else
        w.veskers[vesker].task = task::Idle{};
}

// The striker's animation loop; an ending strike returns the unit to idle once the animation has played.
void strike(World& w, std::size_t vesker, bool ending) {
    Vesker& v = w.veskers[vesker];
    if (v.anim_ticks < w.anim_length_of(v, v.anim).value_or(1)) return;
    if (ending) {
        v.task = task::Idle{};
        v.anim.reset();
        return;
    }
    v.anim = w.rules->strike_anim;
    v.anim_ticks = 0;
}

// Boarding a vehicle close by, or else a manakopter that still flies; otherwise the unit turns idle.
void board(World& w, std::size_t vesker, std::uint32_t ferry) {
    Vesker& v = w.veskers[vesker];
    const grid::Pos at = v.pos;
    const bool vehicle = std::any_of(w.vehicles.begin(), w.vehicles.end(), [&](const Vehicle& x) {
        return x.id == ferry && grid::distance(at, x.pos) <= VEHICLE_REACH;
    });
    const bool manakopter =
        !vehicle && std::any_of(w.manakopters.begin(), w.manakopters.end(), [&](const Manakopter& m) {
            return m.id == ferry && m.hp != 0 && grid::distance(at, m.pos) <= MANAKOPTER_REACH;
        });
    if (vehicle || manakopter) {
        v.visible = false;
        v.task = task::Aboard{ferry};
    } else {
        v.task = task::Idle{};
    }
}

// The end of a priest's casting countdown: the spell takes effect from where the priest stands.
void cast(World& w, std::size_t vesker, const task::Cast& spell) {
    if (!count_down<task::Cast>(w, vesker)) return;
    Vesker& v = w.veskers[vesker];
    v.task = task::Idle{};
    v.anim.reset();
    // Only a damaged save holds a spell past the last; it fizzles.
    if (spell.spell > LAST_SPELL) return;
    w.spell_works(v.player, w.race_of(v.player), spell.spell, v.pos.x, v.pos.y, spell.at.x, spell.at.y);
}

}  // namespace

void World::on_arrival(std::size_t vesker) {
    // A copy: most arms replace the task they were handed.
    const Task task = veskers.at(vesker).task;
    std::visit(Overload{
                   [](const task::Idle&) {},
                   [&](const task::Fetch& t) { arrive_fetch(vesker, t); },
                   [&](const task::Deliver& t) { arrive_deliver(vesker, t); },
                   [&](const task::GetTool& t) { arrive_tool(vesker, t); },
                   [&](const task::GoBuild& t) { arrive_builder(*this, vesker, t.site); },
                   [&](const task::Build& t) { build_cycle(*this, vesker, t.site); },
                   [&](const task::GoWork& t) { arrive_work(vesker, t.building); },
                   [&](const task::Work& t) { work_tick(vesker, t.building); },
                   [&](const task::GoDig& t) { next_dig_cell(vesker, t.site); },
                   [&](const task::Dig& t) { dig_cycle(*this, vesker, t); },
                   [&](const task::Enlist& t) { arrive_enlist(vesker, t); },
                   [&](const task::GoGarrison& t) { enter_garrison(*this, vesker, t.building); },
                   [](const task::Garrison&) {},
                   [](const task::Guard&) {},
                   [&](const task::Go& t) { end_walk(*this, vesker, t); },
                   [&](const task::Explore&) {
                       if (count_down<task::Explore>(*this, vesker)) explore_step(vesker);
                   },
                   [&](const task::Steal&) {
                       if (count_down<task::Steal>(*this, vesker)) steal_step(vesker);
                   },
                   [&](const task::Heal&) {
                       if (count_down<task::Heal>(*this, vesker)) heal_step(vesker);
                   },
                   [&](const task::Seed&) {
                       if (count_down<task::Seed>(*this, vesker)) seed_step(vesker);
                   },
                   [&](const task::Fight&) { fight_tick(vesker); },
                   [&](const task::Strike& t) { strike(*this, vesker, t.ending); },
                   [&](const task::Haul&) { arrive_haul(vesker); },
                   [&](const task::Board& t) { board(*this, vesker, t.ferry); },
                   [](const task::Aboard&) {},
                   [&](const task::Cast& t) { cast(*this, vesker, t); },
                   [&](const task::Serve& t) {
                       if (const auto b = building_index(t.building))
                           serve_step(vesker, *b);
                       else
                           dispatch_slave(vesker);
                   },
                   [&](const task::Supply&) { arrive_supply(vesker); },
               },
               task);
}

}  // namespace qx::sim
