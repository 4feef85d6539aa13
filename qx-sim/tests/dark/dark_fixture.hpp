#pragma once

// Small worlds for the dark tribe's tests: the combat rules plus the dark building kinds by name (mushroom
// farm, dark temple, fortress, manakopter hall), the temple's production slots and costs, the manakopter's
// values, mushrooms and objects with dark and light replacements; worlds drawn as ASCII maps with dark land.

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "military/combat_fixture.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim::testing::dark {

using fight::put_building;
using fight::put_unit;

// Building kinds. The farm is the combat rules' mushroom farm.
inline constexpr std::uint8_t FARM = fight::FARM, TEMPLE = 81, FORTRESS = 82, HALL = 83;
// Unit kinds: the temple's products and the enslaved kind come from the combat rules where they fight.
inline constexpr std::uint8_t FARMER = 33, DARK_GARDENER = 34, GARDENER = 35, SHAMAN = fight::SHAMAN,
                              SWORDSMAN = fight::SWORDSMAN, BOWMAN = fight::BOWMAN, SLAVE = fight::SLAVE,
                              WORKER = fight::WORKER;
// Temple production slot costs (slot 0 makes nothing).
inline constexpr std::array<std::uint16_t, 6> SLOT_COSTS = {0, 5, 5, 10, 15, 15};
// Objects: a light tree with its dark form, an object that only lives on dark land, the shadow herb, two
// dark mushrooms gardeners beat down, and the farm's growing and ripe mushroom.
inline constexpr std::uint8_t LIGHT_TREE = 100, DARK_TREE = 101, DARK_ONLY = 102, HERB = 103,
                              MUSHROOM_A = 104, MUSHROOM_B = 105, MUSHROOM_YOUNG = 106, MUSHROOM_RIPE = 107;
// The crop kind of mushrooms in the work programs' searches.
inline constexpr std::uint8_t MUSHROOM_CROP = 6;
// Animations with their lengths, and the aura's sound.
inline constexpr std::uint16_t SEED_ANIM = 50, BEAT_ANIM = 51, GARDEN_ANIM = 52, PLANT_ANIM = 53;
inline constexpr std::uint16_t SEED_TICKS = 12, BEAT_TICKS = 12, GARDEN_TICKS = 31, PLANT_TICKS = 10;
inline constexpr std::uint16_t FIRE_SOUND = 9;
// Grounds: plain land, mountain (class 0x20), water, and a land ground that never turns dark.
inline constexpr std::uint8_t LAND = 20, MOUNTAIN = 0x20, WATER = 0, UNDARKABLE = 0x50;
// The farm's work radius and patch slots; the hall's patch slots.
inline constexpr std::int32_t FARM_RADIUS = 4;

struct DarkRules : fight::CombatRules {
    DarkRules() {
        mushroom_farm_kind = FARM;
        dark_temple_kind = TEMPLE;
        fortress_kind = FORTRESS;
        manakopter_hall_kind = HALL;
        name_of(FARM) = "BUILDING_MUSHROOMFARM";
        name_of(TEMPLE) = "BUILDING_DARKTEMPLE";
        name_of(FORTRESS) = "BUILDING_FORTRESS";
        name_of(HALL) = "BUILDING_MANACOPTERHALL";
        dark_units = {std::nullopt, FARMER, DARK_GARDENER, SHAMAN, SWORDSMAN, BOWMAN};
        dark_unit_costs = SLOT_COSTS;
        slave_kind = SLAVE;
        mana_per_sphere = {2, 6, 8};
        manakopter_needs = {4, 5, 5};
        manakopter_hitpoints = 250;
        fire_sound = FIRE_SOUND;
        dark_gardener_kind = DARK_GARDENER;
        specialist_kinds[0] = GARDENER;
        for (const std::uint8_t k : {FARMER, DARK_GARDENER, GARDENER}) {
            set_fighter(k, 0, 1);
            set_unit_values(k, {30, 0, 0, 0});
        }

        // Dark land's objects.
        dark_variants[LIGHT_TREE] = DARK_TREE;
        light_variants[DARK_TREE] = LIGHT_TREE;
        dark_land_objects[DARK_TREE] = true;
        dark_land_objects[DARK_ONLY] = true;
        dark_land_objects[MUSHROOM_A] = true;
        dark_land_objects[MUSHROOM_B] = true;
        shadow_herb = HERB;
        dark_mushrooms = {MUSHROOM_A, MUSHROOM_B};
        seed_anim = SEED_ANIM;
        beat_mushroom_anim = BEAT_ANIM;
        garden_work_anim = GARDEN_ANIM;
        set_anim_length(SEED_ANIM, SEED_TICKS);
        set_anim_length(BEAT_ANIM, BEAT_TICKS);
        set_anim_length(GARDEN_ANIM, GARDEN_TICKS);
        set_anim_length(PLANT_ANIM, PLANT_TICKS);

        // The farm's mushrooms: planted young, harvested ripe.
        if (crops.size() <= MUSHROOM_CROP) crops.resize(MUSHROOM_CROP + 1);
        crops[MUSHROOM_CROP].objects = {MUSHROOM_YOUNG};
        object_classes[MUSHROOM_RIPE] = ObjectClass{.crop = true, .crop_kind = MUSHROOM_CROP};

        for (std::uint8_t race = 0; race < 5; ++race) {
            BuildingRule& farm = add_building(race, FARM);
            farm.door = grid::Offset{0, 1};
            farm.work_radius = FARM_RADIUS;
            // Slot 0 the spore's opening, slot 1 the flow, slot 2 the harvest count.
            farm.patches = {{.group = 0}, {.group = 1}, {.group = 2}};
            farm.worker = FARMER;
            JobStep go{.kind = StepKind::GoToTarget};
            JobStep plant{.anim = PLANT_ANIM, .kind = StepKind::Plant};
            JobStep home{.kind = StepKind::GoHome};
            farm.work_programs = {
                Program{.steps = {go, plant, home}, .goods = {}, .search = {Search::Plant, MUSHROOM_CROP}}};
            farm.programs = 1;
            for (const std::uint8_t k : {TEMPLE, FORTRESS, HALL}) {
                BuildingRule& b = add_building(race, k);
                b.door = grid::Offset{0, 1};
                b.hit_points = 20;
            }
            // The hall: slot 0 the mana share, 3 the progress, 5 and 6 the work.
            add_building(race, HALL).patches = {{.group = 0}, {.group = 3}, {.group = 5}, {.group = 6}};
        }
    }
};

