#pragma once

// The rule tables as the simulation reads them: one immutable record per game, shared by every world that
// plays by it (`World::rules`). It is `sim::Rules`, the world's own precomputed form, as opposed to
// `data::rules::Rules`, the tables compiled from the game data, which the simulation never reads directly:
// the bridge (rules_bridge.hpp) fills this record from them once per world, and tests fill it directly
// (testkit/sim_rules.hpp).
//
// Plain data: every value the simulation reads is a named field. Everything indexed by a byte (object ids,
// vesker kinds) is a full table of 256 entries, so those look-ups are plain indexing; the neutral value of
// an id the game data does not cover (radius 0, not flagged, no rule) is simply the entry's initial value.
// The accessors below give the neutral value for indices past the end of the variable-length tables.
//
// To add a value: a field here, its filling in the bridge (rules_bridge.cpp), and, where tests need more
// than the field itself, a helper in the test kit's builder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qx/codec/special_members.hpp"
#include "qx/data/magic.hpp"
#include "qx/sim/core/grid.hpp"
#include "qx/sim/core/spiral.hpp"

namespace qx::sim {

// One entry per possible byte value.
template <class T>
using ByteTable = std::array<T, 256>;

// A pile place of a building rule, relative to the building's position.
struct PilePlace {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::uint8_t good = 0;
    bool input = false;
    bool storage = false;
    bool trade = false;
};

// One animated part of a building rule: its patch group (-1 = none) and whether it starts visible.
struct PatchRule {
    std::int32_t group = -1;
    bool start_visible = false;
};

// A building kind's land claim; all 0 for kinds that claim none.
struct TerritoryValues {
    std::uint32_t r2 = 0;
    std::uint16_t count = 0;
    std::uint8_t reach = 0;
};

// An ambient sound and its chance to play, in percent.
struct AmbientSound {
    std::uint16_t sound = 0;
    std::uint8_t chance = 0;
};

// One animal kind. Land class: 0 open land, 1 light forest, 2 deep forest, 3 dark land (others match no
// block).
struct AnimalKind {
    std::uint8_t land = 0;
    bool huntable = false;
    bool runaway = false;
    std::uint16_t min_trees = 0;
    std::uint16_t max_trees = 0;  // 0 = no limit
    std::uint16_t min_meadow = 0;
    std::optional<std::uint8_t> race{};  // bound to the players of this race
    std::optional<AmbientSound> sound{};
};

// The wild-animal and ambient-flier values of the game.
struct WildlifeValues {
    std::uint16_t max_animals = 0;
    std::uint16_t max_mystic = 0;
    std::uint16_t land_pop = 0;
    std::uint16_t hunt_percent = 0;
    std::uint16_t plain_trees = 0;
    std::uint16_t light_trees = 0;
    std::uint16_t deep_trees = 0;
    std::uint16_t amount_birds = 0;
    std::uint16_t amount_seagull = 0;
    std::uint16_t search_radius = 10;
    std::optional<AmbientSound> bird_sound{};
    std::optional<AmbientSound> gull_sound{};
};

// Where a builder stands on a site: its offset from the building's position, its kind (0 unused, 1 listed,
// 2 the default place (0, 2)) and the direction 0..5 an arriving builder turns to (none: it keeps its own).
struct BuilderSlot {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::uint8_t kind = 0;
    std::optional<std::uint8_t> facing{};
};

// ---- garrisons ----
// One garrison place: its display offset, its facing (a direction index once clamped into 0..5) and whether
// it is a top place (bowmen) rather than an inner place (swordsmen).
struct GarrisonPlace {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::int32_t facing = 0;
    bool top = false;
};
// ---- end of garrisons ----

// The kinds of sent units that take up their work where they arrive.
struct SentKinds {
    std::optional<std::uint8_t> geologist{};
    std::optional<std::uint8_t> pioneer{};
    std::optional<std::uint8_t> gardener{};
    std::optional<std::uint8_t> dark_gardener{};
};

// ---- work programs (the work and work-target sources) ----

// What a job step does; the value is the step kind's code.
enum class StepKind : std::uint8_t {
    GoToTarget = 0,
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

// What a program's target is: a code byte and a value byte (a crop kind, a resource kind).
struct Search {
    enum Code : std::uint8_t {
        Workshop = 0,  // no target
        Object = 1,    // grown objects of crop kind `value`
        Plant = 2,     // a cell to plant crop kind `value` on
        Stone = 3,
        Resource = 4,  // value 0 fish; other values a mine's resource kind
        Water = 5,
        Hunt = 6,     // live game
        Carcass = 7,  // dead game
        None = 8,     // the program never starts
    };
    std::uint8_t code = None;
    std::uint8_t value = 0;
    bool operator==(const Search&) const = default;
};

// Patch commands of a step: 0 start, 1 stop, 255 none, any other value hides.
inline constexpr std::uint8_t PATCH_START = 0;
inline constexpr std::uint8_t PATCH_STOP = 1;
inline constexpr std::uint8_t PATCH_NONE = 255;

struct JobStep {
    std::optional<std::uint16_t> anim{};
    std::optional<std::uint16_t> trigger{};  // index into `Rules::triggers`
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::int32_t duration = 0;  // below 1: the animation's length
    std::optional<std::uint8_t> dir{};
    std::optional<std::uint8_t> good{};
    std::uint8_t patch = PATCH_NONE;
    std::uint8_t patch_group = 0;
    bool visible = true;
    bool on_ways = false;
    bool reverse = false;
    StepKind kind = StepKind::Other;
    bool operator==(const JobStep&) const = default;
};

struct Program {
    std::vector<JobStep> steps;
    // Goods one of which must lie in an input pile before the program may start; empty = no condition.
    std::vector<std::uint8_t> goods;
    Search search{};
    // Some step gathers or puts a good.
    bool productive() const {
        for (const JobStep& s : steps)
            if (s.kind == StepKind::Gather || s.kind == StepKind::PutGood) return true;
        return false;
    }
    bool operator==(const Program&) const = default;
};

// The single program of a worker kind whose building has none: its steps and search; no goods.
struct WorkerRule : Program {
    bool operator==(const WorkerRule&) const = default;
};

// One effect a step's trigger spawns at the workplace.
struct EffectSpawn {
    std::int16_t dx = 0;
    std::int16_t dy = 0;
    std::uint16_t kind = 0;
    std::uint16_t length = 0;
    std::uint16_t frame_ticks = 0;
    bool operator==(const EffectSpawn&) const = default;
};

// How the work programs treat one map object kind. A tree is a crop of crop kind 0.
struct ObjectClass {
    bool crop = false;
    std::uint8_t crop_kind = 0;
    bool stone = false;
    // The object that replaces it when one unit is taken.
    std::optional<std::uint8_t> next{};
    bool operator==(const ObjectClass&) const = default;
};

// One crop kind (0 tree, 1 grain, 2 vine, 3 agave, 4 beehive, 5 sunflower, 6 mushroom).
struct Crop {
    std::vector<std::uint8_t> objects;  // what may be planted
    std::uint16_t growth = 0;           // the growth counter's start
    bool free_neighbours = false;       // planting needs six object-free neighbours
    bool regrows = false;               // a harvest keeps the object and restarts its growth
    bool operator==(const Crop&) const = default;
};

// ---- end of the work programs' types ----

// ---- soldier orders and housing: types ----
// One way a race's barracks makes a soldier: the kind made, the order slot it answers, the goods it takes
// (one first good, one optional second good, `gold` gold bars), its class (-1: none), which rotates the
// choice between equal candidates, and its level, which ranks them.
struct Recruit {
    std::uint8_t kind = 0;
    std::uint8_t slot = 0;
    std::uint8_t first = 0;
    std::optional<std::uint8_t> second{};
    std::uint8_t gold = 0;
    std::int8_t class_ = -1;
    std::uint8_t level = 0;
    bool operator==(const Recruit&) const = default;
};
// ---- end of the soldier orders' and housing types ----

// ---- vehicles and shipyards: types ----
// The values of one vehicle kind of one race; all 0 when the game data has no entry.
struct VehicleRule {
    std::uint16_t hit_points = 0;
    // Boards and iron bars that building it takes.
    std::array<std::uint8_t, 2> cost{};
    // War machines only: the most ammunition it holds.
    std::uint8_t max_ammo = 0;
    // ---- siege engines ----
    // A shot's damage, the ticks from one shot to the next (0 reads as 1) and the armour against hits.
    std::uint16_t damage = 0;
    std::uint16_t fire_delay = 0;
    std::uint8_t armor = 0;
    // ---- end of siege engines ----
    bool operator==(const VehicleRule&) const = default;
};
// ---- end of the vehicles' types ----

// ---- combat: types ----
// The fighting values of one vesker type of one race: health (0 reads as 10), the damage of a blow, the
// armour and a percentage (the saboteur's hit chance, the medic's heal power).
struct UnitValues {
    std::uint8_t health = 0;
    std::uint8_t damage = 0;
    std::uint8_t armor = 0;
    std::uint8_t misc = 0;
    bool operator==(const UnitValues&) const = default;
};
// ---- end of the combat types ----

// The dark tribe's computer player: the fighters before gardeners and shamans are ordered, bowmen per
// swordsman (8.8), the pause between farms in seconds, and the two linear limits (8.8 slope, offset) and the
// cap of the gardeners and of the shamans.
struct DarkAiRules {
    struct Limit {
        std::int32_t a1 = 16, b1 = 0, a2 = 8, b2 = 5, most = 21;
        bool operator==(const Limit&) const = default;
    };
    std::int32_t fighters_min = 10;
    std::int32_t bowman_ratio = 128;
    std::int32_t farm_delay = 300;
    Limit gardeners{};
    Limit shamans{};
    bool operator==(const DarkAiRules&) const = default;
};

// The rule of one building kind of one race.
struct BuildingRule {
    std::vector<grid::Offset> footprint;
    std::vector<grid::Offset> core;
    std::vector<PilePlace> piles;
    std::vector<PatchRule> patches;
    // 0 animal ranch, 1 donkey ranch, 2 every other type.
    std::uint8_t building_class = 2;
    // Construction materials in material order (boards, stone, gold bars).
    std::array<std::uint8_t, 3> materials{};
    std::uint8_t hit_points = 0;
    std::uint8_t start_residents = 0;
    // Number of garrison places; non-zero for military buildings.
    std::uint8_t soldier_places = 0;
    TerritoryValues territory{};
    std::uint8_t sight = 0;
    // The type stands on mountain ground (mines).
    bool mountain = false;
    // Ports and shipyards: where the type meets open water, cells that must be water or free land (their
    // water cells are counted), cells that must be unobstructed water, cells that must be open water no
    // other building takes; all relative to the building's position.
    std::optional<grid::Offset> water_point{};
    std::vector<grid::Offset> shore;
    std::vector<grid::Offset> water_list;
    std::vector<grid::Offset> open_water;
    // Where a construction site's materials are brought, from the position; (0, 2) when absent.
    std::optional<grid::Offset> material_offset{};
    // The type builds vehicles.
    bool vehicle_yard = false;
    // The worker kind the type names, if any; the type's worker runs no programs at all; the number of the
    // type's work programs, and whether every one of them never searches for work.
    std::optional<std::uint8_t> worker{};
    bool no_programs = false;
    std::uint16_t programs = 0;
    bool programs_never_search = false;
    std::vector<BuilderSlot> builder_slots;

