#pragma once

// The interpreter's side of the scripts' budget (lua_budget.cpp, built with the interpreter): what the
// runtime reads of the count and how it names the state that runs on this thread.

#include <cstddef>

struct lua_State;

namespace qx::script::budget {

// Units of the budget: one is one instruction of the virtual machine. Work done in C counts in the same
// units, by these rates (calibrated in the release build so that one unit costs about what the slowest
// instruction does).
inline constexpr std::size_t UNITS_PER_STEP = 1;
inline constexpr std::size_t UNITS_PER_ELEMENT = 4;
inline constexpr std::size_t BYTES_PER_UNIT = 32;
inline constexpr std::size_t VALUES_PER_UNIT = 4;
// Every block Lua asks for, and its bytes.
inline constexpr std::size_t UNITS_PER_BLOCK = 4;
inline constexpr std::size_t BLOCK_BYTES_PER_UNIT = 16;

// Bytes a character loop of the libraries (case, reversal, reading a number) passes per unit.
inline constexpr std::size_t CHARS_PER_UNIT = 4;
// A failed allocation makes Lua collect all garbage before it gives up: that work counts by the bytes in use.
inline constexpr std::size_t COLLECTED_BYTES_PER_UNIT = 16;

// Takes the units from the running call's count; when it cannot pay, the call ends with the budget's error
// (raised here: call it only where Lua may raise).
void charge(lua_State* L, std::size_t units);
// The count hook's instructions left in the running count.
int left(lua_State* L);
// Makes `L` the state that runs on this thread (null: none) and returns the one before.
lua_State* run(lua_State* L);
// Charges the state without raising (see qx_lua_bytes_later).
void later(lua_State* L, std::size_t units);

}  // namespace qx::script::budget
