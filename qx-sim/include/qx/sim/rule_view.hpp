#pragma once

// What the world core reads of the rule tables, behind a narrow interface: the world's rule handle is
// adapted to it, and tests satisfy it with small tables of their own. Every look-up beyond a table gives
// the neutral value (radius 0, no rule, empty list).

#include <cstdint>
#include <optional>
#include <span>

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
