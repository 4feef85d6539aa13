// The computer players' attacks: the weakest enemy towers and castles, the army's strength against their
// owners', whole defence squads sent, and the follow-up until the target falls or the time is up.

#include <algorithm>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "ai/ai_parts.hpp"
#include "qx/sim/core/tick.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// Greatest distance at which a fighter or a garrisoned soldier still weighs on a goal; at 33 it
// adds nothing.
constexpr std::uint32_t GOAL_REACH = 32;
// Up to this distance a weight counts in full, beyond it is divided by the distance. The drop is
// sudden: a weight of 100 counts 100 at distance 12 but 7 at 13.
constexpr std::uint32_t FAR_WEIGHT = 12;
constexpr std::size_t MOST_GOALS = 30;
// Ticks from sending the squads until attack_turn calls the survivors home even if the target
// still stands.
constexpr std::uint64_t ATTACK_TIME = 5070;
constexpr std::uint64_t FOLLOW_UP = 112;
constexpr std::uint64_t AFTER_ATTACK = 512;
constexpr std::uint32_t CHANCE_STEP = 1310;
constexpr std::uint32_t CHANCE_TOP = 10485;
constexpr std::int64_t MOST_SQUADS = 50;
constexpr std::uint64_t PARTIAL_MIN = 15;

// A kind not listed weighs 0. Such a unit can still raise the head count in ai_attack_strength, so
// a zero weight does not mean it is ignored there.
std::uint64_t attack_weight(std::uint8_t kind) {
    switch (kind) {
        case 29:
        case 32:
            return 2;
        case 30:
        case 33:
        case 35:
        case 38:
        case 41:
        case 61:
            return 3;
        case 31:
        case 34:
        case 36:
        case 39:
        case 42:
        case 62:
            return 4;
        case 37:
        case 40:
        case 43:
        case 63:
            return 5;
        case 44:
            return 10;
        default:
            return 0;
    }
}

}  // namespace

// Scores the enemy strongholds in the home region by the strength around them and returns them
// weakest first. The first field is the negated total, so 0 is the best score possible and a
// well-guarded goal is far below it.
std::vector<std::tuple<std::int64_t, std::uint32_t, std::uint8_t, grid::Pos>> World::offence_goals(
    std::uint8_t p) const {
    std::vector<std::tuple<std::int64_t, std::uint32_t, std::uint8_t, grid::Pos>> out;
    std::vector<std::uint8_t> kinds;
    // A name the rules do not know is left out; if none is known, no building passes the kind test
    // and the list stays empty.
    for (const std::string_view name :
         {"BUILDING_GUARDTOWERSMALL", "BUILDING_GUARDTOWERBIG", "BUILDING_CASTLE"})
        if (const auto k = building_kind_named(name)) kinds.push_back(*k);
    if (p >= players.size()) return out;
    const std::uint32_t r = region_of(ai_centre(p));
    const auto weigh = [](std::uint64_t w, std::uint32_t d) { return d > FAR_WEIGHT ? w / d : w; };
    // What weighs on any goal, gathered once: the enemies' living fighters in the home region, and the
    // soldiers inside the buildings of players not on this side.
    std::vector<std::pair<grid::Pos, std::uint64_t>> fighters, inside;
    for (const Vesker& v : veskers) {
        const std::uint8_t uk = rules->unit_kind[v.kind];
        if (uk < 2 || uk > 5 || !living(v.id) || !ai_enemies(p, v.player) || region_of(v.pos) != r) continue;
        fighters.emplace_back(v.pos, ai::combat_weight(v.kind));
    }
    for (const Building& c : buildings) {
        // An owner outside the player list does not count as ours, so the soldiers in its
        // buildings still weigh on nearby goals, although its buildings cannot be goals themselves
        // below.
        const bool ours =
            c.player == p || (c.player < players.size() && players[c.player].team == players[p].team);
        if (ours) continue;
        for (const std::uint32_t id : c.soldiers)
            if (const Vesker* v = vesker(id)) {
                std::uint64_t w = ai::combat_weight(v->kind);
                // Unit kind 3 counts double inside a building; in the open it has its plain
                // weight.
                if (rules->unit_kind[v->kind] == 3) w *= 2;
                inside.emplace_back(c.pos, w);
            }
    }
    for (const Building& b : buildings) {
        if (!b.done || std::find(kinds.begin(), kinds.end(), b.kind) == kinds.end()) continue;
        const std::uint8_t q = b.player;
        if (q == p || q >= players.size() || players[q].team == players[p].team) continue;
        if (players[q].lost || players[q].closed) continue;
        // The region is taken at the door, where soldiers have to arrive, not at the building's
        // own cell.
        if (region_of(ai_door(b)) != r) continue;
        // The total takes in whatever enemy strength is near, whoever owns it. Weights of 100 at
        // distances 10, 20 and 40 give 100 + 5 + 0 = 105.
        std::uint64_t total = 0;
        for (const auto& list : {std::cref(fighters), std::cref(inside)})
            for (const auto& [at, w] : list.get()) {
                const std::uint32_t d = grid::distance(at, b.pos);
                if (d <= GOAL_REACH) total += weigh(w, d);
            }
        out.emplace_back(-static_cast<std::int64_t>(total), b.id, q, b.pos);
    }
    // Scores are negated totals, so the descending order puts the weakest goal first: totals 0 and
    // 40 become 0 and -40. Equal scores go to the lower building id, which keeps the order the
    // same on each run.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) > std::get<0>(b)
                                                : std::get<1>(a) < std::get<1>(b);
    });
    // The cut comes after the sort, so it is the best defended goals that drop out.
    if (out.size() > MOST_GOALS) out.resize(MOST_GOALS);
    return out;
}

