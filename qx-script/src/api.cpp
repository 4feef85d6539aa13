/*
 * Builds the Lua tables that map scripts see and carries each call from a script into a C++ body.
 * `install` fills the tables from the catalog names and the fixed constants, then runs the group
 * installers; `def` stores a body with its cost function in the state's `Registry` and gives Lua a
 * closure holding its index. A call lands in `dispatch`, which takes the world from
 * `runtime::WORLD`, charges the call's cost to the budget, runs the body and pushes its result.
 * The `cost` functions derive their units from counts in the world and from arguments, not from
 * time. The helpers at the end turn script arguments into players, cells, kinds and flags, with
 * bad input mapped to an empty optional or a default.
 */
#include "qx/script/api.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <type_traits>
#include <variant>

#include <lauxlib.h>
#include <lua.h>

#include "lua_budget.hpp"
#include "qx/codec/text.hpp"
#include "qx/sim/world.hpp"

namespace qx::script::api {

namespace {

// Shared entry point of every function made by `def`. The closure's upvalue selects the body and
// its cost function from the registry. The order matters: the cost is charged before the body
// runs, so a call the budget cannot cover is stopped before it changes the world.
int dispatch(lua_State* L) {
    const auto index = static_cast<std::size_t>(lua_tointeger(L, lua_upvalueindex(1)));
    // `WORLD` is set just for the lifetime of a `WorldScope`, so a call made while the chunk loads
    // without one ends here as a Lua error instead of reaching a null world.
    sim::World* world = runtime::WORLD;
    if (world == nullptr) return luaL_error(L, "script function called outside the game");
    const Args args(L, lua_gettop(L));
    const auto& [body, cost] = registry(L).bodies[index];
    budget::charge(L, static_cast<std::size_t>(cost(*world, args)));
    budget::charge_strings(L, 1);
    ApiResult result;
    std::string failure;
    try {
        result = body(*world, args);
    } catch (const std::exception& e) {
        // The text is copied because the exception object ends with this handler, while the Lua
        // error is raised further down.
        failure = e.what();
    }
    // What the arguments object owes is read after the body has run, and is charged whether the
    // body returned or threw.
    budget::charge(L, static_cast<std::size_t>(args.owed()));
    // No exception may cross Lua's frames: a failing body becomes a Lua error.
    if (!failure.empty()) return luaL_error(L, "%s", failure.c_str());
    // The number returned in each branch tells Lua how many of the values on top of the stack are
    // results.
    return std::visit(
        [L](const auto& r) -> int {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return 0;
            } else if constexpr (std::is_same_v<T, Six>) {
                // Asks Lua for room before pushing six values; it raises a Lua error when the
                // stack cannot grow.
                luaL_checkstack(L, 6, nullptr);
                for (const std::uint32_t v : r)
                    lua_pushinteger(L, v);
                return 6;
            } else {
                // Both integer widths of `ApiResult` end here and become a Lua integer.
                lua_pushinteger(L, r);
                return 1;
            }
        },
        result);
}

// Body behind `stub`: it ignores its arguments, needs no world and answers 0.
int answer_zero(lua_State* L) {
    lua_pushinteger(L, 0);
    return 1;
}

using Constants = std::span<const std::pair<const char*, std::int32_t>>;

constexpr std::array<std::pair<const char*, std::int32_t>, 3> BUILDINGS{
    {{"UNDERCONSTRUCTION", 0}, {"READY", 1}, {"ALL", 2}}};
constexpr std::array<std::pair<const char*, std::int32_t>, 1> VESKERS{{{"ANY_VESKER", ANY_VESKER}}};
constexpr std::array<std::pair<const char*, std::int32_t>, 4> GOODS{
    {{"PILE_PRODUCTION", 0}, {"PILE_DELIVER", 1}, {"PILE_STORAGE", 2}, {"PILE_ANYWHERE", 3}}};
// `FOUNDATION_CART` lies outside the plain vehicle numbering; `kind` turns it into 5 when a script
// passes it back.
constexpr std::array<std::pair<const char*, std::int32_t>, 4> VEHICLES{
    {{"FOUNDATION_CART", FOUNDATION_CART}, {"ALL", 0}, {"BIRTH", 1}, {"READY", 2}}};
constexpr std::array<std::pair<const char*, std::int32_t>, 5> GAME{
    {{"RACE_ROMAN", 0}, {"RACE_VIKING", 1}, {"RACE_MAYA", 2}, {"RACE_DARK", 3}, {"RACE_TROJAN", 4}}};
constexpr std::array<std::pair<const char*, std::int32_t>, 8> MAGIC{{{"SPELL_DIVINE_PRESENT", 0},
                                                                     {"SPELL_CONVERT_GOOD", 1},
                                                                     {"SPELL_FOOD", 2},
                                                                     {"SPELL_TERRAIN", 3},
                                                                     {"SPELL_DEFENSE", 4},
                                                                     {"SPELL_ATTACK", 5},
                                                                     {"SPELL_SOLDIER", 6},
                                                                     {"SPELL_SPECIAL", 7}}};
// The numbers are not contiguous: 6 has no name here. The highest, 22, stays below `EVENT_LISTS`
// (23), the count of handler lists in the registry.
constexpr std::array<std::pair<const char*, std::int32_t>, 21> EVENTS{
    {{"FIRST_TICK_OF_NEW_GAME", 1},
     {"FIRST_TICK_OF_NEW_OR_LOADED_GAME", 2},
     {"VICTORY_CONDITION_CHECK", 3},
     {"TICK", 4},
     {"FIVE_TICKS", 5},
     {"SPACE", 7},
     {"DRAG_BUILDING", 8},
     {"WARRIOR_SENT", 9},
     {"CRUSH_BUILDING", 10},
     {"BUILD_PRIO", 11},
     {"WORK_STATUS", 12},
     {"WORK_AREA", 13},
     {"SHOW_WORK_AREA", 14},
     {"ZOOM_FACTOR_CHANGED", 15},
     {"COMMAND", 16},
     {"GOODARRIVE", 17},
     {"VESKER_CHANGE_TYPE", 18},
     {"MENUCLICK", 19},
     {"CREATE_FOUNDATION_CART", 20},
     {"PRODUCTION", 21},
     {"MAGIC_SPELL_CAST", 22}}};
// Three groups share this table and their numbers overlap, for example 1 is both an easy
// difficulty and the defensive attack mode, so a value has meaning just within its group.
constexpr std::array<std::pair<const char*, std::int32_t>, 11> AI{{{"DIFFICULTY_LEVEL_EASY", 1},
                                                                   {"DIFFICULTY_LEVEL_NORMAL", 2},
                                                                   {"DIFFICULTY_LEVEL_HARD", 3},
                                                                   {"ATTACK_MODE_DONT_ATTACK", 0},
                                                                   {"ATTACK_MODE_DEFENSIVE", 1},
                                                                   {"ATTACK_MODE_NORMAL", 2},
                                                                   {"ATTACK_MODE_AGGRESSIVE", 3},
                                                                   {"CMD_MOVE_HOME", 7},
                                                                   {"CMD_MOVE_AND_VANISH", 8},
                                                                   {"CMD_SUICIDE_MISSION", 9},
                                                                   {"CMD_MOVE_AND_STAY", 13}}};

// A catalog table and its fixed constants, which win over a catalog name of the same key.
void catalog_table(lua_State* L, const char* name, std::span<const std::string> names,
                   std::string_view prefix, Constants constants) {
    const int t = table(L, name);
    prefixed(L, t, names, prefix);
    // Runs after the catalog names because a later assignment to the same key replaces the earlier
    // one.
    consts(L, t, constants);
    lua_pop(L, 1);
}

void constant_table(lua_State* L, const char* name, Constants constants) {
    const int t = table(L, name);
    consts(L, t, constants);
    lua_pop(L, 1);
}

// Fills a table from a key and value list. Keys are pushed with their length, so they need not end
// at a zero byte.
void list_table(lua_State* L, const char* name, const formats::ConstTable& list) {
    const int t = table(L, name);
    for (const auto& [key, value] : list) {
        lua_pushlstring(L, key.data(), key.size());
        lua_pushinteger(L, value);
        lua_settable(L, t);
    }
    lua_pop(L, 1);
}

}  // namespace

