/*
 * Builds the benchmark world in memory: the map description is serialized, parsed back as a map
 * file and turned into a world with the test rules, so setup takes the file route.
 */
#pragma once

// The benchmark world: a 256 x 256 map written with the test kit, 4 players with 500 veskers each.

#include <cstdint>
#include <memory>

#include "qx/formats/map.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace qx::bench {

inline constexpr std::uint16_t SIDE = 256;
inline constexpr std::uint16_t VESKERS = 2000;

inline sim::World make_world256() {
    testkit::MapDesc d(SIDE);
    d.landscape.fill(1, 20);
    for (std::uint8_t p = 0; p < 4; ++p)
        d.players.push_back(formats::MapPlayer{0, 40u + 170u * (p % 2), 40u + 170u * (p / 2), "P"});
    for (std::uint16_t i = 0; i < VESKERS; ++i) {
        const auto p = static_cast<std::uint8_t>(i % 4);
        const auto x = static_cast<std::uint16_t>(d.players[p].x - 20 + (i / 4) % 40);
        // Each player's 500 veskers fill rows of 40, two tiles apart in y, from 20 left of and
        // above the start. For i = 163, p is 3 and i / 4 is 40: column 0, second row, so x = 190
        // and y = 192.
        const auto y = static_cast<std::uint16_t>(d.players[p].y - 20 + (i / 4) / 40 * 2);
        d.veskers.push_back(formats::MapVesker{x, y, 1, static_cast<std::uint8_t>(p + 1)});
    }
    auto file = formats::MapFile::parse(testkit::write_map(d), testkit::TEST_MAP_KEY);
    auto world = sim::World::from_setup(*file, std::make_shared<testkit::SimRules>(), 0, sim::Setup{});
    return std::move(*world);
}

}  // namespace qx::bench
