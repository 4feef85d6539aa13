#pragma once

// The indexed rule tables that the simulation and its neighbours read, compiled once per game from the game
// data and the catalog names. Every name is resolved to its kind number here, so readers work with numbers.
//
// Index conventions: a per-race table has five rows in race order (Roman, Viking, Maya, Dark, Trojan); a
// per-kind table has one entry per name of the matching catalog list, in list order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qx/codec/special_members.hpp"
#include "qx/data/magic.hpp"
#include "qx/data/records.hpp"
#include "qx/formats/spiral.hpp"

namespace qx::formats {
struct ExeNames;
}

namespace qx::data {
struct GameData;
}

namespace qx::data::rules {

// The name lists and tables of the classic executable that the compilation reads.
using CatalogNames = formats::ExeNames;

template <class T>
using PerRace = std::array<T, 5>;

// ---- objects, crops, shields and triggers ----

// How the simulation treats one map object kind.
struct ObjectClass {
    std::optional<std::uint8_t> crop;  // row of CROPS
    bool stone = false;
    // For a stone of stage n >= 2, the object kind of stage n - 1.
    std::optional<std::uint8_t> next_stone;
    bool operator==(const ObjectClass&) const = default;
};

// One row of the built-in crop table; the row index is the crop kind.
struct CropRow {
    std::string_view search;
    bool (*matches)(std::string_view object_name);
    std::uint32_t growth;
    bool spaced;   // planted only where the six neighbours hold no object
    bool regrows;  // stays after harvesting and grows again
};

// "OBJECT_TREE" + two digits + "A" or "B".
bool is_tree(std::string_view name);

namespace detail {
inline bool is_grain(std::string_view n) {
    return n == "OBJECT_WHEAT1" || n == "OBJECT_WHEAT2";
}
inline bool is_vine(std::string_view n) {
    return n == "OBJECT_GRAPE";
}
inline bool is_agave(std::string_view n) {
    return n == "OBJECT_AGAVE";
}
inline bool is_hive(std::string_view n) {
    return n == "OBJECT_HIVE";
}
inline bool is_sunflower(std::string_view n) {
    return n == "OBJECT_SUNFLOWER";
}
inline bool is_mushroom(std::string_view n) {
    return n.starts_with("OBJECT_MUSHROOM_DARK");
}
}  // namespace detail

inline constexpr std::array<CropRow, 7> CROPS = {{
    {"SEARCH_TREE", &is_tree, 3720, true, false},
    {"SEARCH_GRAIN", &detail::is_grain, 2790, false, false},
    {"SEARCH_VINE", &detail::is_vine, 2790, false, false},
    {"SEARCH_AGAVE", &detail::is_agave, 2790, false, false},
    {"SEARCH_BEEHIVE", &detail::is_hive, 1267, true, true},
    {"SEARCH_SUNFLOWER", &detail::is_sunflower, 2790, false, false},
    {"SEARCH_MUSHROOM", &detail::is_mushroom, 465, false, false},
}};

// One compiled crop kind.
struct Crop {
    std::vector<std::uint8_t> objects;  // object kinds of this crop, ascending
    std::string name;                   // the search type text
    std::uint16_t grow = 0;
    bool spaced = false;
    bool regrows = false;
    bool operator==(const Crop&) const = default;
};

// One visual effect that a building trigger spawns.
struct EffectSpawn {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint16_t effect = 0;
    std::uint16_t duration = 1;
    std::uint16_t frames = 1;
    bool operator==(const EffectSpawn&) const = default;
};

using SpawnLists = std::vector<std::vector<EffectSpawn>>;

// (race, trigger name) to the position of the trigger's spawn list; lives only while the rules compile.
class Triggers {
  public:
    // Every race's triggers in race and name order; a trigger without effects in the catalog is left out.
    static std::pair<Triggers, SpawnLists> build(const GameData& data, const CatalogNames& names);

    std::optional<std::uint16_t> find(std::uint8_t race, std::optional<std::string_view> name) const;

