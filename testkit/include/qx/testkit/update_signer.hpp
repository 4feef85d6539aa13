#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace qx::testkit {

// An Ed25519 key pair made from a fixed 32-byte seed, for signing test manifests.
class Ed25519Signer {
  public:
    explicit Ed25519Signer(std::uint8_t seed);

    // The public key as 64 lower-case hexadecimal digits.
    std::string public_hex() const;
    // The 64-byte signature of `message` as 128 lower-case hexadecimal digits.
    std::string sign_hex(std::span<const std::uint8_t> message) const;
    std::string sign_hex(std::string_view message) const;

  private:
    std::array<std::uint8_t, 32> seed_{};
};

std::string hex_of(std::span<const std::uint8_t> bytes);

}  // namespace qx::testkit
