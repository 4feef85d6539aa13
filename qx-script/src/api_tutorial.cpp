// `install_tutorial`: the `Tutorial` table and the first functions of `Map`.

#include <lua.h>

#include "qx/script/api.hpp"

namespace qx::script::api {

void install_tutorial(lua_State* L) {
    const int tutorial = table(L, "Tutorial");
    stub(L, tutorial, "RWM");
    table(L, "Map");
    lua_pop(L, 2);
}

}  // namespace qx::script::api
