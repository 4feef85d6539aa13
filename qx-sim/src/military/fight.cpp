// Fights: one step of a unit with the task `Fight`. The blow started earlier lands, the next target is
// chosen, the unit walks towards it or starts its next blow; with nothing left it returns to its post or
// goes on along its route, and an idle shaman carries out its order.

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

using combat::AXE_WARRIOR;
using combat::BOWMAN;
using combat::DARK_RACE;
using combat::MEDIC;
using combat::SABOTEUR;
using combat::SHAMAN;
// Sent to the owner only by the door blow that finds the building not yet alarmed; later blows
// stay silent while the flag is up.
constexpr std::uint16_t BUILDING_ATTACKED = 2448;
// Ticks a unit waits before it searches again when it could not walk to its target.
constexpr std::uint16_t UNREACHABLE_WAIT = 30;
// A blow without a known animation length, and the longest blow.
constexpr std::uint16_t DEFAULT_BLOW_TICKS = 12;
constexpr std::uint16_t MAX_BLOW_TICKS = 31;
// A walk towards a moving target is planned again every this many steps.
constexpr std::size_t REPLAN_STEPS = 2;
constexpr std::uint32_t ENSLAVE_REACH = 3;
// The enslavement and its visible effect both get `tick + 5`, so this one delay keeps them
// together.
constexpr std::uint64_t ENSLAVE_DELAY = 5;

struct EffectKind {
    std::uint16_t kind = 0;
    std::uint16_t sound = 0;
};
constexpr EffectKind CRASH{114, 101};
constexpr EffectKind ENSLAVING{76, 84};
constexpr EffectKind TELEPORT{102, 63};
constexpr EffectKind ROT{101, 59};
constexpr std::uint8_t ROT_SPELL = 2;
constexpr std::uint8_t TELEPORT_SPELL = 7;
// The hall's store slots of the goods a shaman moves there.
constexpr std::size_t HALL_BOARDS = 1;
constexpr std::size_t HALL_IRON = 2;

// The attacker's damage scaled by its player's strength.
std::int32_t strength_blow(const World& w, std::size_t vesker) {
    const Vesker& v = w.veskers[vesker];
    return w.strength_damage(v.player, w.rules->unit_values_of(w.race_of(v.player), v.kind).damage, v.pos);
}

// Both ends count as in reach: with a minimum of 2 and a reach of 6, distance 1 fails while 2 and
// 6 pass.
bool within(std::uint32_t d, const combat::ClassValues& c) {
    return c.minimum <= d && d <= c.reach;
}

void queue_effect(World& w, EffectKind e, grid::Pos at, std::uint64_t start) {
    w.show_effect(e.kind, e.sound, at, start);
}

// Axe warriors and saboteurs damage the building itself, the other classes only its door. Each
// branch tests the position anew, because the blow was started some ticks ago; if the test fails,
// the blow does nothing.
void land_on_building(World& w, std::size_t vesker, std::uint8_t c, std::size_t building) {
    const std::uint8_t player = w.veskers[vesker].player;
    const std::uint32_t id = w.buildings[building].id;
    if (c == AXE_WARRIOR) {
        if (w.siege_in_reach(vesker, id, AXE_SIEGE)) w.siege_hit(building, strength_blow(w, vesker), player);
        return;
    }
    if (c == SABOTEUR) {
        const Vesker& v = w.veskers[vesker];
        const std::vector<grid::Pos> places = w.builder_places(w.buildings[building]);
        if (std::find(places.begin(), places.end(), v.pos) == places.end() ||
            !w.siege_ok(vesker, building, false))
            return;
        // A saboteur's damage is taken straight from the rules, not through `strength_blow`, so
        // the player's strength does not change it.
        const UnitValues values = w.rules->unit_values_of(w.race_of(v.player), v.kind);
        // Drawn only after the place and siege tests have passed, so a refused blow takes no
        // number here. The shift leaves 0 to 65,535 of a 32-bit draw to compare with the
        // threshold; a miss ends the blow without damage.
        if ((w.rng.next() >> 16) < combat::hit_threshold(values.misc))
            w.siege_hit(building, values.damage, player);
        return;
    }
    const auto door = w.door_target(vesker, building);
    if (!door || grid::distance(w.veskers[vesker].pos, *door) != 1) return;
    // Door points are kept in 8 bits, so the blow is brought into 1 to 255; even the weakest
    // attacker takes off one point.
    const auto blow = static_cast<std::uint8_t>(std::clamp(strength_blow(w, vesker), 1, 255));
    Building& b = w.buildings[building];
    // Must be read before the flag is raised, or the owner would never get the message.
    const bool was_alarmed = b.fort.alarmed;
    b.fort.alarmed = true;
    // Comparing first keeps the 8-bit subtraction below from wrapping: a blow of 30 against 20
    // points brings the door down, against 200 it leaves 170.
    if (blow >= b.fort.door_hp) {
        b.fort.door_hp = 0;
        b.fort.door = Door::Down;
        const BuildingRule* rule = w.rules->building(b.race, b.kind);
        if (rule && rule->door_patch && *rule->door_patch < b.patches.size())
            b.patches[*rule->door_patch] = patch_state::Hidden{};
    } else {
        b.fort.door_hp = static_cast<std::uint8_t>(b.fort.door_hp - blow);
    }
    if (!was_alarmed) w.message(b.player, BUILDING_ATTACKED, b.pos);
}

