// The computer players' squads: the squad turn (clean-up, home and suicide squads, the global group, the
// defence turn, priests), the priests' casting every tick, and the map script's squad requests.

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "ai/ai_parts.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// Reaches are inclusive: the searches skip only what lies farther than the reach, so a building
// exactly 32 cells away still counts.
constexpr std::uint32_t ENEMY_REACH = 32;
constexpr std::uint32_t PRIEST_REACH = 20;
constexpr std::uint32_t HOME_NEAR = 8;
// Serves twice in aim: a target this close is kept without a search, and a new one must be nearer
// than the old by more than this.
constexpr std::uint32_t KEEP_TARGET = 10;
// Stands in for the distance of a missing old target. It must stay above ENEMY_REACH + KEEP_TARGET
// (42), or a group without a target would turn down buildings it finds.
constexpr std::uint32_t NO_TARGET = 16384;
// Ticks before the marching order to an unchanged target is sent again.
constexpr std::uint64_t RENEW_TARGET = 1000;
constexpr std::size_t PRIESTS_PER_SQUAD = 2;
constexpr std::uint64_t CAST_AGAIN = 45;
constexpr std::uint64_t CAST_RETRY = 30;
// The command numbers ai_new_squad acts on; with another number it does nothing beyond making room
// in ai_players.
constexpr std::uint8_t CMD_MOVE_HOME = 7, CMD_MOVE_AND_VANISH = 8, CMD_SUICIDE_MISSION = 9,
                       CMD_MOVE_AND_STAY = 13;
constexpr std::uint8_t SHIP_WAR = 1, SHIP_FERRY = 2;

// Wider than the draft in ai_reservoir, which stops at unit kind 4: kind 5 counts when priests
// weigh up a fight, but is not drafted into new squads.
bool fighter(std::uint8_t unit_kind) {
    return unit_kind >= 2 && unit_kind <= 5;
}

// The result is the front part of the configuration keys priests_cast builds, so the spelling must
// match those keys. Race 4 gets its name from the default case.
const char* race_name(std::uint8_t race) {
    switch (race) {
        case 0:
            return "Roman";
        case 1:
            return "Viking";
        case 2:
            return "Maya";
        default:
            return "Trojan";
    }
}

}  // namespace

// The weights are relative: one kind 44 counts as much as seven kinds of weight 16. Kinds not
// listed weigh nothing, so a new fighting kind has to be added here to count.
std::uint32_t ai::combat_weight(std::uint8_t kind) {
    switch (kind) {
        case 29:
        case 32:
        case 35:
        case 38:
        case 41:
        case 61:
            return 32;
        case 30:
        case 33:
        case 36:
        case 39:
        case 42:
        case 62:
            return 48;
        case 31:
        case 34:
        case 37:
        case 40:
        case 43:
        case 63:
            return 64;
        case 44:
            return 112;
        case 45:
        case 46:
        case 47:
        case 48:
        case 49:
        case 50:
        case 52:
        case 54:
        case 60:
            return 16;
        default:
            return 0;
    }
}

// Gives NO_REGION off the map, and also when the region table does not cover the cell. squad_turn
// refreshes the table before its steps compare regions.
std::uint32_t World::region_of(grid::Pos c) const {
    if (!grid.contains(c.x, c.y)) return NO_REGION;
    const std::size_t i = grid.index(c);
    return i < regions.size() ? regions[i] : NO_REGION;
}

