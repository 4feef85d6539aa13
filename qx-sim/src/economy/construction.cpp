// Construction sites: their upkeep (row 14 of the tick), the builders, the materials, the build step and
// the finishing of a site.

#include <algorithm>
#include <array>
#include <numeric>
#include <tuple>
#include <utility>
#include <vector>

#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// Construction work per material piece, in ticks of builder animation.
constexpr std::uint32_t WORK_PER_PIECE = 200;
// A build cycle without a "B_WORK" length for the race.
constexpr std::uint16_t BUILD_CYCLE = 8;
// Ticks between two upkeeps of one site. Each site keeps its own next_update, so sites can fall
// due in different ticks.
constexpr std::uint64_t UPKEEP_PERIOD = 15;
// Ticks a site pauses after a recruited unit could not walk to it. During the pause its upkeep
// neither recruits nor orders.
constexpr std::uint64_t RETRY = 60;
// Prioritised sites beyond this many (by id) of one player count as not prioritised.
constexpr std::uint32_t PRIORITY_SLOTS = 10;
// A builder slot of this kind stands for the default place (0, 2).
constexpr std::uint8_t DEFAULT_SLOT = 2;
constexpr grid::Offset DEFAULT_PLACE{0, 2};

// The work at which a site is finished: needs of 4, 3 and 0 pieces give 200 * 7 = 1400. A site
// that needs no material gives 0 and is finished as soon as it reaches state 5.
std::uint32_t work_needed(const Site& s) {
    return WORK_PER_PIECE * (std::uint32_t{s.needed[0]} + s.needed[1] + s.needed[2]);
}

std::uint8_t builder_count(const World& w, const Building& b) {
    const BuildingRule* rule = w.rules->building(b.race, b.kind);
    return rule ? rule->builder_count : 1;
}

// Two cells count as connected when their handover regions have at least one in common.
bool share_region(const World& w, grid::Pos a, grid::Pos b) {
    return !w.handover_regions(a.x, a.y).and_(w.handover_regions(b.x, b.y)).empty();
}

// Sends the idle units standing on the given cells (a site's core before it blocks) to the nearest free
// cell off them, in unit order. Units with a task are left alone: their task moves them.
void send_off_core(World& w, const std::vector<std::size_t>& cells) {
    // Candidates tried per unit: each costs a path search.
    constexpr int TRIES = 6;
    const auto in_core = [&](std::size_t c) {
        return std::find(cells.begin(), cells.end(), c) != cells.end();
    };
    const auto rings = crowd::rings();
    for (std::size_t i = 0; i < w.veskers.size(); ++i) {
        const Vesker& v = std::as_const(w.veskers)[i];
        if (!v.visible || !v.task.is<task::Idle>() || !v.path.empty() || !in_core(w.grid.index(v.pos)))
            continue;
        const grid::Pos from = v.pos;
        // A unit that keeps to its land is offered cells of its own player's territory only.
        const bool keep = w.keeps_to_land(i);
        const std::uint8_t player = v.player;
        int tries = 0;
        for (std::size_t k = 1; k < rings.size() && tries < TRIES; ++k) {
            const std::int64_t x = std::int64_t{from.x} + rings[k].dx, y = std::int64_t{from.y} + rings[k].dy;
            if (!w.grid.contains(x, y)) continue;
            const auto to = grid::Pos{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
            const std::size_t c = w.grid.index(to);
            if (in_core(c) || w.blocked[c] || w.core[c] || w.footprint[c] ||
                (c < w.crowd.count.size() && w.crowd.count[c] != 0) || (keep && w.territory[c] != player))
                continue;
            // Cells refused by the cheap tests above do not count as tries. When the tries run out
            // without a walk, the unit stays, and the site's next upkeep finds it there again.
            ++tries;
            if (w.move_vesker(i, to.x, to.y)) break;
        }
    }
}

// The task's site, for the tasks of builders and diggers.
std::optional<std::uint32_t> site_task(const Task& t) {
    if (const auto* x = std::get_if<task::GoBuild>(&t)) return x->site;
    if (const auto* x = std::get_if<task::Build>(&t)) return x->site;
    if (const auto* x = std::get_if<task::GoDig>(&t)) return x->site;
    if (const auto* x = std::get_if<task::Dig>(&t)) return x->site;
    return std::nullopt;
}

}  // namespace

