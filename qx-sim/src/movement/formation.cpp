// Formations: the cells over which units sent together spread out, two cells apart within one region.

#include <algorithm>
#include <vector>

#include "qx/sim/world.hpp"

namespace qx::sim {

namespace {

// The search for a cell of the region around a target outside it looks this far along the spiral.
constexpr std::size_t REGION_SEARCH = 811;
constexpr std::size_t MAX_PLACES = 100;

}  // namespace

std::vector<grid::Pos> World::formation_places(std::uint16_t size, std::span<const std::uint32_t> layer,
                                               std::uint32_t region, std::uint16_t x, std::uint16_t y,
                                               std::size_t count) const {
    const auto in_region = [&](std::int64_t cx, std::int64_t cy) {
        if (cx < 0 || cy < 0 || cx >= size || cy >= size) return false;
        const std::size_t c = static_cast<std::size_t>(cy) * size + static_cast<std::size_t>(cx);
        return c < layer.size() && layer[c] == region;
    };
    const grid::Pos commanded{x, y};
    if (region == NO_REGION) return {commanded};
    const auto steps = spiral::spiral();
    grid::Pos target = commanded;
    if (!in_region(x, y)) {
        bool found = false;
        for (std::size_t k = 0; k < REGION_SEARCH && k < steps.size(); ++k) {
            const std::int64_t cx = std::int64_t{x} + steps[k].dx;
            const std::int64_t cy = std::int64_t{y} + steps[k].dy;
            if (!in_region(cx, cy)) continue;
            target = {static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)};
            found = true;
            break;
        }
        if (!found) return {commanded};
    }
    std::vector<grid::Pos> out{target};
    const std::size_t n = std::min(count, MAX_PLACES);
    for (std::size_t k = 1; n >= 2 && k < MAX_PLACES && k < steps.size() && out.size() < n; ++k) {
        const std::int64_t cx = std::int64_t{target.x} + 2 * std::int64_t{steps[k].dx};
        const std::int64_t cy = std::int64_t{target.y} + 2 * std::int64_t{steps[k].dy};
        if (in_region(cx, cy))
            out.push_back({static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy)});
    }
    return out;
}

namespace {

// One cell per unit: unit i gets formation cell i modulo the formation's size.
std::vector<grid::Pos> repeated(const std::vector<grid::Pos>& places, std::size_t units) {
    std::vector<grid::Pos> out;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i)
        out.push_back(places[i % places.size()]);
    return out;
}

}  // namespace

std::vector<grid::Pos> World::vesker_places(std::span<const std::size_t> indices, std::uint16_t x,
                                            std::uint16_t y) const {
    if (indices.empty()) return {};
    const std::size_t first = grid.index(veskers.at(indices.front()).pos);
    const std::uint32_t region = first < regions.size() ? regions[first] : NO_REGION;
    return repeated(formation_places(grid.size, regions, region, x, y, indices.size()), indices.size());
}

std::vector<grid::Pos> World::vehicle_places(std::span<const std::size_t> indices, std::uint16_t x,
                                             std::uint16_t y) {
    if (indices.empty()) return {};
    const Vehicle& first = vehicles.at(indices.front());
    const std::size_t cell = grid.index(first.pos);
    if (!is_ship(first.kind)) {
        const std::uint32_t region = cell < regions.size() ? regions[cell] : NO_REGION;
        return repeated(formation_places(grid.size, regions, region, x, y, indices.size()), indices.size());
    }
    water();
    // Water region 0 numbers no sea (cells near the shore): a ship there has no formation, rather than one
    // spread over the shore cells.
    std::uint32_t region = cell < water_regions.size() ? water_regions[cell] : NO_REGION;
    if (region == 0) region = NO_REGION;
    return repeated(formation_places(grid.size, water_regions, region, x, y, indices.size()), indices.size());
}

}  // namespace qx::sim
