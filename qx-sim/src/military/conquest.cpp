// The conquest of forts: the door and its guard, the capture of a fort whose door is down and whose garrison
// cannot come out, the shots of its bowmen, and the arrival of the capturing soldier.

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// Hit points of a whole door, given both when it is reset and when it is locked behind a capturer.
constexpr std::uint8_t DOOR_STRENGTH = 50;
constexpr std::uint16_t CONQUERED = 2462;
// A guard goes back in this many ticks after it came out, last struck or was last hit.
constexpr std::uint64_t GUARD_RETURN = 45;
// A blow without an animation, and the longest blow.
constexpr std::uint16_t PLAIN_BLOW = 12;
constexpr std::uint16_t LONGEST_BLOW = 31;
// The capture search covers the door cell and the three rings around it.
constexpr std::size_t CAPTURE_CELLS = 37;
// One door cell and rings of 6, 12 and 18 cells make the 37 of CAPTURE_CELLS, so the two constants
// must change together.
constexpr std::uint32_t CAPTURE_REACH = 3;
// Fort bowmen shoot below this distance.
constexpr std::uint32_t SHOT_RANGE = 20;
// The three bonuses are added to the soldier's own damage in tower_hit, before the player's
// strength scales the sum.
constexpr std::uint32_t GUARD_BONUS = 0;
constexpr std::uint32_t SHOT_BONUS = 2;
constexpr std::uint32_t DOOR_BONUS = 4;
// These are unit kinds, as unit_kind_of returns them, not the fight classes such as
// combat::SWORDSMAN.
constexpr std::uint8_t SWORDSMAN_KIND = 2;
constexpr std::uint8_t BOWMAN_KIND = 3;

// Changes nothing when the building has no rule, the rule names no door patch, or the patch number
// lies outside the building's list.
void rest_door_patch(World& w, std::size_t building) {
    Building& b = w.buildings[building];
    const BuildingRule* rule = w.rules->building(b.race, b.kind);
    if (rule && rule->door_patch && *rule->door_patch < b.patches.size())
        b.patches[*rule->door_patch] = patch_state::Resting{};
}

// 0 to 3 from the generator's top two bits.
std::uint16_t draw_quarter(World& w) {
    // The generator is shared with the rest of the world, so an added, dropped or moved draw
    // changes the results of later ones.
    return static_cast<std::uint16_t>(w.rng.next() >> 30);
}

// The door cell's neighbours a guard looks out to, in order, and the facing towards each.
constexpr std::array<std::tuple<int, int, grid::Dir>, 5> LOOKOUTS{{{0, -1, grid::Dir::NorthEast},
                                                                   {-1, -1, grid::Dir::NorthWest},
                                                                   {-1, 0, grid::Dir::West},
                                                                   {0, 1, grid::Dir::SouthWest},
                                                                   {1, 1, grid::Dir::SouthEast}}};

bool open_cell(const World& w, grid::Pos at, int dx, int dy) {
    // Signed 64-bit sums let a step west from x = 0 give -1, which contains refuses; the cast back
    // to 16 bits happens only after that test.
    const std::int64_t x = std::int64_t{at.x} + dx, y = std::int64_t{at.y} + dy;
    return w.grid.contains(x, y) &&
           !w.blocked[w.grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y))];
}

grid::Dir guard_facing(const World& w, grid::Pos door) {
    for (const auto& [dx, dy, dir] : LOOKOUTS)
        if (open_cell(w, door, dx, dy)) return dir;
    // East, the one neighbour missing from the list, is tried last; a guard hemmed in on all sides
    // faces south-west.
    return open_cell(w, door, 1, 0) ? grid::Dir::East : grid::Dir::SouthWest;
}

