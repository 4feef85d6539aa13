#pragma once

// Worlds for the garrison and conquest tests: the combat rules with a tower of three inner and two top places
// and a fort of two inner and one top place, both conquerable and claiming land, and helpers that put
// soldiers inside a building or on their way to it.

#include <cstdint>
#include <memory>
#include <vector>

#include "military/combat_fixture.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim::testing::garrison {

using namespace fight;

// A second bowman type with a higher type number, and the kinds of the levels 2 and 3.
inline constexpr std::uint8_t BOWMAN_2 = 33, SWORDSMAN_2 = 34, SWORDSMAN_3 = 35, BOWMAN_3 = 36;
inline constexpr std::uint8_t TOWER = 47;
inline constexpr std::uint8_t HP_LIMIT = 20;

struct GarrisonRules : CombatRules {
    GarrisonRules() {
        for (const std::uint8_t k : {BOWMAN_2, BOWMAN_3}) {
            set_fighter(k, combat::BOWMAN, 3);
            set_fight_anims(k, FIGHT_ANIM, SHOOT_ANIM);
        }
        for (const std::uint8_t k : {SWORDSMAN_2, SWORDSMAN_3}) {
            set_fighter(k, combat::SWORDSMAN, 2);
            set_fight_anims(k, FIGHT_ANIM, std::nullopt);
        }
        for (const std::uint8_t k : {BOWMAN_2, SWORDSMAN_2, SWORDSMAN_3, BOWMAN_3})
            set_unit_values(k, FIGHTERS[0].values);
        garrison_kinds = {SWORDSMAN, SWORDSMAN_2, SWORDSMAN_3, BOWMAN, BOWMAN_2, BOWMAN_3};
        for (std::uint8_t race = 0; race < 5; ++race) {
            for (const std::uint8_t kind : {TOWER, FORT}) {
                BuildingRule& b = kind == TOWER ? set_places(race, kind, {false, false, false, true, true})
                                                : set_places(race, kind, {false, false, true});
                b.conquerable = true;
                b.hit_points = HP_LIMIT;
                b.door = grid::Offset{0, 1};
                b.territory = {.r2 = 9, .count = 19, .reach = 3};
            }
            // The places face East, SouthEast, West, NorthWest, NorthEast in turn (a fort has the first
            // three).
            const std::int32_t facings[] = {0, 1, 3, 4, 5};
            for (const std::uint8_t kind : {TOWER, FORT}) {
                auto& places = add_building(race, kind).garrison_places;
                for (std::size_t k = 0; k < places.size(); ++k)
                    places[k].facing = facings[k];
            }
        }
    }
};

inline World garrison_world(const std::vector<std::string>& rows, std::size_t players = 2) {
    return combat_world(rows, players, std::make_shared<GarrisonRules>());
}

inline World garrison_world(std::uint16_t size, std::size_t players = 2) {
    return garrison_world(open_land(size), players);
}

// A soldier of the building's player inside it, in its first free place of its class; returns its index.
inline std::size_t put_inside(World& w, std::size_t building, std::uint8_t kind) {
    const Building& b = w.buildings[building];
    const std::size_t v = put_unit(w, kind, b.player, b.pos);
    w.veskers[v].task = task::Garrison{b.id};
    w.buildings[building].soldiers.push_back(w.veskers[v].id);
    w.take_place(building, v);
    return v;
}

// A soldier on its way in with `steps` cells left to walk; returns its index.
inline std::size_t put_coming(World& w, std::size_t building, std::uint8_t kind, std::size_t steps,
                              grid::Pos at = {1, 1}) {
    const std::size_t v = put_unit(w, kind, w.buildings[building].player, at);
    w.veskers[v].task = task::GoGarrison{w.buildings[building].id};
    for (std::size_t s = 0; s < steps; ++s)
        w.veskers[v].path.push_back(at);
    ++w.buildings[building].soldiers_incoming;
    return v;
}

inline GarrisonCounts counts(const World& w, std::size_t building) {
    return GarrisonCounts::unpack(w.garrison_counts(building));
}

// Messages of the text, in queue order.
inline std::vector<Message> messages_of(const World& w, std::uint16_t text) {
    std::vector<Message> out;
    for (const Message& m : w.messages)
        if (m.text == text) out.push_back(m);
    return out;
}

}  // namespace qx::sim::testing::garrison
