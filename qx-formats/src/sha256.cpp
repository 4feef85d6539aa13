#include "qx/formats/sha256.hpp"

#include <cstring>

namespace qx::formats::sha256 {

namespace {

using State = std::array<std::uint32_t, 8>;

constexpr State INITIAL{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr std::array<std::uint32_t, 64> K{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::uint32_t rotr(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

inline std::uint32_t load_be(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// One round with the working variables named by position, so the eight-way rotation of a..h costs no
// moves: the caller passes them shifted by one each round.
#define QX_SHA_ROUND(a, b, c, d, e, f, g, h, k, w)                                                     \
    do {                                                                                               \
        const std::uint32_t t1 =                                                                       \
            h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + (g ^ (e & (f ^ g))) + (k) + (w);            \
        const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) | (c & (a | b))); \
        d += t1;                                                                                       \
        h = t1 + t2;                                                                                   \
    } while (0)

// The compression function over one 64-byte block.
void block(State& s, const std::uint8_t* p) {
    std::uint32_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = load_be(p + 4 * i);

    std::uint32_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];

    // The message schedule lives in a 16-word ring: word t replaces word t - 16.
    auto next = [&w](int t) {
        const std::uint32_t w15 = w[(t - 15) & 15], w2 = w[(t - 2) & 15];
        const std::uint32_t s0 = rotr(w15, 7) ^ rotr(w15, 18) ^ (w15 >> 3);
        const std::uint32_t s1 = rotr(w2, 17) ^ rotr(w2, 19) ^ (w2 >> 10);
        w[t & 15] += s0 + w[(t - 7) & 15] + s1;
        return w[t & 15];
    };

    for (int t = 0; t < 16; t += 8) {
        QX_SHA_ROUND(a, b, c, d, e, f, g, h, K[t + 0], w[t + 0]);
        QX_SHA_ROUND(h, a, b, c, d, e, f, g, K[t + 1], w[t + 1]);
        QX_SHA_ROUND(g, h, a, b, c, d, e, f, K[t + 2], w[t + 2]);
        QX_SHA_ROUND(f, g, h, a, b, c, d, e, K[t + 3], w[t + 3]);
        QX_SHA_ROUND(e, f, g, h, a, b, c, d, K[t + 4], w[t + 4]);
        QX_SHA_ROUND(d, e, f, g, h, a, b, c, K[t + 5], w[t + 5]);
        QX_SHA_ROUND(c, d, e, f, g, h, a, b, K[t + 6], w[t + 6]);
        QX_SHA_ROUND(b, c, d, e, f, g, h, a, K[t + 7], w[t + 7]);
    }
    for (int t = 16; t < 64; t += 8) {
        QX_SHA_ROUND(a, b, c, d, e, f, g, h, K[t + 0], next(t + 0));
        QX_SHA_ROUND(h, a, b, c, d, e, f, g, K[t + 1], next(t + 1));
        QX_SHA_ROUND(g, h, a, b, c, d, e, f, K[t + 2], next(t + 2));
        QX_SHA_ROUND(f, g, h, a, b, c, d, e, K[t + 3], next(t + 3));
        QX_SHA_ROUND(e, f, g, h, a, b, c, d, K[t + 4], next(t + 4));
        QX_SHA_ROUND(d, e, f, g, h, a, b, c, K[t + 5], next(t + 5));
        QX_SHA_ROUND(c, d, e, f, g, h, a, b, K[t + 6], next(t + 6));
        QX_SHA_ROUND(b, c, d, e, f, g, h, a, K[t + 7], next(t + 7));
    }

    s[0] += a;
    s[1] += b;
    s[2] += c;
    s[3] += d;
    s[4] += e;
    s[5] += f;
    s[6] += g;
    s[7] += h;
}

#undef QX_SHA_ROUND

}  // namespace

Digest digest(Bytes data) {
    State s = INITIAL;
    const std::size_t whole = data.size() / 64 * 64;
    for (std::size_t i = 0; i < whole; i += 64)
        block(s, data.data() + i);

    // The tail, 0x80, zeros and the bit length fill one block, or two when 56 or more bytes remain.
    std::uint8_t tail[128] = {};
    const std::size_t rest = data.size() - whole;
    if (rest > 0) std::memcpy(tail, data.data() + whole, rest);
    tail[rest] = 0x80;
    const std::size_t tail_len = rest < 56 ? 64 : 128;
    const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tail_len - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    block(s, tail);
    if (tail_len == 128) block(s, tail + 64);

    Digest out{};
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = static_cast<std::uint8_t>(s[i] >> 24);
        out[4 * i + 1] = static_cast<std::uint8_t>(s[i] >> 16);
        out[4 * i + 2] = static_cast<std::uint8_t>(s[i] >> 8);
        out[4 * i + 3] = static_cast<std::uint8_t>(s[i]);
    }
    return out;
}

std::string hex(Bytes data) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    const Digest d = digest(data);
    std::string out;
    out.reserve(64);
    for (std::uint8_t b : d) {
        out.push_back(DIGITS[b >> 4]);
        out.push_back(DIGITS[b & 15]);
    }
    return out;
}

}  // namespace qx::formats::sha256
