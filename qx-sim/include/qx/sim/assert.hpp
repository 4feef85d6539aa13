#pragma once

// A violated internal invariant of the simulation ends the program: carrying on would corrupt the world.
// Included by the simulation's sources only; the renderer has its own header for the same macro.

#include <cstdio>
#include <cstdlib>

namespace qx::sim {

[[noreturn]] inline void invariant_failed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "qx: internal error: %s:%d: %s\n", file, line, condition);
    std::abort();
}

}  // namespace qx::sim

#ifndef QX_ASSERT
#define QX_ASSERT(condition)                                                           \
    do {                                                                               \
        if (!(condition)) ::qx::sim::invariant_failed(#condition, __FILE__, __LINE__); \
    } while (false)
#endif
