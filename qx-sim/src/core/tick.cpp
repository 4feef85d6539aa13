// The tick: every sub-step in its fixed order, and the sub-steps that belong to the world itself.

#include <algorithm>

#include "core/cache_check.hpp"
#include "qx/sim/core/assert.hpp"
#include "qx/sim/core/tick.hpp"
#include "qx/sim/economy/on_foot.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

bool trail_ground(std::uint8_t g) {
    return g == 16 || g == 28 || g == 29;
}

template <class T, class Pred>
bool remove_keeping_order(std::vector<T>& list, Pred&& pred) {
    // The stable partition keeps the survivors in their old order, which later passes over the
    // list follow.
    const auto it = std::stable_partition(list.begin(), list.end(), [&](const T& e) { return !pred(e); });
    const bool any = it != list.end();
    list.erase(it, list.end());
    return any;
}

}  // namespace

namespace {

// A description only: step() calls its sub-steps directly and does not read this table, so a
// change of order has to be made in both places.
constexpr TickRow ROWS[] = {
    {1, "start of the tick", true},
    {2, "due commands", true},
    {3, "regions", true},
    {4, "buildings: workers, soldiers, residents", true},
    {5, "goods dispatch", true},
    {6, "training", true},
    {7, "markets and ports", true},
    {8, "magic and the dark tribe", true},
    {9, "vehicles", true},
    {10, "founding carts' calls", true},
    {11, "carts' calls for donkeys", true},
    {12, "manakopters", true},
    {13, "walking and arrival", true},
    {14, "construction sites", true},
    {15, "strength and unit grid", true},
    {16, "healing, fights, removal of the dead", true},
    {17, "conquest and towers", true},
    {18, "garrisons", true},
    {19, "strikes", true},
    {20, "empty stacks", true},
    {21, "animals", true},
    {22, "animal respawn", true},
    {23, "plant growth", true},
    {24, "fading trails", true},
    {25, "fog", true},
    {26, "signs", true},
    {27, "statistics", true},
    {28, "vanishing squads", true},
    {29, "group sweep", true},
    {30, "group formation", true},
    {31, "computer players", true},
    {32, "map script", true},
    {33, "economy-mode end", true},
    {34, "lose and end check", true},
    {35, "effects", true},
    {36, "fliers", true},
    {37, "felled trees", true},
    {38, "cut cells", true},
    {39, "effect sounds", true},
    {40, "angels", true},
};

}  // namespace

std::span<const TickRow> tick_rows() {
    return ROWS;
}

// The order is part of the rules, as each sub-step sees what the earlier ones left behind. The
// divisors of tick thin out the costlier ones.
void World::step() {
    // Raised first, so the first step runs as tick 1 and all deadlines below are compared with the
    // new number.
    ++tick;
    sounds.clear();
    if (!commands.empty()) run_commands();
    if (tick % 2 == 0) {
        tick_regions();
        tick_buildings();
        tick_dispatch();
        tick_training();
    }
    tick_trade();
    tick_magic();
    tick_vehicles();
    if (tick % 16 == 0) {
        tick_founding_calls();
        tick_cart_calls();
    }
    tick_manakopters();
    walk_step();
    apply_entity_queue();
    tick_sites();
    // A changed number of players forces an update at once, as the list must have one entry per
    // player; otherwise it is refreshed every 128 ticks.
    if (strength.size() != players.size() || tick % 128 == 0) update_strength();
    rebuild_units();
    tick_fights();
    if (!dead.empty()) {
        remove_dead();
        // The unit grid built before the fights still refers to the dead, so it is built again
        // before conquest and garrisons.
        rebuild_units();
    }
    capture_check();
    garrison_step();
    tick_strikes();
    clear_stacks();
    tick_animals();
    if (tick % TICKS_PER_MINUTE == 0) respawn_animal();
    grow_plants();
    fade_trails();
    if (tick % 16 == 0) update_fog();
    expire_signs();
    // Tick 1 is included so that the history has a sample from the start and not only after the
    // first minute.
    if (tick == 1 || tick % TICKS_PER_MINUTE == 0) tick_statistics();
    if (!vanishing.empty()) squad_step();
    tick_group_sweep();
    group_step();
    ai_step();
    tick_script();
    if (end_checks_run()) {
        const bool was_over = game_over;
        if (economy) economy_end();
        // If the economy mode has just ended the game in this tick, the lose check is passed over.
        if (!(game_over && !was_over)) tick_lose_check();
    }
    expire_effects();
    tick_fliers();
    clear_felled();
    cut_step();
    effect_sounds();
    expire_angels();
    // Whatever a later row queued: no change stays pending between ticks.
    apply_entity_queue();
    if (cache_check_due(*this)) check_caches(*this);
}

