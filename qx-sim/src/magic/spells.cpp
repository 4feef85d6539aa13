// Spells: what each spell of each race does once the frame has fixed the cast, the spell state that outlives
// a cast, and the halted units' part of the periodic check. The spells that change the land, its goods and
// its objects are in spells_land.cpp.

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>

#include "magic/spells_parts.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace spells {

namespace {

// A halted unit walks back once it stands this far from its player's start, to within the radius.
constexpr std::uint32_t HALT_RETURN_DISTANCE = 5;
constexpr std::uint32_t HALT_RETURN_RADIUS = 3;
// The teleport's search around the destination when the rules' area table is shorter.
constexpr std::size_t TELEPORT_SEARCH = 60;
// Ticks from the cast to the damage: a hammer blow cast at tick 100 is due at tick 125 and waits
// in spell_blows until spell_blow_step finds it due.
constexpr std::uint64_t BLOW_DELAY = 25;
constexpr std::int32_t BLOW_DAMAGE = 300;
constexpr std::uint64_t DOOR_GUARD_DELAY = 5;
constexpr std::uint64_t DISARM_DELAY = 5;
// A butterfly's start lies this many ticks before the cast; birds uses 0 while the game is too
// young for the subtraction.
constexpr std::uint64_t BIRDS_BACKDATE = 15;
constexpr std::uint8_t DARK_RACE = combat::DARK_RACE;
constexpr std::uint8_t FAR_SIGHT_RACE = 4;
constexpr std::uint8_t FAR_SIGHT_SPELL = 7;

// Effect kinds and sounds of the unit spells.
constexpr std::uint16_t SHIELD_EFFECT = 54, FREEZE_EFFECT = 45, BLOODLUST_EFFECT = 34, HALT_EFFECT = 56;
constexpr std::uint16_t TELEPORT_EFFECT = 55, TELEPORT_SOUND = 63;
constexpr std::uint16_t DOOR_GUARD_EFFECT = 104, DOOR_GUARD_SOUND = 98;
constexpr std::uint16_t LIGHTNING_EFFECT = 54;
constexpr std::uint16_t BIRDS_EFFECT = 56;
constexpr std::uint16_t PROTECTION_EFFECT = 56;
constexpr std::uint16_t CONVERT_EFFECT = 55;
constexpr std::uint16_t LEVEL_UP_EFFECT = 41, LEVEL_UP_SOUND = 81;
constexpr std::uint16_t DISARM_EFFECT = 55;
constexpr std::uint16_t HAMMER_EFFECT = 23;

// Vesker effect slots.
constexpr std::size_t SHIELD = 0, FROZEN = 1, HALTED = 2, BLOODLUST = 3, PROTECTED = 4;

// A spell that takes a fort's guard from its duty takes it out of the fort too: a guard that no longer
// guards would hold its place for ever, keep the fort from being taken and die with it.
void off_duty(World& w, std::size_t i) {
    w.leave_fort(i);
}

// Interrupts whatever the unit was doing. At most the first path entry survives, so the path may
// still be non-empty afterwards; halted_step waits for it to empty before sending the unit home.
void stop_unit(World& w, std::size_t i) {
    off_duty(w, i);
    Vesker& v = w.veskers[i];
    v.anim.reset();
    v.task = task::Idle{};
    if (v.path.size() > 1) v.path.resize(1);
}

// Keeps an id from entering the dead list twice, for instance when a unit was already killed
// earlier in the same tick.
void list_dead(World& w, std::uint32_t id) {
    if (!w.is_dead(id)) w.dead.push_back(id);
}

// A marking spell: up to A candidates whose slot has run out get it for the spell's duration.
void mark(World& w, const SpellCast& cast, bool friends, std::uint32_t mask, std::size_t slot,
          std::uint16_t kind) {
    // Counts only units that really receive the effect, so those passed over leave their share of
    // the amount to later candidates.
    std::uint32_t marked = 0;
    for (const std::size_t i : w.mark_units(cast.player, cast.at, cast.radius, friends, mask)) {
        if (marked >= cast.amount) break;
        Vesker& v = w.veskers[i];
        // A slot holds the tick at which its effect ends. While that lies ahead the unit is
        // skipped, so a second cast neither extends nor restarts a running effect.
        if (w.tick < v.effects[slot]) continue;
        v.effects[slot] = w.tick + cast.duration;
        // Freezing and halting interrupt the unit at once; the shield and bloodlust leave its task
        // and path as they are.
        if (slot == FROZEN || slot == HALTED) stop_unit(w, i);
        effect(w, kind, w.veskers[i].pos, w.tick);
        ++marked;
    }
}

// Shifts enemy soldiers around the cast's origin by the vector from origin to target, so the group
// keeps its shape where there is room. With from (10,10) and at (50,40), a soldier on (12,9) aims
// for (52,39), and the search then picks the first usable cell around that goal.
void teleport(World& w, const SpellCast& cast) {
    const auto& counts = w.rules->area_counts;
    // The search below runs up to and including this index: the fallback of 60 tries at most 61
    // offsets, fewer if the spiral table is shorter.
    const std::size_t reach = counts.size() > 4 ? counts[4] : TELEPORT_SEARCH;
    const auto steps = w.spiral_in_force();
    const std::int64_t dx = std::int64_t{cast.at.x} - cast.from.x, dy = std::int64_t{cast.at.y} - cast.from.y;
    // Counted once for the whole cast and kept current by move, so a later soldier sees the cells
    // that earlier ones took or left.
    Occupancy occupied(w);
    std::uint32_t moved = 0;
    for (const std::size_t i : candidates(w, cast, cast.from, Side::Enemy, SOLDIERS)) {
        if (moved >= cast.amount) break;
        const grid::Pos old = w.veskers[i].pos;
        // A shifted position off the map falls back to the target cell itself.
        grid::Pos dest = cast.at;
        if (w.grid.contains(old.x + dx, old.y + dy))
            dest = {static_cast<std::uint16_t>(old.x + dx), static_cast<std::uint16_t>(old.y + dy)};
        std::optional<grid::Pos> found;
        for (std::size_t k = 0; k <= reach && k < steps.size() && !found; ++k) {
            const std::int64_t x = std::int64_t{dest.x} + steps[k].dx, y = std::int64_t{dest.y} + steps[k].dy;
            if (!w.grid.contains(x, y)) continue;
            const grid::Pos p{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
            const std::size_t cell = w.grid.index(p);
            // The soldier's own old cell is refused as well; otherwise a short teleport could end
            // where it began and still use up one of the amount.
            if (w.blocked[cell] || w.grid.ground[cell] < 8 || p == old || occupied.taken(w, p)) continue;
            found = p;
        }
        // With no free cell the soldier stays put, keeps its fort duty and its task, and does not
        // count towards the amount.
        if (!found) continue;
        off_duty(w, i);
        Vesker& v = w.veskers[i];
        v.anim.reset();
        v.pos = *found;
        // The whole path and the progress go, unlike in stop_unit: both belong to the place the
        // soldier has just left.
        v.path.clear();
        v.progress = 0;
        v.task = task::Idle{};
        occupied.move(w, old, *found);
        // One draw serves both ends, so the effects at the old and the new cell start on the same
        // tick.
        const std::uint64_t start = delay_r2(w);
        effect(w, TELEPORT_EFFECT, old, start);
        effect(w, TELEPORT_EFFECT, *found, start);
        ++moved;
    }
    if (moved == 0) return;
    w.sounds.emplace_back(TELEPORT_SOUND, cast.from);
    w.sounds.emplace_back(TELEPORT_SOUND, cast.at);
}

// Protects the doors of the caster's own forts. The end tick is overwritten, not added to, so
// casting again on a guarded fort restarts the time from now and still uses one of the amount.
void door_guard(World& w, const SpellCast& cast) {
    std::uint32_t guarded = 0;
    for (const std::size_t k : w.spell_buildings(cast.player, cast.at, cast.radius)) {
        if (guarded >= cast.amount) break;
        if (!w.is_fort(k)) continue;
        Building& b = w.buildings[k];
        b.door_safe_until = w.tick + cast.duration;
        effect(w, DOOR_GUARD_EFFECT, b.pos, w.tick + DOOR_GUARD_DELAY, DOOR_GUARD_SOUND);
        ++guarded;
    }
}

void lightning(World& w, const SpellCast& cast) {
    const data::Magic& m = w.rules->magic;
    const std::int64_t lo = std::max<std::int64_t>(m.lightning_damage_min, 1);
    // The upper limit is raised to the lower one if it is smaller, so span is at least 1 and the
    // draw has a valid range. Limits of 20 and 35 give a span of 16 and damage from 20 to 35.
    const std::int64_t span = std::max<std::int64_t>(m.lightning_damage_max, lo) - lo + 1;
    std::uint32_t struck = 0;
    for (const std::size_t i : candidates(w, cast, cast.at, Side::Enemy, FIGHTERS)) {
        // The comparison uses the count before the increment, so exactly the first amount
        // candidates are struck, each with its own damage draw.
        if (struck++ >= cast.amount) break;
        const std::int64_t damage = lo + w.rng.below(static_cast<std::uint32_t>(span));
        const grid::Pos at = w.veskers[i].pos;
        // A hit never removes a unit from the table (the dead leave with the combat stage).
        w.deal_damage(cast.player, i,
                      static_cast<std::int32_t>(
                          std::min<std::int64_t>(damage, std::numeric_limits<std::int32_t>::max())));
        effect(w, LIGHTNING_EFFECT, at, w.tick);
    }
}

// Turns enemy bowmen into butterflies. The unit is only hidden and listed as dead, not erased
// here, so the indexes still to come in the candidate list stay valid.
void birds(World& w, const SpellCast& cast) {
    std::uint32_t turned = 0;
    for (const std::size_t i : candidates(w, cast, cast.at, Side::Enemy, BOWMEN)) {
        if (turned++ >= cast.amount) break;
        const grid::Pos at = w.veskers[i].pos;
        effect(w, BIRDS_EFFECT, at, delay_r2(w));
        const auto look = static_cast<std::uint16_t>(FLIER_BUTTERFLY + w.fliers.below(3));
        // The guard keeps the unsigned subtraction from wrapping: a cast at tick 100 gives start
        // 85, one at tick 10 gives 0.
        w.fliers.list.push_back(Flier{.kind = look,
                                      .from = at,
                                      .pos = at,
                                      .dir = 0,
                                      .start = w.tick > BIRDS_BACKDATE ? w.tick - BIRDS_BACKDATE : 0});
        Vesker& v = w.veskers[i];
        v.anim.reset();
        v.visible = false;
        list_dead(w, v.id);
    }
}

// Works like mark, but Side::Own narrows the friendly units to the caster's own soldiers, which
// mark cannot do.
void protection(World& w, const SpellCast& cast) {
    std::uint32_t shielded = 0;
    for (const std::size_t i : candidates(w, cast, cast.at, Side::Own, SOLDIERS)) {
        if (shielded >= cast.amount) break;
        Vesker& v = w.veskers[i];
        if (w.tick < v.effects[PROTECTED]) continue;
        v.effects[PROTECTED] = w.tick + cast.duration;
        effect(w, PROTECTION_EFFECT, v.pos, w.tick);
        ++shielded;
    }
}

// Everything a unit carried over from its former kind or owner is reset.
void fresh_unit(Vesker& v) {
    v.hurt = 0;
    // A zero end tick is never ahead of the current tick, so every slot reads as run out, helpful
    // effects as well as harmful ones.
    v.effects = {};
}

void convert_units(World& w, const SpellCast& cast) {
    constexpr std::array<std::string_view, 4> SPECIAL = {
        "VESKER_MEDIC", "VESKER_AXEWARRIOR", "VESKER_BLOWGUNWARRIOR", "VESKER_BACKPACKCATAPULTIST"};
    const Rules& r = *w.rules;
    std::uint32_t converted = 0;
    for (const std::size_t i : candidates(w, cast, cast.at, Side::Enemy, SOLDIERS)) {
        if (converted++ >= cast.amount) break;
        // The soldier leaves its fort while it still belongs to its former owner; the change of
        // player comes after.
        off_duty(w, i);
        Vesker& v = w.veskers[i];
        // The level is read from the rules and held to 1 to 3, the range used to build the medic's
        // name. An axe warrior of level 2 becomes VESKER_MEDIC_02; if the rules lack that name the
        // unit keeps its kind. Kinds outside SPECIAL change only their owner.
        const std::uint8_t level = std::clamp<std::uint8_t>(r.unit_level[v.kind], 1, 3);
        std::uint8_t kind = v.kind;
        const std::string_view name = r.vesker_name(v.kind);
        if (std::any_of(SPECIAL.begin(), SPECIAL.end(),
                        [&](std::string_view s) { return name.starts_with(s); }))
            kind = r.vesker_named("VESKER_MEDIC_0" + std::to_string(level)).value_or(kind);
        v.anim.reset();
        effect(w, CONVERT_EFFECT, v.pos, w.tick);
        v.player = cast.player;
        v.kind = kind;
        fresh_unit(v);
        v.task = task::Idle{};
        v.path.clear();
        v.camouflaged = false;
    }
}

// Turns enemy soldiers into carriers and drops the weapon each one held. The unit kind and race
// are read first, because both the weapon and the dark tribe's case depend on what the soldier was
// before its kind changes.
void disarm(World& w, const SpellCast& cast) {
    const Rules& r = *w.rules;
    std::uint32_t disarmed = 0;
    for (const std::size_t i : candidates(w, cast, cast.at, Side::Enemy, SOLDIERS)) {
        if (disarmed >= cast.amount) break;
        Vesker& v = w.veskers[i];
        const std::uint8_t unit = w.unit_kind_of(i);
        const std::uint8_t race = w.race_of(v.player);
        if (race == DARK_RACE) {
            // The dark tribe's fighters are their weapons: they vanish, and count for nothing.
            if (unit == 2 || unit == 3) {
                v.anim.reset();
                v.visible = false;
                list_dead(w, v.id);
            }
            // Dark units of other kinds are left untouched, and none of the dark tribe uses up the
            // amount.
            continue;
        }
        off_duty(w, i);
        effect(w, DISARM_EFFECT, v.pos, w.tick + DISARM_DELAY);
        v.anim.reset();
        // The sword is the default; unit kind 3 gives a bow, and kind 4 the special weapon of the
        // owner's race, or again a sword for a race without one.
        std::size_t weapon = Rules::DROP_SWORD;
        if (unit == 3) {
            weapon = Rules::DROP_BOW;
        } else if (unit == 4) {
            weapon = race == 1   ? Rules::DROP_BATTLEAXE
                     : race == 2 ? Rules::DROP_BLOWGUN
                     : race == 4 ? Rules::DROP_CATAPULT
                                 : Rules::DROP_SWORD;
        }
        const grid::Pos at = v.pos;
        const std::uint8_t owner = v.player;
        v.kind = r.carrier_kind;
        fresh_unit(v);
        stop_unit(w, i);
        // The weapon falls on the soldier's cell under its owner's name. If the rules name no good
        // for it nothing is dropped, but the soldier still counts as disarmed.
        if (const auto good = r.disarm_goods[weapon]) w.drop_goods(at.x, at.y, *good, 1, owner);
        ++disarmed;
    }
}

// The level a kind name gives after "VESKER_<base>_0": an optional "+", then decimal digits of a value of
// at most 2.
std::optional<std::uint8_t> raisable_level(std::string_view rest) {
    // from_chars accepts no plus sign, so one is removed here; a second one makes the parse fail.
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // The digits must reach the end of the text: "1" and "+2" pass, while "2x" is refused for its
    // tail and "3" because no level lies above it.
    if (ec != std::errc{} || end != rest.data() + rest.size() || value > 2) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

// The kind one level above, when the name follows the soldiers' pattern and the rules know the next name.
std::optional<std::uint8_t> next_level(const Rules& r, std::uint8_t kind) {
    constexpr std::array<std::string_view, 6> BASES = {"SWORDSMAN",  "BOWMAN",         "MEDIC",
                                                       "AXEWARRIOR", "BLOWGUNWARRIOR", "BACKPACKCATAPULTIST"};
    // Works on the name alone: VESKER_BOWMAN_01 matches the prefix VESKER_BOWMAN_0, leaves "1",
    // and asks the rules for VESKER_BOWMAN_02. An unknown next name yields no value.
    const std::string_view name = r.vesker_name(kind);
    for (const std::string_view base : BASES) {
        const std::string prefix = "VESKER_" + std::string(base) + "_0";
        if (name.size() <= prefix.size() || !name.starts_with(prefix)) continue;
        const auto level = raisable_level(name.substr(prefix.size()));
        if (!level) continue;
        return r.vesker_named(prefix + std::to_string(*level + 1));
    }
    return std::nullopt;
}

void level_up(World& w, const SpellCast& cast) {
    std::uint32_t raised = 0;
    for (const std::size_t i : candidates(w, cast, cast.at, Side::Friends, RAISABLE)) {
        if (raised >= cast.amount) break;
        Vesker& v = w.veskers[i];
        const auto kind = next_level(*w.rules, v.kind);
        // A unit that cannot rise is passed over without using the amount, and keeps its wounds
        // and effects.
        if (!kind) continue;
        v.kind = *kind;
        // Rising heals the unit fully, but also ends its running effects, such as a shield.
        fresh_unit(v);
        effect(w, LEVEL_UP_EFFECT, v.pos, w.tick);
        ++raised;
    }
    if (raised > 0) w.sounds.emplace_back(LEVEL_UP_SOUND, cast.at);
}

// Strikes at most one building: the first hostile, finished one outside the dark tribe, in the
// order of the area's cells. Any footprint cell in the area is enough, and cast.amount plays no
// part.
void hammer_blow(World& w, const SpellCast& cast) {
    // (cell, building index) of every footprint cell inside the map, so each area cell finds its buildings
    // in building order.
    std::vector<std::pair<std::size_t, std::size_t>> covers;
    for (std::size_t k = 0; k < w.buildings.size(); ++k) {
        const Building& b = w.buildings[k];
        for (const grid::Offset o : w.rules->footprint(b.race, b.kind)) {
            const std::int64_t x = std::int64_t{b.pos.x} + o.dx, y = std::int64_t{b.pos.y} + o.dy;
            if (w.grid.contains(x, y))
                covers.emplace_back(
                    w.grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)), k);
        }
    }
    // Pairs sort by cell, then by building index, so the lower_bound with index 0 lands on the
    // first building covering a cell.
    std::sort(covers.begin(), covers.end());
    for (const grid::Pos cell : cast.area) {
        const std::size_t c = w.grid.index(cell);
        auto it = std::lower_bound(covers.begin(), covers.end(), std::pair<std::size_t, std::size_t>{c, 0});
        for (; it != covers.end() && it->first == c; ++it) {
            const Building& b = w.buildings[it->second];
            if (b.race == DARK_RACE || !b.done || !w.hostile(cast.player, b.player)) continue;
            // The blow keeps the building's id rather than its index, as it is looked up again
            // only when the delay is over.
            w.spell_blows.emplace_back(w.tick + BLOW_DELAY, b.id, BLOW_DAMAGE);
            effect(w, HAMMER_EFFECT, b.pos, w.tick);
            return;
        }
    }
}

void far_sight(World& w, const SpellCast& cast) {
    // Ticks as configured, without the frame's clamp: 0 or less is a sight already over.
    const std::int64_t ticks = w.rules->magic.race(FAR_SIGHT_RACE).durations[FAR_SIGHT_SPELL];
    // A negative duration is raised to 0 before the unsigned conversion, which would otherwise
    // turn it into a huge end tick.
    w.reveals.emplace_back(w.tick + static_cast<std::uint64_t>(std::max<std::int64_t>(ticks, 0)), cast.at,
                           cast.player);
}

}  // namespace