    // ---- construction sites and recruiting ----
    // The cells levelled before building, relative to the position.
    std::vector<grid::Offset> levelling;
    // The most builders a site takes.
    std::uint8_t builder_count = 1;
    // Beds of a residence; 0 for every other type.
    std::uint8_t beds = 0;
    // The door cell's offset from the position; (0, 1) when absent.
    std::optional<grid::Offset> door{};
    // Fights: the patch that shows the door, hidden once the door is broken; none without one.
    std::optional<std::size_t> door_patch{};
    // ---- markets and ports ----
    // 0 market, 1 port, 2 no trading.
    std::uint8_t trade_kind = 2;
    // ---- end of markets and ports ----

    // ---- work programs (the work and work-target sources) ----
    // The programs of the type's worker (the count `programs` above is their number).
    std::vector<Program> work_programs;
    // Ticks the worker rests after a job.
    std::int32_t job_pause = 30;
    // From the position to the default work-area centre; the radius (0 or less: no work area).
    std::optional<grid::Offset> work_offset{};
    std::int32_t work_radius = 0;
    // A mine's food goods in order of preference; may be empty.
    std::vector<std::uint8_t> foods;
    // ---- end of the work programs' fields ----

    // ---- soldier orders and housing ----
    // The type recruits soldiers (barracks).
    bool barracks = false;
    // A residence brings forth its next resident 14 x this + 29 ticks after the last attempt.
    std::uint8_t resident_interval = 0;
    // ---- end of the soldier orders' and housing fields ----

