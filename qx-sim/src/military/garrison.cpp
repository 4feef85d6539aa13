// Garrisons: the places of a military building and how soldiers take and leave them, the wanted garrison and
// its three commands, the garrison visit that mends the building, sends surplus soldiers out and calls
// soldiers in, a soldier's arrival, and the garrisons a map brings.

#include <algorithm>
#include <tuple>
#include <vector>

#include "economy/work_parts.hpp"
#include "qx/sim/economy/promises.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// These two are compared with what `unit_kind_of` returns, not with `Vesker::kind`, which
// `level_of` looks up in `garrison_kinds`; the two numberings must not be mixed.
constexpr std::uint8_t SWORDSMAN_KIND = 2;
constexpr std::uint8_t BOWMAN_KIND = 3;
constexpr std::uint16_t UNMANNED = 2461;
// Each building is visited every this many ticks, staggered by its id.
constexpr std::uint64_t VISIT_PERIOD = 15;
// The unmanned warning falls on one visit in this many.
constexpr std::uint64_t WARNING_VISITS = 64;
// A 64-bit draw below this mends one hit point (21,626 in 65,536); `Rng::next` gives the top 32 bits.
constexpr std::uint32_t MEND_BELOW = 0x547A0000;
constexpr std::uint32_t DOOR_RADIUS = 4;
// Surplus soldiers stay inside while enemy military is found within this distance of the building.
constexpr std::uint32_t SURPLUS_SAFE = 10;
constexpr std::uint32_t RECRUIT_NEAR = 4;
constexpr std::uint32_t RECRUIT_RADIUS = 80;

// The class index of a unit kind: 0 swordsmen, 1 bowmen, none for the rest.
std::optional<std::size_t> class_of(std::uint8_t unit_kind) {
    // The result indexes `garrison_target`, `inside` and `coming`, which hold swordsmen at 0 and
    // bowmen at 1. A kind without an index finds no room in `arrive_garrison`.
    if (unit_kind == SWORDSMAN_KIND) return 0;
    if (unit_kind == BOWMAN_KIND) return 1;
    return std::nullopt;
}

// Stops at 255 instead of wrapping to 0, which would make a crowded building look empty.
void bump(std::uint8_t& count) {
    if (count < 255) ++count;
}

// A called unit turns back: idle, with at most the step it is on left to walk.
void call_off(Vesker& v) {
    // Changes only the soldier; the caller must also take one off the building's
    // `soldiers_incoming`.
    v.task = task::Idle{};
    if (v.path.size() > 1) v.path.resize(1);
}

bool garrisons_at(const Vesker& v, std::uint32_t building) {
    const auto* go = std::get_if<task::GoGarrison>(&v.task);
    return go && go->building == building;
}

// 1 to 3 for the numbered swordsmen and bowmen, 0 for the rest.
std::uint8_t level_of(const Rules& r, std::uint8_t kind) {
    // The list holds three levels of swordsmen, then three of bowmen: index 4 gives 4 % 3 + 1 = 2,
    // a bowman of the second level.
    const auto& kinds = r.garrison_kinds;
    const auto it = std::find(kinds.begin(), kinds.end(), kind);
    if (it == kinds.end()) return 0;
    return static_cast<std::uint8_t>((it - kinds.begin()) % 3 + 1);
}

std::optional<grid::Pos> offset_cell(const World& w, grid::Pos at, grid::Offset o) {
    // Added as signed 64-bit numbers, so column 0 with an offset of -1 gives -1 and is refused
    // instead of wrapping to 65,535.
    const std::int64_t x = std::int64_t{at.x} + o.dx, y = std::int64_t{at.y} + o.dy;
    if (!w.grid.contains(x, y)) return std::nullopt;
    return grid::Pos{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
}

}  // namespace

// ---- places ----

