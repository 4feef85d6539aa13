#pragma once

// The standard base64 text of save files carried in messages.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qx::net {

// Standard base64 (RFC 4648, with padding, no line breaks).
std::string base64(std::span<const std::uint8_t> bytes);
// None when the text is not valid base64; padding only at the end.
std::optional<std::vector<std::uint8_t>> unbase64(std::string_view text);

}  // namespace qx::net
