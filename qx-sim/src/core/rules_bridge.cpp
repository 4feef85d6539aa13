/*
 * Translates the compiled game-data tables into the `Rules` record that the simulation reads.
 * `bridge_rules` creates the record, fills it section by section with the help of the `bridge_*`
 * and `fill_*` functions, and hands it out shared; `World::from_setup` goes through it when given
 * raw tables. Tables indexed by race, kind or object keep their positions, since those positions
 * are the ids used everywhere else. Things known only by catalog name are looked up once here and
 * stored as ids, and a name the data lacks leaves an empty optional rather than an error.
 */
#include "qx/sim/core/rules_bridge.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "qx/sim/core/setup.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace rules = data::rules;

namespace {

// Order is kept, and the result owns its cells, so the record does not depend on the game data
// staying alive.
std::vector<grid::Offset> offsets_of(const std::vector<data::Offset>& cells) {
    std::vector<grid::Offset> out;
    out.reserve(cells.size());
    for (const data::Offset& c : cells)
        out.push_back({c.x, c.y});
    return out;
}

}  // namespace

// A patch starts visible unless some step of any of the building's programs clears its slot. With
// patches on slots 0 and 1 and one step clearing slot 1, patch 0 starts visible and patch 1
// hidden. The result has one entry per patch, in the order of the data.
std::vector<PatchRule> patch_rules_of(const rules::BuildingRule& rule) {
    std::vector<PatchRule> out;
    out.reserve(rule.patches.size());
    for (const rules::PatchRule& patch : rule.patches) {
        bool cleared = false;
        for (const rules::Program& program : rule.programs)
            cleared = cleared ||
                      std::any_of(program.steps.begin(), program.steps.end(), [&](const rules::JobStep& s) {
                          return s.command == rules::PatchCommand::Clear && s.slot == patch.slot;
                      });
        // A free patch gets group -1, which no slot number can equal, yet the search above still
        // went by its slot.
        PatchRule view;
        view.group = patch.free ? -1 : std::int32_t{patch.slot};
        view.start_visible = !cleared;
        out.push_back(view);
    }
    return out;
}

