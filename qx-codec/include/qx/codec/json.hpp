#pragma once

// The program's one JSON reader and writer.
//
//   json::to_string(value)        compact text, no white space
//   json::to_pretty(value)        two-space indented text, one member or element per line
//   json::from_bytes<T>(bytes)    exactly one value of type T, only white space after it
//
// T is any described type (see describe.hpp), bool, an integer type, float/double, std::string,
// std::optional, std::vector, std::array, std::pair and std::tuple of such types. A type with a form of its
// own specialises json::Adapter<T> with
//   static void write(Writer&, const T&);  static bool read(Reader&, T&);
//
// Written forms: a record is an object with its fields in declaration order (absent optionals as null); an
// enumeration is externally tagged: a unit variant is its name as a string, any other variant the
// one-member object {"Name": data}; a newtype is its inner value, a tuple an array.
//
// The reader builds the value straight from the bytes. Records are read from an object (keys in any
// order, compared after unescaping; unknown keys skipped with a well-formed value; each field at most once;
// optional fields and those declared `defaulted()` may be absent) or from an array of the field values in
// declaration order (trailing defaulted fields may be left off). Integers are read exactly and checked
// against their type's range. Nesting is limited to 127 levels. Every error displays as its message
// followed by " at line L column C".

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qx/codec/describe.hpp"
#include "qx/codec/text.hpp"

namespace qx::codec::json {

struct Error {
    std::string message;
    std::size_t line = 0;    // 1-based; 0 when the error has no place in a text
    std::size_t column = 0;  // bytes consumed on that line

    // The message followed by " at line L column C".
    std::string to_string() const;
    bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

// ---- writer ----

class Writer {
  public:
    explicit Writer(bool pretty = false) : pretty_(pretty) { out_.reserve(128); }

    void null() { out_ += "null"; }
    void boolean(bool v) { out_ += v ? "true" : "false"; }
    void unsigned_integer(std::uint64_t v);
    void signed_integer(std::int64_t v);
    // Shortest round-trip form; NaN and infinities, which JSON cannot hold, as null.
    void floating(double v);
    // A JSON string: quote and backslash escaped, control characters as \b \t \n \f \r or \u00xx, every
    // other byte as it is.
    void string(std::string_view v);

    void begin_object();
    void key(std::string_view name);  // separator, key and colon; the value follows
    void end_object();
    void begin_array();
    void element();  // separator before each element
    void end_array();

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

  private:
    void separator();
    void close(char c);

    std::string out_;
    bool pretty_;
    bool first_ = true;
    bool has_value_ = false;
    std::size_t indent_ = 0;
};

template <class T>
struct Adapter;  // specialise for a type with a JSON form of its own

template <class T>
concept HasAdapter = requires {
    sizeof(Adapter<T>);
};

// ---- reader ----

struct Number {
    enum class Kind { unsigned_integer, signed_integer, floating } kind = Kind::unsigned_integer;
    std::uint64_t u = 0;
    std::int64_t i = 0;  // always negative
    double f = 0;
};

class Reader {
  public:
    static constexpr int end = -1;
    static constexpr unsigned depth_limit = 128;

    explicit Reader(std::string_view text) : text_(text) {}

    // ---- failing: each returns false so a read can `return r.fail(...)` ----
    // At the last byte consumed.
    bool fail(std::string message);
    // At the next byte (syntax errors).
    bool fail_next(std::string message);
    bool failed() const { return error_.has_value(); }
    const Error& error() const { return *error_; }
    Error take_error() { return std::move(*error_); }

    // ---- tokens ----
    // Skips white space and returns the next byte without consuming it, or `end`.
    int peek();
    void bump() { ++pos_; }
    std::size_t position() const { return pos_; }

    // After the whole value: only white space may follow ("trailing characters").
    bool finish();

    // Reads the string starting at the next byte ('"' peeked). The view stays valid until the next string
    // read.
    bool read_string(std::string_view& out);
    // Reads a number starting at the next byte ('-' or a digit peeked).
    bool read_number(Number& out);
    // Reads the literal `null`, `true` or `false` whose first byte was peeked.
    bool read_literal(std::string_view word);
    // Skips one well-formed value of any kind and depth.
    bool skip_value();

    // Takes one nesting level for an array or object whose opening byte was peeked, and consumes that byte.
    bool enter();
    void leave() { ++depth_left_; }