    // ---- combat ----
    // The three strength values the fighting strength sums (the first, the second and twice the third).
    std::array<std::uint8_t, 3> strength{};
    // ---- end of combat ----

    // ---- garrisons and forts ----
    // The garrison places in place order (`soldier_places` is their number); where released soldiers walk
    // to, from the position (none: they stay at the door); whether the type can be conquered (with places:
    // a fort).
    std::vector<GarrisonPlace> garrison_places;
    std::optional<grid::Offset> exit{};
    bool conquerable = false;
    // ---- end of garrisons and forts ----

    // ---- siege engines ----
    // Axe warriors besiege only military types (castles and military buildings); warships reload from the
    // input piles of ammunition-supply types.
    bool military = false;
    bool ammo_supply = false;
    // ---- end of siege engines ----
    QX_SPECIAL_MEMBERS(BuildingRule)
};

struct Rules {
    // ---- per map object id ----
    // Blocks walking on every cell at hex distance below it.
    ByteTable<std::uint8_t> blocking{};
    // Cells at hex distance below it count the object in `World::no_build`.
    ByteTable<std::uint8_t> no_build{};
    // The growth time of the crop the object is; none for objects that are no crop of a known crop kind.
    ByteTable<std::optional<std::uint16_t>> crop_growth{};
    ByteTable<bool> standing_tree{};
    // The ids that count as sign objects.
    std::vector<std::uint8_t> sign_objects;

