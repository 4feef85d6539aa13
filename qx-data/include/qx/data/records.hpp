/*
 * Plain value types carry the parsed game data from the XML readers to the rule compiler, with
 * names still as text and numbers mostly as 32-bit integers. Small records such as slots, piles
 * and patches nest inside a building, a job holds its nodes in order, and RaceData gathers one
 * race's records by id. The built-in corrections change buildings in place before the rules
 * resolve names to kind numbers and fill narrower fields. Equality is memberwise throughout, so a
 * new field takes part in comparing whole data sets.
 */
#pragma once

// The game data's records as its XML files state them, apart from their loading, so that the rule tables
// and their readers need none of the installation's headers.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qx/assets/race.hpp"

namespace qx::data {

// The five tribes in the order of every per-race table: the catalog's one definition.
using Race = assets::catalog::Race;
using assets::catalog::RACES;

// Records by id, ordered byte-wise.
template <class T>
using Map = std::map<std::string, T, std::less<>>;

// Cell offsets relative to a building.
struct Offset {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Offset&) const = default;
};

// A correction finds its slot by position in the building's `builders`, so the list must keep its
// order until the corrections have run.
struct BuilderSlot {
    std::int32_t x_offset = 0;
    std::int32_t y_offset = 0;
    std::int32_t dir = 0;
    bool operator==(const BuilderSlot&) const = default;
};

// The compiled BuildingRule stores this same type in `vesker_slots`, so a change here reaches the
// rules as well.
struct VeskerSlot {
    std::int32_t x_offset = 0;
    std::int32_t y_offset = 0;
    std::int32_t direction = 0;
    bool top = false;
    bool operator==(const VeskerSlot&) const = default;
};

struct Pile {
    std::string good;
    std::int32_t x_offset = 0;
    std::int32_t y_offset = 0;
    std::int32_t x_pixel_offset = 0;
    std::int32_t y_pixel_offset = 0;
    std::int32_t kind = 0;
    std::int32_t patch = 0;
    std::int32_t appearance = 0;
    bool operator==(const Pile&) const = default;
};

struct PatchSound {
    std::string def;
    std::int32_t frame = 0;
    // The default 100 is the top of the 0..100 range that the compiled chance uses.
    std::int32_t random = 100;
    bool operator==(const PatchSound&) const = default;
};

struct Patch {
    std::int32_t slot = 0;
    // The default -1 can't be mistaken for a tick count; the compiled PatchRule starts from the
    // same value.
    std::int32_t ticks = -1;
    std::string job;
    std::string kind;
    std::optional<PatchSound> sound;
    bool operator==(const Patch&) const = default;
};

// One building type as the data file states it. Mask rows are cell bit masks, bit 31 the first cell.
struct Building {
    std::string id;
    std::int32_t hot_spot_x = 0;
    std::int32_t hot_spot_y = 0;
    std::int32_t min_x = 0;
    std::int32_t max_x = 0;
    std::int32_t min_y = 0;
    std::int32_t max_y = 0;
    // With bit 31 as the first cell, a row of 0xA0000000 marks the first and third cells, and one
    // row covers at most 32 cells. `mask` skips a child that isn't numeric, so the rows after it
    // move up by one.
    std::vector<std::uint32_t> building_lines;
    std::vector<std::uint32_t> dig_lines;
    std::vector<std::uint32_t> repealing_lines;
    std::vector<std::uint32_t> block_lines;
    std::vector<std::uint32_t> water_lines;
    std::vector<std::uint32_t> water_free_lines;
    std::vector<std::uint32_t> water_block_lines;
    std::int32_t boards = 0;
    std::int32_t stone = 0;
    std::int32_t gold = 0;
    // This count is stored apart from the `builders` list, and the record doesn't keep the two
    // equal.
    std::int32_t builder_number = 0;
    std::vector<BuilderSlot> builders;
    std::optional<Offset> flag;
    // An absent door differs from one at (0, 0): the DoorX correction applies only when a door is
    // present.
    std::optional<Offset> door;
    std::optional<Offset> mini_flag;
    std::optional<Offset> working_pos;
    std::vector<Pile> piles;
    std::vector<Patch> patches;
    std::string kind;
    std::string inhabitant;
    std::string tool;
    std::int32_t production_delay = 0;
    std::int32_t dummy_value = 0;
    std::int32_t influence_radius = 0;
    std::int32_t hitpoints = 0;
    std::int32_t explorer_radius = 0;
    std::int32_t working_area_radius = 0;
    std::int32_t vesker_number = 0;
    std::vector<VeskerSlot> veskers;
    std::vector<std::string> anim_lists;
    bool operator==(const Building&) const = default;
};

