/*
 * Describes a map in memory and returns it as map file bytes, the same on each call because
 * positions are computed and objects come from a generator with a fixed seed.
 */
#pragma once

// The 256 x 256 map of the scene and frame benchmarks: 4 players, 2,000 veskers, 500 buildings and trees or
// grass on 30 % of the points, over the synthetic game's kinds.
#include <cstdint>
#include <vector>

#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/map_writer.hpp"

namespace qx::bench {

inline constexpr std::uint32_t MAP256_SIDE = 256;

inline std::vector<std::uint8_t> map256() {
    qx::testkit::MapDesc d(MAP256_SIDE);
    d.landscape.fill(1, 20);
    for (std::uint32_t p = 0; p < 4; ++p)
        d.players.push_back({p, 40u + 170u * (p % 2), 40u + 170u * (p / 2), "P"});
    // Each player gets 500 in rows of 40, two cells apart. For i = 1999, p is 3 and i / 4 is 499,
    // so x = 210 - 20 + 19 = 209 and y = 210 - 20 + 24 = 214.
    for (std::uint16_t i = 0; i < 2000; ++i) {
        const auto p = static_cast<std::uint8_t>(i % 4);
        const auto x = static_cast<std::uint16_t>(d.players[p].x - 20 + (i / 4) % 40);
        const auto y = static_cast<std::uint16_t>(d.players[p].y - 20 + (i / 4) / 40 * 2);
        d.veskers.push_back({x, y, static_cast<std::uint8_t>(1 + i % 4), static_cast<std::uint8_t>(p + 1)});
    }
    // 125 per player, 12 to a row and 6 cells apart, from 36 before the player's position to 30
    // past it in x. That spans 4 to 240, inside the map.
    for (std::uint16_t i = 0; i < 500; ++i) {
        const auto p = static_cast<std::uint8_t>(i % 4);
        const auto x = static_cast<std::uint16_t>(d.players[p].x - 36 + (i / 4) % 12 * 6);
        const auto y = static_cast<std::uint16_t>(d.players[p].y - 36 + (i / 4) / 12 * 6);
        d.buildings.push_back(
            {x, y, static_cast<std::uint8_t>(1 + i % 3), static_cast<std::uint8_t>(p + 1), {}});
    }
    qx::testkit::CellLayer objects(MAP256_SIDE);
    qx::testkit::TestRng rng(256);
    for (std::uint32_t y = 0; y < MAP256_SIDE; ++y) {
        for (std::uint32_t x = 0; x < MAP256_SIDE; ++x) {
            if (rng.below(10) < 3) objects.set(x, y, 0, rng.below(2) == 0 ? 1 : 3);  // trees and grass
        }
    }
    d.objects = objects;
    return qx::testkit::write_map(d);
}

}  // namespace qx::bench
