// Work targets: which cell fits a program's search, the resumable spiral search over a work area, hunting,
// a mine's food and ore roll, the smiths' product choice, and the work areas players move.

#include <algorithm>
#include <numeric>
#include <vector>

#include "core/ground.hpp"
#include "economy/work_parts.hpp"
#include "qx/sim/economy/work.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// Indices the two passes of a target search scan at most, and where the far pass starts at least.
constexpr std::size_t NEAR_PASS = 75;
// Together with NEAR_PASS this limits one call to 125 spiral entries, which is why a large area
// needs several calls.
constexpr std::size_t FAR_PASS = 50;
// A find in the far pass beyond this index keeps the near pass's resume point.
constexpr std::size_t FAR_FIND = 150;
// A floor for both the spiral and the animal search, so a rule with radius 0 still searches 4
// cells around the centre.
constexpr std::int32_t MIN_RADIUS = 4;
constexpr std::int32_t FISH_EXTRA = 4;
// An upper limit for the animal search alone; the spiral search has no such cap.
constexpr std::int32_t HUNT_RADIUS = 30;
// Messages: no stone left, no tree left, a mine without finds.
constexpr std::uint16_t TEXT_NO_STONE = 2543;
constexpr std::uint16_t TEXT_NO_TREES = 2554;
constexpr std::uint16_t TEXT_MINE_IDLE = 2526;
// The count of runs with a barren log after which the player is told; it then starts again from 0.
constexpr std::uint8_t MINE_IDLE_LIMIT = 16;
// Log entries are 0 or this value, so that their mean reads directly as a percentage.
constexpr std::uint8_t FIND = 100;
constexpr std::uint8_t RUNS_FIRST_FOOD = 10;
constexpr std::uint8_t RUNS_OTHER_FOOD = 2;
// An order with this count stands for good: choose_product serves it without counting it down.
constexpr std::uint8_t ORDER_ENDLESS = 100;
// Work areas: how far a requested centre snaps to owned land, and how far it may lie from the building.
constexpr std::int64_t SNAP_RADIUS = 4;
constexpr std::uint32_t AREA_REACH = 60;
constexpr std::uint32_t NO_SECTOR = 0xFFFFFFFF;

