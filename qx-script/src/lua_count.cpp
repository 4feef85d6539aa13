// The instruction count the budget reads and the matcher's steps, on the interpreter's own state. Part of
// qx_lua, as it needs Lua's internal headers.

#include "ldo.h"
#include "lstate.h"

int qx_lua_count_left(lua_State* L) {
    return L->hookcount;
}

// One step of the pattern matcher counts as one instruction: at the end of the count the count hook runs, as
// it would for the virtual machine.
void qx_lua_match_step(lua_State* L) {
    if (!(L->hookmask & LUA_MASKCOUNT)) return;
    if (--L->hookcount == 0) {
        L->hookcount = L->basehookcount;
        luaD_hook(L, LUA_HOOKCOUNT, -1, 0, 0);
    }
}
