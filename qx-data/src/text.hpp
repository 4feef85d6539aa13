#pragma once

// Text helpers shared by the readers of this component (not part of its public interface).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qx/codec/strings.hpp"

namespace qx::data::text {

// Removes Unicode white space (the White_Space property) at both ends of UTF-8 text.
using codec::trim;

// Removes blank, tab, line feed, form feed and carriage return at both ends.
std::string_view trim_ascii(std::string_view s);

// An optional "+" or "-" followed by decimal digits only, within the type's range.
std::optional<std::int64_t> parse_i64(std::string_view s);
std::optional<std::int32_t> parse_i32(std::string_view s);

// Decodes UTF-8, replacing every invalid sequence (each maximal invalid subpart) by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

}  // namespace qx::data::text
