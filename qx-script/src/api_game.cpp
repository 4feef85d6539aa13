// `install_game`: the `Game` table's functions.

#include <lua.h>

#include "qx/script/api.hpp"

namespace qx::script::api {

void install_game(lua_State* L) {
    const int game = table(L, "Game");
    stub(L, game, "SetAlliesDontRevealFog");
    stub(L, game, "SetConfigVar");
    lua_pop(L, 1);
}

}  // namespace qx::script::api
