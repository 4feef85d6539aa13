#pragma once

// The legible synthetic game: the same files as the plain one, but with drawn art, a relief map of every
// ground type, and data that lets its colonies work. Private to the test kit.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "qx/testkit/synthetic_game.hpp"

namespace qx::testkit::legible {

// The kinds, in catalog order (index 0 is each list's "none" entry).
inline constexpr std::array<std::string_view, 13> VESKERS{
    "VESKER_NO_VESKER",   "VESKER_CARRIER",   "VESKER_BUILDER",      "VESKER_DIGGER",    "VESKER_WOODCUTTER",
    "VESKER_STONECUTTER", "VESKER_FORESTER",  "VESKER_SWORDSMAN_01", "VESKER_BOWMAN_01", "VESKER_PRIEST",
    "VESKER_PIONEER",     "VESKER_GEOLOGIST", "VESKER_DONKEY"};
// Building kinds: the world counts kinds 46 to 48 as forts and 50, 51 as castles (a player without one
// has lost), so the tower and the castle take those places; the kinds between are spare.
namespace building {
inline constexpr std::uint8_t WOODCUTTER = 1;
inline constexpr std::uint8_t SAWMILL = 2;
inline constexpr std::uint8_t STONECUTTER = 3;
inline constexpr std::uint8_t RESIDENCE = 4;
inline constexpr std::uint8_t FARM = 5;
inline constexpr std::uint8_t HALL = 6;
inline constexpr std::uint8_t RESIDENCE_MEDIUM = 7;
inline constexpr std::uint8_t TOWER = 46;
inline constexpr std::uint8_t TOWER_BIG = 47;
inline constexpr std::uint8_t CASTLE = 50;
}  // namespace building
// The catalog's building list, kind 0 to 50.
std::vector<std::string> building_names();
inline constexpr std::array<std::string_view, 8> GOODS{"GOOD_NO_GOOD", "GOOD_WOOD",    "GOOD_STONE",
                                                       "GOOD_BOARD",   "GOOD_GOLDBAR", "GOOD_HAMMER",
                                                       "GOOD_BREAD",   "GOOD_FISH"};
// The kinds the world gives fixed meanings: 1 to 3 are ships, 4 a war machine, 5 a cart.
inline constexpr std::array<std::string_view, 6> VEHICLES{"VEHICLE_NO_VEHICLE", "VEHICLE_WARSHIP",
                                                          "VEHICLE_FERRY",      "VEHICLE_TRADESHIP",
                                                          "VEHICLE_CATAPULT",   "VEHICLE_CART"};
inline constexpr std::array<std::string_view, 5> ANIMALS{"ANIMAL_NO_ANIMAL", "ANIMAL_DEER", "ANIMAL_RABBIT",
                                                         "ANIMAL_FISH", "ANIMAL_NESSY"};

// Object kinds of the maps.
namespace object {
inline constexpr std::uint8_t TREE = 1;  // leafy
inline constexpr std::uint8_t PINE = 2;
inline constexpr std::uint8_t STONE = 3;  // 3, 4, 5: small to large
inline constexpr std::uint8_t GRASS = 6;  // 6, 7
inline constexpr std::uint8_t BUSH = 8;
inline constexpr std::uint8_t DARK_BUSH = 9;
inline constexpr std::uint8_t MUSHROOM = 10;  // 10, 11
}  // namespace object

SyntheticGame add(DataFolderBuilder& folder, bool hd);

// The map of that side (the game writes the 128-point one); with `free_races` its players' races are left
// to the lobby; with `goal` its script gives the first player a campaign mission's goal.
ByteVec map_file(std::uint32_t side, bool free_races = false, bool goal = false);

}  // namespace qx::testkit::legible