// The garrison soldier that comes out as a guard: the last swordsman in place order, else the last bowman.
std::optional<std::size_t> call_guard(const World& w, std::size_t building) {
    const Building& b = w.buildings[building];
    // The kind is the outer loop, so a bowman is called only if no place yields a swordsman. With
    // places holding bowman A, swordsman B, swordsman C and an empty one (0), C comes out.
    for (const std::uint8_t kind : {SWORDSMAN_KIND, BOWMAN_KIND})
        for (std::size_t k = b.places.size(); k-- > 0;) {
            const auto v = b.places[k] != 0 ? w.vesker_index(b.places[k]) : std::nullopt;
            if (!v || w.unit_kind_of(*v) != kind) continue;
            // Holding a place is not enough: the soldier must be on garrison duty in this very
            // building.
            const auto* g = std::get_if<task::Garrison>(&w.veskers[*v].task);
            if (g && g->building == b.id) return v;
        }
    return std::nullopt;
}

// The enemy soldier that walks in through a broken door: on the first cell of the spiral around the door
// that holds candidates, the lowest id.
std::optional<std::size_t> find_capturer(const World& w, std::size_t building, grid::Pos door) {
    const Building& b = w.buildings[building];
    std::vector<std::size_t> candidates;
    // Candidates are gathered once, and the spiral then looks among those few instead of searching
    // the units again for each cell.
    w.units.for_each_near(door, CAPTURE_REACH, [&](std::uint32_t i) {
        if (i >= w.veskers.size()) return;
        const Vesker& v = w.veskers[i];
        const std::uint8_t kind = w.unit_kind_of(i);
        // Only idle or fighting soldiers with empty hands qualify, so nobody is pulled away from
        // another task such as a walk to a different fort.
        if (!v.visible || !w.hostile(v.player, b.player) || (kind != SWORDSMAN_KIND && kind != BOWMAN_KIND) ||
            !(v.task.is<task::Idle>() || v.task.is<task::Fight>()) || v.carrying || v.camouflaged ||
            w.is_dead(v.id))
            return;
        candidates.push_back(i);
    });
    if (candidates.empty()) return std::nullopt;
    const auto steps = w.spiral_in_force();
    // The spiral in force may hold fewer steps than the capture search wants, hence the smaller of
    // the two.
    for (std::size_t s = 0; s < std::min(steps.size(), CAPTURE_CELLS); ++s) {
        const std::int64_t x = std::int64_t{door.x} + steps[s].dx, y = std::int64_t{door.y} + steps[s].dy;
        if (!w.grid.contains(x, y)) continue;
        std::optional<std::size_t> found;
        for (const std::size_t i : candidates)
            if (w.veskers[i].pos.x == x && w.veskers[i].pos.y == y &&
                (!found || w.veskers[i].id < w.veskers[*found].id))
                found = i;
        if (found) return found;
    }
    return std::nullopt;
}

// One tick of the guard at the door.
void guard_tick(World& w, std::size_t building, std::size_t guard) {
    const std::uint8_t player = w.buildings[building].player;
    const std::uint32_t home = w.buildings[building].id;
    // This is a copy, so the countdown below has to write to the unit's own task.
    auto duty = std::get<task::Guard>(w.veskers[guard].task);
    // A timer of 3 is counted down to 2, then to 1, and the third tick acts; 0 and 1 both act at
    // once. A duty set with d ticks, d at least 1, is thus over d ticks later.
    if (duty.timer >= 2) {
        --std::get<task::Guard>(w.veskers[guard].task).timer;
        return;
    }
    // The blow lands when its time is up, not when it starts, so the target is tested again: it
    // may have died, moved off or left the defended land meanwhile.
    if (duty.striking)
        if (const auto t = w.vesker_index(duty.target);
            t && w.next_to_enemy(player, w.veskers[guard].pos, *t)) {
            w.tower_hit(guard, *t, w.buildings[building].pos.x, w.buildings[building].pos.y, GUARD_BONUS);
            w.buildings[building].fort.guard_since = w.tick;
        }
    w.veskers[guard].anim.reset();
    // Starts the next blow: the timer is the blow's length, and the wound follows when the timer
    // has run out.
    if (const auto foe = w.enemy_next_to(player, w.veskers[guard].pos)) {
        const std::uint16_t d = w.blow(guard, *foe, false);
        w.veskers[guard].task = task::Guard{home, w.veskers[*foe].id, d, true};
        return;
    }
    // Tested only when the timer has run out and no enemy is near. With guard_since at 1000 the
    // guard goes in from tick 1045, and by 1048 at the latest, since the waits below last 1 to 4
    // ticks.
    if (w.tick >= w.buildings[building].fort.guard_since + GUARD_RETURN) {
        Vesker& g = w.veskers[guard];
        g.task = task::Garrison{home};
        g.pos = w.buildings[building].pos;
        g.path.clear();
        g.anim.reset();
        w.face_slot(guard, building);
        // Clearing the guard and raising the door belong together: a door left down would send the
        // next soldier out on the following tick.
        w.buildings[building].fort.guard = 0;
        w.reset_door(building);
        return;
    }
    const auto wait = static_cast<std::uint16_t>(4 - draw_quarter(w));
    w.veskers[guard].task = task::Guard{home, 0, wait, false};
}

