#pragma once

// What the world core reads of the rule tables, behind a narrow interface: the world's rule handle is
// adapted to it, and tests satisfy it with small tables of their own. Every look-up beyond a table gives
// the neutral value (radius 0, no rule, empty list).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "qx/sim/grid.hpp"
#include "qx/sim/spiral.hpp"

namespace qx::sim {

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

class RuleView {
  public:
    virtual ~RuleView() = default;

    virtual std::uint8_t blocking_radius(std::uint8_t object) const = 0;
    virtual std::uint8_t no_build_radius(std::uint8_t object) const = 0;

    // Whether the race has a building rule for the kind; the lists below are empty without one.
    virtual bool has_building(std::uint8_t race, std::uint8_t kind) const = 0;
    virtual std::span<const grid::Offset> footprint(std::uint8_t race, std::uint8_t kind) const = 0;
    virtual std::span<const grid::Offset> core(std::uint8_t race, std::uint8_t kind) const = 0;
    virtual std::span<const PilePlace> pile_places(std::uint8_t race, std::uint8_t kind) const = 0;
    virtual std::span<const PatchRule> patch_rules(std::uint8_t race, std::uint8_t kind) const = 0;
    // 0 animal ranch, 1 donkey ranch, 2 every other type.
    virtual std::uint8_t building_class(std::uint8_t race, std::uint8_t kind) const = 0;

    // The rules' own spiral offsets, nearest first; may be empty.
    virtual std::span<const spiral::Step> spiral_offsets() const = 0;

    // The growth time of the crop that the object is, when its class marks it as a crop of an existing crop
    // kind; none otherwise.
    virtual std::optional<std::uint16_t> crop_growth(std::uint8_t object) const = 0;

    // Walking, territory and fog. Neutral by default, so views that do not need them stay small.
    // Kinds resolved by catalog name (0 when the rules lack the name).
    virtual std::uint8_t carrier_kind() const { return 0; }
    virtual std::uint8_t donkey_kind() const { return 0; }
    virtual std::uint8_t free_kind() const { return 0; }
    virtual std::uint8_t thief_kind() const { return 0; }
    // Units of a roaming kind may walk outside their player's territory.
    virtual bool roaming(std::uint8_t /*kind*/) const { return false; }
    // The animations idle carriers play from time to time.
    virtual std::span<const std::uint16_t> idle_anims() const { return {}; }
    virtual std::optional<std::uint16_t> anim_length(std::uint8_t /*race*/, std::uint16_t /*anim*/) const {
        return std::nullopt;
    }
    // Squared radius, spiral count and reach of a building kind's land claim; all 0 for kinds without.
    virtual TerritoryValues territory(std::uint8_t /*race*/, std::uint8_t /*kind*/) const { return {}; }
    virtual std::uint8_t sight_radius(std::uint8_t /*race*/, std::uint8_t /*kind*/) const { return 0; }
    // Whether the building kind has soldier places (a military building).
    virtual bool has_soldier_places(std::uint8_t /*race*/, std::uint8_t /*kind*/) const { return false; }
    // The territory spiral (centre first) and the ring of each of its entries.
    virtual std::span<const spiral::Step> territory_spiral() const { return {}; }
    virtual std::span<const std::uint8_t> territory_rings() const { return {}; }
    // Per radius r: the number of cells within distance r other than the centre.
    virtual std::span<const std::uint16_t> area_counts() const { return {}; }

