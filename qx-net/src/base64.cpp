/*
 * Turns bytes into padded base64 text and back. Encoding packs three bytes into 24 bits and looks
 * up four characters; decoding reverses that through a table built from the same alphabet, and
 * refuses the whole text rather than return part of it.
 */
#include "qx/net/base64.hpp"

#include <array>
#include <cstdint>

namespace qx::net {

namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts ALPHABET: 'A' gives 0, '/' gives 63, and bytes outside it stay at -1, which unbase64
// refuses.
constexpr std::array<std::int8_t, 256> decode_table() {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    for (std::size_t i = 0; i < ALPHABET.size(); ++i)
        t[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto DECODE = decode_table();

}  // namespace

std::string base64(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v =
            std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        out += ALPHABET[v >> 18];
        out += ALPHABET[(v >> 12) & 63];
        out += ALPHABET[(v >> 6) & 63];
        out += ALPHABET[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // Absent bytes count as zero bits: the single byte 65 gives QQ==, the pair 65, 66 gives
        // QUI=.
        std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
        out += ALPHABET[v >> 18];
        out += ALPHABET[(v >> 12) & 63];
        out += rest == 2 ? ALPHABET[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Empty text passes the length check and yields an empty vector, not nullopt.
std::optional<std::vector<std::uint8_t>> unbase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t g = 0; g < text.size(); g += 4) {
        const bool last = g + 4 == text.size();
        std::uint32_t v = 0;
        int pads = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[g + k];
            if (c == '=') {
                // Padding only closes the text, and at most its last two characters.
                if (!last || k < 2) return std::nullopt;
                ++pads;
                v <<= 6;
                continue;
            }
            // Without the cast a negative char would index before the table.
            const int d = DECODE[static_cast<unsigned char>(c)];
            // A character after padding is refused too, so QQ=A fails.
            if (d < 0 || pads > 0) return std::nullopt;
            v = v << 6 | static_cast<std::uint32_t>(d);
        }
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (pads < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (pads < 1) out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

}  // namespace qx::net