void effect(World& w, std::uint16_t kind, grid::Pos at, std::uint64_t start, std::uint16_t sound) {
    w.show_effect(kind, sound, at, start);
}

// Keeps the draw from bit 30 up: 0 to 3 ticks for a 32-bit draw. Each call advances the world's
// generator, so moving or dropping a call shifts every later draw.
std::uint64_t delay_r2(World& w) {
    return w.tick + (w.rng.next() >> 30);
}

std::uint64_t delay_r3(World& w) {
    return w.tick + (w.rng.next() >> 29);
}

std::vector<std::size_t> candidates(const World& w, const SpellCast& cast, grid::Pos centre, Side side,
                                    std::uint32_t mask) {
    // The order of this list decides who is affected, since callers stop at the cast's amount; the
    // filter for Side::Own preserves it.
    std::vector<std::size_t> out = w.mark_units(cast.player, centre, cast.radius, side != Side::Enemy, mask);
    if (side == Side::Own)
        std::erase_if(out, [&](std::size_t i) { return w.veskers[i].player != cast.player; });
    return out;
}

// Holds a number per cell rather than a flag, so a cell with several visible units stays taken
// when one of them leaves.
Occupancy::Occupancy(const World& w) : count(w.grid.cells(), 0) {
    for (const Vesker& v : w.veskers)
        if (v.visible && w.grid.contains(v.pos.x, v.pos.y)) ++count[w.grid.index(v.pos)];
}

