// Included before every unit of the interpreter (cmake/lua.cmake): what the build changes by definition,
// and the charges that the patched loops make against the running script's budget.
#pragma once

// Every unit reads the configuration as a part of Lua does (which its definitions below need).
#if !defined(LUA_LIB)
#define LUA_LIB
#endif
#include "lprefix.h"
#include "lua.h"
#include "luaconf.h"

#include <stddef.h>
#include <stdio.h>

// Sorting never draws on the clock: a fixed pivot choice, the same on every peer.
#define l_randomizePivot() (~0u)

// Printed pointers (`tostring` of a table, "%p") show the object's creation number in its state.
#undef lua_pointer2str
#define lua_pointer2str(buff, sz, p) l_sprintf(buff, sz, "%p", qx_lua_shown_pointer(p))

// The hash of a pointer key: the object's creation number in its state, or for a function of the program
// its distance from a fixed function of the program; never an address, which differs between processes.
unsigned int qx_lua_pointer_hash(const void* p);
// The value printed for a pointer (null stays null).
const void* qx_lua_shown_pointer(const void* p);

// Charges that may end the running call with the budget's error: the places that call them may raise.
void qx_lua_steps(lua_State* L, size_t n);     // pattern items, 8 slots passed by `next`
void qx_lua_comparison(lua_State* L);          // a comparison of a sort
void qx_lua_elements(lua_State* L, size_t n);  // table elements read and written by the library
void qx_lua_bytes(lua_State* L, size_t n);     // bytes compared or copied in blocks
void qx_lua_chars(lua_State* L, size_t n);     // characters a loop looks at one by one
void qx_lua_compared(lua_State* L, size_t n);  // bytes of an order comparison of strings
void qx_lua_values(lua_State* L, int n);       // values moved on the stack
void qx_lua_return(lua_State* L, int n);       // a return of `n` values
void qx_lua_number_text(lua_State* L);         // a number turned into text
void qx_lua_hops(lua_State* L, size_t n);      // links of a collision chain
void qx_lua_bytes_running(size_t n);           // bytes, for code that holds no state: the running one's
// An item `string.format` produced with the conversion, by its bytes.
void qx_lua_formatted(lua_State* L, int conversion, size_t n);
// Charges that never raise, for code that must not be left half done: when the budget cannot pay, the
// running state's next instruction or charge ends the call.
void qx_lua_bytes_later(size_t n);
void qx_lua_chars_later(size_t n);
void qx_lua_hops_later(size_t n);
void qx_lua_error_later(lua_State* L);  // an error being raised

// Floats turned into decimal text (`tostring`, `..`, "%s" and the float conversions of `string.format`) go
// through here, and are charged to the running state by the text the C library works out (lua_budget.cpp).
// Everything else it formats (integers, characters, places) passes straight on.
int qx_lua_float_text(char* buff, size_t size, const char* format, double n);
template <class T>
inline int qx_lua_sprintf(char* buff, size_t size, const char* format, T value) {
    return snprintf(buff, size, format, value);
}
inline int qx_lua_sprintf(char* buff, size_t size, const char* format, double n) {
    return qx_lua_float_text(buff, size, format, n);
}
#undef l_sprintf
#define l_sprintf(s, sz, f, i) qx_lua_sprintf(s, sz, f, i)