  private:
    std::map<std::uint8_t, std::map<std::string, std::uint16_t, std::less<>>> index_;
};

std::vector<ObjectClass> object_classes(std::span<const std::string> object_names);
std::vector<Crop> crops(std::span<const ObjectClass> classes);
// The sixteen resource-sign object kinds, or none when one of their names is missing.
std::vector<std::uint8_t> shields(std::span<const std::string> object_names);

// ---- work programs ----

enum class StepKind : std::uint8_t {
    GoTo = 0,
    GoVirtual = 1,
    GoToDestinationPile = 2,
    GoToSourcePile = 3,
    GoHome = 4,
    CheckIn = 5,
    Work = 6,
    WorkOnEntity = 7,
    Gather = 8,
    Plant = 9,
    GetGood = 10,
    PutGood = 11,
    Wait = 12,
    Other = 13,
};

StepKind step_kind(std::string_view task);

// A patch command of a job step for one patch slot of its building.
struct PatchCommand {
    enum Op : std::uint8_t { Start = 0, Stop = 1, Clear = 2 };
    Op op = Start;
    std::uint8_t slot = 0;

    // "TRIGGER_" + "START", "STOP" or "CLEAR" + "_SLOT" + a number 0..255 (an optional "+" before it).
    static std::optional<PatchCommand> parse(std::string_view text);
    bool operator==(const PatchCommand&) const = default;
};

// The step's `command` when it carries none.
inline constexpr std::uint8_t NO_COMMAND = 255;

// One compiled job node.
struct JobStep {
    std::optional<std::uint16_t> anim;
    std::optional<std::uint16_t> trigger;  // index into `Rules::effect_spawns`
    Offset offset;
    std::int32_t duration = -1;
    std::optional<std::uint8_t> dir;
    std::optional<std::uint8_t> good;
    std::uint8_t command = NO_COMMAND;  // a `PatchCommand::Op`, or NO_COMMAND
    std::uint8_t slot = 0;
    bool visible = true;
    bool is_virtual = false;
    bool reverse = false;
    StepKind kind = StepKind::Other;
    bool operator==(const JobStep&) const = default;
};

// What a worker searches on the map.
struct Search {
    enum class Tag : std::uint8_t {
        Home = 0,
        Harvest = 1,  // value: crop kind
        Plant = 2,    // value: crop kind
        Stone = 3,
        Resource = 4,  // value: 0 fish, 1 coal, 2 iron ore, 3 gold ore, 4 sulfur, 5 stone
        Water = 5,
        Hunt = 6,
        HuntGather = 7,
    };
    Tag tag = Tag::Home;
    std::uint8_t value = 0;

    static constexpr Search home() { return {Tag::Home, 0}; }
    static constexpr Search harvest(std::uint8_t crop) { return {Tag::Harvest, crop}; }
    static constexpr Search plant(std::uint8_t crop) { return {Tag::Plant, crop}; }
    static constexpr Search stone() { return {Tag::Stone, 0}; }
    static constexpr Search resource(std::uint8_t kind) { return {Tag::Resource, kind}; }
    static constexpr Search water() { return {Tag::Water, 0}; }
    static constexpr Search hunt() { return {Tag::Hunt, 0}; }
    static constexpr Search hunt_gather() { return {Tag::HuntGather, 0}; }

    // The value counts only for the tags that carry one.
    friend constexpr bool operator==(const Search& a, const Search& b) {
        if (a.tag != b.tag) return false;
        const bool valued = a.tag == Tag::Harvest || a.tag == Tag::Plant || a.tag == Tag::Resource;
        return !valued || a.value == b.value;
    }
};

// Removes consecutive equal searches.
void dedup(std::vector<Search>& searches);

// One work cycle of a building's worker.
struct Program {
    std::vector<JobStep> steps;
    std::vector<std::uint8_t> inputs;  // goods taken straight from the input piles (productive programs)
    std::optional<Search> search;

