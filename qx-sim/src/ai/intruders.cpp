// The computer players' defence: squads kept at their towers and castles by the threat around each, and
// defenders that hunt enemy specialists walking on or near the player's land.

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "ai/ai_parts.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// Steers a computer player's defence in two separate turns that share the squad list in
// `ai_players[p].squads.squads`. `defence_turn` scores the player's finished towers and castles,
// dissolves squads whose goal is gone, then works from one `Quota`: it either breaks up a squad
// and stops, or forms, reinforces and moves squads in that order. The quota holds plain indexes
// into the squad and goal lists, so neither list may be reordered or lose entries between those
// steps. `intruder_turn` keeps its defenders in a list of their own, recruits them from the larger
// defence squads and sends home those left without an intruder.
constexpr std::uint32_t GOAL_REACH = 32;
// Up to this distance a fighter counts with its full weight, beyond it with its weight divided by
// the distance: a weight of 60 counts 60 at distance 12 but 4 at 13 (60 / 13, rounded down).
constexpr std::uint32_t FAR_WEIGHT = 12;
constexpr std::uint64_t SETTLED = 75;
constexpr std::uint32_t MOVE_REACH = 100;
constexpr std::uint64_t INTRUDERS_PERIOD = 37;
// Unit kinds in the order `intruder_turn` steps through them. The player's `intruders.kind` stores
// a position in this array, not a unit kind.
constexpr std::array<std::uint8_t, 6> HUNTED{46, 48, 49, 47, 50, 45};
constexpr std::uint32_t REASSIGN_REACH = 40;
// Recruiting stops only when the list holds more than this many pairs, so it can grow to ten.
constexpr std::size_t MOST_DEFENDERS = 9;
// A squad needs at least six members to give one up, so it keeps five or more.
constexpr std::size_t SQUAD_GIVES_FROM = 6;
constexpr std::size_t EXAMINED = 5;
constexpr std::uint32_t CLOSE_ENOUGH = 29;
constexpr std::uint32_t CHOSEN_NEAR = 39;

// D1: the player's towers and castles in its home region, by the threat about their doors.
std::vector<AiGoal> defence_goals(const World& w, std::uint8_t p) {
    std::vector<std::uint8_t> kinds;
    for (const std::string_view name :
         {"BUILDING_GUARDTOWERSMALL", "BUILDING_GUARDTOWERBIG", "BUILDING_CASTLE"})
        if (const auto k = w.building_kind_named(name)) kinds.push_back(*k);
    const std::uint32_t h = w.region_of(w.ai_centre(p));
    // The living fighters of the home region, gathered once for all goals: (cell, weight, enemy).
    struct Fighter {
        grid::Pos at;
        std::int64_t weight;
        bool enemy;
    };
    std::vector<Fighter> fighters;
    std::vector<AiGoal> goals;
    for (const Building& b : w.buildings) {
        if (b.player != p || !b.done || std::find(kinds.begin(), kinds.end(), b.kind) == kinds.end())
            continue;
        const grid::Pos cell = w.ai_door(b);
        if (w.region_of(cell) != h) continue;
        // `goals` is empty only until the first fitting building has been scored, so the fighters
        // are gathered once, and not at all for a player without such a building.
        if (goals.empty())
            // Read as the records stand, as `hunt` does.
            for (std::size_t i = 0; i < w.veskers.size(); ++i) {
                const Vesker& v = w.veskers.raw(i);
                const std::uint8_t uk = w.rules->unit_kind[v.kind];
                if (uk < 2 || uk > 5 || !v.visible || w.is_dead(v.id) || w.region_of(v.pos) != h) continue;
                // `enemy` is false for the player's own fighters and also for those of any player
                // `ai_enemies` does not count as hostile; both end up in `own`.
                fighters.push_back({v.pos, ai::combat_weight(v.kind), w.ai_enemies(p, v.player)});
            }
        std::int64_t threat = 0, own = 0;
        for (const Fighter& f : fighters) {
            const std::uint32_t d = grid::distance(f.at, cell);
            if (d > GOAL_REACH) continue;
            // The division happens only above distance 12, so a fighter standing on the door cell
            // cannot cause a division by zero.
            const std::int64_t weight = d > FAR_WEIGHT ? f.weight / d : f.weight;
            (f.enemy ? threat : own) += weight;
        }
        // Threat counts four times, so the score turns positive once the friendly weight is below
        // four times the enemy weight: threat 10 against own 30 gives 10, against own 50 gives
        // -10.
        goals.push_back(AiGoal{threat * 4 - own, b.id, cell});
    }
    return goals;
}

