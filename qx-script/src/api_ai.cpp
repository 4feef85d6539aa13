// `install_ai`: the `AI` table's functions.

#include <array>

#include <lua.h>

#include "qx/script/api.hpp"

namespace qx::script::api {

void install_ai(lua_State* L) {
    const int ai = table(L, "AI");
    for (const char* name : std::array{"DarkTribeDbgIgnoreFighters", "DefineRegion", "GuardRegion",
                                       "CastGratisSpell", "DbgTst", "DbgSaveCfgVars", "DbgPrt"})
        stub(L, ai, name);
    lua_pop(L, 1);
}

}  // namespace qx::script::api
