// Quiet reads (lua_quiet.hpp). Part of qx_lua, as they need Lua's internal headers: the public API would
// make the key a string of the state and check the collector on every push.

#include "lua_build.h"

#include <cstring>

#include "lgc.h"
#include "lobject.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "lua_quiet.hpp"

namespace qx::script::quiet {

namespace {

// The state's own short string with this text, or null when it holds none that is alive (no table that
// is alive can then have it as a key).
TString* existing(lua_State* L, std::string_view text) {
    if (text.size() > LUAI_MAXSHORTLEN) return nullptr;
    global_State* g = G(L);
    const unsigned int h = luaS_hash(text.data(), text.size(), g->seed);
    for (TString* ts = g->strt.hash[lmod(h, g->strt.size)]; ts != nullptr; ts = ts->u.hnext) {
        if (ts->shrlen == text.size() && std::memcmp(getstr(ts), text.data(), text.size()) == 0)
            return isdead(g, ts) ? nullptr : ts;
    }
    return nullptr;
}

// The table's raw value under the string key, or null when the table has none.
const TValue* field(lua_State* L, const TValue* table, std::string_view key) {
    if (table == nullptr || !ttistable(table)) return nullptr;
    TString* ts = existing(L, key);
    if (ts == nullptr) return nullptr;
    const TValue* v = luaH_getshortstr(hvalue(table), ts);
    return isempty(v) ? nullptr : v;
}

}  // namespace

std::optional<Number> global_number(lua_State* L, std::string_view table, std::string_view key) {
    const TValue* globals = luaH_getint(hvalue(&G(L)->l_registry), LUA_RIDX_GLOBALS);
    const TValue* v = field(L, field(L, globals, table), key);
    if (v == nullptr) return std::nullopt;
    TValue n;
    if (ttisstring(v)) {
        if (luaO_str2num(svalue(v), &n) != vslen(v) + 1) return std::nullopt;
        v = &n;
    }
    if (ttisfloat(v)) return Number{fltvalue(v), std::nullopt};
    if (ttisinteger(v)) return Number{static_cast<double>(ivalue(v)), ivalue(v)};
    return std::nullopt;
}

}  // namespace qx::script::quiet
