/*
 * Trims ASCII white space, parses signed decimal numbers and decodes bytes as UTF-8. The 32-bit
 * parser narrows the result of the 64-bit one, so both accept the same spellings, and a faulty
 * number gives no value instead of a partial one.
 */
#include "text.hpp"

#include "qx/codec/text.hpp"

#include <limits>

namespace qx::data::text {

namespace {

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && is_ascii_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_ascii_space(s.back()))
        s.remove_suffix(1);
    return s;
}

std::optional<std::int64_t> parse_i64(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    // Accumulate the magnitude unsigned; the negative range is one larger than the positive one.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    std::uint64_t value = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(ch - '0');
        // Tested before multiplying, so value never passes the limit. For 9223372036854775808
        // without a sign, the last digit 8 meets (limit - 8) / 10 = 922337203685477579, one less
        // than the value so far, and is refused.
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // The lowest value has no positive counterpart in 64 bits, so it is returned directly instead
    // of by negation.
    if (negative)
        return value == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                 : -static_cast<std::int64_t>(value);
    return static_cast<std::int64_t>(value);
}

std::optional<std::int32_t> parse_i32(std::string_view s) {
    // Digits beyond what 64 bits hold fail in parse_i64 and are equally out of the 32-bit range.
    const auto v = parse_i64(s);
    if (!v || *v < std::numeric_limits<std::int32_t>::min() ||
        *v > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*v);
}

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
    return codec::utf8_lossy({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

}  // namespace qx::data::text