    // Some step puts a good or gathers.
    bool productive() const;
    bool operator==(const Program&) const = default;
};

// The nodes of one job, one step per node.
std::vector<JobStep> compile(std::span<const JobNode> nodes, const CatalogNames& names,
                             const Triggers& triggers, std::uint8_t race);

std::optional<Search> search_of(std::string_view vesker_name, std::optional<std::string_view> search_type,
                                std::span<const JobStep> steps, std::span<const std::string> good_names);

// The food goods that a mine accepts, in order of preference; empty for any other building.
std::vector<std::uint8_t> mine_food(std::string_view building_name, std::span<const std::string> good_names);

std::vector<Program> building_programs(const GameData& data, std::uint8_t race, const Building& building,
                                       const CatalogNames& names, const Triggers& triggers);

// ---- building rules ----

// Where a builder stands on a construction site, and the direction it then faces.
struct BuilderPlace {
    // A listed place stands at its offset; the default place (0, 2) is what sites use without a list.
    enum Kind : std::uint8_t { Listed = 1, Default = 2 };

    std::int32_t x = 0;
    std::int32_t y = 0;
    std::optional<std::uint8_t> dir;
    std::uint8_t kind = Listed;
    bool operator==(const BuilderPlace&) const = default;
};

// One goods place of a building.
struct PileRule {
    std::optional<Offset> pixel;
    Offset offset;
    bool input = false;
    bool storage = false;
    bool trade = false;
    std::uint8_t good = 0;
    bool operator==(const PileRule&) const = default;
};

struct PatchSoundRule {
    std::uint16_t sound = 0;
    std::uint16_t frame = 0;
    std::uint16_t chance = 0;  // 0..100
    bool operator==(const PatchSoundRule&) const = default;
};

// One animated overlay of a building.
struct PatchRule {
    std::optional<PatchSoundRule> sound;
    std::int32_t ticks = -1;
    std::uint16_t job = 0;  // position in the catalog's building job names
    bool free = false;      // runs by itself
    std::uint8_t mode = 0;  // 1 event, 2 timed, 0 other
    std::uint8_t slot = 0;
    bool operator==(const PatchRule&) const = default;
};

enum class Ranch : std::uint8_t { Animals = 0, Donkeys = 1 };

// One building type of one race, compiled.
struct BuildingRule {
    std::vector<Offset> cells;
    std::vector<Offset> block_cells;
    std::vector<Offset> dig_cells;
    std::vector<Offset> water_cells;
    std::vector<Offset> water_free_cells;
    std::vector<Offset> water_block_cells;
    std::vector<BuilderPlace> builders;
    std::vector<PileRule> piles;
    std::vector<Program> programs;
    std::vector<VeskerSlot> vesker_slots;
    std::vector<std::uint8_t> mine_food;
    std::vector<PatchRule> patches;
    Offset work_pos;
    std::optional<Offset> door;
    std::optional<Offset> flag;
    std::optional<Offset> mini_flag;
    // Where a port or shipyard meets open water: its first open-water cell.
    std::optional<Offset> water_point;
    // The cell materials are brought to; the building data names none, so sites use (0, 2) below the
    // position.
    std::optional<Offset> material_offset;
    std::optional<std::uint16_t> castle_base;
    std::int32_t work_radius = 0;
    // The pause of a worker after each job, from the production delay.
    std::int32_t work_ticks = 31;
    std::uint32_t territory_d2 = 0;
    std::uint16_t territory_cells = 0;
    std::uint8_t territory_radius = 0;
    std::optional<std::uint8_t> inhabitant;
    bool lookout = false;
    bool vehicle_yard = false;
    bool barrack = false;
    // A mine stands on mountain ground.
    bool mine = false;
    // The worker runs neither the building's programs nor its own; the building data marks no type so.
    bool no_programs = false;
    bool military = false;
    std::optional<Ranch> ranch;
    std::optional<bool> trade;  // present for trade buildings: true for a port
    std::uint8_t boards = 0;
    std::uint8_t stone = 0;
    std::uint8_t gold = 0;
    std::uint8_t builder_count = 1;
    // The production delay; a residence spaces its new residents by it as a workplace its jobs.
    std::uint8_t delay = 0;
    std::uint8_t influence = 0;
    std::uint8_t sight = 0;
    std::uint8_t beds = 0;
    // Residents a residence placed with the map starts with; the building data names none.
    std::uint8_t start_residents = 0;
    std::uint8_t hit_points = 1;
    QX_SPECIAL_MEMBERS(BuildingRule)

