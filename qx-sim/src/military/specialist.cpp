// Specialists sent by hand: the end of their activities before a new order, and the exploring of pioneers and
// geologists (the search for a work cell, the two work steps, the pioneers' land claims and the geologists'
// resource reports). The send command is in sending.cpp, the thieves' steps in their own source.

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "core/land_change.hpp"
#include "military/search_parts.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// Per pass: candidates compared, spiral cells looked at; and the passes before the explorer gives up.
struct SearchLimits {
    std::size_t candidates;
    std::uint16_t cells;
    std::uint16_t passes;
};
constexpr SearchLimits GEOLOGIST_SEARCH{32, 64, 57};
constexpr SearchLimits PIONEER_SEARCH{17, 32, 29};
// A pioneer's next search starts near the front of the spiral again, a little varied.
constexpr std::uint16_t PIONEER_RESTARTS = 6;

// The steps of the `Explore` task.
constexpr std::uint8_t WALKING = 0;
constexpr std::uint8_t FIRST_WORK = 1;
constexpr std::uint8_t WORK_DONE = 2;
constexpr std::uint8_t SEARCHING = 3;
constexpr std::uint16_t MAX_STEP_TICKS = 31;

// Ground bytes: land starts at 9; the four listed bytes are land no pioneer claims.
constexpr std::uint8_t LAND = 9;
constexpr std::array<std::uint8_t, 4> UNCLAIMABLE_GROUND{80, 81, 128, 129};
// The ground class (upper four bits) of mountains.
constexpr std::uint8_t MOUNTAIN = 2;
// Enemy land a pioneer may take carries this land flag.
constexpr std::uint8_t CLAIMABLE_FLAG = 0x80;
// Larger unowned areas are not an enclosed pocket.
constexpr std::size_t POCKET_LIMIT = 128;

// The geologist's report: a message for a lone find, another for a field of five signs or more among the
// nearest cells; the text offset of each resource kind 1 to 5.
constexpr std::uint16_t LONE_FIND_TEXT = 1919;
constexpr std::uint16_t FIELD_TEXT = 1935;
constexpr std::array<std::uint16_t, 6> RESOURCE_TEXT{0, 0, 2, 1, 4, 3};
constexpr std::size_t NEARBY_CELLS = 37;
constexpr std::uint32_t FIELD_SIGNS = 5;
// Resource bytes above this name no resource kind with messages; amounts from 11 on are a rich find.
constexpr std::uint8_t LAST_REPORTED = 95;
constexpr std::uint8_t RICH_AMOUNT = 11;

bool is_geologist(const Rules& r, std::uint8_t kind) {
    return r.sent_kinds.geologist && *r.sent_kinds.geologist == kind;
}

bool unit_on(const World& w, std::size_t cell) {
    return cell < w.crowd.count.size() && w.crowd.count[cell] != 0;
}

// The explorer's claims: its work cell and, for a geologist, the cell above it.
void set_claims(World& w, bool geologist, grid::Pos cell, bool value) {
    if (!w.grid.contains(cell.x, cell.y)) return;
    w.claimed.at(w.grid.index(cell)) = value;
    if (geologist && cell.y >= 1) w.claimed.at(w.grid.index(cell.x, cell.y - 1)) = value;
}

// Within the land claim of a garrisoned building of any player.
bool near_fort(const World& w, grid::Pos cell) {
    for (const Building& b : w.buildings) {
        if (!b.done || b.soldiers.empty()) continue;
        const std::uint32_t r2 = w.rules->territory(w.race_of(b.player), b.kind).r2;
        const std::int64_t dx = std::int64_t{cell.x} - b.pos.x;
        const std::int64_t dy = std::int64_t{cell.y} - b.pos.y;
        if (dy * dy + dx * dx - dx * dy < std::int64_t{r2}) return true;
    }
    return false;
}

bool at_edge(const grid::Grid& g, grid::Pos p) {
    return p.x == 0 || p.y == 0 || p.x + 1 >= g.size || p.y + 1 >= g.size;
}

// The unowned land connected to `start`, bounded by lower ground and the player's own land; none when it
// reaches the map edge, another player's land, or more than POCKET_LIMIT cells.
std::optional<std::vector<grid::Pos>> enclosed_pocket(const World& w, std::uint8_t player, grid::Pos start) {
    std::vector<grid::Pos> cells{start};
    for (std::size_t k = 0; k < cells.size(); ++k) {
        if (at_edge(w.grid, cells[k])) return std::nullopt;
        bool open = false;
        w.grid.for_each_neighbour(cells[k], [&](grid::Dir, grid::Pos n) {
            const std::size_t i = w.grid.index(n);
            const std::uint8_t owner = w.territory[i];
            if (open || owner == player) return;
            if (owner != NOBODY) {
                open = true;
                return;
            }
            if (w.grid.ground[i] >= LAND && std::find(cells.begin(), cells.end(), n) == cells.end())
                cells.push_back(n);
        });
        if (open || cells.size() > POCKET_LIMIT) return std::nullopt;
    }
    return cells;
}