std::optional<grid::Pos> offset_cell(const Grid& g, grid::Pos p, std::int64_t dx, std::int64_t dy) {
    const std::int64_t x = std::int64_t{p.x} + dx;
    const std::int64_t y = std::int64_t{p.y} + dy;
    if (!g.contains(x, y)) return std::nullopt;
    return grid::Pos{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
}

bool is_unusable_land(std::uint8_t ground) {
    return ground == 80 || ground == 81 || ground == 128 || ground == 129;
}

// The target search's radius for a program.
std::int32_t search_radius(const World& w, const Building& b, const Program& p) {
    const BuildingRule* rule = w.rules->building(b.race, b.kind);
    std::int32_t r = std::max(rule ? rule->work_radius : 0, MIN_RADIUS);
    // Resource value 0 is fish, the one resource searched on water. With a rule radius of 6 the
    // search reaches 10.
    if (p.search.code == Search::Resource && p.search.value == 0) r += FISH_EXTRA;
    return r;
}

// Whether the spiral search accepts the cell as a target.
bool acceptable(const World& w, const Building& b, const Program& p, grid::Pos t,
                const std::optional<grid::Offset>& stand) {
    const std::size_t i = w.grid.index(t);
    if (w.claimed[i]) return false;
    if (w.territory[i] != b.player) {
        // Land not owned by the player is accepted only on ground 0 to 8 and only directly beside
        // the player's own land.
        if (w.grid.ground[i] > 8) return false;
        bool bordering = false;
        w.grid.for_each_neighbour(t, [&](grid::Dir, grid::Pos n) {
            bordering = bordering || w.territory[w.grid.index(n)] == b.player;
        });
        if (!bordering) return false;
    }
    if (!w.matches(p.search.code, p.search.value, t.x, t.y)) return false;
    if (stand) {
        // The worker stands on this cell and not on the target, so it must lie on the map and be
        // free of core. Without an exact standing place the test is left out.
        const auto at = offset_cell(w.grid, t, stand->dx, stand->dy);
        if (!at || w.core[w.grid.index(*at)]) return false;
    }
    return true;
}

// The resumable spiral search (search codes 1..5).
std::optional<grid::Pos> search_target(World& w, std::size_t building, std::uint8_t index, const Program& p) {
    Building& b = w.buildings[building];
    const grid::Pos centre = w.work_center_of(b);
    const auto r = static_cast<std::uint32_t>(search_radius(w, b, p));
    const std::size_t n = work::spiral_entries(w, r);
    const std::span<const spiral::Step> s = w.spiral_in_force();
    const std::optional<grid::Offset> stand = work::target_cells(p.steps);
    // Two resume points are kept per building: one for program 0 and one shared by the programs
    // after it. Each holds where the near pass and the far pass continue.
    auto& cursor = b.search_cursor[index == 0 ? 0 : 1];
    std::size_t a = cursor[0];
    // The far pass starts at least NEAR_PASS entries ahead, so the passes do not overlap. From {0,
    // 0} one call scans 0 to 74 and 75 to 124 and stores {75, 125}; the next scans 75 to 149, and
    // its far pass starts at 150 because 75 + 75 exceeds 125.
    const std::size_t b0 = std::max<std::size_t>(a + NEAR_PASS, cursor[1]);
    std::size_t far = b0;
    const auto scan = [&](std::size_t from, std::size_t most,
                          std::size_t& scanned) -> std::optional<std::size_t> {
        scanned = 0;
        // Entries that lie off the map or behind the end of the spiral count as scanned too, so
        // the cost of a pass stays limited and the resume point still advances.
        for (std::size_t i = from; i < n && scanned < most; ++i) {
            ++scanned;
            if (i >= s.size()) continue;
            const auto t = offset_cell(w.grid, centre, s[i].dx, s[i].dy);
            if (t && acceptable(w, b, p, *t, stand)) return i;
        }
        return std::nullopt;
    };
    // Only for indices that scan has returned: those are known to lie on the map, and the result
    // is dereferenced unchecked.
    const auto cell_of = [&](std::size_t i) { return *offset_cell(w.grid, centre, s[i].dx, s[i].dy); };
    const auto store = [&](std::size_t near_at, std::size_t far_at) {
        cursor = {static_cast<std::uint16_t>(std::min<std::size_t>(near_at, 0xFFFF)),
                  static_cast<std::uint16_t>(std::min<std::size_t>(far_at, 0xFFFF))};
    };
    std::size_t scanned = 0;
    if (const auto found = scan(a, NEAR_PASS, scanned)) {
        b.search_empty = false;
        // After a near find the next search starts at the centre again, so closer targets are
        // preferred, while the far pass keeps its place.
        store(0, b0);
        return cell_of(*found);
    }
    a += scanned;
    if (const auto found = scan(far, FAR_PASS, scanned)) {
        b.search_empty = false;
        // A distant find must not throw away an unfinished near search. With the near pass at 75
        // and a find at 180, {75, 180} is stored; a find at 120 stores {0, 120} and starts near
        // the centre again.
        if (*found > FAR_FIND && a < FAR_FIND)
            store(a, *found);
        else
            store(0, *found);
        return cell_of(*found);
    }
    far += scanned;
    // Entries remain for the near pass, so this is only a pause and not yet an empty area. A far
    // pass that has reached the end restarts from the minimum distance.
    if (a < n) {
        store(a, far < n ? far : 0);
        return std::nullopt;
    }
    // The whole area was searched in vain: every second time the player hears of it.
    store(0, 0);
    // The flag flips from false to true on the first empty round, silently, and back to false on
    // the second, which sends the message. A find in between clears it, so the two rounds must
    // follow each other.
    b.search_empty = !b.search_empty;
    if (!b.search_empty) {
        const bool stone = p.search.code == Search::Stone;
        const bool trees = p.search.code == Search::Object && p.search.value == 0;
        if (stone || trees) w.message(b.player, stone ? TEXT_NO_STONE : TEXT_NO_TREES, b.pos);
    }
    return std::nullopt;
}

// The nearest animal to hunt, or carcass to take, by (d2 from the centre, id).
std::optional<grid::Pos> search_animal(const World& w, const Building& b, const Program& p) {
    const BuildingRule* rule = w.rules->building(b.race, b.kind);
    if (!rule) return std::nullopt;
    const grid::Pos centre = w.work_center_of(b);
    // The rule's radius is held between 4 and 30, and the comparison below is made on squares: a
    // rule radius of 50 accepts a squared distance of up to 900.
    const std::int64_t r = std::min(std::max(rule->work_radius, MIN_RADIUS), HUNT_RADIUS);
    const bool hunt = p.search.code == Search::Hunt;
    const Animal* best = nullptr;
    std::int64_t best_d2 = 0;
    for (const Animal& a : w.animals) {
        if (hunt) {
            if (!std::holds_alternative<animal_state::Roam>(a.state)) continue;
            const auto kind = w.rules->animal_kind(a.kind);
            if (!kind || kind->land == 2 || !kind->huntable) continue;
        } else if (!std::holds_alternative<animal_state::Dead>(a.state)) {
            continue;
        }
        const std::int64_t d = work::d2(std::int64_t{a.pos.x} - centre.x, std::int64_t{a.pos.y} - centre.y);
        if (d > r * r || !w.grid.contains(a.pos.x, a.pos.y)) continue;
        const std::size_t i = w.grid.index(a.pos);
        // Unlike the spiral search there is no exception for bordering land: the animal must stand
        // on the player's own territory.
        if (w.claimed[i] || w.territory[i] != b.player) continue;
        // The id breaks ties, so the result does not depend on the order of the animal list, which
        // changes when carcasses are removed.
        if (!best || d < best_d2 || (d == best_d2 && a.id < best->id)) {
            best = &a;
            best_d2 = d;
        }
    }
    if (!best) return std::nullopt;
    return best->pos;
}

}  // namespace

