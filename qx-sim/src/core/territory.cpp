// Territory: which player owns each land cell, its recomputation around military buildings, and what
// happens to units that find themselves on lost land.

#include "qx/sim/core/territory.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "core/cache_check.hpp"
#include "core/land_change.hpp"
#include "core/sector_memo.hpp"
#include "qx/sim/economy/on_foot.hpp"
#include "qx/sim/economy/promises.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace territory {

// Takes one binary digit of the root per round, with bit running down the powers of four. For 10
// it starts at 4: the remainder becomes 6 and root 4, then at bit 1 the remainder becomes 1 and
// root 3. For 0 the first loop shifts bit out entirely and the result is 0.
std::uint64_t isqrt(std::uint64_t n) {
    // Bitwise square root: exact, no floating point.
    std::uint64_t root = 0;
    std::uint64_t bit = std::uint64_t{1} << 62;
    while (bit > n)
        bit >>= 2;
    while (bit != 0) {
        if (n >= root + bit) {
            n -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return root;
}

// Rounds up unless n is a perfect square: 9 gives 3, 10 gives 4.
std::uint64_t ceil_sqrt(std::uint64_t n) {
    const std::uint64_t r = isqrt(n);
    return r * r == n ? r : r + 1;
}

}  // namespace territory

namespace {

struct Claimant {
    grid::Pos pos;
    std::uint8_t player;
    std::uint32_t value;  // the spiral count or the squared radius
};

// The order of the sources decides ties, because a later source must beat the best claim strictly.
// Sorting by row and then column makes the result independent of the building table's order,
// except for sources on the same cell, which keep it.
void sort_sources(std::vector<Claimant>& sources) {
    std::stable_sort(sources.begin(), sources.end(), [](const Claimant& a, const Claimant& b) {
        return a.pos.y != b.pos.y ? a.pos.y < b.pos.y : a.pos.x < b.pos.x;
    });
}

// On this lattice (1, 1) is a direct neighbour with squared length 1, while (1, -1) has squared
// length 3, so the signs of the offsets matter.
std::int64_t squared_hex(std::int64_t dx, std::int64_t dy) {
    return dx * dx - dx * dy + dy * dy;
}

// A building that claims land: finished, occupied, of a valid player, with a rule.
bool occupied_fort(const World& w, const Building& b) {
    return b.done && !b.soldiers.empty() && b.player < w.players.size();
}

// A change of at most this many cells, all nobody's before, is followed in the kept sectors; a larger one
// (a fort's recomputation) leaves them to be found anew, for each cell that joins two pieces there relabels
// the whole map.
constexpr std::size_t SECTOR_FOLLOW_CELLS = 256;

// One flag for each value a byte can hold, so any owner, NOBODY included, is a valid index.
constexpr std::size_t OWNER_BYTES = 256;

}  // namespace

LandChange::LandChange(World& w) : w_(w), lost_(OWNER_BYTES, false), renumber_(OWNER_BYTES, false) {}

// Writes the owner at once but only collects the consequences; end() must follow to raise the
// version and bring the kept data into line.
void LandChange::give(std::size_t cell, std::uint8_t owner) {
    const std::uint8_t former = w_.territory[cell];
    if (former == owner) return;
    w_.territory[cell] = owner;
    changed_ = true;
    // Land taken from nobody costs no player anything, so it is listed cell by cell instead of
    // marking an owner for renumbering.
    if (former == NOBODY) {
        taken_.push_back(cell);
        return;
    }
    // From here on the change can split a former owner's piece, which following the sectors cell
    // by cell cannot express.
    only_taken_ = false;
    lost_[former] = true;
    renumber_[former] = true;
    if (owner != NOBODY) renumber_[owner] = true;
}

// A whole batch raises the version once, however many cells it changed. The lost flags stay set,
// so they can still be read afterwards, and a second call without further changes does nothing.
void LandChange::end() {
    if (!changed_) return;
    // The old number is kept because the sector memo may be carried forward only if it was current
    // just before this change.
    const std::uint32_t before = w_.territory_version++;
    foot::owners_changed(w_, renumber_, taken_);
    if (only_taken_ && taken_.size() <= SECTOR_FOLLOW_CELLS) sectors_after_claim(w_, taken_, before);
    changed_ = false;
}

// Owners come either from the map or from the forts, not from both. Afterwards a player who still
// holds no cell is given land around the start position.
void World::init_territory() {
    const std::size_t n = grid.cells();
    const std::size_t np = players.size();
    if (territory.size() != n) territory.assign(n, NOBODY);
    bool preset = false;
    // The map numbers owners from 1, the territory from 0. A single cell with a valid player's
    // number is enough to choose the preset over the forts.
    for (std::size_t c = 0; c < n && !preset; ++c)
        preset = grid.owner[c] >= 1 && grid.owner[c] <= np;
    if (preset) {
        LandChange change(*this);
        for (std::size_t c = 0; c < n; ++c) {
            const std::uint8_t v = grid.owner[c];
            if (v >= 1 && v <= np && grid.ground[c] >= 9) change.give(c, static_cast<std::uint8_t>(v - 1));
        }
        // A new version even when the preset owners held the land already: the memos kept from the
        // territory, empty at a game's start, then start afresh.
        if (!change.changed()) ++territory_version;
        change.end();
    } else {
        const Rules& tables = *rules;
        // Table order; a recomputation does not add or remove buildings.
        for (std::size_t i = 0; i < buildings.size(); ++i) {
            const Building& b = buildings[i];
            if (!occupied_fort(*this, b)) continue;
            const std::uint8_t race = players[b.player].race;
            if (!tables.has_building(race, b.kind) || tables.territory(race, b.kind).r2 == 0) continue;
            update_territory(b.pos.x, b.pos.y);
        }
    }
    std::vector<bool> owns(np, false);
    for (std::size_t c = 0; c < n; ++c)
        if (territory[c] < np) owns[territory[c]] = true;
    // Players are served in slot order and take only cells that are still nobody's, so where two
    // starts lie close together the lower slot keeps the shared cells.
    for (std::size_t p = 0; p < np && p < NOBODY; ++p) {
        if (owns[p]) continue;
        const grid::Pos s = players[p].start;
        LandChange change(*this);
        for (int dy = -32; dy <= 32; ++dy) {
            for (int dx = -32; dx <= 32; ++dx) {
                const std::int64_t x = std::int64_t{s.x} + dx;
                const std::int64_t y = std::int64_t{s.y} + dy;
                // The limit of 966 reaches 31 cells along a row (961) but not 32 (1024).
                if (!grid.contains(x, y) || squared_hex(dx, dy) > 966) continue;
                const std::size_t c =
                    grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
                if (territory[c] != NOBODY || grid.ground[c] < 9) continue;
                change.give(c, static_cast<std::uint8_t>(p));
            }
        }
        change.end();
    }
}

// The spiral variant needs both rule tables at full length, since it reads them with the same
// index; otherwise the claims are worked out from squared radii.
void World::update_territory(std::uint16_t x, std::uint16_t y) {
    const Rules& tables = *rules;
    if (tables.territory_spiral.size() >= territory::SPIRAL_CELLS &&
        tables.territory_rings.size() >= territory::SPIRAL_CELLS)
        update_territory_spiral(x, y);
    else
        update_territory_d2(x, y);
}

namespace {

// The end of both variants: count the change and deal with the players that lost land.
void after_change(World& w, LandChange& change) {
    if (!change.changed()) return;
    // The version and the kept walking data must be current before units are rerouted or sent off
    // the lost land.
    change.end();
    for (std::size_t p = 0; p < w.players.size(); ++p) {
        if (!change.lost(p)) continue;
        w.confine_veskers(static_cast<std::uint8_t>(p));
        w.demolish_off_land(static_cast<std::uint8_t>(p));
    }
}

}  // namespace

// Claims are summed in a window of 101 by 101 cells around the given cell, then the owners are
// rewritten along the spiral. Only forts that can reach into the window are gathered.
void World::update_territory_spiral(std::uint16_t cx, std::uint16_t cy) {
    constexpr int W = 101;
    const Rules& tables = *rules;
    const std::span<const spiral::Step> S = tables.territory_spiral;
    const std::span<const std::uint8_t> D = tables.territory_rings;
    const std::size_t np = players.size();
    std::vector<Claimant> sources;
    for (const Building& b : buildings) {
        if (!occupied_fort(*this, b)) continue;
        const std::uint8_t race = players[b.player].race;
        if (!tables.has_building(race, b.kind)) continue;
        const TerritoryValues t = tables.territory(race, b.kind);
        if (t.count == 0) continue;
        // A cheap box test first; the lattice distance then decides with the fort's own reach plus
        // 50, the window's half width.
        if (std::abs(int{b.pos.x} - int{cx}) > 100 || std::abs(int{b.pos.y} - int{cy}) > 100) continue;
        if (grid::distance(b.pos.x, b.pos.y, cx, cy) > std::uint32_t{t.reach} + 50) continue;
        sources.push_back({b.pos, b.player, t.count});
    }
    sort_sources(sources);

    // Maps a cell to its place in the window, or to nothing when outside. The centre has offset 50
    // in both directions, hence index 50 * 101 + 50 = 5100.
    const auto window = [&](std::int64_t x, std::int64_t y) -> std::optional<std::size_t> {
        const std::int64_t wx = x - cx + 50, wy = y - cy + 50;
        if (wx < 0 || wy < 0 || wx >= W || wy >= W) return std::nullopt;
        return static_cast<std::size_t>(wy * W + wx);
    };
    // The claim table holds one byte per cell and player, the players of a cell side by side; best
    // and owner keep only the leader of each cell.
    std::vector<std::uint8_t> best(W * W, 0), owner(W * W, NOBODY), claim(W * W * np, 0);
    for (const Claimant& s : sources) {
        if (const auto w = window(s.pos.x, s.pos.y)) {
            best[*w] = 255;
            claim[*w * np + s.player] = 255;
            owner[*w] = s.player;
        }
        // The fort's count is capped at the shorter table's last index. The walk starts at 1
        // because the fort's own cell has been dealt with above.
        const std::size_t last = std::min<std::size_t>(s.value, std::min(S.size(), D.size()) - 1);
        for (std::size_t k = 1; k <= last; ++k) {
            const auto w = window(std::int64_t{s.pos.x} + S[k].dx, std::int64_t{s.pos.y} + S[k].dy);
            if (!w) continue;
            std::uint8_t& c = claim[*w * np + s.player];
            if (c == 255) continue;  // a fort's own cell stays claimed in full
            // Forts of one player add up: ring 20 gives 30, and a second fort at ring 45 raises it
            // to 35. A ring above 50 takes away instead, down to 0. The cap of 254 keeps 255 for a
            // fort's own cell.
            c = static_cast<std::uint8_t>(std::clamp(int{c} + 50 - int{D[k]}, 0, 254));
            // An equal claim does not take the lead, so the source sorted first keeps the cell.
            if (c > best[*w]) {
                best[*w] = c;
                owner[*w] = s.player;
            }
        }
    }

    LandChange change(*this);
    const std::int64_t size = grid.size;
    for (std::size_t k = 0; k < territory::SPIRAL_CELLS && k < S.size(); ++k) {
        const std::int64_t x = std::int64_t{cx} + S[k].dx, y = std::int64_t{cy} + S[k].dy;
        // The outermost row and column on each side of the map are left unchanged by this variant.
        if (x < 1 || y < 1 || x > size - 2 || y > size - 2) continue;
        const auto w = window(x, y);
        // A cell no fort claims keeps its present owner, so losing a fort does not by itself turn
        // its land into nobody's.
        if (!w || owner[*w] == NOBODY) continue;
        const std::size_t c = grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
        const std::uint8_t o = owner[*w];
        const std::uint8_t t = territory[c];
        if (grid.ground[c] < 9 || t == o) continue;
        // The present owner keeps the cell with any claim left, however small: 5 holds against a
        // rival's 40. Strength decides only once the owner's claim is 0.
        if (t != NOBODY && t < np && claim[*w * np + t] != 0) continue;
        change.give(c, o);
    }
    after_change(*this, change);
}

// The counterpart without tables: for each cell of the window it goes through all gathered forts
// and sums their claims, so the work grows with cells times forts.
void World::update_territory_d2(std::uint16_t cx, std::uint16_t cy) {
    const Rules& tables = *rules;
    const std::size_t np = players.size();
    std::vector<Claimant> sources;
    for (const Building& b : buildings) {
        if (!b.done || b.soldiers.empty() || b.player >= players.size()) continue;
        const std::uint8_t race = players[b.player].race;
        if (!tables.has_building(race, b.kind)) continue;
        const std::uint32_t r2 = tables.territory(race, b.kind).r2;
        if (r2 == 0) continue;
        // Fifty cells for half the window and one for the root being rounded down: a squared
        // radius of 1000 gives 31 + 51 = 82.
        const auto reach = static_cast<int>(territory::isqrt(r2)) + 51;
        if (std::abs(int{b.pos.x} - int{cx}) > reach || std::abs(int{b.pos.y} - int{cy}) > reach) continue;
        sources.push_back({b.pos, b.player, r2});
    }
    if (sources.empty()) return;
    sort_sources(sources);

    const int size = grid.size;
    const int y0 = std::max(int{cy} - 50, 0), y1 = std::min(int{cy} + 50, size - 1);
    const int x0 = std::max(int{cx} - 50, 0), x1 = std::min(int{cx} + 50, size - 1);
    std::vector<std::uint32_t> claim(np, 0);
    LandChange change(*this);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            std::fill(claim.begin(), claim.end(), 0);
            // Kept apart from best because a cell can lie within a fort's radius and still earn a
            // claim of 0; it has a candidate all the same.
            bool any = false;
            std::uint8_t candidate = NOBODY;
            std::uint32_t best = 0;
            for (const Claimant& s : sources) {
                const std::int64_t d2 = squared_hex(x - int{s.pos.x}, y - int{s.pos.y});
                // The radius itself is outside: with a squared radius of 100 a fort claims 9 cells
                // along a row, not 10.
                if (d2 >= std::int64_t{s.value} || s.player >= np) continue;
                std::uint32_t& c = claim[s.player];
                if (d2 == 0) {
                    c = 255;
                } else if (c != 255) {
                    // The distance is rounded up before it is taken from 50: a squared distance of
                    // 10 counts as 4 and adds 46. From 50 on nothing is added.
                    const auto d =
                        static_cast<std::int64_t>(territory::ceil_sqrt(static_cast<std::uint64_t>(d2)));
                    c = std::min<std::uint32_t>(
                        c + static_cast<std::uint32_t>(std::max<std::int64_t>(50 - d, 0)), 254);
                }
                if (!any || c > best) {
                    any = true;
                    candidate = s.player;
                    best = c;
                }
            }
            if (!any) continue;
            const std::size_t cell = grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
            const std::uint8_t t = territory[cell];
            if (grid.ground[cell] < 9 || t == candidate) continue;
            // As in the spiral variant, an owner with a claim left is not displaced by a stronger
            // one.
            if (t < np && claim[t] != 0) continue;
            change.give(cell, candidate);
        }
    }
    after_change(*this, change);
}

