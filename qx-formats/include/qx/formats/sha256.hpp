#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "qx/formats/reader.hpp"

// SHA-256 (FIPS 180-4) of a buffer held in memory, hashed in place by OpenSSL; for the version check and
// the data fingerprint.
namespace qx::formats::sha256 {

using Digest = std::array<std::uint8_t, 32>;

Digest digest(Bytes data);
// The digest as 64 lower-case hexadecimal digits.
std::string hex(Bytes data);

}  // namespace qx::formats::sha256
