// The dark tribe's computer player: extra mana, farms and a hall on its dark land, the temple's orders,
// work for idle gardeners, shamans and soldiers, and one attack at a time, on foot or by manakopter.

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

#include "ai/ai_parts.hpp"
#include "qx/sim/core/territory.hpp"
#include "qx/sim/core/tick.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

constexpr std::uint64_t SECOND = TICKS_PER_SECOND;
constexpr std::uint64_t HOUR = 3600 * TICKS_PER_SECOND;
// Ticks between two tries at a farm or the hall, and between two turns of the agents.
constexpr std::uint64_t RETRY = 100;
constexpr std::uint64_t NO_FARMS_YET = 1000;
constexpr std::uint32_t BLOCK = 16;
// A manakopter must be higher than this to take on the party, and on arrival to unload before its
// time is up.
constexpr std::int16_t LOW_FLIGHT = -51;
constexpr std::uint64_t ATTACK_TIME = 5070;
constexpr std::uint64_t BOARD_TIME = 1690;
constexpr std::uint64_t WALK_TIME = 2535;
// Greatest distance from the temple door at which a unit counts as gathered for the march.
constexpr std::uint32_t GATHERED = 8;

bool in(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// An unset kind counts as 0, so callers can pass a kind the rules may lack.
std::uint32_t World::count_kind(std::uint8_t p, std::optional<std::uint8_t> kind) const {
    if (!kind) return 0;
    return static_cast<std::uint32_t>(std::count_if(veskers.begin(), veskers.end(), [&](const Vesker& v) {
        return v.player == p && v.kind == *kind && !is_dead(v.id);
    }));
}

// The results are indices into `veskers`, not ids; they hold only while that list keeps its order.
std::vector<std::size_t> World::idle_of(std::uint8_t p, std::uint8_t kind) const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < veskers.size(); ++i)
        if (veskers[i].player == p && veskers[i].kind == kind && living(veskers[i].id) &&
            veskers[i].task.is<task::Idle>())
            out.push_back(i);
    return out;
}

void World::dark_alive(std::uint8_t p, std::vector<std::uint32_t>& ids) const {
    std::erase_if(ids, [&](std::uint32_t id) { return !alive_of(p, id); });
}

// Two distances are at work: an enemy must be within `reach` of `centre`, but the nearest is
// measured from `from`. A unit far out thus takes the enemy closest to itself, yet none beyond the
// home circle. The enemy must also be in the region of `from`.
std::optional<grid::Pos> World::dark_target(std::uint8_t p, grid::Pos from, grid::Pos centre,
                                            std::uint32_t reach, bool civilians_only) const {
    const std::uint32_t r = region_of(from);
    std::optional<std::tuple<std::uint32_t, std::uint32_t, grid::Pos>> best;
    for (const Vesker& v : veskers) {
        if (!living(v.id) || !ai_enemies(p, v.player)) continue;
        if (civilians_only && rules->soldier[v.kind]) continue;
        if (grid::distance(v.pos, centre) > reach || region_of(v.pos) != r) continue;
        const std::tuple key{grid::distance(v.pos, from), v.id, v.pos};
        // Only distance and id are compared, so of two equally near enemies the lower id wins; the
        // position is just carried along.
        if (!best ||
            std::pair{std::get<0>(key), std::get<1>(key)} < std::pair{std::get<0>(*best), std::get<1>(*best)})
            best = key;
    }
    if (!best) return std::nullopt;
    return std::get<2>(*best);
}