// The result points into `goals` and is valid only while that vector stays unchanged. It is null
// for a missing id as well as for one that is not in the list.
const AiGoal* goal_of(const std::vector<AiGoal>& goals, std::optional<std::uint32_t> id) {
    if (!id) return nullptr;
    for (const AiGoal& g : goals)
        if (g.id == *id) return &g;
    return nullptr;
}

// D4, D5: what the defence squads need. `least` is the size each squad should have, `deficit` the soldiers
// the squads under it lack together and `short_` their number; `undefended` the goals without a squad.
struct Quota {
    // Indexes into the player's squad list. Appending a squad keeps them right, erasing one does
    // not.
    std::vector<std::size_t> squads;
    std::int64_t least = 0;
    std::vector<std::size_t> reservoir;
    std::int64_t deficit = 0;
    std::int64_t short_ = 0;
    // Indexes into `goals`, in the order of that list. As the caller has sorted it, the first
    // entry is the most threatened goal without a squad.
    std::vector<std::size_t> undefended;
};

Quota defence_quota(const World& w, std::uint8_t p, const std::vector<AiGoal>& goals) {
    const auto& squads = w.ai_players[p].squads.squads;
    Quota q;
    q.squads = w.defence_squads(p);
    // The wanted size grows with the number of squads: settings of 4 and 1 with three squads would
    // give 7.
    q.least = World::ai_cfg("SquadMinFighters") +
              World::ai_cfg("SquadMinExtraFighters") * static_cast<std::int64_t>(q.squads.size());
    q.reservoir = w.ai_reservoir(p, true);
    const auto r = static_cast<std::int64_t>(q.reservoir.size());
    // Without a squad yet, the first one may be as small as the reservoir allows. An empty
    // reservoir must not lower `least` to 0, or the size test in `form_squad` would pass with
    // nobody to put in the squad.
    if (q.squads.empty() && r > 0) q.least = std::min(q.least, r);
    for (const std::size_t k : q.squads) {
        const auto n = static_cast<std::int64_t>(squads[k].members.size());
        if (n < q.least) {
            q.deficit += q.least - n;
            ++q.short_;
        }
    }
    const auto defended = [&](std::uint32_t id) {
        return std::any_of(squads.begin(), squads.end(),
                           [&](const Squad& s) { return s.kind == SquadKind::Defence && s.goal == id; });
    };
    for (std::size_t k = 0; k < goals.size(); ++k)
        if (!defended(goals[k].id)) q.undefended.push_back(k);
    return q;
}

// D6: a squad far too large splits up while others are short of soldiers. True when it did.
bool split_largest(World& w, std::uint8_t p, const Quota& q, std::int64_t reservoir_size) {
    if (q.squads.empty()) return false;
    auto& squads = w.ai_players[p].squads.squads;
    std::size_t largest = q.squads.front();
    for (const std::size_t k : q.squads)
        if (squads[k].members.size() > squads[largest].members.size()) largest = k;
    // All three must hold: too few free soldiers for one squad, a largest squad of more than twice
    // `least`, and a goal without a squad. With `least` at 5, a squad of 11 is broken up and one
    // of 10 is not.
    if (q.least > reservoir_size && static_cast<std::int64_t>(squads[largest].members.size()) > 2 * q.least &&
        !q.undefended.empty()) {
        // Erasing shifts the later squads down, so the indexes in `q` no longer fit. The caller
        // therefore ends its turn on true.
        squads.erase(squads.begin() + static_cast<std::ptrdiff_t>(largest));
        return true;
    }
    return false;
}

// D7: a new squad for the first goal without one, when the free soldiers suffice for it and the squads short.
void form_squad(World& w, std::uint8_t p, const std::vector<AiGoal>& goals, Quota& q,
                std::int64_t reservoir_size) {
    // The shortfall of the existing squads is set aside first: with `deficit` 3 and `least` 5, a
    // new squad needs 8 free soldiers.
    if (q.deficit + q.least > reservoir_size || q.undefended.empty()) return;
    const AiGoal g = goals[q.undefended.front()];
    const std::vector<std::uint32_t> ids =
        w.take_nearest(q.reservoir, g.cell, static_cast<std::size_t>(q.least));
    w.ai_send(ids, g.cell);
    // The new squad goes to the end, which keeps the indexes in `q.squads` right for
    // `reinforce_squads`. It is not in that list itself, so it gets no reinforcements this turn.
    w.ai_players[p].squads.squads.push_back(
        Squad{.kind = SquadKind::Defence, .members = ids, .goal = g.id, .since = w.tick});
}

