#pragma once

// Small rule tables for world tests: a builder of the simulation's rule record. A test fills the fields it
// needs (the record's own fields, plus the helpers below) and hands the world the builder itself, which is
// a record. The record holds no values derived from others, so a test may still change the builder between
// steps and the world reads the change. Header-only, so the test kit itself does not link the simulation.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

#include "qx/sim/core/grid.hpp"
#include "qx/sim/core/rules.hpp"
#include "qx/sim/world.hpp"

namespace qx::testkit {

struct SimRules : sim::Rules {
    // The rule of (race, kind), made empty when missing.
    sim::BuildingRule& add_building(std::uint8_t race, std::uint8_t kind) {
        if (buildings.size() <= race) buildings.resize(std::size_t{race} + 1);
        auto& row = buildings[race];
        if (row.size() <= kind) row.resize(std::size_t{kind} + 1);
        if (!row[kind]) row[kind].emplace();
        return *row[kind];
    }
    void remove_building(std::uint8_t race, std::uint8_t kind) {
        if (race < buildings.size() && kind < buildings[race].size()) buildings[race][kind].reset();
    }
    void set_anim_length(std::uint8_t race, std::uint16_t anim, std::uint16_t length) {
        if (anim_lengths.size() <= race) anim_lengths.resize(std::size_t{race} + 1);
        auto& row = anim_lengths[race];
        if (row.size() <= anim) row.resize(std::size_t{anim} + 1, 0);
        row[anim] = length;
    }
    // The length of the animation for each of the five tribes.
    void set_anim_length(std::uint16_t anim, std::uint16_t length) {
        for (std::uint8_t race = 0; race < 5; ++race)
            set_anim_length(race, anim, length);
    }
    // The vesker kind's own work program for the race: with a search (true), without (false), none.
    void set_worker_searches(std::uint8_t race, std::uint8_t kind, std::optional<bool> searches) {
        if (worker_searches.size() <= race) worker_searches.resize(std::size_t{race} + 1);
        worker_searches[race][kind] = searches;
    }
    void set_ammunition(std::uint8_t race, std::optional<std::uint8_t> good) {
        if (ammunition.size() <= race) ammunition.resize(std::size_t{race} + 1);
        ammunition[race] = good;
    }
    // Construction sites and recruiting: the tool good the race makes the kind with (none: no tool).
    void set_tool(std::uint8_t race, std::uint8_t kind, std::optional<std::uint8_t> good) {
        if (tool_goods.size() <= race) tool_goods.resize(std::size_t{race} + 1);
        tool_goods[race][kind] = good;
    }
    void set_roaming(std::initializer_list<std::uint8_t> kinds) {
        roaming = {};
        for (const std::uint8_t k : kinds)
            roaming[k] = true;
    }
    // Vehicles and shipyards: the values of the race's vehicle kind.
    void set_vehicle(std::uint8_t race, std::uint8_t kind, std::uint16_t hit_points, std::uint8_t boards,
                     std::uint8_t iron_bars, std::uint8_t max_ammo = 0) {
        if (vehicle_rules.size() <= race) vehicle_rules.resize(std::size_t{race} + 1);
        auto& row = vehicle_rules[race];
        if (row.size() <= kind) row.resize(std::size_t{kind} + 1);
        row[kind] =
            sim::VehicleRule{.hit_points = hit_points, .cost = {boards, iron_bars}, .max_ammo = max_ammo};
    }
    // ---- combat ----
    // The kind's fighting class and unit kind.
    void set_fighter(std::uint8_t kind, std::uint8_t fight, std::uint8_t unit) {
        fight_class[kind] = fight;
        unit_kind[kind] = unit;
    }
    // The kind's unit values for the race, or for each of the five tribes.
    void set_unit_values(std::uint8_t race, std::uint8_t kind, sim::UnitValues values) {
        if (unit_values.size() <= race) unit_values.resize(std::size_t{race} + 1);
        unit_values[race][kind] = values;
    }
    void set_unit_values(std::uint8_t kind, sim::UnitValues values) {
        for (std::uint8_t race = 0; race < 5; ++race)
            set_unit_values(race, kind, values);
    }
    // The kind's fight, shoot and heal animations for each of the five tribes.
    void set_fight_anims(std::uint8_t kind, std::optional<std::uint16_t> fight,
                         std::optional<std::uint16_t> shoot,
                         std::optional<std::uint16_t> heal = std::nullopt) {
        for (auto* table : {&fight_anims, &shoot_anims, &heal_anims})
            if (table->size() < 5) table->resize(5);
        for (std::size_t race = 0; race < 5; ++race) {
            fight_anims[race][kind] = fight;
            shoot_anims[race][kind] = shoot;
            heal_anims[race][kind] = heal;
        }
    }
    // ---- end of combat ----
    // ---- garrisons: the rule's places in place order (true: a top place), their number kept with them ----
    sim::BuildingRule& set_places(std::uint8_t race, std::uint8_t kind, std::initializer_list<bool> top) {
        sim::BuildingRule& b = add_building(race, kind);
        b.garrison_places.clear();
        for (const bool t : top)
            b.garrison_places.push_back(sim::GarrisonPlace{.top = t});
        b.soldier_places = static_cast<std::uint8_t>(b.garrison_places.size());
        return b;
    }
    // ---- end of garrisons ----
    // A building-name table with room for the kind.
    std::string& name_of(std::uint8_t kind) {
        if (building_names.size() <= kind) building_names.resize(std::size_t{kind} + 1);
        return building_names[kind];
    }
};

// Beds granted to each player of a hand-built world: more than any test has units, so that nobody strikes
// unless a test sets its own beds.
inline constexpr std::uint32_t TEST_START_BEDS = 100000;

// A world over a size x size grid of land (ground 20) with every per-cell layer sized as a world from a
// map has them (so its saves load again), the regions dirty, nobody's territory, and the given players with
// beds for everyone.
inline sim::World sim_world(std::uint16_t size, std::size_t players = 1) {
    sim::World w;
    w.grid = sim::Grid::from_chunks(size, {}, {});
    const std::size_t n = w.grid.cells();
    w.grid.ground.assign(n, 20);
    w.blocked.assign(n, false);
    w.no_build.assign(n, 0);
    w.footprint.assign(n, false);
    w.core.assign(n, false);
    w.regions.assign(n, sim::NO_REGION);
    w.claimed.assign(n, false);
    w.territory.assign(n, sim::NOBODY);
    w.explored.assign(n, 0);
    w.seen.assign(n, 0);
    w.growth.assign(n, 0);
    w.wear.assign(n, 0);
    w.dark.assign(n, false);
    // What a world from a map computes for land: no cell holds water.
    w.water_info.assign(n, 0);
    w.players.resize(players);
    for (sim::Player& p : w.players)
        p.start_beds = TEST_START_BEDS;
    return w;
}

// The world a big mission script runs in: 512 x 512 with 8 players, 8,000 veskers in rows across the map
// and 500 piles of goods, the regions computed.
inline sim::World crowded_mission_world() {
    sim::World w = sim_world(512, 8);
    w.rules = std::make_shared<SimRules>();
    w.regions_dirty = false;
    for (std::uint32_t i = 0; i < 8000; ++i)
        w.add_vesker(1, static_cast<std::uint8_t>(i % 8), static_cast<std::uint16_t>(20 + i % 470),
                     static_cast<std::uint16_t>(20 + (i / 470) * 25));
    for (std::uint16_t i = 0; i < 500; ++i)
        w.add_stack(4, 3,
                    {static_cast<std::uint16_t>(10 + i % 490), static_cast<std::uint16_t>(10 + i / 490 * 7)},
                    0);
    return w;
}

}  // namespace qx::testkit