    // World creation and the tick; neutral by default as well.
    virtual std::uint8_t builder_kind() const { return 0; }
    virtual std::uint8_t digger_kind() const { return 0; }
    // The six garrison soldier kinds, the first garrison soldier kind first.
    virtual std::array<std::uint8_t, 6> garrison_kinds() const { return {}; }
    // Garrison class of a soldier kind: 1 bowmen, 0 every other kind.
    virtual std::uint8_t garrison_class(std::uint8_t /*kind*/) const { return 0; }
    virtual std::uint8_t soldier_places(std::uint8_t /*race*/, std::uint8_t /*kind*/) const { return 0; }
    virtual std::optional<std::uint8_t> building_hp(std::uint8_t /*race*/, std::uint8_t /*kind*/) const {
        return std::nullopt;
    }
    virtual std::uint8_t start_residents(std::uint8_t /*race*/, std::uint8_t /*kind*/) const { return 0; }
    virtual std::optional<std::string_view> building_name(std::uint8_t /*kind*/) const {
        return std::nullopt;
    }
    virtual std::uint32_t flier_count() const { return 0; }

    // Building placement and coasts; neutral by default.
    // The type stands on mountain ground (mines).
    virtual bool mountain(std::uint8_t /*race*/, std::uint8_t /*kind*/) const { return false; }
    // Where a port or shipyard meets open water, relative to its position.
    virtual std::optional<grid::Offset> water_point(std::uint8_t /*race*/, std::uint8_t /*kind*/) const {
        return std::nullopt;
    }
    // Cells that must be water or free land (their water cells are counted).
    virtual std::span<const grid::Offset> shore(std::uint8_t /*race*/, std::uint8_t /*kind*/) const {
        return {};
    }
    // Cells that must be unobstructed water.
    virtual std::span<const grid::Offset> water_list(std::uint8_t /*race*/, std::uint8_t /*kind*/) const {
        return {};
    }
    // Cells that must be open water no other building takes.
    virtual std::span<const grid::Offset> open_water(std::uint8_t /*race*/, std::uint8_t /*kind*/) const {
        return {};
    }
    virtual std::span<const std::uint8_t> sign_objects() const { return {}; }

    // Wild animals and ambient fliers; neutral by default (no animals, no fliers, no trees).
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
    virtual WildlifeValues wildlife() const { return {}; }
    // Number of animal kinds; kinds at or past it have no rule.
    virtual std::size_t animal_kinds() const { return 0; }
    virtual std::optional<AnimalKind> animal_kind(std::uint8_t /*kind*/) const { return std::nullopt; }
    // The object is a standing tree.
    virtual bool standing_tree(std::uint8_t /*object*/) const { return false; }

    // Statistics and production orders; neutral by default.
    // Whether the vesker kind is marked as a soldier (soldiers and squad leaders).
    virtual bool soldier(std::uint8_t /*kind*/) const { return false; }
    // The construction-material amounts of a building type, in material order (boards, stone, gold bars).
    virtual std::array<std::uint8_t, 3> materials(std::uint8_t /*race*/, std::uint8_t /*kind*/) const {
        return {};
    }
    // The race's weapon smith and tool smith products, in product order.
    virtual std::span<const std::uint8_t> weapon_products(std::uint8_t /*race*/) const { return {}; }
    virtual std::span<const std::uint8_t> tool_products(std::uint8_t /*race*/) const { return {}; }
};

// No tables at all: every look-up gives its neutral value.
class NoRules : public RuleView {
  public:
    std::uint8_t blocking_radius(std::uint8_t) const override { return 0; }
    std::uint8_t no_build_radius(std::uint8_t) const override { return 0; }
    bool has_building(std::uint8_t, std::uint8_t) const override { return false; }
    std::span<const grid::Offset> footprint(std::uint8_t, std::uint8_t) const override { return {}; }
    std::span<const grid::Offset> core(std::uint8_t, std::uint8_t) const override { return {}; }
    std::span<const PilePlace> pile_places(std::uint8_t, std::uint8_t) const override { return {}; }
    std::span<const PatchRule> patch_rules(std::uint8_t, std::uint8_t) const override { return {}; }
    std::uint8_t building_class(std::uint8_t, std::uint8_t) const override { return 2; }
    std::span<const spiral::Step> spiral_offsets() const override { return {}; }
    std::optional<std::uint16_t> crop_growth(std::uint8_t) const override { return std::nullopt; }
};

}  // namespace qx::sim
