/*
 * Decides where a player's building may stand and starts its construction site. A kind with water
 * variants is first resolved to one variant for the chosen cell; the land check then walks that
 * kind's footprint and returns either its cells or the first reason for refusal. Placing runs this
 * check before it marks the footprint and adds the building, so later checks see those cells as
 * taken. The search for all build spots applies the ground and beach rules once per cell into a
 * map of usable cells, then tests footprints against that map. Shared state is the world's
 * per-cell layers, its buildings and its stacks.
 */
#include "qx/sim/economy/placement.hpp"

#include <algorithm>

#include "qx/codec/overload.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

std::string PlaceError::to_string() const {
    using namespace place_error;
    // There is no catch-all handler, so a new error alternative fails to compile until it gets its
    // own text here. The cast hands std::visit the variant that PlaceError derives from.
    return std::visit(
        Overload{
            [](const UnknownType&) { return std::string("unknown building type for this race"); },
            [](const OutsideMap&) { return std::string("footprint leaves the map"); },
            [](const Blocked& e) { return fmt::format("footprint blocked at ({}, {})", e.x, e.y); },
            [](const OutsideTerritory&) { return std::string("outside the player's territory"); },
            [](const NotMountain& e) {
                return fmt::format("a mine needs mountain ground at ({}, {})", e.x, e.y);
            },
            [](const Ground& e) {
                return fmt::format("this race cannot build on the ground at ({}, {})", e.x, e.y);
            },
        },
        static_cast<const variant&>(*this));
}

namespace {

// Ground values units neither stand nor build on.
bool unusable_land(std::uint8_t g) {
    return g == 80 || g == 81 || g == 128 || g == 129;
}

// The ground classes (bits of value / 16) each race may build on; the dark race has a rule of its own.
std::uint32_t ground_mask(std::uint8_t race) {
    // Bit n of the mask allows ground values 16n to 16n+15. 522 is 512 + 8 + 2, so bits 1, 3 and
    // 9; 26 sets bits 1, 3 and 4; 538 sets bits 1, 3, 4 and 9; the default 10 sets bits 1 and 3.
    switch (race) {
        case 1:
            return 522;
        case 2:
            return 26;
        case 4:
            return 538;
        default:
            return 10;
    }
}

constexpr std::uint8_t DARK_RACE = 3;

// A per-cell flag; a layer shorter than the map reads as clear.
bool flag_at(const std::vector<bool>& layer, std::size_t cell) {
    return cell < layer.size() && layer[cell];
}

template <class T>
T value_at(const std::vector<T>& layer, std::size_t cell, T fallback) {
    return cell < layer.size() ? layer[cell] : fallback;
}

// Whether the race may build the type on the ground value (dark: the cell is dark land).
bool ground_fits(std::uint8_t g, bool dark_land, std::uint8_t race, bool mountain) {
    // The order of the tests matters. Mines are settled first, so neither race nor dark land
    // affects them: they take values 32 to 47, and 17 as the one exception from class 1. Value 21
    // is refused to all other buildings although its class 1 is otherwise allowed. For the dark
    // race 48 is the only value accepted from class 3.
    const unsigned cls = g / 16u;
    if (mountain) return cls == 2 || g == 17;
    if (g == 21) return false;
    if (race == DARK_RACE) return dark_land && (cls == 1 || cls == 4 || cls == 9 || g == 48);
    return ((ground_mask(race) >> cls) & 1u) != 0;
}

}  // namespace

// Only ground values 48 to 63 are tested further; other ground passes at once. On those, every
// neighbour must be on the map, above ground value 8, usable, unblocked and not dark land, so such
// a cell at the map's edge is refused.
bool World::beach_clear(std::uint8_t race, bool mountain, std::uint16_t x, std::uint16_t y) const {
    if (race == DARK_RACE || mountain) return true;
    if (!grid.contains(x, y)) return false;
    if (grid.ground[grid.index(x, y)] / 16 != 3) return true;
    for (const Dir d : grid::DIRS) {
        const grid::Offset o = grid::offset(d);
        const std::int64_t nx = std::int64_t{x} + o.dx, ny = std::int64_t{y} + o.dy;
        if (!grid.contains(nx, ny)) return false;
        const std::size_t n = grid.index(static_cast<std::uint16_t>(nx), static_cast<std::uint16_t>(ny));
        const std::uint8_t g = grid.ground[n];
        if (g <= 8 || unusable_land(g) || flag_at(blocked, n) || flag_at(dark, n)) return false;
    }
    return true;
}