void check_caches(const World& w) {
    QX_ASSERT(sectors_match_fresh(w));
    QX_ASSERT(foot::matches_fresh(w));
    QX_ASSERT(w.area_index.matches_fresh(w.grid, w.veskers, w.stacks));
}

void World::tick_regions() {
    if (regions_dirty) update_regions();
}

void World::tick_dispatch() {
    dispatch_inputs();
    dispatch_surplus();
}

// One sample serves all rings; each ring's period counts these calls, not ticks.
void World::tick_statistics() {
    const Sample now = sample();
    for (Ring& ring : history.rings)
        ring.record(now);
}

void World::tick_magic() {
    terrain_step();
    spell_blow_step();
    enslave_step();
    herb_step();
    // Far sight ends.
    remove_keeping_order(reveals, [&](const auto& r) { return std::get<0>(r) <= tick; });
    temple_step();
    dark_house_step();
}

void World::tick_script() {
    // A poisoned slot is still driven; a copy of the handle keeps the host alive should the script replace
    // the world's slot during its tick.
    if (const std::optional<script::ScriptSlot> slot = script) slot->tick(*this);
}

// With a script the checks run in every mode but FreeRudidi; without one only in the four modes
// listed. A finished game is not checked again.
bool World::end_checks_run() const {
    if (game_over) return false;
    if (script) return mode != GameMode::FreeRudidi;
    return mode == GameMode::Conflict || mode == GameMode::Cooperation || mode == GameMode::Economy ||
           mode == GameMode::HeadToHead;
}

void World::tick_lose_check() {
    // The first check falls on tick 144, the first multiple of 8 after 140.
    if (tick % 8 != 0 || tick <= 140) return;
    // A script that decides the end itself replaces the default checks for this tick.
    if (const std::optional<script::ScriptSlot> slot = script; slot && slot->victory_check(*this)) return;
    default_players_lost_check();
    game_end_check();
}

void World::clear_stacks() {
    // An empty stack with a reservation left stays until that is released, so whoever holds it
    // still finds the stack.
    stacks.erase_if([](const Stack& s) { return s.amount == 0 && s.reserved == 0; });
}

// Places at most one animal per call: the first spawn from the cursor on whose cell is free and is
// not the home of an animal still in the list.
void World::respawn_animal() {
    if (tick % TICKS_PER_MINUTE != 0 || animal_spawns.empty()) return;
    const std::size_t n = animal_spawns.size();
    // The remainder keeps the cursor within the list even if it was stored for a longer one.
    const std::size_t c = static_cast<std::size_t>(respawn_cursor % n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (c + i) % n;
        const auto [kind, cell] = animal_spawns[j];
        if (std::any_of(animals.begin(), animals.end(), [&](const Animal& a) { return a.home == cell; }))
            continue;
        if (!grid.contains(cell.x, cell.y) || blocked.at(grid.index(cell))) continue;
        // The next search starts behind the spawn just used, so the spawns take turns; with 5
        // spawns, index 4 leads back to 0.
        respawn_cursor = j + 1 == n ? 0 : j + 1;
        Animal a;
        a.id = new_id();
        a.wait = static_cast<std::uint16_t>(rng.below(60));
        a.kind = kind;
        a.pos = cell;
        a.home = cell;
        a.dir = Dir::SouthEast;
        a.state = animal_state::Roam{};
        animals.push_back(a);
        return;
    }
}

// Each listed plant counts down to 0 through three stages of equal length. The object version
// rises at most once per call, and only when a plant changed stage or finished.
void World::grow_plants() {
    bool changed = false;
    std::vector<std::uint32_t> remaining;
    remaining.reserve(growing.size());
    for (const std::uint32_t c : growing) {
        std::uint32_t length = 422;
        // The rule's time covers all three stages: 900 gives 300 each. At least 1 is kept for very
        // short times.
        if (const auto time = rules->crop_growth[grid.object.at(c)])
            length = std::max<std::uint32_t>(*time / 3u, 1);
        const std::uint32_t g = growth.at(c);
        if (g == 0) continue;
        // With a length of 422, a count of 845 is stage 1, 844 is stage 2 and 422 is stage 3.
        const auto stage = [&](std::uint32_t v) { return v > 2 * length ? 1 : v > length ? 2 : 3; };
        const int before = stage(g);
        growth[c] = static_cast<std::uint16_t>(g - 1);
        if (g - 1 == 0) {
            changed = true;
            continue;
        }
        if (stage(g - 1) != before) changed = true;
        remaining.push_back(c);
    }
    growing = std::move(remaining);
    if (changed) ++object_version;
}