// Multiplies head count by summed weight and divides by n, the soldiers in the defence squads. Ten
// fighters of weight 3 with n = 6 give 10 * 30 / 6 = 50, so the result grows faster than the army
// does.
std::uint64_t World::ai_attack_strength(std::uint8_t p, std::uint64_t n) const {
    if (n == 0) return 0;
    std::uint64_t count = 0, sum = 0;
    for (const Vesker& v : veskers) {
        if (v.player != p || is_dead(v.id)) continue;
        // Units that are not visible count only for kinds 29 to 34; the higher kinds and the
        // priest must be visible.
        const bool counts = v.visible ? ((v.kind >= 29 && v.kind <= 44) || (v.kind >= 61 && v.kind <= 63) ||
                                         (rules->priest_kind != 0 && v.kind == rules->priest_kind))
                                      : (v.kind >= 29 && v.kind <= 34);
        if (!counts) continue;
        ++count;
        sum += attack_weight(v.kind);
    }
    return count * sum / n;
}

// Takes the first goal, weakest first, whose owner's visible army weighs strictly less than
// `army`. An army of 0 therefore finds no target, not even against an owner without fighters.
std::optional<std::tuple<std::uint32_t, std::uint8_t, grid::Pos>> World::ai_attack_target(
    std::uint8_t p, bool restrict, std::uint8_t enemy, std::uint64_t army) const {
    std::vector<std::uint8_t> tried;
    for (const auto& [score, id, owner, at] : offence_goals(p)) {
        // The owner's sum does not depend on the goal, so an owner found too strong once is
        // skipped for its other goals.
        if ((restrict && owner != enemy) || std::find(tried.begin(), tried.end(), owner) != tried.end())
            continue;
        std::uint64_t owner_sum = 0;
        for (const Vesker& v : veskers)
            if (v.player == owner && v.visible && !is_dead(v.id)) owner_sum += attack_weight(v.kind);
        if (owner_sum < army) return std::tuple{id, owner, at};
        tried.push_back(owner);
    }
    return std::nullopt;
}

