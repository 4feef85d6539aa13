#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "qx/testkit/fixtures.hpp"

namespace qx::testkit {

// A text table file: the header word, then each entry as a u32 length and its bytes (already Windows-1252).
ByteVec text_table(std::uint32_t header, std::span<const std::string> entries);

}  // namespace qx::testkit
