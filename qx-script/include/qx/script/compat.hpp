#pragma once

// The compatibility prelude: the globals that scripts written for an older Lua expect, and the removal of
// the functions that would read host state or load code.

#include <expected>
#include <string_view>

#include "qx/script/runtime.hpp"

namespace qx::script::compat {

// The prelude's Lua text, run as the chunk "lua3".
extern const std::string_view PRELUDE;

// Runs the prelude in the state.
std::expected<void, LuaError> install(lua_State* L);

}  // namespace qx::script::compat