namespace {

// ---- work programs: the compiled tables under the names and codes the work sources use ----

// The work sources keep their own step kinds so that the rule record needs no game-data header; the codes
// must stay those of the compiled tables.
template <rules::StepKind C, StepKind S>
constexpr bool same_code = static_cast<std::uint8_t>(C) == static_cast<std::uint8_t>(S);
// `step_kind_of` casts the code across unchecked, so these assertions are what keeps the two
// enumerations in step. Renumbering a kind listed here on one side alone stops the build; a kind
// added to both needs its own line, or a mismatch would pass unnoticed.
static_assert(same_code<rules::StepKind::GoTo, StepKind::GoToTarget> &&
              same_code<rules::StepKind::GoVirtual, StepKind::GoVirtual> &&
              same_code<rules::StepKind::GoToDestinationPile, StepKind::GoToDestinationPile> &&
              same_code<rules::StepKind::GoToSourcePile, StepKind::GoToSourcePile> &&
              same_code<rules::StepKind::GoHome, StepKind::GoHome> &&
              same_code<rules::StepKind::CheckIn, StepKind::CheckIn> &&
              same_code<rules::StepKind::Work, StepKind::Work> &&
              same_code<rules::StepKind::WorkOnEntity, StepKind::WorkOnEntity> &&
              same_code<rules::StepKind::Gather, StepKind::Gather> &&
              same_code<rules::StepKind::Plant, StepKind::Plant> &&
              same_code<rules::StepKind::GetGood, StepKind::GetGood> &&
              same_code<rules::StepKind::PutGood, StepKind::PutGood> &&
              same_code<rules::StepKind::Wait, StepKind::Wait> &&
              same_code<rules::StepKind::Other, StepKind::Other>);

StepKind step_kind_of(rules::StepKind k) {
    // The compiled tables call the walk to the target `GoTo`.
    return static_cast<StepKind>(static_cast<std::uint8_t>(k));
}

// Only the object, plant and resource searches carry a value; the others store 0. A missing search
// and a tag outside the enumeration both come out as `None`, so readers need to handle just one
// form of "no search".
Search search_of(const std::optional<rules::Search>& s) {
    if (!s) return Search{Search::None, 0};
    using Tag = rules::Search::Tag;
    switch (s->tag) {
        case Tag::Home:
            return Search{Search::Workshop, 0};
        case Tag::Harvest:
            return Search{Search::Object, s->value};
        case Tag::Plant:
            return Search{Search::Plant, s->value};
        case Tag::Stone:
            return Search{Search::Stone, 0};
        case Tag::Resource:
            return Search{Search::Resource, s->value};
        case Tag::Water:
            return Search{Search::Water, 0};
        case Tag::Hunt:
            return Search{Search::Hunt, 0};
        case Tag::HuntGather:
            return Search{Search::Carcass, 0};
    }
    return Search{Search::None, 0};
}

// Three members change their names on the way: `command` becomes `patch`, `slot` becomes
// `patch_group` and `is_virtual` becomes `on_ways`. Designated initialisers must follow the
// declaration order of `JobStep`, so moving a member there means moving it here. Steps keep their
// order, as a program is a sequence.
std::vector<JobStep> steps_of(const std::vector<rules::JobStep>& steps) {
    std::vector<JobStep> out;
    out.reserve(steps.size());
    for (const rules::JobStep& s : steps)
        out.push_back(JobStep{.anim = s.anim,
                              .trigger = s.trigger,
                              .dx = s.offset.x,
                              .dy = s.offset.y,
                              .duration = s.duration,
                              .dir = s.dir,
                              .good = s.good,
                              .patch = s.command,
                              .patch_group = s.slot,
                              .visible = s.visible,
                              .on_ways = s.is_virtual,
                              .reverse = s.reverse,
                              .kind = step_kind_of(s.kind)});
    return out;
}

// Programs keep their positions, and each takes its list of input goods and its search along with
// its steps.
std::vector<Program> programs_of(const std::vector<rules::Program>& programs) {
    std::vector<Program> out;
    out.reserve(programs.size());
    for (const rules::Program& p : programs)
        out.push_back(Program{.steps = steps_of(p.steps), .goods = p.inputs, .search = search_of(p.search)});
    return out;
}

// The building kind of a catalog name; none when the catalog lacks it.
std::optional<std::uint8_t> building_kind(const rules::Rules& t, std::string_view name) {
    // Kind ids are one byte, so the search stops after 256 names; a match at position 256 would
    // otherwise wrap to kind 0. The first of several equal names wins.
    for (std::size_t k = 0; k < std::min<std::size_t>(t.building_names.size(), 256); ++k)
        if (t.building_names[k] == name) return static_cast<std::uint8_t>(k);
    return std::nullopt;
}

// ---- end of the work programs' helpers ----

std::optional<AmbientSound> ambient_sound(const std::optional<rules::AnimalSound>& s) {
    if (!s) return std::nullopt;
    return AmbientSound{s->sound, s->interval};
}

// Converts one building type. Cell lists become grid offsets, optional points are set only when
// the data has them, and sizes stored in narrow integers are capped first. A field added to
// `BuildingRule` keeps its default until it is copied here.
BuildingRule building_of(const rules::BuildingRule& r) {
    BuildingRule b;
    b.footprint = offsets_of(r.cells);
    b.core = offsets_of(r.block_cells);
    b.piles.reserve(r.piles.size());
    for (const rules::PileRule& p : r.piles)
        b.piles.push_back(PilePlace{.dx = p.offset.x,
                                    .dy = p.offset.y,
                                    .good = p.good,
                                    .input = p.input,
                                    .storage = p.storage,
                                    .trade = p.trade});
    b.patches = patch_rules_of(r);
    // Three classes from one optional: 2 without a ranch entry, 0 for an animal ranch, 1 for any
    // other ranch.
    b.building_class = !r.ranch ? 2 : *r.ranch == rules::Ranch::Animals ? 0 : 1;
    // Boards, stone, gold: the same order as `material_goods` in `bridge_rules`, so that one index
    // names both the good and its amount.
    b.materials = {r.boards, r.stone, r.gold};
    b.hit_points = r.hit_points;
    b.start_residents = r.start_residents;
    // Capped before the cast: 300 slots would count as 255, where a bare cast would give 44.
    b.soldier_places = static_cast<std::uint8_t>(std::min<std::size_t>(r.vesker_slots.size(), 255));
    b.territory = {.r2 = r.territory_d2, .count = r.territory_cells, .reach = r.territory_radius};
    b.sight = r.sight;
    b.mountain = r.mine;
    if (r.water_point) b.water_point = grid::Offset{r.water_point->x, r.water_point->y};
    b.shore = offsets_of(r.water_cells);
    b.water_list = offsets_of(r.water_block_cells);
    b.open_water = offsets_of(r.water_free_cells);
    if (r.material_offset) b.material_offset = grid::Offset{r.material_offset->x, r.material_offset->y};
    b.vehicle_yard = r.vehicle_yard;
    b.worker = r.inhabitant;
    b.no_programs = r.no_programs;
    b.programs = static_cast<std::uint16_t>(std::min<std::size_t>(r.programs.size(), 0xFFFF));
    // Also true for a building without programs, as `none_of` holds for an empty list.
    b.programs_never_search = std::none_of(r.programs.begin(), r.programs.end(),
                                           [](const rules::Program& p) { return p.search.has_value(); });
    b.builder_slots.reserve(r.builders.size());
    for (const rules::BuilderPlace& place : r.builders)
        b.builder_slots.push_back(
            BuilderSlot{.dx = place.x, .dy = place.y, .kind = place.kind, .facing = place.dir});
    // Construction sites and recruiting.
    b.levelling = offsets_of(r.dig_cells);
    b.builder_count = r.builder_count;
    b.beds = r.beds;
    if (r.door) b.door = grid::Offset{r.door->x, r.door->y};
    // Markets and ports: the data marks a trading type, true for a port.
    b.trade_kind = !r.trade ? 2 : *r.trade ? 1 : 0;
    // ---- work programs ----
    b.work_programs = programs_of(r.programs);
    // The pause, offset and radius belong to the building type as a whole and apply alongside
    // whichever of its programs is chosen.
    b.job_pause = r.work_ticks;
    b.work_offset = grid::Offset{r.work_pos.x, r.work_pos.y};
    b.work_radius = r.work_radius;
    b.foods = r.mine_food;
    // ---- soldier orders and housing ----
    b.barracks = r.barrack;
    b.resident_interval = r.delay;
    // ---- garrisons and forts: the data names no exit cell; its military and castle types are forts ----
    b.garrison_places.reserve(r.vesker_slots.size());
    // One place per slot, in slot order, so a position in this list is the slot's number in the
    // data.
    for (const auto& slot : r.vesker_slots)
        b.garrison_places.push_back(GarrisonPlace{
            .dx = slot.x_offset, .dy = slot.y_offset, .facing = slot.direction, .top = slot.top});
    b.conquerable = r.military;
    // ---- siege engines: warships reload where ships berth, at the types that meet open water (ports and
    // shipyards) ----
    b.military = r.military;
    b.ammo_supply = r.water_point.has_value();
    return b;
}

// A position in a name table as an id of the given width; none beyond it.
template <class T>
std::optional<T> narrow(std::optional<std::size_t> position) {
    // Turns a lookup result into a compact id. For a one-byte id, position 255 passes and 256
    // gives none, so an id too large is treated like a missing name instead of wrapping onto
    // another entry.
    if (!position || *position > std::numeric_limits<T>::max()) return std::nullopt;
    return static_cast<T>(*position);
}

// Fills a byte-indexed table from a shorter or longer list; entries past the list keep their neutral value.
template <class T, class U, class F>
void fill(ByteTable<T>& table, const std::vector<U>& from, F&& convert) {
    // The shorter of the two bounds the loop: a list of 40 entries sets 0 to 39 and leaves the
    // rest alone, and entries beyond the table are dropped. `convert` runs only for entries the
    // list really has.
    for (std::size_t i = 0; i < std::min(from.size(), table.size()); ++i)
        table[i] = convert(from[i]);
}

// ---- fights: the animations and the rot radius the fight step reads, and the thieves' animations ----
void bridge_fights(const rules::Rules& t, Rules& r) {
    // The radii are indexed by race and then by spell, so both constants are positions in the game
    // data and must follow any reordering there.
    constexpr std::uint8_t DARK_RACE = 3;
    constexpr std::uint8_t ROT_SPELL = 2;
    constexpr std::int32_t MAX_ROT_RADIUS = 30;
    r.enslave_anim = narrow<std::uint16_t>(t.anim("SHM_ENSLAVE"));
    r.sabotage_anim = narrow<std::uint16_t>(t.anim("SA_WORK_PICKAXE"));
    r.steal_anim = narrow<std::uint16_t>(t.anim("TH_STEAL"));
    r.drop_good_anim = narrow<std::uint16_t>(t.anim("TH_DROP_GOOD"));
    // Clamped while still a signed integer, as the cast to a byte would turn -1 into 255. With the
    // limits here -1 becomes 0 and 40 becomes 30.
    r.rot_radius =
        static_cast<std::uint8_t>(std::clamp(t.magic.race(DARK_RACE).radii[ROT_SPELL], 0, MAX_ROT_RADIUS));
}
// ---- end of fights ----

// Construction sites and recruiting: the tool table, the tool messages and the kinds that recruit no worker.
void fill_recruiting(Rules& r, const rules::Rules& t) {
    // One row per race. A race beyond the data has no row at all, while a kind beyond a race's
    // list has an entry without a tool.
    r.tool_goods.resize(t.vesker_tools.size());
    for (std::size_t race = 0; race < t.vesker_tools.size(); ++race)
        fill(r.tool_goods[race], t.vesker_tools[race], [](std::optional<std::uint8_t> g) { return g; });
    static constexpr std::pair<const char*, std::uint16_t> MESSAGES[] = {
        {"GOOD_AXE", 2453}, {"GOOD_HAMMER", 2454}, {"GOOD_PICKAXE", 2455}, {"GOOD_ROD", 2456},
        {"GOOD_SAW", 2457}, {"GOOD_SCYTHE", 2458}, {"GOOD_SHOVEL", 2460},  {"GOOD_BOW", 313},
    };
    // A good the catalog lacks gets no entry, so the list may be shorter than the table above and
    // has to be searched by good, not indexed by position.
    for (const auto& [name, text] : MESSAGES)
        if (const auto good = narrow<std::uint8_t>(t.good_kind(name)))
            r.tool_messages.emplace_back(*good, text);
    r.mushroom_farm_kind = t.mushroom_farm_kind;
    r.manakopter_hall_kind = t.manakopter_hall_kind;
}

// The work programs' values of the record.
void bridge_work(const rules::Rules& t, Rules& r) {
    // The outer list follows the number of races in the data; within a race, `fill` covers the
    // kinds the data lists.
    r.worker_rules.resize(t.workers.size());
    for (std::size_t race = 0; race < t.workers.size(); ++race)
        fill(r.worker_rules[race], t.workers[race], [](const std::optional<rules::WorkerRule>& w) {
            // An empty optional means that the kind has no worker rule, which differs from a rule
            // whose search is `None`.
            if (!w) return std::optional<WorkerRule>();
            WorkerRule out;
            out.steps = steps_of(w->steps);
            out.search = search_of(w->search);
            return std::optional<WorkerRule>(std::move(out));
        });
    // `crop_kind` is 0 both for the first crop row and for an object that is no crop, so `crop`
    // has to be tested before the number is used. The same holds for nothing else here: the stone
    // fields are copied as they are.
    fill(r.object_classes, t.object_classes, [](const rules::ObjectClass& c) {
        return std::optional<ObjectClass>(ObjectClass{.crop = c.crop.has_value(),
                                                      .crop_kind = c.crop.value_or(0),
                                                      .stone = c.stone,
                                                      .next = c.next_stone});
    });
    // Rows keep their order because `crop_kind` above is a position in this list; dropping or
    // sorting a row would give objects another crop's growth.
    r.crops.reserve(t.crops.size());
    for (const rules::Crop& c : t.crops)
        r.crops.push_back(
            Crop{.objects = c.objects, .growth = c.grow, .free_neighbours = c.spaced, .regrows = c.regrows});
    r.triggers.reserve(t.effect_spawns.size());
    // An entry without effects still gets its own empty list, so that trigger numbers keep
    // matching positions.
    for (const auto& spawns : t.effect_spawns) {
        auto& out = r.triggers.emplace_back();
        for (const rules::EffectSpawn& e : spawns)
            out.push_back(EffectSpawn{e.x, e.y, e.effect, e.duration, e.frames});
    }
    // Each tree has two object names, built from a two-digit number: tree 7 looks up
    // OBJECT_TREE07A and OBJECT_TREE07B. Either may be missing on its own, leaving that half of
    // the pair empty.
    for (std::size_t n = 0; n < r.tree_objects.size(); ++n) {
        const std::string stem = fmt::format("OBJECT_TREE{:02}", n);
        r.tree_objects[n] = {narrow<std::uint8_t>(t.object_kind(stem + "A")),
                             narrow<std::uint8_t>(t.object_kind(stem + "B"))};
    }
    // Flags are set by object id, so a name the catalog lacks marks nothing and the other crops
    // are unaffected.
    for (const std::string_view name :
         {"OBJECT_WHEAT1", "OBJECT_WHEAT2", "OBJECT_GRAPE", "OBJECT_AGAVE", "OBJECT_SUNFLOWER"})
        if (const auto id = narrow<std::uint8_t>(t.object_kind(name))) r.cut_crop[*id] = true;
    r.tree_fall_sound = narrow<std::uint16_t>(t.sound("SOUND_WORK_TREEFALL"));
    // These come from the building names and the good below from the good names; the two number
    // ranges are separate, and equal numbers do not mean related things.
    r.weapon_smith_kind = building_kind(t, "BUILDING_WEAPONSMITH");
    r.tool_smith_kind = building_kind(t, "BUILDING_TOOLSMITH");
    r.small_temple_kind = building_kind(t, "BUILDING_SMALLTEMPLE");
    r.iron_bar_good = narrow<std::uint8_t>(t.good_kind("GOOD_IRONBAR"));
}

// ---- combat: the fighting tables per vesker kind and race, and the combat factors ----
void bridge_combat(const rules::Rules& t, Rules& r) {
    // The identity conversion, for tables whose entries need no change beyond what assignment
    // does.
    const auto same = [](auto v) { return v; };
    fill(r.fight_class, t.fight_class, same);
    fill(r.unit_kind, t.unit_kinds, same);
    // The number of races is taken from `unit_values` alone. The animation tables and the squad
    // leaders' shares are read at the same index without a check, so they need at least as many
    // rows.
    const std::size_t races = t.unit_values.size();
    r.unit_values.resize(races);
    r.fight_anims.resize(races);
    r.shoot_anims.resize(races);
    r.heal_anims.resize(races);
    r.leader_factor.resize(races);
    for (std::size_t race = 0; race < races; ++race) {
        fill(r.unit_values[race], t.unit_values[race], [](const rules::UnitValues& u) {
            return UnitValues{.health = u.health, .damage = u.damage, .armor = u.armor, .misc = u.misc};
        });
        fill(r.fight_anims[race], t.fight_anims[race], same);
        fill(r.shoot_anims[race], t.shoot_anims[race], same);
        fill(r.heal_anims[race], t.heal_anims[race], same);
        // The share is unsigned in the data and signed in the record; without the cap a value
        // above the signed maximum would turn negative.
        r.leader_factor[race] = static_cast<std::int32_t>(
            std::min<std::uint32_t>(t.squad_leader_share[race], std::numeric_limits<std::int32_t>::max()));
    }
    r.saboteur_kind = narrow<std::uint8_t>(t.vesker_kind("VESKER_SABOTEUR"));
    // By their names these two are in 256ths; they are copied unscaled, so whoever applies them
    // has to do the division.
    r.shield_factor = t.magic.shield_dmg_decrease256;
    r.bloodlust_factor = t.magic.bloodlust_dmg_increase256;
    r.shaman_mana = t.shaman_mana_pool;
    r.enslave_cost = t.mana_cost_enslave;
    r.rot_cost = t.mana_cost_rot;
    r.teleport_cost = t.mana_cost_teleport;
    r.manakopter_armor = t.manakopter_armor;
    r.manakopter_hitpoints = t.manakopter_hitpoints;
}
// ---- end of combat ----

// ---- the dark tribe ----
void bridge_dark(const rules::Rules& t, Rules& r) {
    r.dark_temple_kind = t.dark_temple_kind;
    r.fortress_kind = t.fortress_kind;
    r.dark_units = t.dark_units;
    r.dark_unit_costs = t.dark_unit_costs;
    r.slave_kind = narrow<std::uint8_t>(t.vesker_kind("VESKER_SLAVED_VESKER"));
    r.mana_per_sphere = t.mana_per_sphere;
    // Positions carry the meaning here: mana first, then boards, then iron.
    r.manakopter_needs = {t.manakopter_mana, t.manakopter_boards, t.manakopter_iron};
    // Each list holds four limits in the order 1a, 1b, 2a, 2b and then the overall maximum. They
    // are plain numbers, so a swapped pair would compile and only show in play.
    r.dark_ai = DarkAiRules{
        .fighters_min = t.dark_fighters_min,
        .bowman_ratio = t.dark_bowman_ratio,
        .farm_delay = t.mushroom_farm_delay,
        .gardeners = {t.gardener_max_1a, t.gardener_max_1b, t.gardener_max_2a, t.gardener_max_2b,
                      t.gardener_max},
        .shamans = {t.shaman_max_1a, t.shaman_max_1b, t.shaman_max_2a, t.shaman_max_2b, t.shaman_max}};
    r.fire_sound = narrow<std::uint16_t>(t.sound("SOUND_AMB_FIRE"));
    r.dark_mushrooms = t.dark_mushrooms;
    const auto same = [](auto v) { return v; };
    fill(r.dark_variants, t.dark_variants, same);
    fill(r.light_variants, t.light_variants, same);
    // Bounded by both sizes, so a differing number of objects in the data neither overruns the
    // record nor reads past the source.
    for (std::size_t k = 0; k < r.dark_land_objects.size() && k < t.dark_land_objects.size(); ++k)
        r.dark_land_objects[k] = t.dark_land_objects[k];
    r.shadow_herb = narrow<std::uint8_t>(t.object_kind("OBJECT_SHADOWHERB"));
    r.seed_anim = narrow<std::uint16_t>(t.anim("DG_SEED"));
    r.beat_mushroom_anim = narrow<std::uint16_t>(t.anim("GA_BEAT_MUSHROOM"));
    r.garden_work_anim = narrow<std::uint16_t>(t.anim("GA_WORK"));
}
// ---- end of the dark tribe ----

}  // namespace