// Reads argument `i` (counted from 1) as a 32-bit integer: fractions are cut toward zero and large
// values saturate, so -2.7 gives -2 and 3000000000 gives 2147483647. Missing arguments, nil,
// booleans, tables, non-finite floats and texts that are no decimal number give none, which leaves
// the default to the caller.
std::optional<std::int32_t> Args::opt(int i) const {
    if (i < 1 || i > count_) return std::nullopt;
    double v = 0;
    switch (lua_type(L_, i)) {
        case LUA_TNUMBER:
            if (lua_isinteger(L_, i)) {
                // A double holds every 32-bit integer exactly; larger integers may be rounded
                // here, but they saturate below anyway.
                v = static_cast<double>(lua_tointeger(L_, i));
            } else {
                v = lua_tonumber(L_, i);
                if (!std::isfinite(v)) return std::nullopt;
            }
            break;
        case LUA_TSTRING: {
            std::size_t n = 0;
            const char* s = lua_tolstring(L_, i, &n);
            const std::optional<double> parsed = runtime::parse_decimal(std::string_view(s, n));
            if (!parsed) return std::nullopt;
            v = *parsed;
            break;
        }
        default:
            return std::nullopt;
    }
    // Floats that are NaN were already turned away above, so this concerns parsed texts alone.
    if (std::isnan(v)) return 0;
    // The limits are tested before the cast, since converting a double outside the range of the
    // target type is undefined in C++.
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<std::int32_t>(v);
}

