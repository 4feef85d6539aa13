/*
 * Decides whether a building may stand at a map cell and, if not, gives the first reason found.
 * `check_place` first lets `place_kind` swap a kind that has water variants for the one that fits,
 * then hands the result to `check_land_on`, which walks the footprint cell by cell. A success
 * carries the footprint's absolute cells; a failure carries a `PlaceError`, which `to_string`
 * turns into text. The checks read the world's layers and change nothing.
 */
#include "qx/sim/placement.hpp"

#include "qx/codec/overload.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

std::string PlaceError::to_string() const {
    using namespace place_error;
    // The visit has to cover each alternative, so a new error type without a lambda here does not
    // compile.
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
    // Bit n admits ground values 16n to 16n + 15. 522 is 512 + 8 + 2, so classes 9, 3 and 1; 26
    // gives 4, 3 and 1; 538 gives 9, 4, 3 and 1; 10 gives 3 and 1.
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

}  // namespace

// Ground of class 3 (values 48 to 63) is accepted only if its whole ring of neighbours is on the
// map, above ground value 8, usable, unblocked and not dark. Other ground passes at once, as do
// mines and the dark race, which `check_land_on` judges by their own ground tests.
bool World::beach_clear(std::uint8_t race, bool mountain, std::uint16_t x, std::uint16_t y) const {
    if (race == DARK_RACE || mountain) return true;
    if (!grid.contains(x, y)) return false;
    if (grid.ground[grid.index(x, y)] / 16 != 3) return true;
    for (const Dir d : grid::DIRS) {
        const grid::Offset o = grid::offset(d);
        // Widened to signed 64 bits so that a step off the left or top edge becomes negative
        // instead of wrapping round to a large coordinate.
        const std::int64_t nx = std::int64_t{x} + o.dx, ny = std::int64_t{y} + o.dy;
        if (!grid.contains(nx, ny)) return false;
        const std::size_t n = grid.index(static_cast<std::uint16_t>(nx), static_cast<std::uint16_t>(ny));
        const std::uint8_t g = grid.ground[n];
        if (g <= 8 || unusable_land(g) || flag_at(blocked, n) || flag_at(dark, n)) return false;
    }
    return true;
}

std::expected<std::vector<Pos>, PlaceError> World::check_land_on(std::uint8_t player, std::uint8_t kind,
                                                                 std::uint16_t x, std::uint16_t y,
                                                                 bool check_territory) const {
    using namespace place_error;
    const Rules& tables = *rules;
    // A player out of range gets the same answer as a kind the race lacks; the test must precede
    // the `players` lookup below.
    if (player >= players.size()) return std::unexpected(UnknownType{});
    const std::uint8_t race = players[player].race;
    if (!tables.has_building(race, kind)) return std::unexpected(UnknownType{});
    const bool mountain = tables.mountain(race, kind);

    // Filled in footprint order; an empty footprint succeeds with an empty list.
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
            // A site's plan is a 31 by 31 window centred on its position, stored row by row. With
            // ox = 2 and oy = -1 the index is 14 * 31 + 17 = 451; the range test above keeps it
            // within 0 to 960.
            const std::size_t at = static_cast<std::size_t>((oy + 15) * 31 + (ox + 15));
            const std::uint8_t planned = value_at(b.site->plan, at, std::uint8_t{0});
            // A planned height of 0 sets no demand, and a cell already at the planned height stays
            // free to build on.
            if (planned != 0 && planned != grid.height[c]) return std::unexpected(Blocked{cx, cy});
        }
        for (const Stack& s : stacks)
            if (s.pos == Pos{cx, cy}) return std::unexpected(Blocked{cx, cy});
        if (check_territory && value_at(territory, c, NOBODY) != player)
            return std::unexpected(OutsideTerritory{});

        const std::uint8_t g = grid.ground[c];
        const unsigned cls = g / 16u;
        if (mountain) {
            if (cls != 2 && g != 17) return std::unexpected(NotMountain{cx, cy});
        } else if (g == 21) {
            return std::unexpected(Ground{cx, cy});
        } else if (race == DARK_RACE) {
            // The dark race needs the cell's dark flag as well as ground of class 1, 4 or 9, or
            // the single value 48 out of class 3.
            const bool ground_ok = cls == 1 || cls == 4 || cls == 9 || g == 48;
            if (!flag_at(dark, c) || !ground_ok) return std::unexpected(Ground{cx, cy});
        } else if (((ground_mask(race) >> cls) & 1u) == 0) {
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
    if (!variants) return kind;
    // Kinds without water variants were returned unchanged above. For the others, the water
    // already taken takes part in the choice, and a failure names the requested cell, not a
    // footprint cell.
    const auto variant = water_variant_with(player, *variants, x, y, taken_water());
    if (!variant) return std::unexpected(place_error::Ground{x, y});
    return *variant;
}

std::expected<std::vector<Pos>, PlaceError> World::check_place(std::uint8_t player, std::uint8_t kind,
                                                               std::uint16_t x, std::uint16_t y) const {
    const auto placed = place_kind(player, kind, x, y);
    if (!placed) return std::unexpected(placed.error());
    // The footprint and ground rules are those of the chosen variant, not of the kind asked for.
    return check_land_on(player, *placed, x, y, true);
}

}  // namespace qx::sim
