#pragma once

// The interpreter's side of the scripts' budget (lua_budget.cpp, built with the interpreter): what the
// runtime reads of the count and how it names the state that runs on this thread.

#include <cstddef>

struct lua_State;

namespace qx::script::budget {

// Units of the budget: one is one instruction of the virtual machine. Work done in C counts in the same
// units, by these rates (calibrated in the release build so that one unit costs about what the slowest
// instruction does).
inline constexpr std::size_t UNITS_PER_STEP = 4;         // a pattern item, 8 slots of `next`
inline constexpr std::size_t UNITS_PER_COMPARISON = 12;  // of a sort, beyond an order function's own
inline constexpr std::size_t COMPARED_BYTES_PER_UNIT = 8;
inline constexpr std::size_t UNITS_PER_ELEMENT = 7;  // a table element the table library reads or writes
inline constexpr std::size_t BYTES_PER_UNIT = 32;    // bytes copied or compared in blocks
inline constexpr std::size_t CHARS_PER_UNIT = 2;     // characters a loop looks at one by one
inline constexpr std::size_t VALUES_PER_UNIT = 2;    // values moved on the stack
inline constexpr std::size_t UNITS_PER_HOP = 2;      // a link of a collision chain (a cache miss)
inline constexpr std::size_t UNITS_PER_RETURN = 2;   // every return, beyond its instruction
inline constexpr std::size_t UNITS_PER_NUMBER_TEXT = 64;
inline constexpr std::size_t UNITS_PER_PLACE_TEXT = 128;  // a table's (a function's...) place as text
// A float in decimal: the C library works out the number's exact expansion, about as many digits as its
// decimal exponent of either sign (over 300 for 1e308 or 1e-308), and steps over that expansion again for
// every digit it writes. Charged: the conversion, each digit of the expansion, and each byte written at a
// rate that grows by one for every 32 digits of the expansion. A float in hexadecimal costs its bytes.
inline constexpr std::size_t UNITS_PER_FLOAT_TEXT = 32;
inline constexpr std::size_t UNITS_PER_EXPANSION_DIGIT = 1;
inline constexpr std::size_t UNITS_PER_FLOAT_BYTE = 8;
inline constexpr std::size_t EXPANSION_DIGITS_PER_BYTE_UNIT = 32;
inline constexpr std::size_t UNITS_PER_ERROR = 1000;  // raising an error unwinds the machine's stack
// Every block Lua asks for, and its bytes (the collector's work follows them).
inline constexpr std::size_t UNITS_PER_BLOCK = 16;
inline constexpr std::size_t BLOCK_BYTES_PER_UNIT = 8;

// The collector starts a cycle when the heap has doubled, and finishes it while the heap grows by about
// half its live size again: a script that keeps up to 6 MiB alive never meets the memory limit with
// garbage uncollected (a failed allocation collects nothing first, see cmake/lua.cmake).
inline constexpr int COLLECTOR_PAUSE = 200;
inline constexpr int COLLECTOR_STEP_MULTIPLIER = 200;

// Takes the units from the running call's count; when it cannot pay, the call ends with the budget's error
// (raised here: call it only where Lua may raise).
void charge(lua_State* L, std::size_t units);
// Charges for the string arguments from `first` on, which a function of ours reads as numbers or texts
// (checked, trimmed, copied, looked up: a few passes), one unit per byte; raises like `charge`.
void charge_strings(lua_State* L, int first);
// The count hook's instructions left in the running count.
int left(lua_State* L);
// Makes `L` the state that runs on this thread (null: none) and returns the one before.
lua_State* run(lua_State* L);
// Charges the state without raising (see qx_lua_bytes_later).
void later(lua_State* L, std::size_t units);
// What turning the float `n` into the `written` bytes of text by the C library's `format` costs.
std::size_t float_text(const char* format, double n, int written);

}  // namespace qx::script::budget
