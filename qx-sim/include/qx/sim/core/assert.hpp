#pragma once

// A violated internal invariant ends the program: carrying on would corrupt the world or read or write out of
// bounds. The simulation and the components above it (the renderer) share this one macro.

#include <cstdio>
#include <cstdlib>

namespace qx::sim {

[[noreturn]] inline void invariant_failed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "qx: internal error: %s:%d: %s\n", file, line, condition);
    std::abort();
}

}  // namespace qx::sim

#define QX_ASSERT(condition)                                                           \
    do {                                                                               \
        if (!(condition)) ::qx::sim::invariant_failed(#condition, __FILE__, __LINE__); \
    } while (false)
