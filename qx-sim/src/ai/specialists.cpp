// The computer players' specialists: geologists sent to the mountains of their own reach region, and
// pioneers sent to claim unowned land in a safe block next to the player's.

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "qx/sim/world.hpp"

#include "ai/ai_parts.hpp"

namespace qx::sim {

namespace {

// Ticks after which a geologist that is still busy gets a new order; an idle one does not wait.
constexpr std::uint64_t GEOLOGIST_REORDER = 500;
constexpr std::size_t ORDERS_PER_TURN = 10;
constexpr std::uint8_t MOUNTAIN = 32;
// How many cells to the right of a sampled mountain cell are tried in the same row.
constexpr std::int64_t RIGHT_REACH = 13;
constexpr std::uint64_t TARGET_LIFE = 1400;
// A kept target is held to a stricter bound than a new one: it is dropped at 16, while a fresh
// choice settles without looking at foreign blocks if it is below 21.
constexpr std::int32_t HOSTILE_KEEP = 16;
constexpr std::int32_t HOSTILE_NEAR = 21;
// Side of a block in cells. The influence map, the pioneer search and the lookup of a kept target
// must all divide by the same value, or their block indices would not agree.
constexpr std::int32_t BLOCK = 16;
// Radii 11 and 50 in the metric dx² - dx·dy + dy², as squares plus one.
constexpr std::int64_t NEAR_SQUARE = 122;
constexpr std::int64_t FAR_SQUARE = 2501;
constexpr std::size_t NEAR_RADIUS = 11;
constexpr std::size_t FAR_RADIUS = 50;

// The blocks searched for pioneers, rings 0 to 3 around the start block.
constexpr std::array<std::pair<std::int8_t, std::int8_t>, 49> RING{{
    {0, 0},   {1, 0},   {1, 1},   {0, 1},  {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1},  {2, 0},
    {2, 1},   {2, 2},   {1, 2},   {0, 2},  {-1, 2}, {-2, 2}, {-2, 1},  {-2, 0}, {-2, -1}, {-2, -2},
    {-1, -2}, {0, -2},  {1, -2},  {2, -2}, {2, -1}, {3, 0},  {3, 1},   {3, 2},  {3, 3},   {2, 3},
    {1, 3},   {0, 3},   {-1, 3},  {-2, 3}, {-3, 3}, {-3, 2}, {-3, 1},  {-3, 0}, {-3, -1}, {-3, -2},
    {-3, -3}, {-2, -3}, {-1, -3}, {0, -3}, {1, -3}, {2, -3}, {3, -3},  {3, -2}, {3, -1},
}};

// The weight a unit of the kind adds to the blocks about it: its weight in a fight, in sixteenths.
std::int32_t influence_weight(std::uint8_t kind) {
    // The fraction is dropped: a combat weight of 40 gives 2, and one from 0 to 15 gives 0, which
    // ai_influence leaves out.
    return static_cast<std::int32_t>(ai::combat_weight(kind) / 16);
}

bool same_side(const World& w, std::uint8_t p, std::uint8_t other) {
    // Both indices are checked before the teams are read, so an owner that is not in the player
    // list is on no side but its own.
    return other == p ||
           (other < w.players.size() && p < w.players.size() && w.players[other].team == w.players[p].team);
}

std::uint32_t region_at(const World& w, grid::Pos c) {
    const std::size_t i = w.grid.index(c);
    return i < w.regions.size() ? w.regions[i] : NO_REGION;
}

// The number of spiral entries after the centre within the radius, from the rules' ring counts when they
// reach it.
std::size_t entries_within(const World& w, std::size_t radius, std::int64_t square) {
    const auto& counts = w.rules->area_counts;
    // The table is indexed by radius, so it must be longer than the radius to have an entry for
    // it.
    if (counts.size() > radius) return counts[radius];
    const std::span<const spiral::Step> s = w.spiral_in_force();
    std::size_t n = 0;
    // Starts at 1 to leave out the centre. For radius 11, step (12, 5) gives 144 - 60 + 25 = 109
    // and counts, while (12, 1) gives 133 and does not.
    for (std::size_t k = 1; k < s.size(); ++k) {
        const std::int64_t dx = s[k].dx, dy = s[k].dy;
        if (dx * dx - dx * dy + dy * dy < square) ++n;
    }
    return n;
}

// A mountain cell of the geologist's region that its side may search, sampled more thinly further out.
std::optional<grid::Pos> geologist_target(const World& w, std::uint8_t p, grid::Pos g) {
    const std::uint32_t region = region_at(w, g);
    // The counts serve as positions in the spiral, which relies on its entries being ordered by
    // growing distance. The search begins just past radius 11 and ends at radius 50.
    const std::size_t first = entries_within(w, NEAR_RADIUS, NEAR_SQUARE);
    const std::size_t last = entries_within(w, FAR_RADIUS, FAR_SQUARE);
    const std::span<const spiral::Step> s = w.spiral_in_force();
    // Does no bounds check, so callers must pass cells on the map.
    const auto fits = [&](std::int64_t x, std::int64_t y) {
        const std::size_t i = w.grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
        return w.grid.ground[i] == MOUNTAIN && i < w.regions.size() && w.regions[i] == region &&
               (w.territory[i] == NOBODY || same_side(w, p, w.territory[i]));
    };
    // The stride grows with the index: 1 up to entry 31, 4 at entry 100, 32 at entry 1000.
    for (std::size_t i = first + 1; first < last && i <= last; i += i / 32 + 1) {
        // The last index may come from the rules' counts, which can run past the spiral in force.
        if (i >= s.size()) continue;
        const std::int64_t x = std::int64_t{g.x} + s[i].dx, y = std::int64_t{g.y} + s[i].dy;
        if (!w.grid.contains(x, y)) continue;
        // Tests the ground alone: a mountain cell in another region or on a rival's land is no
        // target itself, but the row to its right is still worth a look.
        if (w.grid.ground[w.grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y))] !=
            MOUNTAIN)
            continue;
        if (fits(x, y)) return grid::Pos{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
        // Clamped to the last column because fits() would otherwise index past the row: on a map
        // 256 wide, x = 250 stops at 255, not 263.
        const std::int64_t end = std::min<std::int64_t>(w.grid.size - 1, x + RIGHT_REACH);
        for (std::int64_t rx = x + 1; rx <= end; ++rx)
            if (fits(rx, y)) return grid::Pos{static_cast<std::uint16_t>(rx), static_cast<std::uint16_t>(y)};
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::pair<std::uint32_t, std::size_t>> World::ai_specialists(std::uint8_t p,
                                                                         std::uint8_t kind) const {
    std::vector<std::pair<std::uint32_t, std::size_t>> out;
    for (std::size_t i = 0; i < veskers.size(); ++i) {
        const Vesker& v = veskers[i];
        // Gives the id, which outlasts changes to the list, with the index, which holds only while
        // `veskers` keeps its order.
        if (v.player == p && v.kind == kind && v.visible && !is_dead(v.id)) out.emplace_back(v.id, i);
    }
    return out;
}

void World::specialists_turn(std::uint8_t p) {
    // Must come first: the geologist and pioneer searches below both compare regions.
    if (regions_dirty) update_regions();

    if (const auto geologist = rules->sent_kinds.geologist) {
        const auto current = ai_specialists(p, *geologist);
        // The list is taken out of the player's state, worked on locally while orders are applied,
        // and put back at the end.
        auto entries = std::exchange(ai_players.at(p).specialists.geologists, {});
        std::erase_if(entries, [&](const auto& e) {
            return std::none_of(current.begin(), current.end(),
                                [&](const auto& c) { return c.first == e.first; });
        });
        // Newcomers join at the back with a last order at tick 0, so one that is busy is due as
        // soon as the game has reached tick 500.
        for (const auto& c : current)
            if (std::none_of(entries.begin(), entries.end(),
                             [&](const auto& e) { return e.first == c.first; }))
                entries.emplace_back(c.first, 0);
        std::size_t orders = 0;
        for (auto& [id, last] : entries) {
            // With 12 geologists due, the last two keep their old tick and wait for a later turn.
            if (orders >= ORDERS_PER_TURN) break;
            const Vesker* v = vesker(id);
            // With a last order at tick 1000, a busy geologist is due again at 1500.
            if (!v || !(v->task.is<task::Idle>() || tick >= last + GEOLOGIST_REORDER)) continue;
            last = tick;
            const auto found = geologist_target(*this, p, v->pos);
            const grid::Pos to = found.value_or(ai_centre(p));
            // Without a mountain the geologist goes to the centre, and the last argument is true
            // in that case alone.
            apply(command::Send{p, {id}, to, !found});
            ++orders;
        }
        ai_players[p].specialists.geologists = std::move(entries);
    }

    const auto pioneer = rules->sent_kinds.pioneer;
    // Comes after the geologists, so turning pioneers off leaves them at work.
    if (!pioneer || ai_var(p, "UsePioneers") < 1) return;
    const auto list = ai_specialists(p, *pioneer);
    if (list.empty()) return;
    const grid::Pos centre = ai_centre(p);
    const auto& kept = ai_players[p].specialists.target;
    // A stored tick of 0 marks a fallback to the centre, not a real target. One chosen at tick
    // 2000 holds through 3399, provided it still shares the centre's region.
    if (kept && kept->second != 0 && tick < kept->second + TARGET_LIFE &&
        region_at(*this, kept->first) == region_at(*this, centre)) {
        const Influence inf = ai_influence(p);
        // Must match the layout of ai_influence: with 4 blocks per row, cell (40, 20) lies in
        // block 2 + 1 * 4 = 6.
        const std::size_t block = std::size_t{kept->first.x} / BLOCK +
                                  std::size_t{kept->first.y} / BLOCK * static_cast<std::size_t>(inf.per_row);
        if (inf.hostile(block) < HOSTILE_KEEP) {
            const grid::Pos to = kept->first;
            for (const auto& [id, index] : list)
                if (veskers[index].task.is<task::Idle>()) apply(command::Send{p, {id}, to, false});
            return;
        }
    }
    auto target = pioneer_target(p, centre);
    // The land round the centre is tried first, then that round the first pioneer, which may stand
    // in another region.
    if (!target) target = pioneer_target(p, veskers[list.front().second].pos);
    // Storing tick 0 with the centre makes the next turn search again instead of holding on to it.
    ai_players[p].specialists.target =
        target ? std::pair{*target, tick} : std::pair{centre, std::uint64_t{0}};
    const grid::Pos to = target.value_or(centre);
    // A new target calls every pioneer, busy or not, since their old orders may lead elsewhere.
    for (const auto& [id, index] : list)
        apply(command::Send{p, {id}, to, false});
}

Influence World::ai_influence(std::uint8_t p) const {
    Influence inf;
    // Rounds up so that a partial block at the edge gets an entry: size 100 gives 7 blocks per
    // row.
    const std::int32_t u = (std::int32_t{grid.size} + BLOCK - 1) / BLOCK;
    inf.per_row = u;
    inf.all.assign(static_cast<std::size_t>(u) * static_cast<std::size_t>(u), 0);
    inf.friendly.assign(inf.all.size(), 0);
    // Adds `own` to the unit's block and `w` to each of its up to eight neighbours. Friendly units
    // go into both sums, the others into `all` alone.
    const auto add = [&](grid::Pos at, std::int32_t w, std::int32_t own, bool friendly) {
        const std::int32_t bx = at.x / BLOCK, by = at.y / BLOCK;
        for (std::int32_t dy = -1; dy <= 1; ++dy)
            for (std::int32_t dx = -1; dx <= 1; ++dx) {
                const std::int32_t x = bx + dx, y = by + dy;
                if (x < 0 || y < 0 || x >= u || y >= u) continue;
                const std::int32_t v = dx == 0 && dy == 0 ? own : w;
                const auto b = static_cast<std::size_t>(x + y * u);
                inf.all[b] += v;
                if (friendly) inf.friendly[b] += v;
            }
    };
    for (const Vesker& v : veskers) {
        const std::int32_t w = influence_weight(v.kind);
        if (w == 0 || !v.visible || is_dead(v.id)) continue;
        // From a weight of 2 up, the unit's own block counts eightfold: weight 3 adds 24 there and
        // 3 to each neighbour, while weight 1 adds 1 throughout.
        add(v.pos, w, w < 2 && w > -2 ? w : 8 * w, same_side(*this, p, v.player));
    }
    for (const Vehicle& v : vehicles)
        add(v.pos, 1, 1, same_side(*this, p, v.player));
    return inf;
}

std::optional<grid::Pos> World::pioneer_target(std::uint8_t p, grid::Pos cell) const {
    if (!grid.contains(cell.x, cell.y)) return std::nullopt;
    const std::uint32_t region = region_at(*this, cell);
    // Without a region there is nothing to match the unowned cells against.
    if (region == NO_REGION) return std::nullopt;
    const std::int32_t u = (std::int32_t{grid.size} + BLOCK - 1) / BLOCK;
    const auto blocks = static_cast<std::size_t>(u) * static_cast<std::size_t>(u);
    std::vector<bool> near(blocks, false), foreign(blocks, false);
    for (std::uint16_t y = 0; y < grid.size; ++y)
        for (std::uint16_t x = 0; x < grid.size; ++x) {
            const std::uint8_t owner = territory[grid.index(x, y)];
            if (owner == NOBODY) continue;
            const std::int32_t bx = x / BLOCK, by = y / BLOCK;
            // A single cell owned by another side marks the whole block as foreign. Land of the
            // player's side marks its own block and those round it as near.
            if (!same_side(*this, p, owner)) {
                foreign[static_cast<std::size_t>(bx + by * u)] = true;
                continue;
            }
            for (std::int32_t dy = -1; dy <= 1; ++dy)
                for (std::int32_t dx = -1; dx <= 1; ++dx) {
                    const std::int32_t nx = bx + dx, ny = by + dy;
                    if (nx >= 0 && ny >= 0 && nx < u && ny < u)
                        near[static_cast<std::size_t>(nx + ny * u)] = true;
                }
        }
    const Influence inf = ai_influence(p);
    std::optional<std::pair<grid::Pos, std::int32_t>> best;
    const auto consider = [&](std::int32_t bx, std::int32_t by) {
        const auto spot = unowned_spot(region, bx, by);
        if (!spot) return;
        const std::int32_t h = inf.hostile(static_cast<std::size_t>(bx + by * u));
        // The strict comparison lets the earlier block win a tie, and as RING runs outwards that
        // is the one on the nearer ring.
        if (!best || h < best->second) best = std::pair{*spot, h};
    };
    std::vector<std::pair<std::int32_t, std::int32_t>> deferred;
    for (const auto& [dx, dy] : RING) {
        // Signed, because a step can leave the map: from cell (40, 20), in block (2, 1), a step of
        // -3 gives -1 and is skipped.
        const std::int32_t bx = cell.x / BLOCK + dx, by = cell.y / BLOCK + dy;
        if (bx < 0 || by < 0 || bx >= u || by >= u) continue;
        const auto b = static_cast<std::size_t>(bx + by * u);
        // Foreign is tested first, so a block that is both foreign and near is put off, not
        // considered at once.
        if (foreign[b])
            deferred.emplace_back(bx, by);
        else if (near[b])
            consider(bx, by);
    }
    if (best && best->second < HOSTILE_NEAR) return best->first;
    // Reached when no near block offered a spot or the best was too hostile. The foreign blocks
    // then compete with it: one at 10 beats a near one at 25. Whatever wins is returned, with no
    // upper bound on its hostility.
    for (const auto& [bx, by] : deferred)
        consider(bx, by);
    if (!best) return std::nullopt;
    return best->first;
}

std::optional<grid::Pos> World::unowned_spot(std::uint32_t region, std::int32_t bx, std::int32_t by) const {
    if (bx < 0 || by < 0) return std::nullopt;
    const std::int64_t x0 = std::int64_t{bx} * BLOCK, y0 = std::int64_t{by} * BLOCK;
    // Takes the first match in row order. Blocks at the edge are cut to the map: at size 100,
    // block 6 covers 96 to 99.
    for (std::int64_t y = y0; y < y0 + BLOCK && y < grid.size; ++y)
        for (std::int64_t x = x0; x < x0 + BLOCK && x < grid.size; ++x) {
            const std::size_t i = grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
            if (territory[i] == NOBODY && i < regions.size() && regions[i] == region)
                return grid::Pos{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
        }
    return std::nullopt;
}

}  // namespace qx::sim