// A unit on its own land with its whole path there is left alone. If only the way strays while the
// goal is still owned, a new way is tried; a unit on foreign land, with a foreign goal or without
// a new way gives up its task.
void World::confine_veskers(std::uint8_t player) {
    const Rules& tables = *rules;
    const auto own = [&](grid::Pos p) { return territory[grid.index(p)] == player; };
    for (std::size_t i = 0; i < veskers.size(); ++i) {
        const Vesker& v = veskers[i];
        if (v.player != player || !v.visible || tables.roaming[v.kind]) continue;
        if (own(v.pos)) {
            if (std::all_of(v.path.begin(), v.path.end(), own)) continue;
            if (!v.path.empty() && own(v.path.back())) {
                // Copied out of the path, so the goal does not depend on the path's storage while
                // the unit is being rerouted.
                const grid::Pos goal = v.path.back();
                if (move_vesker(i, goal.x, goal.y)) continue;
            }
        }
        give_up(i);
    }
}

// Takes back whatever the task had promised elsewhere, such as reserved goods, deliveries and
// places at a site, before the unit turns idle. A new task that reserves something needs a branch
// here, or its reservation outlives it.
void World::give_up(std::size_t vesker) {
    Vesker& v = veskers.at(vesker);
    // A copy, because the branches point into it while the calls below may alter the unit.
    const Task task = v.task;
    if (const auto* fe = std::get_if<task::Fetch>(&task)) {
        release_pickup(fe->src);
        release_delivery(fe->dst);
    } else if (const auto* de = std::get_if<task::Deliver>(&task)) {
        // The pickup is already over, so only the delivery is released; the carried good goes to
        // the ground at the unit's feet.
        release_delivery(de->dst);
        if (const auto good = v.carrying) {
            v.carrying.reset();
            drop_goods(v.pos.x, v.pos.y, *good, 1, v.player);
        }
    } else if (const auto* gt = std::get_if<task::GetTool>(&task)) {
        release_pickup(gt->src);
    } else if (const auto* gb = std::get_if<task::GoBuild>(&task)) {
        // The site is looked up anew, as the building may be gone or no longer under construction;
        // then there is no count to give back.
        if (Building* b = building(gb->site); b && b->site) release_one(b->site->builders);
    } else if (const auto* bu = std::get_if<task::Build>(&task)) {
        if (Building* b = building(bu->site); b && b->site) release_one(b->site->builders);
    } else if (const auto* gw = std::get_if<task::GoWork>(&task)) {
        // Returns at once: the idle task and the shortened path below are not applied to a
        // recalled worker.
        recall_worker(vesker, gw->building);
        return;
    } else if (const auto* wo = std::get_if<task::Work>(&task)) {
        recall_worker(vesker, wo->building);
        return;
    } else if (const auto* gd = std::get_if<task::GoDig>(&task)) {
        if (Building* b = building(gd->site); b && b->site) release_one(b->site->diggers);
        v.anim.reset();
    } else if (const auto* di = std::get_if<task::Dig>(&task)) {
        if (Building* b = building(di->site); b && b->site) release_one(b->site->diggers);
        v.anim.reset();
    } else if (task.is<task::Strike>()) {
        end_strike_now(vesker);
    } else if (task.is<task::Haul>()) {
        drop_baskets(vesker);
    } else if (task.is<task::Aboard>()) {
        return;
    } else if (const auto* su = std::get_if<task::Supply>(&task)) {
        if (su->loaded) {
            veskers[vesker].carrying.reset();
            drop_goods(veskers[vesker].pos.x, veskers[vesker].pos.y, su->good, su->units,
                       veskers[vesker].player);
        } else {
            // Each unit was reserved singly, so a supply of 3 that is not yet loaded needs three
            // releases.
            for (std::uint8_t k = 0; k < su->units; ++k)
                release_pickup(su->src);
        }
        // The vehicle must still name this unit as its supplier; one that has since been given
        // another keeps it.
        for (Vehicle& machine : vehicles)
            if (machine.id == su->vehicle && machine.supplier == veskers[vesker].id) {
                machine.supplier = 0;
                break;
            }
    } else if (task.is<task::Go>() || task.is<task::Explore>() || task.is<task::Steal>() ||
               task.is<task::Heal>() || task.is<task::Seed>() || task.is<task::Fight>()) {
        stop_exploring(vesker);
    }
    // Fetched again by index, since v would dangle if a call above had made the list move.
    Vesker& after = veskers.at(vesker);
    after.task = task::Idle{};
    after.wait = 0;
    stop_at_border(vesker);
}

