#include <lauxlib.h>
#include <lua.h>

#include <string_view>

#include "input.hpp"
#include "qx/script/runtime.hpp"
#include "script_fuzz.hpp"

namespace {

// Reads the input as calls: a byte picks one of the game functions (all of every table, by name), a byte
// the number of arguments, and a byte per argument one of values that test the conventions (ids, kinds,
// radii, the largest numbers, NaN, infinities, texts, other types) or a small number. Every call is
// protected, so one that fails does not end the others; the budget ends them all.
constexpr std::string_view DRIVER = R"lua(
local fns = {}
for _, name in ipairs({"Game", "Veskers", "Buildings", "Goods", "Vehicles", "Effects", "Sounds", "Magic",
                       "Map", "Statistic", "DarkTribe", "AI", "Tutorial"}) do
  local t, names = _G[name], {}
  for k, v in pairs(t) do if type(v) == "function" then names[#names + 1] = k end end
  table.sort(names)
  for _, k in ipairs(names) do fns[#fns + 1] = t[k] end
end
local values = {0, 1, -1, 2, 3, 7, 8, 13, 16, 42, 66, 74, 82, 255, 256, 1000, 1001, 1030, 1094, 2^31, -2^31,
  2^53, 2^63, -2^63, math.huge, -math.huge, 0/0, 0.5, -2.5, 1e300, "1", " 7 ", "0x10", "nan", "inf", "x",
  "KEY_A", "", true, false, {}, function() end}
local input, pos = CALLS, 1
local function byte()
  local b = input:byte(pos) or 0
  pos = pos + 1
  return b
end
local function calls()
  while pos <= #input do
    local f = fns[byte() % #fns + 1]
    local n = byte() % 8
    local args = {}
    for i = 1, n do
      local b = byte()
      if b < 128 then args[i] = values[b % #values + 1] else args[i] = b - 160 end
    end
    pcall(f, table.unpack(args, 1, n))
  end
  pos = 1
end
function register_functions() reg_func(calls); request_event(calls, 4) end
)lua";

}  // namespace

// Random calls of the game API from a running script, on a world with something of every kind, every tick
// within its time.
QX_FUZZ_TARGET(in) {
    using namespace qx;
    sim::World world = fuzz::script_world();
    auto script =
        script::Script::create(fuzz::script_names(), "fuzz",
                               {reinterpret_cast<const std::uint8_t*>(DRIVER.data()),
                                reinterpret_cast<const std::uint8_t*>(DRIVER.data()) + DRIVER.size()});
    if (!script) return;
    const auto failure = script::runtime::protect((*script)->lua(), [&](lua_State* L) {
        lua_pushlstring(L, reinterpret_cast<const char*>(in.data()), in.size());
        lua_setglobal(L, "CALLS");
    });
    if (failure) return;
    fuzz::watched("start", fuzz::START_LIMIT, [&] {
        const script::runtime::WorldScope scope(&world);
        (*script)->start(true);
    });
    for (std::uint64_t t = 1; t <= 3; ++t) {
        world.tick = t;
        fuzz::watched("tick", fuzz::TICK_LIMIT, [&] { (*script)->tick(world); });
    }
}