// Gives a copy of a string argument with invalid UTF-8 replaced. Unlike `opt`, it does no
// conversion between types: a number is none. The type test also keeps `lua_tolstring` from
// rewriting a number on the stack into a string.
std::optional<std::string> Args::str(int i) const {
    if (i < 1 || i > count_ || lua_type(L_, i) != LUA_TSTRING) return std::nullopt;
    std::size_t n = 0;
    const char* s = lua_tolstring(L_, i, &n);
    return codec::utf8_lossy(std::string_view(s, n));
}

// Finds the global table `name`, or creates it when the global is absent or holds something else.
// The table stays on the stack and its absolute index is returned, so the caller must pop one
// value when done. Since an existing table is reused, several installers can add to the same one.
int table(lua_State* L, const char* name) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    if (lua_getfield(L, -1, name) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        // `lua_setfield` pops the value it stores, so a copy is stored and the original remains.
        // With globals, table and copy on the stack, -3 is the globals table.
        lua_pushvalue(L, -1);
        lua_setfield(L, -3, name);
    }
    // Drops the globals table from beneath, leaving exactly one new value on the stack.
    lua_remove(L, -2);
    return lua_absindex(L, -1);
}

// `t` must be an absolute index: the pushed value would shift a relative one. A key already in the
// table is overwritten.
void consts(lua_State* L, int t, std::span<const std::pair<const char*, std::int32_t>> values) {
    for (const auto& [key, value] : values) {
        lua_pushinteger(L, value);
        lua_setfield(L, t, key);
    }
}

// Enters each name that carries the prefix, without the prefix, with its position in the whole
// list as value. Skipped names still count: with the prefix "GOOD_", a "GOOD_X" at position 3
// becomes X = 3 even if the entries before it do not match.
void prefixed(lua_State* L, int t, std::span<const std::string> names, std::string_view prefix) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& entry = names[i];
        if (!entry.starts_with(prefix)) continue;
        lua_pushinteger(L, static_cast<lua_Integer>(i));
        const std::string_view key = std::string_view(entry).substr(prefix.size());
        lua_pushlstring(L, key.data(), key.size());
        // The value was pushed first; this swaps the pair, because `lua_settable` expects the key
        // below the value.
        lua_insert(L, -2);
        lua_settable(L, t);
    }
}

void def(lua_State* L, int t, const char* name, ApiBody body) {
    def(L, t, name, cost::fixed, std::move(body));
}

// Bodies are appended and addressed by index, so an index held by a closure stays right when the
// vector grows and moves its elements. Removing or reordering entries would make existing closures
// call the wrong body.
void def(lua_State* L, int t, const char* name, ApiCost cost, ApiBody body) {
    Registry& r = registry(L);
    r.bodies.emplace_back(std::move(body), cost);
    lua_pushinteger(L, static_cast<lua_Integer>(r.bodies.size() - 1));
    lua_pushcclosure(L, dispatch, 1);
    lua_setfield(L, t, name);
}

// A closure (with an unused upvalue), so that it hashes and prints by its place in the state's arena.
void stub(lua_State* L, int t, const char* name) {
    lua_pushnil(L);
    lua_pushcclosure(L, answer_zero, 1);
    lua_setfield(L, t, name);
}