    // ---- per vesker kind ----
    // May walk outside its player's territory: exempt from confinement and the walking rules' land checks.
    ByteTable<bool> roaming{};
    // Marked as a soldier (soldiers and squad leaders).
    ByteTable<bool> soldier{};
    // May be sent, board a ferry and join groups.
    ByteTable<bool> sendable{};
    // The class table: 5 leader kinds, 7 the specialist class (units on their own errands).
    ByteTable<std::uint8_t> vesker_class{};
    // Garrison class: 1 bowmen, 0 every other kind.
    ByteTable<std::uint8_t> garrison_class{};
    // The level a kind's name gives: the part after its last underscore, "02" 1, "03" 2, anything else 0;
    // none for a kind without a name.
    ByteTable<std::optional<std::uint8_t>> name_level{};

    // ---- kinds resolved by name (0 when the game data lacks the name) ----
    std::uint8_t carrier_kind = 0;
    std::uint8_t builder_kind = 0;
    std::uint8_t digger_kind = 0;
    // Veskers without a profession.
    std::uint8_t free_kind = 0;
    std::uint8_t donkey_kind = 0;
    std::uint8_t thief_kind = 0;
    std::uint8_t priest_kind = 0;
    std::uint8_t dark_gardener_kind = 0;
    // Gardener, geologist, saboteur, pioneer, thief.
    std::array<std::uint8_t, 5> specialist_kinds{};
    // The six garrison soldier kinds, the first garrison soldier kind first.
    std::array<std::uint8_t, 6> garrison_kinds{};
    // The kinds a sent unit starts working as when it arrives; none when the game data lacks the name, so
    // that no other kind (kind 0 above all) passes for one, unlike the plain kinds above.
    SentKinds sent_kinds{};

    // ---- animations arriving units play ----
    // The builders' work cycle ("B_WORK"), the diggers' dig animation and the strikers' loop ("C_STRIKE2").
    std::optional<std::uint16_t> build_anim{};
    std::optional<std::uint16_t> dig_anim{};
    std::optional<std::uint16_t> strike_anim{};

    // ---- per race (indexed by race; a race past the end has no rules, animations or products) ----
    // Indexed by building kind; a kind past the end, or an empty entry, has no rule.
    std::vector<std::vector<std::optional<BuildingRule>>> buildings;
    // Animation lengths in ticks, indexed by animation id; 0 = unknown.
    std::vector<std::vector<std::uint16_t>> anim_lengths;
    // The weapon smith's and the tool smith's products, in product order.
    std::vector<std::vector<std::uint8_t>> weapon_products;
    std::vector<std::vector<std::uint8_t>> tool_products;
    // Per vesker kind: the kind's own work program (used when a building has none), and whether it searches
    // for work; none when the kind has no program.
    std::vector<ByteTable<std::optional<bool>>> worker_searches;
    // The good war machines reload at yards, if the race has one.
    std::vector<std::optional<std::uint8_t>> ammunition;

    // ---- construction sites and recruiting ----
    // Per race and vesker kind: the tool good the kind is made with; none when it is made without one.
    std::vector<ByteTable<std::optional<std::uint8_t>>> tool_goods;
    // The message text announcing each tool good that is missing: (good, text number).
    std::vector<std::pair<std::uint8_t, std::uint16_t>> tool_messages;
    // Building kinds that never recruit their worker by the worker pass.
    std::optional<std::uint8_t> mushroom_farm_kind{};
    std::optional<std::uint8_t> manakopter_hall_kind{};

    // ---- everything else ----
    // The goods of a construction site's three material slots (boards, stone, gold bars).
    std::array<std::uint8_t, 3> material_goods{};
    // Catalog names of building kinds, indexed by kind.
    std::vector<std::string> building_names;
    // Catalog names of goods, indexed by good: the computer players look goods up by name.
    std::vector<std::string> good_names;
    // The rules' own spiral offsets, nearest first; may be empty (the built-in spiral is used then).
    std::vector<spiral::Step> spiral;
    // The territory spiral (centre first) and the ring of each of its entries.
    std::vector<spiral::Step> territory_spiral;
    std::vector<std::uint8_t> territory_rings;
    // Per radius r: the number of cells within distance r other than the centre.
    std::vector<std::uint16_t> area_counts;
    // The animations idle carriers play from time to time.
    std::vector<std::uint16_t> idle_anims;
    // Frame counts of the effect animations, indexed by effect kind; 0 = unknown.
    std::vector<std::uint16_t> effect_lengths;
    WildlifeValues wildlife{};
    // Indexed by animal kind; kinds past the end, or empty entries, have no rule.
    std::vector<std::optional<AnimalKind>> animals;
    // How many ambient fliers world creation spawns.
    std::uint32_t flier_count = 0;

