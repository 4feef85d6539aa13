#pragma once

// A violated internal invariant ends the program: carrying on would read or write out of bounds.
#define QX_ASSERT(condition)                                                              \
    do {                                                                                  \
        if (!(condition)) ::qx::render::invariant_failed(#condition, __FILE__, __LINE__); \
    } while (false)

namespace qx::render {

[[noreturn]] void invariant_failed(const char* condition, const char* file, int line);

}  // namespace qx::render
