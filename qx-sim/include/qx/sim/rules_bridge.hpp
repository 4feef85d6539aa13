#pragma once

// The world's view over the compiled rule tables. The view holds its own shared handle on the tables and
// turns, once, the per-building lists into the shapes the world core reads, so every look-up afterwards is
// an index into a table; anything beyond a table gives the neutral value of `RuleView`.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "qx/data/rules.hpp"
#include "qx/sim/rule_view.hpp"

namespace qx::sim {

struct World;

class RulesBridge final : public RuleView {
  public:
    explicit RulesBridge(data::rules::SharedRules rules);

    const data::rules::Rules& rules() const { return *rules_; }
    const data::rules::SharedRules& shared() const { return rules_; }

    std::uint8_t blocking_radius(std::uint8_t object) const override;
    std::uint8_t no_build_radius(std::uint8_t object) const override;
    bool has_building(std::uint8_t race, std::uint8_t kind) const override;
    std::span<const grid::Offset> footprint(std::uint8_t race, std::uint8_t kind) const override;
    std::span<const grid::Offset> core(std::uint8_t race, std::uint8_t kind) const override;
    std::span<const PilePlace> pile_places(std::uint8_t race, std::uint8_t kind) const override;
    std::span<const PatchRule> patch_rules(std::uint8_t race, std::uint8_t kind) const override;
    std::uint8_t building_class(std::uint8_t race, std::uint8_t kind) const override;
    std::span<const spiral::Step> spiral_offsets() const override;
    std::optional<std::uint16_t> crop_growth(std::uint8_t object) const override;

    std::uint8_t carrier_kind() const override;
    std::uint8_t donkey_kind() const override;
    std::uint8_t free_kind() const override;
    std::uint8_t thief_kind() const override;
    bool roaming(std::uint8_t kind) const override;
    std::span<const std::uint16_t> idle_anims() const override;
    std::optional<std::uint16_t> anim_length(std::uint8_t race, std::uint16_t anim) const override;
    TerritoryValues territory(std::uint8_t race, std::uint8_t kind) const override;
    std::uint8_t sight_radius(std::uint8_t race, std::uint8_t kind) const override;
    bool has_soldier_places(std::uint8_t race, std::uint8_t kind) const override;
    std::span<const spiral::Step> territory_spiral() const override;
    std::span<const std::uint8_t> territory_rings() const override;
    std::span<const std::uint16_t> area_counts() const override;

    std::uint8_t builder_kind() const override;
    std::uint8_t digger_kind() const override;
    std::array<std::uint8_t, 6> garrison_kinds() const override;
    std::uint8_t garrison_class(std::uint8_t kind) const override;
    std::uint8_t soldier_places(std::uint8_t race, std::uint8_t kind) const override;
    std::optional<std::uint8_t> building_hp(std::uint8_t race, std::uint8_t kind) const override;
    std::uint8_t start_residents(std::uint8_t race, std::uint8_t kind) const override;
    std::optional<std::string_view> building_name(std::uint8_t kind) const override;
    std::uint32_t flier_count() const override;
    std::span<const std::uint8_t> sign_objects() const override;

    // Placement and coasts.
    bool mountain(std::uint8_t race, std::uint8_t kind) const override;
    std::optional<grid::Offset> water_point(std::uint8_t race, std::uint8_t kind) const override;
    std::span<const grid::Offset> shore(std::uint8_t race, std::uint8_t kind) const override;
    std::span<const grid::Offset> water_list(std::uint8_t race, std::uint8_t kind) const override;
    std::span<const grid::Offset> open_water(std::uint8_t race, std::uint8_t kind) const override;

    WildlifeValues wildlife() const override;
    std::size_t animal_kinds() const override;
    std::optional<AnimalKind> animal_kind(std::uint8_t kind) const override;
    bool standing_tree(std::uint8_t object) const override;

    bool soldier(std::uint8_t kind) const override;
    std::array<std::uint8_t, 3> materials(std::uint8_t race, std::uint8_t kind) const override;
    std::span<const std::uint8_t> weapon_products(std::uint8_t race) const override;
    std::span<const std::uint8_t> tool_products(std::uint8_t race) const override;

  private:
    // A building rule in the world core's shapes.
    struct Building {
        std::vector<grid::Offset> footprint;
        std::vector<grid::Offset> core;
        std::vector<PilePlace> piles;
        std::vector<PatchRule> patches;
        // Coast lists of ports and shipyards.
        std::vector<grid::Offset> shore;
        std::vector<grid::Offset> water_list;
        std::vector<grid::Offset> open_water;
    };

    const data::rules::BuildingRule* rule(std::uint8_t race, std::uint8_t kind) const;
    const Building* building(std::uint8_t race, std::uint8_t kind) const;

    data::rules::SharedRules rules_;
    // Per race, per building kind; an entry without a rule stays empty.
    data::rules::PerRace<std::vector<std::optional<Building>>> buildings_;
};

// The patch rules of a compiled building rule as the world reads them. A patch that runs by itself has no
// group; every other patch is driven through its slot. A patch stays visible at rest unless a step of the
// building's programs clears its slot.
std::vector<PatchRule> patch_rules_of(const data::rules::BuildingRule& rule);

// A view over a private copy of the tables, behind a new shared handle.
std::shared_ptr<const RulesBridge> bridge_rules(const data::rules::Rules& rules);

// Hands the world the tables and the view over them (a new world, or one read back from a save).
void attach_rules(World& world, std::shared_ptr<const RulesBridge> view);

}  // namespace qx::sim