    bool operator==(const BuildingRule&) const = default;
};

std::uint8_t building_sight(std::string_view building_name);

std::vector<PatchRule> building_patches(std::span<const Patch> patches, const CatalogNames& names,
                                        std::span<const Program> programs);

// None when the race has no building of that name.
std::optional<BuildingRule> building_rule(std::uint8_t race, const RaceData& race_data, const GameData& data,
                                          const CatalogNames& names, const Triggers& triggers,
                                          std::string_view building_name);

// The goods of the output piles of the race's rule at that building kind, in pile order; empty when the
// row has no rule there.
std::vector<std::uint8_t> smith_products(std::span<const std::optional<BuildingRule>> row, std::uint8_t kind);

// ---- units, workers, vehicles, animals ----

struct UnitValues {
    std::uint8_t health = 0;
    std::uint8_t damage = 0;
    std::uint8_t armor = 0;
    std::uint8_t misc = 0;
    bool operator==(const UnitValues&) const = default;
};

struct WorkerRule {
    std::vector<JobStep> steps;
    std::optional<Search> search;
    bool operator==(const WorkerRule&) const = default;
};

struct VehicleStats {
    std::uint16_t hitpoints = 0;
    std::uint16_t damage = 0;
    std::uint16_t fire_delay = 0;
    std::uint8_t armor = 0;
    std::uint8_t max_ammo = 0;
    bool operator==(const VehicleStats&) const = default;
};

// Boards and iron bars that building the vehicle takes.
using VehicleCost = std::array<std::uint8_t, 2>;

// An ambient sound and how often it plays.
struct AnimalSound {
    std::uint16_t sound = 0;
    std::uint8_t interval = 0;  // 0..100
    bool operator==(const AnimalSound&) const = default;
};

struct AnimalRule {
    std::optional<AnimalSound> sound;
    std::optional<std::uint8_t> race;
    std::uint16_t min_trees = 0;
    std::uint16_t max_trees = 0;
    std::uint16_t min_ground = 0;
    bool huntable = false;
    bool runaway = false;
    std::uint8_t land = 5;  // 0 plain, 1 light forest, 2 deep forest, 3 dark, 4 water, 5 other
    bool operator==(const AnimalRule&) const = default;
};

UnitValues unit_values(const GameData& data, std::uint8_t race, std::string_view vesker_name);
std::optional<WorkerRule> worker_rule(const GameData& data, std::uint8_t race, std::string_view vesker_name,
                                      const CatalogNames& names, const Triggers& triggers);
// All zero when the race's own vehicle types lack the name.
std::pair<VehicleStats, VehicleCost> vehicle_rule(const RaceData& race_data, std::string_view vehicle_name);
std::optional<AnimalSound> animal_sound(const AnimalType& type, std::span<const std::string> sound_names);
std::optional<AnimalRule> animal_rule(const GameData& data, std::string_view animal_name,
                                      std::span<const std::string> sound_names);
std::uint8_t land_class(std::string_view land_type);

// ---- recruiting and unit kinds ----

// One recruit choice of a race.
struct Recruit {
    std::optional<std::uint8_t> extra_good;  // the armour, for the squad leader
    std::uint8_t kind = 0;
    std::uint8_t tool = 0;
    std::uint8_t gold_bars = 0;
    std::uint8_t slot = 0;    // class * 3 + level - 1; 9 for the squad leader
    std::uint8_t class_ = 0;  // 0 swordsman, 1 bowman, 2 special; 255 squad leader
    std::uint8_t level = 0;   // 1..3; 4 for the squad leader
    bool operator==(const Recruit&) const = default;
};

using ToolRow = std::vector<std::optional<std::uint8_t>>;

// Rows of `tool_rows` beyond its end count as rows without tools.
PerRace<std::vector<Recruit>> recruit_table(std::span<const ToolRow> tool_rows, const CatalogNames& names,
                                            std::uint8_t sword_good, std::uint8_t armor_good);

// 1 dark worker, 2 swordsman, 3 bowman, 4 special soldier, 5 squad leader, 6 priest, 7 specialist,
// 14 donkey, 0 any other.
std::uint8_t unit_kind_of(std::string_view vesker_name);

// ---- the record ----

struct Rules {
    std::vector<formats::spiral::Offset> spiral_offsets;
    std::vector<std::uint8_t> spiral_rings;
    std::vector<std::uint16_t> area_counts;
    std::vector<std::uint8_t> object_blocking;
    std::vector<std::uint8_t> object_clearance;
    PerRace<std::vector<std::optional<BuildingRule>>> building_rules;
    PerRace<std::vector<std::optional<std::size_t>>> walk_anims;
    PerRace<ToolRow> vesker_tools;
    std::array<std::uint8_t, 5> specialist_kinds{};
    std::vector<std::uint8_t> shields;
    std::vector<bool> soldiers;
    // Kinds that may be sent, board a ferry and join groups.
    std::vector<bool> sendable;
    std::vector<std::uint16_t> idle_anims;
    PerRace<std::vector<std::uint8_t>> weapons;
    PerRace<std::vector<std::uint8_t>> tools;
    PerRace<std::vector<Recruit>> recruits;
    PerRace<std::vector<VehicleCost>> vehicle_costs;
    PerRace<std::vector<VehicleStats>> vehicle_stats;
    PerRace<std::optional<std::uint8_t>> ammo_goods;
    std::vector<std::string> building_names;
    // The class of each vesker kind (5 leaders, 7 specialists).
    std::vector<std::uint8_t> minimap_classes;
    PerRace<std::vector<std::optional<WorkerRule>>> workers;
    std::vector<ObjectClass> object_classes;
    std::vector<Crop> crops;
    std::vector<std::optional<AnimalRule>> animal_rules;
    PerRace<std::vector<std::uint16_t>> anim_lengths;
    std::vector<std::uint16_t> effect_lengths;
    SpawnLists effect_spawns;
    Magic magic;
    std::vector<std::string> anim_names;
    std::vector<std::string> sound_names;
    PerRace<std::vector<UnitValues>> unit_values;
    std::vector<std::uint8_t> unit_kinds;
    std::vector<std::uint8_t> unit_levels;
    std::vector<std::string> vesker_names;
    std::vector<std::string> object_names;
    std::vector<std::string> good_names;
    // The fighting class of each vesker kind (2 swordsman, 3 bowman, ...; 0 none).
    std::vector<std::uint8_t> fight_class;
    PerRace<std::vector<std::optional<std::uint16_t>>> fight_anims;
    PerRace<std::vector<std::optional<std::uint16_t>>> shoot_anims;
    PerRace<std::vector<std::optional<std::uint16_t>>> heal_anims;
    std::vector<std::uint8_t> dark_mushrooms;
    std::vector<std::optional<std::uint8_t>> light_variants;
    std::vector<std::optional<std::uint8_t>> dark_variants;
    std::vector<bool> dark_land_objects;

