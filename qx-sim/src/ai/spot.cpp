// Where a computer player puts a new building: every other cell of its land, scored by the distance from
// home, the levelling work, and what the building's workers will find around it.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "ai/ai_parts.hpp"
#include "ai/land_scan.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

constexpr std::size_t ORE_CELLS = 64;
constexpr std::int64_t MINE_ORE = 11;
constexpr std::uint32_t FORT_REACH = 14;
constexpr std::int64_t FORT_CELLS = 11;
constexpr std::uint32_t TARGETS_COUNTED = 40;
constexpr std::uint32_t PLANTING_CELLS = 8;
constexpr std::uint32_t OTHER_TARGETS = 3;
// Work targets listed once per search at most; more are counted cell by cell.
constexpr std::size_t LISTED_MOST = 256;

bool ground_allowed(std::uint8_t g, bool dark_land, std::uint8_t race, bool mountain) {
    if (mountain) return g == 17 || (g >= 32 && g <= 47);
    if (g == 21) return false;
    if (race == ai::DARK_RACE) {
        const std::uint8_t cls = g & 0xF0;
        return dark_land && (cls == 16 || cls == 64 || cls == 144 || g == 48);
    }
    return ((ai::ground_mask(race) >> (g >> 4)) & 1u) != 0;
}

// The searches of the rule's programs that look at the land, a harvest dropped where its planting is
// listed, without repeats in a row.
std::vector<Search> land_searches(const BuildingRule& rule) {
    std::vector<Search> all;
    for (const Program& p : rule.work_programs)
        if (p.search.code >= Search::Object && p.search.code <= Search::Hunt) all.push_back(p.search);
    std::vector<Search> out;
    for (const Search& s : all) {
        const bool planted =
            s.code == Search::Object && std::any_of(all.begin(), all.end(), [&](const Search& t) {
                return t.code == Search::Plant && t.value == s.value;
            });
        if (planted) continue;
        if (!out.empty() && out.back() == s) continue;
        out.push_back(s);
    }
    return out;
}

// The ore a mine's programs dig: the first non-empty resource program with a kind.
std::optional<std::uint8_t> mined_ore(const BuildingRule& rule) {
    for (const Program& p : rule.work_programs)
        if (p.search.code == Search::Resource && p.search.value != 0 && !p.steps.empty())
            return p.search.value;
    return std::nullopt;
}

// The cells each of the work searches counts, gathered once over the land box widened by the work area: a
// place's count is then the listed cells in its area, the number `ai_targets` gives. Long lists (a forest)
// are counted the plain way.
struct WorkTargets {
    std::vector<std::optional<std::vector<grid::Pos>>> listed;

    // None when too short a list rules every place out at once.
    static std::optional<WorkTargets> gather(const World& w, std::uint8_t p, const LandBox& box,
                                             const BuildingRule& rule, const std::vector<Search>& searches) {
        WorkTargets out;
        out.listed.resize(searches.size());
        const std::int64_t r = rule.work_radius;
        const grid::Offset o = rule.work_offset.value_or(grid::Offset{0, 0});
        const std::int64_t wx = r + std::abs(std::int64_t{o.dx}), wy = r + std::abs(std::int64_t{o.dy});
        const std::int64_t x0 = std::max<std::int64_t>(std::int64_t{box.x0} - wx, 0);
        const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{box.x1} + wx, w.grid.size - 1);
        const std::int64_t y0 = std::max<std::int64_t>(std::int64_t{box.y0} - wy, 0);
        const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{box.y1} + wy, w.grid.size - 1);
        for (std::size_t k = 0; k < searches.size(); ++k) {
            const Search& search = searches[k];
            if (search.code == Search::Hunt) continue;
            const bool fish = search.code == Search::Resource && search.value == 0;
            std::vector<grid::Pos> cells;
            bool long_list = false;
            for (std::int64_t y = y0; y <= y1 && !long_list; ++y)
                for (std::int64_t x = x0; x <= x1; ++x) {
                    const auto cx = static_cast<std::uint16_t>(x), cy = static_cast<std::uint16_t>(y);
                    const std::size_t i = w.grid.index(cx, cy);
                    if (w.territory[i] != p && !(fish && w.territory[i] == NOBODY && w.grid.ground[i] < 9))
                        continue;
                    if (!w.matches(search.code, search.value, cx, cy)) continue;
                    cells.push_back({cx, cy});
                    if (cells.size() > LISTED_MOST) {
                        long_list = true;
                        break;
                    }
                }
            if (long_list) continue;
            const std::size_t least = search.code == Search::Plant ? PLANTING_CELLS : OTHER_TARGETS;
            if (cells.size() < least) return std::nullopt;
            out.listed[k] = std::move(cells);
        }
        return out;
    }

    // The targets of search k around the centre, at most TARGETS_COUNTED.
    std::int64_t count(const World& w, std::uint8_t p, const std::vector<Search>& searches, std::size_t k,
                       grid::Pos centre, std::int32_t radius) const {
        if (k >= listed.size() || !listed[k])
            return w.ai_targets(p, centre, radius, searches[k], TARGETS_COUNTED);
        std::uint32_t found = 0;
        for (const grid::Pos q : *listed[k]) {
            const std::int64_t dx = std::int64_t{q.x} - centre.x, dy = std::int64_t{q.y} - centre.y;
            if (std::abs(dx) >= radius || std::abs(dy) >= radius) continue;
            if (grid::distance(centre, q) >= static_cast<std::uint32_t>(radius)) continue;
            if (++found >= TARGETS_COUNTED) break;
        }
        return found;
    }
};

