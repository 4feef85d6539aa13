// Magic: mana, spell costs, the frame of every cast, medics' healing and the big temples.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "qx/sim/core/assert.hpp"
#include "qx/sim/core/tick.hpp"
#include "qx/sim/military/combat.hpp"
#include "qx/sim/military/military.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

constexpr std::uint8_t RACES = 5;
constexpr std::uint8_t DARK_RACE = 3;

constexpr std::int64_t MIN_BASE_COST = 1;
constexpr std::int64_t MAX_BASE_COST = 1000;
constexpr std::int64_t MAX_COST = 0xFFFF;

constexpr std::uint32_t RACE_SPELL_RANGE = 2048;
constexpr std::int32_t MIN_SPELL_RANGE = 5;
constexpr std::int32_t MAX_SPELL_RANGE = 50;

constexpr std::int32_t MAX_SPELL_RADIUS = 30;
constexpr std::int32_t MAX_AMOUNT = 1000;
constexpr std::int32_t MAX_DURATION_SECONDS = 600;

constexpr std::int32_t MAX_DONATION = 99;
constexpr std::int32_t MAX_TEMPLE_GRANT = 999;
constexpr std::uint8_t MAX_TEMPLE_PRIESTS = 10;
constexpr std::uint64_t PRIEST_BASE_TICKS = 28;
constexpr std::uint64_t DOOR_WAIT_TICKS = 14;

constexpr std::uint32_t FULL_STRENGTH = 256;

bool shown_effect(std::int32_t k) {
    return (k >= 1 && k <= 85) || (k >= 101 && k <= 115);
}

}  // namespace

// ---- costs and payment ----

std::uint32_t World::spell_cost(std::uint8_t player, std::uint8_t spell) const {
    if (spell > LAST_SPELL) return 1;
    if (player < players.size() && players[player].spell_costs[spell] != 0)
        return players[player].spell_costs[spell];
    const std::int32_t base = rules->magic.race(race_of(player)).costs[spell];
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(base, MIN_BASE_COST, MAX_BASE_COST));
}

// The configured values are any 32-bit numbers: the arithmetic is 64-bit, so none of them overflows.
void World::pay_spell(std::uint8_t player, std::uint8_t spell) {
    if (player >= players.size() || spell > LAST_SPELL) return;
    const std::uint32_t cost = spell_cost(player, spell);
    Player& p = players[player];
    // Callers check the balance first; the guard only keeps a slip from wrapping the account.
    p.mana -= std::min(p.mana, cost);

    const data::Magic& m = rules->magic;
    const std::int64_t base =
        std::clamp<std::int64_t>(m.race(p.race).costs[spell], MIN_BASE_COST, MAX_BASE_COST);
    const std::int64_t rise_cap = m.spell_cost_max_increase < 0 ? 0 : m.spell_cost_max_increase;
    const std::int64_t cap = base * (100 + rise_cap) / 100;
    const std::int64_t factor = std::int64_t{std::max(m.spell_cost_increase, 0)} * 256 / 100;
    const std::int64_t h = std::int64_t{cost} * factor;
    const std::int64_t next = std::int64_t{cost} + h / 256 + (h < 256 ? 1 : 0);
    p.spell_costs[spell] = static_cast<std::uint16_t>(std::min({next, cap, MAX_COST}));
    ++p.spell_casts[spell];
}

void World::donate(std::uint8_t player) {
    if (player >= players.size()) return;
    const std::int32_t gift = std::clamp(rules->magic.mana_per_donation, 1, MAX_DONATION);
    players[player].add_mana(static_cast<std::uint32_t>(gift));
}

// ---- casting ----

std::uint32_t spell_range(const data::Magic& magic, std::uint8_t race, std::uint8_t spell) {
    if ((race == 2 && spell == 4) || (race == 4 && spell == 7)) return RACE_SPELL_RANGE;
    return static_cast<std::uint32_t>(
        std::clamp(magic.default_spell_range, MIN_SPELL_RANGE, MAX_SPELL_RANGE));
}