// Without a rule or a door in it, the door is taken as the cell one row further down (y + 1). A
// door that would fall off the map gives way to the building's own cell, so the result is on the
// map whenever the building is.
grid::Pos World::ai_door(const Building& b) const {
    grid::Offset o{0, 1};
    if (const BuildingRule* rule = rules->building(b.race, b.kind); rule && rule->door) o = *rule->door;
    const std::int64_t x = std::int64_t{b.pos.x} + o.dx, y = std::int64_t{b.pos.y} + o.dy;
    if (!grid.contains(x, y)) return b.pos;
    return {static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
}

// Stricter than being in the table: one that is present but not visible does not count as living
// here.
bool World::living(std::uint32_t id) const {
    const Vesker* v = vesker(id);
    return v && v->visible && !is_dead(id);
}

// Ids no longer in the table are skipped, so callers may pass lists that are out of date.
// Exploring is stopped before the order is given.
void World::ai_send(std::span<const std::uint32_t> ids, grid::Pos cell) {
    for (const std::uint32_t id : ids) {
        const auto i = vesker_index(id);
        if (!i) continue;
        stop_exploring(*i);
        order_soldier_at(*i, cell.x, cell.y, cell.x, cell.y);
    }
}

// The result holds table indices, not ids, so it must be used before the table changes. Calls with
// true and false give two sets that cannot overlap.
std::vector<std::size_t> World::ai_reservoir(std::uint8_t p, bool on_own_land) const {
    std::vector<std::uint32_t> busy = ai_busy(p);
    // The binary search below needs the list sorted.
    std::sort(busy.begin(), busy.end());
    std::vector<std::size_t> out;
    for (const std::size_t i : free_soldiers(p)) {
        const Vesker& v = veskers[i];
        const std::uint8_t uk = rules->unit_kind[v.kind];
        if (uk < 2 || uk > 4) continue;
        // Keeps a soldier when standing on the player's land agrees with the flag: with false,
        // those on foreign or unowned land pass.
        if ((territory[grid.index(v.pos)] == p) != on_own_land) continue;
        if (std::binary_search(busy.begin(), busy.end(), v.id)) continue;
        out.push_back(i);
    }
    // The vesker table is in id order already.
    return out;
}

// Sorts the caller's pool by distance and removes the ones taken, so repeated calls on one pool
// never hand out the same soldier twice. Equal distances go to the lower id, which keeps the
// choice repeatable. A pool smaller than n is emptied.
std::vector<std::uint32_t> World::take_nearest(std::vector<std::size_t>& pool, grid::Pos cell,
                                               std::size_t n) const {
    std::stable_sort(pool.begin(), pool.end(), [&](std::size_t a, std::size_t b) {
        const std::uint32_t da = grid::distance(veskers[a].pos, cell),
                            db = grid::distance(veskers[b].pos, cell);
        return da != db ? da < db : veskers[a].id < veskers[b].id;
    });
    const std::size_t k = std::min(n, pool.size());
    std::vector<std::uint32_t> out;
    for (std::size_t j = 0; j < k; ++j)
        out.push_back(veskers[pool[j]].id);
    pool.erase(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(k));
    return out;
}

// Averages the positions, then picks the member cell nearest to that average, so the result is a
// cell where a member stands and not some cell between them that may be impassable. Ids without an
// entry are left out; none is returned when no member is found.
std::optional<grid::Pos> World::group_centre(std::span<const std::uint32_t> ids) const {
    std::vector<grid::Pos> cells;
    for (const std::uint32_t id : ids)
        if (const Vesker* v = vesker(id)) cells.push_back(v->pos);
    if (cells.empty()) return std::nullopt;
    std::uint64_t sx = 0, sy = 0;
    for (const grid::Pos c : cells) {
        sx += c.x;
        sy += c.y;
    }
    // Whole-number division rounds down. Members in one row at x = 10, 11 and 15 give 36 / 3 = 12,
    // and the cell at 11 is chosen.
    const grid::Pos mean{static_cast<std::uint16_t>(sx / cells.size()),
                         static_cast<std::uint16_t>(sy / cells.size())};
    grid::Pos best = cells.front();
    for (const grid::Pos c : cells) {
        // Ties in distance go to the smaller y, then the smaller x, so the order of the ids does
        // not affect the result.
        const auto key = [&](grid::Pos q) { return std::tuple{grid::distance(q, mean), q.y, q.x}; };
        if (key(c) < key(best)) best = c;
    }
    return best;
}

// Returns positions in the squad list; erasing a squad makes them stale.
std::vector<std::size_t> World::defence_squads(std::uint8_t p) const {
    std::vector<std::size_t> out;
    const auto& squads = ai_players.at(p).squads.squads;
    for (std::size_t k = 0; k < squads.size(); ++k)
        if (squads[k].kind == SquadKind::Defence) out.push_back(k);
    return out;
}

// Buildings whose owner is not in the player table are never enemies, nor are those of a closed
// player. If p itself is not in the table, teams cannot be compared and the building of any player
// still open is an enemy.
bool World::enemy_building(std::uint8_t p, const Building& b) const {
    if (b.player == p) return false;
    const bool valid_p = p < players.size(), valid_q = b.player < players.size();
    const bool foe =
        (valid_p && valid_q && players[p].team != players[b.player].team) || (!valid_p && valid_q);
    return foe && !(valid_q && players[b.player].closed);
}

std::optional<std::pair<std::uint32_t, grid::Pos>> World::nearest_enemy_building(std::uint8_t p, grid::Pos c,
                                                                                 std::uint32_t reach) const {
    std::optional<std::tuple<std::uint32_t, std::uint32_t, std::uint16_t, std::uint16_t>> best;
    for (const Building& b : buildings) {
        if (!enemy_building(p, b)) continue;
        const std::uint32_t d = grid::distance(c, b.pos);
        if (d > reach) continue;
        // Tuples compare from the left: distance decides, then the lower id. The coordinates ride
        // along so that the position can be returned.
        const std::tuple key{d, b.id, b.pos.x, b.pos.y};
        if (!best || key < *best) best = key;
    }
    if (!best) return std::nullopt;
    return std::pair{std::get<1>(*best), grid::Pos{std::get<2>(*best), std::get<3>(*best)}};
}

namespace {

// Squads and the global group keep only their living members; a squad left without any is gone.
void drop_the_fallen(World& w, std::uint8_t p) {
    SquadAi& s = w.ai_players.at(p).squads;
    const auto alive = [&](std::vector<std::uint32_t>& ids) {
        std::erase_if(ids, [&](std::uint32_t id) { return !w.alive_of(p, id); });
    };
    for (Squad& q : s.squads) {
        alive(q.members);
        alive(q.priests);
    }
    alive(s.global);
    // Runs after the members are pruned. Priests do not hold a squad together: one with only
    // priests left is dropped.
    std::erase_if(s.squads, [](const Squad& q) { return q.members.empty(); });
}

// Home squads that have arrived dissolve; the rest keep walking.
void bring_home_squads(World& w, std::uint8_t p, grid::Pos home) {
    auto& squads = w.ai_players[p].squads.squads;
    std::vector<std::size_t> arrived;
    for (std::size_t k = 0; k < squads.size(); ++k) {
        if (squads[k].kind != SquadKind::Home) continue;
        const bool all_home =
            std::all_of(squads[k].members.begin(), squads[k].members.end(), [&](std::uint32_t id) {
                const Vesker* v = w.vesker(id);
                return v && grid::distance(v->pos, home) <= HOME_NEAR;
            });
        if (all_home) arrived.push_back(k);
    }
    // Erases from the back so that the positions still to be erased stay right: with 1 and 3
    // arrived, removing 1 first would shift 3 to 2.
    for (auto it = arrived.rbegin(); it != arrived.rend(); ++it)
        squads.erase(squads.begin() + static_cast<std::ptrdiff_t>(*it));
    std::vector<std::uint32_t> walking;
    for (const Squad& q : squads)
        if (q.kind == SquadKind::Home) walking.insert(walking.end(), q.members.begin(), q.members.end());
    // All home squads still on the way are ordered as one group, again on each squad turn.
    w.ai_order(walking, home);
}

// A group's target: its old one while that is an enemy building near the group, else the nearest enemy
// building when that is clearly nearer than the old one, else the old one.
std::optional<std::pair<std::uint32_t, grid::Pos>> aim(
    const World& w, std::uint8_t p, const std::optional<std::pair<std::uint32_t, std::uint64_t>>& old,
    grid::Pos centre) {
    // The old target survives while its building stands and belongs to someone other than p. It
    // may lie beyond ENEMY_REACH, since the reach limits only the search for a new one.
    std::optional<std::pair<std::uint32_t, grid::Pos>> kept;
    std::uint32_t cur = NO_TARGET;
    if (old)
        if (const Building* b = w.building(old->first); b && b->player != p) {
            kept = std::pair{b->id, b->pos};
            const std::uint32_t d = grid::distance(centre, b->pos);
            if (d <= KEEP_TARGET) return kept;
            cur = d;
        }
    // With the old target 30 cells away, a building at 19 wins (29 < 30) and one at 20 does not.
    // The margin keeps a group from swinging between two targets at similar distances.
    if (const auto found = w.nearest_enemy_building(p, centre, ENEMY_REACH);
        found && grid::distance(centre, found->second) + KEEP_TARGET < cur)
        return found;
    return kept;
}

// Suicide squads march on the nearest enemy building; with none left they turn home.
void march_suicide_squads(World& w, std::uint8_t p, grid::Pos home) {
    for (std::size_t k = 0; k < w.ai_players[p].squads.squads.size(); ++k) {
        if (w.ai_players[p].squads.squads[k].kind != SquadKind::Suicide) continue;
        // A copy, so the list stays valid through the calls below whatever they do to the squads.
        const std::vector<std::uint32_t> members = w.ai_players[p].squads.squads[k].members;
        const auto c = w.group_centre(members);
        if (!c) continue;
        auto chosen = aim(w, p, w.ai_players[p].squads.squads[k].target, *c);
        // Only when there is neither an old target nor an enemy building within reach is the first
        // of the offence goals taken.
        if (!chosen)
            if (const auto goals = w.offence_goals(p); !goals.empty())
                chosen = std::pair{std::get<1>(goals.front()), std::get<3>(goals.front())};
        Squad& q = w.ai_players[p].squads.squads[k];
        // The squad stays in the list as a home squad. bring_home_squads has already run this
        // turn, so its arrival is first checked on the next one.
        if (!chosen) {
            q.kind = SquadKind::Home;
            q.target.reset();
            w.ai_send(members, home);
            continue;
        }
        // A squad sent at tick 5000 is not sent to the same building again before tick 6000; a
        // change of target is acted on at once.
        if (q.target && q.target->first == chosen->first && w.tick < q.target->second + RENEW_TARGET)
            continue;
        q.target = std::pair{chosen->first, w.tick};
        w.ai_send(members, chosen->second);
    }
}

// The first player's nearest finished tower or castle, by the kinds in that order, that the group's region
// reaches: (id, position).
std::optional<std::pair<std::uint32_t, grid::Pos>> first_player_fort(const World& w, grid::Pos centre) {
    const std::uint32_t r = w.region_of(centre);
    // The order of the names outranks distance: a small tower far away is chosen before a castle
    // close by, because the function returns at the first kind with a match.
    for (const std::string_view name :
         {"BUILDING_GUARDTOWERSMALL", "BUILDING_GUARDTOWERBIG", "BUILDING_CASTLE"}) {
        const auto kind = w.building_kind_named(name);
        if (!kind) continue;
        std::optional<std::tuple<std::uint32_t, std::uint32_t, grid::Pos>> best;
        for (const Building& b : w.buildings) {
            if (b.kind != *kind || b.player != 0 || !b.done) continue;
            // The building's own cell may lie in another region than the ground around it, so one
            // neighbouring cell in the group's region is enough.
            bool reachable = w.region_of(b.pos) == r;
            w.grid.for_each_neighbour(
                b.pos, [&](Dir, grid::Pos n) { reachable = reachable || w.region_of(n) == r; });
            if (!reachable) continue;
            const std::tuple key{grid::distance(centre, b.pos), b.id, b.pos};
            if (!best || std::pair{std::get<0>(key), std::get<1>(key)} <
                             std::pair{std::get<0>(*best), std::get<1>(*best)})
                best = key;
        }
        if (best) return std::pair{std::get<1>(*best), std::get<2>(*best)};
    }
    return std::nullopt;
}

// The global group goes for its target, or waits where it stands.
void lead_global_group(World& w, std::uint8_t p) {
    const std::vector<std::uint32_t> global = w.ai_players[p].squads.global;
    if (global.empty()) return;
    const auto c = w.group_centre(global);
    if (!c) return;
    auto chosen = aim(w, p, w.ai_players[p].squads.global_target, *c);
    // Player 0 is left out because the fallback looks for player 0's own buildings.
    if (!chosen && p != 0) chosen = first_player_fort(w, *c);
    auto& target = w.ai_players[p].squads.global_target;
    if (chosen) {
        if (!(target && target->first == chosen->first && w.tick < target->second + RENEW_TARGET)) {
            target = std::pair{chosen->first, w.tick};
            w.ai_send(global, chosen->second);
        }
    } else {
        // Forgetting the target makes the next one found count as new, so the group marches
        // without waiting for RENEW_TARGET.
        target.reset();
        w.ai_order(global, *c);
    }
}

// Priests join the defence squads, two at most each.
void assign_priests(World& w, std::uint8_t p) {
    std::vector<std::uint32_t> busy = w.ai_busy(p);
    std::sort(busy.begin(), busy.end());
    std::vector<std::uint32_t> priests;
    // A priest kind of 0 means the rules have none, and the loop below then collects nobody.
    const std::uint8_t priest = w.rules->priest_kind;
    for (const Vesker& v : w.veskers)
        if (v.player == p && v.kind == priest && priest != 0 && w.living(v.id) &&
            w.territory[w.grid.index(v.pos)] == p && !std::binary_search(busy.begin(), busy.end(), v.id))
            priests.push_back(v.id);
    // Shared by all squads so that no priest is given out twice. Earlier squads fill up first:
    // three priests for two empty squads go two and one.
    std::size_t next = 0;
    for (Squad& q : w.ai_players[p].squads.squads) {
        if (q.kind != SquadKind::Defence) continue;
        while (q.priests.size() < PRIESTS_PER_SQUAD && next < priests.size())
            q.priests.push_back(priests[next++]);
    }
}

}  // namespace

// The order matters: regions are refreshed before reachability is tested, and the fallen are
// dropped before any squad is led, so later steps find no squad emptied by losses. Priests are
// assigned before resend_defence.
void World::squad_turn(std::uint8_t p) {
    if (regions_dirty) update_regions();
    drop_the_fallen(*this, p);
    const grid::Pos home = ai_centre(p);
    bring_home_squads(*this, p, home);
    march_suicide_squads(*this, p, home);
    lead_global_group(*this, p);
    const auto goals = defence_turn(p);
    // The priests and the resending then wait for a later turn.
    if (!goals) return;  // a squad was split
    assign_priests(*this, p);
    resend_defence(p, *goals);
}

// Each squad whose waiting time is over tries its priests in turn until one casts. A priest who is
// busy, sees no reason to cast or finds no target just passes the chance to the next.
void World::priests_cast(std::uint8_t p) {
    const std::uint8_t race = race_of(p);
    // A spell needs MagicMode at 0, its bit set in SpellMask, a race that casts, and enough mana
    // at this moment.
    const auto available = [&](std::uint8_t k) {
        if (ai_var(p, "MagicMode") != 0) return false;
        const std::int64_t mask = ai_var(p, "SpellMask");
        return ((mask >> k) & 1) != 0 && race < 5 && race != ai::DARK_RACE &&
               spell_cost(p, k) <= players[p].mana;
    };
    for (std::size_t k = 0; k < ai_players.at(p).squads.squads.size(); ++k) {
        if (ai_players[p].squads.squads[k].priests.empty() || ai_players[p].squads.squads[k].next_cast > tick)
            continue;
        bool cast = false;
        const std::vector<std::uint32_t> priests = ai_players[p].squads.squads[k].priests;
        for (const std::uint32_t id : priests) {
            const auto pi = vesker_index(id);
            if (!pi) continue;
            const Task& t = veskers[*pi].task;
            const auto* fight = std::get_if<task::Fight>(&t);
            // Only priests who are idle, walking or fighting without a target are used; other
            // tasks are not interrupted.
            if (!(t.is<task::Idle>() || t.is<task::Go>() || (fight && fight->target == 0))) continue;
            const grid::Pos at = veskers[*pi].pos;
            std::vector<std::uint32_t> allies, enemies;
            std::uint32_t enemy_bowmen = 0;
            for (const Vesker& v : veskers) {
                const std::uint8_t uk = rules->unit_kind[v.kind];
                if (!fighter(uk) || !living(v.id) || grid::distance(v.pos, at) > PRIEST_REACH) continue;
                // Whoever is neither the player's own nor of a teammate goes to the enemies,
                // including owners outside the player table.
                const bool ally =
                    v.player == p || (v.player < players.size() && players[v.player].team == players[p].team);
                if (ally) {
                    allies.push_back(v.id);
                } else {
                    enemies.push_back(v.id);
                    if (uk == 3) ++enemy_bowmen;
                }
            }
            std::optional<std::uint8_t> spell;
            // Tried before the enemies are counted, since this spell goes at a building and needs
            // no soldiers nearby. The number is drawn only if race 1 can cast it.
            if (available(7) && race == 1 && ai_random(p) <= 9829) spell = 7;
            if (!spell) {
                const std::uint64_t ne = enemies.size(), na = allies.size();
                if (ne == 0) continue;
                // The fewer the enemies, the likelier the priest holds back: the limit is 13107
                // for one and 52428 for four, and from five on no number is drawn.
                if (ne < 5 && ai_random(p) >= ne * 13107) continue;
                bool a4 = available(4), a5 = available(5), a6 = available(6);
                switch (race) {
                    case 0:
                        // Four allies give a limit of 26212; a draw at or above it rules the spell
                        // out. Ten or more allies skip the draw.
                        if (na <= 9 && ai_random(p) >= na * 6553) a4 = false;
                        break;
                    case 1:
                        if (na < 10 && ai_random(p) >= na * 6553) a5 = false;
                        break;
                    case 2:
                        // Without enemy bowmen the limit is 0, so the spell is always ruled out.
                        if (enemy_bowmen < 10 && ai_random(p) >= std::uint64_t{enemy_bowmen} * 6553)
                            a5 = false;
                        if (na < 5)
                            a6 = false;
                        else if (na <= 9 && ai_random(p) >= na * 13107 - 65535)
                            a6 = false;
                        break;
                    case 4:
                        if (enemy_bowmen == ne) a4 = false;
                        // Signed arithmetic is needed because fewer than five enemies make the
                        // limit negative: three give 39321 - 65535 = -26214, which rules the spell
                        // out. Unsigned, it would wrap to a huge limit and let the spell through.
                        if (ne < 10 &&
                            std::int64_t{ai_random(p)} >= static_cast<std::int64_t>(ne * 13107) - 65535)
                            a6 = false;
                        break;
                    default:
                        continue;
                }
                if (!a4 && !a5 && !a6) continue;
                const std::string name = race_name(race);
                const std::int64_t w4 = a4 ? ai_cfg(name + "MilitarySpellChanceDefence") : 0;
                const std::int64_t w5 = a5 && race != 4 ? ai_cfg(name + "MilitarySpellChanceAttack") : 0;
                const std::int64_t w6 = a6 ? ai_cfg(name + "MilitarySpellChanceSoldier") : 0;
                const std::int64_t wn = ai_cfg(name + "MilitarySpellChanceNone");
                const std::int64_t total = w4 + w5 + w6 + wn;
                // Guards the remainder below against division by zero.
                if (total == 0) continue;
                // Picks by weight along one line. With weights 30, 20 and 10 and 40 for none, a
                // draw of 45 falls in 30 to 49 and gives spell 5, while 60 to 99 gives no spell.
                const std::int64_t v = ai_random(p) % total;
                if (v < w4)
                    spell = 4;
                else if (v < w4 + w5)
                    spell = 5;
                else if (v < w4 + w5 + w6)
                    spell = 6;
                else
                    continue;
            }
            std::optional<grid::Pos> target;
            if (*spell == 7) {
                if (const auto b = nearest_enemy_building(p, at, PRIEST_REACH)) target = b->second;
            } else {
                // Whether a spell helps or harms depends on the race as well as its number: spell
                // 5 goes to the allies for race 1 and to the enemies for race 2.
                const bool friendly = (race == 0 && *spell == 4) || (race == 1 && *spell == 5) ||
                                      (race == 2 && (*spell == 4 || *spell == 6)) ||
                                      (race == 4 && *spell == 4);
                target = group_centre(friendly ? allies : enemies);
            }
            if (!target) continue;
            const ApplyResult result = apply(command::CastSpell{p, id, *spell, *target});
            // Looked up again, because the index from before the command may no longer hold.
            const auto after = vesker_index(id);
            if ((result && result->has_value()) || (after && veskers[*after].task.is<task::Cast>())) {
                // Adds 0 to 31 ticks at random, so the next attempt comes 45 to 76 ticks later and
                // the squads do not all cast in step.
                ai_players[p].squads.squads[k].next_cast = tick + CAST_AGAIN + (ai_random(p) & 31u);
                cast = true;
                break;
            }
        }
        // Also reached when every priest passed, so the costly look around is not repeated each
        // tick.
        if (!cast) ai_players[p].squads.squads[k].next_cast = tick + CAST_RETRY;
    }
}

// For the home and suicide commands, free soldiers off the player's land join the global group and
// those on it form one new squad. The two ship commands need a cell and send all war ships and
// ferries there.
void World::ai_new_squad(std::uint8_t p, std::uint8_t command, std::optional<grid::Pos> at) {
    if (p >= players.size()) return;
    // Makes sure the entry for p exists before it is used below.
    if (ai_players.size() <= p) ai_players.resize(players.size());
    if (command == CMD_MOVE_HOME || command == CMD_SUICIDE_MISSION) {
        for (const std::size_t i : ai_reservoir(p, false))
            ai_players[p].squads.global.push_back(veskers[i].id);
        std::vector<std::uint32_t> ids;
        for (const std::size_t i : ai_reservoir(p, true))
            ids.push_back(veskers[i].id);
        // The soldiers just added to the global group stay there even when no squad is formed.
        if (ids.empty()) return;
        // Starts as a home squad and becomes a suicide squad only once a target is found, so a
        // suicide command without a target sends the soldiers home.
        Squad q{.kind = SquadKind::Home, .members = ids, .goal = std::nullopt, .since = tick};
        std::optional<std::pair<std::uint32_t, grid::Pos>> target;
        if (command == CMD_SUICIDE_MISSION)
            if (const auto c = group_centre(ids)) {
                target = nearest_enemy_building(p, *c, ENEMY_REACH);
                if (!target)
                    if (const auto goals = offence_goals(p); !goals.empty())
                        target = std::pair{std::get<1>(goals.front()), std::get<3>(goals.front())};
            }
        if (target) {
            q.kind = SquadKind::Suicide;
            // Stamped with the current tick, so march_suicide_squads does not repeat this order at
            // its next turn.
            q.target = std::pair{target->first, tick};
            ai_send(ids, target->second);
        } else {
            ai_send(ids, ai_centre(p));
        }
        ai_players[p].squads.squads.push_back(std::move(q));
        return;
    }
    if ((command == CMD_MOVE_AND_VANISH || command == CMD_MOVE_AND_STAY) && at) {
        std::vector<std::uint32_t> ids;
        for (const Vehicle& v : vehicles)
            if (v.player == p && (v.kind == SHIP_WAR || v.kind == SHIP_FERRY)) ids.push_back(v.id);
        if (ids.empty()) return;
        apply(command::SendVehicles{p, ids, *at, false});
        // Both commands move the ships alike; only here is each one noted with its destination as
        // due to vanish.
        if (command == CMD_MOVE_AND_VANISH)
            for (const std::uint32_t id : ids)
                ai_players[p].squads.vanishing.emplace_back(id, *at);
    }
}

}  // namespace qx::sim