void Occupancy::move(const World& w, grid::Pos from, grid::Pos to) {
    std::uint16_t& old = count[w.grid.index(from)];
    // A unit that was not counted, such as a hidden one, may leave a cell at 0; without the guard
    // the unsigned count would wrap.
    if (old > 0) --old;
    ++count[w.grid.index(to)];
}

}  // namespace spells

// Race 3 passes the bound of 4 in slots 0, 1 and 3 and has no branch in the others, which matches
// spell_allowed.
void World::spell_effect(const SpellCast& cast) {
    using namespace spells;
    // The spells of the five races by slot; a slot a race lacks does nothing.
    switch (cast.spell) {
        case 0:
            if (cast.race <= 4) gift(*this, cast);
            return;
        case 1:
            if (cast.race <= 4) convert_goods(*this, cast);
            return;
        case 2:
            if (cast.race == 0) fish(*this, cast);
            if (cast.race == 1) spells::animals(*this, cast);
            if (cast.race == 2) faster_crops(*this, cast);
            if (cast.race == 4) fill_stores(*this, cast);
            return;
        case 3:
            if (cast.race <= 4) terrain(*this, cast);
            return;
        case 4:
            if (cast.race == 0) mark(*this, cast, true, SOLDIERS, SHIELD, SHIELD_EFFECT);
            if (cast.race == 1) mark(*this, cast, false, SOLDIERS, FROZEN, FREEZE_EFFECT);
            if (cast.race == 2) teleport(*this, cast);
            if (cast.race == 4) door_guard(*this, cast);
            return;
        case 5:
            if (cast.race == 0) lightning(*this, cast);
            if (cast.race == 1) mark(*this, cast, true, MELEE, BLOODLUST, BLOODLUST_EFFECT);
            if (cast.race == 2) birds(*this, cast);
            if (cast.race == 4) protection(*this, cast);
            return;
        case 6:
            if (cast.race == 0) convert_units(*this, cast);
            if (cast.race == 1) mark(*this, cast, false, SOLDIERS, HALTED, HALT_EFFECT);
            if (cast.race == 2) level_up(*this, cast);
            if (cast.race == 4) disarm(*this, cast);
            return;
        case 7:
            if (cast.race == 0) stone(*this, cast);
            if (cast.race == 1) hammer_blow(*this, cast);
            if (cast.race == 2) stones(*this, cast);
            if (cast.race == 4) far_sight(*this, cast);
            return;
        default:
            return;
    }
}

