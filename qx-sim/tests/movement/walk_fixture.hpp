#pragma once

// Test fixtures for regions, paths, walking, territory and fog: rule tables with the walking and territory
// look-ups, and worlds drawn as ASCII maps.

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace qx::sim::testing {

// Carriers are kind 1, donkeys 2, free veskers 3, thieves 4.
struct WalkRules : testkit::SimRules {
    WalkRules() {
        carrier_kind = 1;
        donkey_kind = 2;
        free_kind = 3;
        thief_kind = 4;
    }
};

// Every offset within hex distance `reach`, nearest first (ties by squared length, row, column), with its
// ring, as a territory spiral; and the area table 3r(r + 1) up to `areas`.
inline void fill_spiral(WalkRules& r, int reach, int areas = 60) {
    struct E {
        int d, d2, dy, dx;
    };
    std::vector<E> all;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const auto d = static_cast<int>(grid::distance(100, 100, static_cast<std::uint16_t>(100 + dx),
                                                           static_cast<std::uint16_t>(100 + dy)));
            if (d <= reach) all.push_back({d, dx * dx - dx * dy + dy * dy, dy, dx});
        }
    std::sort(all.begin(), all.end(), [](const E& a, const E& b) {
        return std::tie(a.d, a.d2, a.dy, a.dx) < std::tie(b.d, b.d2, b.dy, b.dx);
    });
    r.territory_spiral.clear();
    r.territory_rings.clear();
    for (const E& e : all) {
        r.territory_spiral.push_back({static_cast<std::int8_t>(e.dx), static_cast<std::int8_t>(e.dy)});
        r.territory_rings.push_back(static_cast<std::uint8_t>(e.d));
    }
    r.area_counts.clear();
    for (int k = 0; k <= areas; ++k)
        r.area_counts.push_back(static_cast<std::uint16_t>(3 * k * (k + 1)));
}

// A square world drawn in rows: '#' is water (blocked), '~' blocked land, anything else free land. Every
// layer is filled as a world from a map has it, so its saves load again.
inline World ascii_world(const std::vector<std::string>& rows, std::shared_ptr<WalkRules> rules = nullptr,
                         std::size_t players = 2) {
    const auto size = static_cast<std::uint16_t>(rows.size());
    World w = testkit::sim_world(size, players);
    for (std::uint16_t y = 0; y < size; ++y)
        for (std::uint16_t x = 0; x < size; ++x) {
            const char c = rows[y][x];
            const std::size_t i = w.grid.index(x, y);
            if (c == '#') w.grid.ground[i] = 0;
            w.blocked[i] = c == '#' || c == '~';
        }
    if (!rules) rules = std::make_shared<WalkRules>();
    w.rules = rules;
    // The water layer as a world from a map has it.
    w.water_info = w.compute_water_info();
    w.update_regions();
    return w;
}

// The cell of the first occurrence of a character in the drawing.
inline grid::Pos find_char(const std::vector<std::string>& rows, char c) {
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const auto x = rows[y].find(c);
        if (x != std::string::npos) return {static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
    }
    return {};
}

}  // namespace qx::sim::testing