    // Describes the next value (read whole when it is a scalar) and fails with "invalid type: ...".
    bool invalid_type(std::string_view expected);
    // The same with a computed expectation text, built only when needed.
    template <class F>
    bool invalid_type_with(F&& make_expected) {
        return invalid_type(std::string_view(make_expected()));
    }

    // Object members: call after enter() with first = true. Sets `has` false at the closing brace (which is
    // consumed); else reads the key and the colon and leaves the value to the caller.
    bool next_key(bool& first, std::string_view& key, bool& has);
    // Array elements: call after enter() with first = true. Sets `has` false at the closing bracket (not
    // consumed: call end_list or end_fixed after).
    bool next_element(bool& first, bool& has);
    // Closes an array whose elements have all been read by next_element.
    void end_list() {
        ++pos_;
        leave();
    }
    // Closes an array after a fixed number of values read without next_element telling the end.
    bool end_fixed();

    // Typed scalars with their range checks.
    bool read_unsigned(std::uint64_t max, std::string_view name, std::uint64_t& out);
    bool read_signed(std::int64_t min, std::int64_t max, std::string_view name, std::int64_t& out);
    bool read_bool(bool& out);
    bool read_double(double& out);
    bool read_string_value(std::string& out);

  private:
    bool parse_string(std::string_view& out);
    bool hex4(std::uint16_t& out);
    bool parse_number_token(Number* out);
    void position_of(std::size_t index, Error& e) const;