// The cells of the land box a footprint may cover, and whether a place's material cells can be supplied.
struct Footing {
    LandBox box;
    std::size_t width = 0;
    std::vector<bool> allowed;
    // Spots where a site of the kind was given up for a reason that still holds.
    std::vector<grid::Pos> given_up;

    std::optional<std::size_t> local(grid::Pos c) const {
        if (c.x < box.x0 || c.x > box.x1 || c.y < box.y0 || c.y > box.y1) return std::nullopt;
        return (std::size_t{c.y} - box.y0) * width + (std::size_t{c.x} - box.x0);
    }

    static Footing gather(const World& w, std::uint8_t p, std::uint8_t kind, const LandBox& box,
                          const BuildingRule& rule, const ai::OnFoot& on_foot) {
        const std::uint8_t race = w.players[p].race;
        Footing f;
        f.box = box;
        f.width = std::size_t{box.x1} - box.x0 + 1;
        const std::size_t h = std::size_t{box.y1} - box.y0 + 1;
        f.allowed.assign(f.width * h, false);
        for (std::uint16_t y = box.y0; y <= box.y1; ++y)
            for (std::uint16_t x = box.x0; x <= box.x1; ++x) {
                const std::size_t i = w.grid.index(x, y);
                if (w.territory[i] != p || w.blocked[i] || w.footprint[i] || w.no_build[i] != 0) continue;
                if (!ground_allowed(w.grid.ground[i], w.dark[i], race, rule.mountain)) continue;
                f.allowed[*f.local({x, y})] = true;
            }
        // Only land the carriers and builders reach on foot from home: they keep to the player's land, and a
        // strip of it closed by trees or buildings stops them as well as a strip of foreign land would.
        if (on_foot.known())
            for (std::uint16_t y = box.y0; y <= box.y1; ++y)
                for (std::uint16_t x = box.x0; x <= box.x1; ++x)
                    if (const std::size_t k = *f.local({x, y}); f.allowed[k])
                        f.allowed[k] = on_foot.serves(w, w.grid.index(x, y));
        for (const grid::Pos c : w.levelling_points())
            if (const auto i = f.local(c)) f.allowed[*i] = false;
        for (const Stack& s : w.stacks)
            if (const auto i = f.local(s.pos)) f.allowed[*i] = false;
        if (p < w.ai_players.size())
            for (const GivenUp& g : w.ai_players[p].given_up)
                if (g.kind == kind && f.local(g.pos) && ai::still_given_up(w, p, g))
                    f.given_up.push_back(g.pos);
        return f;
    }

