/*
 * Gives a Lua state older-style global functions, such as getn, foreach and tinsert, by running a
 * prelude written in Lua, and sets math.random and the global load functions to nil. The prelude
 * reads table, math and string while it runs, so those libraries must already be open in the
 * state.
 */
#include "qx/script/compat.hpp"

#include <lauxlib.h>
#include <lua.h>

namespace qx::script::compat {

// The helpers keep their own references to the library functions, so a script that replaces `pairs` or
// `table` does not change them.
const std::string_view PRELUDE = R"lua(local type, pairs, unpack = type, pairs, table.unpack
function getn(t)
  if type(t) ~= "table" then return 0 end
  local n = t.n
  if type(n) == "number" then return n end
  return #t
end
local getn = getn
tinsert, tremove, sort = table.insert, table.remove, table.sort
function foreach(t, f)
  for k, v in pairs(t) do
    local r = f(k, v)
    if r ~= nil then return r end
  end
end
function foreachi(t, f)
  for i = 1, getn(t) do
    local r = f(i, t[i])
    if r ~= nil then return r end
  end
end
function call(f, args) return f(unpack(args)) end
abs, sqrt, floor, ceil, min, max = math.abs, math.sqrt, math.floor, math.ceil, math.min, math.max
mod = math.fmod
strlen, strsub, strupper, strlower = string.len, string.sub, string.upper, string.lower
strfind, strrep, gsub, format = string.find, string.rep, string.gsub, string.format
local nothing = function() end
dbg = setmetatable({}, { __index = function() return nothing end })
Debug = dbg
math.random, math.randomseed = nil, nil
dofile, loadfile, load, collectgarbage = nil, nil, nil, nil
)lua";

std::expected<void, LuaError> install(lua_State* L) {
    std::optional<std::string> failure = runtime::protect(L, [](lua_State* S) {
        // Mode "t" accepts source text only. A failed load leaves its message on top of the stack,
        // where lua_error takes it, so load errors and run errors both come out of protect as one
        // string.
        if (luaL_loadbufferx(S, PRELUDE.data(), PRELUDE.size(), "=lua3", "t") != LUA_OK) lua_error(S);
        lua_call(S, 0, 0);
    });
    if (failure) return std::unexpected(LuaError{*failure});
    return {};
}

}  // namespace qx::script::compat