// Passengers aboard die with the manakopter, those boarding stay behind.
void shoot_down(World& w, std::size_t manakopter) {
    // A copy, since the element is erased next while its id and position are still needed for the
    // passengers and the crash.
    const Manakopter copter = w.manakopters[manakopter];
    w.manakopters.erase(w.manakopters.begin() + static_cast<std::ptrdiff_t>(manakopter));
    for (Vesker& v : w.veskers.all()) {
        if (const auto* a = std::get_if<task::Aboard>(&v.task); a && a->ferry == copter.id) {
            // The test keeps a passenger already counted as dead from being listed twice.
            if (!w.is_dead(v.id)) w.dead.push_back(v.id);
        } else if (const auto* b = std::get_if<task::Board>(&v.task); b && b->ferry == copter.id) {
            v.task = task::Idle{};
        }
    }
    queue_effect(w, CRASH, copter.pos, w.tick);
}

// `target` is only an id and is looked up afresh when the blow lands, as it may have moved or
// vanished since `start_blow`. The cases are tried in a fixed order: building, patient,
// enslavement, vehicle, manakopter, unit. Each tests its conditions again, and a failed test ends
// the blow quietly.
void land_blow(World& w, std::size_t vesker, std::uint8_t c, std::uint32_t target) {
    const combat::ClassValues values = combat::class_values(c);
    const std::uint8_t player = w.veskers[vesker].player;
    if (const auto b = w.building_index(target)) {
        land_on_building(w, vesker, c, *b);
        return;
    }
    const auto t = w.vesker_index(target);
    if (t && w.cure_ok(vesker, *t)) {
        w.cure(vesker, target);
        return;
    }
    if (c == SHAMAN) {
        Vesker& shaman = w.veskers[vesker];
        if (!t || !w.mana_to_enslave(vesker)) return;
        const grid::Pos at = w.veskers[*t].pos;
        // Too far away by now: the attempt ends before any mana is booked.
        if (grid::distance(shaman.pos, at) > ENSLAVE_REACH) return;
        const std::uint16_t cost = std::max<std::uint16_t>(w.rules->enslave_cost, 1);
        // Added in 32 bits and stopped at 65,535: 65,530 plus 10 would otherwise wrap to 4.
        shaman.spent =
            static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t{shaman.spent} + cost, 0xFFFF));
        // The mana is booked at once, while this entry bears a tick 5 later. Target and shaman are
        // stored by id, since an index need not stay valid that long.
        w.enslavements.emplace_back(w.tick + ENSLAVE_DELAY, target, shaman.id, shaman.player);
        queue_effect(w, ENSLAVING, at, w.tick + ENSLAVE_DELAY);
        return;
    }
    const grid::Pos from = w.veskers[vesker].pos;
    if (const auto k = w.vehicle_index(target)) {
        if (combat::searching(c) && within(grid::distance(from, w.vehicles[*k].pos), values) &&
            w.vehicle_target_ok(vesker, *k))
            w.damage_vehicle(player, *k, strength_blow(w, vesker));
        return;
    }
    if (const auto m = w.manakopter_index(target)) {
        const Manakopter& copter = w.manakopters[*m];
        if (c != BOWMAN || copter.hp == 0 || !w.hostile(player, copter.player) ||
            !within(grid::distance(from, copter.pos), values))
            return;
        // Armour cannot swallow a hit whole: strength 5 against armour 8 gives -3, which is raised
        // to 1. The signed type lets the difference go below zero first.
        const std::int64_t hit =
            std::max<std::int64_t>(1, std::int64_t{strength_blow(w, vesker)} - w.rules->manakopter_armor);
        // A hit equal to the points left already brings the manakopter down: 39 against 40 leaves
        // 1, 40 goes on to `shoot_down`.
        if (hit < copter.hp) {
            w.manakopters[*m].hp = static_cast<std::uint16_t>(copter.hp - hit);
            return;
        }
        // `copter` refers into the list from which this call erases, so neither it nor `m` may be
        // used afterwards.
        shoot_down(w, *m);
        return;
    }
    if (!t || !combat::searching(c) || !within(grid::distance(from, w.veskers[*t].pos), values) ||
        !w.target_ok(vesker, *t).ok)
        return;
    w.deal_damage(player, *t, w.unit_blow(vesker));
}

