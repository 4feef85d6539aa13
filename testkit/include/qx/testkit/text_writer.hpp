#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "qx/testkit/fixtures.hpp"

namespace qx::testkit {

// A text table file: the header word, then each entry as a u32 length and its bytes (already Windows-1252).
ByteVec text_table(std::uint32_t header, std::span<const std::string> entries);
// The single-byte form of a UTF-8 text as the classic tables and maps hold it: characters up to U+00FF keep
// their value, every other character and every broken sequence becomes one '?'.
std::string latin1(std::string_view utf8);

}  // namespace qx::testkit