    // Kinds of fixed names (0 when the catalog lacks the name).
    std::uint8_t carrier_kind = 0;
    std::uint8_t builder_kind = 0;
    std::uint8_t digger_kind = 0;
    std::uint8_t no_vesker_kind = 0;
    std::uint8_t geologist_kind = 0;
    std::uint8_t pioneer_kind = 0;
    std::uint8_t thief_kind = 0;
    std::uint8_t saboteur_kind = 0;
    std::uint8_t gardener_kind = 0;
    std::uint8_t dark_gardener_kind = 0;
    std::uint8_t donkey_kind = 0;
    std::uint8_t priest_kind = 0;
    std::uint8_t board_good = 0;
    std::uint8_t stone_good = 0;
    std::uint8_t gold_bar_good = 0;
    std::uint8_t iron_bar_good = 0;
    std::uint8_t armor_good = 0;
    std::uint8_t weapon_smith_kind = 0;
    std::uint8_t tool_smith_kind = 0;
    std::uint8_t big_temple_kind = 0;
    std::uint8_t small_temple_kind = 0;
    std::optional<std::uint8_t> mushroom_farm_kind;
    std::optional<std::uint8_t> dark_temple_kind;
    std::optional<std::uint8_t> fortress_kind;
    std::optional<std::uint8_t> manakopter_hall_kind;
    // Row 0 swordsmen, row 1 bowmen; column level - 1.
    std::array<std::array<std::uint8_t, 3>, 2> soldier_levels{};
    std::array<std::optional<std::uint8_t>, 6> dark_units;
    std::array<std::uint16_t, 6> dark_unit_costs{};
    // The digger's dig animation.
    std::optional<std::uint16_t> dark_work_anim;
    std::optional<std::uint16_t> cast_anim;
    std::optional<AnimalSound> bird_sound;
    std::optional<AnimalSound> seagull_sound;

