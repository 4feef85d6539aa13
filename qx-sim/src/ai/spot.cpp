// Where a computer player puts a new building: every other cell of its land, scored by the distance from
// home, the levelling work, and what the building's workers will find around it.

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

#include "ai/ai_parts.hpp"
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

    // The cells each of the work searches counts, gathered once over the land box widened by the work area:
    // a place's count is then the listed cells in its area, the number `ai_targets` gives. Long lists (a
    // forest) are counted the plain way; too short a list rules every place out at once.
    const bool works = !ore && !fort && rule->work_radius >= 1 && !searches.empty();
    std::vector<std::optional<std::vector<grid::Pos>>> listed(searches.size());
    if (works) {
        const std::int64_t r = rule->work_radius;
        const grid::Offset o = rule->work_offset.value_or(grid::Offset{0, 0});
        const std::int64_t wx = r + std::abs(std::int64_t{o.dx}), wy = r + std::abs(std::int64_t{o.dy});
        const std::int64_t x0 = std::max<std::int64_t>(std::int64_t{box->x0} - wx, 0);
        const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{box->x1} + wx, grid.size - 1);
        const std::int64_t y0 = std::max<std::int64_t>(std::int64_t{box->y0} - wy, 0);
        const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{box->y1} + wy, grid.size - 1);
        for (std::size_t k = 0; k < searches.size(); ++k) {
            const Search& search = searches[k];
            if (search.code == Search::Hunt) continue;
            const bool fish = search.code == Search::Resource && search.value == 0;
            std::vector<grid::Pos> cells;
            bool long_list = false;
            for (std::int64_t y = y0; y <= y1 && !long_list; ++y)
                for (std::int64_t x = x0; x <= x1; ++x) {
                    const auto cx = static_cast<std::uint16_t>(x), cy = static_cast<std::uint16_t>(y);
                    const std::size_t i = grid.index(cx, cy);
                    if (territory[i] != p && !(fish && territory[i] == NOBODY && grid.ground[i] < 9))
                        continue;
                    if (!matches(search.code, search.value, cx, cy)) continue;
                    cells.push_back({cx, cy});
                    if (cells.size() > LISTED_MOST) {
                        long_list = true;
                        break;
                    }
                }
            if (long_list) continue;
            const std::size_t least = search.code == Search::Plant ? PLANTING_CELLS : OTHER_TARGETS;
            if (cells.size() < least) return std::nullopt;
            listed[k] = std::move(cells);
        }
    }
    // Cells of the box a footprint may cover.
    const std::size_t w = std::size_t{box->x1} - box->x0 + 1;
    const std::size_t h = std::size_t{box->y1} - box->y0 + 1;
    std::vector<bool> allowed(w * h, false);
    const auto local = [&](grid::Pos c) -> std::optional<std::size_t> {
        if (c.x < box->x0 || c.x > box->x1 || c.y < box->y0 || c.y > box->y1) return std::nullopt;
        return (std::size_t{c.y} - box->y0) * w + (std::size_t{c.x} - box->x0);
    };
    for (std::uint16_t y = box->y0; y <= box->y1; ++y)
        for (std::uint16_t x = box->x0; x <= box->x1; ++x) {
            const std::size_t i = grid.index(x, y);
            if (territory[i] != p || blocked[i] || footprint[i] || no_build[i] != 0) continue;
            if (!ground_allowed(grid.ground[i], dark[i], race, rule->mountain)) continue;
            allowed[*local({x, y})] = true;
        }
    // Only land joined to home, the site's material cell included: the carriers, who keep to the player's
    // land, could not supply a site elsewhere.
    const grid::Pos home = ai_home(p);
    const std::optional<std::uint32_t> home_piece = ai_land_piece(p, home);
    const std::vector<std::uint32_t>& sectors = sectors_now();
    const auto linked = [&](std::size_t i) { return sectors[i] == home_piece; };
    if (home_piece)
        for (std::uint16_t y = box->y0; y <= box->y1; ++y)
            for (std::uint16_t x = box->x0; x <= box->x1; ++x)
                if (!linked(grid.index(x, y))) allowed[*local({x, y})] = false;
    const grid::Offset material = rule->material_offset.value_or(grid::Offset{0, 2});
    const auto supplied = [&](grid::Pos c) {
        const std::int64_t mx = std::int64_t{c.x} + material.dx, my = std::int64_t{c.y} + material.dy;
        if (!grid.contains(mx, my)) return true;
        const std::size_t i = grid.index(static_cast<std::uint16_t>(mx), static_cast<std::uint16_t>(my));
        return home_piece ? linked(i) : territory[i] == p;
    };
    for (const grid::Pos c : levelling_points())
        if (const auto i = local(c)) allowed[*i] = false;
    for (const Stack& s : stacks)
        if (const auto i = local(s.pos)) allowed[*i] = false;

    const bool plants = std::any_of(searches.begin(), searches.end(),
                                    [](const Search& s) { return s.code == Search::Plant; });

    std::vector<grid::Pos> woodcutters;
    if (const auto woodcutter = building_kind_named("BUILDING_WOODCUTTERHUT");
        woodcutter && kind != *woodcutter && plants && rule->work_radius >= 1)
        for (const Building& b : buildings)
            if (b.player == p && b.kind == *woodcutter) woodcutters.push_back(b.pos);

    std::optional<std::uint8_t> fort_ore;
    std::optional<grid::Pos> goal;
    if (fort && p < ai_players.size()) {
        const AiPlayer& a = ai_players[p];
        for (const ai::BuildRow& row : ai::BUILD_ORDER) {
            const auto k = building_kind_named(row.name);
            if (!k || std::none_of(a.waiting.begin(), a.waiting.end(),
                                   [&](const auto& e) { return e.first == *k; }))
                continue;
            const BuildingRule* wanted = rules->building(race, *k);
            if (!wanted) continue;
            if (const auto wanted_ore = mined_ore(*wanted)) {
                fort_ore = wanted_ore;
                goal = ai_ore_goal(*wanted_ore, home);
                break;
            }
            // A stonecutter that found no place: towards the nearest stone out of its carriers' reach.
            const std::vector<Search> wanted_searches = land_searches(*wanted);
            if (std::any_of(wanted_searches.begin(), wanted_searches.end(),
                            [](const Search& s) { return s.code == Search::Stone; })) {
                goal = ai_stone_goal(p, home);
                if (goal) break;
            }
        }
    }

    const std::span<const spiral::Step> steps = spiral_in_force();
    const auto ore_at = [&](std::int64_t x, std::int64_t y, std::uint8_t kind_of_ore) -> std::int64_t {
        if (!grid.contains(x, y)) return 0;
        const std::uint8_t r =
            grid.resource[grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y))];
        return (r >> 4) == kind_of_ore ? (r & 0x0F) : 0;
    };

    const auto targets = [&](std::size_t k, grid::Pos centre, std::int32_t radius) -> std::int64_t {
        if (!listed[k]) return ai_targets(p, centre, radius, searches[k], TARGETS_COUNTED);
        std::uint32_t found = 0;
        for (const grid::Pos q : *listed[k]) {
            const std::int64_t dx = std::int64_t{q.x} - centre.x, dy = std::int64_t{q.y} - centre.y;
            if (std::abs(dx) >= radius || std::abs(dy) >= radius) continue;
            if (grid::distance(centre, q) >= static_cast<std::uint32_t>(radius)) continue;
            if (++found >= TARGETS_COUNTED) break;
        }
        return found;
    };

    // What a fort would claim within its reach: the open land cells not yet the player's and the ore under
    // them. Per-row running sums over the box widened by the reach let each place add up one run of cells per
    // row of its hexagon, instead of every cell.
    const std::int64_t reach = FORT_REACH;
    const std::int64_t rx0 = std::max<std::int64_t>(std::int64_t{box->x0} - reach, 0);
    const std::int64_t rx1 = std::min<std::int64_t>(std::int64_t{box->x1} + reach, grid.size - 1);
    const std::int64_t ry0 = std::max<std::int64_t>(std::int64_t{box->y0} - reach, 0);
    const std::int64_t ry1 = std::min<std::int64_t>(std::int64_t{box->y1} + reach, grid.size - 1);
    const auto row_width = static_cast<std::size_t>(rx1 - rx0 + 2);
    std::vector<std::int64_t> open_sum, ore_sum;
    // Per row offset of the hexagon, the first and last column offsets within reach.
    std::array<std::pair<std::int64_t, std::int64_t>, 2 * FORT_REACH + 1> span{};
    if (fort) {
        const auto rows = static_cast<std::size_t>(ry1 - ry0 + 1);
        open_sum.assign(rows * row_width, 0);
        ore_sum.assign(rows * row_width, 0);
        for (std::int64_t y = ry0; y <= ry1; ++y) {
            const std::size_t base = static_cast<std::size_t>(y - ry0) * row_width;
            for (std::int64_t x = rx0; x <= rx1; ++x) {
                const std::size_t at = base + static_cast<std::size_t>(x - rx0);
                const std::size_t i =
                    grid.index(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
                const bool theirs = territory[i] != p;
                open_sum[at + 1] = open_sum[at] + (theirs && grid.ground[i] > 8 ? 1 : 0);
                ore_sum[at + 1] = ore_sum[at] + (theirs && fort_ore ? ore_at(x, y, *fort_ore) : 0);
            }
        }
        for (std::int64_t dy = -reach; dy <= reach; ++dy) {
            std::int64_t lo = reach + 1, hi = -reach - 1;
            for (std::int64_t dx = -reach; dx <= reach; ++dx)
                if (grid::distance(FORT_REACH, FORT_REACH, static_cast<std::uint16_t>(reach + dx),
                                   static_cast<std::uint16_t>(reach + dy)) <= FORT_REACH) {
                    lo = std::min(lo, dx);
                    hi = std::max(hi, dx);
                }
            span[static_cast<std::size_t>(dy + reach)] = {lo, hi};
        }
    }
    const auto claims = [&](grid::Pos c) {
        std::int64_t open = 0, ore_found = 0;
        for (std::int64_t dy = -reach; dy <= reach; ++dy) {
            const std::int64_t y = std::int64_t{c.y} + dy;
            if (y < ry0 || y > ry1) continue;
            const auto [lo, hi] = span[static_cast<std::size_t>(dy + reach)];
            const std::int64_t x0 = std::max(std::int64_t{c.x} + lo, rx0);
            const std::int64_t x1 = std::min(std::int64_t{c.x} + hi, rx1);
            if (x0 > x1) continue;
            const std::size_t base = static_cast<std::size_t>(y - ry0) * row_width;
            const std::size_t a = base + static_cast<std::size_t>(x0 - rx0);
            const std::size_t b = base + static_cast<std::size_t>(x1 - rx0) + 1;
            open += open_sum[b] - open_sum[a];
            ore_found += ore_sum[b] - ore_sum[a];
        }
        return std::pair{open, ore_found};
    };

    std::optional<grid::Pos> best;
    std::int64_t best_score = std::numeric_limits<std::int64_t>::min();
    for (std::uint32_t y = box->y0; y <= box->y1; ++y) {
        for (std::uint32_t x = box->x0 + ((y >> 1) & 1u); x <= box->x1; x += 2) {
            const grid::Pos c{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
            const bool fits =
                std::all_of(rule->footprint.begin(), rule->footprint.end(), [&](grid::Offset o) {
                    const std::int64_t fx = std::int64_t{x} + o.dx, fy = std::int64_t{y} + o.dy;
                    if (fx < box->x0 || fx > box->x1 || fy < box->y0 || fy > box->y1) return false;
                    return bool{
                        allowed[*local({static_cast<std::uint16_t>(fx), static_cast<std::uint16_t>(fy)})]};
                });
            if (!fits || !supplied(c)) continue;
            const std::int64_t effort = leveling_effort(rule->levelling, c.x, c.y);
            std::int64_t score = -(2 * std::int64_t{grid::distance(c, home)} + effort / 8);
            if (ore) {
                std::int64_t sum = 0;
                for (std::size_t k = 0; k < ORE_CELLS && k < steps.size(); ++k)
                    sum += ore_at(std::int64_t{x} + steps[k].dx, std::int64_t{y} + steps[k].dy, *ore);
                if (sum <= MINE_ORE) continue;
                score += 4 * sum;
            } else if (fort) {
                const auto [open, foreign_ore] = claims(c);
                if (open <= FORT_CELLS) continue;
                score += 4 * open + 3 * std::int64_t{grid::distance(c, home)} + 2 * foreign_ore;
                if (goal) score -= 6 * std::int64_t{grid::distance(c, *goal)};
            } else if (rule->work_radius >= 1 && !searches.empty()) {
                grid::Pos centre = c;
                if (rule->work_offset) {
                    const std::int64_t cx = std::int64_t{x} + rule->work_offset->dx;
                    const std::int64_t cy = std::int64_t{y} + rule->work_offset->dy;
                    if (grid.contains(cx, cy))
                        centre = {static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
                }
                const std::int32_t radius = rule->work_radius;
                bool ok = true;
                for (std::size_t k = 0; k < searches.size(); ++k) {
                    const Search& s = searches[k];
                    if (s.code == Search::Plant) {
                        const std::int64_t n = targets(k, centre, radius);
                        if (n < PLANTING_CELLS) ok = false;
                        score += 3 * n;
                    } else if (s.code == Search::Hunt) {
                        const std::int64_t n =
                            std::count_if(animals.begin(), animals.end(), [&](const Animal& a) {
                                return std::holds_alternative<animal_state::Roam>(a.state) &&
                                       grid::distance(a.pos, centre) < static_cast<std::uint32_t>(radius);
                            });
                        if (n < 1) ok = false;
                        score += 10 * n;
                    } else {
                        const std::int64_t n = targets(k, centre, radius);
                        if (n < OTHER_TARGETS) ok = false;
                        score += 8 * n;
                    }
                    if (!ok) break;
                }
                if (!ok) continue;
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