// Cuts the path down to the step under way, so the unit comes to rest on a cell. Only a step
// leading from own land onto foreign land is called off, with its progress; a unit already outside
// finishes its step.
void World::stop_at_border(std::size_t vesker) {
    Vesker& v = veskers.at(vesker);
    if (v.path.empty()) return;
    if (territory[grid.index(v.path.front())] != v.player && territory[grid.index(v.pos)] == v.player) {
        v.path.clear();
        v.progress = 0;
    } else {
        v.path.resize(1);
    }
}

bool World::is_border(std::uint16_t x, std::uint16_t y) const {
    const std::size_t c = grid.index(x, y);
    const std::uint8_t owner = territory.at(c);
    // Cells on the map's edge are not border cells, which also spares them the look at neighbours.
    if (owner == NOBODY || x == 0 || y == 0 || x == grid.size - 1 || y == grid.size - 1) return false;
    bool border = false;
    grid.for_each_neighbour({x, y}, [&](grid::Dir, grid::Pos q) {
        const std::size_t qi = grid.index(q);
        // Neighbours below ground value 9 do not count, so a coast alone makes no border.
        if (territory[qi] != owner && grid.ground[qi] >= 9) border = true;
    });
    return border;
}

// Flood fill over neighbours of the same owner. Pieces are numbered from 0 in the order of their
// first cell, and nobody's cells keep 0xFFFFFFFF.
std::vector<std::uint32_t> World::sectors() const {
    const std::size_t n = grid.cells();
    std::vector<std::uint32_t> out(n, 0xFFFFFFFF);
    std::uint32_t next = 0;
    std::vector<std::size_t> stack;
    for (std::size_t c = 0; c < n; ++c) {
        if (territory[c] == NOBODY || out[c] != 0xFFFFFFFF) continue;
        const std::uint8_t owner = territory[c];
        out[c] = next;
        stack.push_back(c);
        while (!stack.empty()) {
            const std::size_t u = stack.back();
            stack.pop_back();
            grid.for_each_neighbour(grid.pos_of(u), [&](grid::Dir, grid::Pos q) {
                const std::size_t qi = grid.index(q);
                if (territory[qi] != owner || out[qi] != 0xFFFFFFFF) return;
                // Numbered when pushed, not when popped, so no cell enters the stack twice.
                out[qi] = next;
                stack.push_back(qi);
            });
        }
        ++next;
    }
    return out;
}

