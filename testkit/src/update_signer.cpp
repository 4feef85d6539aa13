/*
 * Signs messages with Ed25519 through OpenSSL, using a key derived from a one-byte seed, so the
 * same seed gives the same key and signatures on each run. The signer stores only the 32 expanded
 * seed bytes; each call rebuilds the OpenSSL key from them and frees it on return, also when it
 * throws. Keys and signatures come back as lower-case hex.
 */
#include "qx/testkit/update_signer.hpp"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>

namespace qx::testkit {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::unique_ptr<EVP_PKEY, KeyFree> private_key(const std::array<std::uint8_t, 32>& seed) {
    std::unique_ptr<EVP_PKEY, KeyFree> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    if (!key) throw std::runtime_error("Ed25519 key");
    return key;
}

}  // namespace

std::string hex_of(std::span<const std::uint8_t> bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        // High half first, so 0x0a becomes "0a" and each byte gives two digits.
        out += DIGITS[b >> 4];
        out += DIGITS[b & 15];
    }
    return out;
}

Ed25519Signer::Ed25519Signer(std::uint8_t seed) {
    // The sum is cut to its low 8 bits: seed 1 starts 32, 39, 46. As 31 is odd, different seeds
    // always differ in each byte.
    for (std::size_t i = 0; i < seed_.size(); ++i)
        seed_[i] = static_cast<std::uint8_t>(seed * 31 + i * 7 + 1);
}

std::string Ed25519Signer::public_hex() const {
    const auto key = private_key(seed_);
    std::array<std::uint8_t, 32> pub{};
    std::size_t len = pub.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &len) != 1)
        throw std::runtime_error("Ed25519 key");
    return hex_of(pub);
}

std::string Ed25519Signer::sign_hex(std::span<const std::uint8_t> message) const {
    const auto key = private_key(seed_);
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    std::array<std::uint8_t, 64> sig{};
    std::size_t len = sig.size();
    // No digest is named because Ed25519 does its own hashing, and the whole message has to be
    // signed in one call.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()) != 1) {
        throw std::runtime_error("Ed25519 sign");
    }
    return hex_of(sig);
}

std::string Ed25519Signer::sign_hex(std::string_view message) const {
    return sign_hex(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
}

}  // namespace qx::testkit
