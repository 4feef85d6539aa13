#pragma once

// Worlds of random content for the save-state round trips and benchmarks: every cell layer holds side²
// cells, and every record the load checks look at fits the map (ids ascending and below `next_id`, players
// that exist, cells on the map, site plans of 31 × 31, ten groups per player, a crowd over the map's cells),
// so that such a world passes World::from_bytes.
// Everything else is random (see random_value.hpp). Test code only; link qx_testkit_world.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "qx/sim/world.hpp"

namespace qx::testkit {

struct WorldShape {
    std::uint16_t side = 16;
    std::size_t players = 2;
    std::size_t veskers = 8;
    std::size_t buildings = 4;
    std::size_t stacks = 4;
    // Elements of each queue and cell list of the world: effects, angels, messages, the pair, triple and
    // quadruple lists.
    std::size_t queued = 4;
    // Cells of each vesker's path: 0 to max_path.
    std::size_t max_path = 6;
    // Share of veskers with a running job, in percent.
    unsigned job_percent = 50;
    // Goods counted per player in each sample of the history, whose three rings are always full.
    std::size_t goods = 4;
    // Interface requests waiting for the front end.
    std::size_t script_ui = 4;
    // Every other record and list of the world filled too: animals, vehicles, felled trees, fliers,
    // manakopters, computer players, the unit grid, queued commands and logged outcomes (`queued` of each),
    // the optional fields, the scalars and the cell layers the builder otherwise leaves at their defaults.
    bool every_record = false;
    // Cell layers as a map has them (smooth hills, ground and owners in patches, sparse objects, trails and
    // growth) instead of uniform noise; for the sizes and speeds of real saves.
    bool smooth_layers = false;
};

sim::World random_world(const WorldShape& shape, std::uint64_t seed);
// Puts the cells that records hold beyond their positions (jobs, homes, tasks, routes, piles, computer
// players' targets, fliers) on the map, sizes the unit grid for it and gives script events three arguments
// at most: for worlds whose records were filled at random after `random_world`.
void fit_to_map(sim::World& w, std::uint64_t seed);

// The names of the saved fields in which two worlds differ, in field order; compiled here once, as comparing
// every field expands into much code.
std::vector<std::string_view> unequal_saved_fields(const sim::World& a, const sim::World& b);
// The world's saved fields, in their order.
std::vector<std::string_view> saved_field_names();

// The world in the compact form of older saves (uncompressed), and the same bytes field by field in field
// order, for splicing damaged or altered fields into otherwise sound bytes.
std::vector<std::uint8_t> world_to_compact(const sim::World& world);
std::vector<std::vector<std::uint8_t>> compact_world_fields(const sim::World& world);

}  // namespace qx::testkit
