#pragma once

// Reachability regions: every free cell carries the id of its connected walkable region, so a unit's
// chance of getting somewhere is known without a search.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace qx::sim {
struct World;
}

namespace qx::sim::reach {

// Up to four distinct region ids (never the unnumbered id); only the first `count` entries mean anything.
struct RegionSet {
    std::array<std::uint32_t, 4> ids{};
    std::uint8_t count = 0;

    bool contains(std::uint32_t id) const;
    // Appends an id that is numbered and not yet held, while there is room.
    void insert(std::uint32_t id);
    // The ids of this set that `other` also holds, in this set's order.
    RegionSet and_(const RegionSet& other) const;
    bool empty() const { return count == 0; }

    bool operator==(const RegionSet&) const = default;
};

// A fresh numbering of all regions: ids follow each region's lowest cell index; blocked cells stay
// unnumbered. Returns the ids and their count.
std::pair<std::vector<std::uint32_t>, std::uint32_t> compute_regions(const World& world);

}  // namespace qx::sim::reach
