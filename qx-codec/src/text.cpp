/*
 * Turns values into the wording of error messages, and decodes, checks, repairs and writes UTF-8.
 * The message builders take an Unexpected for what was found, and its to_string passes floats to
 * show_float and strings to show_string, so that values are quoted in one style. Most of the UTF-8
 * functions share one strict decoder, which reports a bad sequence as length 0, and each caller
 * decides what that means. utf8_error and utf8_lossy also walk the bytes themselves, since they
 * need to know how far a bad sequence went. No state is kept between calls.
 */
#include "qx/codec/text.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace qx::codec {

namespace {

// Decodes one UTF-8 sequence at `p`; returns its length, or 0 when it is not valid there.
std::size_t utf8_sequence(std::string_view s, std::size_t p, char32_t& cp) {
    // `p` must be below s.size(). On a 0 return `cp` may already hold part of a value, so callers
    // must not use it then.
    const auto b0 = static_cast<unsigned char>(s[p]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len = 0;
    char32_t min = 0;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII. Overlong
    // three and four byte forms pass here and are caught later through `min`.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1Fu;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0Fu;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07u;
        min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() - p < len) {
        // Check what is there, so a cut-off sequence is told from a broken one by the caller.
        for (std::size_t k = 1; p + k < s.size(); ++k) {
            if ((static_cast<unsigned char>(s[p + k]) & 0xC0) != 0x80) return 0;
        }
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[p + k]);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits. For E2 82 AC, 0x2 becomes 0x82 and then 0x20AC.
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // These checks need the whole value: E0 80 80 gives 0, below the minimum of 0x800, and ED A0
    // 80 gives 0xD800, a surrogate.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// Decides whether show_string copies a character or escapes it. Controls, the soft hyphen,
// zero-width and direction marks, line separators and the byte order mark are refused because they
// would be invisible or disturb the message. Code points outside the listed ranges count as
// printable.
bool printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
    if (c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
        (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || c == 0xFFFE ||
        c == 0xFFFF) {
        return false;
    }
    if (c >= 0xE000 && c <= 0xF8FF) return false;  // private use
    return true;
}

}  // namespace

// `kind` selects which one of the value fields is read, so it must match the field that was filled
// in. From byte_array on, only the name of the kind is shown, without its content.
std::string Unexpected::to_string() const {
    switch (kind) {
        case Kind::boolean:
            return b ? "boolean `true`" : "boolean `false`";
        case Kind::unsigned_integer:
            return fmt::format("integer `{}`", u);
        case Kind::signed_integer:
            return fmt::format("integer `{}`", i);
        case Kind::floating_point:
            return fmt::format("floating point `{}`", show_float(f));
        case Kind::string:
            return "string " + show_string(s);
        case Kind::byte_array:
            return "byte array";
        case Kind::unit_value:
            return "unit value";
        case Kind::null:
            return "null";
        case Kind::newtype_struct:
            return "newtype struct";
        case Kind::sequence:
            return "sequence";
        case Kind::map:
            return "map";
        case Kind::unit_variant:
            return "unit variant";
        case Kind::newtype_variant:
            return "newtype variant";
        case Kind::tuple_variant:
            return "tuple variant";
        case Kind::struct_variant:
            return "struct variant";
    }
    // Reached only when `kind` holds a value that has no case above.
    return {};
}

// Writes a finite number without an exponent and with at least one digit after the point, so 3
// shows as `3.0` and cannot be mistaken for an integer. NaN and the infinities leave first because
// they have no digits to rearrange.
std::string show_float(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // The shortest round-trip digits, then written out in positional form.
    char buf[64];
    // The shortest scientific form of a double takes at most 24 characters, so the buffer cannot
    // run out and the error code need not be looked at.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    std::string out;
    // The sign is moved to the output first, so that the steps below see only digits; negative
    // zero comes out as `-0.0`.
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const auto e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exp = 0;
    // from_chars accepts a minus sign but not a plus sign, so a `+` has to be stepped over or the
    // exponent would stay 0.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
    // digits d0 d1 d2 ... stand for d0.d1d2... * 10^exp
    const int point = exp + 1;  // digits before the decimal point
    // 0.00025 arrives as 2.5e-04: digits `25`, point -3, so three zeros go between `0.` and the
    // digits.
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
        out += ".0";
    } else {
        // 12.5 arrives as 1.25e+01: digits `125`, point 2, so the point falls inside the digits.
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

// Quotes the text and escapes what would break the quoting or be unseen. Invalid input gets one
// replacement per byte, unlike utf8_lossy: a cut-off E2 82 gives two here and one there.
std::string show_string(std::string_view text) {
    std::string out = "\"";
    std::size_t p = 0;
    while (p < text.size()) {
        char32_t c = 0;
        std::size_t n = utf8_sequence(text, p, c);
        if (n == 0) {
            // Not reached for valid text; show a stray byte as the replacement character.
            out += "\xEF\xBF\xBD";
            ++p;
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case 0:
                out += "\\0";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                if (printable(c)) {
                    out.append(text.substr(p, n));
                } else {
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
                }
        }
        p += n;
    }
    out += '"';
    return out;
}

Utf8Char utf8_decode(std::string_view bytes, std::size_t at) {
    Utf8Char c;
    if (at >= bytes.size()) return c;
    c.length = utf8_sequence(bytes, at, c.code);
    // The decoder may have left the bits of a half-read sequence here; clearing them gives every
    // failure the same code.
    if (c.length == 0) c.code = 0;
    return c;
}

// `at` must be below bytes.size(). It moves on by at least one byte even on bad input, so a loop
// over the text comes to an end.
char32_t utf8_next_lenient(std::string_view bytes, std::size_t& at) {
    const Utf8Char c = utf8_decode(bytes, at);
    if (c.length == 0) {
        ++at;
        return 0xFFFD;
    }
    at += c.length;
    return c.code;
}

// Expects a valid code point, as neither surrogates nor values above 0x10FFFF are checked for.
// U+20AC takes the three byte branch and becomes E2 82 AC.
void utf8_append(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Returns the index where the first bad sequence starts, not the byte inside it that broke it, or
// the full size when all is valid. ASCII skips the decoder as a shortcut.
std::size_t utf8_valid_up_to(std::string_view bytes) {
    std::size_t p = 0;
    while (p < bytes.size()) {
        if (static_cast<unsigned char>(bytes[p]) < 0x80) {
            ++p;
            continue;
        }
        char32_t c = 0;
        const std::size_t n = utf8_sequence(bytes, p, c);
        if (n == 0) return p;
        p += n;
    }
    return p;
}

bool utf8_valid(std::string_view bytes) {
    return utf8_valid_up_to(bytes) == bytes.size();
}

// Returns an empty string for valid input. Otherwise it walks the first bad sequence again to tell
// input that ended too early from input that is wrong.
std::string utf8_error(std::string_view bytes) {
    const std::size_t p = utf8_valid_up_to(bytes);
    if (p == bytes.size()) return {};
    const auto b0 = static_cast<unsigned char>(bytes[p]);
    std::size_t want = 0;
    // The range of the second byte is narrowed after some lead bytes to rule out overlong forms,
    // surrogates and values above U+10FFFF. It must agree with the checks in utf8_sequence, or the
    // walk below would find no bad byte in a sequence refused there.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        want = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        want = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        want = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    }
    // The length of the bad sequence is how far it goes as the start of a valid one, at least 1 byte.
    std::size_t len = 1;
    if (want > 0) {
        for (std::size_t k = 1; k < want; ++k) {
            // Running out of bytes counts as incomplete only if all bytes so far fitted. E2 82 at
            // the end is incomplete, while E2 82 41 is invalid with a length of 2.
            if (p + k >= bytes.size()) return fmt::format("incomplete utf-8 byte sequence from index {}", p);
            const auto b = static_cast<unsigned char>(bytes[p + k]);
            const unsigned char l = k == 1 ? lo : 0x80;
            const unsigned char h = k == 1 ? hi : 0xBF;
            if (b < l || b > h) break;
            len = k + 1;
        }
    }
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", len, p);
}

std::string utf8_lossy(std::string_view bytes) {
    static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t p = 0;
    while (p < bytes.size()) {
        const unsigned char b = byte(p);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++p;
            continue;
        }
        // Counts the bytes after the first, so it stays 0 for a byte that cannot start a sequence.
        std::size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            if (b == 0xE0) lo = 0xA0;  // no overlong forms
            if (b == 0xED) hi = 0x9F;  // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        }
        // k counts the bytes of the longest valid prefix of a sequence starting here.
        std::size_t k = 1;
        while (k <= need && p + k < bytes.size()) {
            const unsigned char c = byte(p + k);
            if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) break;
            ++k;
        }
        // Without the test for `need` above 0, a stray byte would match with k at 1 and be copied
        // as it is.
        if (need > 0 && k == need + 1) {
            out.append(bytes.substr(p, k));
        } else {
            out += REPLACEMENT;  // one replacement per maximal invalid subpart
        }
        // The byte that ended the walk is not consumed, so E2 82 41 gives one replacement followed
        // by `A`.
        p += k;
    }
    return out;
}

// Three names give "one of `a`, `b`, `c`". No names would leave the list blank, which is why
// unknown_variant handles that case before calling.
std::string one_of(std::span<const std::string_view> names) {
    if (names.size() == 1) return fmt::format("`{}`", names[0]);
    if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += '`';
        out += names[i];
        out += '`';
    }
    return out;
}

// For an unsigned 5 where a string is wanted, this reads "invalid type: integer `5`, expected a
// string", if `expected` is "a string".
std::string invalid_type(const Unexpected& found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found.to_string(), expected);
}

std::string invalid_value(const Unexpected& found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", found.to_string(), expected);
}

// `cells` changes what `most` means: the number of cells in a map, or the most elements that are
// kept.
std::string bound_error(std::uint64_t count, bool cells, std::uint64_t most) {
    if (cells) return fmt::format("too large: a list of {} elements for a map of {} cells", count, most);
    return fmt::format("too large: a list of {} elements where at most {} are kept", count, most);
}

std::string invalid_length(std::size_t count, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", count, expected);
}

std::string missing_field(std::string_view name) {
    return fmt::format("missing field `{}`", name);
}

std::string duplicate_field(std::string_view name) {
    return fmt::format("duplicate field `{}`", name);
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    if (names.empty()) return fmt::format("unknown variant `{}`, there are no variants", name);
    return fmt::format("unknown variant `{}`, expected {}", name, one_of(names));
}

std::string with_elements(std::string_view expected, std::size_t count) {
    return fmt::format("{} with {} element{}", expected, count, count == 1 ? "" : "s");
}

}  // namespace qx::codec