// The pioneer takes its cell, and with it every pocket of unowned land its player's land now encloses.
void claim_land(World& w, std::uint8_t player, grid::Pos cell) {
    const std::size_t i = w.grid.index(cell);
    const std::uint8_t owner = w.territory.at(i);
    if (owner != player) {
        LandChange change(w);
        change.give(i, player);
        change.end();
        if (owner != NOBODY) {
            w.confine_veskers(owner);
            w.demolish_off_land(owner);
        }
    }
    for (const grid::Neighbour& n : w.grid.neighbours(cell)) {
        const std::size_t ni = w.grid.index(n.pos);
        if (w.territory[ni] != NOBODY || w.grid.ground[ni] < LAND) continue;
        const auto pocket = enclosed_pocket(w, player, n.pos);
        if (!pocket) continue;
        LandChange change(w);
        for (const grid::Pos p : *pocket)
            change.give(w.grid.index(p), player);
        change.end();
    }
}

// The sign object for a resource kind at a level 0 to 2: entry 0 of the rules' sign list for nothing
// found, entry 3k - 2 + level for kind k. Object 0 is no sign.
std::optional<std::uint8_t> sign_for(const Rules& r, std::uint8_t kind, std::uint8_t level) {
    const std::size_t entry = kind == 0 ? 0 : 3 * std::size_t{kind} - 2 + level;
    if (entry >= r.sign_objects.size() || r.sign_objects[entry] == 0) return std::nullopt;
    return r.sign_objects[entry];
}

// The geologist's report on the cell above it: a sign, a sound for a rich find, and a message for a new
// kind of find or for a field of them.
void report(World& w, std::size_t vesker) {
    const Vesker& v = w.veskers[vesker];
    if (v.pos.y == 0) return;
    const grid::Pos cell{v.pos.x, static_cast<std::uint16_t>(v.pos.y - 1)};
    const std::size_t i = w.grid.index(cell);
    const std::uint8_t r = w.grid.resource.at(i);
    const auto kind = static_cast<std::uint8_t>(r >> 4);
    const std::uint8_t amount = (r & 14) == 0 ? 1 : static_cast<std::uint8_t>(r & 15);
    const auto level = static_cast<std::uint8_t>((amount - 1) / 5);
    const auto sign = sign_for(*w.rules, kind, level);
    if (sign && w.grid.object[i] == 0) {
        w.set_object(cell.x, cell.y, *sign);
        w.add_sign(cell);
    }
    if (kind == 0 || r > LAST_REPORTED || !sign || *sign < level) return;
    if (amount >= RICH_AMOUNT)
        if (const auto sound = w.rules->geologist_found_sound) w.sounds.emplace_back(*sound, cell);
    const auto base = static_cast<std::uint8_t>(*sign - level);
    std::uint32_t signs = 0;
    const std::span<const spiral::Step> order = w.spiral_in_force();
    for (const spiral::Step s : order.first(std::min(NEARBY_CELLS, order.size()))) {
        const std::int64_t x = std::int64_t{cell.x} + s.dx;
        const std::int64_t y = std::int64_t{cell.y} + s.dy;
        if (!w.grid.contains(x, y)) continue;
        const std::uint8_t object =
            w.grid.object[w.grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y))];
        if (object >= base && int{object} <= int{base} + 3) ++signs;
    }
    const std::uint8_t player = v.player;
    if (signs >= FIELD_SIGNS) {
        w.message(player, static_cast<std::uint16_t>(FIELD_TEXT + RESOURCE_TEXT[kind]), cell);
    } else if (signs > 0 && base != v.last_sign) {
        w.veskers[vesker].last_sign = base;
        w.message(player, static_cast<std::uint16_t>(LONE_FIND_TEXT + RESOURCE_TEXT[kind]), cell);
    }
}