// The cell around which materials are handed over and regions compared. Without an offset of its
// own, a site at (10, 10) gets (10, 12); at (10, 63) on a map of size 64 that would be (10, 65),
// so it gets (10, 63).
grid::Pos World::material_base(const Building& b) const {
    const BuildingRule* rule = rules->building(b.race, b.kind);
    const grid::Offset o = rule && rule->material_offset ? *rule->material_offset : DEFAULT_PLACE;
    const std::int64_t x = std::int64_t{b.pos.x} + o.dx, y = std::int64_t{b.pos.y} + o.dy;
    // Off the map the position stands in for it, so that such a site is still levelled and supplied.
    if (!grid.contains(x, y)) return b.pos;
    return {static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
}

// True for a prioritised site with fewer than ten prioritised sites of smaller id of the same
// player: nine before it still pass, ten do not. It is false without a site, which lets callers
// read the site after asking.
bool World::first_ten(const Building& b) const {
    if (!b.priority || !b.site) return false;
    std::uint32_t before = 0;
    for (const Building& o : buildings)
        if (o.player == b.player && o.priority && o.site && o.id < b.id) ++before;
    return before < PRIORITY_SLOTS;
}

// The first digger is wanted however little is left; another one only while each present digger
// has ten or more units to do. With 35 left, 3 diggers (35 / 3 = 11) ask for a fourth, 4 diggers
// (35 / 4 = 8) ask for no more. The zero test must come before the division.
bool World::wants_diggers(const Building& b) const {
    if (!b.site) return false;
    const Site& s = *b.site;
    return s.dig_left > 0 && s.diggers < s.max_diggers && (s.diggers == 0 || s.dig_left / s.diggers >= 10);
}

// Decides whether this site may take one more digger or builder now. Sites among the first ten
// pass at once; the others are measured against the player's target for that kind, and a missing
// target sets no limit.
bool World::may_recruit(std::size_t index, bool diggers) const {
    const Building& b = buildings.at(index);
    if (first_ten(b)) return true;
    const std::uint8_t kind = diggers ? rules->digger_kind : rules->builder_kind;
    const std::optional<std::uint32_t> target =
        b.player < players.size() ? players[b.player].target_of(kind) : std::nullopt;
    if (!target) return true;
    // The recruit itself is counted in: with a target of 5, 3 busy units pass here and 4 go on to
    // the comparison below. Going on is not yet a refusal, as that takes a competing site that
    // wants such a unit now.
    if (busy_toward(b.player, kind) + 1 < *target) return true;
    // The target is reached: a competing prioritised site reachable from here goes first.
    const grid::Pos base = material_base(b);
    for (std::size_t i = 0; i < buildings.size(); ++i) {
        const Building& o = buildings[i];
        if (i == index || o.player != b.player || o.stopped || !first_ten(o)) continue;
        if (!(diggers ? wants_diggers(o) : wants_builder(i))) continue;
        if (share_region(*this, base, material_base(o))) return false;
    }
    return true;
}

// A builder is wanted while some delivered material is unused and a place is open. It may come
// before the levelling ends, once fewer than 40 units are left to dig and diggers are counted, so
// that it is there when building starts.
bool World::wants_builder(std::size_t index) const {
    const Building& b = buildings.at(index);
    if (!b.site) return false;
    const Site& s = *b.site;
    bool material = false;
    for (std::size_t i = 0; i < 3; ++i)
        material = material || s.delivered[i] > s.used[i];
    return material && s.builders < builder_count(*this, b) &&
           (s.state >= 4 || (s.dig_left < 40 && s.diggers > 0));
}

// Slots wrap around the rule's list: with two entries, slot 3 uses entry 3 % 2 = 1, so builders
// may share a cell. A slot of the default kind ignores its own offset. None when the cell lies off
// the map.
std::optional<grid::Pos> World::builder_cell(const Building& b, std::size_t slot) const {
    const BuildingRule* rule = rules->building(b.race, b.kind);
    grid::Offset o = DEFAULT_PLACE;
    if (rule && !rule->builder_slots.empty()) {
        const BuilderSlot& s = rule->builder_slots[slot % rule->builder_slots.size()];
        if (s.kind != DEFAULT_SLOT) o = {s.dx, s.dy};
    }
    const std::int64_t x = std::int64_t{b.pos.x} + o.dx, y = std::int64_t{b.pos.y} + o.dy;
    if (!grid.contains(x, y)) return std::nullopt;
    return grid::Pos{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
}

// Worked out from the builder count, not from where the builders stand: the first slots count as
// taken, also for builders still on their way. Slots off the map are left out, so the list can be
// shorter than the count.
std::vector<grid::Pos> World::taken_builder_places(const Building& b) const {
    std::vector<grid::Pos> out;
    if (!b.site) return out;
    for (std::size_t slot = 0; slot < b.site->builders; ++slot)
        if (const auto c = builder_cell(b, slot)) out.push_back(*c);
    return out;
}

void World::request_builder(std::size_t index) {
    if (!wants_builder(index) || !may_recruit(index, false)) return;
    const Building& b = buildings[index];
    // The count of builders is also the number of the next open slot.
    const auto place = builder_cell(b, b.site->builders);
    if (!place) return;
    // A digger still works there.
    if (b.site->state < 4 && claimed.at(grid.index(*place))) return;
    const std::uint32_t id = b.id;
    const auto unit = recruit(b.player, rules->builder_kind, place->x, place->y);
    if (!unit) return;
    Building& site = buildings[index];
    // The count rises only after the walk has been found, so a failure leaves no builder on the
    // books that never comes.
    if (!move_onto(*unit, place->x, place->y)) {
        site.retry_at = tick + RETRY;
        return;
    }
    veskers[*unit].task = task::GoBuild{id};
    if (site.site->builders < 0xFF) ++site.site->builders;
}

// Whether another site among the player's first ten still lacks this material and can be reached
// from here. Pieces on the way do not count: 2 used and 3 left of 6 needed is still a lack, even
// with the sixth being carried.
bool World::urgent_other(std::size_t index, std::size_t material) const {
    const Building& b = buildings.at(index);
    const grid::Pos base = material_base(b);
    for (std::size_t i = 0; i < buildings.size(); ++i) {
        const Building& o = buildings[i];
        if (i == index || o.player != b.player || o.stopped || !first_ten(o)) continue;
        const Site& s = *o.site;
        if (std::uint32_t{s.used[material]} + s.left()[material] >= s.needed[material]) continue;
        if (share_region(*this, base, material_base(o))) return true;
    }
    return false;
}

// Sends at most one carrier per material and call. Sites outside the first ten hold back the first
// two materials while a more urgent site lacks them; the third is not held back.
void World::order_materials(std::size_t index) {
    const Building& b = buildings.at(index);
    if (!b.site || (b.site->diggers == 0 && b.site->state < 3)) return;
    std::array<bool, 3> held{};
    if (!first_ten(b))
        for (std::size_t i = 0; i < 2; ++i)
            held[i] = urgent_other(index, i);
    const grid::Pos to = material_base(b);
    const std::uint8_t player = b.player;
    const std::uint32_t id = b.id;
    const std::array<std::uint8_t, 3> goods = rules->material_goods;
    std::array<std::size_t, 3> order{0, 1, 2};
    // Smaller transport ranks go first and equal ranks keep the material order: ranks 5, 2, 2 give
    // the order 1, 2, 0. This matters because the first send may take the last idle carrier.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t c) {
        return std::pair{transport_rank(player, goods[a]), a} <
               std::pair{transport_rank(player, goods[c]), c};
    });
    for (const std::size_t i : order) {
        const Site& s = *buildings[index].site;
        const int at_site = s.left()[i];
        const int coming = at_site + s.incoming[i];
        const int missing = std::max(int{s.needed[i]} - int{s.used[i]}, 0);
        // With 10 needed, 3 used, 4 at the site and 2 coming, 6 are at hand and 7 missing, so one
        // more is ordered; at 7 it stops. Eight at hand is the limit, however many are missing.
        if (coming > 7 || coming >= missing || (i < 2 && held[i])) continue;
        const auto supply = nearest_supply(player, goods[i], to.x, to.y);
        if (!supply) continue;
        // A refused send may also have set the site's retry_at, but the remaining materials are
        // still tried in this call.
        if (!send_carrier(player, supply->first, dest::Site{id, static_cast<std::uint8_t>(i)}, goods[i]))
            continue;
        // Raised once for each errand sent: the errand lowers it again through arrive_deliver or
        // release_delivery.
        if (Site& site = *buildings[index].site; site.incoming[i] < 0xFF) ++site.incoming[i];
    }
}