// D8: the short squads share the free soldiers left.
void reinforce_squads(World& w, std::uint8_t p, const std::vector<AiGoal>& goals, Quota& q) {
    if (q.short_ <= 0 || q.reservoir.empty()) return;
    const std::int64_t m = std::min<std::int64_t>(static_cast<std::int64_t>(q.reservoir.size()), q.deficit);
    // Each short squad gets the same rounded-down share: 10 free soldiers, a deficit of 7 and 3
    // short squads give 7 / 3 = 2. A squad lacking only one soldier may thus end up one above
    // `least`. The share is 0 when there are fewer free soldiers than short squads, and then
    // nobody is sent.
    const std::int64_t share = std::min<std::int64_t>(m / q.short_, World::ai_cfg("SquadMaxRecruits"));
    if (share < 1) return;
    for (const std::size_t k : q.squads) {
        Squad& s = w.ai_players[p].squads.squads[k];
        if (static_cast<std::int64_t>(s.members.size()) >= q.least || !s.goal) continue;
        const AiGoal* g = goal_of(goals, s.goal);
        if (!g) continue;
        const std::vector<std::uint32_t> ids =
            w.take_nearest(q.reservoir, g->cell, static_cast<std::size_t>(share));
        w.ai_send(ids, g->cell);
        w.ai_players[p].squads.squads[k].members.insert(w.ai_players[p].squads.squads[k].members.end(),
                                                        ids.begin(), ids.end());
    }
}

// D9: one squad moves towards the threat, or now and then elsewhere.
void move_one_squad(World& w, std::uint8_t p, const std::vector<AiGoal>& goals) {
    // Searches the live list on each call, so it gives a current index. Where several squads hold
    // the same goal, only the first is found and can be moved.
    const auto first_squad = [&](std::uint32_t goal) -> std::optional<std::size_t> {
        const auto& list = w.ai_players[p].squads.squads;
        for (std::size_t k = 0; k < list.size(); ++k)
            if (list[k].kind == SquadKind::Defence && list[k].goal == goal) return k;
        return std::nullopt;
    };
    std::optional<std::size_t> source, dest;
    // Under threat the choice is fixed: from the lowest scored goal that has a squad to the
    // highest scored one that has none, with the lower id winning ties. How long the squad has
    // been there does not matter here.
    if (std::any_of(goals.begin(), goals.end(), [](const AiGoal& g) { return g.score > 0; })) {
        for (std::size_t k = 0; k < goals.size(); ++k) {
            if (!first_squad(goals[k].id)) continue;
            if (!source ||
                std::pair{goals[k].score, goals[k].id} < std::pair{goals[*source].score, goals[*source].id})
                source = k;
        }
        for (std::size_t k = 0; k < goals.size(); ++k) {
            if (first_squad(goals[k].id)) continue;
            if (!dest || goals[k].score > goals[*dest].score ||
                (goals[k].score == goals[*dest].score && goals[k].id < goals[*dest].id))
                dest = k;
        }
    } else {
        std::optional<std::int64_t> low;
        for (std::size_t k = 0; k < goals.size(); ++k) {
            const auto q = first_squad(goals[k].id);
            // In calm times a squad must have held its goal for more than 75 ticks before it may
            // leave.
            if (!q || w.ai_players[p].squads.squads[*q].since + SETTLED >= w.tick) continue;
            // Adding 0 to 255 at random lets goals with similar scores take turns. The draw comes
            // after the checks, so reordering them would change how often `ai_random` is called.
            const std::int64_t v = goals[k].score + (w.ai_random(p) & 255u);
            if (!low || v < *low) {
                low = v;
                source = k;
            }
        }
        if (source) {
            const bool no_squads = w.ai_players[p].squads.squads.empty();
            std::optional<std::int64_t> high;
            for (std::size_t k = 0; k < goals.size(); ++k) {
                if (!(no_squads || !first_squad(goals[k].id))) continue;
                if (grid::distance(goals[k].cell, goals[*source].cell) >= MOVE_REACH) continue;
                const std::int64_t v = goals[k].score + (w.ai_random(p) & 255u);
                if (!high || v > *high) {
                    high = v;
                    dest = k;
                }
            }
        }
    }
    // The move needs a destination score of at least twice the source score. From 10 the
    // destination must reach 20; from -40 it may be as low as -80, since doubling a negative score
    // lowers the bar.
    if (!source || !dest || *source == *dest || goals[*source].score * 2 > goals[*dest].score) return;
    if (const auto q = first_squad(goals[*source].id)) {
        Squad& s = w.ai_players[p].squads.squads[*q];
        s.goal = goals[*dest].id;
        // Restarts the settling time, so the calm branch leaves this squad in place for the next
        // 75 ticks.
        s.since = w.tick;
        std::vector<std::uint32_t> ids = s.members;
        ids.insert(ids.end(), s.priests.begin(), s.priests.end());
        w.ai_send(ids, goals[*dest].cell);
    }
}

}  // namespace

