#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "qx/formats/error.hpp"
#include "qx/formats/reader.hpp"

namespace qx::formats {

// The text that Windows-1252 bytes spell, UTF-8 encoded; one character per byte, never fails.
std::string decode_cp1252(Bytes bytes);

// An indexed text table: a kept header word, then length-prefixed Windows-1252 entries to the end of the
// file.
struct Texts {
    std::uint32_t header = 0;
    std::vector<std::string> strings;  // entry i is text number i

    static Result<Texts> parse(Bytes data);

    // This table with every empty entry filled from the first of `others` (in order) that has a non-empty
    // text at that index; the table grows to the longest entry count among all of them.
    Texts with_fallbacks(std::span<const Texts* const> others) &&;

    bool operator==(const Texts&) const = default;
};

}  // namespace qx::formats