// Returns the first cell in spiral order that lies within the radius and the same region, can be
// seeded, and has a dark neighbour. The cell itself may be dark or not, as only its neighbours are
// asked.
std::optional<grid::Pos> World::dark_rim(grid::Pos c, std::uint32_t radius) const {
    const std::uint32_t r = region_of(c);
    const std::int64_t r2 = std::int64_t{radius} * radius;
    for (const spiral::Step s : spiral_in_force()) {
        const std::int64_t dx = s.dx, dy = s.dy;
        // This is the squared length on the hexagonal grid, where the two axes are not at right
        // angles. With radius 10 the step (10, 10) gives 100 and is kept, while (10, -10) gives
        // 300 and is skipped.
        if (dx * dx - dx * dy + dy * dy > r2) continue;
        // The sum is made in signed 64 bits so that a cell beyond the left or upper edge stays
        // negative and fails `contains` before it is narrowed.
        const std::int64_t x = std::int64_t{c.x} + dx, y = std::int64_t{c.y} + dy;
        if (!grid.contains(x, y)) continue;
        const grid::Pos q{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
        if (region_of(q) != r || !seed_ok(q.x, q.y)) continue;
        bool edge = false;
        grid.for_each_neighbour(q, [&](Dir, grid::Pos n) { edge = edge || dark[grid.index(n)]; });
        if (edge) return q;
    }
    return std::nullopt;
}

// Scans one block row by row for a dark cell of the player's own territory where the building may
// stand. Block 2 covers coordinates 32 to 47, cut short at the edge of the map.
std::optional<grid::Pos> World::dark_block_spot(std::uint8_t p, std::uint8_t kind, std::uint32_t region,
                                                std::int32_t bx, std::int32_t by) const {
    const auto variants = water_variants(kind);
    const std::int64_t size = grid.size;
    for (std::int64_t y = std::int64_t{by} * BLOCK; y < (std::int64_t{by} + 1) * BLOCK && y < size; ++y)
        for (std::int64_t x = std::int64_t{bx} * BLOCK; x < (std::int64_t{bx} + 1) * BLOCK && x < size; ++x) {
            const grid::Pos c{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
            const std::size_t i = grid.index(c);
            if (!dark[i] || territory[i] != p || region_of(c) != region) continue;
            std::uint8_t k = kind;
            // A kind with water variants is checked as the variant that fits this cell, and a cell
            // with no fitting variant is passed over. Only the position is returned, so the caller
            // still orders the plain kind.
            if (variants) {
                const auto v = water_variant(p, kind, c.x, c.y);
                if (!v) continue;
                k = *v;
            }
            if (check_land_on(p, k, c.x, c.y, true)) return c;
        }
    return std::nullopt;
}

// Searches the map in blocks, nearest to `centre` first, and takes the first spot that fits. Since
// a block that already has the player's building of this kind is skipped, farms spread out instead
// of crowding around the temple.
std::optional<grid::Pos> World::dark_spot(std::uint8_t p, std::uint8_t kind, grid::Pos centre) {
    // The search compares region numbers, so they must be up to date before the first one is read.
    if (regions_dirty) update_regions();
    const std::uint32_t r = region_of(centre);
    // Rounded up so that a partial block at the edge is searched too: a size of 100 gives 7 blocks
    // per side.
    const std::int32_t per_side = (std::int32_t{grid.size} + BLOCK - 1) / BLOCK;
    const std::int32_t last = std::max<std::int32_t>(grid.size - 1, 0);
    std::vector<std::tuple<std::uint32_t, std::int32_t, std::int32_t>> blocks;
    for (std::int32_t by = 0; by < per_side; ++by)
        for (std::int32_t bx = 0; bx < per_side; ++bx) {
            // The middle of a partial block can lie off the map and is pulled back: at size 100
            // the last block's 104 becomes 99.
            const grid::Pos middle{static_cast<std::uint16_t>(std::min<std::int32_t>(bx * 16 + 8, last)),
                                   static_cast<std::uint16_t>(std::min<std::int32_t>(by * 16 + 8, last))};
            blocks.emplace_back(grid::distance(centre, middle), bx, by);
        }
    std::sort(blocks.begin(), blocks.end());
    for (const auto& [key, bx, by] : blocks) {
        // Unfinished buildings count as well, so two orders in a row do not land in the same
        // block.
        const bool taken = std::any_of(buildings.begin(), buildings.end(), [&](const Building& b) {
            return b.player == p && b.kind == kind && b.pos.x / BLOCK == std::uint32_t(bx) &&
                   b.pos.y / BLOCK == std::uint32_t(by);
        });
        if (taken) continue;
        if (const auto spot = dark_block_spot(p, kind, r, bx, by)) return spot;
    }
    return std::nullopt;
}

// Finds the finished enemy stronghold nearest to `t`, the lower id winning a tie. The region is
// not looked at, so the target may lie in another one than the temple.
std::optional<std::pair<std::uint32_t, grid::Pos>> World::dark_attack_check(std::uint8_t p,
                                                                            grid::Pos t) const {
    std::optional<std::tuple<std::uint32_t, std::uint32_t, grid::Pos>> best;
    for (const Building& b : buildings) {
        if (!b.done || !ai_fort_kind(b.race, b.kind)) continue;
        const std::uint8_t q = b.player;
        if (q >= players.size() || q == p || players[q].lost || players[q].closed) continue;
        if (p < players.size() && players[q].team == players[p].team) continue;
        const std::tuple key{grid::distance(t, b.pos), b.id, b.pos};
        if (!best ||
            std::pair{std::get<0>(key), std::get<1>(key)} < std::pair{std::get<0>(*best), std::get<1>(*best)})
            best = key;
    }
    if (!best) return std::nullopt;
    return std::pair{std::get<1>(*best), std::get<2>(*best)};
}

namespace {

// The player's buildings of the kind, finished or not, or only those `done` says.
std::uint32_t buildings_of_kind(const World& w, std::uint8_t p, std::optional<std::uint8_t> kind,
                                std::optional<bool> done) {
    return static_cast<std::uint32_t>(
        std::count_if(w.buildings.begin(), w.buildings.end(), [&](const Building& b) {
            return kind && b.player == p && b.kind == *kind && (!done || b.done == *done);
        }));
}

// Mana the player gets for nothing now and then, more with more farms.
void extra_mana(World& w, std::uint8_t p) {
    const Rules& r = *w.rules;
    const std::int64_t base = w.ai_var(p, "DTExtraManaBaseAmount");
    const std::int64_t per_farm = w.ai_var(p, "DTExtraManaAmountPerFarm2");
    const std::int64_t delay = w.ai_var(p, "DTExtraManaDelay");
    const std::int64_t limit = w.ai_var(p, "DTExtraManaLimit");
    // Mana comes only on a tick that is an exact multiple of the delay, so this has to be reached
    // on that very tick; dark_turn calls it ahead of the agents' waiting time for that to work. A
    // limit below 1 means none, and as it is tested before paying, one payment may pass it.
    if (delay < 1 || (base < 1 && per_farm < 1) ||
        w.tick % (static_cast<std::uint64_t>(delay) * SECOND) != 0 ||
        !(limit < 1 || std::int64_t{w.players[p].mana} < limit) || !r.mushroom_farm_kind)
        return;
    const std::uint64_t farms = buildings_of_kind(w, p, r.mushroom_farm_kind, true);
    // The farms count by their square root, so each further one brings less: with a base of 5 and
    // 2 per farm, 4 farms give 9 and 16 give 13.
    const std::int64_t amount = base + per_farm * static_cast<std::int64_t>(territory::isqrt(farms));
    if (amount >= 1)
        w.players[p].add_mana(static_cast<std::uint32_t>(std::min<std::int64_t>(amount, UINT32_MAX)));
}

// A new farm on the dark land when it is due and the hour's limit allows.
void place_farm(World& w, std::uint8_t p, grid::Pos home) {
    const Rules& r = *w.rules;
    DarkAi& d = w.ai_players.at(p).dark;
    if (w.tick < d.next_farm) return;
    if (!r.mushroom_farm_kind) {
        d.next_farm = w.tick + RETRY;
        return;
    }
    if (w.buildings.empty()) {
        d.next_farm = w.tick + NO_FARMS_YET;
        return;
    }
    // A player that has no farm left places one again, so that it can recover.
    const std::uint32_t n = buildings_of_kind(w, p, r.mushroom_farm_kind, std::nullopt);
    const std::int64_t per_hour = w.ai_var(p, "DTMaxFarmsPerHour");
    std::int64_t most = 0;
    // The limit grows with the game's time and is held against the farms now standing or being
    // built, not those ever placed. With 6 per hour and a base of 2, half an hour gives 3 + 2 = 5,
    // so a sixth must wait. A value of 0 is read as no limit.
    if (per_hour > 0)
        most = static_cast<std::int64_t>(w.tick * static_cast<std::uint64_t>(per_hour) / HOUR) +
               w.ai_var(p, "DTMaxFarmsBase");
    if (most != 0 && most <= std::int64_t{n}) {
        d.next_farm = w.tick + RETRY;
    } else if (const auto spot = w.dark_spot(p, *r.mushroom_farm_kind, home)) {
        w.apply(command::PlaceBuilding{p, *r.mushroom_farm_kind, *spot});
        // The random 0 to 127 ticks come on top of the rules' delay, which is held between one
        // second and one hour.
        const auto wait = static_cast<std::uint64_t>(std::clamp<std::int32_t>(r.dark_ai.farm_delay, 1, 3600));
        w.ai_players[p].dark.next_farm = w.tick + (w.ai_random(p) & 127u) + wait * SECOND;
    } else {
        w.ai_players[p].dark.next_farm = w.tick + RETRY;
    }
}

// The hall once it is time for it, then a manakopter from it whenever the player has none.
void hall_and_manakopter(World& w, std::uint8_t p, grid::Pos home) {
    if (w.tick < w.ai_players[p].dark.next_hall) return;
    // Set before anything is decided, so that whichever return is taken below, the next look is
    // 100 ticks away.
    w.ai_players[p].dark.next_hall = w.tick + RETRY;
    const auto hall = w.rules->manakopter_hall_kind;
    if (!hall) return;
    // A hall still being built counts here, which keeps a second one from being ordered meanwhile.
    if (buildings_of_kind(w, p, hall, std::nullopt) == 0) {
        if (w.tick / SECOND > static_cast<std::uint64_t>(std::max(w.ai_var(p, "DTManakopterHallDelay"), 0)))
            if (const auto spot = w.dark_spot(p, *hall, home))
                w.apply(command::PlaceBuilding{p, *hall, *spot});
        return;
    }
    const auto h = std::find_if(w.buildings.begin(), w.buildings.end(), [&](const Building& b) {
        return b.player == p && b.done && b.kind == *hall;
    });
    if (h == w.buildings.end() || std::any_of(w.manakopters.begin(), w.manakopters.end(),
                                              [&](const Manakopter& m) { return m.player == p; }))
        return;
    const auto delay = static_cast<std::uint64_t>(std::max(w.ai_var(p, "DTManakopterDelay"), 0));
    const std::uint64_t last = w.ai_players[p].dark.last_kopter;
    // Held at 0, since an unsigned difference below zero would wrap to a huge wait already served.
    const std::uint64_t elapsed = w.tick > last ? w.tick - last : 0;
    // The time of the last manakopter moves only if the building was really begun; otherwise the
    // next try comes after RETRY.
    if (elapsed / SECOND > delay && w.build_manakopter(h->id)) {
        w.ai_players[p].dark.last_kopter = w.tick;
        w.ai_players[p].dark.next_hall = w.tick + std::max<std::uint64_t>(delay * SECOND, RETRY);
    }
}

// The kinds the temple brings forth and the agents' turn works with.
struct DarkKinds {
    std::optional<std::uint8_t> swordsman, bowman, shaman;
    std::uint8_t gardener = 0;
};

// The temple's orders: gardeners and shamans by the number of fighters, swordsmen and bowmen in their ratio
// under the soldier limit.
void temple_orders(World& w, std::uint8_t p, std::uint32_t temple, const DarkKinds& k) {
    const Rules& r = *w.rules;
    // With less than 20 mana nothing is sent, so the orders given earlier stay as they are.
    if (w.players[p].mana < 20) return;
    const auto set_order = [&](std::optional<std::uint8_t> kind, std::int64_t n) {
        if (kind) w.apply(command::SetTempleOrder{p, temple, *kind, static_cast<std::int32_t>(10000 + n)});
    };
    const std::int64_t n_s = w.count_kind(p, k.swordsman), n_b = w.count_kind(p, k.bowman), f = n_s + n_b;
    std::int64_t g = 0, s = 0;
    // With too few fighters both numbers stay 0, and the orders below are still sent with that 0
    // to replace earlier ones.
    if (f >= std::clamp(r.dark_ai.fighters_min, 0, 1000)) {
        // The most allowed is the lower of two straight lines over the fighters, with slopes in
        // 256ths, then capped. With a1 = 64, b1 = 2 and 20 fighters the first line gives 2 + 5 =
        // 7.
        const auto most = [&](const DarkAiRules::Limit& lim) {
            const std::int64_t a1 = std::clamp(lim.a1, -4096, 4096), b1 = std::clamp(lim.b1, -1024, 1024);
            const std::int64_t a2 = std::clamp(lim.a2, -4096, 4096), b2 = std::clamp(lim.b2, -1024, 1024);
            const std::int64_t v = std::min(b1 + a1 * f / 256, b2 + a2 * f / 256);
            return std::min({v, std::int64_t{std::max(lim.most, 0)}, std::int64_t{1024}});
        };
        // Orders only what is missing, at most five at a time: 7 allowed and 4 living give 3.
        g = std::clamp<std::int64_t>(most(r.dark_ai.gardeners) - w.count_kind(p, k.gardener), 0, 5);
        s = std::clamp<std::int64_t>(most(r.dark_ai.shamans) - w.count_kind(p, k.shaman), 0, 5);
    }
    set_order(k.gardener, g);
    if (k.shaman) set_order(k.shaman, s);
    const std::int64_t lim = w.ai_var(p, "SoldierLimitAbsolute");
    // At the limit the function ends after the gardeners and shamans, leaving the earlier orders
    // for soldiers untouched.
    if (lim >= 1 && f >= lim) return;
    const std::int64_t ratio = std::clamp(r.dark_ai.bowman_ratio, 0, 4096);
    // Bowmen wanted for the present swordsmen, the ratio being in 256ths and the result rounded. A
    // ratio of 128 with 9 swordsmen gives (1152 + 128) >> 8 = 5.
    const std::int64_t want = (ratio * n_s + 128) >> 8;
    std::int64_t bows = 0, swords = 0;
    // With too many bowmen the swordsmen catch up: at ratio 128, 8 bowmen call for 16 swordsmen,
    // so 9 present leave 7 to order. The test for a ratio below 1 also keeps the division from
    // dividing by zero.
    if (want < n_b)
        swords = r.dark_ai.bowman_ratio < 1 ? 0 : std::clamp<std::int64_t>(n_b * 256 / ratio - n_s, 0, 10);
    else
        bows = std::clamp<std::int64_t>(want - n_b, 0, 10);
    // With mana to spare four more swordsmen are ordered, and bowmen in the same ratio, two at
    // 128. Soldiers thus keep coming even when the ratio is already met.
    if (w.players[p].mana >= 50) {
        swords += 4;
        bows += (ratio * 4 + 128) >> 8;
    }
    set_order(k.swordsman, swords);
    set_order(k.bowman, bows);
}

// Until when an agent was last given work; 0 for none.
std::uint64_t woke_until(const DarkAi& d, std::uint32_t id) {
    for (const auto& [who, until] : d.woke)
        if (who == id) return until;
    return 0;
}

// Keeps one entry per agent by overwriting its time. dark_turn drops the entries of units that no
// longer exist, so the list does not grow without end.
void wake(DarkAi& d, std::uint32_t id, std::uint64_t until) {
    for (auto& e : d.woke)
        if (e.first == id) {
            e.second = until;
            return;
        }
    d.woke.emplace_back(id, until);
}

// Dark gardeners to the rim of the dark land.
void send_gardeners(World& w, std::uint8_t p, grid::Pos home, std::uint8_t gardener) {
    if (w.regions_dirty) w.update_regions();
    if (gardener == 0) return;
    for (const std::size_t i : w.idle_of(p, gardener)) {
        const std::uint32_t id = w.veskers[i].id;
        if (woke_until(w.ai_players[p].dark, id) > w.tick) continue;
        // Looks close around the gardener first and only then widely around the temple, so a
        // gardener already at work far out is not called back while there is land near it.
        auto rim = w.dark_rim(w.veskers[i].pos, 10);
        if (!rim) rim = w.dark_rim(home, 40);
        if (!rim) {
            wake(w.ai_players[p].dark, id, w.tick + 250);
            continue;
        }
        // The rest grows with the way to go, 12 ticks per cell but at least 250: 30 cells give
        // 360, 10 cells give 250.
        wake(w.ai_players[p].dark, id,
             w.tick +
                 std::max<std::uint64_t>(std::uint64_t{grid::distance(w.veskers[i].pos, *rim)} * 12, 250));
        w.apply(command::Send{p, {id}, *rim, false});
    }
}

// Shamans after enemy civilians.
void send_shamans(World& w, std::uint8_t p, grid::Pos home, std::optional<std::uint8_t> shaman) {
    if (w.regions_dirty) w.update_regions();
    if (!shaman) return;
    for (const std::size_t i : w.idle_of(p, *shaman)) {
        const std::uint32_t id = w.veskers[i].id;
        if (woke_until(w.ai_players[p].dark, id) > w.tick) continue;
        // The rest of 200 to 711 ticks is set before the search, so a shaman that finds nobody
        // does not search again on each turn.
        wake(w.ai_players[p].dark, id, w.tick + 200 + (w.ai_random(p) & 511u));
        if (const auto target = w.dark_target(p, w.veskers[i].pos, home, 120, true))
            w.apply(command::Send{p, {id}, *target, false});
    }
}

// Idle soldiers outside the attack after enemies near the temple, or back to it.
void send_idle_soldiers(World& w, std::uint8_t p, grid::Pos home) {
    if (w.regions_dirty) w.update_regions();
    // Units listed for a gathering or running attack are left alone. The flying state lists no
    // units, so soldiers left behind by the manakopter can be given work here again.
    std::vector<std::uint32_t> busy;
    if (const auto* g = std::get_if<dark_attack::Gather>(&w.ai_players[p].dark.attack)) busy = g->units;
    if (const auto* a = std::get_if<dark_attack::Attack>(&w.ai_players[p].dark.attack)) busy = a->units;
    for (const std::size_t i : w.free_soldiers(p)) {
        const std::uint32_t id = w.veskers[i].id;
        if (in(busy, id) || !w.veskers[i].task.is<task::Idle>() ||
            woke_until(w.ai_players[p].dark, id) > w.tick)
            continue;
        wake(w.ai_players[p].dark, id, w.tick + 500 + (w.ai_random(p) & 511u));
        auto target = w.dark_target(p, w.veskers[i].pos, home, 50, false);
        // Without an enemy in reach a soldier goes back only from 9 cells or more, so those
        // already around the temple are not ordered about.
        if (!target && grid::distance(w.veskers[i].pos, home) >= 9) target = home;
        if (target) w.order_soldier_at(i, target->x, target->y, target->x, target->y);
    }
}

}  // namespace

// Runs one turn of the dark player, which does nothing without a finished temple. Mana, farms and
// hall are looked at on each call and keep their own times; the agents and the attack go on only
// every RETRY ticks.
void World::dark_turn(std::uint8_t p) {
    const Rules& r = *rules;
    if (!r.dark_temple_kind) return;
    const auto temple_at = std::find_if(buildings.begin(), buildings.end(), [&](const Building& b) {
        return b.player == p && b.done && b.kind == *r.dark_temple_kind;
    });
    if (temple_at == buildings.end()) return;
    // Door and id are copied out now because placing a farm or a hall can grow `buildings`, after
    // which `temple_at` must not be used.
    const grid::Pos home = ai_door(*temple_at);
    const std::uint32_t temple = temple_at->id;
    extra_mana(*this, p);
    place_farm(*this, p, home);
    hall_and_manakopter(*this, p, home);

    if (tick < ai_players[p].dark.next_agents) return;
    ai_players[p].dark.next_agents = tick + RETRY;
    std::erase_if(ai_players[p].dark.woke, [&](const auto& e) { return !vesker(e.first); });
    const DarkKinds kinds{.swordsman = r.vesker_named("VESKER_SWORDSMAN_01"),
                          .bowman = r.vesker_named("VESKER_BOWMAN_01"),
                          .shaman = r.vesker_named("VESKER_SHAMAN"),
                          .gardener = r.dark_gardener_kind};
    temple_orders(*this, p, temple, kinds);
    send_gardeners(*this, p, home, kinds.gardener);
    send_shamans(*this, p, home, kinds.shaman);
    send_idle_soldiers(*this, p, home);
    dark_attack_step(p, home, kinds.shaman);
}

// Moves the attack on by at most one state per call: idle, gathering, then marching or flying,
// then attacking, and back to idle. Failures and the normal end both go through check_later, which
// sets the next check and clears the state.
void World::dark_attack_step(std::uint8_t p, grid::Pos home, std::optional<std::uint8_t> shaman) {
    const auto check_later = [&] {
        const auto wait = static_cast<std::uint64_t>(std::max(ai_var(p, "DTAttackCheckDelay"), 0));
        ai_players[p].dark.next_check = tick + wait * TICKS_PER_MINUTE + (ai_random(p) & 255u);
        ai_players[p].dark.attack = dark_attack::Idle{};
    };
    const auto kopter_index = [&](std::uint32_t id) -> std::optional<std::size_t> {
        return manakopter_index(id);
    };
    // Passengers are found by the task they hold, as the attack does not keep a list of who got
    // in.
    const auto aboard = [&](std::uint32_t k) {
        std::vector<std::uint32_t> out;
        for (const Vesker& v : veskers)
            if (const auto* a = std::get_if<task::Aboard>(&v.task); a && a->ferry == k) out.push_back(v.id);
        return out;
    };
    const auto order_to = [&](std::uint32_t id, grid::Pos at) {
        if (const auto i = vesker_index(id)) order_soldier_at(*i, at.x, at.y, at.x, at.y);
    };
    // A copy, because the branches below assign a new state while still reading from the old one.
    const DarkAttack state = ai_players.at(p).dark.attack;
    if (std::holds_alternative<dark_attack::Idle>(state)) {
        if (ai_var(p, "AttackMode") < 1) return;
        const auto delay = static_cast<std::uint64_t>(std::max(ai_var(p, "AttackDelay"), 1));
        // Having no shaman is no failed check: the function just returns, and the question comes
        // up again on the next agents' turn instead of after the long wait.
        if (tick <= ai_players[p].dark.next_check || tick <= delay * TICKS_PER_MINUTE ||
            count_kind(p, shaman) == 0)
            return;
        const auto target = dark_attack_check(p, home);
        if (!target) return check_later();
        std::vector<std::size_t> party = free_soldiers(p);
        if (shaman) {
            const std::vector<std::size_t> shamans = idle_of(p, *shaman);
            party.insert(party.end(), shamans.begin(), shamans.end());
        }
        if (party.empty()) return check_later();
        std::vector<std::uint32_t> sent;
        std::optional<std::uint32_t> kopter;
        std::uint64_t until = tick + WALK_TIME;
        const auto mine = std::find_if(manakopters.begin(), manakopters.end(),
                                       [&](const Manakopter& m) { return m.player == p; });
        // The manakopter is used only if it is whole enough to fly, has arrived where it was sent
        // and is not too low; otherwise the party meets at the temple door and walks.
        if (mine != manakopters.end() && mine->hp > 0 && mine->pos == mine->target &&
            mine->height > LOW_FLIGHT) {
            kopter = mine->id;
            until = tick + BOARD_TIME;
            for (const std::size_t i : party) {
                const std::uint32_t id = veskers[i].id;
                stop_exploring(i);
                // Only units that took the order join the attack; the others stay free for other
                // work.
                if (send_to_manakopter(i, *kopter)) sent.push_back(id);
            }
        } else {
            for (const std::size_t i : party) {
                const std::uint32_t id = veskers[i].id;
                stop_exploring(i);
                if (order_soldier_at(i, home.x, home.y, home.x, home.y)) sent.push_back(id);
            }
        }
        if (sent.empty()) return check_later();
        ++ai_players[p].dark.attacks;
        ai_players[p].dark.attack =
            dark_attack::Gather{target->first, target->second, std::move(sent), kopter, until};
        return;
    }
    if (const auto* g0 = std::get_if<dark_attack::Gather>(&state)) {
        dark_attack::Gather g = *g0;
        dark_alive(p, g.units);
        const Building* b = building(g.target);
        // The attack also ends when the target has become the player's own; a change to some other
        // owner does not stop it.
        if (g.units.empty() || !b || b->player == p) return check_later();
        if (!g.kopter) {
            const auto near = std::count_if(g.units.begin(), g.units.end(), [&](std::uint32_t id) {
                const Vesker* v = vesker(id);
                return v && grid::distance(v->pos, home) <= GATHERED;
            });
            // Waits for the whole party until the time is up, then sends the survivors, those
            // still on their way included.
            if (static_cast<std::size_t>(near) < g.units.size() && tick < g.until) {
                ai_players[p].dark.attack = g;
                return;
            }
            for (const std::uint32_t id : g.units)
                order_to(id, g.at);
            ai_players[p].dark.attack =
                dark_attack::Attack{g.target, g.at, g.units, std::nullopt, tick + ATTACK_TIME};
            return;
        }
        const std::uint32_t k = *g.kopter;
        if (!kopter_index(k)) return check_later();
        const bool boarding = std::any_of(g.units.begin(), g.units.end(), [&](std::uint32_t id) {
            const Vesker* v = vesker(id);
            return v && v->task.is<task::Board>();
        });
        // Takes off once nobody is boarding any more or the time is up, provided someone is
        // aboard. With nobody aboard it waits on until the time is up and then gives the attack
        // up.
        if ((tick < g.until && boarding) || aboard(k).empty()) {
            if (tick < g.until) {
                ai_players[p].dark.attack = g;
                return;
            }
            return check_later();
        }
        fly_manakopter(k, g.at.x, g.at.y);
        ai_players[p].dark.attack = dark_attack::Fly{g.target, g.at, k, tick + ATTACK_TIME};
        return;
    }
    if (const auto* f = std::get_if<dark_attack::Fly>(&state)) {
        const auto ki = kopter_index(f->kopter);
        if (!ki) return check_later();
        const Manakopter& m = manakopters[*ki];
        const bool there = m.pos == m.target;
        // On arrival it unloads when high enough; once the time is up it unloads wherever it is,
        // so a flight that never arrives cannot hold up the attack for good.
        const bool unload = there ? (m.height > LOW_FLIGHT || tick >= f->until) : tick >= f->until;
        if (!unload) return;
        // The passengers must be listed before unloading, while their task still says which
        // manakopter they are in; they need the list to get their orders afterwards.
        const std::vector<std::uint32_t> passengers = aboard(f->kopter);
        unload_manakopter(f->kopter);
        for (const std::uint32_t id : passengers)
            order_to(id, f->at);
        ai_players[p].dark.attack =
            dark_attack::Attack{f->target, f->at, passengers, f->kopter, tick + ATTACK_TIME};
        return;
    }
    // Only the attacking state is left here, and std::get throws on any other, so a new state
    // needs its own branch above this line.
    dark_attack::Attack a = std::get<dark_attack::Attack>(state);
    dark_alive(p, a.units);
    const Building* b = building(a.target);
    if (b && b->player != p && !a.units.empty() && tick < a.until) {
        for (const std::uint32_t id : a.units) {
            const auto i = vesker_index(id);
            // Only idle units get the order again; those walking or fighting are not disturbed.
            if (i && veskers[*i].visible && veskers[*i].task.is<task::Idle>()) order_to(id, a.at);
        }
        ai_players[p].dark.attack = std::move(a);
        return;
    }
    // Units still fighting a real target are left to it, the others return to the temple.
    for (const std::uint32_t id : a.units) {
        const auto i = vesker_index(id);
        if (!i || !veskers[*i].visible) continue;
        const auto* fight = std::get_if<task::Fight>(&veskers[*i].task);
        if (veskers[*i].task.is<task::Idle>() || (fight && fight->target == 0)) order_to(id, home);
    }
    // The manakopter may have been lost since the landing, so it is looked up again before it is
    // sent home.
    if (a.kopter && kopter_index(*a.kopter)) fly_manakopter(*a.kopter, home.x, home.y);
    check_later();
}

}  // namespace qx::sim
