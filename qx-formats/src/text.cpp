/*
 * Reads string tables stored as Windows-1252 and converts them to UTF-8, then fills gaps in one
 * table from others. A string's position is its identity, so empty strings are kept when parsing.
 */
#include "qx/formats/text.hpp"

#include <algorithm>
#include <array>

#include "qx/codec/text.hpp"

namespace qx::formats {

namespace {

// Code points of the bytes 0x80 to 0x9F; the five bytes Windows-1252 leaves undefined keep their own value.
constexpr std::array<char32_t, 32> HIGH_CONTROLS{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string decode_cp1252(Bytes bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Outside 0x80 to 0x9F a byte equals its code point; inside, 0x80 becomes U+20AC, for example.
    for (std::uint8_t b : bytes)
        codec::utf8_append(out, b >= 0x80 && b < 0xA0 ? HIGH_CONTROLS[b - 0x80] : char32_t{b});
    return out;
}

Result<Texts> Texts::parse(Bytes data) {
    Reader r(data);
    auto header = r.u32();
    if (!header) return fail(std::move(header.error()));
    Texts t;
    t.header = *header;
    // The data hold no string count. Each round consumes at least the 4-byte length, so the loop
    // ends; one to three leftover bytes are an error.
    while (r.remaining() > 0) {
        auto n = r.u32();
        if (!n) return fail(std::move(n.error()));
        auto text = r.bytes(*n);
        if (!text) return fail(std::move(text.error()));
        t.strings.push_back(decode_cp1252(*text));
    }
    return t;
}

// Consumes the object it is called on. Earlier tables take precedence, and a string that is empty
// everywhere stays empty.
Texts Texts::with_fallbacks(std::span<const Texts* const> others) && {
    std::size_t m = strings.size();
    for (const Texts* o : others)
        m = std::max(m, o->strings.size());
    strings.resize(m);
    for (std::size_t i = 0; i < m; ++i) {
        if (!strings[i].empty()) continue;
        for (const Texts* o : others) {
            if (i < o->strings.size() && !o->strings[i].empty()) {
                strings[i] = o->strings[i];
                break;
            }
        }
    }
    return std::move(*this);
}

}  // namespace qx::formats
