#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qx/sim/world.hpp"

// The figures of the game just left, one row per player, for the menu's end-statistics screens.
namespace qx::ui::endstat {

struct Row {
    std::string name;
    std::uint32_t soldiers = 0;
    std::uint32_t kills = 0;
    std::uint32_t strength = 0;  // percent
    std::uint32_t strength_extra = 0;
    std::uint32_t kind_count = 0;
    std::uint32_t score = 0;
    std::uint32_t veskers = 0;
    std::uint32_t buildings = 0;
    std::uint32_t land = 0;  // percent of the map's land
    std::uint32_t mined = 0;
    std::uint32_t food = 0;
    std::uint32_t mana_total = 0;
    std::array<std::uint32_t, 7> economy_goods{};
    std::uint8_t result = 0;  // 0 not over, 1 won, 2 lost
    std::uint8_t colour = 0;
    std::uint8_t race = 0;
    std::uint8_t team = 0;

    // The menu's first value group: soldiers to score.
    std::array<std::uint32_t, 6> group_a() const {
        return {soldiers, kills, strength, strength_extra, kind_count, score};
    }
    // The second: veskers to the mana total.
    std::array<std::uint32_t, 6> group_b() const {
        return {veskers, buildings, land, mined, food, mana_total};
    }
    bool operator==(const Row&) const = default;
};

struct EndStats {
    std::string title;
    std::vector<Row> rows;  // the players that are not closed, in slot order
    std::optional<std::array<std::uint8_t, 7>> economy;
    std::uint64_t tick = 0;
    bool operator==(const EndStats&) const = default;
};

// The rows of the world's players; `names` by slot (an empty or missing name gives the slot number + 1),
// `colours` the scene's colour index by slot (a slot beyond it uses its own number).
EndStats collect(const sim::World& world, const std::vector<std::string>& names,
                 const std::vector<std::uint8_t>& colours, std::string title);
// One row per team, named "Team " and its number: its first row's figures with the economy goods summed.
std::vector<Row> by_team(const std::vector<Row>& rows);
// The largest value of economy good c over the rows.
std::uint32_t economy_max(const std::vector<Row>& rows, std::size_t c);

}  // namespace qx::ui::endstat
