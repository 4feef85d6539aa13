#pragma once

// Small rule tables for world tests: a RuleView whose tables the test fills in directly. Header-only, so the
// test kit itself does not link the simulation.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "qx/sim/grid.hpp"
#include "qx/sim/rule_view.hpp"
#include "qx/sim/world.hpp"

namespace qx::testkit {

struct SimBuildingRule {
    std::vector<sim::grid::Offset> footprint;
    std::vector<sim::grid::Offset> core;
    std::vector<sim::PilePlace> piles;
    std::vector<sim::PatchRule> patches;
    std::uint8_t building_class = 2;
};

class SimRules : public sim::RuleView {
  public:
    // Per object id; ids past the end count as radius 0.
    std::vector<std::uint8_t> blocking;
    std::vector<std::uint8_t> no_build;
    // Keyed by (race, kind).
    std::map<std::pair<std::uint8_t, std::uint8_t>, SimBuildingRule> buildings;
    std::vector<sim::spiral::Step> spiral;
    // Growth time of crop objects.
    std::map<std::uint8_t, std::uint16_t> crops;

    std::uint8_t blocking_radius(std::uint8_t object) const override {
        return object < blocking.size() ? blocking[object] : 0;
    }
    std::uint8_t no_build_radius(std::uint8_t object) const override {
        return object < no_build.size() ? no_build[object] : 0;
    }
    bool has_building(std::uint8_t race, std::uint8_t kind) const override {
        return rule(race, kind) != nullptr;
    }
    std::span<const sim::grid::Offset> footprint(std::uint8_t race, std::uint8_t kind) const override {
        const auto* r = rule(race, kind);
        return r ? std::span<const sim::grid::Offset>(r->footprint) : std::span<const sim::grid::Offset>();
    }
    std::span<const sim::grid::Offset> core(std::uint8_t race, std::uint8_t kind) const override {
        const auto* r = rule(race, kind);
        return r ? std::span<const sim::grid::Offset>(r->core) : std::span<const sim::grid::Offset>();
    }
    std::span<const sim::PilePlace> pile_places(std::uint8_t race, std::uint8_t kind) const override {
        const auto* r = rule(race, kind);
        return r ? std::span<const sim::PilePlace>(r->piles) : std::span<const sim::PilePlace>();
    }
    std::span<const sim::PatchRule> patch_rules(std::uint8_t race, std::uint8_t kind) const override {
        const auto* r = rule(race, kind);
        return r ? std::span<const sim::PatchRule>(r->patches) : std::span<const sim::PatchRule>();
    }
    std::uint8_t building_class(std::uint8_t race, std::uint8_t kind) const override {
        const auto* r = rule(race, kind);
        return r ? r->building_class : 2;
    }
    std::span<const sim::spiral::Step> spiral_offsets() const override { return spiral; }
    std::optional<std::uint16_t> crop_growth(std::uint8_t object) const override {
        const auto it = crops.find(object);
        if (it == crops.end()) return std::nullopt;
        return it->second;
    }

  private:
    const SimBuildingRule* rule(std::uint8_t race, std::uint8_t kind) const {
        const auto it = buildings.find({race, kind});
        return it == buildings.end() ? nullptr : &it->second;
    }
};

// A world over a size x size grid of land (ground 20) with every per-cell layer sized, the regions dirty,
// nobody's territory, and the given players.
inline sim::World sim_world(std::uint16_t size, std::size_t players = 1) {
    sim::World w;
    w.grid = sim::Grid::from_chunks(size, {}, {});
    const std::size_t n = w.grid.cells();
    w.grid.ground.assign(n, 20);
    w.blocked.assign(n, false);
    w.no_build.assign(n, 0);
    w.footprint.assign(n, false);
    w.core.assign(n, false);
    w.regions.assign(n, sim::NO_REGION);
    w.claimed.assign(n, false);
    w.territory.assign(n, sim::NOBODY);
    w.explored.assign(n, 0);
    w.seen.assign(n, 0);
    w.growth.assign(n, 0);
    w.wear.assign(n, 0);
    w.dark.assign(n, false);
    w.players.resize(players);
    return w;
}

}  // namespace qx::testkit
