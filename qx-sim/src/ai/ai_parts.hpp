#pragma once

// What the computer players' sources share: the tables of the economy turn and a few small helpers.

#include <array>
#include <cstdint>
#include <string_view>

namespace qx::sim::ai {

inline constexpr std::uint8_t DARK_RACE = 3;

// The weight of a vesker kind in a fight (the classic catalog's soldiers, squad leaders and specialists).
std::uint32_t combat_weight(std::uint8_t kind);

// One row of the build order: the kind of that catalog name, until the player has `count` of it.
struct BuildRow {
    std::string_view name;
    std::uint32_t count;
};

inline constexpr std::array<BuildRow, 43> BUILD_ORDER{{
    {"BUILDING_WOODCUTTERHUT", 2},  {"BUILDING_SAWMILL", 1},        {"BUILDING_STONECUTTERHUT", 1},
    {"BUILDING_FORESTERHUT", 1},    {"BUILDING_WOODCUTTERHUT", 3},  {"BUILDING_FORESTERHUT", 2},
    {"BUILDING_FISHERHUT", 1},      {"BUILDING_HUNTERHUT", 1},      {"BUILDING_WATERWORKHUT", 1},
    {"BUILDING_GRAINFARM", 1},      {"BUILDING_MILL", 1},           {"BUILDING_BAKERY", 1},
    {"BUILDING_COALMINE", 1},       {"BUILDING_IRONMINE", 1},       {"BUILDING_SMELTIRON", 1},
    {"BUILDING_TOOLSMITH", 1},      {"BUILDING_STONECUTTERHUT", 2}, {"BUILDING_WEAPONSMITH", 1},
    {"BUILDING_BARRACKS", 1},       {"BUILDING_GRAINFARM", 2},      {"BUILDING_ANIMALRANCH", 1},
    {"BUILDING_SLAUGHTERHOUSE", 1}, {"BUILDING_FISHERHUT", 2},      {"BUILDING_COALMINE", 2},
    {"BUILDING_GOLDMINE", 1},       {"BUILDING_SMELTGOLD", 1},      {"BUILDING_WOODCUTTERHUT", 4},
    {"BUILDING_FORESTERHUT", 3},    {"BUILDING_SAWMILL", 2},        {"BUILDING_WATERWORKHUT", 2},
    {"BUILDING_GRAINFARM", 3},      {"BUILDING_MILL", 2},           {"BUILDING_BAKERY", 2},
    {"BUILDING_IRONMINE", 2},       {"BUILDING_COALMINE", 3},       {"BUILDING_SMELTIRON", 2},
    {"BUILDING_WEAPONSMITH", 2},    {"BUILDING_STONECUTTERHUT", 3}, {"BUILDING_GRAINFARM", 4},
    {"BUILDING_ANIMALRANCH", 2},    {"BUILDING_SLAUGHTERHOUSE", 2}, {"BUILDING_WOODCUTTERHUT", 6},
    {"BUILDING_FORESTERHUT", 4},
}};

// A kind that may be chosen only once the player has one of each kind it requires.
struct Prerequisite {
    std::string_view name;
    std::array<std::string_view, 2> requires_;
};

inline constexpr std::array<Prerequisite, 10> PREREQUISITES{{
    {"BUILDING_SAWMILL", {"BUILDING_WOODCUTTERHUT", {}}},
    {"BUILDING_MILL", {"BUILDING_GRAINFARM", {}}},
    {"BUILDING_BAKERY", {"BUILDING_MILL", "BUILDING_WATERWORKHUT"}},
    {"BUILDING_ANIMALRANCH", {"BUILDING_GRAINFARM", "BUILDING_WATERWORKHUT"}},
    {"BUILDING_SLAUGHTERHOUSE", {"BUILDING_ANIMALRANCH", {}}},
    {"BUILDING_SMELTIRON", {"BUILDING_IRONMINE", "BUILDING_COALMINE"}},
    {"BUILDING_SMELTGOLD", {"BUILDING_GOLDMINE", "BUILDING_COALMINE"}},
    {"BUILDING_TOOLSMITH", {"BUILDING_SMELTIRON", {}}},
    {"BUILDING_WEAPONSMITH", {"BUILDING_SMELTIRON", {}}},
    {"BUILDING_BARRACKS", {"BUILDING_WEAPONSMITH", {}}},
}};

// A kind built whenever the player's free stock of a good falls below the floor, up to level + extra of
// it.
struct StockRule {
    std::string_view good;
    std::string_view building;
    std::uint32_t floor;
    std::uint32_t extra;
};

inline constexpr std::array<StockRule, 3> STOCK_RULES{{
    {"GOOD_STONE", "BUILDING_STONECUTTERHUT", 6, 2},
    {"GOOD_LOG", "BUILDING_WOODCUTTERHUT", 6, 4},
    {"GOOD_BOARD", "BUILDING_SAWMILL", 6, 1},
}};

// The ground classes (bits of value / 16) each light race builds on.
constexpr std::uint32_t ground_mask(std::uint8_t race) {
    switch (race) {
        case 1:
            return 522;
        case 2:
            return 26;
        case 4:
            return 538;
        default:
            return 10;
    }
}

}  // namespace qx::sim::ai
