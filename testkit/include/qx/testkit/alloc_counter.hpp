#pragma once

// Measures the heap memory a piece of code takes through operator new. The library `qx_testkit_alloc`
// replaces the global operator new and delete, so only programs that measure memory link it.

#include <cstddef>

namespace qx::testkit {

// Counts from its creation on: the most bytes that allocations made since then held at one time. One
// counter at a time in a program.
class AllocationPeak {
  public:
    AllocationPeak();
    ~AllocationPeak();
    AllocationPeak(const AllocationPeak&) = delete;
    AllocationPeak& operator=(const AllocationPeak&) = delete;

    std::size_t peak() const;
};

}  // namespace qx::testkit