namespace cost {

namespace {

// Calibrated in the release build (bench/script_budget_bench.cpp) against the slowest body of each kind.
constexpr std::uint64_t CALL_UNITS = 32;
constexpr std::uint64_t UNITS_PER_ENTITY = 1;
constexpr std::uint64_t UNITS_PER_AREA_ENTITY = 1;
constexpr std::uint64_t UNITS_PER_AREA_CELL = 2;
// The area index: a vesker or pile filed (a vesker's wide record read from memory: about 4 ns each over the
// 8,000 of BM_AreaIndex_Build_Map512_Units8000), blocks or words of cell flags cleared, and a block of a
// circle's box visited.
constexpr std::uint64_t UNITS_PER_FILED_VESKER = 2;
constexpr std::uint64_t UNITS_PER_FILED_PILE = 1;
constexpr std::uint64_t CLEARED_PER_UNIT = 8;
constexpr std::uint64_t UNITS_PER_BLOCK = 1;
// Spiral steps walked with a few look-ups each, or compared as bytes (twice a call: for the cost and in the
// body).
constexpr std::uint64_t SPIRAL_STEPS_PER_UNIT = 8;
// Steps of a walk that looks at each cell itself (its blocking, ground and the index's flags), found again
// after: 3 units per 2 steps.
constexpr std::uint64_t UNITS_PER_TWO_SPIRAL_STEPS = 3;
constexpr std::uint64_t SPIRAL_STEPS_COMPARED_PER_UNIT = 16;
// Clearing the marks of the cells around a centre (8 KiB).
constexpr std::uint64_t NEAR_MARKS_UNITS = 64;
constexpr std::uint64_t MAP_CELLS_PER_UNIT = 2;
constexpr std::uint64_t UNITS_PER_REGION_CELL = 8;

}  // namespace

std::uint64_t fixed(const sim::World&, const Args&) {
    return CALL_UNITS;
}

// A scan of all veskers: the flat call price plus one unit each, so 500 veskers cost 532 units.
std::uint64_t veskers(const sim::World& w, const Args&) {
    return CALL_UNITS + UNITS_PER_ENTITY * w.veskers.size();
}

std::uint64_t buildings(const sim::World& w, const Args&) {
    return CALL_UNITS + UNITS_PER_ENTITY * w.buildings.size();
}

std::uint64_t vehicles(const sim::World& w, const Args&) {
    return CALL_UNITS + UNITS_PER_ENTITY * w.vehicles.size();
}

std::uint64_t stacks(const sim::World& w, const Args&) {
    return CALL_UNITS + UNITS_PER_ENTITY * w.stacks.size();
}

std::uint64_t entities(const sim::World& w, const Args&) {
    const std::size_t n = w.veskers.size() + w.buildings.size() + w.vehicles.size() + w.stacks.size();
    return CALL_UNITS + UNITS_PER_ENTITY * n;
}

// For bodies that may look at entities and the whole map: on top of the entities, one unit per two
// cells.
std::uint64_t map(const sim::World& w, const Args& a) {
    return entities(w, a) + w.grid.cells() / MAP_CELLS_PER_UNIT;
}

// Brings the vesker part of the area index up to date and returns its price. The first call of an
// operation is charged for a full build even if little was done; later ones pay for the work
// actually done. For 1,000 veskers filed and 800 cleared the price is 2 * 1000 + 800 / 8 = 2100.
std::uint64_t vesker_index(const sim::World& w, const Args& a) {
    bool& paid = registry(a.state()).index_paid.veskers;
    // Called even when a full build is charged instead of its result, because the index itself
    // must be current for the look-ups that follow.
    const sim::AreaIndex::Work done = w.index_veskers();
    const sim::AreaIndex::Work charged = paid ? done : sim::AreaIndex::vesker_build(w.grid, w.veskers);
    paid = true;
    return UNITS_PER_FILED_VESKER * charged.filed + charged.cleared / CLEARED_PER_UNIT;
}

// Same scheme as `vesker_index`, with its own paid flag, so a script that uses both parts pays a
// first build for each.
std::uint64_t pile_index(const sim::World& w, const Args& a) {
    bool& paid = registry(a.state()).index_paid.piles;
    const sim::AreaIndex::Work done = w.index_piles();
    const sim::AreaIndex::Work charged = paid ? done : sim::AreaIndex::pile_build(w.grid, w.stacks.list());
    paid = true;
    return UNITS_PER_FILED_PILE * charged.filed + charged.cleared / CLEARED_PER_UNIT;
}

// Price of a search for veskers and vehicles in a circle. `vesker_index` runs before
// `circle_reach`, which measures the blocks and entries to read. A centre off the map adds nothing
// for the circle, but the rest is still due.
std::uint64_t units_on_circle(const sim::World& w, const Args& a, int at, int radius) {
    // The spiral is compared with the one whose offsets are indexed.
    const std::uint64_t check = w.spiral_in_force().size() / SPIRAL_STEPS_COMPARED_PER_UNIT;
    std::uint64_t units = CALL_UNITS + check + vesker_index(w, a) + UNITS_PER_AREA_ENTITY * w.vehicles.size();
    if (const auto c = cell(w, a, at)) {
        const sim::AreaIndex::Reach read = w.circle_reach(c->x, c->y, reach(a, radius));
        units += UNITS_PER_BLOCK * read.blocks + UNITS_PER_AREA_ENTITY * read.entries;
    }
    return units;
}

std::uint64_t spiral_walk(const sim::World& w) {
    // The marks of the cells given on the way cleared, and the spiral walked with a few look-ups a step.
    return CALL_UNITS + NEAR_MARKS_UNITS + w.spiral_in_force().size() / SPIRAL_STEPS_PER_UNIT;
}

// Price of the steps a spiral walk took, for use once its end is known. No `to`, or one that no
// step reaches, counts as the whole spiral. If the tenth step reached it, `walked` is 10 and the
// price is 3 * 10 / 2 = 15.
std::uint64_t spiral_walked(const sim::World& w, sim::grid::Pos from, std::optional<sim::grid::Pos> to) {
    // The step that reached `to` found again by its offset: a pass over as many steps as were walked.
    const std::span<const sim::spiral::Step> steps = w.spiral_in_force();
    std::size_t walked = steps.size();
    if (to) {
        // Widened to `int` so that a target left of or above the start gives a negative offset
        // instead of wrapping.
        const int dx = int{to->x} - int{from.x}, dy = int{to->y} - int{from.y};
        const auto at = std::find_if(steps.begin(), steps.end(),
                                     [&](const sim::spiral::Step& s) { return s.dx == dx && s.dy == dy; });
        walked = at == steps.end() ? steps.size() : static_cast<std::size_t>(at - steps.begin()) + 1;
    }
    // Multiplies before dividing, so an odd count loses at most half a unit: 3 steps cost 4.
    return UNITS_PER_TWO_SPIRAL_STEPS * walked / 2;
}

std::uint64_t regions(const sim::World& w) {
    return CALL_UNITS + region_cells(w.grid.cells());
}

std::uint64_t region_cells(std::uint64_t cells) {
    return UNITS_PER_REGION_CELL * cells;
}

// Price of visiting the cells within radius `r`. A hexagonal circle has 3r(r + 1) + 1 cells: 1 for
// radius 0, 19 for radius 2, which costs 38 units. Negative radii count as 0.
std::uint64_t area_cells(const sim::World& w, std::int32_t r) {
    // A circle never has more cells than the spiral it is read from.
    const auto radius = static_cast<std::uint64_t>(std::max(r, 0));
    // Computed in 64 bits without sign: even the largest radius, 2147483647, gives about 1.4e19,
    // which still fits, so the cap by the spiral's length works on a true number.
    const std::uint64_t cells =
        std::min<std::uint64_t>(3 * radius * (radius + 1) + 1, w.spiral_in_force().size());
    return UNITS_PER_AREA_CELL * cells;
}

}  // namespace cost