std::vector<bool> World::places_on_top(std::size_t building) const {
    // One entry for each place in the rule's order, true for a bowman's place on top and false for
    // an inner one. Without a rule the list is empty, which callers treat as a building with no
    // places.
    const Building& b = buildings.at(building);
    const BuildingRule* rule = rules->building(b.race, b.kind);
    std::vector<bool> top;
    if (!rule) return top;
    top.reserve(rule->garrison_places.size());
    for (const GarrisonPlace& p : rule->garrison_places)
        top.push_back(p.top);
    return top;
}

// Gives the soldier the first free place of its class, on top for bowmen and inside for swordsmen.
// If none is free, it gets no place and keeps its direction. The task and the `soldiers` list are
// left to the caller.
void World::take_place(std::size_t building, std::size_t vesker) {
    const std::uint8_t kind = unit_kind_of(vesker);
    if (!class_of(kind)) return;
    const std::vector<bool> top = places_on_top(building);
    auto& places = buildings.at(building).places;
    // Only grows: a damaged save may list more places than the building has, and their soldiers stay listed.
    if (places.size() < top.size()) places.resize(top.size(), 0);
    for (std::size_t j = 0; j < top.size(); ++j)
        if (top[j] == (kind == BOWMAN_KIND) && places[j] == 0) {
            places[j] = veskers[vesker].id;
            break;
        }
    face_slot(vesker, building);
}

// Reads the building from the task `Guard`, so it must be called before that task is replaced;
// with another task it does nothing. The soldier's list entry, its place and its post as the
// fort's guard are all given up together.
void World::leave_fort(std::size_t vesker) {
    const auto* duty = std::get_if<task::Guard>(&veskers.at(vesker).task);
    if (!duty) return;
    const auto b = building_index(duty->building);
    if (!b) return;
    const std::uint32_t id = veskers[vesker].id;
    std::erase(buildings[*b].soldiers, id);
    leave_place(*b, id);
    if (buildings[*b].fort.guard == id) buildings[*b].fort.guard = 0;
}

void World::leave_place(std::size_t building, std::uint32_t vesker) {
    const std::vector<bool> top = places_on_top(building);
    auto& places = buildings.at(building).places;
    const auto it = std::find(places.begin(), places.end(), vesker);
    if (it == places.end()) return;
    *it = 0;
    const auto j = static_cast<std::size_t>(it - places.begin());
    // A place the rule does not list (or no rule at all) is only freed.
    if (j >= top.size()) return;
    const std::uint32_t home = buildings[building].id;
    // Only soldiers on garrison duty in this very building are turned after a move; a holder with
    // another task keeps its direction. A true result also proves that the id still exists, which
    // the dereferenced `vesker_index` calls below rely on.
    const auto inside = [&](std::uint32_t id) {
        const Vesker* v = this->vesker(id);
        const auto* g = v ? std::get_if<task::Garrison>(&v->task) : nullptr;
        return g && g->building == home;
    };
    // Places beyond the rule's list are neither top nor inner, so their soldiers are never moved
    // up.
    const auto is_top = [&](std::size_t k) { return k < top.size() && top[k]; };
    const auto is_inner = [&](std::size_t k) { return k < top.size() && !top[k]; };
    if (top[j]) {
        // The first top place is always held while any top place is: the strongest type (the latest place
        // among equals) moves up into it.
        const auto first = static_cast<std::size_t>(std::find(top.begin(), top.end(), true) - top.begin());
        // While the first top place is held, freeing another one just leaves a gap and moves
        // nobody.
        if (first >= places.size() || places[first] != 0) return;
        std::optional<std::size_t> best;
        for (std::size_t k = 0; k < places.size(); ++k) {
            if (k == first || !is_top(k) || places[k] == 0) continue;
            const Vesker* v = this->vesker(places[k]);
            if (!v) continue;
            // `>=` settles ties for the later place: of the kinds 9, 12 and 12, in that order, the
            // last one moves.
            if (!best || v->kind >= this->vesker(places[*best])->kind) best = k;
        }
        if (!best) return;
        const std::uint32_t moved = places[*best];
        places[first] = moved;
        places[*best] = 0;
        if (inside(moved)) face_slot(*vesker_index(moved), building);
        return;
    }
    // The inner soldiers close ranks, keeping their order.
    std::vector<std::uint32_t> ids;
    for (std::size_t k = 0; k < places.size(); ++k)
        if (is_inner(k) && places[k] != 0) ids.push_back(places[k]);
    std::size_t next = 0;
    // The collected ids are dealt out again from the front, so A, 0, C, D becomes A, C, D, 0.
    for (std::size_t k = 0; k < places.size(); ++k)
        if (is_inner(k)) places[k] = next < ids.size() ? ids[next++] : 0;
    // Each of them is turned anew, since the place it has moved to may face another way.
    for (const std::uint32_t id : ids)
        if (inside(id)) face_slot(*vesker_index(id), building);
}

