#pragma once

// The message texts shared by the readers: how a value found is described, and the fixed error forms
// ("invalid type: ...", "missing field `...`", ...).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qx::codec {

// Description of a value met where something else was expected.
struct Unexpected {
    enum class Kind {
        boolean,
        unsigned_integer,
        signed_integer,
        floating_point,
        string,
        byte_array,
        unit_value,
        null,  // JSON's null
        newtype_struct,
        sequence,
        map,
        unit_variant,
        newtype_variant,
        tuple_variant,
        struct_variant,
    };
    Kind kind = Kind::unit_value;
    bool b = false;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
    std::string_view s;  // borrowed; only for `string`

    static Unexpected of(Kind k) {
        Unexpected u;
        u.kind = k;
        return u;
    }
    static Unexpected boolean(bool v) {
        Unexpected u = of(Kind::boolean);
        u.b = v;
        return u;
    }
    static Unexpected unsigned_integer(std::uint64_t v) {
        Unexpected u = of(Kind::unsigned_integer);
        u.u = v;
        return u;
    }
    static Unexpected signed_integer(std::int64_t v) {
        Unexpected u = of(Kind::signed_integer);
        u.i = v;
        return u;
    }
    static Unexpected floating_point(double v) {
        Unexpected u = of(Kind::floating_point);
        u.f = v;
        return u;
    }
    static Unexpected string(std::string_view v) {
        Unexpected u = of(Kind::string);
        u.s = v;
        return u;
    }

    // "boolean `true`", "integer `-1`", "floating point `2.0`", "string \"a\"", "sequence", ...
    std::string to_string() const;
};

// The shortest decimal form that reads back as the same double, never with an exponent, ".0" appended when
// it has no decimal point; "NaN", "inf", "-inf".
std::string show_float(double v);
// A text between double quotes with quotes, backslashes and unprintable characters escaped.
std::string show_string(std::string_view text);
// One character decoded from UTF-8: its code point and the bytes it took. `length` is 0 where no
// well-formed sequence starts (overlong forms, surrogates, values above U+10FFFF and cut-off sequences
// are not well-formed).
struct Utf8Char {
    char32_t code = 0;
    std::size_t length = 0;
};
// The character whose UTF-8 sequence starts at byte `at` of `bytes`, decoded strictly; past the end, none.
Utf8Char utf8_decode(std::string_view bytes, std::size_t at);
// The character at `at`, which moves past it. Lenient: a byte that starts no well-formed sequence reads as
// U+FFFD and is passed alone, so broken text still shows what it can.
char32_t utf8_next_lenient(std::string_view bytes, std::size_t& at);
// Appends the UTF-8 form of `code` (a Unicode scalar value).
void utf8_append(std::string& out, char32_t code);
// Whether `bytes` is well-formed UTF-8 (no surrogates, no overlong forms, nothing above U+10FFFF).
bool utf8_valid(std::string_view bytes);
// Length of the longest valid UTF-8 prefix.
std::size_t utf8_valid_up_to(std::string_view bytes);
// Why `bytes` is not UTF-8: "invalid utf-8 sequence of N bytes from index I" or "incomplete utf-8 byte
// sequence from index I". Empty for valid text.
std::string utf8_error(std::string_view bytes);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// The name list of an unknown-variant error: "`A`", "`A` or `B`", "one of `A`, `B`, `C`".
std::string one_of(std::span<const std::string_view> names);

std::string invalid_type(const Unexpected& found, std::string_view expected);
std::string invalid_value(const Unexpected& found, std::string_view expected);
std::string invalid_length(std::size_t count, std::string_view expected);
std::string missing_field(std::string_view name);
// A list refused at its length for passing the bound declared with its field (describe.hpp, Bound) by
// far: `cells` when the bound is the map's cell count.
std::string bound_error(std::uint64_t count, bool cells, std::uint64_t most);
std::string duplicate_field(std::string_view name);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);
// "struct X with 2 elements", "struct variant E::V with 1 element"
std::string with_elements(std::string_view expected, std::size_t count);

}  // namespace qx::codec