// Everything runs inside `protect`, because table and closure creation can raise Lua errors, for
// instance when memory runs out. The first error ends the installation and comes back as its text;
// what was set up before it stays in the state.
std::expected<void, LuaError> install(lua_State* L, const assets::catalog::Names& names) {
    std::optional<std::string> failure = runtime::protect(L, [&](lua_State* S) {
        TextKeys& keys = registry(S).text_keys;
        // The text number is the position in the catalog list; when a key occurs twice, the later
        // position wins.
        for (std::size_t i = 0; i < names.text_keys.size(); ++i)
            keys.insert_or_assign(names.text_keys[i], static_cast<std::uint16_t>(i));
        catalog_table(S, "Buildings", names.buildings, "BUILDING_", BUILDINGS);
        catalog_table(S, "Veskers", names.veskers, "VESKER_", VESKERS);
        catalog_table(S, "Goods", names.goods, "GOOD_", GOODS);
        catalog_table(S, "Vehicles", names.vehicles, "VEHICLE_", VEHICLES);
        catalog_table(S, "Effects", names.effects, "EFFECT_", {});
        catalog_table(S, "Sounds", names.sounds, "SOUND_", {});
        constant_table(S, "Game", GAME);
        constant_table(S, "Magic", MAGIC);
        constant_table(S, "Events", EVENTS);
        constant_table(S, "AI", AI);
        list_table(S, "Control", names.dlg_nocommand_table);
        list_table(S, "Dialog", names.dlg_minimap_table);
        list_table(S, "Menu", names.building_basic_table);
        install_game(S);
        install_units(S);
        install_tutorial(S);
        install_stage3(S);
        install_ai(S);
    });
    if (failure) return std::unexpected(LuaError{*failure});
    return {};
}