bool World::ai_send_squads(std::uint8_t p, std::int64_t wanted, std::uint32_t target, std::uint8_t enemy,
                           grid::Pos at) {
    std::vector<std::size_t> d = defence_squads(p);
    const auto size = static_cast<std::int64_t>(d.size());
    // A fifth of the squads and one more stay at home: of 10 squads 7 may go, of 2 only 1, and a
    // single squad is never sent.
    const std::int64_t l = std::min(size - size / 5 - 1, MOST_SQUADS);
    // A wanted count of 0 or less asks for as many as may go; a larger one is cut to that number.
    if (wanted <= 0 || l < wanted) wanted = l;
    if (wanted < 1) return false;
    auto& squads = ai_players[p].squads.squads;
    // A squad's distance is that of its first member. An empty squad, or one whose first member is
    // gone, sorts last.
    const auto first_distance = [&](std::size_t k) -> std::uint32_t {
        if (squads[k].members.empty()) return UINT32_MAX;
        const Vesker* v = vesker(squads[k].members.front());
        return v ? grid::distance(v->pos, at) : UINT32_MAX;
    };
    std::stable_sort(d.begin(), d.end(), [&](std::size_t a, std::size_t b) {
        const std::uint32_t da = first_distance(a), db = first_distance(b);
        return da != db ? da < db : a < b;
    });
    std::vector<std::size_t> taken(d.begin(), d.begin() + wanted);
    // Erasing from the highest index down keeps the remaining indices in `taken` valid.
    std::sort(taken.begin(), taken.end(), std::greater<>());
    std::vector<std::uint32_t> members;
    for (const std::size_t k : taken) {
        members.insert(members.end(), squads[k].members.begin(), squads[k].members.end());
        squads.erase(squads.begin() + static_cast<std::ptrdiff_t>(k));
    }
    // Soldiers are ordered one by one rather than through the `Send` command the rest of the turn's
    // decisions go through: `Send` refuses the whole group when one member is busy or carrying, spreads
    // the group over a formation instead of the one cell at the door, and for the watched slot raises the
    // script's "soldiers sent" event. The attack keeps every soldier whose own order was taken.
    std::vector<std::uint32_t> soldiers;
    for (const std::uint32_t id : members) {
        const auto i = vesker_index(id);
        if (!i) continue;
        stop_exploring(*i);
        if (order_soldier_at(*i, at.x, at.y, at.x, at.y)) soldiers.push_back(id);
    }
    if (soldiers.empty()) return false;
    AiPlayer& a = ai_players[p];
    a.attack = Attack{.target = target,
                      .enemy = enemy,
                      .at = at,
                      .soldiers = std::move(soldiers),
                      .until = tick + ATTACK_TIME};
    ++a.attacks;
    return true;
}