    // Every cell of the footprint at the cell is allowed.
    bool fits(const BuildingRule& rule, std::uint32_t x, std::uint32_t y) const {
        return std::all_of(rule.footprint.begin(), rule.footprint.end(), [&](grid::Offset o) {
            const std::int64_t fx = std::int64_t{x} + o.dx, fy = std::int64_t{y} + o.dy;
            if (fx < box.x0 || fx > box.x1 || fy < box.y0 || fy > box.y1) return false;
            return bool{allowed[*local({static_cast<std::uint16_t>(fx), static_cast<std::uint16_t>(fy)})]};
        });
    }

    bool refused(grid::Pos c) const {
        return std::find(given_up.begin(), given_up.end(), c) != given_up.end();
    }
};

// Every cell the material of a site at the place goes to can be supplied: what giving a site up looks for,
// so that no site is placed that would be given up at once.
bool supplied(const World& w, const ai::SupplyShape& shape, const ai::SupplyReach& reach, grid::Pos c) {
    const ai::SupplyCells cells = ai::site_supply_cells(w, shape, c, {true, true, true});
    return std::all_of(cells.begin(), cells.end(), [&](std::size_t i) { return reach.supplies(i); });
}

// The ore of the cell when it is of that kind, else 0; 0 off the map.
std::int64_t ore_at(const World& w, std::int64_t x, std::int64_t y, std::uint8_t kind_of_ore) {
    if (!w.grid.contains(x, y)) return 0;
    const std::uint8_t r =
        w.grid.resource[w.grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y))];
    return (r >> 4) == kind_of_ore ? (r & 0x0F) : 0;
}

// Where a fort should lean: the ore of the first waiting build-order kind that mines and the nearest unowned
// cell holding it, or towards the nearest stone out of the carriers' reach for a waiting stonecutter.
struct FortGoal {
    std::optional<std::uint8_t> ore;
    std::optional<grid::Pos> goal;
};

FortGoal fort_goal(const World& w, std::uint8_t p, grid::Pos home) {
    FortGoal out;
    if (p >= w.ai_players.size()) return out;
    const std::uint8_t race = w.players[p].race;
    const AiPlayer& a = w.ai_players[p];
    for (const ai::BuildRow& row : ai::BUILD_ORDER) {
        const auto k = w.building_kind_named(row.name);
        if (!k ||
            std::none_of(a.waiting.begin(), a.waiting.end(), [&](const auto& e) { return e.first == *k; }))
            continue;
        const BuildingRule* wanted = w.rules->building(race, *k);
        if (!wanted) continue;
        if (const auto wanted_ore = mined_ore(*wanted)) {
            out.ore = wanted_ore;
            out.goal = w.ai_ore_goal(*wanted_ore, home);
            break;
        }
        // A stonecutter that found no place: towards the nearest stone out of its carriers' reach.
        const std::vector<Search> wanted_searches = land_searches(*wanted);
        if (std::any_of(wanted_searches.begin(), wanted_searches.end(),
                        [](const Search& s) { return s.code == Search::Stone; })) {
            out.goal = w.ai_stone_goal(p, home);
            if (out.goal) break;
        }
    }
    return out;
}

// What a fort would claim within its reach: the open land cells not yet the player's and the ore under them.
// Per-row running sums over the box widened by the reach let each place add up one run of cells per row of
// its hexagon, instead of every cell.
class FortClaims {
  public:
    FortClaims(const World& w, std::uint8_t p, const LandBox& box, std::optional<std::uint8_t> ore) {
        rx0_ = std::max<std::int64_t>(std::int64_t{box.x0} - REACH, 0);
        rx1_ = std::min<std::int64_t>(std::int64_t{box.x1} + REACH, w.grid.size - 1);
        ry0_ = std::max<std::int64_t>(std::int64_t{box.y0} - REACH, 0);
        ry1_ = std::min<std::int64_t>(std::int64_t{box.y1} + REACH, w.grid.size - 1);
        row_width_ = static_cast<std::size_t>(rx1_ - rx0_ + 2);
        const auto rows = static_cast<std::size_t>(ry1_ - ry0_ + 1);
        open_sum_.assign(rows * row_width_, 0);
        ore_sum_.assign(rows * row_width_, 0);
        for (std::int64_t y = ry0_; y <= ry1_; ++y) {
            const std::size_t base = static_cast<std::size_t>(y - ry0_) * row_width_;
            for (std::int64_t x = rx0_; x <= rx1_; ++x) {
                const std::size_t at = base + static_cast<std::size_t>(x - rx0_);
                const std::size_t i =
                    w.grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
                const bool theirs = w.territory[i] != p;
                open_sum_[at + 1] = open_sum_[at] + (theirs && w.grid.ground[i] > 8 ? 1 : 0);
                ore_sum_[at + 1] = ore_sum_[at] + (theirs && ore ? ore_at(w, x, y, *ore) : 0);
            }
        }
        for (std::int64_t dy = -REACH; dy <= REACH; ++dy) {
            std::int64_t lo = REACH + 1, hi = -REACH - 1;
            for (std::int64_t dx = -REACH; dx <= REACH; ++dx)
                if (grid::distance(FORT_REACH, FORT_REACH, static_cast<std::uint16_t>(REACH + dx),
                                   static_cast<std::uint16_t>(REACH + dy)) <= FORT_REACH) {
                    lo = std::min(lo, dx);
                    hi = std::max(hi, dx);
                }
            span_[static_cast<std::size_t>(dy + REACH)] = {lo, hi};
        }
    }