void World::fade_trails() {
    const std::uint16_t size = grid.size;
    // Below 45 the division that follows would give no visits anyway: 44 * 44 is 1936, 45 * 45 is
    // 2025.
    if (size < 45) return;
    const std::size_t visits = grid.cells() / 2000;
    auto [x, y] = wear_cursor;
    for (std::size_t v = 0; v < visits; ++v) {
        // Advances 13 cells along the row and moves to the next row on passing its end: on a map
        // of size 64, x 60 becomes 9 one row down. The cursor is kept between ticks, so the wear
        // is spread over the whole run.
        std::uint32_t nx = std::uint32_t{x} + 13;
        if (nx >= size) {
            nx -= size;
            y = static_cast<std::uint16_t>(y + 1 >= size ? 0 : y + 1);
        }
        x = static_cast<std::uint16_t>(nx);
        const std::size_t i = grid.index(x, y);
        // Unworn cells are skipped, which also keeps the counter from wrapping below 0.
        if (wear[i] == 0 || !trail_ground(grid.ground[i])) continue;
        --wear[i];
        std::uint8_t target = grid.ground[i];
        // Wear falls by one per visit, so it meets 10 and 6 exactly; the ground changes at those
        // two values only.
        if (wear[i] == 10) target = 28;
        if (wear[i] == 6) target = 16;
        if (target != grid.ground[i]) {
            grid.ground[i] = target;
            ++ground_version;
        }
    }
    wear_cursor = {x, y};
}

void World::expire_signs() {
    if (std::none_of(signs.begin(), signs.end(), [&](const auto& s) { return s.second <= tick; })) return;
    std::vector<std::pair<Pos, std::uint64_t>> expired;
    std::vector<std::pair<Pos, std::uint64_t>> rest;
    for (const auto& s : signs)
        (s.second <= tick ? expired : rest).push_back(s);
    // The list is settled before any object is removed, so set_object already meets the remaining
    // signs only.
    signs = std::move(rest);
    const std::span<const std::uint8_t> sign_objects = rules->sign_objects;
    for (const auto& [pos, until] : expired) {
        const std::uint8_t object = grid.object.at(grid.index(pos));
        // Something else may stand on the cell by now; only an object that is still a sign is
        // cleared.
        if (std::find(sign_objects.begin(), sign_objects.end(), object) != sign_objects.end())
            set_object(pos.x, pos.y, 0);
    }
}

void World::expire_effects() {
    remove_keeping_order(effects, [&](const Effect& e) { return e.end <= tick; });
}

void World::clear_felled() {
    const bool any = remove_keeping_order(felled, [&](const Felled& f) {
        return std::holds_alternative<felled_stage::Rest>(f.stage) && tick >= f.since + 558;
    });
    if (any) ++object_version;
}

void World::cut_step() {
    std::vector<Pos> done;
    std::vector<std::pair<Pos, std::uint16_t>> kept;
    kept.reserve(cut.size());
    // A count of 3 clears the cell on the third call: 3 becomes 2, 2 becomes 1, and 1 is done.
    for (auto [pos, n] : cut) {
        if (n <= 1)
            done.push_back(pos);
        else
            kept.emplace_back(pos, static_cast<std::uint16_t>(n - 1));
    }
    cut = std::move(kept);
    for (const Pos p : done)
        set_object(p.x, p.y, 0);
}

void World::effect_sounds() {
    // The list of sounds is emptied at the start of each step, so an effect is heard only in the
    // tick it starts.
    for (const Effect& e : effects)
        if (e.start == tick && e.sound != 0) sounds.emplace_back(e.sound, e.pos);
}

void World::expire_angels() {
    remove_keeping_order(angels, [&](const Angel& a) {
        const std::uint8_t race = a.player < players.size() ? players[a.player].race : 0;
        const std::uint64_t length = rules->anim_length(race, a.anim).value_or(12);
        // The first test guards the unsigned subtraction: a start still ahead would otherwise give
        // a huge age and remove the angel at once.
        return a.start <= tick && tick - a.start >= length;
    });
}

}  // namespace qx::sim