// The door is down and no guard is out: a garrison soldier comes out, or an enemy walks in.
void door_down(World& w, std::size_t building) {
    // An earlier guard may have died or taken up another task; its id must not linger here.
    w.buildings[building].fort.guard = 0;
    const auto door = w.door_cell(building);
    // Defence comes first: an enemy can walk in only when no garrison soldier can be called.
    if (const auto guard = call_guard(w, building)) {
        if (!door) return;
        Vesker& g = w.veskers[*guard];
        // A timer of 0 lets the guard look for an enemy on its first turn. The building's places
        // are left untouched, so it still has its own to return to.
        g.task = task::Guard{w.buildings[building].id, 0, 0, false};
        g.pos = *door;
        g.path.clear();
        g.progress = 0;
        g.visible = true;
        g.anim.reset();
        g.dir = guard_facing(w, *door);
        w.buildings[building].fort.guard = g.id;
        w.buildings[building].fort.guard_since = w.tick;
        return;
    }
    const auto capturer = door ? find_capturer(w, building, *door) : std::nullopt;
    // With neither defender nor capturer the door is whole again at once, and attackers must break
    // it down anew.
    if (!capturer) {
        w.reset_door(building);
        return;
    }
    // Whoever the old owner had called turns back; the capturer is the only one coming.
    const std::uint32_t home = w.buildings[building].id;
    for (Vesker& v : w.veskers.all())
        if (const auto* go = std::get_if<task::GoGarrison>(&v.task); go && go->building == home) {
            v.task = task::Idle{};
            if (v.path.size() > 1) v.path.resize(1);
        }
    Building& b = w.buildings[building];
    // The old owner's count and wishes are cleared before the capturer is called, so that they
    // play no part in the call.
    b.soldiers_incoming = 0;
    b.garrison_target = {0, 0};
    b.garrison_set = false;
    // The capturer may be in the middle of a fight; that task and its animation end before it is
    // called in.
    w.veskers[*capturer].anim.reset();
    w.veskers[*capturer].task = task::Idle{};
    if (!w.call_soldier(*capturer, building)) {
        w.reset_door(building);
        return;
    }
    // Locked while the capturer walks in; the door shows whole again.
    Fort& fort = w.buildings[building].fort;
    // A locked door is no target for door_target, which wants it up, and capture_check skips
    // door_down for it, so no second capturer is sent.
    fort.door = Door::Locked;
    fort.door_hp = DOOR_STRENGTH;
    rest_door_patch(w, building);
}

}  // namespace

// ---- door and targets ----

bool World::is_fort(std::size_t building) const {
    const Building& b = buildings.at(building);
    // Asked of every building every tick: the rule only for finished ones.
    if (!b.done) return false;
    const BuildingRule* rule = rules->building(b.race, b.kind);
    return rule && rule->conquerable && !rule->garrison_places.empty();
}

