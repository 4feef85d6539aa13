/*
 * Presents the loaded rule tables in the types the simulation asks for. The constructor converts
 * the cell lists, piles and patches of each building once, so that the span accessors can return
 * views without allocating; the other accessors read the shared tables directly. Lookups by race
 * and kind go through `rule` or `building`, which return null for a missing entry, and the
 * accessors turn that into an empty or neutral answer. `bridge_rules` builds a bridge over its own
 * copy of the tables, and `attach_rules` hangs it on a world, which `World::from_setup` does once
 * the world has been made.
 */
#include "qx/sim/rules_bridge.hpp"

#include <algorithm>
#include <utility>

#include "qx/sim/setup.hpp"
#include "qx/sim/world.hpp"

namespace qx::sim {

namespace rules = data::rules;

namespace {

// Tables may be shorter than the range of a byte index; entries past the end read as the neutral
// value.
template <class T>
T at_or(const std::vector<T>& table, std::size_t index, T neutral) {
    return index < table.size() ? table[index] : neutral;
}

std::vector<grid::Offset> offsets_of(const std::vector<data::Offset>& cells) {
    std::vector<grid::Offset> out;
    out.reserve(cells.size());
    for (const data::Offset& c : cells)
        out.push_back({c.x, c.y});
    return out;
}

}  // namespace

// Derives what the simulation needs of each patch, keeping the order of the rule's patches so that
// indices match.
std::vector<PatchRule> patch_rules_of(const rules::BuildingRule& rule) {
    std::vector<PatchRule> out;
    out.reserve(rule.patches.size());
    for (const rules::PatchRule& patch : rule.patches) {
        // A patch that some program step clears starts hidden. With patches on slots 1 and 2 and
        // one `Clear` step for slot 2, slot 1 starts visible and slot 2 does not. One such step in
        // one program is enough.
        bool cleared = false;
        for (const rules::Program& program : rule.programs)
            cleared = cleared ||
                      std::any_of(program.steps.begin(), program.steps.end(), [&](const rules::JobStep& s) {
                          return s.command == rules::PatchCommand::Clear && s.slot == patch.slot;
                      });
        PatchRule view;
        // Free patches share the group -1; the others are grouped by their slot.
        view.group = patch.free ? -1 : std::int32_t{patch.slot};
        view.start_visible = !cleared;
        out.push_back(view);
    }
    return out;
}

RulesBridge::RulesBridge(rules::SharedRules shared) : rules_(std::move(shared)) {
    // A null table is replaced by an empty rule set, so the accessors can dereference `rules_`
    // without a test.
    if (!rules_) rules_ = rules::share(rules::Rules{});
    for (std::size_t race = 0; race < buildings_.size(); ++race) {
        // One index serves both tables, so the rules need a row for each race that `buildings_`
        // holds.
        const auto& row = rules_->building_rules[race];
        auto& out = buildings_[race];
        // The row keeps the length of its source and gaps stay empty, so `building` and `rule`
        // agree on which kinds exist.
        out.resize(row.size());
        for (std::size_t kind = 0; kind < row.size(); ++kind) {
            if (!row[kind]) continue;
            const rules::BuildingRule& r = *row[kind];
            Building b;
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
            b.shore = offsets_of(r.water_cells);
            b.water_list = offsets_of(r.water_block_cells);
            b.open_water = offsets_of(r.water_free_cells);
            out[kind] = std::move(b);
        }
    }
}

// The pointer leads into the shared tables and lives as long as they do. Null covers a race out of
// range, a kind out of range and a gap in the row alike.
const rules::BuildingRule* RulesBridge::rule(std::uint8_t race, std::uint8_t kind) const {
    if (race >= rules_->building_rules.size()) return nullptr;
    const auto& row = rules_->building_rules[race];
    if (kind >= row.size() || !row[kind]) return nullptr;
    return &*row[kind];
}

// The converted counterpart of `rule`, with the same null cases; the spans handed out from its
// result are valid only while this bridge lives.
const RulesBridge::Building* RulesBridge::building(std::uint8_t race, std::uint8_t kind) const {
    if (race >= buildings_.size()) return nullptr;
    const auto& row = buildings_[race];
    if (kind >= row.size() || !row[kind]) return nullptr;
    return &*row[kind];
}

// An object past the end of the table has radius 0, as in `no_build_radius`.
std::uint8_t RulesBridge::blocking_radius(std::uint8_t object) const {
    return at_or<std::uint8_t>(rules_->object_blocking, object, 0);
}

std::uint8_t RulesBridge::no_build_radius(std::uint8_t object) const {
    return at_or<std::uint8_t>(rules_->object_clearance, object, 0);
}

bool RulesBridge::has_building(std::uint8_t race, std::uint8_t kind) const {
    return rule(race, kind) != nullptr;
}

std::span<const grid::Offset> RulesBridge::footprint(std::uint8_t race, std::uint8_t kind) const {
    const Building* b = building(race, kind);
    return b ? std::span<const grid::Offset>(b->footprint) : std::span<const grid::Offset>();
}

std::span<const grid::Offset> RulesBridge::core(std::uint8_t race, std::uint8_t kind) const {
    const Building* b = building(race, kind);
    return b ? std::span<const grid::Offset>(b->core) : std::span<const grid::Offset>();
}

std::span<const PilePlace> RulesBridge::pile_places(std::uint8_t race, std::uint8_t kind) const {
    const Building* b = building(race, kind);
    return b ? std::span<const PilePlace>(b->piles) : std::span<const PilePlace>();
}

std::span<const PatchRule> RulesBridge::patch_rules(std::uint8_t race, std::uint8_t kind) const {
    const Building* b = building(race, kind);
    return b ? std::span<const PatchRule>(b->patches) : std::span<const PatchRule>();
}

// Gives 0 for an animal ranch, 1 for another ranch, and 2 both for buildings that are no ranch and
// for kinds the race lacks.
std::uint8_t RulesBridge::building_class(std::uint8_t race, std::uint8_t kind) const {
    const rules::BuildingRule* r = rule(race, kind);
    if (!r || !r->ranch) return 2;
    return *r->ranch == rules::Ranch::Animals ? 0 : 1;
}

std::span<const spiral::Step> RulesBridge::spiral_offsets() const {
    return rules_->spiral_offsets;
}

// Goes from the object to its crop row and from there to the growth value. The result is empty if
// the object is past the table, has no crop, or names a row the crop table does not have.
std::optional<std::uint16_t> RulesBridge::crop_growth(std::uint8_t object) const {
    if (object >= rules_->object_classes.size()) return std::nullopt;
    const auto crop = rules_->object_classes[object].crop;
    if (!crop || *crop >= rules_->crops.size()) return std::nullopt;
    return rules_->crops[*crop].grow;
}

std::uint8_t RulesBridge::carrier_kind() const {
    return rules_->carrier_kind;
}

std::uint8_t RulesBridge::donkey_kind() const {
    return rules_->donkey_kind;
}

std::uint8_t RulesBridge::free_kind() const {
    return rules_->no_vesker_kind;
}

std::uint8_t RulesBridge::thief_kind() const {
    return rules_->thief_kind;
}

// The tables carry no flag of their own for this: the kinds that may be sent (soldiers, specialists,
// donkeys) are the ones whose errands lead off their player's land.
bool RulesBridge::roaming(std::uint8_t kind) const {
    // A kind past the end of the table counts as not sendable.
    return kind < rules_->sendable.size() && rules_->sendable[kind];
}

std::span<const std::uint16_t> RulesBridge::idle_anims() const {
    return rules_->idle_anims;
}

std::optional<std::uint16_t> RulesBridge::anim_length(std::uint8_t race, std::uint16_t anim) const {
    return rules_->anim_length(race, anim);
}

// A missing building yields a default `TerritoryValues`, which a caller cannot tell from a rule
// holding those same values; `has_building` answers that question.
TerritoryValues RulesBridge::territory(std::uint8_t race, std::uint8_t kind) const {
    const rules::BuildingRule* r = rule(race, kind);
    if (!r) return {};
    return {.r2 = r->territory_d2, .count = r->territory_cells, .reach = r->territory_radius};
}

std::uint8_t RulesBridge::sight_radius(std::uint8_t race, std::uint8_t kind) const {
    const rules::BuildingRule* r = rule(race, kind);
    return r ? r->sight : 0;
}

bool RulesBridge::has_soldier_places(std::uint8_t race, std::uint8_t kind) const {
    return soldier_places(race, kind) > 0;
}

// The same table as `spiral_offsets`, so a change to it reaches the users of both.
std::span<const spiral::Step> RulesBridge::territory_spiral() const {
    return rules_->spiral_offsets;
}

std::span<const std::uint8_t> RulesBridge::territory_rings() const {
    return rules_->spiral_rings;
}

std::span<const std::uint16_t> RulesBridge::area_counts() const {
    return rules_->area_counts;
}

std::uint8_t RulesBridge::builder_kind() const {
    return rules_->builder_kind;
}

std::uint8_t RulesBridge::digger_kind() const {
    return rules_->digger_kind;
}

// Flattens the first two rows of the level table, three kinds each: entry i is `levels[i / 3][i %
// 3]`, so entry 4 is `levels[1][1]`. Code that indexes the result depends on this order.
std::array<std::uint8_t, 6> RulesBridge::garrison_kinds() const {
    const auto& levels = rules_->soldier_levels;
    return {levels[0][0], levels[0][1], levels[0][2], levels[1][0], levels[1][1], levels[1][2]};
}

// Returns 1 for bowmen and 0 for everything else, including kinds past the table, since the
// fallback 0 differs from 3.
std::uint8_t RulesBridge::garrison_class(std::uint8_t kind) const {
    // Unit kind 3 is the bowman.
    return at_or<std::uint8_t>(rules_->unit_kinds, kind, 0) == 3 ? 1 : 0;
}

std::uint8_t RulesBridge::soldier_places(std::uint8_t race, std::uint8_t kind) const {
    const rules::BuildingRule* r = rule(race, kind);
    if (!r) return 0;
    // Clamped before the cast: 256 slots would otherwise wrap to 0, and `has_soldier_places` would
    // deny that the building has any.
    return static_cast<std::uint8_t>(std::min<std::size_t>(r->vesker_slots.size(), 255));
}

// Empty means that the race has no such building, which keeps it apart from a rule with 0 hit
// points.
std::optional<std::uint8_t> RulesBridge::building_hp(std::uint8_t race, std::uint8_t kind) const {
    const rules::BuildingRule* r = rule(race, kind);
    if (!r) return std::nullopt;
    return r->hit_points;
}

std::uint8_t RulesBridge::start_residents(std::uint8_t race, std::uint8_t kind) const {
    const rules::BuildingRule* r = rule(race, kind);
    return r ? r->start_residents : 0;
}

// The view points into the shared tables, so it must not outlive them.
std::optional<std::string_view> RulesBridge::building_name(std::uint8_t kind) const {
    if (kind >= rules_->building_names.size()) return std::nullopt;
    return std::string_view(rules_->building_names[kind]);
}

std::uint32_t RulesBridge::flier_count() const {
    return rules_->amount_butterfly;
}

std::span<const std::uint8_t> RulesBridge::sign_objects() const {
    return rules_->shields;
}

bool RulesBridge::mountain(std::uint8_t race, std::uint8_t kind) const {
    const rules::BuildingRule* r = rule(race, kind);
    return r && r->mine;
}

// Empty both for a missing building and for one whose rule sets no water point.
std::optional<grid::Offset> RulesBridge::water_point(std::uint8_t race, std::uint8_t kind) const {
    const rules::BuildingRule* r = rule(race, kind);
    if (!r || !r->water_point) return std::nullopt;
    return grid::Offset{r->water_point->x, r->water_point->y};
}

std::span<const grid::Offset> RulesBridge::shore(std::uint8_t race, std::uint8_t kind) const {
    const Building* b = building(race, kind);
    return b ? std::span<const grid::Offset>(b->shore) : std::span<const grid::Offset>();
}

std::span<const grid::Offset> RulesBridge::water_list(std::uint8_t race, std::uint8_t kind) const {
    const Building* b = building(race, kind);
    return b ? std::span<const grid::Offset>(b->water_list) : std::span<const grid::Offset>();
}

std::span<const grid::Offset> RulesBridge::open_water(std::uint8_t race, std::uint8_t kind) const {
    const Building* b = building(race, kind);
    return b ? std::span<const grid::Offset>(b->open_water) : std::span<const grid::Offset>();
}

namespace {

std::optional<RuleView::AmbientSound> ambient_sound(const std::optional<rules::AnimalSound>& s) {
    if (!s) return std::nullopt;
    return RuleView::AmbientSound{s->sound, s->interval};
}

}  // namespace

RuleView::WildlifeValues RulesBridge::wildlife() const {
    const rules::Rules& r = *rules_;
    // The values are matched by position, so their order has to follow the fields of
    // `WildlifeValues`; swapping two of the same type would still compile.
    return {r.max_animals,  r.max_mystic,    r.land_pop,       r.hunt_percent,
            r.plain_trees,  r.light_trees,   r.deep_trees,     r.amount_birds,
            r.amount_seagull, r.search_radius, ambient_sound(r.bird_sound), ambient_sound(r.seagull_sound)};
}

std::size_t RulesBridge::animal_kinds() const {
    // Kinds are bytes: rules past 255 cannot be named.
    return std::min<std::size_t>(rules_->animal_rules.size(), 256);
}

// The table may have gaps, so a kind below `animal_kinds()` can still come back empty; loops over
// the kinds have to test each result.
std::optional<RuleView::AnimalKind> RulesBridge::animal_kind(std::uint8_t kind) const {
    if (kind >= rules_->animal_rules.size() || !rules_->animal_rules[kind]) return std::nullopt;
    const rules::AnimalRule& a = *rules_->animal_rules[kind];
    return AnimalKind{a.land,      a.huntable, a.runaway, a.min_trees, a.max_trees, a.min_ground,
                      a.race,      ambient_sound(a.sound)};
}

// An object without a crop holds an empty optional, which compares unequal to 0, so it is not
// taken for a tree.
bool RulesBridge::standing_tree(std::uint8_t object) const {
    // The compiled object classes mark trees only as the first crop row.
    return object < rules_->object_classes.size() && rules_->object_classes[object].crop == std::uint8_t{0};
}

bool RulesBridge::soldier(std::uint8_t kind) const {
    return kind < rules_->soldiers.size() && rules_->soldiers[kind];
}

// The order is boards, stone, gold; a missing building costs nothing, with all three at 0.
std::array<std::uint8_t, 3> RulesBridge::materials(std::uint8_t race, std::uint8_t kind) const {
    const rules::BuildingRule* r = rule(race, kind);
    if (!r) return {};
    return {r->boards, r->stone, r->gold};
}

// A race past the table gets an empty span, as in `tool_products`.
std::span<const std::uint8_t> RulesBridge::weapon_products(std::uint8_t race) const {
    if (race >= rules_->weapons.size()) return {};
    return rules_->weapons[race];
}

std::span<const std::uint8_t> RulesBridge::tool_products(std::uint8_t race) const {
    if (race >= rules_->tools.size()) return {};
    return rules_->tools[race];
}

std::shared_ptr<const RulesBridge> bridge_rules(const rules::Rules& tables) {
    // The clone gives the bridge its own tables, so the caller may change or drop the originals
    // afterwards.
    return std::make_shared<const RulesBridge>(rules::share(tables.clone()));
}

void attach_rules(World& world, std::shared_ptr<const RulesBridge> view) {
    // A null view detaches the rules: both pointers are cleared together, so the world does not
    // keep one without the other.
    if (!view) {
        world.rules.reset();
        world.rule_view.reset();
        return;
    }
    // Must come before the move below, which leaves `view` empty.
    world.rules = view->shared();
    world.rule_view = std::move(view);
}

std::expected<World, WorldError> World::from_setup(const formats::MapFile& map, const rules::Rules& tables,
                                                   std::uint8_t fallback_race, const Setup& setup) {
    auto view = bridge_rules(tables);
    // The view is passed without a move because it is needed again for `attach_rules`. On failure
    // nothing is attached and the error is returned as it came.
    auto world = from_setup(map, view, fallback_race, setup);
    if (world) attach_rules(*world, std::move(view));
    return world;
}

}  // namespace qx::sim