// A square map drawn in rows: '.' land, 'd' dark land, 'm' mountain, 'M' dark mountain, '#' water
// (blocked), 'x' land that never turns dark, 'T' a light tree, 't' a dark tree on dark land, 'o' a dark-only
// object on dark land, 'u' a dark mushroom on dark land, 'r' a ripe farm mushroom on dark land.
inline World dark_world(const std::vector<std::string>& rows, std::size_t players = 2,
                        std::shared_ptr<DarkRules> rules = nullptr) {
    if (!rules) rules = std::make_shared<DarkRules>();
    World w = fight::combat_world(rows, players, rules);
    for (std::uint16_t y = 0; y < w.grid.size; ++y)
        for (std::uint16_t x = 0; x < w.grid.size; ++x) {
            const std::size_t i = w.grid.index(x, y);
            const char c = rows[y][x];
            if (c == 'm' || c == 'M') w.grid.ground[i] = MOUNTAIN;
            if (c == 'x') w.grid.ground[i] = UNDARKABLE;
            if (c == 'T') w.grid.object[i] = LIGHT_TREE;
            if (c == 't') w.grid.object[i] = DARK_TREE;
            if (c == 'o') w.grid.object[i] = DARK_ONLY;
            if (c == 'u') w.grid.object[i] = MUSHROOM_A;
            if (c == 'r') w.grid.object[i] = MUSHROOM_RIPE;
            w.dark[i] = c == 'd' || c == 'M' || c == 't' || c == 'o' || c == 'u' || c == 'r';
        }
    return w;
}

// n rows of n cells of one character.
inline std::vector<std::string> filled(std::size_t n, char c) {
    return std::vector<std::string>(n, std::string(n, c));
}

// A finished dark building with its patches sized to its rule; returns its index.
inline std::size_t put_house(World& w, std::uint8_t kind, std::uint8_t player, grid::Pos at) {
    const std::size_t b = put_building(w, kind, player, at);
    w.buildings[b].patches.assign(w.rules->patch_rules(w.buildings[b].race, kind).size(),
                                  patch_state::Resting{});
    return b;
}

// The dark state of the building as the variant asked for; null when it has none or another.
template <class V>
auto* state_of(World& w, std::size_t building) {
    auto& dark = w.buildings[building].dark;
    V* v = dark ? std::get_if<V>(&*dark) : nullptr;
    if constexpr (std::is_same_v<V, dark_house::Farm>)
        return v ? &v->farm : nullptr;
    else if constexpr (std::is_same_v<V, dark_house::Temple>)
        return v ? &v->temple : nullptr;
    else
        return v ? &v->hall : nullptr;
}

inline Farm* farm_of(World& w, std::size_t b) {
    return state_of<dark_house::Farm>(w, b);
}
inline Temple* temple_of(World& w, std::size_t b) {
    return state_of<dark_house::Temple>(w, b);
}
inline Hall* hall_of(World& w, std::size_t b) {
    return state_of<dark_house::Hall>(w, b);
}

// The crowd layer as the walking step leaves it: one count per visible unit's cell.
inline void count_crowd(World& w) {
    w.crowd.count.assign(w.grid.cells(), 0);
    for (const Vesker& v : w.veskers)
        if (v.visible) ++w.crowd.count[w.grid.index(v.pos)];
}

}  // namespace qx::sim::testing::dark