// Leaves fort.guard alone: a caller that ends a guard's duty clears it itself.
void World::reset_door(std::size_t building) {
    Building& b = buildings.at(building);
    b.fort.door = Door::Up;
    b.fort.door_hp = DOOR_STRENGTH;
    b.fort.alarmed = false;
    rest_door_patch(*this, building);
}

std::optional<grid::Pos> World::door_target(std::size_t attacker, std::size_t building) const {
    const Building& b = buildings.at(building);
    const Vesker& a = veskers.at(attacker);
    // Only a standing door can be attacked; one that is down or locked is left to the fort step.
    // The rule look-up in is_fort comes after the cheaper tests, and at tick door_safe_until
    // itself the door can be attacked again.
    if (fight_class_of(attacker) != combat::SWORDSMAN || b.fort.door != Door::Up ||
        !hostile(a.player, b.player) || !is_fort(building) || tick < b.door_safe_until)
        return std::nullopt;
    return door_cell(building);
}

bool World::tower_target_ok(std::uint8_t player, std::size_t vesker) const {
    if (vesker >= veskers.size()) return false;
    const Vesker& v = veskers[vesker];
    // Units of kind 0 are never struck from a fort, and those already listed as dead draw no
    // further blows although they are still in the table.
    return v.visible && !v.task.is<task::Garrison>() && hostile(player, v.player) && !v.camouflaged &&
           !is_dead(v.id) && unit_kind_of(vesker) != 0;
}

bool World::next_to_enemy(std::uint8_t player, grid::Pos cell, std::size_t vesker) const {
    if (vesker >= veskers.size()) return false;
    const grid::Pos at = veskers[vesker].pos;
    // The distance must be exactly 1, so an enemy standing on the cell itself does not count. The
    // grid test has to precede the index into territory and blocked below.
    if (grid::distance(at, cell) != 1 || !tower_target_ok(player, vesker) || !grid.contains(at.x, at.y))
        return false;
    const std::size_t c = grid.index(at);
    const std::uint8_t owner = territory[c];
    // A fort strikes only on its own side's land or on nobody's.
    const bool defended =
        owner == NOBODY || owner == player ||
        (owner < players.size() && player < players.size() && players[owner].team == players[player].team);
    return defended && !blocked[c];
}

std::optional<std::size_t> World::enemy_next_to(std::uint8_t player, grid::Pos cell) const {
    std::vector<std::size_t> candidates;
    units.for_each_near(cell, 1, [&](std::uint32_t i) {
        if (next_to_enemy(player, cell, i)) candidates.push_back(i);
    });
    if (candidates.empty()) return std::nullopt;
    // The order of grid::DIRS decides between neighbouring cells; the lowest id decides only
    // between enemies on the same cell.
    for (const grid::Dir d : grid::DIRS) {
        const grid::Offset o = grid::offset(d);
        const std::int64_t x = std::int64_t{cell.x} + o.dx, y = std::int64_t{cell.y} + o.dy;
        if (!grid.contains(x, y)) continue;
        std::optional<std::size_t> found;
        for (const std::size_t i : candidates)
            if (veskers[i].pos.x == x && veskers[i].pos.y == y &&
                (!found || veskers[i].id < veskers[*found].id))
                found = i;
        if (found) return found;
    }
    return std::nullopt;
}

