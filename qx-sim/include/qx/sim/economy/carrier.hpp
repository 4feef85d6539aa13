#pragma once

// What the carriers and the goods dispatch read of the rule tables, and the dispatch's search for supplies
// with its memory of one pass.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "qx/sim/core/entities.hpp"
#include "qx/sim/core/grid.hpp"
#include "qx/sim/economy/on_foot.hpp"
#include "qx/sim/movement/reach.hpp"

namespace qx::sim {

struct World;

// The rule values that decide whether a building type employs a worker.
struct WorkerValues {
    bool has_rule = false;
    std::optional<std::uint8_t> worker{};
    bool no_programs = false;
    std::uint8_t building_class = 2;
    std::size_t programs = 0;
    // Every program of the type never finds work (its search is none).
    bool programs_never_search = false;
    // The worker kind's own program: absent, or present with or without a search.
    bool has_worker_rule = false;
    bool worker_rule_searches = false;
};

// A type employs a worker when it names one, unless it is an ordinary workplace whose worker could never
// find work: all its programs search nothing, or it has none and the worker is a carrier or has no program
// of its own that searches.
bool employs_worker(const WorkerValues& values, std::uint8_t carrier_kind);

namespace economy {

WorkerValues worker_values(const World& w, std::uint8_t race, std::uint8_t kind);
// Where a site's materials are brought, from its position: the type's offset, else (0, 2).
grid::Offset material_offset(const World& w, std::uint8_t race, std::uint8_t kind);
// The type builds vehicles.
bool vehicle_yard(const World& w, std::uint8_t race, std::uint8_t kind);
// The good war machines of the race reload at yards, if any.
std::optional<std::uint8_t> ammunition(const World& w, std::uint8_t race);
// The goods of the three material slots of a site.
std::array<std::uint8_t, 3> material_goods(const World& w);

}  // namespace economy

// The supplies of one pass of the dispatch, gathered for every (player, good) by one scan at the first
// look-up. Supplies only dwindle within a pass (sending reserves, nothing is dropped or unblocked), so each
// look-up re-checks a gathered supply and gives the same answer as `World::nearest_supply`.
class SupplyCache {
  public:
    std::optional<std::pair<Source, grid::Pos>> nearest(const World& w, std::uint8_t player,
                                                        std::uint8_t good, std::uint16_t x, std::uint16_t y);
    // Whether any supply of the good was gathered for the player; without one every look-up finds none.
    bool any(const World& w, std::uint8_t player, std::uint8_t good);

    // Gathering by a pass that visits the buildings anyway: `gather_stacks`, then `gather_building` for
    // every building in table order, then `close`, all before the first look-up. Without it the first
    // look-up gathers by itself.
    void gather_stacks(const World& w);
    void gather_building(const World& w, std::size_t index);
    void close();

  private:
    struct Entry {
        grid::Pos cell;
        std::uint32_t owner = 0;
        std::uint32_t table_index = 0;  // of the stack or building; checked against `owner` on use
        std::uint8_t kind = 0;          // 0 stack, 1 pile
        std::uint8_t pile = 0;
        // player * goods + good while gathering
        std::uint16_t list = 0;
    };
    void gather(const World& w);
    void add(std::uint8_t player, std::uint8_t good, Entry e);

    bool gathered_ = false;
    std::vector<Entry> found_;
    // One more than the largest player gathered.
    std::size_t players_ = 0;
    // One more than the largest good gathered.
    std::size_t goods_ = 0;
    // Grouped by list, each group in table order (stacks first).
    std::vector<Entry> entries_;
    // Where the entries of list k begin: `starts_[k]`, and end: `starts_[k + 1]`.
    std::vector<std::uint32_t> starts_;
    // The handover regions of an entry, asked only of an entry that would win.
    std::vector<reach::RegionSet> regions_;
    std::vector<bool> regions_known_;
    // The pieces of land from which carriers fetch at an entry (`foot::around`), likewise.
    std::vector<foot::Pieces> pieces_;
    std::vector<bool> pieces_known_;
};

// The idle transporters of one pass per player. Units only leave idleness within a pass, so the units idle
// at its start, re-checked on each look-up, give the same answer as `World::nearest_transporter_in`.
class IdleTransporters {
  public:
    std::optional<std::size_t> nearest(const World& w, std::uint8_t player, std::uint16_t x, std::uint16_t y,
                                       const reach::RegionSet& within);
    // Whether the player has no idle transporter left (every send for it would fail).
    bool none(const World& w, std::uint8_t player);

  private:
    std::vector<std::uint32_t>& of(const World& w, std::uint8_t player);
    std::vector<std::vector<std::uint32_t>> by_player_;
    bool gathered_ = false;
};

// `World::send_carrier` with the pass's idle transporters (none: the plain scan).
bool send_carrier(World& w, IdleTransporters* idle, std::uint8_t player, const Source& src, const Dest& dst,
                  std::uint8_t good);

}  // namespace qx::sim
