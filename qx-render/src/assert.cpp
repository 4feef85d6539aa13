/*
 * Prints the failed condition with its source position to stderr, then aborts the process.
 */
#include "qx/render/assert.hpp"

#include <cstdio>
#include <cstdlib>

namespace qx::render {

void invariant_failed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "qx: internal error: %s:%d: %s\n", file, line, condition);
    std::abort();
}

}  // namespace qx::render
