#pragma once

#include <cstdint>

namespace qx::game::platform {

// The alternate (Option) key's bit in the modifier flags.
inline constexpr std::uint64_t ALTERNATE_KEY = 0x80000;

// The keyboard's modifier flags as the window system reports them for its combined state, asked before any
// window exists. Linux has no such query without a window: it reports no modifier.
std::uint64_t modifier_flags();

}  // namespace qx::game::platform