// Carries the kept sectors over a claim of formerly unowned cells, which can only enlarge or join
// pieces. The territory must already hold the new owners and the raised version.
void sectors_after_claim(World& w, std::span<const std::size_t> cells, std::uint32_t version_before) {
    territory::SectorMemo& memo = w.sector_memo;
    const std::size_t n = w.grid.cells();
    // A memo that was already out of date stays so, and sectors_now() finds it anew.
    if (memo.version != version_before || memo.sectors.size() != n) return;
    constexpr std::uint32_t NONE = 0xFFFFFFFF;
    for (const std::size_t c : cells) {
        const std::uint8_t owner = w.territory[c];
        std::array<std::uint32_t, 6> joined{};
        std::size_t count = 0;
        w.grid.for_each_neighbour(w.grid.pos_of(c), [&](grid::Dir, grid::Pos q) {
            const std::size_t qi = w.grid.index(q);
            const std::uint32_t s = memo.sectors[qi];
            // A cell of the same batch that has not had its turn still has no number and is passed
            // over; it joins the piece when its own turn comes.
            if (w.territory[qi] != owner || s == NONE) return;
            if (std::find(joined.begin(), joined.begin() + count, s) == joined.begin() + count)
                joined[count++] = s;
        });
        // A cell on its own starts a piece with a number none has yet; should the numbers run out, the next
        // look finds the sectors anew.
        if (count == 0 && memo.next == NONE) {
            // The emptied list no longer matches the cell count, which is what makes sectors_now()
            // start over.
            memo.sectors.clear();
            return;
        }
        // Touching pieces 4 and 7 in that order gives the cell 4 and turns every 7 into 4. Number
        // 7 is not used again until a new finding.
        const std::uint32_t label = count > 0 ? joined[0] : memo.next++;
        memo.sectors[c] = label;
        // The cell joins two or more pieces into one.
        if (count > 1)
            for (std::uint32_t& s : memo.sectors)
                if (std::find(joined.begin() + 1, joined.begin() + count, s) != joined.begin() + count)
                    s = label;
    }
    // Stamped only after the last cell, so an early return leaves the memo marked as old.
    memo.version = w.territory_version;
}

