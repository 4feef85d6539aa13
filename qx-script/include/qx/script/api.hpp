#pragma once

// The frame of the game API offered to map scripts: the tables and their constants, how a game function is
// registered and reaches its body, the argument readers and the argument conventions every body shares.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "qx/assets/catalog.hpp"
#include "qx/script/runtime.hpp"
#include "qx/sim/core/grid.hpp"

namespace qx::script::api {

// The arguments of one call, by position from 1.
class Args {
  public:
    Args(lua_State* L, int count) : L_(L), count_(count) {}

    int size() const { return count_; }
    // A number, or a text holding a decimal number, truncated toward zero and clamped to 32 bits (NaN 0);
    // none when missing or of any other type.
    std::optional<std::int32_t> opt(int i) const;
    // A Lua string as text (invalid UTF-8 replaced); none for anything else, numbers included.
    std::optional<std::string> str(int i) const;
    // The calling state.
    lua_State* state() const { return L_; }
    // Work the body found it did beyond what its cost could know beforehand (the steps a walk took before it
    // found a free cell, say), in units of the budget: charged when the body returns.
    void owe(std::uint64_t units) const { owed_ += units; }
    std::uint64_t owed() const { return owed_; }

  private:
    lua_State* L_;
    int count_;
    mutable std::uint64_t owed_ = 0;
};

// Builds every table; the first Lua error ends it.
std::expected<void, LuaError> install(lua_State* L, const assets::catalog::Names& names);

// The global table of that name, created (replacing a non-table value) when missing; pushed, and its
// absolute stack index returned. These raise Lua errors: call them inside protected code.
int table(lua_State* L, const char* name);
void consts(lua_State* L, int table, std::span<const std::pair<const char*, std::int32_t>> values);
// Sets each entry that begins with `prefix`, without it, to its position in the whole list.
void prefixed(lua_State* L, int table, std::span<const std::string> names, std::string_view prefix);
std::int32_t radius(const Args& args, int pos);

// What a game function's body may scan, in units of the budget; charged before the body runs, and a call
// that cannot pay ends with the budget's error. What only the body can tell it owes (`Args::owe`) is charged
// when it returns. Deterministic: the world's state, the arguments and what the running operation has paid
// for already, never what a peer happens to hold in its caches.
using ApiCost = std::uint64_t (*)(const sim::World& world, const Args& args);
namespace cost {
// A few fields, or one entry appended to a bounded queue.
std::uint64_t fixed(const sim::World&, const Args&);
// One pass over an entity table (or over all of them).
std::uint64_t veskers(const sim::World& world, const Args&);
std::uint64_t buildings(const sim::World& world, const Args&);
std::uint64_t vehicles(const sim::World& world, const Args&);
std::uint64_t stacks(const sim::World& world, const Args&);
std::uint64_t entities(const sim::World& world, const Args&);
// Every cell of the map and every entity.
std::uint64_t map(const sim::World& world, const Args&);
// The cells within a radius, walked along the spiral.
std::uint64_t area_cells(const sim::World& world, std::int32_t radius);
// A walk over the cells within the radius at argument `RADIUS`.
template <int RADIUS>
std::uint64_t circle(const sim::World& world, const Args& args) {
    return fixed(world, args) + area_cells(world, radius(args, RADIUS));
}
// A part of the world's area index brought up to date (qx/sim/script/area_index.hpp): a whole build at the
// first area call of an operation, whatever the world holds; after that, what bringing it up to date took
// (nothing while the table is unchanged).
std::uint64_t vesker_index(const sim::World& world, const Args& args);
std::uint64_t pile_index(const sim::World& world, const Args& args);
// The veskers on the circle at arguments `cell` (x, y) and `radius`: the index, the blocks the circle's box
// touches and each vesker filed in them tested by its offset from the centre, the matches sorted; and every
// vehicle of the world tested by its distance.
std::uint64_t units_on_circle(const sim::World& world, const Args& args, int cell, int radius);
template <int CELL, int RADIUS>
std::uint64_t units_in_circle(const sim::World& world, const Args& args) {
    return units_on_circle(world, args, CELL, RADIUS);
}
// The spiral walked from a centre to the first free cells, each taken cell read from the index.
std::uint64_t spiral_walk(const sim::World& world);
// A walk along the spiral from `from` that stopped at `to` (none: walked to its end), step by step.
std::uint64_t spiral_walked(const sim::World& world, sim::grid::Pos from, std::optional<sim::grid::Pos> to);
// The map's regions numbered anew.
std::uint64_t regions(const sim::World& world);
// Cells the regions' upkeep visited (qx/sim/movement/region_work.hpp), each like a cell of a renumbering.
std::uint64_t region_cells(std::uint64_t cells);
}  // namespace cost

// A game function: outside a tick it raises "script function called outside the game"; inside, it charges
// its cost and then runs its body.
void def(lua_State* L, int table, const char* name, ApiCost cost, ApiBody body);
// One whose cost is `cost::fixed`.
void def(lua_State* L, int table, const char* name, ApiBody body);
// A function that ignores its arguments and answers 0, also outside a tick.
void stub(lua_State* L, int table, const char* name);

// The named steps that fill the tables with functions, in the order `install` runs them.
void install_game(lua_State* L);
void install_units(lua_State* L);
void install_tutorial(lua_State* L);
void install_stage3(lua_State* L);
void install_ai(lua_State* L);

// ---- argument conventions ----

// The open player at `pos` (1-based number; none for a closed, absent or out-of-range player), as index.
std::optional<std::uint8_t> player(const sim::World& world, const Args& args, int pos);
// The cell of the arguments `pos` (x) and `pos + 1` (y), when inside the map.
std::optional<sim::grid::Pos> cell(const sim::World& world, const Args& args, int pos);
// Negative and missing count as 0.
std::int32_t radius(const Args& args, int pos);
// The radius as the World operations take it.
std::uint32_t reach(const Args& args, int pos);
std::uint32_t id(const Args& args, int pos);

enum class Kind : std::uint8_t { Vesker, Building, Good, Vehicle };
// The fixed accepted range of each kind: veskers 1..66, buildings 1..82, goods 1..42, vehicles 1..5.
inline constexpr std::int32_t FOUNDATION_CART = 1030;
inline constexpr std::int32_t ANY_VESKER = 1094;
inline constexpr std::int32_t ANY = -1;
// A kind within its range (`Vehicles.FOUNDATION_CART` read as vehicle kind 5).
std::optional<std::uint8_t> kind(const Args& args, int pos, Kind kind);
// As `kind`, or `ANY` for −1 (and `Veskers.ANY_VESKER` for vesker kinds).
std::optional<std::int32_t> kind_or_any(const Args& args, int pos, Kind kind);
// The text number of the Lua string at `pos`, by exact key.
std::optional<std::uint16_t> text_key(const TextKeys& keys, const Args& args, int pos);
// A number other than 0; booleans read as missing.
bool flag(const Args& args, int pos, bool missing = false);
// Truth values go to Lua as the integers 1 and 0.
ApiResult truth(bool value);

}  // namespace qx::script::api