namespace work {

// Gives the place to stand for a step, relative to the target. Without a valid direction the
// step's offset is only a rough goal and exact stays false. With one, the result is a cell from
// which the worker faces the target.
Spot work_spot(const JobStep& s) {
    if (!s.dir || *s.dir > 5) return Spot{s.dx, s.dy, false};
    const grid::Offset v = grid::offset(static_cast<grid::Dir>(*s.dir));
    // The step's offset is used if it lies 1 to 3 cells away and one step in the facing direction
    // comes closer to the target. For a direction with offset (1, 0), (-2, 0) qualifies because
    // (-1, 0) is shorter; an offset of (0, 0) does not, and the cell behind the target, (-1, 0),
    // is used.
    const std::int64_t len = hex_length(s.dx, s.dy);
    if (len >= 1 && len <= 3 && hex_length(std::int64_t{s.dx} + v.dx, std::int64_t{s.dy} + v.dy) < len)
        return Spot{s.dx, s.dy, true};
    return Spot{-v.dx, -v.dy, true};
}

// The standing cell the search has to check, taken from the first working step after the walk to
// the target. None if the program has no such walk, plants, or gives no exact spot. It relies on
// work_spot as the walk does, so the cell checked is the cell walked to.
std::optional<grid::Offset> target_cells(std::span<const JobStep> steps) {
    const auto go = std::find_if(steps.begin(), steps.end(),
                                 [](const JobStep& s) { return s.kind == StepKind::GoToTarget; });
    if (go == steps.end()) return std::nullopt;
    const auto work = std::find_if(go + 1, steps.end(), [](const JobStep& s) {
        return s.kind == StepKind::Work || s.kind == StepKind::WorkOnEntity || s.kind == StepKind::Gather ||
               s.kind == StepKind::Plant;
    });
    if (work == steps.end() || work->kind == StepKind::Plant) return std::nullopt;
    const Spot spot = work_spot(*work);
    if (!spot.exact) return std::nullopt;
    return grid::Offset{spot.dx, spot.dy};
}

// The mean of the log. As entries are 0 or 100, finds in a quarter of the logged runs give 25.
std::uint16_t mine_productivity(const Building& b) {
    const unsigned sum = std::accumulate(b.mine_log.begin(), b.mine_log.end(), 0u);
    return static_cast<std::uint16_t>(sum / b.mine_log.size());
}

// Fishing uses the same search code with value 0, so the value tells the two apart, and the
// program must also list goods, from which the mine takes its food.
bool is_mine_program(const Program& p) {
    return p.search.code == Search::Resource && p.search.value != 0 && !p.goods.empty();
}

std::size_t spiral_entries(const World& w, std::uint32_t r) {
    const std::span<const spiral::Step> s = w.spiral_in_force();
    const std::span<const std::uint16_t> areas = w.rules->area_counts;
    if (r < areas.size()) return areas[r];
    // Compares squares, so no root is taken: radius 5 counts entries with a squared distance of up
    // to 25. This walks the whole spiral on every call, unlike the table lookup above.
    const std::int64_t r2 = std::int64_t{r} * r;
    std::size_t n = 0;
    for (std::size_t k = 1; k < s.size(); ++k)
        if (d2(s[k].dx, s[k].dy) <= r2) ++n;
    return n;
}

void claim_target(World& w, const Program& p, grid::Pos target) {
    if (is_mine_program(p)) return;
    w.claimed.at(w.grid.index(target)) = true;
    if (p.search.code != Search::Hunt) return;
    // The prey must still be roaming at this point, as search_animal left it. Once Hunted it no
    // longer passes that search, so a second hunter does not pick it.
    if (const auto prey = w.animal_at(target, ANIMAL_ROAM)) w.animals[*prey].state = animal_state::Hunted{};
}

// A mine eats when it has no runs left, then rolls for ore.
std::optional<std::optional<grid::Pos>> mine_run(World& w, std::size_t building, const Program& p) {
    Building& b = w.buildings[building];
    if (b.mine_runs == 0) {
        // The order of the foods matters, since the first gives more runs. Without a list in the
        // rule, the input piles supply it in their own order.
        const BuildingRule* rule = w.rules->building(b.race, b.kind);
        std::vector<std::uint8_t> foods;
        if (rule && !rule->foods.empty())
            foods = rule->foods;
        else
            for (const Pile& q : b.piles)
                if (q.input) foods.push_back(q.good);
        for (std::size_t f = 0; f < foods.size() && b.mine_runs == 0; ++f) {
            if (std::find(p.goods.begin(), p.goods.end(), foods[f]) == p.goods.end()) continue;
            for (Pile& q : b.piles)
                if (q.input && q.good == foods[f] && q.amount > 0) {
                    --q.amount;
                    // The position in the food list decides, not the first food found. If the
                    // first food is missing and the second is eaten, the mine gets 2 runs, of
                    // which this call uses one.
                    b.mine_runs = f == 0 ? RUNS_FIRST_FOOD : RUNS_OTHER_FOOD;
                    break;
                }
        }
    }
    // Without food the result is still a value, with no target inside: the program runs, and
    // put_good later puts nothing because the target is missing.
    if (b.mine_runs == 0) return std::optional<grid::Pos>();
    --b.mine_runs;
    // The log is read before this run is added to it. A sum below the number of entries means a
    // mean under 1, and such runs count towards the idle message; a better log resets the count.
    const unsigned finds = std::accumulate(b.mine_log.begin(), b.mine_log.end(), 0u);
    if (finds >= b.mine_log.size()) {
        b.mine_idle = 0;
    } else if (++b.mine_idle >= MINE_IDLE_LIMIT) {
        b.mine_idle = 0;
        w.message(b.player, TEXT_MINE_IDLE, b.pos);
    }
    // Both values are drawn on every roll.
    const std::uint32_t first = w.rng.next();
    const std::uint32_t second = w.rng.next();
    const std::span<const spiral::Step> s = w.spiral_in_force();
    // The top six bits give an index from 0 to 63 into the spiral around the building itself, not
    // around its work centre.
    const std::size_t i = static_cast<std::size_t>(first >> 26);
    std::optional<grid::Pos> found;
    if (i < s.size())
        if (const auto t = offset_cell(w.grid, b.pos, s[i].dx, s[i].dy)) {
            std::uint8_t& res = w.grid.resource[w.grid.index(*t)];
            const std::uint8_t amount = res & 0x0F;
            // The top two bits give 0 to 3, so the amount sets the chance: 1 is found in one of
            // four cases, 2 in two, 3 in three, and 4 or more every time. Ore of another kind on
            // the cell is a miss.
            if ((res >> 4) == p.search.value && (second >> 30) < amount) {
                res = amount <= 1 ? 0 : static_cast<std::uint8_t>(res - 1);
                found = *t;
            }
        }
    // The log is a sliding window: the oldest run drops out at the front and this one takes the
    // last place, misses included.
    std::shift_left(b.mine_log.begin(), b.mine_log.end(), 1);
    b.mine_log.back() = found ? FIND : 0;
    return found;
}

std::optional<std::optional<grid::Pos>> find_target(World& w, std::size_t building, std::uint8_t index,
                                                    const Program& p) {
    // Tested first because a mine shares the Resource code with fishing and would otherwise enter
    // the spiral search.
    if (is_mine_program(p)) return mine_run(w, building, p);
    switch (p.search.code) {
        case Search::Object:
        case Search::Plant:
        case Search::Stone:
        case Search::Resource:
        case Search::Water:
            if (const auto t = search_target(w, building, index, p)) return std::optional<grid::Pos>(*t);
            return std::nullopt;
        case Search::Hunt:
        case Search::Carcass:
            if (const auto t = search_animal(w, w.buildings[building], p))
                return std::optional<grid::Pos>(*t);
            return std::nullopt;
        default:
            // An outer value without a target inside lets the program start, while the empty
            // results above skip it.
            return std::optional<grid::Pos>();
    }
}

bool choose_product(World& w, std::size_t building) {
    Building& b = w.buildings[building];
    const bool weapons = w.rules->weapon_smith_kind && b.kind == *w.rules->weapon_smith_kind;
    const std::span<const std::uint8_t> list =
        weapons ? w.rules->weapons_of(b.race) : w.rules->tools_of(b.race);
    if (b.player >= w.players.size()) return false;
    Orders& orders = w.players[b.player].orders;
    std::vector<std::uint8_t>& counts = weapons ? orders.weapons : orders.tools;
    const std::size_t len = list.size();
    for (std::size_t k = 1; k <= len; ++k) {
        // The round starts behind the product made last and ends with it, so standing orders take
        // turns. With four products and the cursor at 2 the order is 3, 0, 1, 2. An empty list
        // skips the loop, so the remainder is never taken by zero.
        const std::size_t j = (b.product_cursor + k) % len;
        if (j >= counts.size() || counts[j] == 0) continue;
        if (counts[j] != ORDER_ENDLESS) --counts[j];
        b.product_cursor = static_cast<std::uint8_t>(j);
        b.product = list[j];
        return true;
    }
    if (!weapons || !orders.auto_) return false;
    if (len > 0) {
        const std::uint64_t total = std::accumulate(orders.made.begin(), orders.made.end(), std::uint64_t{0});
        std::optional<std::size_t> chosen;
        // Without orders, an automatic weapon smith takes the first of three weapons that is not
        // above its share. With made counts of 3, 1, 0, 0 and ratios 50, 30, 20, the first fails
        // as 3 > 2 and the second is chosen as 1 <= 1. The fourth is used only if none of them
        // qualifies.
        for (std::size_t k = 0; k < 3 && k < len && !chosen; ++k)
            if (orders.ratio[k] != 0 && orders.made[k] <= total * orders.ratio[k] / 100) chosen = k;
        if (!chosen && len == 4 && orders.ratio[3] != 0) chosen = 3;
        if (chosen) {
            ++orders.made[*chosen];
            b.product = list[*chosen];
            return true;
        }
    }
    // When no share selects a weapon, the smith goes on with the product it had, and stops only if
    // there was none.
    return b.product.has_value();
}

}  // namespace work

