#pragma once

// The rows of the tick in their fixed order, each marked whether its rule is built. Rows of domains that
// have not landed yet run their named operations with empty bodies; this table keeps them from passing for
// finished ones.

#include <cstdint>
#include <span>
#include <string_view>

namespace qx::sim {

struct TickRow {
    std::uint8_t number = 0;
    std::string_view what;
    bool built = false;
};

std::span<const TickRow> tick_rows();

}  // namespace qx::sim