// The best candidate of one pass of the search; none when the pass finds none.
std::optional<grid::Pos> best_spot(const World& w, std::size_t vesker, bool geologist,
                                   const SearchLimits& limits, const task::Explore& ex) {
    const grid::Pos at = w.veskers[vesker].pos;
    const std::uint32_t home_region = w.regions.at(w.grid.index(at));
    if (geologist && (at.y == 0 || w.regions[w.grid.index(at.x, at.y - 1)] != home_region))
        return std::nullopt;
    const std::span<const spiral::Step> order = w.spiral_in_force();
    const std::size_t end = std::min<std::size_t>(std::size_t{ex.batch} + limits.cells, order.size());
    std::optional<grid::Pos> best;
    std::int64_t best_score = 0;
    std::size_t found = 0;
    for (std::size_t k = ex.batch; k < end && found < limits.candidates; ++k) {
        const std::int64_t x = std::int64_t{at.x} + order[k].dx;
        const std::int64_t y = std::int64_t{at.y} + order[k].dy;
        if (!w.grid.contains(x, y)) continue;
        const grid::Pos c{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
        const bool candidate = geologist
                                   ? c.y >= 1 && w.mountain_ok(c, false) &&
                                         w.mountain_ok({c.x, static_cast<std::uint16_t>(c.y - 1)}, false)
                                   : w.regions[w.grid.index(c)] == home_region && w.claim_ok(vesker, c, true);
        if (!candidate) continue;
        ++found;
        const std::int64_t score = planar(x - ex.center.x, y - ex.center.y) + 3 * planar(x - at.x, y - at.y);
        if (!best || score < best_score) {
            best = c;
            best_score = score;
        }
    }
    return best;
}

}  // namespace

void World::stop_exploring(std::size_t vesker) {
    Vesker& v = veskers.at(vesker);
    if (auto* ex = std::get_if<task::Explore>(&v.task)) {
        if (ex->step != SEARCHING) set_claims(*this, is_geologist(*rules, v.kind), ex->cell, false);
    } else if (auto* steal = std::get_if<task::Steal>(&v.task)) {
        if (steal->src) release_pickup(*steal->src);
        steal->src.reset();
    } else if (const auto* heal = std::get_if<task::Heal>(&v.task)) {
        if (heal->phase != 2) set_claims(*this, false, heal->cell, false);
    } else if (const auto* seed = std::get_if<task::Seed>(&v.task)) {
        if (seed->phase != 2) set_claims(*this, false, seed->cell, false);
    } else if (v.task.is<task::Fight>()) {
        v.anim.reset();
    }
    if (v.task.is<task::Go>() || v.task.is<task::Explore>() || v.task.is<task::Steal>() ||
        v.task.is<task::Heal>() || v.task.is<task::Seed>() || v.task.is<task::Fight>()) {
        v.task = task::Idle{};
        v.anim.reset();
    }
}

void World::start_explore_step(std::size_t vesker, std::uint8_t step) {
    Vesker& v = veskers.at(vesker);
    auto* ex = std::get_if<task::Explore>(&v.task);
    if (!ex) return;
    const std::uint8_t race = race_of(v.player);
    // Steps of negative duration are not work steps; the rule's step b - 1 is the work step b.
    const JobStep* job = nullptr;
    if (const WorkerRule* rule = rules->worker_rule(race, v.kind); rule && step >= 1) {
        std::size_t n = 0;
        for (const JobStep& s : rule->steps) {
            if (s.duration < 0) continue;
            if (n++ == std::size_t{step} - 1) {
                job = &s;
                break;
            }
        }
    }
    if (!job) {
        ex->step = WORK_DONE;
        ex->timer = 1;
        return;
    }
    std::int64_t ticks = 1;
    if (job->duration > 0)
        ticks = job->duration;
    else if (job->anim)
        ticks = rules->anim_length(race, *job->anim).value_or(1);
    v.anim = job->anim;
    v.anim_ticks = 0;
    if (job->dir && *job->dir <= 5) v.dir = static_cast<grid::Dir>(*job->dir);
    ex->timer = static_cast<std::uint16_t>(std::clamp<std::int64_t>(ticks, 1, MAX_STEP_TICKS));
    ex->step = step;
}

bool World::claim_ok(std::size_t vesker, grid::Pos cell, bool check_claims) const {
    if (!grid.contains(cell.x, cell.y)) return false;
    const std::size_t i = grid.index(cell);
    const std::uint8_t ground = grid.ground[i];
    if (blocked[i] || footprint[i] || ground < LAND ||
        std::find(UNCLAIMABLE_GROUND.begin(), UNCLAIMABLE_GROUND.end(), ground) != UNCLAIMABLE_GROUND.end())
        return false;
    if (check_claims && (claimed[i] || unit_on(*this, i))) return false;
    const std::uint8_t owner = territory[i];
    if (owner != NOBODY) {
        if (!hostile(veskers.at(vesker).player, owner)) return false;
        if (i >= grid.land_flags.size() || (grid.land_flags[i] & CLAIMABLE_FLAG) == 0) return false;
    }
    return !being_levelled(cell.x, cell.y) && !near_fort(*this, cell);
}