    // ---- work programs (the work and work-target sources) ----
    // Per race, per vesker kind: the kind's own program (used when its building has none).
    std::vector<ByteTable<std::optional<WorkerRule>>> worker_rules;
    // Per map object id; none: the object is outside the class table.
    ByteTable<std::optional<ObjectClass>> object_classes{};
    // By crop kind.
    std::vector<Crop> crops;
    // By trigger id: the effects the trigger spawns.
    std::vector<std::vector<EffectSpawn>> triggers;
    // By two-digit suffix nn: the object ids of "OBJECT_TREEnnA" and "OBJECT_TREEnnB" (none where the game
    // data lacks the name).
    std::array<std::array<std::optional<std::uint8_t>, 2>, 100> tree_objects{};
    // Crops a harvest leaves standing as cut fields ("OBJECT_WHEAT1", "OBJECT_WHEAT2", "OBJECT_GRAPE",
    // "OBJECT_AGAVE", "OBJECT_SUNFLOWER").
    ByteTable<bool> cut_crop{};
    std::optional<std::uint16_t> tree_fall_sound{};
    std::optional<std::uint8_t> weapon_smith_kind{};
    std::optional<std::uint8_t> tool_smith_kind{};
    std::optional<std::uint8_t> small_temple_kind{};
    std::optional<std::uint8_t> iron_bar_good{};
    // ---- end of the work programs' values ----

    // ---- soldier orders and housing ----
    // Per race, the ways its barracks make soldiers, in the race's order.
    std::vector<std::vector<Recruit>> recruits;
    // The strikers' first animation ("C_STRIKE1"), played when a strike starts and when it ends.
    std::optional<std::uint16_t> strike_begin_anim{};
    // ---- end of the soldier orders' and housing values ----

    // ---- fights ----
    // The shaman's enslaving ("SHM_ENSLAVE") and the saboteur's work at a building ("SA_WORK_PICKAXE").
    std::optional<std::uint16_t> enslave_anim{};
    std::optional<std::uint16_t> sabotage_anim{};
    // The radius of the dark tribe's rot, which its shamans cast at their order cells.
    std::uint8_t rot_radius = 0;
    // ---- end of fights ----

    // ---- thieves ----
    // The thief's steal ("TH_STEAL") and drop ("TH_DROP_GOOD") animations; none when the game data lacks
    // the name.
    std::optional<std::uint16_t> steal_anim{};
    std::optional<std::uint16_t> drop_good_anim{};
    // ---- end of thieves ----

    // ---- vehicles and shipyards ----
    // Per race, indexed by vehicle kind (1 to 5; entry 0 unused).
    std::vector<std::vector<VehicleRule>> vehicle_rules;
    // ---- end of vehicles and shipyards ----

    // ---- demolition ----
    // The crush sounds of a demolished building: of a type whose materials add up to more than 7, and of
    // every other; none when the game data lacks the name.
    std::optional<std::uint16_t> crush_big_sound{};
    std::optional<std::uint16_t> crush_small_sound{};
    // ---- end of demolition ----

    // ---- ferries, founding carts and war-machine supply ----
    // The founding kit's goods: "GOOD_BOARD", "GOOD_STONE", "GOOD_HAMMER" (none where the game data lacks
    // the name, which makes founding impossible).
    std::array<std::optional<std::uint8_t>, 3> founding_goods{};
    // The angels of dying units ("A01_FLY", "A02_FLY", "A03_FLY") and their sound ("SOUND_FIGHT_DIE").
    std::array<std::optional<std::uint16_t>, 3> angel_anims{};
    std::optional<std::uint16_t> die_sound{};
    // ---- end of ferries, founding carts and war-machine supply ----

    // ---- commands ----
    // The priests' cast animation (their range comes from the magic tables).
    std::optional<std::uint16_t> cast_anim{};
    // ---- end of the commands' values ----

    // ---- spell effects ----
    // Catalog names of vesker kinds, indexed by kind: the spells that change a unit's kind go by its name.
    std::vector<std::string> vesker_names;
    // Per vesker kind: the level the game data gives it (soldiers 1 to 3, squad leaders 4, others 0).
    ByteTable<std::uint8_t> unit_level{};
    // "OBJECT_STONEMINE1_08" to "OBJECT_STONEMINE1_11"; none where the game data lacks the name.
    std::array<std::optional<std::uint8_t>, 4> stone_mine_objects{};
    // The weapons a disarmed unit drops, by the indices below; none where the game data lacks the name.
    static constexpr std::size_t DROP_SWORD = 0, DROP_BOW = 1, DROP_BATTLEAXE = 2, DROP_BLOWGUN = 3,
                                 DROP_CATAPULT = 4;
    std::array<std::optional<std::uint8_t>, 5> disarm_goods{};
    // Empty for a kind without a name; the first kind of exactly that name.
    std::string_view vesker_name(std::uint8_t kind) const {
        return kind < vesker_names.size() ? std::string_view(vesker_names[kind]) : std::string_view();
    }
    std::optional<std::uint8_t> vesker_named(std::string_view name) const {
        for (std::size_t k = 0; k < vesker_names.size() && k < 256; ++k)
            if (vesker_names[k] == name) return static_cast<std::uint8_t>(k);
        return std::nullopt;
    }
    // ---- end of spell effects ----

