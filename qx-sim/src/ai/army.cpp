// The computer players' army turn: soldier orders at the barracks from a fixed pattern within the soldier
// limits, and full garrisons for the fortifications that stand near enemy ones.

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "ai/ai_parts.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// Each turn has two independent halves. Recruiting runs at most once per RECRUIT_PERIOD ticks: it
// counts finished barracks, checks the soldier limits, sums slot amounts from the pair tables and
// sends them as orders for the slots the player's race offers. The garrison half runs on every
// call, even without barracks. Decisions only read the world; orders and garrisons go through
// apply as commands.
constexpr std::uint64_t RECRUIT_PERIOD = 250;
constexpr std::uint32_t MOST_ORDERED = 99;
constexpr std::uint32_t ENEMY_NEAR = 45;
constexpr std::size_t SLOTS = 10;

using Pairs = std::vector<std::pair<std::uint8_t, std::uint32_t>>;

// Pairs are {slot, amount}. Slots index the counts array unchecked, so each must stay below SLOTS.
const Pairs& base_pairs(std::uint8_t race) {
    static const Pairs ROMAN{{6, 1}, {7, 1}, {8, 1}};
    static const Pairs OTHER{{6, 12}, {7, 4}};
    return race == 0 ? ROMAN : OTHER;
}
const Pairs PHASE_A{{1, 8}, {2, 8}, {4, 2}};
const Pairs PHASE_B{{1, 2}, {4, 8}, {5, 8}};
const Pairs FIXED{{0, 12}, {3, 12}, {9, 12}};

}  // namespace

std::vector<std::uint8_t> World::ai_recruit(std::uint8_t p) const {
    std::vector<std::uint8_t> out;
    for (const Recruit& r : rules->recruits_of(race_of(p)))
        out.push_back(r.slot);
    return out;
}

// An index outside the player list counts as an enemy, which also keeps the team lookup in range.
bool World::ai_enemies(std::uint8_t p, std::uint8_t other) const {
    if (other == p) return false;
    if (p >= players.size() || other >= players.size()) return true;
    return players[p].team != players[other].team;
}

std::vector<std::uint32_t> World::ai_garrisons(std::uint8_t p) const {
    std::vector<grid::Pos> enemy;
    // Enemy forts count even while unfinished; the player's own must be done.
    for (const Building& b : buildings)
        if (ai_fort_kind(b.race, b.kind) && ai_enemies(p, b.player)) enemy.push_back(b.pos);
    std::vector<std::uint32_t> out;
    for (const Building& b : buildings) {
        if (b.player != p || !b.done || b.garrison_set || !ai_fort_kind(b.race, b.kind)) continue;
        if (std::any_of(enemy.begin(), enemy.end(),
                        [&](grid::Pos e) { return grid::distance(b.pos, e) < ENEMY_NEAR; }))
            out.push_back(b.id);
    }
    return out;
}

void World::army_turn(std::uint8_t p) {
    const auto barracks = building_kind_named("BUILDING_BARRACKS");
    if (barracks && tick >= ai_players.at(p).next_recruit) {
        // The timer moves on before barracks are counted, so a player with none waits a full
        // period too.
        ai_players[p].next_recruit = tick + RECRUIT_PERIOD;
        const auto n = static_cast<std::uint32_t>(
            std::count_if(buildings.begin(), buildings.end(),
                          [&](const Building& b) { return b.player == p && b.kind == *barracks && b.done; }));
        if (n > 0) {
            std::uint64_t soldiers = 0, total = 0;
            for (const Vesker& v : veskers) {
                if (v.player != p) continue;
                ++total;
                if (rules->soldier[v.kind]) ++soldiers;
            }
            // Products in 64 bits: a large script-set limit would wrap in 32.
            const std::int64_t absolute = ai_var(p, "SoldierLimitAbsolute");
            const std::int64_t relative = ai_var(p, "SoldierLimitRelative");
            // A limit of zero or less is off. The relative one is in thousandths: at 300 with 50
            // veskers, 15 soldiers give 15000 < 15000, which is false, so recruiting stops.
            const bool allowed =
                (absolute <= 0 || soldiers < static_cast<std::uint64_t>(absolute)) &&
                (relative < 1 || soldiers * 1000 < static_cast<std::uint64_t>(relative) * total);
            std::array<std::uint32_t, SLOTS> counts{};
            if (allowed) {
                bool phase_b = (ai_random(p) & 1u) != 0;
                const auto add = [&](const Pairs& pairs) {
                    for (const auto& [slot, amount] : pairs)
                        counts[slot] += amount;
                };
                // Phases alternate per barracks from a random start. Two barracks always sum to 10
                // for slot 1 (8 + 2) and 24 for slot 0.
                for (std::uint32_t k = 0; k < n; ++k) {
                    add(base_pairs(players[p].race));
                    add(phase_b ? PHASE_B : PHASE_A);
                    add(FIXED);
                    phase_b = !phase_b;
                }
            }
            const std::vector<std::uint8_t> slots = ai_recruit(p);
            for (std::uint8_t s = 0; s < SLOTS; ++s) {
                if (std::find(slots.begin(), slots.end(), s) == slots.end()) continue;
                // Zero goes out first for every offered slot; over the limit, counts stay zero and
                // nothing follows. Nine barracks would give 108 for slot 0, so the cap of 99 also
                // keeps the int8_t cast in range.
                apply(command::ChangeSoldierOrder{p, s, 0});
                if (counts[s] > 0)
                    apply(command::ChangeSoldierOrder{
                        p, s, static_cast<std::int8_t>(std::min(counts[s], MOST_ORDERED))});
            }
        }
    }
    // The ids are gathered before the first apply, so no command runs while buildings is being
    // iterated.
    for (const std::uint32_t id : ai_garrisons(p))
        apply(command::SetGarrison{p, id, true});
}

}  // namespace qx::sim