// Finds the player's own buildings, not an ally's, whose position cell lies in the area; a
// footprint that merely reaches into it does not count, unlike in hammer_blow. The result is in
// building order, so door_guard serves the lowest indexes first.
std::vector<std::size_t> World::spell_buildings(std::uint8_t player, grid::Pos centre,
                                                std::uint32_t radius) const {
    std::vector<std::size_t> cells;
    for (const grid::Pos p : spell_points(centre, radius))
        cells.push_back(grid.index(p));
    std::sort(cells.begin(), cells.end());
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < buildings.size(); ++k) {
        const Building& b = buildings[k];
        if (b.player != player || !grid.contains(b.pos.x, b.pos.y)) continue;
        if (std::binary_search(cells.begin(), cells.end(), grid.index(b.pos))) out.push_back(k);
    }
    return out;
}

// Shows an effect at the centre at once and four staggered copies around it. Copies off the map
// are dropped: at (1,0) only the centre and the one at (4,2), 13 ticks later, remain.
void World::five_effects(std::uint16_t kind, grid::Pos at) {
    struct Copy {
        int dx, dy;
        std::uint64_t delay;
    };
    constexpr std::array<Copy, 5> COPIES{{{0, 0, 0}, {-2, 1, 3}, {-1, -3, 6}, {1, -1, 10}, {3, 2, 13}}};
    for (const Copy& c : COPIES) {
        const std::int64_t x = std::int64_t{at.x} + c.dx, y = std::int64_t{at.y} + c.dy;
        if (grid.contains(x, y))
            spells::effect(*this, kind, {static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)},
                           tick + c.delay);
    }
}

