/*
 * Computes SHA-256 digests through OpenSSL and formats them as lowercase hex.
 */
#include "qx/formats/sha256.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace qx::formats::sha256 {

Digest digest(Bytes data) {
    Digest out{};
    unsigned int len = 0;
    // A one-shot digest of memory fails only when OpenSSL cannot allocate its context.
    if (EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr) != 1 ||
        len != out.size()) {
        std::fputs("SHA-256: OpenSSL failed to compute a digest\n", stderr);
        // Digest has no error channel, so a failure ends the process instead of handing back
        // zeros.
        std::abort();
    }
    return out;
}

std::string hex(Bytes data) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    const Digest d = digest(data);
    std::string out;
    out.reserve(d.size() * 2);
    for (const std::uint8_t b : d) {
        // The high half goes first: 0x3A becomes "3a".
        out.push_back(DIGITS[b >> 4]);
        out.push_back(DIGITS[b & 0xF]);
    }
    return out;
}

}  // namespace qx::formats::sha256
