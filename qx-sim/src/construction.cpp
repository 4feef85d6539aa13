// Construction sites: the steps the arrival hub runs for builders and diggers.

#include "qx/sim/world.hpp"

namespace qx::sim {

void World::stop_digging(std::size_t vesker, std::optional<std::size_t> building) {
    Vesker& v = veskers.at(vesker);
    if (const auto* dig = std::get_if<task::Dig>(&v.task); dig && grid.contains(dig->cell.x, dig->cell.y)) {
        const std::size_t cell = grid.index(dig->cell);
        if (cell < claimed.size()) claimed[cell] = false;
    }
    v.task = task::Idle{};
    v.anim.reset();
    if (building && *building < buildings.size())
        if (auto& site = buildings[*building].site; site && site->diggers > 0) --site->diggers;
}

// Least behaviour for now: the builder stops, as when no material lies at the site.
void World::build_step(std::size_t vesker, std::size_t building) {
    Vesker& v = veskers.at(vesker);
    v.task = task::Idle{};
    v.wait = 0;
    if (building < buildings.size())
        if (auto& site = buildings[building].site; site && site->builders > 0) --site->builders;
}

// Least behaviour for now: the digger stops instead of digging.
void World::dig_step(std::size_t vesker, std::size_t building, std::optional<std::uint8_t> /*plan*/) {
    stop_digging(vesker, building);
}

// Least behaviour for now: the digger stops, as when the site has no cell left to dig.
void World::next_dig_cell(std::size_t vesker, std::uint32_t site) {
    stop_digging(vesker, building_index(site));
}

}  // namespace qx::sim
