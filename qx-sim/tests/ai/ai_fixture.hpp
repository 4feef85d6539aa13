#pragma once

#include <array>

// Hand-made worlds for the computer players' tests: the test kit's economy rules over a square of land whose
// cells belong to player 0 within a radius of the centre, computer players at level 3, and helpers that put
// finished buildings and units down.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "qx/sim/world.hpp"
#include "qx/testkit/ai_world.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace qx::sim::testing::ai {

using namespace qx::testkit::ai_kit;

inline std::shared_ptr<AiKitRules> kit_rules() {
    return std::make_shared<AiKitRules>();
}

// Land of ground 20; player 0 (a level-3 computer player) owns the cells within `radius` of the centre.
inline World land_world(std::uint16_t size = 40, std::uint32_t radius = 12,
                        std::shared_ptr<const Rules> rules = kit_rules(), std::size_t players = 2) {
    World w = testkit::sim_world(size, players);
    w.rules = std::move(rules);
    const grid::Pos c{static_cast<std::uint16_t>(size / 2), static_cast<std::uint16_t>(size / 2)};
    for (std::uint16_t y = 0; y < size; ++y)
        for (std::uint16_t x = 0; x < size; ++x)
            if (grid::distance(c, {x, y}) <= radius) w.territory[w.grid.index(x, y)] = 0;
    for (Player& p : w.players)
        p.start = c;
    w.players[0].ai = 3;
    w.update_regions();
    return w;
}

inline grid::Pos centre_of(const World& w) {
    return {static_cast<std::uint16_t>(w.grid.size / 2), static_cast<std::uint16_t>(w.grid.size / 2)};
}

// A building of the player put down as it is, finished unless said otherwise; returns its index.
inline std::size_t put_building(World& w, std::uint8_t kind, grid::Pos at, std::uint8_t player = 0,
                                bool done = true) {
    Building b;
    b.id = w.new_id();
    b.kind = kind;
    b.player = player;
    b.race = w.players.at(player).race;
    b.pos = at;
    b.done = done;
    if (!done) b.site = Site{};
    w.buildings.push_back(std::move(b));
    return w.buildings.size() - 1;
}

// A construction site of the player that needs and has been given the materials (boards, stone, gold) said;
// returns its id.
inline std::uint32_t put_site(World& w, std::uint8_t kind, grid::Pos at, std::array<std::uint8_t, 3> needed,
                              std::array<std::uint8_t, 3> delivered = {}) {
    const std::size_t site = put_building(w, kind, at, 0, false);
    w.buildings[site].site->needed = needed;
    w.buildings[site].site->delivered = delivered;
    return w.buildings[site].id;
}

inline std::size_t put_unit(World& w, std::uint8_t kind, grid::Pos at, std::uint8_t player = 0) {
    return *w.vesker_index(w.add_vesker(kind, player, at.x, at.y));
}

}  // namespace qx::sim::testing::ai