// Expects a kind already resolved to its water variant. Cells come back in footprint order, and
// the first failing test of the first failing cell decides the error. Without check_territory the
// owner of the land is ignored, but all other rules still hold.
std::expected<std::vector<Pos>, PlaceError> World::check_land_on(std::uint8_t player, std::uint8_t kind,
                                                                 std::uint16_t x, std::uint16_t y,
                                                                 bool check_territory) const {
    using namespace place_error;
    const Rules& tables = *rules;
    // An unknown player is reported as an unknown type; the test must precede the lookup of the
    // player's race.
    if (player >= players.size()) return std::unexpected(UnknownType{});
    const std::uint8_t race = players[player].race;
    if (!tables.has_building(race, kind)) return std::unexpected(UnknownType{});
    const bool mountain = tables.mountain(race, kind);

    std::vector<Pos> cells;
    for (const grid::Offset o : tables.footprint(race, kind)) {
        const std::int64_t sx = std::int64_t{x} + o.dx, sy = std::int64_t{y} + o.dy;
        if (!grid.contains(sx, sy)) return std::unexpected(OutsideMap{});
        const std::uint16_t cx = static_cast<std::uint16_t>(sx), cy = static_cast<std::uint16_t>(sy);
        const std::size_t c = grid.index(cx, cy);

        if (flag_at(blocked, c) || flag_at(footprint, c) || value_at(no_build, c, std::uint16_t{0}) != 0)
            return std::unexpected(Blocked{cx, cy});
        // A cell another site will level to a different height is spoken for.
        for (const Building& b : buildings) {
            if (!b.site) continue;
            const std::int64_t ox = sx - b.pos.x, oy = sy - b.pos.y;
            if (ox < -15 || ox > 15 || oy < -15 || oy > 15) continue;
            // The plan is a 31 by 31 square, stored row by row and centred on the site's position.
            // Offset (-15, -15) gives 0, the centre (0, 0) gives 15 * 31 + 15 = 480, and (15, 15)
            // gives 960. Without the range test above, an offset past the side would land in a
            // neighbouring row.
            const std::size_t at = static_cast<std::size_t>((oy + 15) * 31 + (ox + 15));
            const std::uint8_t planned = value_at(b.site->plan, at, std::uint8_t{0});
            // A planned 0 sets no height for the cell, and a planned height equal to the present
            // one does not conflict.
            if (planned != 0 && planned != grid.height[c]) return std::unexpected(Blocked{cx, cy});
        }
        for (const Stack& s : stacks)
            if (s.pos == Pos{cx, cy}) return std::unexpected(Blocked{cx, cy});
        // Cells beyond the end of the territory layer count as owned by nobody.
        if (check_territory && value_at(territory, c, NOBODY) != player)
            return std::unexpected(OutsideTerritory{});

        if (!ground_fits(grid.ground[c], flag_at(dark, c), race, mountain)) {
            if (mountain) return std::unexpected(NotMountain{cx, cy});
            return std::unexpected(Ground{cx, cy});
        }
        if (!beach_clear(race, mountain, cx, cy)) {
            if (mountain) return std::unexpected(NotMountain{cx, cy});
            return std::unexpected(Ground{cx, cy});
        }
        cells.push_back({cx, cy});
    }
    return cells;
}

std::expected<std::uint8_t, PlaceError> World::place_kind(std::uint8_t player, std::uint8_t kind,
                                                          std::uint16_t x, std::uint16_t y) const {
    const auto variants = water_variants(kind);
    // A kind without water variants is returned unchanged, so callers can pass any kind through
    // here.
    if (!variants) return kind;
    const auto variant = water_variant_with(player, *variants, x, y, taken_water());
    if (!variant) return std::unexpected(place_error::Ground{x, y});
    return *variant;
}

std::expected<std::vector<Pos>, PlaceError> World::check_place(std::uint8_t player, std::uint8_t kind,
                                                               std::uint16_t x, std::uint16_t y) const {
    const auto placed = place_kind(player, kind, x, y);
    if (!placed) return std::unexpected(placed.error());
    return check_land_on(player, *placed, x, y, true);
}

// Returns the new building's id. The land check runs before objects are cleared and the footprint
// is marked, so a refusal leaves both as they were. It also rejects an unknown player, which makes
// the race lookup after it valid.
std::expected<std::uint32_t, PlaceError> World::place_building_on(std::uint8_t player, std::uint8_t kind,
                                                                  std::uint16_t x, std::uint16_t y,
                                                                  bool check_territory) {
    if (water_variants(kind)) {
        const auto variant = water_variant(player, kind, x, y);
        if (!variant) return std::unexpected(place_error::Ground{x, y});
        // From here on the variant replaces the requested kind, so the footprint, plan, materials
        // and hit points all belong to the same building.
        kind = *variant;
    }
    const auto cells = check_land_on(player, kind, x, y, check_territory);
    if (!cells) return std::unexpected(cells.error());
    const std::uint8_t race = players[player].race;
    auto [plan, dig_left] = plan_site(player, kind, x, y);
    for (const Pos c : *cells) {
        if (grid.object[grid.index(c)] != 0) set_object(c.x, c.y, 0);
        // Marking the cells is what makes check_land_on refuse an overlapping building later.
        footprint.at(grid.index(c)) = true;
    }

    Site site;
    site.plan = std::move(plan);
    site.next_update = tick + 16;
    // A single step of difference is left as it is.
    site.dig_left = dig_left >= 2 ? dig_left : 0;
    site.needed = rules->materials(race, kind);
    site.state = 2;
    // One digger, plus one for each 32 units of digging rounded to the nearest, up to eight. For
    // example, 2 gives 18 / 32 = 0 and so 1 digger, 48 gives 64 / 32 = 2 and so 3, and from 208 on
    // it is 8. No digging means no diggers.
    site.max_diggers =
        site.dig_left == 0
            ? 0
            : static_cast<std::uint8_t>(std::min<std::uint32_t>((site.dig_left + 16) / 32, 7) + 1);

    Building b;
    b.id = new_id();
    b.kind = kind;
    b.player = player;
    b.race = race;
    b.pos = {x, y};
    b.site = std::move(site);
    b.hp = rules->building_hp(race, kind).value_or(255);
    b.mine_runs = 10;
    b.animals = 1;
    b.recruit_cursor = 2;
    b.patches = patches_for(player, kind);
    buildings.push_back(std::move(b));
    return buildings.back().id;
}