    // Animal data.
    std::uint16_t max_animals = 0;
    std::uint16_t max_mystic = 0;
    std::uint16_t land_pop = 0;
    std::uint16_t hunt_percent = 0;
    std::uint16_t plain_trees = 0;
    std::uint16_t light_trees = 0;
    std::uint16_t deep_trees = 0;
    std::uint16_t amount_butterfly = 0;
    std::uint16_t amount_birds = 0;
    std::uint16_t amount_seagull = 0;
    std::uint16_t search_radius = 0;
    std::uint8_t fish_min = 0;

    // Balancing.
    std::uint8_t medic_healings = 0;
    std::uint64_t medic_regen_ticks = 0;

    // The dark tribe's computer player.
    std::int32_t dark_fighters_min = 0;
    std::int32_t dark_bowman_ratio = 0;
    std::int32_t mushroom_farm_delay = 0;
    std::int32_t dark_task_force_max = 0;
    std::int32_t gardener_max_1a = 0;
    std::int32_t gardener_max_1b = 0;
    std::int32_t gardener_max_2a = 0;
    std::int32_t gardener_max_2b = 0;
    std::int32_t gardener_max = 0;
    std::int32_t shaman_max_1a = 0;
    std::int32_t shaman_max_1b = 0;
    std::int32_t shaman_max_2a = 0;
    std::int32_t shaman_max_2b = 0;
    std::int32_t shaman_max = 0;
    std::uint16_t shaman_mana_pool = 0;
    std::uint16_t mana_cost_enslave = 0;
    std::uint16_t mana_cost_rot = 0;
    std::uint16_t mana_cost_teleport = 0;
    std::array<std::uint16_t, 3> mana_per_sphere{};
    std::uint8_t manakopter_mana = 0;
    std::uint8_t manakopter_boards = 0;
    std::uint8_t manakopter_iron = 0;
    std::uint16_t manakopter_hitpoints = 0;
    std::uint16_t manakopter_armor = 0;

    // The squad leader's misc value as a fraction of 256, per race.
    PerRace<std::uint32_t> squad_leader_share{};
    std::optional<MinimapColors> minimap_colors;

    // Compiles the rules; the frame counts stay empty until `set_anim_lengths` and `set_effect_lengths`.
    // Never fails. (Named with a trailing underscore because `new` is a keyword.)
    static Rules new_(const GameData& data, const CatalogNames& names);

    // Position of the first entry equal, byte for byte, to the name.
    std::optional<std::size_t> anim(std::string_view name) const;
    std::optional<std::size_t> sound(std::string_view name) const;
    std::optional<std::size_t> object_kind(std::string_view name) const;
    std::optional<std::size_t> vesker_kind(std::string_view name) const;
    std::optional<std::size_t> good_kind(std::string_view name) const;

    // Empty when the kind is out of range.
    std::string_view vesker_name(std::uint8_t kind) const;
    std::string_view building_name(std::uint8_t kind) const;

    // Absent out of range and for a stored 0.
    std::optional<std::uint16_t> anim_length(std::uint8_t row, std::uint16_t anim) const;
    std::optional<std::uint16_t> effect_length(std::uint16_t effect) const;

    // The sign object that shows a resource code (upper four bits the resource, lower four the amount).
    std::optional<std::uint8_t> shield(std::uint8_t code) const;

    // Replaces a race's frame counts; a row of 5 or more changes nothing.
    void set_anim_lengths(std::uint8_t row, std::vector<std::uint16_t> lengths);
    void set_effect_lengths(std::vector<std::uint16_t> lengths);

    Rules clone() const { return *this; }

    QX_SPECIAL_MEMBERS(Rules)

    bool operator==(const Rules&) const = default;
};

// The finished rules, shared read-only.
using SharedRules = std::shared_ptr<const Rules>;

inline SharedRules share(Rules rules) {
    return std::make_shared<const Rules>(std::move(rules));
}

}  // namespace qx::data::rules
