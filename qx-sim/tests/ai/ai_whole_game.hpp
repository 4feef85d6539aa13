#pragma once

// A whole game of computer players on the test kit's four-player world, under the test kit's watch
// (qx/testkit/watch.hpp): every construction site from its placement to its end, every unit's errands,
// every computer player's placing, and what became of the attacks. The scenario test checks the record; the
// benchmark of the same name and the table program (bench/ai_whole_table_main.cpp) play the same game.

#include <cstdint>

#include "qx/sim/world.hpp"
#include "qx/testkit/ai_world.hpp"
#include "qx/testkit/watch.hpp"

namespace qx::sim::testing::ai {

inline constexpr std::uint64_t WHOLE_GAME_TICKS = 100000;

// The world's seed when none is named. The game is chaotic: any change to a rule plays it out differently.
inline constexpr std::uint64_t WHOLE_GAME_SEED = 3;

// The four players' castles on the 256 x 256 map, one of each light tribe and a fourth of the first.
inline World four_player_world(std::uint64_t seed = WHOLE_GAME_SEED) {
    using grid::Pos;
    return testkit::ai_kit::ai_world({.side = 256,
                                      .castles = {Pos{64, 64}, Pos{192, 64}, Pos{64, 192}, Pos{192, 192}},
                                      .rich_stone = true},
                                     {0, 1, 2, 0}, seed);
}

using WholeGame = testkit::watch::Record;

// Plays the world for `ticks` ticks under the watch.
inline WholeGame play_whole_game(World& w, std::uint64_t ticks = WHOLE_GAME_TICKS,
                                 const testkit::watch::Options& options = {}) {
    return testkit::watch::play(w, ticks, options);
}

}  // namespace qx::sim::testing::ai