void World::attack_turn(std::uint8_t p) {
    if (ai_players.at(p).attack) {
        // Taking the attack out leaves the slot empty, so it ends by itself unless the branch
        // below puts it back.
        Attack attack = *std::exchange(ai_players[p].attack, std::nullopt);
        std::erase_if(attack.soldiers, [&](std::uint32_t id) { return !alive_of(p, id); });
        const Building* b = building(attack.target);
        // The target must still belong to the same enemy: once it has fallen or changed hands, the
        // attack is over.
        if (b && b->player == attack.enemy && !attack.soldiers.empty() && tick < attack.until) {
            // Straight orders, as at the start of the attack; an idle soldier is not exploring.
            for (const std::uint32_t id : attack.soldiers) {
                const auto i = vesker_index(id);
                if (i && veskers[*i].visible && veskers[*i].task.is<task::Idle>())
                    order_soldier_at(*i, attack.at.x, attack.at.y, attack.at.x, attack.at.y);
            }
            ai_players[p].attack = std::move(attack);
            ai_players[p].next_attack = tick + FOLLOW_UP;
            return;
        }
        const grid::Pos home = ai_centre(p);
        // Only soldiers with nothing left to do go home, the idle and those in a fight without a
        // target; the others finish what they are at.
        for (const std::uint32_t id : attack.soldiers) {
            const auto i = vesker_index(id);
            if (!i || !veskers[*i].visible) continue;
            const auto* fight = std::get_if<task::Fight>(&veskers[*i].task);
            if (veskers[*i].task.is<task::Idle>() || (fight && fight->target == 0))
                order_soldier_at(*i, home.x, home.y, home.x, home.y);
        }
        ai_players[p].next_attack = tick + AFTER_ATTACK;
        return;
    }
    const std::int64_t attack_mode = ai_var(p, "AttackMode");
    const std::uint64_t delay =
        static_cast<std::uint64_t>(std::max<std::int64_t>(ai_var(p, "AttackDelay"), 1));
    if (attack_mode < 1) {
        ai_players[p].next_attack = tick + TICKS_PER_MINUTE;
        return;
    }
    // The wait is one tick longer than the remainder because the test is `<=`, and at most a
    // minute, so a changed AttackDelay is noticed. With 100 ticks left the next turn is in 101.
    if (tick <= delay * TICKS_PER_MINUTE) {
        ai_players[p].next_attack =
            tick + std::min<std::uint64_t>(std::max<std::uint64_t>(delay * TICKS_PER_MINUTE - tick + 1, 1),
                                           TICKS_PER_MINUTE);
        return;
    }
    const auto attempt = [&]() -> bool {
        const std::uint64_t partial_pct =
            static_cast<std::uint64_t>(std::clamp<std::int64_t>(ai_var(p, "AttackChancePartial"), 0, 100));
        if (ai_random(p) >= ai_players[p].chance) return false;
        // The percentage is scaled to the draw's range: 25 becomes 16384 of 65536. This second
        // draw happens only if the first passed, so reordering the two changes the player's later
        // random numbers.
        const bool partial = ai_random(p) < partial_pct * 65536 / 100;
        if (partial && attack_mode == 1) return false;
        std::uint64_t n = 0;
        for (const std::size_t k : defence_squads(p))
            n += ai_players[p].squads.squads[k].members.size();
        if (partial && n < PARTIAL_MIN) return false;
        const std::uint64_t thr = static_cast<std::uint64_t>(std::max<std::int64_t>(
            ai_var(p, partial ? "AttackThresholdPartial" : "AttackThresholdTotal"), 1));
        // The threshold is a percentage that divides the strength: a strength of 50 becomes 25 at
        // a threshold of 200 and 100 at 50, so a lower threshold makes the player bolder.
        const std::uint64_t s = ai_attack_strength(p, n) * 100 / thr;
        const auto target = ai_attack_target(p, false, 0, s);
        if (!target) return false;
        const auto& [id, owner, at] = *target;
        // A partial attack sends one squad; 0 asks ai_send_squads for as many as the reserve
        // allows.
        return ai_send_squads(p, partial ? 1 : 0, id, owner, at);
    };
    if (attempt()) {
        ai_players[p].next_attack = tick + FOLLOW_UP;
        return;
    }
    AiPlayer& a = ai_players[p];
    // Each failed attempt makes the next likelier. The limit is tested before adding, so it can be
    // passed: from 0, eight steps give 10480, and a ninth still follows to 11790.
    if (a.chance < CHANCE_TOP) a.chance += CHANCE_STEP;
    ai_random(p);
    a.next_attack = tick + (((a.rng >> 20) & 1u) != 0 ? 768 : 512);
}

// Starts an attack on one given enemy at once, without the delay, the chance or the threshold
// percentages of attack_turn. It does nothing while another attack runs, and the raw strength must
// still exceed that enemy's.
void World::ai_attack_now(std::uint8_t p, std::uint8_t enemy, std::uint32_t count) {
    if (!active_computer(p) || p >= ai_players.size() || ai_players[p].attack) return;
    if (enemy >= players.size() || enemy == p || players[enemy].lost || players[enemy].closed) return;
    if (players[enemy].team == players[p].team) return;
    std::uint64_t n = 0;
    for (const std::size_t k : defence_squads(p))
        n += ai_players[p].squads.squads[k].members.size();
    const auto target = ai_attack_target(p, true, enemy, ai_attack_strength(p, n));
    if (!target) return;
    // A script's count below 1, negative ones included, means one squad, never all of them but the reserve.
    const std::int64_t wanted = count == 0 || count > INT32_MAX ? 1 : std::int64_t{count};
    const auto& [id, owner, at] = *target;
    ai_send_squads(p, wanted, id, owner, at);
}

}  // namespace qx::sim
