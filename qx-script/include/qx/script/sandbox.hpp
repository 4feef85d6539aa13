#pragma once

// The libraries a map script gets: base, table, string and math, less what reaches outside the state or
// escapes the budget; every function a closure of the state, the costly ones charging the budget first.

struct lua_State;

namespace qx::script::sandbox {

// Opens and restricts the libraries. Raises Lua errors: call it inside protected code.
void install(lua_State* L);

}  // namespace qx::script::sandbox