// Only prepares the blow: the unit turns and gets an animation and a timer; `land_blow` does the
// damage once the timer has run down. The unit must have the task `Fight`, or `std::get` throws.
void start_blow(World& w, std::size_t vesker, std::uint8_t c, std::uint32_t target) {
    Vesker& v = w.veskers[vesker];
    // Copied out because the task is replaced as a whole at the end and the post has to be carried
    // into the new one.
    const grid::Pos guard = std::get<task::Fight>(v.task).guard;
    std::optional<grid::Pos> cell;
    std::optional<std::size_t> patient;
    if (const auto k = w.vehicle_index(target)) {
        cell = w.vehicles[*k].pos;
    } else if (const auto m = w.manakopter_index(target)) {
        cell = w.manakopters[*m].pos;
    } else if (const auto t = w.vesker_index(target)) {
        cell = w.veskers[*t].pos;
        patient = t;
    } else if (const auto b = w.building_index(target)) {
        const Building& building = w.buildings[*b];
        // Those who damage the building face its position, the others the door they strike.
        if (c == AXE_WARRIOR || c == SABOTEUR) {
            cell = building.pos;
        } else {
            cell = w.door_cell(*b);
        }
    }
    if (cell && *cell != v.pos)
        if (const auto dir = combat::direction(v.pos, *cell)) v.dir = *dir;

    const std::uint8_t race = w.race_of(v.player);
    // The first match wins. A medic heals only a patient that may be cured now, and a ranged class
    // without a shooting animation falls through to the fighting one. If nothing is found, the
    // default length applies.
    std::optional<std::uint16_t> anim;
    if (c == MEDIC && patient && w.cure_ok(vesker, *patient))
        anim = Rules::anim_of(w.rules->heal_anims, race, v.kind);
    else if (c == SHAMAN)
        anim = w.rules->enslave_anim;
    else if (c == SABOTEUR)
        anim = w.rules->sabotage_anim;
    else if (combat::ranged(c) && Rules::anim_of(w.rules->shoot_anims, race, v.kind))
        anim = Rules::anim_of(w.rules->shoot_anims, race, v.kind);
    else
        anim = Rules::anim_of(w.rules->fight_anims, race, v.kind);
    // `fight_tick` counts down to 1 and lands the blow on the next call, so a timer of 12 lands on
    // the twelfth call. Animation lengths are clamped: 0 becomes 1, and 40 becomes 31.
    std::uint16_t timer = DEFAULT_BLOW_TICKS;
    if (anim)
        if (const auto length = w.rules->anim_length(race, *anim))
            timer = std::clamp<std::uint16_t>(*length, 1, MAX_BLOW_TICKS);

    Vesker& u = w.veskers[vesker];
    u.anim = anim;
    u.anim_ticks = 0;
    // `striking` tells a running blow from a mere wait; without it the timer would run out and
    // nothing would land.
    u.task = task::Fight{.guard = guard, .target = target, .timer = timer, .striking = true};
    if (const std::uint8_t kind = w.unit_kind_of(vesker); kind >= 2 && kind <= 5) w.last_blow = w.tick;
}

