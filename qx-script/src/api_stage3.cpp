// `install_stage3`: `Magic`, `Statistic`, `DarkTribe`, `Effects`, `Sounds` and the rest of `Map`.

#include <lua.h>

#include "qx/script/api.hpp"

namespace qx::script::api {

void install_stage3(lua_State* L) {
    const int magic = table(L, "Magic");
    stub(L, magic, "DbgPrt");
    table(L, "Statistic");
    table(L, "DarkTribe");
    const int game = table(L, "Game");
    stub(L, game, "SetAlliesDontRevealFog");
    lua_pop(L, 4);
}

}  // namespace qx::script::api