std::expected<std::uint32_t, PlaceError> World::place_building(std::uint8_t player, std::uint8_t kind,
                                                               std::uint16_t x, std::uint16_t y) {
    return place_building_on(player, kind, x, y, true);
}

// Lists every fitting origin as x, y and levelling effort, row by row. An unknown player or kind
// yields an empty list.
std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> World::build_spots(
    std::uint8_t player, std::uint8_t kind) const {
    std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> out;
    if (player >= players.size()) return out;
    const std::uint8_t race = players[player].race;
    const std::size_t n = grid.cells();
    const auto open = [&](std::size_t c) {
        return value_at(territory, c, NOBODY) == player && !flag_at(blocked, c) && !flag_at(footprint, c) &&
               value_at(no_build, c, std::uint16_t{0}) == 0;
    };

    if (const auto variants = water_variants(kind)) {
        // Fetched once, since the same list serves every cell of the search.
        const std::vector<std::size_t> taken = taken_water();
        for (std::uint16_t y = 0; y < grid.size; ++y)
            for (std::uint16_t x = 0; x < grid.size; ++x) {
                if (!open(grid.index(x, y))) continue;
                const bool near_water = std::any_of(variants->begin(), variants->end(), [&](std::uint8_t v) {
                    const auto point = rules->water_point(race, v);
                    if (!point) return false;
                    const std::int64_t px = std::int64_t{x} + point->dx, py = std::int64_t{y} + point->dy;
                    if (!grid.contains(px, py)) return false;
                    const std::size_t c =
                        grid.index(static_cast<std::uint16_t>(px), static_cast<std::uint16_t>(py));
                    // Passes when the two top bits are set and bits 8 and 9 are clear: 0xC0FF
                    // passes, 0xC100 does not. A layer shorter than the map reads as 0 and fails.
                    return (value_at(water_info, c, std::uint16_t{0}) & 0xC300) == 0xC000;
                });
                if (!near_water) continue;
                const auto variant = water_variant_with(player, *variants, x, y, taken);
                // The has_building test guards the rule pointer, which is dereferenced below
                // without a null test.
                if (!variant || !rules->has_building(race, *variant)) continue;
                const BuildingRule* rule = rules->building(race, *variant);
                out.emplace_back(x, y, leveling_effort(rule->levelling, x, y));
            }
        return out;
    }

    const BuildingRule* rule = rules->building(race, kind);
    if (!rule) return out;
    // Neighbouring origins share most of their footprint cells, so each cell is judged once here
    // and the loop below only looks it up. Levelling points and stacks must be struck out before
    // that loop runs.
    std::vector<bool> usable(n, false);
    for (std::size_t c = 0; c < n; ++c) {
        if (!open(c)) continue;
        const Pos p = grid.pos_of(c);
        usable[c] = ground_fits(grid.ground[c], flag_at(dark, c), race, rule->mountain) &&
                    beach_clear(race, rule->mountain, p.x, p.y);
    }
    for (const Pos p : levelling_points())
        usable[grid.index(p)] = false;
    for (const Stack& s : stacks)
        if (grid.contains(s.pos.x, s.pos.y)) usable[grid.index(s.pos)] = false;

    for (std::uint16_t y = 0; y < grid.size; ++y)
        for (std::uint16_t x = 0; x < grid.size; ++x) {
            // The origin itself is tested only if the footprint contains it.
            const bool fits =
                std::all_of(rule->footprint.begin(), rule->footprint.end(), [&](grid::Offset o) {
                    const std::int64_t cx = std::int64_t{x} + o.dx, cy = std::int64_t{y} + o.dy;
                    return grid.contains(cx, cy) &&
                           usable[grid.index(static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy))];
                });
            if (!fits) continue;
            // Mines are listed with an effort of 0 and no levelling is computed for them.
            out.emplace_back(x, y, rule->mountain ? 0 : leveling_effort(rule->levelling, x, y));
        }
    return out;
}

}  // namespace qx::sim
