// `install_units`: the functions of `Veskers`, `Buildings`, `Goods` and `Vehicles`.

#include <lua.h>

#include "qx/script/api.hpp"

namespace qx::script::api {

void install_units(lua_State* L) {
    const int veskers = table(L, "Veskers");
    stub(L, veskers, "AmountInSector");
    stub(L, veskers, "ProductionAmount");
    const int vehicles = table(L, "Vehicles");
    stub(L, vehicles, "AmountInSector");
    lua_pop(L, 2);
}

}  // namespace qx::script::api