// ---- cells and targets ----

bool World::near_land(std::uint16_t x, std::uint16_t y) const {
    // Looks for an unblocked cell up to two steps away, through the neighbours of blocked
    // neighbours. The visitor cannot end the iteration early, so found turns the remaining calls
    // into quick returns.
    bool found = false;
    grid.for_each_neighbour({x, y}, [&](grid::Dir, grid::Pos n) {
        if (found) return;
        if (!blocked[grid.index(n)]) {
            found = true;
            return;
        }
        grid.for_each_neighbour(n, [&](grid::Dir, grid::Pos m) { found = found || !blocked[grid.index(m)]; });
    });
    return found;
}

// Tests the cell alone; claims, ownership and the standing place are checked by acceptable. The
// planting step calls it again on arrival. A position off the map is refused before any array is
// read.
bool World::matches(std::uint8_t code, std::uint8_t value, std::uint16_t x, std::uint16_t y) const {
    if (!grid.contains(x, y)) return false;
    const std::size_t i = grid.index(x, y);
    const std::uint8_t object = grid.object[i];
    const auto& cls = rules->object_classes[object];
    const std::uint8_t ground = grid.ground[i];
    switch (code) {
        case Search::Object:
            return growth[i] == 0 && cls && cls->crop && cls->crop_kind == value && !is_cut(x, y);
        case Search::Plant: {
            // Crop value 6 needs dark ground of type 9 or higher outside the unusable types; the
            // other values need meadow ground.
            if (value == 6) {
                if (ground < 9 || !dark[i] || is_unusable_land(ground)) return false;
            } else if (!meadow_ground(ground)) {
                return false;
            }
            if (blocked[i] || object != 0 || footprint[i]) return false;
            const Crop* crop = rules->crop(value);
            bool clear = true;
            grid.for_each_neighbour({x, y}, [&](grid::Dir, grid::Pos n) {
                const std::size_t j = grid.index(n);
                // A footprint on a neighbouring cell always rules the place out, an object there
                // only if the crop asks for free neighbours.
                if (footprint[j] || (crop && crop->free_neighbours && grid.object[j] != 0)) clear = false;
            });
            return clear;
        }
        case Search::Stone:
            return cls && cls->stone;
        case Search::Resource: {
            const std::uint8_t r = grid.resource[i];
            if ((r & 0x0F) == 0 || (r >> 4) != value) return false;
            // For value 0 the cell must also be of a ground type below 8 and close to an unblocked
            // cell; other resources need only the right kind and some amount.
            return value > 0 || (ground < 8 && near_land(x, y));
        }
        case Search::Workshop:
        case Search::Hunt:
        case Search::Carcass:
        case Search::None:
            return false;
        default:  // Water, and every code above the known ones
            return ground >= 96 && ground <= 99 && near_land(x, y);
    }
}

