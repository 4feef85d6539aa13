// Prints the order in which `pairs` visits 40 string keys in a fresh script state, one key a line; the
// determinism test compares two runs of this program with its own states.
#include <cstdio>
#include <string_view>

#include <lauxlib.h>
#include <lua.h>

#include "qx/script/runtime.hpp"

int main() {
    auto script = qx::script::Script::create({}, "probe", {});
    if (!script) return 1;
    constexpr std::string_view CODE = R"lua(
        local t, out = {}, {}
        for i = 0, 39 do t["key" .. i * 7919] = i end
        for k in pairs(t) do out[#out + 1] = k end
        return table.concat(out, "\n") .. "\n")lua";
    (*script)->registry().operation_left = qx::script::OPERATION_BUDGET;
    const auto failure = qx::script::runtime::protect((*script)->lua(), [&](lua_State* L) {
        if (luaL_loadbufferx(L, CODE.data(), CODE.size(), "=probe", "t") != LUA_OK) lua_error(L);
        lua_call(L, 0, 1);
        std::fputs(lua_tostring(L, -1), stdout);
    });
    return failure ? 1 : 0;
}
