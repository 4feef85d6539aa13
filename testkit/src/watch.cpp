#include "qx/testkit/watch.hpp"

#include <algorithm>
#include <limits>
#include <variant>

#include <fmt/format.h>

#include "qx/codec/debug.hpp"
#include "qx/sim/core/entities_record.hpp"

namespace qx::testkit::watch {

namespace {

using sim::Building;
using sim::Task;
using sim::Vesker;
using sim::World;
using sim::grid::Pos;

// The few cells a pacing unit keeps to: no farther than this from where its stall began, either way.
constexpr int FEW_CELLS = 3;
// The errands a unit may take turns with while it paces (going to a cell, trying it, going back).
constexpr std::size_t TURNS = 4;
// A stall is checked for a way to the goal once it has lasted this long: shorter ones never matter.
constexpr std::uint64_t WAY_CHECK_AFTER = 1000;

Record::Look look_of(const Building& b) {
    Record::Look l;
    if (b.site)
        l = {.needed = b.site->needed,
             .delivered = b.site->delivered,
             .incoming = b.site->incoming,
             .builders = b.site->builders,
             .diggers = b.site->diggers,
             .dig_left = b.site->dig_left,
             .state = b.site->state,
             .work = b.site->work};
    return l;
}

void note(Record::Site& s, const Building& b, std::uint64_t t) {
    const Record::Look l = look_of(b);
    if (l != s.now) {
        s.now = l;
        s.changed = t;
    }
    if (t - s.changed > s.still || s.still_from == 0) {
        s.still = t - s.changed;
        s.still_from = s.changed;
        s.still_look = s.now;
    }
}

// What a site's work shows: the material delivered and built in, the levelling left, its state and the
// work done. Builders, diggers and goods on the way come and go without any of it moving.
std::array<std::uint32_t, 5> work_of(const sim::Site& s) {
    const auto three = [](const std::array<std::uint8_t, 3>& a) {
        return std::uint32_t{a[0]} | std::uint32_t{a[1]} << 8 | std::uint32_t{a[2]} << 16;
    };
    return {three(s.delivered), three(s.used), s.dig_left, s.state, s.work};
}

// The site an errand serves, if it serves one.
std::optional<std::uint32_t> site_of(const Task& task) {
    if (const auto* t = std::get_if<sim::task::GoBuild>(&task)) return t->site;
    if (const auto* t = std::get_if<sim::task::Build>(&task)) return t->site;
    if (const auto* t = std::get_if<sim::task::GoDig>(&task)) return t->site;
    if (const auto* t = std::get_if<sim::task::Dig>(&task)) return t->site;
    return std::nullopt;
}

// Whether the task is an errand: a walk to a goal, or work at a site, that ends when it is done. Work in
// a building, a garrison or a guard post, a ship's passage and the searches and fights with timers of
// their own stand by design.
bool errand(const Task& task) {
    return std::visit(
        [](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            namespace k = sim::task;
            return std::is_same_v<T, k::Fetch> || std::is_same_v<T, k::Deliver> ||
                   std::is_same_v<T, k::GetTool> || std::is_same_v<T, k::GoBuild> ||
                   std::is_same_v<T, k::Build> || std::is_same_v<T, k::GoWork> ||
                   std::is_same_v<T, k::GoDig> || std::is_same_v<T, k::Dig> || std::is_same_v<T, k::Enlist> ||
                   std::is_same_v<T, k::GoGarrison> || std::is_same_v<T, k::Go> ||
                   std::is_same_v<T, k::Haul> || std::is_same_v<T, k::Board> || std::is_same_v<T, k::Serve> ||
                   std::is_same_v<T, k::Supply>;
        },
        static_cast<const Task::variant&>(task));
}

std::optional<Pos> source_cell(const World& w, const sim::Source& src) {
    if (const auto* s = std::get_if<sim::source::Stack>(&src)) {
        const sim::Stack* stack = w.stack(s->stack);
        return stack ? std::optional(stack->pos) : std::nullopt;
    }
    const auto& p = std::get<sim::source::Pile>(src);
    const Building* b = w.building(p.building);
    if (!b || p.pile >= b->piles.size()) return std::nullopt;
    return b->piles[p.pile].cell;
}

std::optional<Pos> building_cell(const World& w, std::uint32_t id) {
    const Building* b = w.building(id);
    return b ? std::optional(b->pos) : std::nullopt;
}

std::optional<Pos> vehicle_cell(const World& w, std::uint32_t id) {
    const auto i = w.vehicle_index(id);
    return i ? std::optional(w.vehicles[*i].pos) : std::nullopt;
}

// Where the errand goes next; none when that is not known (its target is gone, or it has none).
std::optional<Pos> goal_of(const World& w, const Vesker& v) {
    namespace k = sim::task;
    const Task& task = v.task;
    if (const auto* t = std::get_if<k::Fetch>(&task))
        return v.carrying ? w.dest_cell(t->dst) : source_cell(w, t->src);
    if (const auto* t = std::get_if<k::Deliver>(&task)) return w.dest_cell(t->dst);
    if (const auto* t = std::get_if<k::GetTool>(&task)) return source_cell(w, t->src);
    if (const auto* t = std::get_if<k::Dig>(&task)) return t->cell;
    if (const auto site = site_of(task)) return building_cell(w, *site);
    if (const auto* t = std::get_if<k::GoWork>(&task)) return building_cell(w, t->building);
    if (const auto* t = std::get_if<k::Enlist>(&task)) return building_cell(w, t->building);
    if (const auto* t = std::get_if<k::GoGarrison>(&task)) return building_cell(w, t->building);
    if (const auto* t = std::get_if<k::Serve>(&task)) return building_cell(w, t->building);
    if (const auto* t = std::get_if<k::Go>(&task)) return t->to;
    if (const auto* t = std::get_if<k::Board>(&task)) return vehicle_cell(w, t->ferry);
    if (const auto* t = std::get_if<k::Supply>(&task))
        return t->loaded ? vehicle_cell(w, t->vehicle) : source_cell(w, t->src);
    return std::nullopt;
}

// Whether a walk from the unit's cell can reach its goal; a goal that is not known counts as reachable.
bool way_exists(const World& w, std::size_t index, const Vesker& v) {
    const auto goal = goal_of(w, v);
    if (!goal || goal->x >= w.grid.size || goal->y >= w.grid.size) return true;
    return w.handover_regions(goal->x, goal->y).contains(w.vesker_region(index));
}

bool near(Pos a, Pos b) {
    return std::abs(int{a.x} - int{b.x}) <= FEW_CELLS && std::abs(int{a.y} - int{b.y}) <= FEW_CELLS;
}

// The player's material at hand: the free part of its stacks and of its finished buildings' output piles.
std::array<std::uint32_t, 3> material_of(const World& w, std::uint8_t p) {
    std::array<std::uint32_t, 3> out{};
    const auto& goods = w.rules->material_goods;
    const auto add = [&](std::uint8_t good, std::uint8_t amount, std::uint8_t reserved) {
        for (std::size_t m = 0; m < goods.size(); ++m)
            if (goods[m] == good && goods[m] != 0 && amount > reserved) out[m] += amount - reserved;
    };
    for (const sim::Stack& s : w.stacks)
        if (s.owner == p) add(s.good, s.amount, s.reserved);
    for (const Building& b : w.buildings) {
        if (b.player != p || !b.done) continue;
        for (const sim::Pile& pile : b.piles)
            if (!pile.input) add(pile.good, pile.amount, pile.reserved);
    }
    return out;
}

// Whether the player has free land and the material of a building that fits on it: a plain building (no
// mine, port, yard, ranch or fort) of its race whose material it holds, on some cell of its land. The
// smallest such buildings are tried, as a player looks for room for a hut first.
bool land_and_material(const World& w, std::uint8_t p) {
    if (p >= w.players.size()) return false;
    const std::uint8_t race = w.players[p].race;
    const std::array<std::uint32_t, 3> stock = material_of(w, p);
    std::vector<std::pair<std::size_t, std::uint8_t>> kinds;
    for (std::uint16_t k = 1; k <= std::numeric_limits<std::uint8_t>::max(); ++k) {
        const auto kind = static_cast<std::uint8_t>(k);
        const sim::BuildingRule* r = w.rules->building(race, kind);
        if (!r || r->footprint.empty() || r->mountain || r->water_point || !r->shore.empty() ||
            r->vehicle_yard || r->building_class != 2 || r->soldier_places != 0)
            continue;
        const auto& m = r->materials;
        if (m[0] + m[1] + m[2] == 0 || m[0] > stock[0] || m[1] > stock[1] || m[2] > stock[2]) continue;
        kinds.emplace_back(r->footprint.size(), kind);
    }
    if (kinds.empty()) return false;
    std::sort(kinds.begin(), kinds.end());
    kinds.resize(std::min<std::size_t>(kinds.size(), 3));
    const std::uint16_t n = w.grid.size;
    for (std::uint16_t y = 0; y < n; ++y)
        for (std::uint16_t x = 0; x < n; ++x) {
            if (w.territory[w.grid.index(x, y)] != p) continue;
            for (const auto& [size, kind] : kinds)
                if (w.check_place(p, kind, x, y)) return true;
        }
    return false;
}

}  // namespace

std::size_t Record::taken_strong() const {
    return static_cast<std::size_t>(
        std::count_if(sent.begin(), sent.end(), [](const Sent& s) { return s.taken && s.strong(); }));
}

std::string Record::site_text(const Site& s, std::uint64_t end_tick) {
    const auto three = [](const std::array<std::uint8_t, 3>& a) {
        return fmt::format("{}/{}/{}", a[0], a[1], a[2]);
    };
    const char* how = s.end == End::Finished  ? "finished"
                      : s.end == End::GivenUp ? "given up"
                      : s.end == End::Lost    ? "lost"
                                              : "open";
    const Look& l = s.still_look;
    return fmt::format(
        "site {} kind {} at {},{} placed {}, {} {}; stood still {} ticks from {} with needed {}, delivered "
        "{}, "
        "on the way {}, builders {}, diggers {}, levelling left {}, state {}, work {}",
        s.id, s.kind, s.pos.x, s.pos.y, s.placed, how, s.end == End::Open ? end_tick : s.ended, s.still,
        s.still_from, three(l.needed), three(l.delivered), three(l.incoming), l.builders, l.diggers,
        l.dig_left, l.state, l.work);
}

std::string Record::stall_text(const Stall& s) {
    return fmt::format("unit {} kind {} stalled {} ticks from {} about {},{} on {}", s.unit, s.kind, s.ticks,
                       s.from, s.at.x, s.at.y, s.errand);
}

std::string Record::text() const {
    std::string out;
    for (std::size_t p = 0; p < players.size(); ++p) {
        const Player& r = players[p];
        out += fmt::format(
            "player {}{}: {} sites placed, {} finished, {} given up, {} lost; longest wait {}; {} attacks, "
            "{} "
            "taken; {} buildings; longest unit stall {}",
            p, r.beaten ? " (beaten)" : "", r.placed, r.finished, r.given_up, r.lost, r.longest_wait,
            r.attacks, r.taken, r.buildings, longest_stall(p));
        if (r.computer)
            out += fmt::format("; placed nothing for {} ticks from {}", r.longest_idle, r.idle_from);
        for (const Count& c : r.counts)
            out += fmt::format("; at {}: {} buildings, {} finished", c.tick, c.all, c.finished);
        out += "\n";
        if (r.longest) out += "  " + site_text(sites[*r.longest], ticks) + "\n";
        if (r.stall) out += "  " + stall_text(*r.stall) + "\n";
    }
    for (const Sent& s : sent)
        out += fmt::format("attack at {}: {} ({} soldiers) on {} ({}){}\n", s.tick, s.attacker,
                           s.attacker_soldiers, s.enemy, s.enemy_soldiers, s.taken ? ", taken" : "");
    out += fmt::format("buildings taken during attacks: {}\n", conquered);
    return out;
}

std::vector<std::string> Record::breaches(const Bounds& bounds) const {
    std::vector<std::string> out;
    for (std::size_t p = 0; p < players.size(); ++p) {
        const Player& r = players[p];
        if (r.stall && r.stall->ticks > bounds.unit_stall)
            out.push_back(fmt::format("player {}: {}", p, stall_text(*r.stall)));
        // A beaten player's sites wait for land it no longer holds.
        if (!r.beaten && r.longest_wait > bounds.site_wait && r.longest)
            out.push_back(fmt::format("player {}: {}", p, site_text(sites[*r.longest], ticks)));
        if (r.computer && r.longest_idle > bounds.computer_idle)
            out.push_back(
                fmt::format("player {}: placed nothing for {} ticks from {} with free land and material", p,
                            r.longest_idle, r.idle_from));
    }
    return out;
}

Watch::Watch(const World& w, Options options) : options_(std::move(options)) {
    std::sort(options_.checkpoints.begin(), options_.checkpoints.end());
    options_.unit_every = std::max<std::uint64_t>(options_.unit_every, 1);
    options_.computer_every = std::max<std::uint64_t>(options_.computer_every, 1);
    g_.players.assign(w.players.size(), {});
    last_placed_.assign(w.players.size(), w.tick);
    idle_since_.assign(w.players.size(), w.tick);
    computer_look_ = w.tick;
}

void Watch::look(const World& w) {
    const std::uint64_t t = w.tick;
    const std::size_t n = g_.players.size();
    // Every entity takes the next id: without a new id there is no new building. A site placed and given
    // up between two looks would otherwise go unseen, so this look is every tick.
    if (w.next_id != next_id_) {
        for (const Building& b : w.buildings) {
            if (b.id < next_id_) continue;
            owner_.try_emplace(b.id, b.player);
            // The world's own buildings at the start are no sites anyone placed.
            if (b.done || b.player >= n) continue;
            Record::Site s{
                .id = b.id, .player = b.player, .kind = b.kind, .pos = b.pos, .placed = t, .changed = t};
            note(s, b, t);
            open_.push_back(g_.sites.size());
            g_.sites.push_back(s);
            last_placed_[b.player] = t;
        }
        next_id_ = w.next_id;
    }
    std::erase_if(open_, [&](std::size_t i) {
        Record::Site& s = g_.sites[i];
        const Building* b = w.building(s.id);
        if (b && b->player == s.player && !b->done) {
            note(s, *b, t);
            return false;
        }
        s.ended = t;
        if (b && b->player == s.player) {
            s.end = Record::End::Finished;
        } else {
            const std::uint8_t land = w.territory[w.grid.index(s.pos)];
            s.end = !b && land == s.player ? Record::End::GivenUp : Record::End::Lost;
        }
        return true;
    });
    const auto soldiers = [&](std::uint8_t p) {
        return std::count_if(w.veskers.begin(), w.veskers.end(), [&](const Vesker& v) {
            return v.player == p && w.rules->soldier[v.kind] && !w.is_dead(v.id);
        });
    };
    for (std::uint8_t p = 0; p < w.ai_players.size(); ++p)
        if (const auto& a = w.ai_players[p].attack;
            a && std::none_of(g_.sent.begin(), g_.sent.end(), [&](const Record::Sent& s) {
                return s.attacker == p && s.target == a->target;
            }))
            g_.sent.push_back({.attacker = p,
                               .enemy = a->enemy,
                               .target = a->target,
                               .tick = t,
                               .attacker_soldiers = soldiers(p),
                               .enemy_soldiers = soldiers(a->enemy),
                               .taken = false});
    for (Record::Sent& s : g_.sent)
        if (const Building* b = s.taken ? nullptr : w.building(s.target); b && b->player == s.attacker)
            s.taken = true;
    while (next_checkpoint_ < options_.checkpoints.size() && options_.checkpoints[next_checkpoint_] <= t) {
        for (std::size_t p = 0; p < n; ++p)
            g_.players[p].counts.push_back({.tick = t, .all = 0, .finished = 0});
        for (const Building& b : w.buildings)
            if (b.player < n) {
                Record::Count& c = g_.players[b.player].counts.back();
                ++c.all;
                c.finished += b.done;
            }
        ++next_checkpoint_;
    }
    if (t % options_.unit_every == 0) {
        look_at_units(w);
        // Conquests stay: a look now and then sees each one.
        for (const Building& b : w.buildings) {
            auto [it, fresh] = owner_.try_emplace(b.id, b.player);
            if (fresh || it->second == b.player) continue;
            if (b.player < w.ai_players.size() && w.ai_players[b.player].attack) ++g_.conquered;
            it->second = b.player;
        }
    }
    if (t % options_.computer_every == 0) look_at_computers(w);
}

void Watch::note_stall(std::uint8_t player, const Vesker& v, const Unit& u, std::uint64_t now) {
    if (player >= g_.players.size()) return;
    std::optional<Record::Stall>& worst = g_.players[player].stall;
    const std::uint64_t ticks = now - u.from;
    if (worst && worst->ticks >= ticks) return;
    if (worst && worst->unit == v.id && worst->from == u.from) {
        worst->ticks = ticks;
        return;
    }
    worst = Record::Stall{.unit = v.id,
                          .kind = v.kind,
                          .from = u.from,
                          .ticks = ticks,
                          .at = u.anchor,
                          .errand = codec::debug_text(v.task)};
}

void Watch::look_at_units(const World& w) {
    const std::uint64_t t = w.tick;
    for (std::size_t i = 0; i < w.veskers.size(); ++i) {
        const Vesker& v = w.veskers[i];
        // A hidden unit is inside something (a donkey pulls its cart): what stands still there is not the
        // unit's errand.
        if (!v.visible || !errand(v.task) || w.is_dead(v.id)) continue;
        auto [it, fresh] = units_.try_emplace(v.id);
        Unit& u = it->second;
        const std::pair<Task, std::optional<std::uint8_t>> now{v.task, v.carrying};
        std::optional<std::array<std::uint32_t, 5>> site;
        if (const auto id = site_of(v.task))
            if (const Building* b = w.building(*id); b && b->site) site = work_of(*b->site);
        const bool known = std::find(u.errands.begin(), u.errands.end(), now) != u.errands.end();
        // Progress: a first errand after an idle spell, one beyond the few it took turns with, a walk out of
        // its few cells, or work done at its site.
        const bool progress = fresh || !near(v.pos, u.anchor) || (!known && u.errands.size() >= TURNS) ||
                              (site && u.site && *site != *u.site);
        u.seen = t;
        if (progress) {
            u.from = t;
            u.anchor = v.pos;
            u.errands.assign(1, now);
            u.site = site;
            continue;
        }
        if (!known) u.errands.push_back(now);
        u.site = site;
        // A builder at a site without material to build in waits for the site, which the site's wait shows.
        if (const auto* build = std::get_if<sim::task::Build>(&v.task)) {
            const Building* b = w.building(build->site);
            const auto left = b && b->site ? b->site->left() : std::array<std::uint8_t, 3>{};
            if (left == std::array<std::uint8_t, 3>{}) {
                u.from = t;
                continue;
            }
        }
        if (t - u.from < WAY_CHECK_AFTER) continue;
        // A unit with no way to its goal is cut off, not stalled.
        if (!way_exists(w, i, v)) {
            u.from = t;
            continue;
        }
        note_stall(v.player, v, u, t);
    }
    // Units no longer on an errand, or gone, start afresh when they take the next one.
    std::erase_if(units_, [&](const auto& entry) { return entry.second.seen != t; });
}

void Watch::look_at_computers(const World& w) {
    const std::uint64_t t = w.tick;
    for (std::size_t p = 0; p < g_.players.size() && p < w.players.size(); ++p) {
        if (!w.players[p].ai) continue;
        Record::Player& r = g_.players[p];
        r.computer = true;
        const auto player = static_cast<std::uint8_t>(p);
        // A site placed since the last look, or nothing to place and nowhere to place it, starts a new span.
        if (last_placed_[p] > computer_look_ || !land_and_material(w, player)) {
            idle_since_[p] = t;
            continue;
        }
        if (t - idle_since_[p] > r.longest_idle) {
            r.longest_idle = t - idle_since_[p];
            r.idle_from = idle_since_[p];
        }
    }
    computer_look_ = t;
}

Record Watch::record(const World& w) const {
    Record g = g_;
    const std::size_t n = g.players.size();
    const std::uint64_t ticks = w.tick;
    g.ticks = ticks;
    for (std::size_t i = 0; i < g.sites.size(); ++i) {
        const Record::Site& s = g.sites[i];
        Record::Player& r = g.players[s.player];
        ++r.placed;
        r.finished += s.end == Record::End::Finished;
        r.given_up += s.end == Record::End::GivenUp;
        r.lost += s.end == Record::End::Lost;
        if (s.end != Record::End::Finished && s.end != Record::End::Open) continue;
        const std::uint64_t wait = (s.end == Record::End::Open ? ticks : s.ended) - s.placed;
        if (wait > r.longest_wait || !r.longest) {
            r.longest_wait = wait;
            r.longest = i;
        }
    }
    for (const Record::Sent& s : g.sent) {
        ++g.players[s.attacker].attacks;
        g.players[s.attacker].taken += s.taken;
    }
    for (const Building& b : w.buildings)
        if (b.player < n) ++g.players[b.player].buildings;
    // Beaten as the game's own end check sees it: no castle and no manned fort left.
    for (std::size_t p = 0; p < n && p < w.players.size(); ++p)
        g.players[p].beaten = w.players[p].lost || !w.has_qualifying_building(static_cast<std::uint8_t>(p));
    return g;
}

Record play(World& w, std::uint64_t ticks, const Options& options) {
    Watch watch(w, options);
    for (std::uint64_t t = 0; t < ticks; ++t) {
        w.step();
        watch.look(w);
    }
    return watch.record(w);
}

}  // namespace qx::testkit::watch