// Returns the goals sorted by falling score, or nothing when a squad was broken up, in which case
// no squad is formed, reinforced or moved this turn. Dissolving and sorting must come before
// `defence_quota`, because the quota stores positions in both lists.
std::optional<std::vector<AiGoal>> World::defence_turn(std::uint8_t p) {
    std::vector<AiGoal> goals = defence_goals(*this, p);
    // D2, D3: squads whose goal is gone dissolve; the least threatened goal comes last.
    auto& squads = ai_players.at(p).squads.squads;
    std::erase_if(squads,
                  [&](const Squad& q) { return q.kind == SquadKind::Defence && !goal_of(goals, q.goal); });
    std::stable_sort(goals.begin(), goals.end(), [](const AiGoal& a, const AiGoal& b) {
        return a.score != b.score ? a.score > b.score : a.id < b.id;
    });
    Quota quota = defence_quota(*this, p, goals);
    const auto reservoir_size = static_cast<std::int64_t>(quota.reservoir.size());
    if (split_largest(*this, p, quota, reservoir_size)) return std::nullopt;
    form_squad(*this, p, goals, quota, reservoir_size);
    reinforce_squads(*this, p, goals, quota);
    move_one_squad(*this, p, goals);
    return goals;
}

// Repeats the march order for each defence squad, priests included, without changing any squad. A
// squad whose goal is not in `goals` is passed over, not dissolved.
void World::resend_defence(std::uint8_t p, const std::vector<AiGoal>& goals) {
    for (std::size_t k = 0; k < ai_players.at(p).squads.squads.size(); ++k) {
        const Squad& q = ai_players[p].squads.squads[k];
        if (q.kind != SquadKind::Defence || !q.goal) continue;
        const auto g =
            std::find_if(goals.begin(), goals.end(), [&](const AiGoal& x) { return x.id == *q.goal; });
        if (g == goals.end()) continue;
        std::vector<std::uint32_t> ids = q.members;
        ids.insert(ids.end(), q.priests.begin(), q.priests.end());
        ai_order(ids, g->cell);
    }
}

// Lists the visible living enemies of one kind in the region that are near the player's land, as
// copies of id and position, in record order.
std::vector<std::pair<std::uint32_t, grid::Pos>> World::hunt(std::uint8_t p, std::uint8_t kind,
                                                             std::uint32_t region) const {
    std::vector<std::pair<std::uint32_t, grid::Pos>> out;
    // Kind, place and visibility never lag in a napping record: the pass reads the records as they stand
    // and brings none up to date. Ids are unique, so the vesker at `i` is the one its id names.
    for (std::size_t i = 0; i < veskers.size(); ++i) {
        const Vesker& v = veskers.raw(i);
        if (v.kind == kind && v.visible && !is_dead(v.id) && ai_enemies(p, v.player) &&
            region_of(v.pos) == region && near_own_land(p, v.pos))
            out.emplace_back(v.id, v.pos);
    }
    return out;
}