    // The open cells and the foreign ore a fort at the cell would claim.
    std::pair<std::int64_t, std::int64_t> at(grid::Pos c) const {
        std::int64_t open = 0, ore_found = 0;
        for (std::int64_t dy = -REACH; dy <= REACH; ++dy) {
            const std::int64_t y = std::int64_t{c.y} + dy;
            if (y < ry0_ || y > ry1_) continue;
            const auto [lo, hi] = span_[static_cast<std::size_t>(dy + REACH)];
            const std::int64_t x0 = std::max(std::int64_t{c.x} + lo, rx0_);
            const std::int64_t x1 = std::min(std::int64_t{c.x} + hi, rx1_);
            if (x0 > x1) continue;
            const std::size_t base = static_cast<std::size_t>(y - ry0_) * row_width_;
            const std::size_t a = base + static_cast<std::size_t>(x0 - rx0_);
            const std::size_t b = base + static_cast<std::size_t>(x1 - rx0_) + 1;
            open += open_sum_[b] - open_sum_[a];
            ore_found += ore_sum_[b] - ore_sum_[a];
        }
        return {open, ore_found};
    }

  private:
    static constexpr std::int64_t REACH = FORT_REACH;
    std::int64_t rx0_ = 0, rx1_ = 0, ry0_ = 0, ry1_ = 0;
    std::size_t row_width_ = 0;
    std::vector<std::int64_t> open_sum_, ore_sum_;
    // Per row offset of the hexagon, the first and last column offsets within reach.
    std::array<std::pair<std::int64_t, std::int64_t>, 2 * FORT_REACH + 1> span_{};
};

// What the workers of a building at the place would find, added to the score; none when they would find too
// little.
std::optional<std::int64_t> work_score(const World& w, std::uint8_t p, const BuildingRule& rule,
                                       const std::vector<Search>& searches, const WorkTargets& targets,
                                       grid::Pos c) {
    grid::Pos centre = c;
    if (rule.work_offset) {
        const std::int64_t cx = std::int64_t{c.x} + rule.work_offset->dx;
        const std::int64_t cy = std::int64_t{c.y} + rule.work_offset->dy;
        if (w.grid.contains(cx, cy))
            centre = {static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
    }
    const std::int32_t radius = rule.work_radius;
    std::int64_t score = 0;
    for (std::size_t k = 0; k < searches.size(); ++k) {
        const Search& s = searches[k];
        if (s.code == Search::Plant) {
            const std::int64_t n = targets.count(w, p, searches, k, centre, radius);
            score += 3 * n;
            if (n < PLANTING_CELLS) return std::nullopt;
        } else if (s.code == Search::Hunt) {
            const std::int64_t n = std::count_if(w.animals.begin(), w.animals.end(), [&](const Animal& a) {
                return std::holds_alternative<animal_state::Roam>(a.state) &&
                       grid::distance(a.pos, centre) < static_cast<std::uint32_t>(radius);
            });
            score += 10 * n;
            if (n < 1) return std::nullopt;
        } else {
            const std::int64_t n = targets.count(w, p, searches, k, centre, radius);
            score += 8 * n;
            if (n < OTHER_TARGETS) return std::nullopt;
        }
    }
    return score;
}

}  // namespace