    // ---- explorers ----
    // The sound of a geologist's rich find ("SOUND_WORK_GEOLOGIST_FOUND").
    std::optional<std::uint16_t> geologist_found_sound{};
    // ---- end of explorers ----

    // ---- combat ----
    // Per vesker kind: the fighting class (2 swordsman, 3 bowman, 5 squad leader, 15 medic, 16 axe warrior,
    // 17 blowgun warrior, 18 shaman, 19 saboteur, 20 backpack catapultist, 0 none) and the unit kind
    // (1 dark worker, 2 swordsman, 3 bowman, 4 special fighter, 5 squad leader, 6 priest, 7 specialist,
    // 14 donkey, 0 any other).
    ByteTable<std::uint8_t> fight_class{};
    ByteTable<std::uint8_t> unit_kind{};
    // Per race, per vesker kind.
    std::vector<ByteTable<UnitValues>> unit_values;
    std::vector<ByteTable<std::optional<std::uint16_t>>> fight_anims;
    std::vector<ByteTable<std::optional<std::uint16_t>>> shoot_anims;
    std::vector<ByteTable<std::optional<std::uint16_t>>> heal_anims;
    // The saboteur kind; none when the game data lacks the name.
    std::optional<std::uint8_t> saboteur_kind{};
    // 8.8 factors: damage taken under a shield, damage added in bloodlust, and the squad leader's share of
    // a led unit's blow per race (races past the end: 0).
    std::int32_t shield_factor = 128;
    std::int32_t bloodlust_factor = 256;
    std::vector<std::int32_t> leader_factor;
    // The shaman's mana pool and the costs of its three orders; the manakopter's armour and the hit points
    // of a new or repaired one (read as at least 1).
    std::uint16_t shaman_mana = 0;
    std::uint16_t enslave_cost = 0;
    std::uint16_t rot_cost = 0;
    std::uint16_t teleport_cost = 0;
    std::uint16_t manakopter_armor = 0;
    std::uint16_t manakopter_hitpoints = 250;
    // ---- end of combat ----

    // ---- magic ----
    // The spell tables of the races and the global magic values, as the game data gives them (its defaults
    // where the data lacks them).
    data::Magic magic{};
    // ---- end of magic ----

    // ---- siege engines ----
    // The impact sounds of a shot into water ("SOUND_AMB_IMPACTWATER") and into any other target
    // ("SOUND_AMB_IMPACTTARGET"); none when the game data lacks the name.
    std::optional<std::uint16_t> impact_water_sound{};
    std::optional<std::uint16_t> impact_target_sound{};
    // ---- end of siege engines ----

    // ---- medics and big temples ----
    // The healings a medic holds (0..255) and the ticks it takes to regain one (at least 1).
    std::uint8_t medic_healings = 1;
    std::uint64_t medic_regen_ticks = 28;
    // The big temple's kind; none when the game data lacks "BUILDING_BIGTEMPLE".
    std::optional<std::uint8_t> big_temple_kind{};
    // ---- end of medics and big temples ----

    // ---- the dark tribe ----
    // The two temple kinds (dark temple and fortress); none where the game data lacks the name.
    std::optional<std::uint8_t> dark_temple_kind{};
    std::optional<std::uint8_t> fortress_kind{};
    // Per temple production slot (0 none, 1 mushroom farmer, 2 dark gardener, 3 shaman, 4 swordsman,
    // 5 bowman): the unit kind made there and its mana cost.
    std::array<std::optional<std::uint8_t>, 6> dark_units{};
    std::array<std::uint16_t, 6> dark_unit_costs{};
    // The kind enslaved units turn into ("VESKER_SLAVED_VESKER").
    std::optional<std::uint8_t> slave_kind{};
    // The mana a consumed mushroom farmer gives its owner, by difficulty 0, 1 and 2 and above.
    std::array<std::uint16_t, 3> mana_per_sphere{};
    // A manakopter's material needs (mana share, boards, iron bars).
    std::array<std::uint8_t, 3> manakopter_needs{};
    // The temples' aura sound ("SOUND_AMB_FIRE").
    std::optional<std::uint16_t> fire_sound{};
    // Dark land: the mushrooms gardeners beat down; per object kind its dark and light replacements and
    // whether it belongs to dark land; the shadow herb ("OBJECT_SHADOWHERB").
    std::vector<std::uint8_t> dark_mushrooms{};
    ByteTable<std::optional<std::uint8_t>> dark_variants{};
    ByteTable<std::optional<std::uint8_t>> light_variants{};
    ByteTable<bool> dark_land_objects{};
    std::optional<std::uint8_t> shadow_herb{};
    // The dark gardener's "DG_SEED" and the gardener's "GA_BEAT_MUSHROOM" and "GA_WORK".
    std::optional<std::uint16_t> seed_anim{};
    std::optional<std::uint16_t> beat_mushroom_anim{};
    std::optional<std::uint16_t> garden_work_anim{};
    // Whether the rules know any dark building kind at all.
    bool has_dark_kinds() const {
        return mushroom_farm_kind || dark_temple_kind || fortress_kind || manakopter_hall_kind;
    }
    DarkAiRules dark_ai{};
    // ---- end of the dark tribe ----