void World::intruder_turn(std::uint8_t p) {
    ai_players.at(p).intruders.next = tick + INTRUDERS_PERIOD;
    // Pairs are (defender, intruder), with intruder 0 for a defender that is free. The stored list
    // stays empty until the last line puts the pairs back, so an early return in between would
    // lose all defenders.
    auto pairs = std::exchange(ai_players[p].intruders.defenders, {});
    std::erase_if(pairs, [&](const auto& e) { return !alive_of(p, e.first); });
    // Each defender gets its own straight order to its intruder's cell, even mid-fight: the `Send` command
    // would first call off the fight it is in, spread the defenders over a formation and refuse all of
    // them for one that is busy, and a hunt must follow the intruder every turn.
    const auto order = [&](std::uint32_t id, grid::Pos cell) {
        if (const auto i = vesker_index(id)) order_soldier_at(*i, cell.x, cell.y, cell.x, cell.y);
    };
    std::size_t free = 0;
    // Running hunts come first: each defender is sent to where its intruder stands now, or becomes
    // free if that intruder is gone, hidden, dead or off the player's land.
    for (auto& [defender, intruder] : pairs) {
        if (intruder == 0) {
            ++free;
            continue;
        }
        const Vesker* v = vesker(intruder);
        if (!v || !v->visible || is_dead(intruder) || !near_own_land(p, v->pos)) {
            intruder = 0;
            ++free;
            continue;
        }
        order(defender, v->pos);
    }
    std::size_t assigned = 0;
    for (int pass = 0; pass < 3; ++pass) {
        std::uint8_t& k = ai_players[p].intruders.kind;
        // The position is kept between turns and moves on before use, so two turns cover all six
        // kinds: starting from 0, one turn takes positions 1, 2 and 3 and the next 4, 5 and 0.
        k = static_cast<std::uint8_t>((k + 1) % HUNTED.size());
        const grid::Pos home = ai_centre(p);
        for (const auto& [id, cell] : hunt(p, HUNTED[k], region_of(home))) {
            // An intruder that already has a defender gets no second one; the order is just
            // renewed.
            if (const auto it =
                    std::find_if(pairs.begin(), pairs.end(), [&](const auto& e) { return e.second == id; });
                it != pairs.end()) {
                order(it->first, cell);
                continue;
            }
            std::optional<std::pair<std::size_t, std::uint32_t>> nearest;
            for (std::size_t j = 0; j < pairs.size(); ++j) {
                if (pairs[j].second != 0) continue;
                const Vesker* v = vesker(pairs[j].first);
                if (!v) continue;
                const std::uint32_t dist = grid::distance(v->pos, cell);
                if (!nearest || dist < nearest->second) nearest = std::pair{j, dist};
            }
            // Free defenders are used before any squad is asked, but only at a distance below 40.
            if (nearest && nearest->second < REASSIGN_REACH) {
                pairs[nearest->first].second = id;
                order(pairs[nearest->first].first, cell);
                ++assigned;
                continue;
            }
            if (pairs.size() > MOST_DEFENDERS) continue;
            std::optional<std::tuple<std::uint32_t, std::size_t, std::size_t>>
                chosen;  // distance, squad, member
            auto& squads = ai_players[p].squads.squads;
            for (std::size_t s = 0; s < squads.size(); ++s) {
                if (squads[s].kind != SquadKind::Defence || squads[s].members.size() < SQUAD_GIVES_FROM)
                    continue;
                std::size_t examined = 0;
                // Only idle members count towards the five examined, so busy ones at the front of
                // the list do not use up the tries.
                for (std::size_t m = 0; m < squads[s].members.size() && examined < EXAMINED; ++m) {
                    const Vesker* v = vesker(squads[s].members[m]);
                    if (!v || !v->task.is<task::Idle>()) continue;
                    ++examined;
                    const std::uint32_t dist = grid::distance(v->pos, cell);
                    if (!chosen || dist < std::get<0>(*chosen)) chosen = std::tuple{dist, s, m};
                    if (dist <= CLOSE_ENOUGH) break;
                }
                // `chosen` carries over from squad to squad, and the search ends early once it is
                // within 39. If nobody is that near, the nearest one examined is still taken,
                // however far away.
                if (chosen && std::get<0>(*chosen) <= CHOSEN_NEAR) break;
            }
            if (!chosen) continue;
            auto& members = squads[std::get<1>(*chosen)].members;
            const std::uint32_t defender = members[std::get<2>(*chosen)];
            // The defender leaves its squad as it enters `pairs`, so squad orders no longer reach
            // it during the hunt.
            members.erase(members.begin() + static_cast<std::ptrdiff_t>(std::get<2>(*chosen)));
            pairs.emplace_back(defender, id);
            order(defender, cell);
        }
    }
    // The difference is the number of pairs still at 0: with 3 free and 1 assigned, two defenders
    // are sent to the centre and dropped from the list. New recruits always have an intruder and
    // stay.
    if (free > assigned) {
        const grid::Pos home = ai_centre(p);
        std::erase_if(pairs, [&](const auto& e) {
            if (e.second != 0) return false;
            order(e.first, home);
            return true;
        });
    }
    ai_players[p].intruders.defenders = std::move(pairs);
}

}  // namespace qx::sim