void World::face_slot(std::size_t vesker, std::size_t building) {
    const Building& b = buildings.at(building);
    Vesker& v = veskers.at(vesker);
    const auto it = std::find(b.places.begin(), b.places.end(), v.id);
    if (it == b.places.end()) return;
    const auto j = static_cast<std::size_t>(it - b.places.begin());
    const BuildingRule* rule = rules->building(b.race, b.kind);
    std::int32_t facing = 0;
    // A facing outside 0 to 5 is clamped so that it can index `DIRS`; a place the rule does not
    // list gets 0.
    if (rule && j < rule->garrison_places.size()) facing = std::clamp(rule->garrison_places[j].facing, 0, 5);
    v.dir = grid::DIRS[static_cast<std::size_t>(facing)];
}

// ---- calls and counts ----

std::optional<grid::Pos> World::door_cell(std::size_t building) const {
    return work::door_cell(*this, buildings.at(building));
}

std::optional<grid::Pos> World::exit_cell(std::size_t building) const {
    const Building& b = buildings.at(building);
    const BuildingRule* rule = rules->building(b.race, b.kind);
    if (!rule || !rule->exit) return std::nullopt;
    return offset_cell(*this, b.pos, *rule->exit);
}

// Task and counter change only once a way to the door is found. Each success adds one to
// `soldiers_incoming`, which the arrival or a call-off has to take back.
bool World::call_soldier(std::size_t vesker, std::size_t building) {
    const auto door = door_cell(building);
    if (!door || !move_near(vesker, door->x, door->y, DOOR_RADIUS)) return false;
    Building& b = buildings[building];
    veskers[vesker].task = task::GoGarrison{b.id};
    bump(b.soldiers_incoming);
    return true;
}

// Those inside are counted from the `soldiers` list, those coming from the tasks of the units. Ids
// that no longer exist and kinds without a class are left out, so the sum may be smaller than the
// list.
std::uint32_t World::garrison_counts(std::size_t building) const {
    const Building& b = buildings.at(building);
    GarrisonCounts c;
    for (const std::uint32_t id : b.soldiers)
        if (const auto i = vesker_index(id))
            if (const auto k = class_of(unit_kind_of(*i))) bump(c.inside[*k]);
    // The counter serves only to skip the pass over all units: at 0 nobody is looked for.
    if (b.soldiers_incoming != 0)
        for (std::size_t i = 0; i < veskers.size(); ++i)
            if (garrisons_at(veskers[i], b.id))
                if (const auto k = class_of(unit_kind_of(i))) bump(c.coming[*k]);
    return c.packed();
}

