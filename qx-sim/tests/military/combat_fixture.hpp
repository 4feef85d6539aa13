#pragma once

// Small worlds for the combat tests: rule tables with the nine fighting classes and the unit kinds, unit
// values, fight animations and their lengths, a fort with garrison places and strength values, and the
// spiral and area tables; worlds drawn as ASCII maps (walk_fixture.hpp) with two hostile players.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qx/sim/military/combat.hpp"
#include "qx/sim/world.hpp"
#include "movement/walk_fixture.hpp"

namespace qx::sim::testing::fight {

// Vesker kinds. Carriers, donkeys, free units and thieves keep their kinds of the walking rules (1 to 4).
inline constexpr std::uint8_t SWORDSMAN = 20, BOWMAN = 21, LEADER = 22, MEDIC = 23, AXE = 24, BLOWGUN = 25,
                              SHAMAN = 26, SABOTEUR = 27, CATAPULT = 28, WORKER = 29, PRIEST = 30, SLAVE = 31,
                              SPECIALIST = 32;
// Animations and their lengths in ticks.
inline constexpr std::uint16_t FIGHT_ANIM = 40, SHOOT_ANIM = 41, HEAL_ANIM = 42, ANGEL_ANIM = 43;
inline constexpr std::uint16_t FIGHT_TICKS = 8, SHOOT_TICKS = 10, HEAL_TICKS = 6, ANGEL_TICKS = 20;
inline constexpr std::uint16_t DIE_SOUND = 7;
// A fort (kind 46) with two swordsman places and one bowman place; kind 64 is the first of the twelve
// strength set types.
inline constexpr std::uint8_t FORT = 46, SET_FIRST = 64, FARM = 80;

// One vesker type of the fixture: kind, fighting class, unit kind, and its unit values.
struct FighterKind {
    std::uint8_t kind;
    std::uint8_t fight_class;
    std::uint8_t unit_kind;
    UnitValues values;
};

inline constexpr FighterKind FIGHTERS[] = {
    {SWORDSMAN, combat::SWORDSMAN, 2, {100, 10, 0, 0}},
    {BOWMAN, combat::BOWMAN, 3, {80, 8, 0, 0}},
    {LEADER, combat::SQUAD_LEADER, 5, {150, 12, 3, 0}},
    {MEDIC, combat::MEDIC, 4, {60, 0, 0, 20}},
    {AXE, combat::AXE_WARRIOR, 4, {100, 14, 0, 0}},
    {BLOWGUN, combat::BLOWGUN_WARRIOR, 4, {70, 6, 0, 0}},
    {SHAMAN, combat::SHAMAN, 4, {90, 0, 0, 0}},
    {SABOTEUR, combat::SABOTEUR, 7, {50, 5, 0, 80}},
    {CATAPULT, combat::CATAPULTIST, 4, {70, 20, 0, 0}},
    {WORKER, 0, 0, {0, 0, 0, 0}},
    {PRIEST, 0, 6, {40, 0, 0, 0}},
    {SLAVE, 0, 1, {20, 0, 0, 0}},
    {SPECIALIST, 0, 7, {40, 0, 0, 0}},
};

struct CombatRules : WalkRules {
    CombatRules() {
        for (const FighterKind& f : FIGHTERS) {
            set_fighter(f.kind, f.fight_class, f.unit_kind);
            set_unit_values(f.kind, f.values);
        }
        // The walking rules' donkeys.
        set_fighter(donkey_kind, 0, 14);
        for (const std::uint8_t k : {SWORDSMAN, BOWMAN, LEADER, AXE, BLOWGUN, CATAPULT}) {
            soldier[k] = true;
            sendable[k] = true;
        }
        saboteur_kind = SABOTEUR;
        for (const std::uint8_t k : {SWORDSMAN, LEADER, MEDIC, AXE, SHAMAN, SABOTEUR})
            set_fight_anims(k, FIGHT_ANIM, std::nullopt,
                            k == MEDIC ? std::optional(HEAL_ANIM) : std::nullopt);
        for (const std::uint8_t k : {BOWMAN, BLOWGUN, CATAPULT})
            set_fight_anims(k, FIGHT_ANIM, SHOOT_ANIM);
        set_anim_length(FIGHT_ANIM, FIGHT_TICKS);
        set_anim_length(SHOOT_ANIM, SHOOT_TICKS);
        set_anim_length(HEAL_ANIM, HEAL_TICKS);
        set_anim_length(ANGEL_ANIM, ANGEL_TICKS);
        angel_anims = {ANGEL_ANIM, ANGEL_ANIM, ANGEL_ANIM};
        die_sound = DIE_SOUND;
        leader_factor = {64, 64, 64, 64, 64};
        shaman_mana = 100;
        enslave_cost = 10;
        rot_cost = 20;
        teleport_cost = 15;

        for (std::uint8_t race = 0; race < 5; ++race) {
            sim::BuildingRule& fort = add_building(race, FORT);
            fort.footprint = {{0, 0}, {1, 0}, {0, -1}};
            fort.core = {{0, 0}};
            fort.soldier_places = 3;
            fort.hit_points = 20;
            fort.door = grid::Offset{0, 1};
            fort.builder_slots = {{.dx = 0, .dy = 2, .kind = 2}, {.dx = 2, .dy = 0, .kind = 1}};
            fort.strength = {10, 20, 5};
            for (std::uint8_t k = SET_FIRST; k < SET_FIRST + 12; ++k)
                add_building(race, k).strength = {1, 0, 0};
            add_building(race, FARM).hit_points = 5;
        }
        name_of(FARM) = "BUILDING_MUSHROOMFARM";
        name_of(FORT) = "BUILDING_CASTLE";
        fill_spiral(*this, 20);
    }
};

inline std::vector<std::string> open_land(std::size_t n) {
    return std::vector<std::string>(n, std::string(n, '.'));
}

// A world of open land drawn in rows, for two players of teams 0 and 1 (race 0), with the combat rules.
inline World combat_world(const std::vector<std::string>& rows, std::size_t players = 2,
                          std::shared_ptr<CombatRules> rules = nullptr) {
    if (!rules) rules = std::make_shared<CombatRules>();
    World w = ascii_world(rows, rules, players);
    for (std::size_t p = 0; p < w.players.size(); ++p)
        w.players[p].team = static_cast<std::uint8_t>(p);
    return w;
}

inline World combat_world(std::uint16_t size, std::size_t players = 2) {
    return combat_world(open_land(size), players);
}

// Adds an idle unit at the cell and returns its index (ids ascend, so the index is the table's last).
inline std::size_t put_unit(World& w, std::uint8_t kind, std::uint8_t player, grid::Pos at) {
    w.add_vesker(kind, player, at.x, at.y);
    return w.veskers.size() - 1;
}

// A finished building of the player's race at the cell; returns its index.
inline std::size_t put_building(World& w, std::uint8_t kind, std::uint8_t player, grid::Pos at) {
    Building b;
    b.id = w.new_id();
    b.kind = kind;
    b.player = player;
    b.race = player < w.players.size() ? w.players[player].race : 0;
    b.pos = at;
    b.done = true;
    b.hp = w.rules->building_hp(b.race, kind).value_or(1);
    w.buildings.push_back(b);
    return w.buildings.size() - 1;
}

}  // namespace qx::sim::testing::fight