// The record can be changed only while it is being built here; callers receive it through the
// shared handle. The helpers write separate fields and may run in any order, but within this
// function `roaming` reads `sendable` back from the record and so has to come after it.
SharedRules bridge_rules(const rules::Rules& t) {
    auto out = std::make_shared<Rules>();
    Rules& r = *out;
    const auto same = [](auto v) { return v; };

    fill(r.blocking, t.object_blocking, same);
    fill(r.no_build, t.object_clearance, same);
    // An object has a growth value only if it names a crop row that exists. With 10 rows, crop 9
    // takes the last one and crop 10 gives none, which also keeps the lookup below inside the
    // table.
    fill(r.crop_growth, t.object_classes, [&](const rules::ObjectClass& c) -> std::optional<std::uint16_t> {
        if (!c.crop || *c.crop >= t.crops.size()) return std::nullopt;
        return t.crops[*c.crop].grow;
    });
    // The compiled object classes mark trees only as the first crop row.
    fill(r.standing_tree, t.object_classes,
         [](const rules::ObjectClass& c) { return c.crop == std::uint8_t{0}; });
    r.sign_objects = t.shields;

    fill(r.soldier, t.soldiers, [](bool b) { return b; });
    // Filled before the `roaming` loop, which starts from these flags.
    fill(r.sendable, t.sendable, [](bool b) { return b; });
    fill(r.vesker_class, t.minimap_classes, same);
    // Unit kind 3 is the bowman.
    fill(r.garrison_class, t.unit_kinds, [](std::uint8_t k) -> std::uint8_t { return k == 3 ? 1 : 0; });
    // The game data has no roaming flag of its own. The kinds whose errands lead off their player's land are
    // those the player may send anywhere: the kinds flagged sendable (soldiers, squad leaders, thieves,
    // pioneers, saboteurs, gardeners, geologists, donkeys) and the priests and dark gardeners, which `send`
    // accepts as well. Matched by name, so that a name the data lacks flags nothing.
    for (std::size_t k = 0; k < r.roaming.size(); ++k) {
        // The bound guards the name lookup alone: a kind past the end of the names still takes its
        // `sendable` flag below.
        const bool named = k < t.vesker_names.size() && (t.vesker_names[k] == "VESKER_PRIEST" ||
                                                         t.vesker_names[k] == "VESKER_DARKGARDENER");
        r.roaming[k] = r.sendable[k] || named;
    }

    // The level is read off the end of the name, after its last underscore: 02 gives level 1 and
    // 03 level 2. Everything else, such as 01 or a name without an underscore, gives 0.
    for (std::size_t k = 0; k < r.name_level.size() && k < t.vesker_names.size(); ++k) {
        const std::string& name = t.vesker_names[k];
        if (name.empty()) continue;
        const auto cut = name.rfind('_');
        // The view points into the name held by `t`, so it stays valid for the comparison and
        // copies nothing from it after `name` is viewed.
        const std::string_view suffix =
            cut == std::string::npos ? std::string_view{} : std::string_view{name}.substr(cut + 1);
        r.name_level[k] = suffix == "02" ? 1 : suffix == "03" ? 2 : 0;
    }

    r.carrier_kind = t.carrier_kind;
    r.builder_kind = t.builder_kind;
    r.digger_kind = t.digger_kind;
    r.free_kind = t.no_vesker_kind;
    r.donkey_kind = t.donkey_kind;
    r.thief_kind = t.thief_kind;
    r.priest_kind = t.priest_kind;
    r.dark_gardener_kind = t.dark_gardener_kind;
    r.specialist_kinds = t.specialist_kinds;
    const auto& levels = t.soldier_levels;
    // Two rows of three levels laid end to end, so row and level give index row * 3 + level;
    // `levels[1][2]` lands at 5.
    r.garrison_kinds = {levels[0][0], levels[0][1], levels[0][2], levels[1][0], levels[1][1], levels[1][2]};
    r.effect_lengths = t.effect_lengths;

    // The building rules set the number of races for all six tables sized here. The loop reads the
    // animation, weapon, tool, worker and ammunition tables at the same index unchecked, so each
    // needs a row for every race.
    const std::size_t races = t.building_rules.size();
    r.buildings.resize(races);
    r.anim_lengths.resize(races);
    r.weapon_products.resize(races);
    r.tool_products.resize(races);
    r.worker_searches.resize(races);
    r.ammunition.resize(races);
    for (std::size_t race = 0; race < races; ++race) {
        const auto& row = t.building_rules[race];
        auto& out_row = r.buildings[race];
        out_row.resize(std::min<std::size_t>(row.size(), 256));
        // A kind the data leaves out stays an empty entry instead of being skipped, so that the
        // position remains the kind id.
        for (std::size_t kind = 0; kind < out_row.size(); ++kind)
            if (row[kind]) out_row[kind] = building_of(*row[kind]);
        r.anim_lengths[race] = t.anim_lengths[race];
        r.weapon_products[race] = t.weapons[race];
        r.tool_products[race] = t.tools[race];
        // Three answers: none for a kind without a worker rule, false for a rule without a search,
        // true for one with a search. The explicit optional keeps a plain false from being taken
        // for "no rule".
        fill(r.worker_searches[race], t.workers[race], [](const std::optional<rules::WorkerRule>& w) {
            return w ? std::optional<bool>(w->search.has_value()) : std::nullopt;
        });
        r.ammunition[race] = t.ammo_goods[race];
    }
    // ---- vehicles and shipyards ----
    r.vehicle_rules.resize(t.vehicle_stats.size());
    // Costs come from a table of their own, read at the same race index, so it needs a row for
    // each race that has vehicle values.
    for (std::size_t race = 0; race < t.vehicle_stats.size(); ++race) {
        const auto& stats = t.vehicle_stats[race];
        const auto& costs = t.vehicle_costs[race];
        auto& kinds = r.vehicle_rules[race];
        kinds.resize(std::min<std::size_t>(stats.size(), 256));
        // A cost list shorter than the value list is allowed: kinds beyond its end get a cost of
        // zero for both entries.
        for (std::size_t kind = 0; kind < kinds.size(); ++kind)
            kinds[kind] =
                VehicleRule{.hit_points = stats[kind].hitpoints,
                            .cost = kind < costs.size() ? costs[kind] : std::array<std::uint8_t, 2>{},
                            .max_ammo = stats[kind].max_ammo,
                            .damage = stats[kind].damage,
                            .fire_delay = stats[kind].fire_delay,
                            .armor = stats[kind].armor};
    }
    // Siege engines: where their shots land.
    r.impact_water_sound = narrow<std::uint16_t>(t.sound("SOUND_AMB_IMPACTWATER"));
    r.impact_target_sound = narrow<std::uint16_t>(t.sound("SOUND_AMB_IMPACTTARGET"));
    // ---- end of vehicles and shipyards ----
    fill_recruiting(r, t);
    // Index for index the goods behind a building's `materials`, so the two orders must change
    // together.
    r.material_goods = {t.board_good, t.stone_good, t.gold_bar_good};
    // Looked up one by one, so data without one of these kinds leaves only that order without a
    // unit.
    r.sent_kinds.geologist = narrow<std::uint8_t>(t.vesker_kind("VESKER_GEOLOGIST"));
    r.sent_kinds.pioneer = narrow<std::uint8_t>(t.vesker_kind("VESKER_PIONEER"));
    r.sent_kinds.gardener = narrow<std::uint8_t>(t.vesker_kind("VESKER_GARDENER"));
    r.sent_kinds.dark_gardener = narrow<std::uint8_t>(t.vesker_kind("VESKER_DARKGARDENER"));
    r.build_anim = narrow<std::uint16_t>(t.anim("B_WORK"));
    r.dig_anim = t.dark_work_anim;
    r.strike_anim = narrow<std::uint16_t>(t.anim("C_STRIKE2"));
    // ---- soldier orders and housing ----
    r.strike_begin_anim = narrow<std::uint16_t>(t.anim("C_STRIKE1"));
    r.recruits.resize(t.recruits.size());
    // Appended in the order of the data, row by row, so a race without recruits ends up with an
    // empty list.
    for (std::size_t race = 0; race < t.recruits.size(); ++race)
        for (const rules::Recruit& c : t.recruits[race])
            // The data keeps the squad leader's missing class as 255, a signed -1.
            r.recruits[race].push_back(Recruit{.kind = c.kind,
                                               .slot = c.slot,
                                               .first = c.tool,
                                               .second = c.extra_good,
                                               .gold = c.gold_bars,
                                               .class_ = static_cast<std::int8_t>(c.class_),
                                               .level = c.level});
    // ---- end of the soldier orders and housing ----

    r.building_names = t.building_names;
    r.good_names = t.good_names;
    r.spiral = t.spiral_offsets;
    // The fog takes the first `area_counts[r]` entries of this spiral as the disc of radius r. The
    // spiral and the counts must therefore come from the same data and keep their order.
    r.territory_spiral = t.spiral_offsets;
    r.territory_rings = t.spiral_rings;
    r.area_counts = t.area_counts;
    bridge_fights(t, r);
    r.idle_anims = t.idle_anims;
    // Filled by position, not by name, so the order must match the members of the wildlife record;
    // most neighbours are numbers, and a swap would go unnoticed by the compiler.
    r.wildlife = {t.max_animals,
                  t.max_mystic,
                  t.land_pop,
                  t.hunt_percent,
                  t.plain_trees,
                  t.light_trees,
                  t.deep_trees,
                  t.amount_birds,
                  t.amount_seagull,
                  t.search_radius,
                  ambient_sound(t.bird_sound),
                  ambient_sound(t.seagull_sound)};
    r.animals.reserve(t.animal_rules.size());
    for (const auto& a : t.animal_rules) {
        // A gap in the data becomes a default entry, so that the animals after it keep their
        // numbers.
        if (!a) {
            r.animals.emplace_back();
            continue;
        }
        r.animals.push_back(AnimalKind{a->land, a->huntable, a->runaway, a->min_trees, a->max_trees,
                                       a->min_ground, a->race, ambient_sound(a->sound)});
    }
    r.flier_count = t.amount_butterfly;
    bridge_work(t, r);
    // Demolition.
    r.crush_big_sound = narrow<std::uint16_t>(t.sound("SOUND_AMB_CRUSHBIGHOUSE"));
    r.crush_small_sound = narrow<std::uint16_t>(t.sound("SOUND_AMB_CRUSHSMALLHOUSE"));
    // Ferries, founding carts and war-machine supply.
    r.founding_goods = {narrow<std::uint8_t>(t.good_kind("GOOD_BOARD")),
                        narrow<std::uint8_t>(t.good_kind("GOOD_STONE")),
                        narrow<std::uint8_t>(t.good_kind("GOOD_HAMMER"))};
    // Three flights in a fixed order, each empty on its own if its name is missing, so the others
    // do not move up.
    r.angel_anims = {narrow<std::uint16_t>(t.anim("A01_FLY")), narrow<std::uint16_t>(t.anim("A02_FLY")),
                     narrow<std::uint16_t>(t.anim("A03_FLY"))};
    r.die_sound = narrow<std::uint16_t>(t.sound("SOUND_FIGHT_DIE"));
    // Spell effects: the names the spells that change units and objects go by.
    r.vesker_names.assign(t.vesker_names.begin(),
                          t.vesker_names.begin() +
                              static_cast<std::ptrdiff_t>(std::min<std::size_t>(t.vesker_names.size(), 256)));
    // Goes by vesker kind like `name_level`, but takes the level the data states instead of
    // reading it off the name.
    fill(r.unit_level, t.unit_levels, same);
    // The numbering starts at 08: k = 0 looks up OBJECT_STONEMINE1_08 and k = 2
    // OBJECT_STONEMINE1_10. A missing object leaves its place empty.
    for (std::size_t k = 0; k < r.stone_mine_objects.size(); ++k)
        r.stone_mine_objects[k] =
            narrow<std::uint8_t>(t.object_kind(fmt::format("OBJECT_STONEMINE1_{:02}", 8 + k)));
    // The place in this list identifies the weapon, so a missing good stays as an empty entry.
    r.disarm_goods = {narrow<std::uint8_t>(t.good_kind("GOOD_SWORD")),
                      narrow<std::uint8_t>(t.good_kind("GOOD_BOW")),
                      narrow<std::uint8_t>(t.good_kind("GOOD_BATTLEAXE")),
                      narrow<std::uint8_t>(t.good_kind("GOOD_BLOWGUN")),
                      narrow<std::uint8_t>(t.good_kind("GOOD_BACKPACKCATAPULT"))};
    // Commands: the priests' casting.
    r.magic = t.magic;
    r.cast_anim = t.cast_anim;
    // Explorers.
    r.geologist_found_sound = narrow<std::uint16_t>(t.sound("SOUND_WORK_GEOLOGIST_FOUND"));
    bridge_combat(t, r);
    // Medics and big temples.
    r.medic_healings = t.medic_healings;
    r.medic_regen_ticks = t.medic_regen_ticks;
    r.big_temple_kind = building_kind(t, "BUILDING_BIGTEMPLE");
    bridge_dark(t, r);
    return out;
}

// Convenience form for callers holding the raw tables. Each call converts them anew, so for
// several worlds from the same data it is cheaper to call `bridge_rules` once and pass the shared
// record to each.
std::expected<World, WorldError> World::from_setup(const formats::MapFile& map, const rules::Rules& tables,
                                                   std::uint8_t fallback_race, const Setup& setup) {
    return from_setup(map, bridge_rules(tables), fallback_race, setup);
}

}  // namespace qx::sim