std::optional<grid::Pos> World::ai_find_spot(std::uint8_t p, std::uint8_t kind) const {
    if (p >= players.size() || water_variants(kind)) return std::nullopt;
    const std::uint8_t race = players[p].race;
    const BuildingRule* rule = rules->building(race, kind);
    if (!rule) return std::nullopt;
    const auto box = land_box(p);
    if (!box) return std::nullopt;

    const std::vector<Search> searches = land_searches(*rule);
    const std::optional<std::uint8_t> ore = mined_ore(*rule);
    const bool fort = ai_fort_kind(race, kind);
    const bool works = !ore && !fort && rule->work_radius >= 1 && !searches.empty();
    WorkTargets targets;
    if (works) {
        auto gathered = WorkTargets::gather(*this, p, *box, *rule, searches);
        if (!gathered) return std::nullopt;
        targets = std::move(*gathered);
    }
    const grid::Pos home = ai_home(p);
    const ai::SupplyReach reach(*this, p, ai::OnFoot::from_home(*this, p));
    const std::optional<ai::SupplyShape> shape = ai::supply_shape(*this, race, kind);
    if (!shape) return std::nullopt;
    const Footing footing = Footing::gather(*this, p, kind, *box, *rule, reach.on_foot());

    const bool plants = std::any_of(searches.begin(), searches.end(),
                                    [](const Search& s) { return s.code == Search::Plant; });
    std::vector<grid::Pos> woodcutters;
    if (const auto woodcutter = building_kind_named("BUILDING_WOODCUTTERHUT");
        woodcutter && kind != *woodcutter && plants && rule->work_radius >= 1)
        for (const Building& b : buildings)
            if (b.player == p && b.kind == *woodcutter) woodcutters.push_back(b.pos);

    const FortGoal goal = fort ? fort_goal(*this, p, home) : FortGoal{};
    const std::optional<FortClaims> claims =
        fort ? std::optional<FortClaims>{std::in_place, *this, p, *box, goal.ore} : std::nullopt;
    const std::span<const spiral::Step> steps = spiral_in_force();

    std::optional<grid::Pos> best;
    std::int64_t best_score = std::numeric_limits<std::int64_t>::min();
    for (std::uint32_t y = box->y0; y <= box->y1; ++y) {
        for (std::uint32_t x = box->x0 + ((y >> 1) & 1u); x <= box->x1; x += 2) {
            const grid::Pos c{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
            if (!footing.fits(*rule, x, y) || !supplied(*this, *shape, reach, c) || footing.refused(c))
                continue;
            const std::int64_t effort = leveling_effort(rule->levelling, c.x, c.y);
            std::int64_t score = -(2 * std::int64_t{grid::distance(c, home)} + effort / 8);
            if (ore) {
                std::int64_t sum = 0;
                for (std::size_t k = 0; k < ORE_CELLS && k < steps.size(); ++k)
                    sum += ore_at(*this, std::int64_t{x} + steps[k].dx, std::int64_t{y} + steps[k].dy, *ore);
                if (sum <= MINE_ORE) continue;
                score += 4 * sum;
            } else if (fort) {
                const auto [open, foreign_ore] = claims->at(c);
                if (open <= FORT_CELLS) continue;
                score += 4 * open + 3 * std::int64_t{grid::distance(c, home)} + 2 * foreign_ore;
                if (goal.goal) score -= 6 * std::int64_t{grid::distance(c, *goal.goal)};
            } else if (rule->work_radius >= 1 && !searches.empty()) {
                const auto found = work_score(*this, p, *rule, searches, targets, c);
                if (!found) continue;
                score += *found;
                if (!woodcutters.empty()) {
                    std::uint32_t nearest = std::numeric_limits<std::uint32_t>::max();
                    for (const grid::Pos wc : woodcutters)
                        nearest = std::min(nearest, grid::distance(c, wc));
                    score -= 4 * std::int64_t{nearest};
                }
            }
            if (!best || score > best_score) {
                best = c;
                best_score = score;
            }
        }
    }
    return best;
}

}  // namespace qx::sim
