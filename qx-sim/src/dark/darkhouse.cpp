// The dark tribe's houses: mushroom farms, dark temples and manakopter halls, their farmers and slaves, the
// enslavements, and the commands that order units and manakopters.

#include <algorithm>
#include <array>
#include <type_traits>

#include "qx/sim/economy/work.hpp"
#include "qx/sim/world.hpp"
#include "economy/work_parts.hpp"

namespace qx::sim {

namespace {

// The usual pause between two turns of a house. A farmer that cannot work waits this long too.
constexpr std::uint64_t HOUSE_PERIOD = 31;
constexpr std::uint64_t HALL_UNIT_TICKS = 26;
constexpr std::uint64_t FARM_OPEN_TICKS = 20;
constexpr std::uint64_t FARM_REST_TICKS = 280;
constexpr std::uint64_t FARMER_SPACING = 30;
constexpr std::uint32_t TEMPLE_MIN_MANA = 10;
constexpr std::uint8_t HARVESTS = 8;
// How many cells of the spiral a farmer examines in one tick, which spreads the search of a large
// area over several ticks.
constexpr std::size_t PLANT_LOOK = 10;
constexpr std::uint32_t FARMER_REACH = 4;
constexpr std::size_t SLAVES_PER_STEP = 3;
// An order at this value is never counted down. Finite orders are therefore capped one below it,
// at 99.
constexpr std::uint8_t ENDLESS = 100;
constexpr std::uint8_t FARMER_SLOT = 1;
// Patch slots: the farm's spore opening, flow and harvest count; the hall's mana share, progress and work.
constexpr std::uint8_t FARM_OPEN = 0, FARM_FLOW = 1, FARM_COUNT = 2;
constexpr std::uint8_t HALL_MANA = 0, HALL_PROGRESS = 3, HALL_WORK_A = 5, HALL_WORK_B = 6;
// Effects: the harvest flash and the flying spore at the farm, the aura's fire at the temples.
constexpr std::uint16_t HARVEST_EFFECT = 20, SPORE_EFFECT = 21, AURA_EFFECT = 78;
constexpr std::size_t AURA_SPIRAL_FIRST = 823;
constexpr std::uint32_t AURA_SPIRAL_SPAN = 107;
constexpr std::size_t MATERIALS = 3;

// The state of the wanted variant, or null: a damaged save may hold another variant, which counts as none.
template <class V>
V* house(Building& b) {
    return b.dark ? std::get_if<V>(&*b.dark) : nullptr;
}

bool is(const std::optional<std::uint8_t>& kind, std::uint8_t k);

// The state of the variant the building's kind calls for, or null: a building of another kind, or one whose
// state is of another variant (a damaged save), counts as having none.
template <class V>
V* own_house(World& w, std::size_t building) {
    Building& b = w.buildings.at(building);
    const Rules& r = *w.rules;
    bool fits = false;
    if constexpr (std::is_same_v<V, dark_house::Farm>)
        fits = is(r.mushroom_farm_kind, b.kind);
    else if constexpr (std::is_same_v<V, dark_house::Temple>)
        fits = is(r.dark_temple_kind, b.kind) || is(r.fortress_kind, b.kind);
    else
        fits = is(r.manakopter_hall_kind, b.kind);
    return fits ? house<V>(b) : nullptr;
}

bool darkable(std::uint8_t ground) {
    return ground > 8 && ground != 0x50 && ground != 0x51 && ground != 0x80 && ground != 0x81;
}

bool is(const std::optional<std::uint8_t>& kind, std::uint8_t k) {
    return kind && *kind == k;
}

// The sum is taken in signed 64-bit numbers so that a step over the left or top edge turns
// negative and is refused: x 2 with dx -5 gives -3, where 16-bit arithmetic would wrap to a column
// far to the right.
std::optional<grid::Pos> cell_at(const Grid& g, grid::Pos p, std::int64_t dx, std::int64_t dy) {
    const std::int64_t x = std::int64_t{p.x} + dx;
    const std::int64_t y = std::int64_t{p.y} + dy;
    if (!g.contains(x, y)) return std::nullopt;
    return grid::Pos{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
}

// The region table may be shorter than the grid; cells beyond its end count as having no region.
std::uint32_t region_at(const World& w, grid::Pos p) {
    const std::size_t i = w.grid.index(p);
    return i < w.regions.size() ? w.regions[i] : NO_REGION;
}

// Units still walking to the building are counted too, because the task is set when they set out.
std::size_t serving(const World& w, std::uint32_t building) {
    return static_cast<std::size_t>(std::count_if(w.veskers.begin(), w.veskers.end(), [&](const Vesker& v) {
        const auto* s = std::get_if<task::Serve>(&v.task);
        return s && s->building == building;
    }));
}

}  // namespace

// Creates the state once and leaves an existing one alone, whatever variant it holds. Buildings of
// other kinds get none, so callers still have to ask own_house afterwards.
void World::ensure_dark(std::size_t building) {
    Building& b = buildings.at(building);
    if (b.dark) return;
    const Rules& r = *rules;
    if (is(r.mushroom_farm_kind, b.kind)) {
        b.dark = DarkHouse{dark_house::Farm{}};
    } else if (is(r.dark_temple_kind, b.kind) || is(r.fortress_kind, b.kind)) {
        b.dark = DarkHouse{dark_house::Temple{}};
    } else if (is(r.manakopter_hall_kind, b.kind)) {
        Hall hall;
        // A new hall starts with one full set of materials, so its first manakopter can be ordered
        // without waiting for deliveries.
        hall.stock = r.manakopter_needs;
        hall.wake = tick + HOUSE_PERIOD;
        b.dark = DarkHouse{dark_house::Hall{hall}};
    }
}

// The slot is compared with the group of each patch rule, so one call can change several patches.
// Rules and patches are paired by position, and the shorter list sets the limit.
void World::set_slot(std::size_t building, std::uint8_t slot, PatchState state) {
    Building& b = buildings.at(building);
    const std::span<const PatchRule> patch_rules = rules->patch_rules(b.race, b.kind);
    const std::size_t n = std::min(b.patches.size(), patch_rules.size());
    const bool run = std::holds_alternative<patch_state::Running>(state);
    for (std::size_t i = 0; i < n; ++i) {
        if (patch_rules[i].group != std::int32_t{slot}) continue;
        PatchState& patch = b.patches[i];
        // A patch already running keeps its start tick. show_hall asks for Running on every turn
        // of a building hall, and without this the animation would start over each time.
        if (run && std::holds_alternative<patch_state::Running>(patch)) continue;
        patch = run ? PatchState{patch_state::Running{tick}} : state;
    }
}

void World::show_hall(std::size_t building) {
    const auto* hall = own_house<dark_house::Hall>(*this, building);
    if (!hall) return;
    const Hall h = hall->hall;
    const std::array<std::uint8_t, 3> c = rules->manakopter_needs;
    set_slot(building, HALL_MANA, patch_state::Frame{h.stock[0]});
    if (h.building) {
        const std::uint32_t used = std::uint32_t{h.used[0]} + h.used[1] + h.used[2];
        // Needs that are all zero would otherwise lead to a division by zero in the next step.
        const std::uint32_t need = std::max<std::uint32_t>(1, std::uint32_t{c[0]} + c[1] + c[2]);
        // Progress is shown in thirds, rounded down: with needs of 2, 4 and 3, three units used
        // give 3 * 3 / 9, frame 1, and all nine give frame 3.
        set_slot(building, HALL_PROGRESS, patch_state::Frame{static_cast<std::uint16_t>(used * 3 / need)});
        set_slot(building, HALL_WORK_A, patch_state::Running{tick});
        set_slot(building, HALL_WORK_B, patch_state::Running{tick});
    } else {
        for (const std::uint8_t slot : {HALL_PROGRESS, HALL_WORK_A, HALL_WORK_B})
            set_slot(building, slot, patch_state::Hidden{});
    }
}

// Returns the centre and the number of leading spiral steps that lie within the work radius.
// Counting stops at the first step outside, so the spiral must be sorted by distance. A missing
// rule or a radius of zero is treated as radius 1.
std::pair<grid::Pos, std::size_t> World::farm_area(std::size_t building) const {
    const Building& b = buildings.at(building);
    const BuildingRule* rule = rules->building(b.race, b.kind);
    const std::int64_t radius = rule && rule->work_radius > 0 ? rule->work_radius : 1;
    const std::span<const spiral::Step> s = spiral_in_force();
    std::size_t n = 0;
    while (n < s.size() && work::d2(s[n].dx, s[n].dy) <= radius * radius)
        ++n;
    return {work_center_of(b), n};
}

// One dark neighbour of the door on suitable ground is enough. Failing that, or without a door on
// the map, the cell at the default work centre decides, and there the ground is not examined.
bool World::dark_at_door(std::size_t building) const {
    const Building& b = buildings.at(building);
    if (const auto door = work::door_cell(*this, b)) {
        bool touched = false;
        grid.for_each_neighbour(*door, [&](grid::Dir, grid::Pos n) {
            const std::size_t i = grid.index(n);
            if (dark[i] && darkable(grid.ground[i])) touched = true;
        });
        if (touched) return true;
    }
    return dark[grid.index(default_work_center(b))];
}

// ---- the farmer ----

void World::farm_tick(std::size_t worker, std::size_t building) {
    // The farmer may get here before dark_house_step has given the farm its state.
    ensure_dark(building);
    auto* house_state = own_house<dark_house::Farm>(*this, building);
    Farm* farm = house_state ? &house_state->farm : nullptr;
    const auto door = work::door_cell(*this, buildings[building]);
    if (!farm || !door) {
        veskers.at(worker).wait = static_cast<std::uint16_t>(HOUSE_PERIOD);
        return;
    }
    // After the eighth harvest farm_turn gathers no more. The count is cleared here and the farmer
    // is sent off, but only in the Search stage, so that a spore on its way is still taken in
    // first.
    if (farm->stage == FarmStage::Search && farm->count >= HARVESTS) {
        farm->count = 0;
        set_slot(building, FARM_COUNT, patch_state::Hidden{});
        farmer_leaves(worker, building);
        return;
    }
    const std::uint32_t region = region_at(*this, *door);
    const auto [centre, n] = farm_area(building);
    const std::span<const spiral::Step> s = spiral_in_force();
    std::optional<grid::Pos> found;
    // The search resumes where the last one stopped. With 25 cells and the cursor at 10, cells 10
    // to 19 are tried and the cursor moves to 20; the next call tries 20 to 24 and wraps to 0. A
    // hit at 13 would leave it at 14.
    const std::size_t from = farm->plant_cursor;
    std::size_t next = from + PLANT_LOOK;
    for (std::size_t i = from; i < from + PLANT_LOOK && i < n; ++i) {
        const auto c = cell_at(grid, centre, s[i].dx, s[i].dy);
        // Passed over are cells off the map, cells another unit has claimed, cells in a different
        // region from the door, and cells where planting does not match.
        if (!c || claimed[grid.index(*c)] || region_at(*this, *c) != region ||
            !matches(Search::Plant, 6, c->x, c->y))
            continue;
        found = c;
        next = i + 1;
        break;
    }
    farm->plant_cursor = static_cast<std::uint16_t>(next >= n || next > 0xFFFF ? 0 : next);
    if (found) {
        const work::ProgramList list = work::program_list(*this, veskers.at(worker), buildings[building]);
        // The job stores the program's number in one byte, hence the bound. The program wanted is
        // the one whose search is the same as that used to find the cell.
        for (std::size_t i = 0; i < list.size() && i < 255; ++i) {
            const Program& p = *list.at(i);
            if (p.search.code != Search::Plant || p.search.value != 6) continue;
            // The claim keeps other farmers from choosing this cell, as the search above skips
            // claimed ones.
            work::claim_target(*this, p, *found);
            veskers[worker].job = JobRun{.program = static_cast<std::uint8_t>(i),
                                         .step = 0,
                                         .timer = 0,
                                         .anchor = buildings[building].pos,
                                         .target = *found,
                                         .on_ways = false,
                                         .reverse = false};
            begin_step(worker, building, p.steps);
            return;
        }
        veskers[worker].wait = static_cast<std::uint16_t>(HOUSE_PERIOD);
        return;
    }
    // The farmer gives up only if this look found nothing to plant and the darkness has left the
    // door. While the door is still dark it goes on with the next cells after a wait of one tick.
    if (farm->stage == FarmStage::Search && !dark_at_door(building)) {
        farmer_leaves(worker, building);
        return;
    }
    veskers[worker].wait = 1;
}

void World::farmer_leaves(std::size_t farmer, std::size_t farm) {
    Building& b = buildings.at(farm);
    // Emptying the post is what lets farm_turn call another farmer, and the early wake makes it
    // consider that on the next tick.
    b.worker.reset();
    b.staffed = false;
    if (auto* f = own_house<dark_house::Farm>(*this, farm)) f->farm.wake = tick + 1;
    // The claim of a planting it may still hold goes with the job.
    release_target(farmer);
    Vesker& v = veskers.at(farmer);
    v.visible = true;
    v.job.reset();
    v.anim.reset();
    // Idle is the fallback: each early return below, and a failed move, leaves the unit standing
    // with this task. With a reachable dark centre it gets a Serve task instead, and serve_step
    // there turns it into mana.
    v.task = task::Idle{};
    const auto centre = dark_center(v.player);
    if (!centre) return;
    const auto c = building_index(*centre);
    const auto door = c ? work::door_cell(*this, buildings[*c]) : std::nullopt;
    if (!door) return;
    if (veskers[farmer].pos == *door || move_near(farmer, door->x, door->y, 1))
        veskers[farmer].task = task::Serve{*centre};
}

// ---- names and the dark centre ----

std::vector<std::size_t> World::buildings_named(std::uint8_t player, std::string_view name) const {
    // The result holds positions in the building table, not ids, so it is good only until that
    // table changes.
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < buildings.size(); ++i) {
        const Building& b = buildings[i];
        if (b.player != player) continue;
        // A kind the rules do not name has the empty name, which matches nothing.
        const std::string_view kind_name = rules->building_name(b.kind).value_or(std::string_view());
        if (!kind_name.empty() && kind_name == name) out.push_back(i);
    }
    return out;
}

// A finished temple is preferred to a fortress wherever the two stand in the table; among several
// of one name the first finished one is taken.
std::optional<std::uint32_t> World::dark_center(std::uint8_t player) const {
    for (const std::string_view name :
         {std::string_view("BUILDING_DARKTEMPLE"), std::string_view("BUILDING_FORTRESS")})
        for (const std::size_t i : buildings_named(player, name))
            if (buildings[i].done) return buildings[i].id;
    return std::nullopt;
}

// ---- slaves and serving ----

bool World::dispatch_slave(std::size_t vesker) {
    const std::uint8_t player = veskers.at(vesker).player;
    const std::uint32_t region = vesker_region(vesker);
    std::optional<std::uint32_t> target;
    // Start values that lose to an empty farm at any distance: a count of 0 is five fewer than 5,
    // and a lead of two or more decides without looking at distance.
    std::int64_t best_count = 5, best_distance = 16384;
    for (const std::size_t f : buildings_named(player, "BUILDING_MUSHROOMFARM")) {
        const Building& farm = buildings[f];
        if (!farm.done) continue;
        const auto door = work::door_cell(*this, farm);
        if (!door || region_at(*this, *door) != region) continue;
        const auto count = static_cast<std::int64_t>(serving(*this, farm.id));
        // A farm with five servants is full; with four it can still take this one.
        if (count > 4) continue;
        const auto d = static_cast<std::int64_t>(grid::distance(veskers[vesker].pos, *door));
        const std::int64_t more = count - best_count;
        // Otherwise one servant more or less weighs as much as 50 of distance. If the best so far
        // has 2 servants at distance 30, a farm with 1 at distance 70 scores -50 + 70 = 20 and
        // replaces it. A farm with two or more extra servants is never preferred.
        if (more < -1 || (more <= 1 && more * 50 + d < best_distance)) {
            target = farm.id;
            best_count = count;
            best_distance = d;
        }
    }
    // With no farm to take it, the slave heads for the dark centre, where serve_step adds it to
    // the building's slaves.
    if (!target) target = dark_center(player);
    const auto b = target ? building_index(*target) : std::nullopt;
    const auto door = b ? work::door_cell(*this, buildings[*b]) : std::nullopt;
    // A slave with nowhere to go, or no way there, stands idle rather than serving where it stands.
    if (!door || (veskers[vesker].pos != *door && !move_near(vesker, door->x, door->y, 1))) {
        veskers[vesker].task = task::Idle{};
        return false;
    }
    // Setting the task at departure makes serving count this slave at once, so the next one
    // dispatched in the same step already sees the place taken.
    veskers[vesker].task = task::Serve{*target};
    return true;
}

void World::serve_step(std::size_t vesker, std::size_t building) {
    const std::string_view name =
        rules->building_name(buildings.at(building).kind).value_or(std::string_view());
    // A unit that serves anywhere but at a temple or fortress is not used up; it gets a new choice
    // of building.
    if (name != "BUILDING_FORTRESS" && name != "BUILDING_DARKTEMPLE") {
        dispatch_slave(vesker);
        return;
    }
    Vesker& v = veskers.at(vesker);
    if (is(rules->dark_units[FARMER_SLOT], v.kind)) {
        // Difficulty levels above 2 use the entry for level 2.
        if (v.player < players.size())
            players[v.player].add_mana(rules->mana_per_sphere[std::min<std::size_t>(difficulty, 2)]);
    } else {
        std::uint16_t& slaves = buildings[building].slaves;
        if (slaves < 0xFFFF) ++slaves;
    }
    v.visible = false;
    // The unit is hidden and listed as dead, once only. Its row is not erased here, so the
    // caller's index does not shift.
    if (std::find(dead.begin(), dead.end(), v.id) == dead.end()) dead.push_back(v.id);
}

void World::enslave_step() {
    std::vector<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t, std::uint8_t>> due;
    // Entries that are not yet due keep their order at the front, and the due ones gather behind
    // them. They are copied out and erased before the work starts, so each is handled once; if the
    // rules have no slave kind they simply lapse.
    const auto rest = std::stable_partition(enslavements.begin(), enslavements.end(),
                                            [&](const auto& e) { return std::get<0>(e) > tick; });
    due.assign(rest, enslavements.end());
    enslavements.erase(rest, enslavements.end());
    if (!rules->slave_kind) return;
    for (const auto& [when, target, shaman, player] : due) {
        const auto t = vesker_index(target);
        if (!t) continue;
        Vesker& v = veskers[*t];
        // Hiding the target also settles duplicates: a second entry for the same unit in this step
        // finds it invisible and makes no second slave.
        if (!v.visible || v.task.is<task::Garrison>() ||
            std::find(dead.begin(), dead.end(), v.id) != dead.end())
            continue;
        // An entry naming no player slot comes from a damaged save: nobody to serve.
        if (player >= players.size()) continue;
        v.anim.reset();
        v.visible = false;
        dead.push_back(v.id);
        // The position is copied because add_vesker may move the table's storage and leave v
        // dangling.
        const grid::Pos at = v.pos;
        add_vesker(*rules->slave_kind, player, at.x, at.y);
        dispatch_slave(veskers.size() - 1);
    }
}

// ---- the command bodies ----

bool World::change_temple_order(std::uint32_t id, std::uint8_t kind, std::int32_t change) {
    const auto b = building_index(id);
    if (!b) return false;
    // The search starts at slot 1, so the unit in slot 0 cannot be ordered.
    std::optional<std::size_t> slot;
    for (std::size_t s = 1; s < rules->dark_units.size() && !slot; ++s)
        if (is(rules->dark_units[s], kind)) slot = s;
    if (!slot) return false;
    ensure_dark(*b);
    auto* t = own_house<dark_house::Temple>(*this, *b);
    if (!t) return false;
    std::uint8_t& o = t->temple.orders[*slot];
    std::int64_t n = change;
    // The change carries commands as well as amounts. From 10000 up the order is cleared first and
    // the rest applied: 10005 gives 5, and 10100 gives an endless order.
    if (n >= 10000) {
        o = 0;
        n -= 10000;
    }
    // At -100 or below the order is cleared, which also ends an endless one. Smaller steps leave
    // an endless order as it is, while a finite one stays between 0 and 99: 98 plus 5 gives 99.
    if (n <= -100) {
        o = 0;
    } else if (n >= 100 || o == ENDLESS) {
        o = ENDLESS;
    } else {
        o = static_cast<std::uint8_t>(std::clamp<std::int64_t>(std::int64_t{o} + n, 0, ENDLESS - 1));
    }
    return true;
}

bool World::build_manakopter(std::uint32_t id) {
    const auto b = building_index(id);
    if (!b) return false;
    const std::uint8_t player = buildings[*b].player;
    // A player who already has a manakopter cannot order another from any hall.
    if (std::any_of(manakopters.begin(), manakopters.end(),
                    [&](const Manakopter& m) { return m.player == player; }))
        return false;
    if (buildings[*b].done) ensure_dark(*b);
    auto* h = own_house<dark_house::Hall>(*this, *b);
    if (!h) return false;
    Hall& hall = h->hall;
    // Repeating the order while work is under way succeeds but changes nothing.
    if (hall.building) return true;
    // The stock is only checked here; hall_turn takes the units out one by one as it uses them.
    for (std::size_t i = 0; i < MATERIALS; ++i)
        if (hall.stock[i] < rules->manakopter_needs[i]) return false;
    hall.building = true;
    // Work begins on the next tick instead of at the end of the resting period.
    hall.wake = tick + 1;
    return true;
}

// ---- the houses' step ----

namespace {

// The caller must have checked that the building holds a Hall state, because std::get throws on
// any other variant. dark_house_step does this through own_house.
void hall_turn(World& w, std::size_t building) {
    Building& b = w.buildings[building];
    Hall& hall = std::get<dark_house::Hall>(*b.dark).hall;
    if (w.tick < hall.wake) return;
    const std::array<std::uint8_t, 3> c = w.rules->manakopter_needs;
    if (hall.building) {
        // The largest remaining need; ties go to boards, then iron, then the mana share.
        std::size_t j = 1;
        // The strict comparison is what settles ties: needs of 2, 4 and 3 with 0, 2 and 1 used
        // leave two of each, and index 1 stays chosen.
        for (const std::size_t i : {std::size_t{2}, std::size_t{0}})
            if (std::int32_t{c[i]} - hall.used[i] > std::int32_t{c[j]} - hall.used[j]) j = i;
        // If even the largest remaining need is zero, everything has been used and the manakopter
        // is finished.
        if (hall.used[j] >= c[j]) {
            // The door cell may lie off the map, or the owner be no player slot: then nothing appears.
            if (const auto door = work::door_cell(w, b)) w.add_manakopter(b.player, door->x, door->y);
            hall.used = {};
            hall.building = false;
            hall.wake = w.tick + HOUSE_PERIOD;
        } else {
            ++hall.used[j];
            if (hall.stock[j] > 0) --hall.stock[j];
            // One unit is used per turn, so needs adding up to 9 take 9 * 26 = 234 ticks before
            // the turn that finishes the work.
            hall.wake = w.tick + HALL_UNIT_TICKS;
        }
    } else {
        // A resting hall gains at most one mana unit per period, and only while both other stocks
        // are ahead of it: 0, 1, 1 becomes 1, 1, 1, whereas 1, 1, 2 stays as it is.
        hall.wake = w.tick + HOUSE_PERIOD;
        // The mana share follows the delivered materials.
        if (hall.stock[0] < hall.stock[1] && hall.stock[0] < hall.stock[2] && hall.stock[0] < c[0])
            ++hall.stock[0];
    }
    w.show_hall(building);
}

std::size_t finished_farms(const World& w, std::uint8_t player) {
    const auto& kind = w.rules->mushroom_farm_kind;
    return static_cast<std::size_t>(std::count_if(
        w.buildings.begin(), w.buildings.end(),
        [&](const Building& b) { return b.done && b.player == player && kind && b.kind == *kind; }));
}

// The fire around a temple and on the enemies standing on dark land near it; cosmetic, so its draws come
// from the fliers' generator and leave the world's alone.
void aura(World& w, std::size_t building, std::size_t farms) {
    const grid::Pos pos = w.buildings[building].pos;
    const std::uint8_t player = w.buildings[building].player;
    const std::uint16_t sound = w.rules->fire_sound.value_or(0);
    const std::span<const spiral::Step> s = w.spiral_in_force();
    // Three fires per farm up to 40 in all: 5 farms give 15, and 14 farms would give 42 but are
    // held at 40.
    const std::size_t fires = std::min<std::size_t>(3 * farms, 40);
    for (std::size_t k = 0; k < fires; ++k) {
        const std::size_t e = AURA_SPIRAL_FIRST + w.fliers.below(AURA_SPIRAL_SPAN);
        // The spiral in force may come from the rules and be shorter than the ring drawn from;
        // such a draw shows no fire.
        if (e >= s.size()) continue;
        // The fires start two ticks apart, and only the first carries the sound.
        if (const auto c = cell_at(w.grid, pos, 1 + std::int64_t{s[e].dx}, 2 + std::int64_t{s[e].dy}))
            w.show_effect(AURA_EFFECT, k == 0 ? sound : 0, *c, w.tick + 2 * k);
    }
    // The reach grows by two for each farm and then stops: 18 with one farm, 22 with three, 24
    // with more.
    const std::uint32_t reach = farms <= 3 ? static_cast<std::uint32_t>(2 * farms + 16) : 24;
    for (const Vesker& v : w.veskers) {
        if (!v.visible || v.player == player || !w.hostile(player, v.player) ||
            w.rules->unit_kind[v.kind] == 0)
            continue;
        if (!w.dark[w.grid.index(v.pos)] || grid::distance(v.pos, pos) > reach) continue;
        // A draw is weighed against the number of farms, so more farms set more enemies alight. It
        // is made only for units that passed the tests above.
        if ((w.fliers.next() >> 30) < farms)
            w.show_effect(AURA_EFFECT, sound, v.pos, w.tick + w.fliers.below(31));
    }
}

void temple_turn(World& w, std::size_t building) {
    Temple& temple = std::get<dark_house::Temple>(*w.buildings[building].dark).temple;
    if (w.tick < temple.wake) return;
    temple.wake = w.tick + HOUSE_PERIOD;
    const std::uint8_t p = w.buildings[building].player;
    // Too little mana ends the whole turn: no unit is made, no aura is shown and no idle slave is
    // sent out. The wake is already set, so the temple looks again a period later.
    if (p >= w.players.size() || w.players[p].mana < TEMPLE_MIN_MANA) return;
    const bool farmer_due = temple.orders[FARMER_SLOT] != 0 &&
                            (!temple.last_farmer || w.tick - *temple.last_farmer > FARMER_SPACING);
    std::optional<std::size_t> slot;
    // The orders in slots 2 to 5 take turns from the cursor on, and the farmer is considered only
    // if none of them is open. With the cursor at 4 and orders in 2 and 5, slot 5 comes first, the
    // cursor goes to 0, and slot 2 is next.
    for (std::size_t k = 0; k < 6 && !slot; ++k) {
        const std::size_t s = (std::size_t{temple.cursor} + k) % 6;
        if (s >= 2 && temple.orders[s] != 0) slot = s;
    }
    if (!slot && farmer_due) slot = FARMER_SLOT;
    if (slot) {
        const std::size_t s = *slot;
        const std::uint16_t cost = w.rules->dark_unit_costs[s];
        if (w.players[p].mana >= cost) {
            w.players[p].mana -= cost;
            if (temple.orders[s] < ENDLESS) --temple.orders[s];
            if (s == FARMER_SLOT) temple.last_farmer = w.tick;
            temple.cursor = static_cast<std::uint8_t>((s + 1) % 6);
            const auto door = work::door_cell(w, w.buildings[building]);
            if (const auto kind = w.rules->dark_units[s]; kind && door)
                w.add_vesker(*kind, p, door->x, door->y);
        } else {
            // Without enough mana the cursor stays on this slot, so the temple saves up for it
            // rather than passing to a cheaper unit.
            temple.cursor = static_cast<std::uint8_t>(s);
        }
    }
    if (const std::size_t farms = finished_farms(w, p); farms > 0) aura(w, building, farms);
    if (!w.rules->slave_kind) return;
    std::vector<std::size_t> idle;
    // At most three slaves are sent per turn, the first ones in the table. One that finds no way
    // remains idle and is tried again on a later turn.
    for (std::size_t i = 0; i < w.veskers.size() && idle.size() < SLAVES_PER_STEP; ++i) {
        const Vesker& v = w.veskers[i];
        if (v.kind == *w.rules->slave_kind && v.player == p && v.visible && v.task.is<task::Idle>())
            idle.push_back(i);
    }
    for (const std::size_t i : idle)
        w.dispatch_slave(i);
}

void farm_turn(World& w, std::size_t building) {
    Building& b = w.buildings[building];
    Farm& farm = std::get<dark_house::Farm>(*b.dark).farm;
    if (w.tick < farm.wake) return;
    // Without a worker none of the harvest stages below advance; the farm just tries to get a
    // farmer once per period.
    if (!b.worker) {
        farm.wake = w.tick + HOUSE_PERIOD;
        const auto farmer = w.rules->dark_units[FARMER_SLOT];
        if (!farmer || !w.dark_at_door(building)) return;
        const std::uint8_t p = b.player;
        const auto centre_id = w.dark_center(p);
        const auto centre = centre_id ? w.building_index(*centre_id) : std::nullopt;
        const auto from = centre ? work::door_cell(w, w.buildings[*centre]) : std::nullopt;
        const auto door = work::door_cell(w, b);
        // The farmer starts at the dark centre's door, so both doors must exist and lie in the
        // same region before one is created.
        if (!from || !door || p >= w.players.size() || region_at(w, *from) != region_at(w, *door)) return;
        const std::uint32_t id = w.add_vesker(*farmer, p, from->x, from->y);
        const std::size_t v = w.veskers.size() - 1;
        // Recording the worker's id stops further farmers from being called while this one is on
        // its way. The farm is not staffed until then.
        if (w.move_near(v, door->x, door->y, FARMER_REACH)) {
            w.veskers[v].task = task::GoWork{b.id};
            b.worker = id;
            b.staffed = false;
        }
        return;
    }
    // The stages run Search, Open, Flow and back. A harvest at tick 1000 with a flight of 50 is
    // checked at 1020 and 1040, found arrived at 1060, and counted at 1091; the next harvest can
    // come at 1281 at the earliest.
    switch (farm.stage) {
        case FarmStage::Flow:
            if (farm.count < 0xFF) ++farm.count;
            farm.stage = FarmStage::Search;
            w.set_slot(building, FARM_FLOW, patch_state::Resting{});
            // The count has just been raised, so the first harvest shows frame 0.
            w.set_slot(building, FARM_COUNT, patch_state::Frame{static_cast<std::uint16_t>(farm.count - 1)});
            break;
        case FarmStage::Search: {
            if (farm.count >= HARVESTS || w.tick <= farm.harvested + FARM_REST_TICKS) break;
            const std::size_t servants = serving(w, b.id);
            const auto [centre, n] = w.farm_area(building);
            const std::span<const spiral::Step> s = w.spiral_in_force();
            std::optional<grid::Pos> found;
            // Staying at zero if the loop does not run sends a cursor beyond the area back to the
            // start.
            std::size_t next = 0;
            // Each servant adds one cell to the look: with three servants and the cursor at 5,
            // cells 5 to 8 are examined.
            for (std::size_t i = 0; i <= servants && farm.harvest_cursor + i < n; ++i) {
                const std::size_t e = farm.harvest_cursor + i;
                next = e + 1;
                const auto c = cell_at(w.grid, centre, s[e].dx, s[e].dy);
                if (c && w.matches(Search::Object, 6, c->x, c->y)) {
                    found = c;
                    break;
                }
            }
            farm.harvest_cursor = static_cast<std::uint16_t>(next >= n || next > 0xFFFF ? 0 : next);
            if (!found) break;
            const std::uint64_t flight = World::spore_ticks(*found, b.pos);
            w.show_effect(HARVEST_EFFECT, 0, *found, w.tick);
            w.effects.push_back(
                Effect{.kind = SPORE_EFFECT,
                       .pos = *found,
                       .offset = {0, -18},
                       .start = w.tick,
                       .end = w.tick + flight,
                       .frame_ticks = 1,
                       .sound = 0,
                       .once = false,
                       .to = std::pair(b.pos, std::pair<std::int16_t, std::int16_t>(-48, -90))});
            farm.harvested = w.tick;
            farm.arrives = w.tick + flight;
            farm.stage = FarmStage::Open;
            farm.wake = w.tick + FARM_OPEN_TICKS;
            w.set_slot(building, FARM_OPEN, patch_state::Running{w.tick});
            break;
        }
        case FarmStage::Open:
            // Arrival is tested every 20 ticks, so it can be noticed up to 19 ticks late.
            if (w.tick >= farm.arrives) {
                farm.stage = FarmStage::Flow;
                farm.wake = w.tick + HOUSE_PERIOD;
                w.set_slot(building, FARM_OPEN, patch_state::Resting{});
                w.set_slot(building, FARM_FLOW, patch_state::Running{w.tick});
            } else {
                farm.wake = w.tick + FARM_OPEN_TICKS;
            }
            break;
    }
}

}  // namespace

// Gives each finished dark building its turn in table order. The turn functions compare the tick
// with their own wake time, so this step can run every tick while most turns return at once.
void World::dark_house_step() {
    const Rules& r = *rules;
    if (!r.has_dark_kinds()) return;
    for (std::size_t i = 0; i < buildings.size(); ++i) {
        if (!buildings[i].done) continue;
        const std::uint8_t kind = buildings[i].kind;
        const bool farm = is(r.mushroom_farm_kind, kind);
        const bool temple = is(r.dark_temple_kind, kind) || is(r.fortress_kind, kind);
        const bool hall = is(r.manakopter_hall_kind, kind);
        if (!farm && !temple && !hall) continue;
        if (!buildings[i].dark) {
            ensure_dark(i);
            // A new hall's first turn is a full period away, so its patches are set here to show
            // the right picture until then.
            if (hall) show_hall(i);
        }
        // A state of another variant than the kind calls for comes from a damaged save: passed over.
        if (farm && own_house<dark_house::Farm>(*this, i))
            farm_turn(*this, i);
        else if (temple && own_house<dark_house::Temple>(*this, i))
            temple_turn(*this, i);
        else if (hall && own_house<dark_house::Hall>(*this, i))
            hall_turn(*this, i);
    }
}

}  // namespace qx::sim