// Turns the attacker, starts its animation and returns the blow's length, but does no damage. The
// caller applies the hit: tower_shots at once, guard_tick when the returned ticks have passed.
std::uint16_t World::blow(std::size_t attacker, std::size_t target, bool shooting) {
    Vesker& a = veskers.at(attacker);
    const std::uint8_t race = race_of(a.player);
    std::optional<std::uint16_t> anim;
    if (shooting) anim = Rules::anim_of(rules->shoot_anims, race, a.kind);
    // A shooter without a shooting animation falls back to its fighting one; with neither, or with
    // no known length, the blow takes PLAIN_BLOW ticks.
    if (!anim) anim = Rules::anim_of(rules->fight_anims, race, a.kind);
    std::uint16_t ticks = PLAIN_BLOW;
    if (anim && race < rules->anim_lengths.size() && *anim < rules->anim_lengths[race].size()) {
        // A length of 0 still makes a blow of one tick.
        const std::uint16_t length = rules->anim_lengths[race][*anim];
        ticks = std::clamp<std::uint16_t>(length, 1, LONGEST_BLOW);
    }
    const grid::Pos to = veskers.at(target).pos;
    // Two units on one cell have no direction between them, so the attacker keeps its facing.
    if (to != a.pos)
        if (const auto dir = combat::direction(a.pos, to)) a.dir = *dir;
    a.anim = anim;
    a.anim_ticks = 0;
    return ticks;
}

void World::tower_hit(std::size_t attacker, std::size_t target, std::uint16_t x, std::uint16_t y,
                      std::uint32_t bonus) {
    const Vesker& a = veskers.at(attacker);
    const std::int64_t base = rules->unit_values_of(race_of(a.player), a.kind).damage;
    // The land is judged at x and y, where callers pass the fort's position, not the soldier's.
    // Damage 10 with bonus 2 at strength 128 gives (12 * 128 + 127) / 256 = 6; on the team's own
    // land the strength rises to 256 and the result is 12.
    deal_damage(a.player, target, strength_damage(a.player, base + bonus, grid::Pos{x, y}));
}

// ---- the fort step ----

void World::capture_check() {
    // Each fort is settled in a fixed order: first the state of its door, then the guard or the
    // broken door, and last the shots of its bowmen.
    for (std::size_t b = 0; b < buildings.size(); ++b) {
        if (!is_fort(b)) continue;
        Fort& fort = buildings[b].fort;
        // A fort met for the first time has no door yet and gets a whole one here, before anything
        // below reads its state.
        if (fort.door == Door::None) reset_door(b);
        if (fort.door == Door::Locked) {
            // The door stays locked while an enemy is still walking in.
            const Building& home = buildings[b];
            const auto& table = std::as_const(veskers);
            const bool coming = std::any_of(table.begin(), table.end(), [&](const Vesker& v) {
                const auto* go = std::get_if<task::GoGarrison>(&v.task);
                // The owner's own soldiers on their way do not keep the door locked. Once the
                // capturer has arrived, died or turned to another task, the door goes back to
                // normal.
                return go && go->building == home.id && v.player != home.player;
            });
            if (!coming) reset_door(b);
        }
        const auto guard = fort.guard != 0 ? vesker_index(fort.guard) : std::nullopt;
        const auto* duty = guard ? std::get_if<task::Guard>(&std::as_const(veskers)[*guard].task) : nullptr;
        // The stored id alone proves nothing: the unit must still exist and be on guard for this
        // building. If the guard has fallen, the door is still down and door_down sends the next
        // soldier in the same tick.
        if (duty && duty->building == buildings[b].id)
            guard_tick(*this, b, *guard);
        else if (buildings[b].fort.door == Door::Down)
            door_down(*this, b);
        tower_shots(b);
    }
}

