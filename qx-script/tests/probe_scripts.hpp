#pragma once

// The scripts the determinism tests run in this process and in the probe program's processes.

#include <string_view>

namespace qx::script::test {

// The order in which `pairs` visits 40 string keys.
inline constexpr std::string_view STRING_KEYS = R"lua(
    local t, out = {}, {}
    for i = 0, 39 do t["key" .. i * 7919] = i end
    for k in pairs(t) do out[#out + 1] = k end
    return table.concat(out, "\n") .. "\n")lua";

// What follows the places of objects: sorting records with many ties (where a sort picks its pivots at
// random), `pairs` over table and function keys, and printed tables and functions.
inline constexpr std::string_view IDENTITIES = R"lua(
    local out = {}
    local records = {}
    for i = 1, 1000 do records[i] = { key = (i * 7919) % 7, id = i } end
    table.sort(records, function(a, b) return a.key < b.key end)
    for i = 1, #records do out[#out + 1] = records[i].id end
    local by_table, by_function = {}, {}
    for i = 1, 16 do
      by_table[{}] = i
      by_function[function() return i end] = i
    end
    for _, v in pairs(by_table) do out[#out + 1] = "t" .. v end
    for _, v in pairs(by_function) do out[#out + 1] = "f" .. v end
    out[#out + 1] = tostring({})
    out[#out + 1] = tostring(function() end)
    out[#out + 1] = tostring(string.len)
    out[#out + 1] = string.format("%p", {})
    return table.concat(out, "\n") .. "\n")lua";

}  // namespace qx::script::test