    std::string_view text_;
    std::size_t pos_ = 0;
    unsigned depth_left_ = depth_limit;
    std::string scratch_;
    std::optional<Error> error_;
};

// ---- generic writing ----

template <class T>
void write_value(Writer& w, const T& v);

namespace detail {

template <class T>
void write_fields_object(Writer& w, const T& v) {
    constexpr auto d = describe_of<T>();
    w.begin_object();
    std::apply([&](const auto&... f) { ((w.key(f.name), write_value(w, f.get(v))), ...); }, d.fields);
    w.end_object();
}

template <class T>
void write_fields_array(Writer& w, const T& v) {
    constexpr auto d = describe_of<T>();
    w.begin_array();
    std::apply([&](const auto&... f) { ((w.element(), write_value(w, f.get(v))), ...); }, d.fields);
    w.end_array();
}

// An alternative of an enumeration, written in the externally tagged form.
template <class A>
void write_alternative(Writer& w, const A& a) {
    constexpr auto d = describe_of<A>();
    if constexpr (d.shape == Shape::unit) {
        w.string(d.name);
    } else {
        w.begin_object();
        w.key(d.name);
        if constexpr (d.shape == Shape::newtype) {
            write_value(w, d.field.get(a));
        } else if constexpr (d.shape == Shape::tuple) {
            write_fields_array(w, a);
        } else {
            static_assert(d.shape == Shape::record, "an alternative is a unit, newtype, tuple or record");
            write_fields_object(w, a);
        }
        w.end_object();
    }
}

}  // namespace detail

template <class T>
void write_value(Writer& w, const T& v) {
    if constexpr (HasAdapter<T>) {
        Adapter<T>::write(w, v);
    } else if constexpr (std::is_same_v<T, bool>) {
        w.boolean(v);
    } else if constexpr (std::is_same_v<T, Usize>) {
        w.unsigned_integer(v.value);
    } else if constexpr (Integer<T>) {
        if constexpr (std::is_signed_v<T>) {
            w.signed_integer(v);
        } else {
            w.unsigned_integer(v);
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        w.floating(static_cast<double>(v));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        w.string(std::string_view(v));
    } else if constexpr (IsOptional<T>::value) {
        if (v) {
            write_value(w, *v);
        } else {
            w.null();
        }
    } else if constexpr (IsUniquePtr<T>::value) {
        if (v) {
            write_value(w, *v);
        } else {
            w.null();
        }
    } else if constexpr (IsList<T>::value || IsStdArray<T>::value) {
        w.begin_array();
        for (const auto& e : v) {
            w.element();
            write_value(w, e);
        }
        w.end_array();
    } else if constexpr (IsTupleLike<T>::value) {
        w.begin_array();
        std::apply([&](const auto&... e) { ((w.element(), write_value(w, e)), ...); }, v);
        w.end_array();
    } else if constexpr (Described<T>) {
        constexpr auto d = describe_of<T>();
        if constexpr (d.shape == Shape::record) {
            detail::write_fields_object(w, v);
        } else if constexpr (d.shape == Shape::newtype) {
            write_value(w, d.field.get(v));
        } else if constexpr (d.shape == Shape::tuple) {
            detail::write_fields_array(w, v);
        } else if constexpr (d.shape == Shape::unit) {
            w.null();
        } else if constexpr (d.shape == Shape::names) {
            w.string(d.names[static_cast<std::size_t>(v)]);
        } else {
            visit_variant(v, [&](const auto& a) { detail::write_alternative(w, a); });
        }
    } else {
        static_assert(sizeof(T) == 0, "type has no JSON form: describe it or specialise json::Adapter");
    }
}

// ---- generic reading ----

template <class T>
bool read_value(Reader& r, T& v);

namespace detail {

// A record's fields as the reader looks them up at run time. Each field brings one small function of its own
// (reading its value); the reading of the object and array forms, the look-up of keys and the error texts
// are compiled once in json.cpp for all records, not again for each record and field.
struct FieldReader {
    std::string_view name;
    bool defaulted = false;      // may be left off the end of the array form
    bool may_be_absent = false;  // may be missing from the object form
    bool (*read)(Reader& r, void* record) = nullptr;
};

using RecordRead = RecordReadOf<FieldReader>;

// An object by field name or an array in field order. `seen` has room for one flag per field.
bool read_record_body(Reader& r, void* record, const RecordRead& what, bool* seen);
// An array of the values in order.
bool read_tuple_body(Reader& r, void* record, const RecordRead& what);
// `null`, the only form of a unit; `kind`, `owner` and `name` build the expectation text (only `kind`
// when `name` is empty).
bool read_unit(Reader& r, std::string_view kind, std::string_view owner, std::string_view name);

template <class T, std::size_t I>
bool read_field(Reader& r, void* record) {
    constexpr auto f = std::get<I>(describe_of<T>().fields);
    return read_value(r, f.get(*static_cast<T*>(record)));
}

template <class T, std::size_t I>
constexpr FieldReader field_reader() {
    constexpr auto f = std::get<I>(describe_of<T>().fields);
    using Member = typename std::remove_cvref_t<decltype(f)>::Member;
    return {f.name, f.has_default, f.has_default || IsOptional<Member>::value, &read_field<T, I>};
}

template <class T>
constexpr auto field_readers() {
    return []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<FieldReader, sizeof...(I)>{field_reader<T, I>()...};
    }
    (std::make_index_sequence<describe_of<T>().size>{});
}

template <class T>
inline constexpr auto field_readers_of = field_readers<T>();

template <class T>
bool read_record(Reader& r, T& v, std::string_view kind, std::string_view owner) {
    constexpr auto d = describe_of<T>();
    std::array<bool, d.size> seen{};
    return read_record_body(r, &v, {field_readers_of<T>, kind, owner, d.name}, seen.data());
}

template <class T>
bool read_tuple_fields(Reader& r, T& v, std::string_view kind, std::string_view owner) {
    return read_tuple_body(r, &v, {field_readers_of<T>, kind, owner, describe_of<T>().name});
}

// An enumeration's variants as the reader looks them up at run time, compiled once in json.cpp like the
// records' fields.
using VariantReader = VariantReaderOf<Reader>;

// An enumeration: a unit variant's name as a string, or the one-member object {"Name": payload}.
bool read_enum_body(Reader& r, void* value, std::span<const VariantReader> variants);

template <class T, std::size_t I>
bool read_variant_at(Reader& r, void* value) {
    auto& a = static_cast<VariantBase<T>&>(*static_cast<T*>(value)).template emplace<I>();
    using A = std::remove_cvref_t<decltype(a)>;
    constexpr auto d = describe_of<A>();
    constexpr std::string_view owner = describe_of<T>().name;
    if constexpr (d.shape == Shape::newtype) {
        return read_value(r, d.field.get(a));
    } else if constexpr (d.shape == Shape::tuple) {
        return read_tuple_fields(r, a, "tuple variant", owner);
    } else {
        return read_record(r, a, "struct variant", owner);
    }
}

// A unit variant's payload is `null`, which the enumeration reader reads itself.
struct VariantPayload {
    template <class T, std::size_t I>
    static constexpr auto read() -> bool (*)(Reader&, void*) {
        if constexpr (shape_of<std::variant_alternative_t<I, VariantBase<T>>> == Shape::unit)
            return nullptr;
        else
            return &read_variant_at<T, I>;
    }
};

template <class T>
inline constexpr auto variant_readers_of = variant_readers<Reader, VariantPayload, T>();

template <class T>
bool read_enum(Reader& r, T& v) {
    return read_enum_body(r, &v, variant_readers_of<T>);
}

template <class T, std::size_t N>
bool read_fixed(Reader& r, T& v, std::string_view expected) {
    if (r.peek() != '[') return r.invalid_type(expected);
    if (!r.enter()) return false;
    bool first = true;
    bool ok = true;
    std::size_t i = 0;
    auto one = [&](auto& e) {
        if (!ok) return;
        bool has = false;
        if (!r.next_element(first, has)) {
            ok = false;
        } else if (!has) {
            ok = r.fail(invalid_length(i, expected));
        } else {
            ok = read_value(r, e);
            ++i;
        }
    };
    if constexpr (IsStdArray<T>::value) {
        for (auto& e : v)
            one(e);
    } else {
        std::apply([&](auto&... e) { (one(e), ...); }, v);
    }
    return ok && r.end_fixed();
}

}  // namespace detail

template <class T>
bool read_value(Reader& r, T& v) {
    if constexpr (HasAdapter<T>) {
        return Adapter<T>::read(r, v);
    } else if constexpr (std::is_same_v<T, bool>) {
        return r.read_bool(v);
    } else if constexpr (std::is_same_v<T, Usize>) {
        return r.read_unsigned(UINT64_MAX, "usize", v.value);
    } else if constexpr (Integer<T>) {
        if constexpr (std::is_signed_v<T>) {
            std::int64_t x = 0;
            if (!r.read_signed(std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                               integer_name<T>(), x))
                return false;
            v = static_cast<T>(x);
        } else {
            std::uint64_t x = 0;
            if (!r.read_unsigned(std::numeric_limits<T>::max(), integer_name<T>(), x)) return false;
            v = static_cast<T>(x);
        }
        return true;
    } else if constexpr (std::is_floating_point_v<T>) {
        double x = 0;
        if (!r.read_double(x)) return false;
        v = static_cast<T>(x);
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return r.read_string_value(v);
    } else if constexpr (IsOptional<T>::value) {
        if (r.peek() == 'n') {
            v.reset();
            return r.read_literal("null");
        }
        v.emplace();
        return read_value(r, *v);
    } else if constexpr (IsUniquePtr<T>::value) {
        v = std::make_unique<typename T::element_type>();
        return read_value(r, *v);
    } else if constexpr (IsList<T>::value) {
        if (r.peek() != '[') return r.invalid_type("a sequence");
        if (!r.enter()) return false;
        v.clear();
        bool first = true;
        for (;;) {
            bool has = false;
            if (!r.next_element(first, has)) return false;
            if (!has) break;
            if (!append_read(v, [&](auto& e) { return read_value(r, e); })) return false;
        }
        r.end_list();
        return true;
    } else if constexpr (IsStdArray<T>::value) {
        return detail::read_fixed<T, std::tuple_size_v<T>>(
            r, v, fmt::format("an array of length {}", std::tuple_size_v<T>));
    } else if constexpr (IsTupleLike<T>::value) {
        return detail::read_fixed<T, std::tuple_size_v<T>>(
            r, v, fmt::format("a tuple of size {}", std::tuple_size_v<T>));
    } else if constexpr (Described<T>) {
        constexpr auto d = describe_of<T>();
        if constexpr (d.shape == Shape::record) {
            return detail::read_record(r, v, "struct", "");
        } else if constexpr (d.shape == Shape::newtype) {
            return read_value(r, d.field.get(v));
        } else if constexpr (d.shape == Shape::tuple) {
            return detail::read_tuple_fields(r, v, "tuple struct", "");
        } else if constexpr (d.shape == Shape::unit) {
            return detail::read_unit(r, "unit struct", "", d.name);
        } else {
            return detail::read_enum(r, v);
        }
    } else {
        static_assert(sizeof(T) == 0, "type has no JSON form: describe it or specialise json::Adapter");
    }
}

// ---- entry points ----

template <class T>
std::string to_string(const T& value) {
    Writer w(false);
    write_value(w, value);
    return w.take();
}

template <class T>
std::string to_pretty(const T& value) {
    Writer w(true);
    write_value(w, value);
    return w.take();
}

template <class T>
Result<T> from_string(std::string_view text) {
    Reader r(text);
    T value{};
    if (!read_value(r, value) || !r.finish()) return std::unexpected(r.take_error());
    return value;
}

template <class T>
Result<T> from_bytes(std::span<const std::uint8_t> bytes) {
    return from_string<T>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace qx::codec::json

template <>
struct fmt::formatter<qx::codec::json::Error> : fmt::formatter<std::string_view> {
    auto format(const qx::codec::json::Error& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
    }
};
