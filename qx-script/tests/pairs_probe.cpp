// Runs one of the determinism tests' scripts in a fresh script state and prints its result: with no
// argument the order of `pairs` over string keys, with "identities" what follows the places of objects,
// then a line with an address of this process (the test checks that the processes were laid out apart).
#include <cstdio>
#include <string_view>

#include <lauxlib.h>
#include <lua.h>

#include "probe_scripts.hpp"
#include "qx/script/runtime.hpp"

int main(int argc, char** argv) {
    const bool identities = argc > 1 && std::string_view(argv[1]) == "identities";
    const std::string_view code = identities ? qx::script::test::IDENTITIES : qx::script::test::STRING_KEYS;
    auto script = qx::script::Script::create({}, "probe", {});
    if (!script) return 1;
    (*script)->registry().operation_left = qx::script::OPERATION_BUDGET;
    const auto failure = qx::script::runtime::protect((*script)->lua(), [&](lua_State* L) {
        if (luaL_loadbufferx(L, code.data(), code.size(), "=probe", "t") != LUA_OK) lua_error(L);
        lua_call(L, 0, 1);
        std::fputs(lua_tostring(L, -1), stdout);
    });
    if (identities) std::printf("address %p\n", static_cast<const void*>(&code));
    return failure ? 1 : 0;
}