// Returns the soldiers on their way and the number still to be called. With targets 3 and 1, six
// places, two inside and one coming, 4 are wanted and 3 filled, which gives {1, 1}. An unfinished
// building asks for nobody.
std::pair<std::uint8_t, std::uint8_t> World::garrison_requests(std::uint32_t building) const {
    const auto i = building_index(building);
    if (!i || !buildings[*i].done) return {0, 0};
    const auto places = static_cast<std::uint8_t>(std::min<std::size_t>(places_on_top(*i).size(), 255));
    if (places == 0) return {0, 0};
    const Building& b = buildings[*i];
    const GarrisonCounts c = GarrisonCounts::unpack(garrison_counts(*i));
    const auto coming = static_cast<std::uint8_t>(c.coming[0] + c.coming[1]);
    auto wanted = static_cast<std::uint8_t>(b.garrison_target[0] + b.garrison_target[1]);
    // Even a target of zero asks for one soldier, in line with `garrison_recruit`, which calls one
    // to an empty building; the places set the upper limit.
    wanted = std::min(std::max<std::uint8_t>(wanted, 1), places);
    const auto filled = static_cast<std::uint8_t>(c.inside[0] + c.inside[1] + coming);
    return {coming, wanted > filled ? static_cast<std::uint8_t>(wanted - filled) : std::uint8_t{0}};
}

// ---- the three commands ----

void World::set_garrison(std::uint32_t building, bool full) {
    const auto i = building_index(building);
    if (!i) return;
    const std::vector<bool> top = places_on_top(*i);
    if (top.empty()) return;
    const auto tops = static_cast<std::size_t>(std::count(top.begin(), top.end(), true));
    if (full) {
        buildings[*i].garrison_target = {
            static_cast<std::uint8_t>(std::min<std::size_t>(top.size() - tops, 255)),
            static_cast<std::uint8_t>(std::min<std::size_t>(tops, 255))};
    } else {
        // Soldiers on their way turn back first, each taking its own count off the building, so
        // the new target rests on those inside alone.
        for (Vesker& v : veskers.all())
            if (garrisons_at(v, building)) {
                call_off(v);
                release_one(buildings[*i].soldiers_incoming);
            }
        // Two swordsmen and three bowmen inside give the target {1, 0}, three bowmen alone {0, 1},
        // and an empty building {0, 0}. The surplus leaves later, during the garrison visits.
        const GarrisonCounts c = GarrisonCounts::unpack(garrison_counts(*i));
        // The garrison shrinks to a single soldier, a swordsman when there is one.
        buildings[*i].garrison_target = {std::uint8_t{c.inside[0] > 0},
                                         std::uint8_t{c.inside[0] == 0 && c.inside[1] > 0}};
    }
    // Marks a target set by command; `garrison_recruit` and `keep_map_garrisons` change targets
    // without raising this flag.
    buildings[*i].garrison_set = true;
}

void World::release_soldier(std::uint32_t building, bool bowman) {
    Building* b = this->building(building);
    if (!b) return;
    auto& t = b->garrison_target;
    const std::size_t c = bowman ? 1 : 0;
    // The wanted counts never drop below one soldier in total through this command.
    if (t[c] > 1 || (t[c] == 1 && t[1 - c] > 0)) {
        // Only the wanted number falls here; the soldier itself goes at a later visit. {1, 1} may
        // become {0, 1}, but {1, 0} stays as it is.
        --t[c];
        b->garrison_set = true;
    }
}

void World::release_place(std::uint32_t building, bool coming) {
    const auto i = building_index(building);
    if (!i || !buildings[*i].done) return;
    if (static_cast<std::uint8_t>(buildings[*i].garrison_target[0] + buildings[*i].garrison_target[1]) <= 1)
        return;
    if (coming) {
        // The soldier farthest away turns back.
        std::optional<std::size_t> far;
        // The steps left on the path stand for the distance, and the higher id settles a tie, so
        // the choice does not depend on the order of the list.
        for (std::size_t v = 0; v < veskers.size(); ++v)
            if (garrisons_at(veskers[v], building) &&
                (!far || std::tuple(veskers[v].path.size(), veskers[v].id) >
                             std::tuple(veskers[*far].path.size(), veskers[*far].id)))
                far = v;
        if (!far) return;
        call_off(veskers[*far]);
        Building& b = buildings[*i];
        release_one(b.soldiers_incoming);
        // The target has to fall too, or the next visit would see the gap and call a soldier
        // again.
        if (const auto k = class_of(unit_kind_of(*far)); k && b.garrison_target[*k] > 0) {
            --b.garrison_target[*k];
            b.garrison_set = true;
        }
        return;
    }
    // A request no soldier fills yet is withdrawn, swordsmen first.
    const GarrisonCounts c = GarrisonCounts::unpack(garrison_counts(*i));
    Building& b = buildings[*i];
    auto& t = b.garrison_target;
    // With a target of three swordsmen, two inside and none coming, the target drops to 2. If all
    // those wanted are inside or on their way, nothing changes and the flag is not raised.
    if (c.inside[0] + c.coming[0] < t[0]) {
        --t[0];
    } else if (t[1] > 0 && c.inside[1] + c.coming[1] < t[1]) {
        --t[1];
    } else {
        return;
    }
    b.garrison_set = true;
}

