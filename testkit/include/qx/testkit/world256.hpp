#pragma once

// The world of the tick, save and script benchmarks and of the save round trip: a 256 x 256 world made from a
// written map, 4 players with 500 veskers each; it walks when every idle vesker is sent to a random cell
// within 30 cells of where it stands before each tick.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "qx/formats/map.hpp"
#include "qx/sim/core/setup.hpp"
#include "qx/sim/world.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace qx::testkit {

inline constexpr std::uint16_t WORLD256_SIDE = 256;
inline constexpr std::uint16_t WORLD256_VESKERS = 2000;

inline sim::World world256() {
    MapDesc d(WORLD256_SIDE);
    d.landscape.fill(1, 20);
    for (std::uint8_t p = 0; p < 4; ++p)
        d.players.push_back(formats::MapPlayer{0, 40u + 170u * (p % 2), 40u + 170u * (p / 2), "P"});
    for (std::uint16_t i = 0; i < WORLD256_VESKERS; ++i) {
        const auto p = static_cast<std::uint8_t>(i % 4);
        const auto x = static_cast<std::uint16_t>(d.players[p].x - 20 + (i / 4) % 40);
        const auto y = static_cast<std::uint16_t>(d.players[p].y - 20 + (i / 4) / 40 * 2);
        d.veskers.push_back(formats::MapVesker{x, y, 1, static_cast<std::uint8_t>(p + 1)});
    }
    auto file = formats::MapFile::parse(write_map(d), TEST_MAP_KEY);
    auto world = sim::World::from_setup(*file, std::make_shared<SimRules>(), 0, sim::Setup{});
    return std::move(*world);
}

// Sends every vesker that stands still to a random cell within 30 cells. The path and the place are read
// as the records stand (a nap leaves both alone), so that the look at every vesker does not bring each
// napping one's counters up to date, which a player's command never does.
inline void send_idle_walkers(sim::World& w, TestRng& rng) {
    const int side = w.grid.size;
    for (std::size_t i = 0; i < w.veskers.size(); ++i) {
        const sim::Vesker& v = w.veskers.raw(i);
        if (!v.path.empty()) continue;
        const auto& pos = v.pos;
        const int x = std::clamp(int{pos.x} + int(rng.below(61)) - 30, 0, side - 1);
        const int y = std::clamp(int{pos.y} + int(rng.below(61)) - 30, 0, side - 1);
        w.move_vesker(i, static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
    }
}

}  // namespace qx::testkit
