#pragma once

// What the map-script fuzz targets share: a small world with something of every kind for the game
// functions to find, catalog names, and a watch on every host operation. The budget bounds work, not time:
// an operation that takes far longer than its budget allows (yet far less than the fuzzer's time-out) is a
// budget escape and stops the run as a finding.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "qx/assets/catalog.hpp"
#include "qx/sim/transport/vehicle.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace qx::fuzz {

inline assets::catalog::Names script_names() {
    assets::catalog::Names n;
    n.buildings = {"BUILDING_NO_BUILDING", "BUILDING_WOODCUTTER", "BUILDING_HUT"};
    n.veskers = {"VESKER_NO_VESKER", "VESKER_CARRIER", "VESKER_FARMER"};
    n.goods = {"GOOD_NO_GOOD", "GOOD_WOOD"};
    n.vehicles = {"VEHICLE_NONE", "VEHICLE_SHIP"};
    n.effects = {"EFFECT_NONE", "EFFECT_FIRE"};
    n.sounds = {"SOUND_NONE", "SOUND_BELL"};
    n.text_keys = {"KEY_A", "KEY_B"};
    n.dlg_nocommand_table = {{"DLG_NOCOMMAND", 0}};
    n.dlg_minimap_table = {{"DLG_MINIMAP", 3}};
    n.building_basic_table = {{"BUILDING_BASIC", 11}};
    return n;
}

// Three players on 24 x 24 land, with units, a building, a pile, a war machine and a ferry.
inline sim::World script_world() {
    constexpr std::uint8_t FARMER = 2, HUT = 2, WOOD = 1;
    sim::World w = testkit::sim_world(24, 3);
    auto rules = std::make_shared<testkit::SimRules>();
    for (std::uint8_t race = 0; race < 5; ++race) {
        rules->add_building(race, HUT).footprint = {{0, 0}};
        for (std::uint8_t k = 1; k <= 5; ++k)
            rules->set_vehicle(race, k, 40, 1, 1, 6);
    }
    w.rules = rules;
    for (std::uint16_t y = 0; y < 12; ++y)
        for (std::uint16_t x = 0; x < 24; ++x)
            w.territory[w.grid.index(x, y)] = 0;
    w.add_vesker(FARMER, 0, 5, 5);
    w.add_vesker(FARMER, 1, 6, 5);
    w.script_add_building(8, 8, 0, HUT);
    w.add_stack(WOOD, 5, {12, 3}, 0);
    w.add_vehicle(sim::vehicle_kind::WAR_MACHINE, 0, 12, 12);
    const std::uint32_t ferry = w.add_vehicle(sim::vehicle_kind::FERRY, 0, 3, 12);
    w.script_add_to_ferry(ferry, FARMER, 2);
    w.regions_dirty = false;
    return w;
}

// Runs `operation`; when it took longer than `limit`, the input is a finding.
template <class F>
void watched(const char* what, std::chrono::milliseconds limit, F&& operation) {
    const auto start = std::chrono::steady_clock::now();
    operation();
    const auto took = std::chrono::steady_clock::now() - start;
    if (took > limit) {
        std::fprintf(
            stderr, "script %s took %lld ms, more than its budget allows (%lld ms)\n", what,
            static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
            static_cast<long long>(limit.count()));
        std::abort();
    }
}

// A host operation spends at most one tick's budget, about 7 ms in a release build; the fuzz build
// (sanitizers, coverage, -O1) is much slower, so the limits leave room, yet stay far below the fuzzer's
// time-out. The start may spend five ticks' budget.
inline constexpr std::chrono::milliseconds TICK_LIMIT{500};
inline constexpr std::chrono::milliseconds START_LIMIT{2500};

}  // namespace qx::fuzz
