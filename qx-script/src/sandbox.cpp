// The libraries as a script sees them: only base, table, string and math; every function a C closure of
// the state (so it hashes and prints by its creation number in the state, not by its address in the program);
// the functions whose work the interpreter's own counting does not see charge it before they start.

#include "qx/script/sandbox.hpp"

#include <cstddef>
#include <initializer_list>
#include <limits>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include "lua_budget.hpp"

namespace qx::script::sandbox {

namespace {

using Cost = std::size_t (*)(lua_State*);

std::size_t string_length(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TSTRING) return 0;
    std::size_t n = 0;
    lua_tolstring(L, index, &n);
    return n;
}

std::size_t saturating_multiply(std::size_t a, std::size_t b) {
    if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a)
        return std::numeric_limits<std::size_t>::max();
    return a * b;
}

// Case changes, reversal and reading numbers go character by character.
std::size_t first_string_chars(lua_State* L) {
    return string_length(L, 1) / budget::CHARS_PER_UNIT;
}

std::size_t string_arguments_chars(lua_State* L) {
    return (string_length(L, 1) + string_length(L, 2)) / budget::CHARS_PER_UNIT;
}

// `string.rep` loops once per copy, even for empty strings.
std::size_t repetition(lua_State* L) {
    int is_integer = 0;
    const lua_Integer n = lua_tointegerx(L, 2, &is_integer);
    if (!is_integer || n <= 0) return 0;
    const auto copies = static_cast<std::size_t>(n);
    const std::size_t bytes = saturating_multiply(copies, string_length(L, 1) + string_length(L, 3));
    return copies + bytes / budget::BYTES_PER_UNIT;
}

// Values that turn into text through the C library's formatting: numbers, and the places of tables,
// functions, userdata and threads.
bool printed(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNUMBER:
        case LUA_TTABLE:
        case LUA_TFUNCTION:
        case LUA_TUSERDATA:
        case LUA_TLIGHTUSERDATA:
        case LUA_TTHREAD:
            return true;
        default:
            return false;
    }
}

// Every conversion of the format text, and its string arguments: quoted ("%q") character by character,
// otherwise copied; a place printed by "%s" as `tostring` does. What each conversion produces is charged as
// it is produced (cmake/lua.cmake).
std::size_t formatting(lua_State* L) {
    // The call itself (its buffer, the result's interning) and each conversion's parsing and C call.
    constexpr std::size_t UNITS_PER_CALL = 48;
    constexpr std::size_t UNITS_PER_CONVERSION = 48;
    const std::size_t n = string_length(L, 1);
    const char* format = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : "";
    std::size_t conversions = 0;
    bool quoted = false;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (format[i] != '%') continue;
        ++conversions;
        quoted = quoted || format[i + 1] == 'q';
    }
    std::size_t strings = 0;
    std::size_t places = 0;
    for (int i = 2; i <= lua_gettop(L); ++i) {
        strings += string_length(L, i);
        places += lua_type(L, i) != LUA_TNUMBER && printed(L, i) ? 1 : 0;
    }
    return UNITS_PER_CALL + n / budget::CHARS_PER_UNIT + conversions * UNITS_PER_CONVERSION +
           places * budget::UNITS_PER_PLACE_TEXT +
           (quoted ? strings / budget::CHARS_PER_UNIT : strings / budget::BYTES_PER_UNIT);
}

// `tostring` formats numbers and places with the C library.
std::size_t text_of(lua_State* L) {
    if (!printed(L, 1)) return 0;
    return lua_type(L, 1) == LUA_TNUMBER ? budget::UNITS_PER_NUMBER_TEXT : budget::UNITS_PER_PLACE_TEXT;
}