// Carries out one order: unreserved goods on the ordered cell are teleported, otherwise the crops
// around it rot.
void shaman_order(World& w, std::size_t vesker) {
    const Rules& r = *w.rules;
    const Vesker& v = w.veskers[vesker];
    // With the mana used up the order is kept for a later call. Any mana left is enough to start,
    // even less than the spell costs.
    if (!v.order_at || v.spent >= r.shaman_mana) return;
    const grid::Pos at = *v.order_at;
    const std::uint8_t player = v.player;
    std::uint16_t cost = r.rot_cost;
    std::uint8_t spell = ROT_SPELL;
    const auto found = std::find_if(w.stacks.begin(), w.stacks.end(),
                                    [&](const Stack& s) { return s.pos == at && s.reserved < s.amount; });
    if (found != w.stacks.end()) {
        cost = r.teleport_cost;
        spell = TELEPORT_SPELL;
        queue_effect(w, TELEPORT, at, w.tick);
        const auto k = static_cast<std::size_t>(found - w.stacks.begin());
        const StackRef stack = w.stacks[k];
        const std::uint8_t good = stack.good;
        // Reserved pieces stay: of 8 with 3 reserved, 5 are moved. Good and number are read before
        // the stack may be erased.
        const auto moved = static_cast<std::uint8_t>(stack.amount - stack.reserved);
        stack.amount = stack.reserved;
        if (stack.amount == 0) w.stacks.erase(k);
        // The player's first finished hall takes the goods. The pieces leave the stack and the
        // mana is spent even if no hall stores them.
        const auto hall = std::find_if(w.buildings.begin(), w.buildings.end(), [&](const Building& b) {
            return b.player == player && b.done && r.manakopter_hall_kind &&
                   b.kind == *r.manakopter_hall_kind;
        });
        if (hall != w.buildings.end()) {
            const auto h = static_cast<std::size_t>(hall - w.buildings.begin());
            w.ensure_dark(h);
            if (auto* house =
                    w.buildings[h].dark ? std::get_if<dark_house::Hall>(&*w.buildings[h].dark) : nullptr) {
                std::optional<std::size_t> slot;
                if (r.iron_bar_good && good == *r.iron_bar_good) slot = HALL_IRON;
                // The founding kit's first good is the board.
                if (r.founding_goods[0] && good == *r.founding_goods[0]) slot = HALL_BOARDS;
                if (slot) {
                    std::uint8_t& store = house->hall.stock[*slot];
                    store = static_cast<std::uint8_t>(std::min(255, store + moved));
                }
            }
        }
    } else {
        queue_effect(w, ROT, at, w.tick);
        for (const grid::Pos p : w.spell_points(at, r.rot_radius)) {
            const std::size_t i = w.grid.index(p);
            if (!r.cut_crop[w.grid.object[i]]) continue;
            w.set_object(p.x, p.y, 0);
            w.growth[i] = 0;
        }
    }
    Vesker& shaman = w.veskers[vesker];
    // The last spell may cost less than its price: with 95 of 100 spent, a cost of 20 ends at 100.
    shaman.spent = static_cast<std::uint16_t>(
        std::min<std::uint32_t>(std::uint32_t{shaman.spent} + cost, r.shaman_mana));
    shaman.order_at.reset();
    w.target_effect(DARK_RACE, spell, at);
}

// A unit with a route that is within one cell of its post takes the next leg; the others walk back
// first. If the way back is blocked, a unit with a route goes on along it instead of stopping.
void no_target(World& w, std::size_t vesker, std::uint8_t c) {
    const Vesker& v = w.veskers[vesker];
    const grid::Pos guard = std::get<task::Fight>(v.task).guard;
    if (v.route && grid::distance(v.pos, guard) <= 1) {
        w.advance_vesker_route(vesker);
        return;
    }
    if (v.pos != guard) {
        if (w.move_vesker(vesker, guard.x, guard.y)) {
            // The task stays `Fight` on the way back, so `fight_tick` still handles the unit.
            w.veskers[vesker].task = task::Fight{.guard = guard};
            return;
        }
        if (w.veskers[vesker].route) {
            w.advance_vesker_route(vesker);
            return;
        }
    }
    // Reached only without a route, either on the post itself or when no way leads there.
    w.veskers[vesker].task = task::Idle{};
    if (c == SHAMAN) shaman_order(w, vesker);
}

void walk_to_target(World& w, std::size_t vesker, std::uint8_t c, grid::Pos guard, std::uint32_t target) {
    bool walking = false;
    if (const auto b = w.building_index(target); b && (c == AXE_WARRIOR || c == SABOTEUR)) {
        const auto place = w.siege_place(vesker, *b, c == SABOTEUR ? SABOTEUR_SIEGE : AXE_SIEGE);
        walking = place && w.move_vesker(vesker, place->x, place->y);
    } else if (const auto cell = w.target_pos(vesker, target)) {
        walking = w.move_near(vesker, cell->x, cell->y, combat::class_values(c).approach);
        // Only this branch shortens the path; the siege walk above keeps its whole length, since a
        // building does not move.
        if (walking && w.veskers[vesker].path.size() > REPLAN_STEPS)
            w.veskers[vesker].path.resize(REPLAN_STEPS);
    }
    // On failure the target is dropped and the timer alone holds the unit, so it does not try for
    // a path on every tick.
    w.veskers[vesker].task = walking ? task::Fight{.guard = guard, .target = target}
                                     : task::Fight{.guard = guard, .timer = UNREACHABLE_WAIT};
}