// ---- work areas ----

grid::Pos World::default_work_center(const Building& b) const {
    // Falls back to the building's own position if the rule has no offset or the offset leads off
    // the map, so the result can be used as a grid cell.
    const BuildingRule* rule = rules->building(b.race, b.kind);
    if (rule && rule->work_offset)
        if (const auto c = offset_cell(grid, b.pos, rule->work_offset->dx, rule->work_offset->dy)) return *c;
    return b.pos;
}

grid::Pos World::work_center_of(const Building& b) const {
    return b.work_center.value_or(default_work_center(b));
}

std::optional<std::pair<grid::Pos, std::int32_t>> World::work_area(const Building& b) const {
    const BuildingRule* rule = rules->building(b.race, b.kind);
    // A radius of 0 means the building has no area to move or show. The radius returned is the
    // rule's own, without the minimum and the additions the searches apply.
    if (!rule || rule->work_radius <= 0) return std::nullopt;
    return std::pair(work_center_of(b), rule->work_radius);
}

std::expected<grid::Pos, CommandError> World::work_area_target(std::uint32_t id, std::uint16_t x,
                                                               std::uint16_t y) const {
    using namespace command_error;
    const Building* b = building(id);
    if (!b) return std::unexpected(CommandError{NoSuchBuilding{id}});
    if (!work_area(*b)) return std::unexpected(CommandError{NoWorkArea{id}});
    const grid::Pos asked{x, y};
    std::optional<grid::Pos> candidate;
    // The first cell in spiral order that has an owner becomes the candidate, whoever owns it. If
    // that is foreign land the request fails below; the search does not go on to a later cell.
    for (const spiral::Step& step : spiral_in_force()) {
        if (work::d2(step.dx, step.dy) > SNAP_RADIUS * SNAP_RADIUS) continue;
        const auto c = offset_cell(grid, asked, step.dx, step.dy);
        if (c && territory[grid.index(*c)] != NOBODY) {
            candidate = c;
            break;
        }
    }
    if (!candidate) return std::unexpected(CommandError{OffTerritory{asked}});
    if (grid::distance(b->pos, *candidate) >= AREA_REACH) return std::unexpected(CommandError{TooFar{asked}});
    const grid::Pos from = default_work_center(*b);
    // The owner of the default centre's cell is the measure, for the candidate as well as for the
    // connection between them.
    const std::uint8_t owner = territory[grid.index(from)];
    if (territory[grid.index(*candidate)] != owner) return std::unexpected(CommandError{OffTerritory{asked}});
    // Connected to the default centre over the owner's land.
    std::vector<bool> seen_cells(grid.cells(), false);
    std::vector<grid::Pos> todo{from};
    seen_cells[grid.index(from)] = true;
    while (!todo.empty()) {
        const grid::Pos c = todo.back();
        todo.pop_back();
        if (c == *candidate) return *candidate;
        grid.for_each_neighbour(c, [&](grid::Dir, grid::Pos n) {
            const std::size_t j = grid.index(n);
            if (seen_cells[j] || territory[j] != owner) return;
            // Cells are marked when they are added, so each enters the list once and the fill ends
            // after the owner's connected land at the latest.
            seen_cells[j] = true;
            todo.push_back(n);
        });
    }
    return std::unexpected(CommandError{OffTerritory{asked}});
}

