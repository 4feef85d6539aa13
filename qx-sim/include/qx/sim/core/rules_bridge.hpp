#pragma once

// From the compiled rule tables of the game data to the simulation's own record: every value the world
// reads is turned once into the record's shapes, so nothing of the compiled tables is consulted afterwards.

#include <vector>

#include "qx/data/rules.hpp"
#include "qx/sim/core/rules.hpp"

namespace qx::sim {

// The patch rules of a compiled building rule as the world reads them. A patch that runs by itself has no
// group; every other patch is driven through its slot. A patch stays visible at rest unless a step of the
// building's programs clears its slot.
std::vector<PatchRule> patch_rules_of(const data::rules::BuildingRule& rule);

// The record filled from the compiled tables, behind a new shared handle.
SharedRules bridge_rules(const data::rules::Rules& rules);

}  // namespace qx::sim
