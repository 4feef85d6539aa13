// The budget's charges as the patched interpreter makes them (lua_build.h), and the pointer keys. Part of
// qx_lua, as it needs Lua's internal headers.

#include "lua_build.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ldo.h"
#include "lstate.h"
#include "lua_arena.hpp"
#include "lua_budget.hpp"

namespace qx::script::budget {

namespace {

thread_local lua_State* running = nullptr;

}  // namespace

// When the units are more than is left, the count hook ends the call: it raises, and from then on raises
// at every instruction.
void charge(lua_State* L, std::size_t units) {
    if (units == 0 || (L->hookmask & LUA_MASKCOUNT) == 0) return;
    if (units < static_cast<std::size_t>(L->hookcount)) {
        L->hookcount -= static_cast<int>(units);
        return;
    }
    L->hookcount = 1;
    if (L->allowhook) luaD_hook(L, LUA_HOOKCOUNT, -1, 0, 0);
}

void charge_strings(lua_State* L, int first) {
    std::size_t bytes = 0;
    for (int i = first; i <= lua_gettop(L); ++i) {
        if (lua_type(L, i) != LUA_TSTRING) continue;
        std::size_t n = 0;
        lua_tolstring(L, i, &n);
        bytes += n;
    }
    charge(L, bytes);
}

int left(lua_State* L) {
    return L->hookcount;
}

lua_State* run(lua_State* L) {
    lua_State* before = running;
    running = L;
    return before;
}

std::size_t float_text(const char* format, double n, int written) {
    const std::size_t bytes = written > 0 ? static_cast<std::size_t>(written) : 0;
    const std::size_t length = std::strlen(format);
    const char conversion = length > 0 ? format[length - 1] : '\0';
    if (conversion == 'a' || conversion == 'A') return UNITS_PER_FLOAT_TEXT + bytes / CHARS_PER_UNIT;
    int exponent = 0;
    if (std::isfinite(n) && n != 0) std::frexp(n, &exponent);
    // Decimal digits of a binary exponent: log10(2) is about 0.30103.
    const std::size_t digits = static_cast<std::size_t>(std::abs(exponent)) * 30103 / 100000;
    return UNITS_PER_FLOAT_TEXT + UNITS_PER_EXPANSION_DIGIT * digits +
           bytes * (UNITS_PER_FLOAT_BYTE + digits / EXPANSION_DIGITS_PER_BYTE_UNIT);
}

void later(lua_State* L, std::size_t units) {
    if (L == nullptr || units == 0 || (L->hookmask & LUA_MASKCOUNT) == 0) return;
    if (units < static_cast<std::size_t>(L->hookcount))
        L->hookcount -= static_cast<int>(units);
    else
        L->hookcount = 1;
}

}  // namespace qx::script::budget

using namespace qx::script::budget;

void qx_lua_steps(lua_State* L, size_t n) {
    charge(L, n * UNITS_PER_STEP);
}

void qx_lua_comparison(lua_State* L) {
    charge(L, UNITS_PER_COMPARISON);
}

void qx_lua_compared(lua_State* L, size_t n) {
    charge(L, n / COMPARED_BYTES_PER_UNIT);
}

void qx_lua_elements(lua_State* L, size_t n) {
    charge(L, n * UNITS_PER_ELEMENT);
}

void qx_lua_bytes(lua_State* L, size_t n) {
    charge(L, n / BYTES_PER_UNIT);
}

void qx_lua_chars(lua_State* L, size_t n) {
    charge(L, n / CHARS_PER_UNIT);
}

void qx_lua_values(lua_State* L, int n) {
    if (n > 0) charge(L, static_cast<std::size_t>(n) / VALUES_PER_UNIT);
}

void qx_lua_return(lua_State* L, int n) {
    charge(L, UNITS_PER_RETURN + (n > 0 ? static_cast<std::size_t>(n) / VALUES_PER_UNIT : 0));
}

void qx_lua_number_text(lua_State* L) {
    charge(L, UNITS_PER_NUMBER_TEXT);
}

// A float's conversion has been charged as it was made (qx_lua_float_text): here every item is copied.
void qx_lua_formatted(lua_State* L, int, size_t n) {
    charge(L, n / CHARS_PER_UNIT);
}

void qx_lua_hops(lua_State* L, size_t n) {
    charge(L, n * UNITS_PER_HOP);
}

void qx_lua_bytes_running(size_t n) {
    if (running != nullptr) charge(running, n / BYTES_PER_UNIT);
}

void qx_lua_bytes_later(size_t n) {
    later(running, n / BYTES_PER_UNIT);
}

void qx_lua_chars_later(size_t n) {
    later(running, n / CHARS_PER_UNIT);
}

void qx_lua_error_later(lua_State* L) {
    later(L, UNITS_PER_ERROR);
}

void qx_lua_hops_later(size_t n) {
    later(running, n * UNITS_PER_HOP);
}

// Charged once the text is made (its length is part of the price) without raising: the places that convert
// are in the middle of building a value, and the next instruction or charge ends the call.
int qx_lua_float_text(char* buff, size_t size, const char* format, double n) {
    const int written = std::snprintf(buff, size, format, n);
    later(running, float_text(format, n, written));
    return written;
}

unsigned int qx_lua_pointer_hash(const void* p) {
    return static_cast<unsigned int>(qx::script::arena::key(p));
}

const void* qx_lua_shown_pointer(const void* p) {
    if (p == nullptr) return nullptr;
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(qx::script::arena::key(p)));
}