// ---- the garrison visit ----

void World::garrison_step() {
    // The id shifts the visits: building 4 is due on ticks 11, 26 and 41.
    const auto due = [&](const Building& b) {
        if (!b.done || (tick + b.id) % VISIT_PERIOD != 0) return false;
        const BuildingRule* rule = rules->building(b.race, b.kind);
        return rule && !rule->garrison_places.empty();
    };
    // The ids are gathered first and looked up again one by one, so that no index or iterator has
    // to outlast the changes a visit makes.
    std::vector<std::uint32_t> ids;
    for (const Building& b : buildings)
        if (due(b)) ids.push_back(b.id);
    for (const std::uint32_t id : ids) {
        const auto i = building_index(id);
        if (!i || !due(buildings[*i])) continue;
        const std::size_t at = *i;
        // Hit points mend by chance; the generator is drawn only while they are below the limit.
        if (const auto limit = rules->building_hp(buildings[at].race, buildings[at].kind);
            limit && buildings[at].hp < *limit && rng.next() < MEND_BELOW)
            ++buildings[at].hp;
        // Counted once, before anybody leaves. `garrison_recruit` gets the same counts and adds
        // the soldiers it calls.
        GarrisonCounts c = GarrisonCounts::unpack(garrison_counts(at));
        const Building& b = buildings[at];
        const auto& t = b.garrison_target;
        // At most one soldier leaves in a visit, swordsmen first: with {3, 2} inside and a target
        // of {1, 1}, the surplus takes three visits to go.
        if ((c.inside[0] > t[0] || c.inside[1] > t[1]) &&
            !enemy_military_within(b.player, b.pos.x, b.pos.y, SURPLUS_SAFE))
            release_surplus(at, c.inside[0] > t[0] ? 0 : 1);
        // Recruiting must stand first in this condition; behind the period test it would run on
        // only one visit in 64. The warning therefore comes at most once in 64 * 15 = 960 ticks,
        // and only if nobody is inside, on the way or could be called.
        if (garrison_recruit(at, c) && (tick / VISIT_PERIOD) % WARNING_VISITS == 0)
            message(buildings[at].player, UNMANNED, buildings[at].pos);
    }
}

void World::release_surplus(std::size_t building, std::size_t class_index) {
    const std::vector<bool> top = places_on_top(building);
    const Building& b = buildings[building];
    std::optional<std::size_t> leaving;
    // Goes from the last place to the first and takes the first match. A holder that is not on
    // garrison duty is passed over, and if no one is left, nothing happens.
    for (std::size_t k = std::min(b.places.size(), top.size()); k-- > 0 && !leaving;) {
        if (top[k] != (class_index == 1) || b.places[k] == 0) continue;
        const auto v = vesker_index(b.places[k]);
        if (v && veskers[*v].task.is<task::Garrison>()) leaving = v;
    }
    if (!leaving) return;
    const std::uint32_t id = veskers[*leaving].id;
    std::erase(buildings[building].soldiers, id);
    leave_place(building, id);
    const auto door = door_cell(building);
    const auto exit = exit_cell(building);
    Vesker& v = veskers[*leaving];
    v.task = task::Idle{};
    // A map's garrison soldiers start hidden; the one walking out is seen.
    v.visible = true;
    std::optional<grid::Pos> goal = exit;
    // The soldier is put on the door cell and walks on to the exit, or stays around the door if
    // there is no exit. Without a door it starts from where it is.
    if (door) {
        v.pos = *door;
        v.path.clear();
        v.progress = 0;
        if (!goal) goal = door;
    }
    if (!goal) return;
    if (const auto free = approach(goal->x, goal->y)) move_vesker_direct(*leaving, free->x, free->y);
}