std::expected<void, CommandError> World::set_work_area(std::uint32_t id, std::uint16_t x, std::uint16_t y) {
    const auto c = work_area_target(id, x, y);
    if (!c) return std::unexpected(c.error());
    Building& b = *building(id);
    b.work_center = *c;
    // The cursors are indices into the spiral around the old centre, so they mean nothing for the
    // new one. The empty flag is cleared too, so the first vain round there stays silent.
    b.search_cursor = {};
    b.search_empty = false;
    return {};
}

std::vector<std::tuple<std::uint64_t, grid::Pos, std::uint64_t>> World::work_area_marks(
    std::uint32_t id) const {
    std::vector<std::tuple<std::uint64_t, grid::Pos, std::uint64_t>> out;
    const Building* b = building(id);
    if (!b) return out;
    const auto area = work_area(*b);
    if (!area) return out;
    const auto [centre, r] = *area;
    const std::vector<std::uint32_t> sector = sectors();
    const std::uint32_t home = sector[grid.index(default_work_center(*b))];
    const std::span<const spiral::Step> s = spiral_in_force();
    // Small areas get three rings, larger ones four. Radius 10 gives rings at 2, 5, 7 and 10, the
    // last one always at the full radius.
    const std::uint64_t rings = r <= 5 ? 3 : 4;
    std::int64_t previous = -1;
    for (std::uint64_t k = 0; k < rings; ++k) {
        const std::int64_t big_r =
            std::int64_t{r} * static_cast<std::int64_t>(k + 1) / static_cast<std::int64_t>(rings);
        // With small radii the division can repeat a value: radius 1 gives 0, 0, 1, and the second
        // 0 is skipped.
        if (big_r <= previous) continue;
        previous = big_r;
        // A ring covers the entries beyond radius big_r - 1 up to big_r: for 5, squared distances
        // from 17 to 25. Taking them as one index range relies on the spiral being ordered by
        // distance.
        const std::int64_t inner = big_r == 0 ? 0 : (big_r - 1) * (big_r - 1);
        std::size_t first = 0;
        while (first < s.size() && work::d2(s[first].dx, s[first].dy) <= inner)
            ++first;
        const std::size_t end =
            std::min(work::spiral_entries(*this, static_cast<std::uint32_t>(big_r)), s.size());
        for (std::size_t i = first; i < end; ++i) {
            const auto c = offset_cell(grid, centre, s[i].dx, s[i].dy);
            // Only cells in the sector of the default centre are marked, and none if that centre
            // has no sector. Ring numbers are kept even if a ring was skipped, and the ring count
            // goes along with each mark.
            if (c && sector[grid.index(*c)] == home && home != NO_SECTOR) out.emplace_back(k, *c, rings);
        }
    }
    return out;
}

}  // namespace qx::sim
