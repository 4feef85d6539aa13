/*
 * Finds out whether a newer release is on offer. `check` decodes the public key, fetches the
 * manifest and its signature, and hands the raw bytes to `verify_manifest`, which parses them
 * after the signature has matched. It then compares platform and version: an empty optional means
 * there is nothing to install, an error means the question could not be answered. The helpers for
 * versions, archive addresses and hexadecimal text keep no state between calls.
 */
#include "qx/update/check.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>
#include <openssl/bn.h>
#include <openssl/evp.h>

#include "qx/codec/json.hpp"
#include "qx/codec/strings.hpp"
#include "qx/codec/text.hpp"
#include "qx/formats/sha256.hpp"

#ifndef QX_UPDATE_HOST
// Has to be a quoted literal holding a bare host, because UPDATE_URL is joined from adjacent
// literals at compile time.
#define QX_UPDATE_HOST "update.qx.invalid"
#endif
#ifndef QX_UPDATE_PUBLIC_KEY
#define QX_UPDATE_PUBLIC_KEY ""
#endif

namespace qx::update {

const std::string_view UPDATE_URL = "https://" QX_UPDATE_HOST "/update/manifest.json";
const std::string_view PUBLIC_KEY = QX_UPDATE_PUBLIC_KEY;

namespace {

std::string_view as_text(Bytes b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `count` hexadecimal digits (after trimming) as count / 2 bytes.
Result<std::vector<std::uint8_t>> decode_hex(std::string_view text, std::size_t count) {
    text = codec::trim(text);
    // Bytes above 0x7f are refused here, so the two-character excerpt in the message below cannot
    // cut a UTF-8 character in half. `count` has to be even, since the loop reads text[i + 1]; the
    // callers pass 64 and 128.
    if (text.size() != count || std::any_of(text.begin(), text.end(), [](char c) { return c & 0x80; })) {
        return fail(fmt::format("expected {} hex digits", count));
    }
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = hex_value(text[i]);
        const int lo = hex_value(text[i + 1]);
        if (hi < 0 || lo < 0) {
            return fail(
                Error::msg(fmt::format("invalid digit in \"{}\"", text.substr(i, 2))).context("hex digit"));
        }
        // "a3" gives 10 * 16 + 3 = 163.
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

// ---- Ed25519 public keys ----

struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
struct BnCtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Whether the 32 bytes encode a point of the curve (RFC 8032, 5.1.3). OpenSSL only finds a bad key when a
// signature is checked, which would report it as a signature mismatch.
bool ed25519_point_valid(std::span<const std::uint8_t, 32> key) {
    std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
    std::array<std::uint8_t, 32> y_bytes{};
    std::copy(key.begin(), key.end(), y_bytes.begin());
    // The key is y in little-endian order with the sign of x in the top bit of the last byte, so
    // that bit is taken out before y is read as a number.
    const bool sign = (y_bytes[31] & 0x80) != 0;
    y_bytes[31] &= 0x7f;
    Bn p(BN_new()), y(BN_lebin2bn(y_bytes.data(), 32, nullptr)), d(BN_new()), t(BN_new()), u(BN_new()),
        v(BN_new()), x2(BN_new()), e(BN_new()), one(BN_new());
    if (!ctx || !p || !y || !d || !t || !u || !v || !x2 || !e || !one) return false;
    // p = 2^255 - 19; d = -121665 / 121666 mod p.
    BN_set_bit(p.get(), 255);
    BN_sub_word(p.get(), 19);
    // A y of p or more would be a second spelling of a smaller value, which the encoding does not
    // permit.
    if (BN_cmp(y.get(), p.get()) >= 0) return false;
    BN_one(one.get());
    BN_set_word(t.get(), 121666);
    if (!BN_mod_inverse(d.get(), t.get(), p.get(), ctx.get())) return false;
    BN_set_word(t.get(), 121665);
    BN_mod_mul(d.get(), d.get(), t.get(), p.get(), ctx.get());
    // p - d negates the quotient 121665 / 121666 built above.
    BN_mod_sub(d.get(), p.get(), d.get(), p.get(), ctx.get());
    BN_mod_sqr(t.get(), y.get(), p.get(), ctx.get());             // y^2
    BN_mod_sub(u.get(), t.get(), one.get(), p.get(), ctx.get());  // y^2 - 1
    BN_mod_mul(v.get(), d.get(), t.get(), p.get(), ctx.get());    // d y^2
    BN_mod_add(v.get(), v.get(), one.get(), p.get(), ctx.get());  // d y^2 + 1
    // The curve equation -x^2 + y^2 = 1 + d x^2 y^2 gives x^2 = (y^2 - 1) / (d y^2 + 1); the
    // division is done by multiplying with the inverse.
    if (!BN_mod_inverse(t.get(), v.get(), p.get(), ctx.get())) return false;
    BN_mod_mul(x2.get(), u.get(), t.get(), p.get(), ctx.get());  // x^2
    // Zero has no negative counterpart, so x = 0 with the sign bit set is invalid. For y = 1 the
    // numerator is 0: a last byte of 0x00 passes, 0x80 does not.
    if (BN_is_zero(x2.get())) return !sign;
    BN_sub(e.get(), p.get(), one.get());
    BN_rshift1(e.get(), e.get());
    // The power (p - 1) / 2 gives 1 when x^2 has a square root mod p and p - 1 when it has none,
    // so the root itself is not needed.
    BN_mod_exp(t.get(), x2.get(), e.get(), p.get(), ctx.get());  // Euler's criterion
    return BN_is_one(t.get());
}

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

// The environment variable wins when it is set, not empty and valid UTF-8; otherwise the built-in
// address is used. Both paths return a value.
std::optional<std::string> update_url() {
    if (const char* v = std::getenv("QX_UPDATE_URL"); v && *v && codec::utf8_valid(v)) return std::string(v);
    return std::string(UPDATE_URL);
}

Result<std::vector<std::uint8_t>> fetch(std::string_view url, std::uint64_t limit, const Timeouts& timeouts) {
    auto body = install::http::fetch(url, limit, timeouts, "qx-update");
    if (body) return std::move(*body);
    using Kind = install::http::FetchError::Kind;
    const install::http::FetchError& e = body.error();
    // Turns each kind of failure into a message whose context tells the step: "GET" for a request
    // that was refused, "reading" for a body that broke off.
    switch (e.kind) {
        case Kind::status:
            return fail(Error::msg(e.text).context(fmt::format("GET {}", url)));
        case Kind::over_limit:
            return fail(Error::msg(fmt::format("the body exceeds {} bytes", limit))
                            .context(fmt::format("reading {}", url)));
        // These two share the message below, where head_done decides which step is named.
        case Kind::stalled:
        case Kind::request:
            break;
    }
    return fail(Error::msg(e.text).context(fmt::format("{} {}", e.head_done ? "reading" : "GET", url)));
}

Result<std::optional<Manifest>> check(std::string_view url, std::string_view current,
                                      const Settings& settings) {
    // Decoded before the first request, so a bad key is reported without touching the network.
    auto key = decode_hex(settings.public_key, 64);
    if (!key) {
        // The key is a build setting: name it, so a bare digit count does not leave the user guessing.
        return fail(key.error().context(codec::trim(settings.public_key).empty()
                                            ? "no update key configured: build with QX_UPDATE_PUBLIC_KEY set"
                                            : "update key QX_UPDATE_PUBLIC_KEY"));
    }
    auto manifest = fetch(url, MANIFEST_LIMIT, settings.manifest);
    if (!manifest) return fail(manifest.error());
    // The signature lies beside the manifest: .../manifest.json is signed by
    // .../manifest.json.sig.
    const std::string sig_url = fmt::format("{}.sig", url);
    auto sig = fetch(sig_url, SIGNATURE_LIMIT, settings.manifest);
    if (!sig) return fail(sig.error());
    const std::string sig_text = codec::utf8_lossy(as_text(*sig));
    // decode_hex returned exactly 32 bytes for 64 digits, which the fixed-size span relies on.
    auto m = verify_manifest(*manifest, sig_text, std::span<const std::uint8_t, 32>(key->data(), 32));
    if (!m) return fail(m.error());
    if (m->platform != PLATFORM)
        return fail(fmt::format("manifest for {}, this is {}", m->platform, PLATFORM));
    const auto offered = parse_version(m->version);
    const auto running = parse_version(current);
    // A version that cannot be parsed, on either side, counts as nothing to install, as does an
    // equal or older offer.
    if (!offered || !running || *offered <= *running) return std::optional<Manifest>();
    return std::optional<Manifest>(std::move(*m));
}

// The signature covers the manifest's exact bytes, so they must arrive here unchanged; even a
// different line ending makes it fail.
Result<Manifest> verify_manifest(Bytes manifest, std::string_view signature,
                                 std::span<const std::uint8_t, 32> key) {
    if (!ed25519_point_valid(key)) {
        return fail(Error::msg("not a point of the Ed25519 curve").context("public key"));
    }
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    if (!pkey) return fail(Error::msg("not an Ed25519 public key").context("public key"));
    auto sig = decode_hex(signature, 128);
    if (!sig) return fail(sig.error().context("signature"));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 does its own hashing, so no digest is named and the message is passed in one call.
    // Success is exactly 1; OpenSSL also reports failures as negative values, which a plain truth
    // test would accept.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
        EVP_DigestVerify(ctx.get(), sig->data(), sig->size(), manifest.data(), manifest.size()) != 1) {
        return fail(
            Error::msg("signature verification failed").context("the manifest's signature does not match"));
    }
    // Parsing comes last, so the JSON reader sees only bytes whose signature has matched.
    auto parsed = codec::json::from_bytes<Manifest>(manifest);
    if (!parsed) return fail(Error::msg(parsed.error().to_string()).context("manifest"));
    return std::move(*parsed);
}

std::optional<Version> parse_version(std::string_view text) {
    text = codec::trim(text);
    while (text.starts_with('v'))
        text.remove_prefix(1);
    std::array<std::uint32_t, 3> parts{};
    std::size_t n = 0;
    for (;;) {
        const auto dot = text.find('.');
        std::string_view piece = text.substr(0, dot);
        if (n == 3) return std::nullopt;
        if (piece.starts_with('+')) piece.remove_prefix(1);
        if (piece.empty() ||
            !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), parts[n]);
        // Catches numbers beyond 32 bits, such as 4294967296.
        if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
        ++n;
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    if (n != 3) return std::nullopt;
    return Version{parts[0], parts[1], parts[2]};
}

std::string archive_url(std::string_view manifest_url, std::string_view archive) {
    if (archive.find("://") != std::string_view::npos) return std::string(archive);
    const auto slash = manifest_url.rfind('/');
    if (slash == std::string_view::npos) return std::string(archive);
    return fmt::format("{}/{}", manifest_url.substr(0, slash), archive);
}

std::string sha256_hex(Bytes bytes) {
    return formats::sha256::hex(bytes);
}

// Two lower-case digits per byte, high half first: 0xa3 gives "a3".
std::string to_hex(Bytes bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        out += DIGITS[b >> 4];
        out += DIGITS[b & 15];
    }
    return out;
}

}  // namespace qx::update