// Blocks the whole core or nothing. All cells are checked before the first is changed, so a single
// occupied cell leaves the core open and returns false; the caller then stays in state 4.
bool World::block_core(std::size_t index) {
    const Building& b = buildings.at(index);
    std::vector<std::size_t> cells;
    bool occupied = false;
    for (const grid::Offset o : rules->core(b.race, b.kind)) {
        const std::int64_t x = std::int64_t{b.pos.x} + o.dx, y = std::int64_t{b.pos.y} + o.dy;
        if (!grid.contains(x, y)) continue;
        const std::size_t c = grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
        if (core.at(c)) continue;
        if (c < crowd.count.size() && crowd.count[c] != 0) occupied = true;
        cells.push_back(c);
    }
    if (occupied) {
        // Walkers pass on their own, but an idle unit may stand there for good; the next upkeep tries again.
        send_off_core(*this, cells);
        return false;
    }
    for (const std::size_t c : cells) {
        const grid::Pos p = grid.pos_of(c);
        set_object(p.x, p.y, 0);
        core[c] = true;
        set_blocked(c, true);
    }
    return true;
}

// Turns the site into a finished building. The core is blocked here once more, without asking who
// stands on it, because complete_site can finish a site that never went through block_core.
void World::finish_site(std::size_t index) {
    const std::uint32_t id = buildings.at(index).id;
    {
        const Building& b = buildings[index];
        for (const grid::Offset o : rules->core(b.race, b.kind)) {
            const std::int64_t x = std::int64_t{b.pos.x} + o.dx, y = std::int64_t{b.pos.y} + o.dy;
            if (!grid.contains(x, y)) continue;
            const auto p = grid::Pos{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
            set_object(p.x, p.y, 0);
            core.at(grid.index(p)) = true;
            set_blocked(grid.index(p), true);
        }
    }
    Building& b = buildings[index];
    b.site.reset();
    b.done = true;
    b.piles = piles_for(b);
    const BuildingRule* rule = rules->building(b.race, b.kind);
    if (rule && rule->beds > 0 && b.player < players.size()) {
        // With 10 beds, 4 strikers give 4 residents, while 10 or more give 11, one above the beds,
        // capped at 255 to fit the counter.
        const std::size_t strikers = players[b.player].strikers.size();
        b.residents = strikers < rule->beds ? static_cast<std::uint8_t>(strikers)
                                            : static_cast<std::uint8_t>(std::min(rule->beds + 1, 255));
        b.next_resident = tick + 31;
        balance_strike(b.player);
    }
    // Frees the site's builders and diggers, also those still walking there, since their tasks
    // name a site that has just been removed.
    for (std::size_t i = 0; i < veskers.size(); ++i) {
        Vesker& v = veskers[i];
        if (site_task(v.task) != id) continue;
        // The claimed cell is known only from the task, so it must be released before the task is
        // replaced, or it would stay claimed.
        if (const auto* dig = std::get_if<task::Dig>(&v.task); dig && grid.contains(dig->cell.x, dig->cell.y))
            claimed.at(grid.index(dig->cell)) = false;
        v.task = task::Idle{};
        v.anim.reset();
        v.wait = 0;
    }
}

// Finishes a site at once, whatever its work or materials. An unknown id or a building already
// done is ignored.
void World::complete_site(std::uint32_t id) {
    if (const auto index = building_index(id); index && buildings[*index].site) finish_site(*index);
}

// One work cycle of a builder at its place. Work is credited by the length of the cycle and the
// builder then waits that long, so a race with longer cycles does not build faster.
void World::build_step(std::size_t vesker, std::size_t building) {
    Vesker& v = veskers.at(vesker);
    if (building >= buildings.size() || !buildings[building].site) {
        v.task = task::Idle{};
        v.wait = 0;
        return;
    }
    Building& b = buildings[building];
    Site& s = *b.site;
    const std::uint8_t race = v.player < players.size() ? players[v.player].race : 0;
    const std::uint16_t cycle =
        rules->build_anim ? rules->anim_length(race, *rules->build_anim).value_or(BUILD_CYCLE) : BUILD_CYCLE;
    // The core is not blocked yet: the builder waits here without working and keeps its place in
    // the count.
    if (s.state < 5) {
        v.wait = cycle;
        return;
    }
    const std::array<std::uint8_t, 3> left = s.left();
    if (b.stopped || (left[0] == 0 && left[1] == 0 && left[2] == 0)) {
        v.task = task::Idle{};
        v.wait = 0;
        // Giving the slot back lets request_builder send a builder again once new material has
        // arrived.
        if (s.builders > 0) --s.builders;
        return;
    }
    s.work += cycle;
    v.wait = cycle;
    const std::uint32_t used = std::uint32_t{s.used[0]} + s.used[1] + s.used[2];
    // A piece is used up when its 200 ticks are done: with cycles of 8 the first goes at the 25th
    // cycle, at work 200, and the second at 400. The last piece therefore goes just as the work
    // reaches work_needed.
    if (s.work < WORK_PER_PIECE * (used + 1)) return;
    // One piece per step, from the first material that has any left.
    for (std::size_t i = 0; i < 3; ++i)
        if (left[i] > 0) {
            ++s.used[i];
            break;
        }
}

namespace {

// A prioritised site gives up its priority once it has all it asked for.
void release_priority(World& w, std::size_t index) {
    Building& b = w.buildings[index];
    if (!b.priority || !b.site) return;
    const Site& s = *b.site;
    // Only the first two materials decide, the ones that urgent_other reserves for prioritised
    // sites. Giving up the priority lets a later site move up into the first ten.
    for (std::size_t i = 0; i < 2; ++i)
        if (s.needed[i] > std::max(s.delivered[i], s.used[i])) return;
    if (s.builders < builder_count(w, b)) return;
    if (s.dig_left > 0 && s.diggers < s.max_diggers) return;
    b.priority = false;
}

}  // namespace

// The first loop moves the shown progress on and collects the sites that are due; the second does
// their upkeep. Ids are collected rather than indices, and each is looked up again before use.
void World::tick_sites() {
    std::vector<std::uint32_t> due;
    for (Building& b : buildings) {
        if (!b.site) continue;
        Site& s = *b.site;
        const std::uint32_t d = s.work > s.shown ? s.work - s.shown : 0;
        const std::uint32_t step = std::max<std::uint32_t>(s.builders, 1);
        // With 2 builders a gap of 3 closes by 2, a gap above 4 is jumped at once, and a gap of 2
        // or less is left as it is.
        if (d > 2 * step)
            s.shown = s.work;
        else if (d > step)
            s.shown += step;
        // A stopped site keeps its old next_update, so it is due as soon as it runs again if that
        // tick has passed.
        if (tick >= s.next_update && !b.stopped) {
            s.next_update = tick + UPKEEP_PERIOD;
            due.push_back(b.id);
        }
    }
    for (const std::uint32_t id : due) {
        // A site handled earlier in this loop may have blocked its core, and the searches below
        // need regions that take this into account.
        if (regions_dirty) update_regions();
        const auto index = building_index(id);
        if (!index || !buildings[*index].site) continue;
        const std::size_t i = *index;
        const auto finished = [&] {
            const Site& s = *buildings[i].site;
            return s.state == 5 && s.work >= work_needed(s);
        };
        // Failed deliveries set this pause too. A site whose work is complete is still finished
        // during it.
        if (buildings[i].retry_at > tick) {
            if (finished()) finish_site(i);
            continue;
        }
        const std::uint8_t state = buildings[i].site->state;
        if (state == 2 || state == 3) {
            Site& s = *buildings[i].site;
            // Levelling is over. State 4 begins its work at the next upkeep.
            if (s.dig_left == 0) {
                std::fill(s.plan.begin(), s.plan.end(), std::uint8_t{0});
                s.state = 4;
                continue;
            }
            // Diggers on cells meant for builders already counted are moved on. The cell of the
            // next slot is not cleared here: request_builder waits until no digger claims it.
            if (s.builders > 0) {
                const std::vector<grid::Pos> taken = taken_builder_places(buildings[i]);
                for (std::size_t v = 0; v < veskers.size(); ++v) {
                    const auto* dig = std::get_if<task::Dig>(&veskers[v].task);
                    if (!dig || dig->site != id ||
                        std::find(taken.begin(), taken.end(), dig->cell) == taken.end())
                        continue;
                    // The claim is released first, while the task still names the cell that
                    // next_dig_cell is about to replace.
                    claimed.at(grid.index(dig->cell)) = false;
                    next_dig_cell(v, id);
                }
            }
            if (wants_diggers(buildings[i]) && may_recruit(i, true)) {
                const grid::Pos base = material_base(buildings[i]);
                if (const auto unit = recruit(buildings[i].player, rules->digger_kind, base.x, base.y)) {
                    if (move_near(*unit, base.x, base.y, 4)) {
                        veskers[*unit].task = task::GoDig{id};
                        if (buildings[i].site->diggers < 0xFF) ++buildings[i].site->diggers;
                    } else {
                        buildings[i].retry_at = tick + RETRY;
                    }
                }
            }
            Site& now = *buildings[i].site;
            // Materials are ordered from state 3 on, so the change below takes effect at the next
            // upkeep. It comes when at most 24 units are left per digger: 49 left for 2 diggers
            // gives 49 / 2 = 24 and passes, 50 does not.
            if (now.state == 3)
                order_materials(i);
            else if (now.state == 2 && now.diggers > 0 && now.dig_left / now.diggers <= 24)
                now.state = 3;
            request_builder(i);
            release_priority(*this, i);
        } else if (state == 4) {
            order_materials(i);
            // While someone stands on the core the site stays in state 4, still ordering and
            // recruiting, and tries again at the next upkeep.
            if (block_core(i)) buildings[i].site->state = 5;
            request_builder(i);
            release_priority(*this, i);
        } else {
            request_builder(i);
            order_materials(i);
            if (buildings[i].site->work >= work_needed(*buildings[i].site))
                finish_site(i);
            else
                release_priority(*this, i);
        }
    }
}

}  // namespace qx::sim