void World::spell_blow_step() {
    std::vector<std::tuple<std::uint64_t, std::uint32_t, std::int32_t>> due, later;
    for (const auto& blow : spell_blows)
        (std::get<0>(blow) <= tick ? due : later).push_back(blow);
    // The waiting blows are stored back before any damage is dealt, and the loop runs over a local
    // list, so changes to spell_blows during the damage cannot disturb it.
    spell_blows = std::move(later);
    // A building that no longer exists when its blow falls due has no index, and the blow is
    // dropped.
    for (const auto& [at, id, damage] : due)
        if (const auto k = building_index(id)) damage_building(*k, damage, false, 0);
}

// Breaks off a fight and sends an idle unit back towards its player's start. The HALTED slot is
// not tested here, so the choice of units lies with the caller.
void World::halted_step(std::size_t vesker) {
    if (veskers[vesker].task.is<task::Fight>()) spells::stop_unit(*this, vesker);
    const Vesker& v = veskers[vesker];
    // A unit just stopped may still have one path entry; it is then left alone until a later check
    // finds the path empty.
    if (!v.task.is<task::Idle>() || !v.path.empty() || v.player >= players.size()) return;
    const grid::Pos start = players[v.player].start;
    // The return starts at distance 5 but aims for within 3, so a unit that has come back is not
    // sent off again at the next check.
    if (grid::distance(v.pos, start) >= spells::HALT_RETURN_DISTANCE)
        move_near(vesker, start.x, start.y, spells::HALT_RETURN_RADIUS);
}

}  // namespace qx::sim