struct JobNode {
    std::string task;
    std::string job_part;
    std::int32_t x = 0;
    std::int32_t y = 0;
    // Here and in `dir`, -1 is the unset value; the compiled step keeps -1 for the duration but
    // has an optional direction.
    std::int32_t duration = -1;
    std::int32_t dir = -1;
    // The compiled step has the opposite flag, `reverse`, so the sense flips between the two.
    bool forward = true;
    bool visible = true;
    std::optional<bool> use_work;
    std::optional<std::string> entity;
    std::optional<std::string> trigger;
    bool operator==(const JobNode&) const = default;
};

struct Job {
    std::string id;
    // Compiling gives one step per node, so order and count carry over to the steps.
    std::vector<JobNode> nodes;
    bool operator==(const Job&) const = default;
};

struct VeskerType {
    std::string id;
    std::vector<std::string> anim_lists;
    // The optional numbers keep a missing value apart from a stated 0.
    std::optional<std::int32_t> armor;
    std::optional<std::int32_t> damage;
    std::optional<std::int32_t> health;
    std::optional<std::int32_t> speed;
    std::string role;
    std::optional<std::string> search_type;
    std::string tool;
    std::optional<std::string> other;
    std::optional<std::int32_t> misc;
    bool operator==(const VeskerType&) const = default;
};

struct VehicleType {
    std::string id;
    std::int32_t boards = 0;
    std::int32_t ironbars = 0;
    std::int32_t hitpoints = 0;
    std::int32_t armor = 0;
    std::int32_t damage = 0;
    std::int32_t ready_to_fire_delay = 0;
    std::int32_t max_ammo = 0;
    bool operator==(const VehicleType&) const = default;
};

struct TriggerEffect {
    std::string def;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t duration = 0;
    std::int32_t frame = 2;
    bool operator==(const TriggerEffect&) const = default;
};

struct ObjectType {
    std::string id;
    std::int32_t blocking = 0;
    std::int32_t building = 0;
    std::int32_t repellent = 0;
    std::optional<std::int32_t> anim_type;
    std::optional<std::int32_t> layer;
    bool ping_pong = false;
    bool operator==(const ObjectType&) const = default;
};

struct JobSound {
    std::string id;
    std::int32_t frame = 0;
    bool operator==(const JobSound&) const = default;
};

struct AnimalType {
    // Still text here; `land_class` turns it into a number from 0 to 5, where 5 stands for other
    // land.
    std::string land_type;
    bool huntable = false;
    bool runaway = false;
    std::int32_t min_trees = 0;
    std::int32_t max_trees = 0;
    std::int32_t min_ground = 0;
    std::optional<std::int32_t> race;
    std::optional<std::string> sound;
    std::int32_t sound_interval = 0;
    bool operator==(const AnimalType&) const = default;
};

// One race's tables, keyed by the records' ids.
struct RaceData {
    Map<Building> buildings;
    // GameData::job looks here first, then in the Roman jobs, then in the first race that has the
    // id, so a job missing here may still be found. The vesker types work the same way, but
    // `vehicle_rule` reads just the race's own vehicles.
    Map<Job> jobs;
    Map<VeskerType> veskers;
    Map<VehicleType> vehicles;
    // One trigger name can spawn several effects. Spawn lists are numbered in race and name order,
    // so adding a name can shift the positions of later ones.
    Map<std::vector<TriggerEffect>> triggers;
    bool operator==(const RaceData&) const = default;
};

// Red, green, blue.
using Rgb = std::array<std::uint8_t, 3>;
using MinimapColors = std::array<Rgb, 4>;

// One music track of a playlist; the fade time is in the unit of the classic file.
struct Track {
    std::string path;
    std::uint32_t fade_time = 0;
    bool operator==(const Track&) const = default;
};

}  // namespace qx::data