// ---- argument conventions ----

std::optional<std::uint8_t> player(const sim::World& world, const Args& args, int pos) {
    // The number − 1 on 32 bits without sign: a missing number (0) is no player.
    const auto index = static_cast<std::uint32_t>(args.opt(pos).value_or(0)) - 1u;
    // The subtraction wraps, so 0 becomes 4294967295 and fails the first test, as negative numbers
    // do. The size test must come before the look-up in `players`. Script player 1 is index 0.
    if (index > 7 || index >= world.players.size() || world.players[index].closed) return std::nullopt;
    return static_cast<std::uint8_t>(index);
}

// Reads two arguments, x at `pos` and y right after it. A missing coordinate counts as 0, so a
// call without them names the corner cell (0, 0) rather than none.
std::optional<sim::grid::Pos> cell(const sim::World& world, const Args& args, int pos) {
    const std::int32_t x = args.opt(pos).value_or(0);
    const std::int32_t y = args.opt(pos + 1).value_or(0);
    const std::int32_t size = world.grid.size;
    // The range is checked on the signed values; narrowing to 16 bits first could turn a bad
    // coordinate into a valid one.
    if (x < 0 || y < 0 || x >= size || y >= size) return std::nullopt;
    return sim::grid::Pos{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
}

std::int32_t radius(const Args& args, int pos) {
    return std::max(0, args.opt(pos).value_or(0));
}

std::uint32_t reach(const Args& args, int pos) {
    return static_cast<std::uint32_t>(radius(args, pos));
}

// Missing, unreadable and negative ids all become 0. Whether the entity exists is left to the
// caller.
std::uint32_t id(const Args& args, int pos) {
    return static_cast<std::uint32_t>(std::max(0, args.opt(pos).value_or(0)));
}

namespace {

// Highest valid number of each kind, inclusive. The 0 after the switch would make `kind` reject
// everything.
std::int32_t kind_limit(Kind kind) {
    switch (kind) {
        case Kind::Vesker:
            return 66;
        case Kind::Building:
            return 82;
        case Kind::Good:
            return 42;
        case Kind::Vehicle:
            return 5;
    }
    return 0;
}

}  // namespace

// Accepts 1 up to the limit of the kind. A missing argument reads as 0 and is therefore none.
std::optional<std::uint8_t> kind(const Args& args, int pos, Kind which) {
    std::int32_t v = args.opt(pos).value_or(0);
    // Must precede the range check, which is made against the translated number 5.
    if (which == Kind::Vehicle && v == FOUNDATION_CART) v = 5;
    if (v < 1 || v > kind_limit(which)) return std::nullopt;
    return static_cast<std::uint8_t>(v);
}

// Like `kind`, but the wildcards pass. `ANY_VESKER` is folded into `ANY` for veskers, so callers
// have one value to test; an invalid kind is still none and must not be mistaken for the wildcard.
std::optional<std::int32_t> kind_or_any(const Args& args, int pos, Kind which) {
    const std::int32_t v = args.opt(pos).value_or(0);
    if (v == ANY || (which == Kind::Vesker && v == ANY_VESKER)) return ANY;
    return kind(args, pos, which);
}

// None for an argument that is no string as well as for an unknown key; the comparison is exact,
// including case.
std::optional<std::uint16_t> text_key(const TextKeys& keys, const Args& args, int pos) {
    const std::optional<std::string> key = args.str(pos);
    if (!key) return std::nullopt;
    const auto it = keys.find(*key);
    if (it == keys.end()) return std::nullopt;
    return it->second;
}

// `missing` is the answer when the argument cannot be read as a number, which includes nil and Lua
// booleans. The value is truncated first, so 0.5 counts as false.
bool flag(const Args& args, int pos, bool missing) {
    const std::optional<std::int32_t> v = args.opt(pos);
    return v ? *v != 0 : missing;
}

// Gives the integers 1 and 0, not a Lua boolean. Lua treats 0 as true in a condition, so scripts
// have to compare the result with a number.
ApiResult truth(bool value) {
    return std::int64_t{value ? 1 : 0};
}

}  // namespace qx::script::api
