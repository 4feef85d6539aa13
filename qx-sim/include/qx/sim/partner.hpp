#pragma once

// Trade partners: parcels of goods exchanged between the markets or ports of two partner players. The
// exchange steps the trade step runs are `World` operations (world.hpp); these are the queries, the release
// of a link and the commands beside them. A building is an index into `World::buildings` unless an id is
// named.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace qx::sim {

struct World;

// The player's first trading building of the kind (port or market) that wants the good from partners.
std::optional<std::size_t> demanding(const World& w, std::uint8_t player, std::uint8_t good, bool port);
// Whether goods can travel between the two: the same trade kind, and a common sea or land region.
bool trade_reachable(World& w, std::size_t building, std::size_t other);
// The good's parcel stock (0 unless the building offers it), its set-aside stock, and all parcels together.
std::uint32_t lot_stock(const World& w, std::size_t building, std::uint8_t good);
std::uint32_t units_in(const World& w, std::size_t building, std::uint8_t good);
std::uint32_t lots_stock(const World& w, std::size_t building);
// The goods the building offers to partners, ascending.
std::vector<std::uint8_t> offers(const World& w, std::size_t building);
// Whether goods slots (a donkey's baskets, a vehicle's hold) can take nothing more of the exchange here.
bool exchange_done(const World& w, std::size_t building, std::size_t target, std::uint8_t phase,
                   std::span<const std::pair<std::uint8_t, std::uint8_t>> slots);
// Ends the building's link: its exchange transports go home, its parcels fall back to outgoing or free.
void release_second(World& w, std::size_t building);
// The commands: a good's exchange stage steps 0, 4, 8, 0; a partner mark is set or cleared.
void cycle_trade_stage(World& w, std::uint32_t building_id, std::uint8_t good);
void set_trade_partner(World& w, std::uint8_t player, std::uint8_t partner, bool on);
// Whether goods of the kind lie where the player's carriers may take them (trade.cpp).
bool has_supply(const World& w, std::uint8_t player, std::uint8_t good);

}  // namespace qx::sim
