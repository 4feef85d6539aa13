# qx_lua: the map scripts' interpreter, built from Debian's Lua 5.4.4 source package (fetched by
# scripts/deps.sh). Peers must run one interpreter, so another release is refused. Compiled as C++ so that
# Lua's errors are exceptions that unwind the engine's frames.
#
# Scripts come from downloaded maps and run on every peer, so the build makes three kinds of change, all
# without copying Lua's sources into the repository:
# - definitions before each unit (src/lua_build.h and the prologues below): a fixed string-hash seed and
#   sort pivot instead of the clock and addresses; tables and functions hash and print by their creation
#   number in the state (src/lua_arena.cpp), never by address;
# - a patch step on the fetched copy (the edits below, each found by its exact text, or the configure
#   fails): every loop whose length the script controls charges the budget (src/lua_budget.cpp), a
#   table's rehash places its keys without walking collision chains, no table is weak, and a table's
#   layout does not depend on when the collector ran;
# - the libraries' functions are wrapped where the state is built (src/sandbox.cpp).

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

set(qx_lua_gen "${CMAKE_CURRENT_BINARY_DIR}/lua")

# Replaces `count` occurrences (1 by default) of `anchor` in the text held by `var`; any other count of the
# anchor stops the configure, so a changed source cannot be patched silently wrong.
function(qx_lua_edit var anchor replacement)
  set(count 1)
  if(ARGC GREATER 3)
    set(count "${ARGV3}")
  endif()
  set(text "${${var}}")
  set(found 0)
  set(rest "${text}")
  string(LENGTH "${anchor}" anchor_length)
  while(TRUE)
    string(FIND "${rest}" "${anchor}" at)
    if(at EQUAL -1)
      break()
    endif()
    math(EXPR found "${found} + 1")
    math(EXPR after "${at} + ${anchor_length}")
    string(SUBSTRING "${rest}" ${after} -1 rest)
  endwhile()
  if(NOT found EQUAL count)
    message(FATAL_ERROR "Lua source patch: found ${found} instead of ${count} of:\n${anchor}")
  endif()
  string(REPLACE "${anchor}" "${replacement}" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

function(qx_lua_write path content)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${content}")
endfunction()

# ---- the patch step ----

# Pattern matching: every pattern item taken counts (also those reached by the matcher's jumps back to its
# start), and so does every scan whose length the subject or the pattern sets.
file(READ "${QX_LUA_SOURCE_DIR}/lstrlib.c" qx_src)
qx_lua_edit(qx_src [==[
  init: /* using goto's to optimize tail recursion */
]==] [==[
  init: /* using goto's to optimize tail recursion */
  qx_lua_steps(ms->L, 1);
]==])
qx_lua_edit(qx_src [==[
    case '[': {
      if (*p == '^') p++;
]==] [==[
    case '[': {
      const char *qx_from = p;
      if (*p == '^') p++;
]==])
qx_lua_edit(qx_src [==[
      } while (*p != ']');
      return p+1;
]==] [==[
      } while (*p != ']');
      qx_lua_chars(ms->L, (size_t)(p - qx_from));
      return p+1;
]==])
qx_lua_edit(qx_src [==[
      case '[': return matchbracketclass(c, p, ep-1);
]==] [==[
      case '[': qx_lua_chars(ms->L, (size_t)(ep - p)); return matchbracketclass(c, p, ep-1);
]==])
qx_lua_edit(qx_src [==[
    while (++s < ms->src_end) {
      if (*s == e) {
]==] [==[
    while (++s < ms->src_end) {
      if (((s - ms->src_init) & 31) == 0) qx_lua_chars(ms->L, 32);
      if (*s == e) {
]==])
qx_lua_edit(qx_src [==[
  while (singlematch(ms, s + i, p, ep))
    i++;
]==] [==[
  while (singlematch(ms, s + i, p, ep))
    i++;
  qx_lua_chars(ms->L, (size_t)i);
]==])
qx_lua_edit(qx_src [==[
  len = ms->capture[l].len;
]==] [==[
  len = ms->capture[l].len;
  qx_lua_bytes(ms->L, len);
]==])
qx_lua_edit(qx_src [==[
      init++;   /* 1st char is already checked */
]==] [==[
      init++;   /* 1st char is already checked */
      qx_lua_bytes_running(l2 + 1);
]==])
# "%p": a string prints as no place, as a number does. Strings are not numbered: an equal short string made
# again is the same object or a new one depending on whether the collector has freed the old one yet.
qx_lua_edit(qx_src [==[
          const void *p = lua_topointer(L, arg);
]==] [==[
          const void *p = lua_type(L, arg) == LUA_TSTRING ? NULL : qx_lua_shown_pointer(lua_topointer(L, arg));
]==])
# `string.format`: every item by the bytes it produced (a float's digits cost far more than their copy).
qx_lua_edit(qx_src [==[
      lua_assert(nb < maxitem);
      luaL_addsize(&b, nb);
]==] [==[
      lua_assert(nb < maxitem);
      luaL_addsize(&b, nb);
      qx_lua_formatted(L, strfrmt[-1], (size_t)nb);
]==])
qx_lua_write("${qx_lua_gen}/lstrlib.c" "${qx_src}")

# The table library: every comparison of a sort counts, whatever the order function, and every element
# moved, inserted, removed, joined or unpacked.
file(READ "${QX_LUA_SOURCE_DIR}/ltablib.c" qx_src)
qx_lua_edit(qx_src [==[
static int sort_comp (lua_State *L, int a, int b) {
]==] [==[
static int sort_comp (lua_State *L, int a, int b) {
  qx_lua_comparison(L);
]==])
qx_lua_edit(qx_src [==[
        lua_geti(L, 1, i - 1);
        lua_seti(L, 1, i);  /* t[i] = t[i - 1] */
]==] [==[
        qx_lua_elements(L, 1);
        lua_geti(L, 1, i - 1);
        lua_seti(L, 1, i);  /* t[i] = t[i - 1] */
]==])
qx_lua_edit(qx_src [==[
    lua_geti(L, 1, pos + 1);
    lua_seti(L, 1, pos);  /* t[pos] = t[pos + 1] */
]==] [==[
    qx_lua_elements(L, 1);
    lua_geti(L, 1, pos + 1);
    lua_seti(L, 1, pos);  /* t[pos] = t[pos + 1] */
]==])
qx_lua_edit(qx_src [==[
        lua_geti(L, 1, f + i);
        lua_seti(L, tt, t + i);
]==] [==[
        qx_lua_elements(L, 1);
        lua_geti(L, 1, f + i);
        lua_seti(L, tt, t + i);
]==] 2)
qx_lua_edit(qx_src [==[
static void addfield (lua_State *L, luaL_Buffer *b, lua_Integer i) {
  lua_geti(L, 1, i);
]==] [==[
static void addfield (lua_State *L, luaL_Buffer *b, lua_Integer i) {
  qx_lua_elements(L, 1);
  lua_geti(L, 1, i);
]==])
qx_lua_edit(qx_src [==[
    lua_geti(L, 1, i);
  }
  lua_geti(L, 1, e);  /* push last element */
]==] [==[
    qx_lua_elements(L, 1);
    lua_geti(L, 1, i);
  }
  lua_geti(L, 1, e);  /* push last element */
]==])
qx_lua_write("${qx_lua_gen}/ltablib.c" "${qx_src}")

# The virtual machine: string comparisons and concatenations by their length, numbers read from strings.
file(READ "${QX_LUA_SOURCE_DIR}/lvm.c" qx_src)
qx_lua_edit(qx_src [==[
    return l_strcmp(tsvalue(l), tsvalue(r)) < 0;
]==] [==[
    return (qx_lua_compared(L, tsslen(tsvalue(l))), l_strcmp(tsvalue(l), tsvalue(r)) < 0);
]==])
qx_lua_edit(qx_src [==[
    return l_strcmp(tsvalue(l), tsvalue(r)) <= 0;
]==] [==[
    return (qx_lua_compared(L, tsslen(tsvalue(l))), l_strcmp(tsvalue(l), tsvalue(r)) <= 0);
]==])
qx_lua_edit(qx_src [==[
      if (tl <= LUAI_MAXSHORTLEN) {  /* is result a short string? */
]==] [==[
      qx_lua_bytes(L, tl);
      if (tl <= LUAI_MAXSHORTLEN) {  /* is result a short string? */
]==])
qx_lua_edit(qx_src [==[
    return (luaO_str2num(svalue(obj), result) == vslen(obj) + 1);
]==] [==[
    return (qx_lua_chars_later(vslen(obj)), luaO_str2num(svalue(obj), result) == vslen(obj) + 1);
]==])
qx_lua_write("${qx_lua_gen}/lvm.c" "${qx_src}")

# Every return and the values it moves, the values of '...', every error raised (unwinding is costly).
file(READ "${QX_LUA_SOURCE_DIR}/ldo.c" qx_src)
qx_lua_edit(qx_src [==[
void luaD_poscall (lua_State *L, CallInfo *ci, int nres) {
  int wanted = ci->nresults;
]==] [==[
void luaD_poscall (lua_State *L, CallInfo *ci, int nres) {
  int wanted = ci->nresults;
  qx_lua_return(L, nres);
]==])
qx_lua_edit(qx_src [==[
l_noret luaD_throw (lua_State *L, int errcode) {
]==] [==[
l_noret luaD_throw (lua_State *L, int errcode) {
  qx_lua_error_later(L);
]==])
qx_lua_write("${qx_lua_gen}/ldo.c" "${qx_src}")

# No emergency collection when an allocation fails: a full collection of a script's heap is one step of
# unbounded length. The collector runs without pause instead (runtime.cpp), so garbage does not pile up
# towards the memory limit; an allocation that does not fit fails at once.
file(READ "${QX_LUA_SOURCE_DIR}/lmem.c" qx_src)
qx_lua_edit(qx_src [==[
    luaC_fullgc(L, 1);  /* try to free some memory... */
]==] "")
qx_lua_write("${qx_lua_gen}/lmem.c" "${qx_src}")

# Numbers turned into text.
file(READ "${QX_LUA_SOURCE_DIR}/lobject.c" qx_src)
qx_lua_edit(qx_src [==[
void luaO_tostring (lua_State *L, TValue *obj) {
]==] [==[
void luaO_tostring (lua_State *L, TValue *obj) {
  qx_lua_number_text(L);
]==])
qx_lua_write("${qx_lua_gen}/lobject.c" "${qx_src}")

file(READ "${QX_LUA_SOURCE_DIR}/ltm.c" qx_src)
qx_lua_edit(qx_src [==[
  int nextra = ci->u.l.nextraargs;
  if (wanted < 0) {
]==] [==[
  int nextra = ci->u.l.nextraargs;
  qx_lua_values(L, wanted < 0 ? nextra : wanted);
  if (wanted < 0) {
]==])
qx_lua_write("${qx_lua_gen}/ltm.c" "${qx_src}")

# Strings: long ones compare their hashes first when both are known, and their bytes count; a collision
# chain of the string table counts per link.
file(READ "${QX_LUA_SOURCE_DIR}/lstring.c" qx_src)
qx_lua_edit(qx_src [==[
    ((len == b->u.lnglen) &&  /* equal length and ... */
]==] [==[
    ((len == b->u.lnglen) &&  /* equal length and ... */
     !(a->extra && b->extra && a->hash != b->hash) && (qx_lua_bytes_later(len), 1) &&
]==])
qx_lua_edit(qx_src [==[
  for (ts = *list; ts != NULL; ts = ts->u.hnext) {
    if (l == ts->shrlen && (memcmp(str, getstr(ts), l * sizeof(char)) == 0)) {
]==] [==[
  for (ts = *list; ts != NULL; ts = ts->u.hnext) {
    qx_lua_hops(L, 1);
    if (l == ts->shrlen && (memcmp(str, getstr(ts), l * sizeof(char)) == 0)) {
]==])
qx_lua_write("${qx_lua_gen}/lstring.c" "${qx_src}")

# Tables: every link of a collision chain counts, so does every slot that `next` passes over. A rehash
# first puts each key whose main position is free there, then links the others behind their main
# positions: no chain is walked, so keys made to collide cannot turn one insertion into a quadratic rehash.
file(READ "${QX_LUA_SOURCE_DIR}/ltable.c" qx_src)
qx_lua_edit(qx_src "int nx = gnext(n);" "int nx = gnext(n); qx_lua_hops_later(1);" 3)
qx_lua_edit(qx_src [==[
      while (othern + gnext(othern) != mp)  /* find previous */
        othern += gnext(othern);
]==] [==[
      while (othern + gnext(othern) != mp) {  /* find previous */
        othern += gnext(othern);
        qx_lua_hops_later(1);
      }
]==])
qx_lua_edit(qx_src [==[
  for (; i < asize; i++) {  /* try first array part */
]==] [==[
  for (; i < asize; i++) {  /* try first array part */
    if ((i & 7) == 0) qx_lua_steps(L, 1);
]==])
qx_lua_edit(qx_src [==[
  for (i -= asize; cast_int(i) < sizenode(t); i++) {  /* hash part */
]==] [==[
  for (i -= asize; cast_int(i) < sizenode(t); i++) {  /* hash part */
    if ((i & 7) == 0) qx_lua_steps(L, 1);
]==])
qx_lua_edit(qx_src [==[
static void reinsert (lua_State *L, Table *ot, Table *t) {
  int j;
  int size = sizenode(ot);
  for (j = 0; j < size; j++) {
    Node *old = gnode(ot, j);
    if (!isempty(gval(old))) {
      /* doesn't need barrier/invalidate cache, as entry was
         already present in the table */
      TValue k;
      getnodekey(L, &k, old);
      luaH_set(L, t, &k, gval(old));
    }
  }
}
]==] [==[
static void reinsert (lua_State *L, Table *ot, Table *t) {
  int j;
  int size = sizenode(ot);
  /* keys of the array part and keys whose main position is free; the old hash part is dropped after
     this, so a placed entry is marked by emptying its old value */
  for (j = 0; j < size; j++) {
    Node *old = gnode(ot, j);
    if (!isempty(gval(old))) {
      TValue k;
      getnodekey(L, &k, old);
      if (ttisinteger(&k) && l_castS2U(ivalue(&k)) - 1u < t->alimit) {
        setobj2t(L, &t->array[ivalue(&k) - 1], gval(old));
        setempty(gval(old));
      }
      else if (!isdummy(t)) {
        Node *mp = mainpositionTV(t, &k);
        if (isempty(gval(mp)) && keyisnil(mp)) {
          setnodekey(L, mp, &k);
          setobj2t(L, gval(mp), gval(old));
          setempty(gval(old));
        }
      }
    }
  }
  /* the rest: each main position now holds a key of its own, so no colliding node is moved */
  for (j = 0; j < size; j++) {
    Node *old = gnode(ot, j);
    if (!isempty(gval(old))) {
      TValue k;
      getnodekey(L, &k, old);
      luaH_newkey(L, t, &k, gval(old));
    }
  }
}
]==])
qx_lua_write("${qx_lua_gen}/ltable.c" "${qx_src}")

# No table is weak: `__mode` is ignored. Weak keys with strong values (ephemerons) make the collector's
# atomic step quadratic in the table's size, and weak entries would let a script see when the collector ran,
# which a loaded game's fresh heap does not repeat.
file(READ "${QX_LUA_SOURCE_DIR}/lgc.c" qx_src)
qx_lua_edit(qx_src [==[
  const TValue *mode = gfasttm(g, h->metatable, TM_MODE);
]==] [==[
  const TValue *mode = NULL;
]==])
# The key of a removed entry stays alive until its node is taken again or the table is rebuilt, instead of
# being marked dead when the collector passes: a key put back finds its old node whenever the collector ran,
# so the nodes keys take, and the order of `pairs`, follow the script's own steps alone. A loaded game's
# collector runs at other times than the saved game's.
qx_lua_edit(qx_src [==[
    if (isempty(gval(n)))  /* entry is empty? */
      clearkey(n);  /* clear its key */
    else {
      lua_assert(!keyisnil(n));
      markkey(g, n);
      markvalue(g, gval(n));
    }
  }
  genlink(g, obj2gco(h));
]==] [==[
    markkey(g, n);
    if (!isempty(gval(n)))
      markvalue(g, gval(n));
  }
  genlink(g, obj2gco(h));
]==])
qx_lua_write("${qx_lua_gen}/lgc.c" "${qx_src}")

set(qx_lua_patched lstrlib ltablib lvm ldo lmem lobject ltm lstring ltable lgc)

# Debian's luaconf.h names the architecture's module folders through a header of its -dev package; no module
# is ever loaded here, so a header of our own stands in and the build needs no Lua package installed.
qx_lua_write("${qx_lua_gen}/include/lua5.4-deb-multiarch.h" "#pragma once\n#define DEB_HOST_MULTIARCH \"qx\"\n")

# The core, the auxiliary library and the four libraries in use; no linit, lua.c, luac.c or other libraries.
set(qx_lua_sources
  lapi lcode lctype ldebug ldo ldump lfunc lgc llex lmem lobject lopcodes lparser lstate lstring ltable
  ltm lundump lvm lzio lauxlib lbaselib ltablib lmathlib lstrlib)
set(qx_lua_units "")
foreach(name IN LISTS qx_lua_sources)
  if(name IN_LIST qx_lua_patched)
    set(file "${qx_lua_gen}/${name}.c")
  else()
    set(file "${QX_LUA_SOURCE_DIR}/${name}.c")
  endif()
  set(prologue "#include \"lua_build.h\"\n")
  if(name STREQUAL "lstate")
    string(APPEND prologue "#define luai_makeseed(L) (cast(unsigned int, 0x2545F491u))\n")
  elseif(name STREQUAL "ltable" OR name STREQUAL "lstring")
    string(APPEND prologue "#include \"llimits.h\"\n#undef point2uint\n#define point2uint(p) qx_lua_pointer_hash((const void*)(size_t)(p))\n")
  endif()
  qx_lua_write("${qx_lua_gen}/${name}.cpp" "${prologue}#include \"${file}\"\n")
  list(APPEND qx_lua_units "${qx_lua_gen}/${name}.cpp")
endforeach()

add_library(qx_lua STATIC ${qx_lua_units} ${CMAKE_CURRENT_SOURCE_DIR}/src/lua_budget.cpp
                          ${CMAKE_CURRENT_SOURCE_DIR}/src/lua_arena.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/lua_quiet.cpp)
target_include_directories(qx_lua SYSTEM PUBLIC "${QX_LUA_SOURCE_DIR}" "${qx_lua_gen}/include")
target_include_directories(qx_lua PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
# Lua's own sources are not held to the project's warnings; the files of ours are.
set_source_files_properties(${qx_lua_units} PROPERTIES COMPILE_OPTIONS "-w")
target_compile_features(qx_lua PUBLIC cxx_std_23)
# The project's warnings, sanitizers and fuzzer coverage, also for the interpreter.
target_link_libraries(qx_lua PUBLIC qx_options)
