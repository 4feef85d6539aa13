/*
 * Returns pairs of target name and input, which the seed writer files under that target. The
 * script_source inputs are Lua texts; the script_calls inputs are bytes that the target's driver
 * reads as function, argument count and arguments.
 */
#pragma once

// Seeds of the map-script targets: scripts that use the sandbox's corners, and call sequences.

#include <string>
#include <utility>
#include <vector>

namespace qx::fuzz {

inline std::vector<std::pair<std::string, std::string>> script_seeds() {
    // The length 17 is spelled out because the call bytes contain a zero, where a plain literal
    // would end. The first call reads 01 as the function, 03 as three arguments, and 05 06 07 as
    // the values 7, 8 and 13.
    return {
        {"script_source", R"lua(
local n = 0
local function on_tick() n = n + 1; Vars.Save1 = n; Game.ShowText("KEY_A") end
function register_functions() reg_func(on_tick); request_events(on_tick, 4, 5) end
function new_game() Veskers.AddVeskers(3, 3, 1, 2, 5) end
)lua"},
        {"script_source", R"lua(
local t = {}
for i = 1, 100 do t[{}] = i; t["k" .. i] = tostring(i) end
table.sort({3, 1, 2}, function(a, b) return a > b end)
local s = string.rep("ab", 100):gsub("%b()", "x"):upper()
local ok, e = xpcall(function() error("x") end, function(m) return m .. "!" end)
setmetatable(Vars, { __index = function() return 1 end })
function register_functions() local f = function() return next(t) end reg_func(f) request_event(f, 3) end
)lua"},
        {"script_source", "while true do end"},
        {"script_calls",
         std::string("\x01\x03\x05\x06\x07\x40\x02\x01\x81\x82\x10\x05\x00\x01\x02\x03\x04", 17)},
        {"script_calls", std::string(64, '\x11')},
    };
}

}  // namespace qx::fuzz