    // Every look-up of a new world without rule tables: the neutral value everywhere.
    static const std::shared_ptr<const Rules>& none() noexcept;

    // ---- look-ups ----
    std::uint8_t blocking_radius(std::uint8_t object) const { return blocking[object]; }
    std::uint8_t no_build_radius(std::uint8_t object) const { return no_build[object]; }

    const BuildingRule* building(std::uint8_t race, std::uint8_t kind) const {
        if (race >= buildings.size()) return nullptr;
        const auto& row = buildings[race];
        return kind < row.size() && row[kind] ? &*row[kind] : nullptr;
    }
    bool has_building(std::uint8_t race, std::uint8_t kind) const { return building(race, kind) != nullptr; }
    std::span<const grid::Offset> footprint(std::uint8_t race, std::uint8_t kind) const {
        const BuildingRule* b = building(race, kind);
        return b ? std::span<const grid::Offset>(b->footprint) : std::span<const grid::Offset>();
    }
    std::span<const grid::Offset> core(std::uint8_t race, std::uint8_t kind) const {
        const BuildingRule* b = building(race, kind);
        return b ? std::span<const grid::Offset>(b->core) : std::span<const grid::Offset>();
    }
    std::span<const PilePlace> pile_places(std::uint8_t race, std::uint8_t kind) const {
        const BuildingRule* b = building(race, kind);
        return b ? std::span<const PilePlace>(b->piles) : std::span<const PilePlace>();
    }
    std::span<const PatchRule> patch_rules(std::uint8_t race, std::uint8_t kind) const {
        const BuildingRule* b = building(race, kind);
        return b ? std::span<const PatchRule>(b->patches) : std::span<const PatchRule>();
    }
    std::uint8_t building_class(std::uint8_t race, std::uint8_t kind) const {
        const BuildingRule* b = building(race, kind);
        return b ? b->building_class : 2;
    }
    std::array<std::uint8_t, 3> materials(std::uint8_t race, std::uint8_t kind) const {
        const BuildingRule* b = building(race, kind);
        return b ? b->materials : std::array<std::uint8_t, 3>{};
    }
    // None without a rule; callers state their fallback.
    std::optional<std::uint8_t> building_hp(std::uint8_t race, std::uint8_t kind) const {
        const BuildingRule* b = building(race, kind);
        return b ? std::optional<std::uint8_t>(b->hit_points) : std::nullopt;
    }
    std::uint8_t start_residents(std::uint8_t race, std::uint8_t kind) const {
        const BuildingRule* b = building(race, kind);
        return b ? b->start_residents : 0;
    }
    std::uint8_t soldier_places(std::uint8_t race, std::uint8_t kind) const {
        const BuildingRule* b = building(race, kind);
        return b ? b->soldier_places : 0;
    }
    bool has_soldier_places(std::uint8_t race, std::uint8_t kind) const {
        return soldier_places(race, kind) > 0;
    }
    TerritoryValues territory(std::uint8_t race, std::uint8_t kind) const {
        const BuildingRule* b = building(race, kind);
        return b ? b->territory : TerritoryValues{};
    }
    std::uint8_t sight_radius(std::uint8_t race, std::uint8_t kind) const {
        const BuildingRule* b = building(race, kind);
        return b ? b->sight : 0;
    }
    bool mountain(std::uint8_t race, std::uint8_t kind) const {
        const BuildingRule* b = building(race, kind);
        return b && b->mountain;
    }
    std::optional<grid::Offset> water_point(std::uint8_t race, std::uint8_t kind) const {
        const BuildingRule* b = building(race, kind);
        return b ? b->water_point : std::nullopt;
    }
    std::span<const grid::Offset> shore(std::uint8_t race, std::uint8_t kind) const {
        const BuildingRule* b = building(race, kind);
        return b ? std::span<const grid::Offset>(b->shore) : std::span<const grid::Offset>();
    }
    std::span<const grid::Offset> water_list(std::uint8_t race, std::uint8_t kind) const {
        const BuildingRule* b = building(race, kind);
        return b ? std::span<const grid::Offset>(b->water_list) : std::span<const grid::Offset>();
    }
    std::span<const grid::Offset> open_water(std::uint8_t race, std::uint8_t kind) const {
        const BuildingRule* b = building(race, kind);
        return b ? std::span<const grid::Offset>(b->open_water) : std::span<const grid::Offset>();
    }

    std::optional<std::uint8_t> ammunition_of(std::uint8_t race) const {
        return race < ammunition.size() ? ammunition[race] : std::nullopt;
    }
    std::optional<std::uint8_t> tool_of(std::uint8_t race, std::uint8_t kind) const {
        return race < tool_goods.size() ? tool_goods[race][kind] : std::nullopt;
    }
    std::optional<bool> worker_searches_of(std::uint8_t race, std::uint8_t kind) const {
        return race < worker_searches.size() ? worker_searches[race][kind] : std::nullopt;
    }