std::uint32_t World::spell_range(std::uint8_t race, std::uint8_t spell) const {
    return sim::spell_range(rules->magic, race, spell);
}

// The dark tribe, and any race past the known five, has only the gift, the conversion and the terrain.
bool World::spell_allowed(std::uint8_t race, std::uint8_t spell) {
    return spell == 0 || spell == 1 || spell == 3 || (race < RACES && race != DARK_RACE);
}

bool World::script_cast(std::uint8_t player, bool race_given, std::uint8_t race, std::uint8_t spell,
                        std::uint16_t x, std::uint16_t y) {
    if (player >= players.size() || spell > LAST_SPELL) return false;
    const std::uint8_t caster = race_given ? race : players[player].race;
    if (caster >= RACES || !spell_allowed(caster, spell)) return false;
    if (!grid.contains(std::int64_t{x}, std::int64_t{y})) return false;
    if (players[player].mana < spell_cost(player, spell)) return false;
    pay_spell(player, spell);
    spell_works(player, caster, spell, x, y, x, y);
    return true;
}

SpellCast World::spell_frame(std::uint8_t player, std::uint8_t race, std::uint8_t spell, grid::Pos from,
                             grid::Pos at) {
    // Every caller refuses a spell above 7 before it pays: the cast command, the script's cast and the end of
    // a priest's countdown.
    QX_ASSERT(spell <= LAST_SPELL);
    const data::RaceSpells& t = rules->magic.race(race);
    SpellCast cast;
    cast.player = player;
    cast.race = race;
    cast.spell = spell;
    cast.from = from;
    cast.at = at;
    cast.radius = static_cast<std::uint32_t>(std::clamp(t.radii[spell], 0, MAX_SPELL_RADIUS));

    const std::int32_t lo = std::min(std::max(t.limits_min[spell], 1), MAX_AMOUNT);
    const std::int32_t hi = std::clamp(t.limits_max[spell], 1, MAX_AMOUNT);
    // Equal limits take no draw, so the spell's own steps get the generator's next value.
    cast.amount = static_cast<std::uint32_t>(lo);
    if (lo < hi) cast.amount += rng.below(static_cast<std::uint32_t>(hi - lo + 1));

    const std::int32_t seconds = std::clamp(t.durations[spell], 1, MAX_DURATION_SECONDS);
    cast.duration = TICKS_PER_SECOND * static_cast<std::uint64_t>(seconds);
    cast.area = spell_points(at, cast.radius);
    return cast;
}

void World::spell_works(std::uint8_t player, std::uint8_t race, std::uint8_t spell, std::uint16_t x,
                        std::uint16_t y, std::uint16_t target_x, std::uint16_t target_y) {
    const SpellCast cast = spell_frame(player, race, spell, {x, y}, {target_x, target_y});
    spell_effect(cast);
    // Shown even when the spell found nothing to work on.
    target_effect(race, spell, cast.at);
}

void World::target_effect(std::uint8_t race, std::uint8_t spell, grid::Pos at) {
    if (spell > LAST_SPELL) return;
    const data::RaceSpells& t = rules->magic.race(race);
    const std::int32_t kind = t.effects[spell];
    if (!shown_effect(kind)) return;
    const std::int32_t sound = t.sound_effects[spell];
    script_effect(static_cast<std::uint16_t>(kind),
                  sound >= 1 && sound <= 108 ? static_cast<std::uint16_t>(sound) : std::uint16_t{0}, at.x,
                  at.y, 0);
}

// ---- medics ----

bool World::cure_ok(std::size_t healer, std::size_t patient) const {
    if (healer == patient || healer >= veskers.size() || patient >= veskers.size()) return false;
    const Vesker& h = veskers[healer];
    const Vesker& u = veskers[patient];
    return fight_class_of(healer) == combat::MEDIC && h.heals_used < rules->medic_healings && u.visible &&
           u.hurt > 0 && !u.task.is<task::Garrison>() && !hostile(h.player, u.player) && !is_dead(u.id);
}

