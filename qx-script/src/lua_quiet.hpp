#pragma once

// Reads of a script's state that leave it exactly as it was (lua_quiet.cpp, built with the interpreter):
// no allocation, no step of the collector, no metamethod, no stack growth. Any of these would move where
// later objects are placed, and with it the order of `pairs` over table and function keys, so a host that
// only looks (a save that is never loaded) would change the game.

#include <cstdint>
#include <optional>
#include <string_view>

struct lua_State;

namespace qx::script::quiet {

// The raw field `key` of the global table `table` read as a number (a number, or a text that reads as
// one), or none: when either is missing, the global is no table or the field no number. Call it only
// while no Lua call runs on the state.
struct Number {
    double value = 0;
    // The value when it is an integer of Lua's (a text: when Lua reads it as one), none for a float.
    std::optional<std::int64_t> integer;
};
std::optional<Number> global_number(lua_State* L, std::string_view table, std::string_view key);

}  // namespace qx::script::quiet
