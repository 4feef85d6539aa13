#pragma once

// A typical mission script for the script budget's tests and benchmarks on `crowded_mission_world`: units
// and areas looked up around places, piles and units added where it goes on, table keys, a sort and `Vars`,
// every fourth tick.

namespace qx::testkit {

inline constexpr const char* MISSION_SCRIPT = R"lua(
local keys, ticks = {}, 0
local function on_tick()
  local found = 0
  ticks = ticks + 1
  for i = 1, 16 do found = found + Veskers.AmountInArea(1 + i % 8, -1, 30 * i, 270, 12) end
  for i = 1, 8 do found = found + Game.FindAnyUnit(1 + i % 8, 55 * i, 300, 10) end
  for i = 1, 8 do found = found + Game.IsAreaOwned(1, 50 * i, 40, 6) end
  for i = 1, 4 do Goods.AddPileEx(100 + 7 * i + ticks % 300, 400 + ticks % 90, 4, 1) end
  if ticks % 3 == 0 then Veskers.AddVeskers(200 + ticks % 100, 200, 1, 1, 3) end
  found = found + Veskers.Amount(1, 1) + Buildings.Amount(1, 1, 2)
  local t = {}
  for i = 1, 100 do
    t[i] = {v = (i * 7919 + found) % 1000, tick = ticks}
    keys[t[i]] = i
  end
  table.sort(t, function(a, b) return a.v < b.v end)
  for k in pairs(keys) do if k.v < 900 or k.tick < ticks - 20 then keys[k] = nil end end
  Vars.Save1 = Vars.Save1 + found % 7
end
function register_functions() reg_func(on_tick); request_event(on_tick, 4) end
)lua";

}  // namespace qx::testkit