void World::tower_shots(std::size_t building) {
    const std::vector<bool> top = places_on_top(building);
    // The first place on top belongs to the bowman who watches the door. If no place is on top
    // this equals top.size().
    const auto first_top = static_cast<std::size_t>(std::find(top.begin(), top.end(), true) - top.begin());
    const std::uint8_t player = buildings[building].player;
    const grid::Pos at = buildings[building].pos;
    for (std::size_t k = 0; k < buildings[building].places.size(); ++k) {
        const std::uint32_t id = buildings[building].places[k];
        const auto bowman = id != 0 ? vesker_index(id) : std::nullopt;
        // Read-only until the bowman acts.
        const Vesker* archer = bowman ? &std::as_const(veskers)[*bowman] : nullptr;
        // next_check paces each bowman on his own: until that tick he neither searches nor
        // strikes.
        if (!archer || unit_kind_of(*bowman) != BOWMAN_KIND || tick < archer->next_check) continue;
        const auto* g = std::get_if<task::Garrison>(&archer->task);
        if (!g || g->building != buildings[building].id) continue;
        std::optional<std::size_t> foe;
        bool shooting = false;
        if (k == first_top) {
            // The door bowman strikes only at the door.
            if (const auto door = door_cell(building)) foe = enemy_next_to(player, *door);
        } else {
            std::optional<std::tuple<std::uint32_t, std::uint32_t, std::size_t>> best;
            // The other bowmen take the nearest target, the lower id on equal distance. The
            // distance must stay below 20, so 19 is the furthest shot.
            units.for_each_near(at, SHOT_RANGE, [&](std::uint32_t i) {
                if (!tower_target_ok(player, i)) return;
                const Vesker& u = std::as_const(veskers)[i];
                const std::uint32_t d = grid::distance(at, u.pos);
                const std::tuple key{d, u.id, std::size_t{i}};
                if (d < SHOT_RANGE && (!best || key < *best)) best = key;
            });
            if (best) foe = std::get<2>(*best);
            shooting = true;
        }
        if (!foe) {
            veskers[*bowman].anim.reset();
            // With nothing to strike he looks again after 28 to 31 ticks; the random part keeps
            // idle bowmen from all searching in the same tick.
            veskers[*bowman].next_check = tick + 31 - draw_quarter(*this);
            continue;
        }
        const std::uint16_t d = blow(*bowman, *foe, shooting);
        // The wound is dealt as the blow begins, and its length then serves as the pause: a blow
        // of 12 ticks means one hit every 12 ticks.
        tower_hit(*bowman, *foe, at.x, at.y, shooting ? SHOT_BONUS : DOOR_BONUS);
        veskers[*bowman].next_check = tick + d;
    }
}

// ---- the capture at arrival ----

Capture World::capture(std::size_t vesker, std::size_t building) {
    Building& b = buildings[building];
    const BuildingRule* rule = rules->building(b.race, b.kind);
    // Soldiers still listed in the building refuse the capture, so a fort changes hands only when
    // empty.
    if (!b.done || !rule || !rule->conquerable || rule->garrison_places.empty() || !b.soldiers.empty())
        return Capture::Refused;
    const std::uint8_t taker = veskers[vesker].player;
    if (race_of(taker) == combat::DARK_RACE) {
        // The dark tribe cannot hold a fort: its soldier destroys it and dies with it.
        if (!is_dead(veskers[vesker].id)) dead.push_back(veskers[vesker].id);
        // The building is not touched again after this call, and the method returns before any
        // conquest is counted.
        demolish(b.id);
        return Capture::Destroyed;
    }
    // Kept before b.player is overwritten, since the message and the loss counter are for the old
    // owner.
    const std::uint8_t former = b.player;
    message(former, CONQUERED, b.pos);
    if (taker < players.size()) ++players[taker].conquered;
    if (former < players.size()) ++players[former].forts_lost;
    const std::uint8_t kind = unit_kind_of(vesker);
    b.player = taker;
    // The new owner's wanted garrison starts as one soldier of the capturer's own kind: {1, 0} for
    // a swordsman, {0, 1} for a bowman.
    b.garrison_target = {std::uint8_t{kind == SWORDSMAN_KIND}, std::uint8_t{kind == BOWMAN_KIND}};
    b.garrison_set = false;
    b.stopped = false;
    b.soldiers_incoming = 0;
    // Otherwise the next fort step would still look up the old owner's guard for this fort.
    b.fort.guard = 0;
    // Ends the lock that door_down set for the walk in, so the fort can be attacked again as soon
    // as door_safe_until allows.
    reset_door(building);
    ++object_version;
    return Capture::Taken;
}

}  // namespace qx::sim