template <Cost cost>
int charged(lua_State* L) {
    budget::charge(L, cost(L));
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

// The original C function behind a closure of ours.
int plain(lua_State* L) {
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

// A C function without upvalues: Lua keeps those as bare pointers into the program.
bool light(lua_State* L, int index) {
    if (!lua_iscfunction(L, index)) return false;
    if (lua_getupvalue(L, index, 1) == nullptr) return true;
    lua_pop(L, 1);
    return false;
}

// Replaces every light C function among the table's fields by a closure over it.
void closures(lua_State* L, int t) {
    t = lua_absindex(L, t);
    lua_pushnil(L);
    while (lua_next(L, t) != 0) {
        if (light(L, -1)) {
            lua_pushvalue(L, -2);
            lua_pushvalue(L, -2);
            lua_pushcclosure(L, plain, 1);
            lua_rawset(L, t);
        }
        lua_pop(L, 1);
    }
}

// Puts `wrapper` over the field's function (which `closures` has made a closure of ours).
void wrap(lua_State* L, int t, const char* name, lua_CFunction wrapper) {
    t = lua_absindex(L, t);
    lua_getfield(L, t, name);
    if (lua_getupvalue(L, -1, 1) == nullptr) luaL_error(L, "no library function %s", name);
    lua_pushcclosure(L, wrapper, 1);
    lua_setfield(L, t, name);
    lua_pop(L, 1);
}

void remove(lua_State* L, int t, const char* name) {
    lua_pushnil(L);
    lua_setfield(L, t, name);
}

// Runs the handler after the error has left the protected call, with hooks on and under the same budget:
// Lua's own `xpcall` runs it where the error is raised, and an error raised by the count hook is raised
// while hooks are off, so the handler would run unbounded.
int xpcall(lua_State* L) {
    const int n = lua_gettop(L);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    luaL_checkstack(L, 3, nullptr);
    lua_pushboolean(L, 1);
    lua_insert(L, 1);  // true, f, handler, args
    lua_pushvalue(L, 3);
    lua_insert(L, 1);  // handler, true, f, handler, args
    lua_remove(L, 4);  // handler, true, f, args
    if (lua_pcall(L, n - 2, LUA_MULTRET, 0) == LUA_OK) return lua_gettop(L) - 1;
    lua_pushvalue(L, 1);
    lua_insert(L, -2);  // handler, true, handler, error
    lua_pcall(L, 1, 1, 0);
    lua_pushboolean(L, 0);
    lua_replace(L, 2);
    return 2;
}

int pairs(lua_State* L) {
    luaL_checkany(L, 1);
    if (luaL_getmetafield(L, 1, "__pairs") == LUA_TNIL) {
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_pushvalue(L, 1);
        lua_pushnil(L);
    } else {
        lua_pushvalue(L, 1);
        lua_call(L, 1, 3);
    }
    return 3;
}

int ipairs(lua_State* L) {
    luaL_checkany(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    return 3;
}

// `setmetatable` without finalizers: Lua runs `__gc` with hooks off, beyond the budget.
int setmetatable(lua_State* L) {
    if (lua_type(L, 2) == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        if (lua_rawget(L, 2) != LUA_TNIL) {
            return luaL_error(L, "setmetatable: a metatable with __gc is not allowed");
        }
        lua_pop(L, 1);
    }
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

void base_library(lua_State* L, int g) {
    // No output, no code from text, no control of the collector.
    for (const char* name : {"print", "dofile", "loadfile", "load", "collectgarbage"})
        remove(L, g, name);
    closures(L, g);
    wrap(L, g, "tonumber", charged<first_string_chars>);
    wrap(L, g, "tostring", charged<text_of>);
    wrap(L, g, "setmetatable", setmetatable);
    lua_pushnil(L);  // an upvalue, so that it is a closure
    lua_pushcclosure(L, xpcall, 1);
    lua_setfield(L, g, "xpcall");

    // `pairs` and `ipairs` hand out their iterators as closures too.
    lua_getfield(L, g, "next");
    lua_pushcclosure(L, pairs, 1);
    lua_setfield(L, g, "pairs");
    lua_getfield(L, g, "ipairs");
    lua_getupvalue(L, -1, 1);
    lua_newtable(L);
    lua_call(L, 1, 1);  // the original's iterator
    lua_pushcclosure(L, plain, 1);
    lua_pushcclosure(L, ipairs, 1);
    lua_setfield(L, g, "ipairs");
    lua_pop(L, 1);
}

void string_library(lua_State* L, int s) {
    // No bytecode leaves the state; the binary packing functions are not offered.
    for (const char* name : {"dump", "pack", "packsize", "unpack"})
        remove(L, s, name);
    closures(L, s);
    wrap(L, s, "rep", charged<repetition>);
    wrap(L, s, "format", charged<formatting>);
    wrap(L, s, "upper", charged<first_string_chars>);
    wrap(L, s, "lower", charged<first_string_chars>);
    wrap(L, s, "reverse", charged<first_string_chars>);

    // Arithmetic on strings reads numbers from them.
    lua_pushliteral(L, "");
    if (lua_getmetatable(L, -1)) {
        const int mt = lua_gettop(L);
        closures(L, mt);
        for (const char* name : {"__add", "__sub", "__mul", "__mod", "__pow", "__div", "__idiv", "__unm"})
            wrap(L, mt, name, charged<string_arguments_chars>);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

}  // namespace

void install(lua_State* L) {
    luaL_requiref(L, LUA_GNAME, luaopen_base, 1);
    luaL_requiref(L, LUA_TABLIBNAME, luaopen_table, 1);
    luaL_requiref(L, LUA_STRLIBNAME, luaopen_string, 1);
    luaL_requiref(L, LUA_MATHLIBNAME, luaopen_math, 1);
    lua_settop(L, 0);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    const int g = lua_gettop(L);
    base_library(L, g);
    lua_getfield(L, g, LUA_STRLIBNAME);
    string_library(L, lua_gettop(L));
    lua_pop(L, 1);
    for (const char* name : {LUA_TABLIBNAME, LUA_MATHLIBNAME}) {
        lua_getfield(L, g, name);
        closures(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

}  // namespace qx::script::sandbox