void World::cure(std::size_t healer, std::uint32_t patient) {
    const auto u = vesker_index(patient);
    if (!u || !cure_ok(healer, *u)) return;
    const grid::Pos at = veskers[healer].pos;
    const std::uint32_t d = grid::distance(at, veskers[*u].pos);
    if (d < 1 || d > 2) return;

    const Vesker& h = veskers[healer];
    const std::uint32_t power = rules->unit_values_of(race_of(h.player), h.kind).misc;
    std::uint32_t s = h.player < strength.size() ? strength[h.player] : FULL_STRENGTH;
    // On its own or an ally's land a medic's strength counts half above the normal.
    if (grid.contains(std::int64_t{at.x}, std::int64_t{at.y})) {
        const std::uint8_t owner = territory[grid.index(at)];
        if (owner != NOBODY && !hostile(h.player, owner))
            s = s > FULL_STRENGTH ? FULL_STRENGTH + (s - FULL_STRENGTH) / 2 : FULL_STRENGTH;
    }
    const std::uint32_t a = std::clamp<std::uint32_t>((power * s + 127) / 256, 1, 255);
    Vesker& v = veskers[*u];
    v.hurt = static_cast<std::uint8_t>(v.hurt > a ? v.hurt - a : 0);
    ++veskers[healer].heals_used;
}

void World::regain_healings() {
    const std::uint64_t every = std::max<std::uint64_t>(rules->medic_regen_ticks, 1);
    // Units are looked at read-only; write access only for a medic whose healing comes back.
    for (std::size_t i = 0; i < veskers.size(); ++i) {
        const Vesker& u = veskers.raw(i);
        // The difference, not heal_at + every: a saved heal_at near the top must not wrap.
        if (u.heals_used == 0 || tick < u.heal_at || tick - u.heal_at < every) continue;
        Vesker& v = veskers[i];
        v.heals_used =
            std::min<std::uint8_t>(rules->medic_healings, static_cast<std::uint8_t>(v.heals_used - 1));
        v.heal_at = tick;
    }
}

// ---- big temples ----

void World::temple_step() {
    if (!rules->big_temple_kind) return;
    for (std::size_t i = 0; i < buildings.size(); ++i) {
        Building& b = buildings[i];
        if (!b.done || b.kind != *rules->big_temple_kind || b.player >= players.size()) continue;
        const BuildingRule* rule = rules->building(b.race, b.kind);
        const std::uint64_t interval =
            PRIEST_BASE_TICKS + TICKS_PER_SECOND * (rule ? std::uint64_t{rule->resident_interval} : 0);
        if (!b.blessed) {
            const std::int32_t grant = std::clamp(rules->magic.mana_per_big_temple, 0, MAX_TEMPLE_GRANT);
            players[b.player].add_mana(static_cast<std::uint32_t>(grant));
            b.blessed = true;
            b.next_priest = tick + interval;
            continue;
        }
        if (b.priests >= MAX_TEMPLE_PRIESTS || b.stopped || tick < b.next_priest) continue;
        // Priests come out of a door only: a temple whose rule has none waits as at a door off the map.
        const std::optional<grid::Offset> o = rule ? rule->door : std::nullopt;
        const std::int64_t x = std::int64_t{b.pos.x} + (o ? o->dx : 0),
                           y = std::int64_t{b.pos.y} + (o ? o->dy : 0);
        const auto occupied = [&](grid::Pos cell) {
            return std::any_of(veskers.begin(), veskers.end(),
                               [&](const Vesker& v) { return v.visible && v.pos == cell; });
        };
        const bool inside = o && grid.contains(x, y);
        const grid::Pos door{static_cast<std::uint16_t>(inside ? x : 0),
                             static_cast<std::uint16_t>(inside ? y : 0)};
        if (!inside || blocked[grid.index(door)] || occupied(door)) {
            b.next_priest = tick + DOOR_WAIT_TICKS;
            continue;
        }
        const std::uint8_t owner = b.player;
        add_vesker(rules->priest_kind, owner, door.x, door.y);
        // add_vesker may have grown the unit list, never the building list.
        Building& temple = buildings[i];
        ++temple.priests;
        temple.next_priest = tick + interval;
    }
}

}  // namespace qx::sim