// Calls at most one soldier of each class in a visit. The result is true only if the building was
// empty and nobody could be called.
bool World::garrison_recruit(std::size_t building, GarrisonCounts& c) {
    bool empty = c.inside[0] == 0 && c.inside[1] == 0 && c.coming[0] == 0 && c.coming[1] == 0;
    const auto door = door_cell(building);
    // Only soldiers in a region that serves the door are considered. With no door or no such
    // region `near` stays empty, and nobody is called.
    const reach::RegionSet serving = door ? handover_regions(door->x, door->y) : reach::RegionSet{};
    std::vector<std::uint32_t> near;
    if (door && !serving.empty()) {
        near = units.near(*door, RECRUIT_RADIUS);
        std::sort(near.begin(), near.end());
    }
    const std::vector<bool> top = places_on_top(building);
    for (std::size_t k = 0; k < 2; ++k) {
        const Building& b = buildings[building];
        // An empty building looks for a soldier even if its target is zero.
        if (!empty && b.garrison_target[k] <= c.inside[k] + c.coming[k]) continue;
        if (near.empty()) continue;
        // A fort without places of the class turns its soldiers away at the door: none is called, or it
        // would walk there and back for good.
        if (std::none_of(top.begin(), top.end(), [&](bool on_top) { return on_top == (k == 1); })) continue;
        const std::uint8_t wanted = k == 0 ? SWORDSMAN_KIND : BOWMAN_KIND;
        // Within 4 of the door the nearest comes; farther out the higher level wins among the nearest.
        std::optional<std::tuple<std::uint32_t, int, std::uint32_t, std::size_t>> close, best;
        for (const std::uint32_t i : near) {
            if (i >= veskers.size()) continue;
            const Vesker& v = veskers[i];
            // A candidate must be free in every respect: idle, visible, empty-handed and standing
            // still. A soldier already called has the task `GoGarrison` and so cannot be called
            // twice.
            if (v.player != b.player || unit_kind_of(i) != wanted || !v.task.is<task::Idle>() || !v.visible ||
                v.carrying || !v.path.empty() || !serving.contains(vesker_region(i)))
                continue;
            const std::uint32_t d = grid::distance(*door, v.pos);
            if (d <= RECRUIT_NEAR) {
                const std::tuple key{d, 0, v.id, std::size_t{i}};
                if (!close || key < *close) close = key;
            } else if (d <= RECRUIT_RADIUS) {
                // The level is negated because the smallest key wins: at distance 7 level 3 beats
                // level 1, yet a level 1 at distance 6 beats both.
                const std::tuple key{d, -int{level_of(*rules, v.kind)}, v.id, std::size_t{i}};
                if (!best || key < *best) best = key;
            }
        }
        const auto chosen = close ? close : best;
        // If the chosen soldier finds no way to the door, no second one is tried for this class
        // until the next visit.
        if (!chosen || !call_soldier(std::get<3>(*chosen), building)) continue;
        bump(c.coming[k]);
        if (empty) {
            buildings[building].garrison_target[k] = 1;
            // With a swordsman on the way the building no longer counts as empty, so a bowman is
            // called only if the target for bowmen asks for one.
            empty = false;
        }
    }
    return empty;
}

// ---- arrival ----