void follow_search(World& w, std::size_t vesker, std::uint8_t c, grid::Pos guard, const EnemySearch& found) {
    switch (found.kind) {
        case EnemySearch::Kind::InReach:
            start_blow(w, vesker, c, found.id);
            return;
        case EnemySearch::Kind::Approach:
            walk_to_target(w, vesker, c, guard, found.id);
            return;
        case EnemySearch::Kind::None:
            no_target(w, vesker, c);
            return;
    }
}

// The present target comes before a new search, so a unit does not swap enemies between blows
// while it can still hit the old one. Saboteurs are the exception and search each time.
void fight_decision(World& w, std::size_t vesker, std::uint8_t c, const task::Fight& fight) {
    const combat::ClassValues values = combat::class_values(c);
    if (c == SABOTEUR) {
        follow_search(w, vesker, c, fight.guard, w.siege_target(vesker, SABOTEUR_SIEGE));
        return;
    }
    const std::uint32_t t = fight.target;
    if (c == AXE_WARRIOR && w.building_index(t) && w.siege_in_reach(vesker, t, AXE_SIEGE)) {
        start_blow(w, vesker, c, t);
        return;
    }
    const auto cell = w.target_pos(vesker, t);
    const auto patient = w.vesker_index(t);
    const bool healing = patient && w.cure_ok(vesker, *patient);
    if (cell) {
        const std::uint32_t d = grid::distance(w.veskers[vesker].pos, *cell);
        // A patient is treated from distance 1 or 2, whatever reach the class has. One that is
        // curable but farther away is never struck; the search decides instead.
        if ((healing && (d == 1 || d == 2)) || (!healing && combat::searching(c) && within(d, values))) {
            start_blow(w, vesker, c, t);
            return;
        }
    }
    follow_search(w, vesker, c, fight.guard, w.next_target(vesker));
}

}  // namespace

void World::fight_tick(std::size_t vesker) {
    Vesker& v = veskers.at(vesker);
    v.walk_only = false;
    auto* fight = std::get_if<task::Fight>(&v.task);
    if (!fight) return;
    if (fight->timer >= 2) {
        --fight->timer;
        return;
    }
    // Copied because the calls below may replace the task, which would leave `fight` pointing at a
    // value that is gone.
    const task::Fight now = *fight;
    const std::uint8_t c = fight_class_of(vesker);
    if (now.striking) {
        v.effects[4] = 0;
        land_blow(*this, vesker, c, now.target);
    }
    // Must come before the decision: `start_blow` may set the next animation in this same tick,
    // and a later reset would wipe it.
    veskers[vesker].anim.reset();
    fight_decision(*this, vesker, c, now);
}

// Row 16: after the grid rebuild the medics regain their healings, then one pass over all units.
void World::tick_fights() {
    regain_healings();
    // Only thieves and saboteurs hide, and a unit looks for a target only on every 30th tick (by its id):
    // the steps are called only for the units they may change. Kind 0 names no thief: the rules give it
    // when the catalog has none, and it is the kind of the free veskers.
    constexpr std::uint64_t CHECK_PERIOD = 30;
    const Rules& r = *rules;
    const std::uint8_t thief = r.thief_kind;
    const std::optional<std::uint8_t> saboteur = r.saboteur_kind;
    // Read-only look at each unit: write access only where a step has work.
    for (std::size_t i = 0; i < veskers.size(); ++i) {
        const std::uint8_t kind = veskers.raw(i).kind;
        // If the rules name no saboteur, the empty optional equals no kind, so it needs no test of
        // its own.
        if ((thief != 0 && kind == thief) || kind == saboteur) camouflage_step(i);
        // Fetched after the camouflage step, so `visible` is what that step left.
        const Vesker& v = veskers.raw(i);
        // The id spreads the searches over the period: unit 7 is checked on ticks 23, 53 and 83.
        if ((tick + v.id) % CHECK_PERIOD == 0 && v.visible) target_check(i);
    }
}

}  // namespace qx::sim
