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

struct WalkRules : testkit::SimRules {
    std::uint8_t carrier = 1, donkey = 2, free = 3, thief = 4;
    std::vector<std::uint8_t> roamers;
    std::vector<std::uint16_t> idle;
    std::map<std::uint16_t, std::uint16_t> lengths;
    std::map<std::uint8_t, TerritoryValues> claims;  // by building kind, any race
    std::map<std::uint8_t, std::uint8_t> sights;
    std::vector<std::uint8_t> military;
    std::vector<spiral::Step> tspiral;
    std::vector<std::uint8_t> trings;
    std::vector<std::uint16_t> areas;

    std::uint8_t carrier_kind() const override { return carrier; }
    std::uint8_t donkey_kind() const override { return donkey; }
    std::uint8_t free_kind() const override { return free; }
    std::uint8_t thief_kind() const override { return thief; }
    bool roaming(std::uint8_t kind) const override {
        return std::find(roamers.begin(), roamers.end(), kind) != roamers.end();
    }
    std::span<const std::uint16_t> idle_anims() const override { return idle; }
    std::optional<std::uint16_t> anim_length(std::uint8_t, std::uint16_t a) const override {
        const auto it = lengths.find(a);
        if (it == lengths.end()) return std::nullopt;
        return it->second;
    }
    TerritoryValues territory(std::uint8_t, std::uint8_t kind) const override {
        const auto it = claims.find(kind);
        return it == claims.end() ? TerritoryValues{} : it->second;
    }
    std::uint8_t sight_radius(std::uint8_t, std::uint8_t kind) const override {
        const auto it = sights.find(kind);
        return it == sights.end() ? 0 : it->second;
    }
    bool has_soldier_places(std::uint8_t, std::uint8_t kind) const override {
        return std::find(military.begin(), military.end(), kind) != military.end();
    }
    std::span<const spiral::Step> territory_spiral() const override { return tspiral; }
    std::span<const std::uint8_t> territory_rings() const override { return trings; }
    std::span<const std::uint16_t> area_counts() const override { return areas; }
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
    r.tspiral.clear();
    r.trings.clear();
    for (const E& e : all) {
        r.tspiral.push_back({static_cast<std::int8_t>(e.dx), static_cast<std::int8_t>(e.dy)});
        r.trings.push_back(static_cast<std::uint8_t>(e.d));
    }
    r.areas.clear();
    for (int k = 0; k <= areas; ++k)
        r.areas.push_back(static_cast<std::uint16_t>(3 * k * (k + 1)));
}

// A square world drawn in rows: '#' is water (blocked), '~' blocked land, anything else free land.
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
    w.rule_view = rules;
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