void World::arrive_garrison(std::size_t vesker, std::size_t building) {
    // Done before anything else, because the soldier is no longer on its way whether it enters, is
    // turned away or the building falls.
    release_one(buildings[building].soldiers_incoming);
    if (veskers[vesker].player != buildings[building].player) {
        // After `Destroyed` the building index must not be used again. After `Refused` the soldier
        // may be dead, and then its task is left alone.
        const Capture taken = capture(vesker, building);
        if (taken == Capture::Destroyed) return;
        if (taken == Capture::Refused) {
            if (!is_dead(veskers[vesker].id)) veskers[vesker].task = task::Idle{};
            return;
        }
    }
    const std::vector<bool> top = places_on_top(building);
    const auto tops = static_cast<std::size_t>(std::count(top.begin(), top.end(), true));
    const GarrisonCounts c = GarrisonCounts::unpack(garrison_counts(building));
    const auto k = class_of(unit_kind_of(vesker));
    // A kind without a class has room 0. Only soldiers already inside count against the room, so
    // whoever arrives after the last place is filled becomes idle.
    const std::size_t room = !k ? 0 : *k == 0 ? top.size() - tops : tops;
    if (!k || c.inside[*k] >= room) {
        veskers[vesker].task = task::Idle{};
        return;
    }
    Building& b = buildings[building];
    // Has to be read before the soldier is added, or it would never be true.
    const bool first = b.soldiers.empty();
    Vesker& v = veskers[vesker];
    b.soldiers.push_back(v.id);
    v.task = task::Garrison{b.id};
    v.pos = b.pos;
    v.path.clear();
    take_place(building, vesker);
    // A building that claims land takes it when its first soldier has entered.
    if (first && rules->territory(b.race, b.kind).r2 != 0) update_territory(b.pos.x, b.pos.y);
}

// ---- map garrisons ----

void World::station_map_garrison(std::size_t building, const std::array<std::uint8_t, 14>& garrison) {
    const std::vector<bool> top = places_on_top(building);
    const auto tops = static_cast<std::size_t>(std::count(top.begin(), top.end(), true));
    const std::array<std::size_t, 2> limit{top.size() - tops, tops};
    // Byte 0 is not read; bytes 1 to 3 count swordsmen of levels 1 to 3, bytes 4 to 6 bowmen.
    for (std::size_t c = 0; c < 2; ++c) {
        // Runs on across the levels, so the lower ones fill the places first: with four inner
        // places and the bytes 3, 2, 1 there come three of level 1, one of level 2 and none of
        // level 3.
        std::size_t made = 0;
        for (std::size_t level = 0; level < 3; ++level) {
            const std::size_t k = 3 * c + level;
            for (std::size_t n = 0; n < garrison[k + 1] && made < limit[c]; ++n, ++made) {
                const Building& home = buildings[building];
                const std::uint32_t id =
                    add_vesker(rules->garrison_kinds[k], home.player, home.pos.x, home.pos.y);
                // Relies on the new unit being the last in the list, as does the index given to
                // `take_place` below.
                Vesker& soldier = veskers.back();
                // Only a starting value: once `take_place` finds a place, the soldier turns to
                // that place's facing.
                soldier.dir = Dir::SouthEast;
                soldier.step_len = 9;
                soldier.visible = false;
                soldier.task = task::Garrison{home.id};
                buildings[building].soldiers.push_back(id);
                take_place(building, veskers.size() - 1);
            }
        }
    }
}

// Makes the wanted numbers equal to the soldiers present, so that the visits do not send a map's
// garrison out as surplus. It must therefore run after the soldiers are stationed; empty buildings
// keep the target they have.
void World::keep_map_garrisons() {
    for (std::size_t i = 0; i < buildings.size(); ++i) {
        const GarrisonCounts c = GarrisonCounts::unpack(garrison_counts(i));
        if (c.inside[0] != 0 || c.inside[1] != 0) buildings[i].garrison_target = c.inside;
    }
}

}  // namespace qx::sim
