#pragma once

// A small raw DEFLATE stream that inflates past any cap, for the tests of bounded inflation.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qx::testkit {

// Raw DEFLATE of `n` zero bytes, packed a megabyte at a time so the zeros never exist in memory at once.
std::vector<std::uint8_t> deflated_zeros(std::size_t n);

}  // namespace qx::testkit