    // None when the race or the animation lies past the tables or the length is 0.
    std::optional<std::uint16_t> anim_length(std::uint8_t race, std::uint16_t anim) const {
        if (race >= anim_lengths.size() || anim >= anim_lengths[race].size() || anim_lengths[race][anim] == 0)
            return std::nullopt;
        return anim_lengths[race][anim];
    }
    // None when the effect lies past the table or its length is 0.
    std::optional<std::uint16_t> effect_length(std::uint16_t effect) const {
        if (effect >= effect_lengths.size() || effect_lengths[effect] == 0) return std::nullopt;
        return effect_lengths[effect];
    }
    std::span<const std::uint8_t> weapons_of(std::uint8_t race) const {
        return race < weapon_products.size() ? std::span<const std::uint8_t>(weapon_products[race])
                                             : std::span<const std::uint8_t>();
    }
    std::span<const std::uint8_t> tools_of(std::uint8_t race) const {
        return race < tool_products.size() ? std::span<const std::uint8_t>(tool_products[race])
                                           : std::span<const std::uint8_t>();
    }
    std::span<const Recruit> recruits_of(std::uint8_t race) const {
        return race < recruits.size() ? std::span<const Recruit>(recruits[race]) : std::span<const Recruit>();
    }
    // All 0 for a race or kind past the tables.
    VehicleRule vehicle_rule(std::uint8_t race, std::uint8_t kind) const {
        if (race >= vehicle_rules.size() || kind >= vehicle_rules[race].size()) return {};
        return vehicle_rules[race][kind];
    }
    // The first construction material.
    std::uint8_t board() const { return material_goods[0]; }
    // The gold of soldier recruiting is the third construction material.
    std::uint8_t gold_bar() const { return material_goods[2]; }
    std::optional<std::string_view> building_name(std::uint8_t kind) const {
        if (kind >= building_names.size()) return std::nullopt;
        return std::string_view(building_names[kind]);
    }
    // The first good of exactly that name; none past 255 or when the catalog lacks it.
    std::optional<std::uint8_t> good_kind(std::string_view name) const {
        for (std::size_t k = 0; k < good_names.size() && k < 256; ++k)
            if (good_names[k] == name) return static_cast<std::uint8_t>(k);
        return std::nullopt;
    }
    // The building kinds the tables know: the longer of the name table and the races' rule rows, at most
    // the 256 a byte names.
    std::size_t building_kinds() const {
        std::size_t n = building_names.size();
        for (const auto& row : buildings)
            if (row.size() > n) n = row.size();
        return n < 256 ? n : 256;
    }
    // Kinds are bytes: entries past 255 cannot be named.
    std::size_t animal_kinds() const { return animals.size() < 256 ? animals.size() : 256; }
    std::optional<AnimalKind> animal_kind(std::uint8_t kind) const {
        return kind < animals.size() ? animals[kind] : std::nullopt;
    }
    const WorkerRule* worker_rule(std::uint8_t race, std::uint8_t kind) const {
        if (race >= worker_rules.size() || !worker_rules[race][kind]) return nullptr;
        return &*worker_rules[race][kind];
    }
    const Crop* crop(std::uint8_t kind) const { return kind < crops.size() ? &crops[kind] : nullptr; }
    std::span<const EffectSpawn> trigger_spawns(std::uint16_t trigger) const {
        return trigger < triggers.size() ? std::span<const EffectSpawn>(triggers[trigger])
                                         : std::span<const EffectSpawn>();
    }
    // ---- combat look-ups: all 0 or none past the tables ----
    UnitValues unit_values_of(std::uint8_t race, std::uint8_t kind) const {
        return race < unit_values.size() ? unit_values[race][kind] : UnitValues{};
    }
    std::int32_t leader_factor_of(std::uint8_t race) const {
        return race < leader_factor.size() ? leader_factor[race] : 0;
    }
    static std::optional<std::uint16_t> anim_of(
        const std::vector<ByteTable<std::optional<std::uint16_t>>>& table, std::uint8_t race,
        std::uint8_t kind) {
        return race < table.size() ? table[race][kind] : std::nullopt;
    }
    // ---- end of the combat look-ups ----
    bool specialist(std::uint8_t kind) const {
        for (const std::uint8_t k : specialist_kinds)
            if (k == kind) return true;
        return false;
    }

    QX_SPECIAL_MEMBERS(Rules)
};

using SharedRules = std::shared_ptr<const Rules>;

// How far from its priest a spell of the race reaches, in cells: the magic file's default range within 5 ..
// 50, and the whole map for the two spells that need no nearness. The world's casting and the interface's
// choice of a caster both ask it.
std::uint32_t spell_range(const data::Magic& magic, std::uint8_t race, std::uint8_t spell);

}  // namespace qx::sim
