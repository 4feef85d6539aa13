# qx_lua: the map scripts' interpreter, built from Debian's Lua 5.4.4 source package (fetched by
# scripts/deps.sh). Peers must run one interpreter, so another release is refused. Compiled as C++ so that
# Lua's errors are exceptions that unwind the engine's frames; the string hash gets one fixed seed instead of
# the clock and addresses; the pattern matcher counts its steps against the scripts' instruction budget.

set(QX_LUA_SOURCE_DIR "${PROJECT_SOURCE_DIR}/.cache/lua/src/src" CACHE PATH
    "Folder holding the Lua 5.4.4 sources (lua.h, lapi.c, ...)")

if(NOT EXISTS "${QX_LUA_SOURCE_DIR}/lua.h" OR NOT EXISTS "${QX_LUA_SOURCE_DIR}/lstrlib.c")
  message(FATAL_ERROR "The Lua 5.4.4 source is missing in ${QX_LUA_SOURCE_DIR}: run scripts/deps.sh, "
                      "or set QX_LUA_SOURCE_DIR to a folder with the Lua 5.4.4 sources")
endif()

file(STRINGS "${QX_LUA_SOURCE_DIR}/lua.h" qx_lua_version_lines REGEX "^#define LUA_VERSION_(MAJOR|MINOR|RELEASE)[ \t]")
set(qx_lua_version "")
foreach(part MAJOR MINOR RELEASE)
  foreach(line IN LISTS qx_lua_version_lines)
    if(line MATCHES "^#define LUA_VERSION_${part}[ \t]+\"([0-9]+)\"")
      string(APPEND qx_lua_version "${CMAKE_MATCH_1}.")
    endif()
  endforeach()
endforeach()
if(NOT qx_lua_version STREQUAL "5.4.4.")
  message(FATAL_ERROR "${QX_LUA_SOURCE_DIR} holds Lua ${qx_lua_version} instead of 5.4.4: every peer must "
                      "run the same interpreter; run scripts/deps.sh")
endif()

# The matcher's one inserted call: every step of 'match' takes one instruction of the budget.
file(READ "${QX_LUA_SOURCE_DIR}/lstrlib.c" qx_lstrlib)
set(qx_match_anchor "static const char *match (MatchState *ms, const char *s, const char *p) {\n")
string(FIND "${qx_lstrlib}" "${qx_match_anchor}" qx_match_at)
if(qx_match_at EQUAL -1)
  message(FATAL_ERROR "lstrlib.c in ${QX_LUA_SOURCE_DIR}: the pattern matcher's start was not found")
endif()
string(REPLACE "${qx_match_anchor}"
  "void qx_lua_match_step (lua_State *L);\n${qx_match_anchor}  qx_lua_match_step(ms->L);\n"
  qx_lstrlib "${qx_lstrlib}")
set(qx_lua_gen "${CMAKE_CURRENT_BINARY_DIR}/lua")
file(CONFIGURE OUTPUT "${qx_lua_gen}/lstrlib.c" CONTENT "${qx_lstrlib}" @ONLY)
# Debian's luaconf.h names the architecture's module folders through a header of its -dev package; no module
# is ever loaded here, so a header of our own stands in and the build needs no Lua package installed.
file(CONFIGURE OUTPUT "${qx_lua_gen}/include/lua5.4-deb-multiarch.h"
  CONTENT "#pragma once\n#define DEB_HOST_MULTIARCH \"qx\"\n" @ONLY)

# The core, the auxiliary library and the four libraries in use; no linit, lua.c, luac.c or other libraries.
set(qx_lua_sources
  lapi lcode lctype ldebug ldo ldump lfunc lgc llex lmem lobject lopcodes lparser lstate lstring ltable
  ltm lundump lvm lzio lauxlib lbaselib ltablib lmathlib lstrlib)
set(qx_lua_units "")
foreach(name IN LISTS qx_lua_sources)
  if(name STREQUAL "lstrlib")
    set(file "${qx_lua_gen}/lstrlib.c")
  else()
    set(file "${QX_LUA_SOURCE_DIR}/${name}.c")
  endif()
  set(prologue "")
  if(name STREQUAL "lstate")
    set(prologue "#define luai_makeseed(L) (cast(unsigned int, 0x2545F491u))\n")
  endif()
  file(CONFIGURE OUTPUT "${qx_lua_gen}/${name}.cpp" CONTENT "${prologue}#include \"${file}\"\n" @ONLY)
  list(APPEND qx_lua_units "${qx_lua_gen}/${name}.cpp")
endforeach()

add_library(qx_lua STATIC ${qx_lua_units} ${CMAKE_CURRENT_SOURCE_DIR}/src/lua_count.cpp)
target_include_directories(qx_lua SYSTEM PUBLIC "${QX_LUA_SOURCE_DIR}" "${qx_lua_gen}/include")
target_compile_options(qx_lua PRIVATE -w)
if(QX_SANITIZE)
  target_compile_options(qx_lua PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined
                                        -fno-omit-frame-pointer)
  target_link_options(qx_lua PUBLIC -fsanitize=address,undefined)
endif()