bool World::mountain_ok(grid::Pos cell, bool claimed_now) const {
    // The cell and its six neighbours lie inside the map with x and y at least 1.
    if (cell.x < 2 || cell.y < 2 || cell.x + 2 > grid.size || cell.y + 2 > grid.size) return false;
    const std::size_t i = grid.index(cell);
    if ((grid.ground[i] >> 4) != MOUNTAIN || grid.object[i] != 0 || blocked[i] || footprint[i]) return false;
    for (const grid::Dir d : grid::DIRS) {
        const grid::Offset o = grid::offset(d);
        if (grid.object[grid.index(static_cast<std::uint16_t>(cell.x + o.dx),
                                   static_cast<std::uint16_t>(cell.y + o.dy))] != 0)
            return false;
    }
    if (claimed_now ? !claimed[i] : claimed[i] || unit_on(*this, i)) return false;
    return !being_levelled(cell.x, cell.y);
}

void World::find_spot(std::size_t vesker) {
    if (!veskers.at(vesker).task.is<task::Explore>()) return;
    if (regions_dirty) update_regions();
    const bool geologist = is_geologist(*rules, veskers[vesker].kind);
    const SearchLimits& limits = geologist ? GEOLOGIST_SEARCH : PIONEER_SEARCH;
    // A geologist runs its passes at once; a pioneer runs one per call.
    for (;;) {
        const task::Explore ex = std::get<task::Explore>(veskers[vesker].task);
        if (const auto best = best_spot(*this, vesker, geologist, limits, ex)) {
            set_claims(*this, geologist, *best, true);
            if (move_vesker(vesker, best->x, best->y)) {
                Vesker& v = veskers[vesker];
                v.task = task::Explore{
                    .center = ex.center,
                    .cell = *best,
                    .step = WALKING,
                    .timer = 0,
                    .fails = 0,
                    .batch = static_cast<std::uint16_t>(geologist ? 0 : ex.batch % PIONEER_RESTARTS)};
                v.anim.reset();
                return;
            }
            set_claims(*this, geologist, *best, false);
        }
        Vesker& v = veskers[vesker];
        if (ex.fails + 1u >= limits.passes) {
            v.task = task::Idle{};
            v.anim.reset();
            return;
        }
        task::Explore next = ex;
        ++next.fails;
        next.batch = static_cast<std::uint16_t>(ex.batch + limits.cells);
        if (!geologist) {
            next.cell = v.pos;
            next.step = SEARCHING;
            next.timer = 1;
        }
        v.task = next;
        if (!geologist) return;
    }
}

void World::explore_step(std::size_t vesker) {
    Vesker& v = veskers.at(vesker);
    // The hub has counted the timer down.
    const auto* ex = std::get_if<task::Explore>(&v.task);
    if (!ex) return;
    const bool geologist = is_geologist(*rules, v.kind);
    const grid::Pos cell = ex->cell;
    switch (ex->step) {
        case FIRST_WORK:
            start_explore_step(vesker, WORK_DONE);
            return;
        case SEARCHING:
            find_spot(vesker);
            return;
        case WALKING: {
            const bool ready =
                v.pos == cell &&
                (geologist ? cell.y >= 1 && mountain_ok(cell, true) &&
                                 mountain_ok({cell.x, static_cast<std::uint16_t>(cell.y - 1)}, true)
                           : claimed.at(grid.index(cell)) && claim_ok(vesker, cell, false));
            if (ready) {
                start_explore_step(vesker, FIRST_WORK);
                return;
            }
            set_claims(*this, geologist, cell, false);
            find_spot(vesker);
            return;
        }
        case WORK_DONE: {
            set_claims(*this, geologist, cell, false);
            const std::uint32_t id = v.id;
            if (geologist)
                report(*this, vesker);
            else
                claim_land(*this, v.player, v.pos);
            // The claim may have demolished buildings of the former owner.
            const auto again = vesker_index(id);
            if (!again) return;
            Vesker& after = veskers[*again];
            auto* still = std::get_if<task::Explore>(&after.task);
            if (!still) return;
            still->step = SEARCHING;
            still->timer = 0;
            still->fails = 0;
            still->cell = after.pos;
            find_spot(*again);
            return;
        }
        default:
            // A step no explorer takes: the work ends.
            stop_exploring(vesker);
            return;
    }
}

}  // namespace qx::sim