bool sectors_match_fresh(const World& w) {
    const territory::SectorMemo& memo = w.sector_memo;
    // A memo of another territory is found anew at its next use: nothing kept to check.
    if (memo.version != w.territory_version || memo.sectors.size() != w.grid.cells()) return true;
    // The kept numbers were given as the land grew and joined, so they differ from a new finding's: the two
    // must split the land into the same pieces, one number for one number.
    constexpr std::uint32_t NONE = 0xFFFFFFFF;
    const std::vector<std::uint32_t> fresh = w.sectors();
    std::vector<std::uint32_t> to_fresh, to_kept(fresh.size(), NONE);
    for (std::size_t c = 0; c < fresh.size(); ++c) {
        const std::uint32_t k = memo.sectors[c], f = fresh[c];
        // Both must agree on which cells belong to nobody before any numbers are compared.
        if ((k == NONE) != (f == NONE)) return false;
        if (k == NONE) continue;
        if (k >= to_fresh.size()) to_fresh.resize(std::size_t{k} + 1, NONE);
        // A pair is tied at first meeting only if neither number is taken. Kept 5 met with fresh 0
        // and later with fresh 1 fails, as do two kept numbers for one fresh piece.
        if (to_fresh[k] == NONE && to_kept[f] == NONE) {
            to_fresh[k] = f;
            to_kept[f] = k;
        }
        if (to_fresh[k] != f || to_kept[f] != k) return false;
    }
    return true;
}

// Recomputes only when the territory's version or the map's size has moved on. The returned
// reference is to the memo itself, so its contents change with the next claim or recomputation.
const std::vector<std::uint32_t>& World::sectors_now() const {
    if (sector_memo.version != territory_version || sector_memo.sectors.size() != grid.cells()) {
        sector_memo = territory::SectorMemo{territory_version, sectors(), 0};
        // Sets the next free number above the highest in use, so that later claims can start new
        // pieces without a clash.
        for (const std::uint32_t s : sector_memo.sectors)
            if (s != 0xFFFFFFFF) sector_memo.next = std::max(sector_memo.next, s + 1);
    }
    return sector_memo.sectors;
}

}  // namespace qx::sim
