#pragma once

// The program's one MessagePack reader and writer (save state, commands, saved script state).
//
//   msgpack::to_bytes(value [, WriterOptions])         -> Result<std::vector<std::uint8_t>>
//   msgpack::write_value(writer, value)                -> bool (appends; the error stays in the writer)
//   msgpack::from_bytes<T>(bytes [, ReaderOptions])    -> Result<T>; bytes after the value are not looked at
//
// T is any described type (see describe.hpp) or bool, an integer type, double, std::string, std::optional,
// std::vector, std::array, std::pair, std::tuple or std::unique_ptr (a boxed value) of such types. A type
// with a form of its own specialises msgpack::Adapter<T> with
//   static bool write(Writer&, const T&);  static bool read(Reader&, T&);
//   static bool read_byte(Reader&, std::uint8_t, T&);   // optional: the value from one byte of a bin
//
// Written forms: integers in the smallest form for the value; records as a map {name: value} in
// declaration order (WriterOptions::struct_map) or an array of the values; enumerations by variant name:
// a unit variant as the name, any other as the one-entry map {name: payload}; optionals as nil or the
// value; lists, tuples and fixed arrays (byte lists too) as arrays; a newtype as its inner value.
//
// The reader accepts every integer form whose value fits; records as maps (keys by name as str or bin, or by
// field index; unknown keys skipped; duplicates refused), arrays (trailing defaulted fields may be left
// off) or bins (one byte per field); lists, tuples and fixed arrays also as bins; enumerations as a name,
// a variant index or a one-entry map. Errors are the fixed texts of the save-state format ("invalid type:
// ...", "wrong msgpack marker FixStr(3)", "depth limit exceeded", ...), without a position.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qx/codec/budget.hpp"
#include "qx/codec/describe.hpp"
#include "qx/codec/text.hpp"

namespace qx::codec::msgpack {

struct Error {
    enum class Kind {
        marker_read,   // "IO error while reading marker: failed to fill whole buffer"
        data_read,     // "IO error while reading data: ..."
        wrong_marker,  // "wrong msgpack marker ..."
        array_length,  // "array had incorrect length, expected N"
        invalid_utf8,  // "string found to be invalid utf8: ..."
        depth_limit,   // "depth limit exceeded"
        composed,      // a text alone: invalid type, missing field, ...
        write,         // the writer's failure
    };
    Kind kind = Kind::composed;
    std::string text;   // the whole display text
    std::string cause;  // the cause named by the error (the UTF-8 description, the I/O text), or empty

    std::string to_string() const { return text; }
    bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

// "FixPos(5)", "Str8", "Reserved", ... for a marker byte.
std::string marker_name(std::uint8_t marker);

// ---- writer ----

struct WriterOptions {
    // Records and struct-variant bodies as maps keyed by field name; else as arrays of the values.
    bool struct_map = true;
    // The most storage, in bytes, the output may grow to; a write that needs more fails as when memory runs
    // out. Storage the output already holds counts as room.
    std::size_t max_capacity = SIZE_MAX;
};

class Writer {
  public:
    explicit Writer(std::vector<std::uint8_t>& out, WriterOptions options = {})
        : out_(out), options_(options) {}

    bool struct_map() const { return options_.struct_map; }

    bool nil() { return put1(0xc0); }
    bool boolean(bool v) { return put1(v ? 0xc3 : 0xc2); }
    bool unsigned_integer(std::uint64_t v);
    bool signed_integer(std::int64_t v);
    bool float64(double v);
    bool string(std::string_view v);
    bool binary(std::span<const std::uint8_t> v);
    // A byte list: the array header, then each byte as an integer (0xcc before those above 127).
    bool byte_list(std::span<const std::uint8_t> v);
    // Lists of booleans and unsigned integers: the array header, then each element as one would be written
    // alone.
    bool bool_list(const std::vector<bool>& v);
    bool unsigned_list(std::span<const std::uint16_t> v);
    bool unsigned_list(std::span<const std::uint32_t> v);
    bool unsigned_list(std::span<const std::uint64_t> v);
    // Counts above 4294967295 have no MessagePack form and fail the write.
    bool array_header(std::size_t count);
    bool map_header(std::size_t count);
    // The header of a record of `count` fields: a map or an array after the options.
    bool record_header(std::size_t count) { return struct_map() ? map_header(count) : array_header(count); }
    // A field's key, only in struct-map mode.
    bool field_key(std::string_view name) { return !struct_map() || string(name); }

    bool failed() const { return error_.has_value(); }
    const Error& error() const { return *error_; }
    Error take_error() { return std::move(*error_); }
    bool fail(Error e);

    // Makes room for at least n more bytes at once (each list element takes one byte or more). A writer
    // that has failed writes nothing more, even where there is room.
    bool expect(std::size_t n) { return (!error_ && out_.capacity() - out_.size() >= n) || grow(n); }

  private:
    bool put1(std::uint8_t b) {
        if ((error_ || out_.size() == out_.capacity()) && !grow(1)) return false;
        out_.push_back(b);
        return true;
    }
    bool put(const std::uint8_t* p, std::size_t n) {
        if (n == 0) return !error_;  // an empty span may hold no pointer, which memcpy must not see
        if ((error_ || out_.capacity() - out_.size() < n) && !grow(n)) return false;
        const std::size_t at = out_.size();
        out_.resize(at + n);
        std::memcpy(out_.data() + at, p, n);
        return true;
    }
    // Makes room for n more bytes; running out of memory fails the write instead of ending the program.
    bool grow(std::size_t n);
    bool put_be(std::uint8_t marker, std::uint64_t v, int bytes);
    template <class T>
    bool unsigned_elements(std::span<const T> v);
    bool length(std::size_t n, std::uint8_t fix_base, std::size_t fix_max, std::uint8_t m8, std::uint8_t m16,
                std::uint8_t m32, std::string_view what);

    std::vector<std::uint8_t>& out_;
    WriterOptions options_;
    std::optional<Error> error_;
};

template <class T>
struct Adapter;  // specialise for a type with a MessagePack form of its own

template <class T>
concept HasAdapter = requires {
    sizeof(Adapter<T>);
};

// The lists of numbers the writer and reader take in bulk, as the cell layers are.
template <class T>
concept UnsignedList = (std::is_same_v<T, std::vector<std::uint16_t>> ||
                        std::is_same_v<T, std::vector<std::uint32_t>> ||
                        std::is_same_v<T, std::vector<std::uint64_t>>)&&!HasAdapter<typename T::value_type>;

// ---- reader ----

struct ReaderOptions {
    // Nesting budget: at most depth - 1 arrays, maps and extension values open at once.
    unsigned depth = 1024;
    // Room reserved ahead for lists from their declared counts, in bytes, shared by all lists being read
    // at once so nested lists do not multiply it. Under a list budget (below) a list reserves its whole
    // declared length instead, as far as the input can hold it: the budget has counted it already, and a
    // list that grows by doubling would hold up to three times its bytes at once.
    std::size_t reserve_limit = std::size_t{1} << 20;
    // The most bytes all lists read may hold together, each counted as its declared length times what an
    // element holds (`ListHeld`: its size, what making it allocates, what the list keeps beside it): a list
    // past what is left is refused as soon as its length is read, before any of it is read or held.
    // Strings count their heap bytes, boxed values theirs, in the same way.
    std::size_t list_bytes = SIZE_MAX;  // SIZE_MAX: no limit
    // A budget shared with the other parts of one decode, in place of list_bytes.
    Budget* budget = nullptr;
    // The most elements a list field declared `cells()` may hold: the cells of the map being read.
    std::uint64_t cells = UINT64_MAX;
};

// The first byte of a value, classified.
struct Marker {
    enum class Family {
        pos_fixint,
        neg_fixint,
        fixmap,
        fixarray,
        fixstr,
        nil,
        reserved,
        boolean,
        bin,
        ext,
        float32,
        float64,
        uint,
        sint,
        fixext,
        str,
        array,
        map,
    };
    std::uint8_t byte = 0;
    Family family() const;
};

// A value's scalar content, or the header of a container.
struct Item {
    enum class Kind {
        nil,
        boolean,
        uint,
        sint,
        floating,
        str,
        bin,
        array,
        map,
        ext,
        reserved
    } kind = Kind::nil;
    std::uint8_t marker = 0;
    bool b = false;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
    std::string_view bytes;   // str and bin, a view of the input
    std::uint64_t count = 0;  // array elements, map entries, ext data length
};

class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> input, ReaderOptions options = {})
        : input_(input),
          options_(options),
          depth_left_(options.depth),
          reserve_left_(options.reserve_limit),
          own_budget_(options.list_bytes),
          budget_(options.budget ? options.budget : &own_budget_) {}
    // The budget points into the reader itself.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    const ReaderOptions& options() const { return options_; }
    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return input_.size() - pos_; }

    bool fail(Error e);
    bool fail_message(std::string text) { return fail({Error::Kind::composed, std::move(text), {}}); }
    bool failed() const { return error_.has_value(); }
    const Error& error() const { return *error_; }
    Error take_error() { return std::move(*error_); }

    // The next marker, from the look-ahead slot when one is held.
    bool marker(std::uint8_t& m);
    // Puts a marker into the look-ahead slot; the next read starts with it.
    void put_back(std::uint8_t m) { slot_ = m; }

    // Reads what follows marker `m`: numbers, lengths, and the bytes of a str or bin. Containers and ext
    // values give their count only (ext: data length; its type byte and data stay unread).
    bool item_body(std::uint8_t m, Item& out);
    // Marker and body.
    bool item(Item& out);

    // Nesting budget around a container being read.
    bool enter();
    void leave() { ++depth_left_; }

    // Refuses an item that the reader of `expected` does not take: arrays, maps and ext values take a unit
    // of the budget first; a str that is not UTF-8 gives the UTF-8 error; 0xc1 the marker error.
    bool refuse(const Item& it, std::string_view expected);
    // "wrong msgpack marker ..."
    bool mismatch(std::uint8_t m);
    bool utf8_failure(std::string_view bytes);
    bool length_mismatch(std::uint64_t n);

    // Typed scalars.
    bool read_unsigned(std::uint64_t max, std::string_view name, std::uint64_t& out);
    bool read_signed(std::int64_t min, std::int64_t max, std::string_view name, std::int64_t& out);
    bool read_bool(bool& out);
    bool read_double(double& out);
    bool read_string(std::string& out);
    // The `count` elements of an array read as a byte list, appended to `out`: the grid's layers, so the
    // common forms (positive fixint, uint 8) are taken straight from the input.
    bool read_byte_elements(std::uint64_t count, std::vector<std::uint8_t>& out);
    // The same for the other cell layers and lists of numbers: booleans and unsigned integers.
    bool read_bool_elements(std::uint64_t count, std::vector<bool>& out);
    bool read_unsigned_elements(std::uint64_t count, std::vector<std::uint16_t>& out);
    bool read_unsigned_elements(std::uint64_t count, std::vector<std::uint32_t>& out);
    bool read_unsigned_elements(std::uint64_t count, std::vector<std::uint64_t>& out);

    // A field key or a variant identifier: a name (str or bin, any bytes) or an unsigned index. Other
    // items are refused with `expected`. Sets `name` or `index` (is_index tells which).
    // `from_str`, when given, tells whether a name came as a str (rather than a bin).
    bool identifier(std::string_view expected, std::string_view& name, std::uint64_t& index, bool& is_index,
                    bool* from_str = nullptr);

    // Skips one value of any kind and depth.
    bool skip_value();
    // Skips `n` further values (the rest of a container).
    bool skip_values(std::uint64_t n);

    // How many elements of `size` bytes a list that declares `count` may reserve ahead now; the caller
    // gives the bytes back with unreserve when the list is done.
    std::size_t reserve(std::uint64_t count, std::size_t size);
    void unreserve(std::size_t elements, std::size_t size) {
        if (!budget_->limited()) reserve_left_ += elements * size;
    }
    // Counts a list of `count` elements that hold `size` bytes each against the budget (ReaderOptions::
    // list_bytes or ::budget); fails with "too large" once it would pass it.
    bool hold_list(std::uint64_t count, std::size_t size);
    // The same for a string of `length` bytes and for a value made on the heap of `size` bytes.
    bool hold_string(std::size_t length);
    bool hold_box(std::size_t size);
    const Budget& budget() const { return *budget_; }

    // The bound declared for the field being read, for the list read next (see Bound); taking it clears it.
    void bound_next(Bound b) { bound_ = b; }
    Bound take_bound() { return std::exchange(bound_, Bound{}); }
    // How many of a list's `count` elements to keep under `b`; fails when the list is longer than it allows.
    bool bounded_length(std::uint64_t count, Bound b, std::uint64_t& keep);

  private:
    bool need(std::size_t n, bool payload);
    bool quick_unsigned(std::uint64_t max, std::uint64_t& out);
    template <class T>
    bool unsigned_elements(std::uint64_t count, std::vector<T>& out);

    std::span<const std::uint8_t> input_;
    ReaderOptions options_;
    std::size_t pos_ = 0;
    std::optional<std::uint8_t> slot_;
    unsigned depth_left_;
    std::size_t reserve_left_;
    Budget own_budget_;
    Budget* budget_;
    Bound bound_{};
    std::vector<std::uint64_t> open_;  // skip_value's containers still open, kept between calls
    std::optional<Error> error_;
};

// ---- generic writing ----

template <class T>
bool write_value(Writer& w, const T& v);

namespace detail {

template <class T>
bool write_fields(Writer& w, const T& v) {
    constexpr auto d = describe_of<T>();
    if (!w.record_header(d.size)) return false;
    return std::apply(
        [&](const auto&... f) { return ((w.field_key(f.name) && write_value(w, f.get(v))) && ...); },
        d.fields);
}

template <class T>
bool write_tuple_fields(Writer& w, const T& v) {
    constexpr auto d = describe_of<T>();
    if (!w.array_header(d.size)) return false;
    return std::apply([&](const auto&... f) { return (write_value(w, f.get(v)) && ...); }, d.fields);
}

template <class A>
bool write_alternative(Writer& w, const A& a) {
    constexpr auto d = describe_of<A>();
    if constexpr (d.shape == Shape::unit) {
        return w.string(d.name);
    } else {
        if (!w.map_header(1) || !w.string(d.name)) return false;
        if constexpr (d.shape == Shape::newtype) {
            return write_value(w, d.field.get(a));
        } else if constexpr (d.shape == Shape::tuple) {
            return write_tuple_fields(w, a);
        } else {
            return write_fields(w, a);
        }
    }
}

}  // namespace detail

template <class T>
bool write_value(Writer& w, const T& v) {
    if constexpr (HasAdapter<T>) {
        return Adapter<T>::write(w, v);
    } else if constexpr (std::is_same_v<T, bool>) {
        return w.boolean(v);
    } else if constexpr (std::is_same_v<T, Usize>) {
        return w.unsigned_integer(v.value);
    } else if constexpr (Integer<T>) {
        if constexpr (std::is_signed_v<T>) {
            return w.signed_integer(v);
        } else {
            return w.unsigned_integer(v);
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        static_assert(std::is_same_v<T, double>, "the binary forms know 64-bit floats only");
        return w.float64(static_cast<double>(v));
    } else if constexpr (std::is_same_v<T, std::string>) {
        return w.string(v);
    } else if constexpr (IsOptional<T>::value) {
        return v ? write_value(w, *v) : w.nil();
    } else if constexpr (IsUniquePtr<T>::value) {
        if (!v) return w.fail({Error::Kind::write, "invalid value write: empty box", {}});
        return write_value(w, *v);
    } else if constexpr (IsList<T>::value || IsStdArray<T>::value) {
        if constexpr (std::is_same_v<typename T::value_type, std::uint8_t> &&
                      std::is_constructible_v<std::span<const std::uint8_t>, const T&>) {
            return w.byte_list(v);
        } else if constexpr (std::is_same_v<T, std::vector<bool>> && !HasAdapter<bool>) {
            return w.bool_list(v);
        } else if constexpr (UnsignedList<T>) {
            return w.unsigned_list(std::span<const typename T::value_type>(v));
        }
        if (!w.array_header(v.size()) || !w.expect(v.size())) return false;
        for (const auto& e : v) {
            if (!write_value(w, e)) return false;
        }
        return true;
    } else if constexpr (IsTupleLike<T>::value) {
        if (!w.array_header(std::tuple_size_v<T>)) return false;
        return std::apply([&](const auto&... e) { return (write_value(w, e) && ...); }, v);
    } else if constexpr (Described<T>) {
        constexpr auto d = describe_of<T>();
        if constexpr (d.shape == Shape::record) {
            return detail::write_fields(w, v);
        } else if constexpr (d.shape == Shape::newtype) {
            return write_value(w, d.field.get(v));
        } else if constexpr (d.shape == Shape::tuple) {
            return detail::write_tuple_fields(w, v);
        } else if constexpr (d.shape == Shape::unit) {
            return w.nil();
        } else if constexpr (d.shape == Shape::names) {
            return w.string(d.names[static_cast<std::size_t>(v)]);
        } else {
            return visit_variant(v, [&](const auto& a) { return detail::write_alternative(w, a); });
        }
    } else {
        static_assert(sizeof(T) == 0,
                      "type has no MessagePack form: describe it or specialise msgpack::Adapter");
    }
}

// ---- generic reading ----

template <class T>
bool read_value(Reader& r, T& v);
template <class T>
bool read_byte(Reader& r, std::uint8_t b, T& v);

namespace detail {

inline std::string expected_text(std::string_view kind, std::string_view owner, std::string_view name) {
    if (owner.empty()) return fmt::format("{} {}", kind, name);
    return fmt::format("{} {}::{}", kind, owner, name);
}

// The expectation text of a type, as its reader names it.
template <class T>
std::string expectation() {
    if constexpr (std::is_same_v<T, bool>) {
        return "a boolean";
    } else if constexpr (std::is_same_v<T, Usize>) {
        return "usize";
    } else if constexpr (Integer<T>) {
        return std::string(integer_name<T>());
    } else if constexpr (std::is_floating_point_v<T>) {
        static_assert(std::is_same_v<T, double>, "the binary forms know 64-bit floats only");
        return "f64";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "a string";
    } else if constexpr (IsOptional<T>::value) {
        return "option";
    } else if constexpr (IsUniquePtr<T>::value) {
        return expectation<typename T::element_type>();
    } else if constexpr (IsList<T>::value) {
        return "a sequence";
    } else if constexpr (IsStdArray<T>::value) {
        return fmt::format("an array of length {}", std::tuple_size_v<T>);
    } else if constexpr (IsTupleLike<T>::value) {
        return fmt::format("a tuple of size {}", std::tuple_size_v<T>);
    } else if constexpr (Described<T>) {
        constexpr auto d = describe_of<T>();
        if constexpr (d.shape == Shape::record) {
            return expected_text("struct", "", d.name);
        } else if constexpr (d.shape == Shape::newtype || d.shape == Shape::tuple) {
            return expected_text("tuple struct", "", d.name);
        } else if constexpr (d.shape == Shape::unit) {
            return expected_text("unit struct", "", d.name);
        } else {
            return expected_text("enum", "", d.name);
        }
    } else {
        return "a value";
    }
}

// A record's fields as the reader looks them up at run time. Each field brings two small functions of its
// own (reading its value, reading it from one byte of a bin); the reading of the record's forms, the look-up
// of keys and the error texts are compiled once in msgpack.cpp for all records, not again for each record
// and field.
struct FieldReader {
    std::string_view name;
    bool defaulted = false;      // may be left off the end of the array form
    bool may_be_absent = false;  // may be missing from the map form
    bool (*read)(Reader& r, void* record) = nullptr;
    bool (*read_byte)(Reader& r, std::uint8_t b, void* record) = nullptr;
};

using RecordRead = RecordReadOf<FieldReader>;

// Any form of a record: a map by field name or index, an array or a bin in field order. `seen` has room
// for one flag per field.
bool read_record_body(Reader& r, void* record, const RecordRead& what, bool* seen);
// An array or a bin of the fields in order.
bool read_tuple_body(Reader& r, void* record, const RecordRead& what);

template <class T, std::size_t I>
bool read_field(Reader& r, void* record) {
    constexpr auto f = std::get<I>(describe_of<T>().fields);
    constexpr Bound bound = field_bound<T, I>();
    if constexpr (bound.bounded()) {
        using Member = typename std::remove_cvref_t<decltype(f)>::Member;
        static_assert(boundable<Member>(), "bounds are declared on list fields only");
        r.bound_next(bound);
        const bool ok = read_value(r, f.get(*static_cast<T*>(record)));
        r.take_bound();  // an absent optional list leaves it unread
        return ok;
    } else {
        return read_value(r, f.get(*static_cast<T*>(record)));
    }
}

template <class T, std::size_t I>
bool read_field_byte(Reader& r, std::uint8_t b, void* record) {
    constexpr auto f = std::get<I>(describe_of<T>().fields);
    return read_byte(r, b, f.get(*static_cast<T*>(record)));
}

template <class T, std::size_t I>
constexpr FieldReader field_reader() {
    constexpr auto f = std::get<I>(describe_of<T>().fields);
    using Member = typename std::remove_cvref_t<decltype(f)>::Member;
    return {f.name, f.has_default, f.has_default || IsOptional<Member>::value, &read_field<T, I>,
            &read_field_byte<T, I>};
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

// A record or struct-variant body in any of its forms.
template <class T>
bool read_record(Reader& r, T& v, std::string_view kind, std::string_view owner) {
    constexpr auto d = describe_of<T>();
    std::array<bool, d.size> seen{};
    return read_record_body(r, &v, {field_readers_of<T>, kind, owner, d.name}, seen.data());
}

// A tuple variant's values or a tuple struct: an array or bin of exactly N.
template <class T>
bool read_tuple_fields(Reader& r, T& v, std::string_view kind, std::string_view owner) {
    return read_tuple_body(r, &v, {field_readers_of<T>, kind, owner, describe_of<T>().name});
}

template <class T, class A>
bool read_payload(Reader& r, A& a) {
    constexpr auto d = describe_of<A>();
    constexpr std::string_view owner = describe_of<T>().name;
    if constexpr (d.shape == Shape::unit) {
        std::uint8_t m = 0;
        if (!r.marker(m)) return false;
        if (m != 0xc0) return r.mismatch(m);
        return true;
    } else if constexpr (d.shape == Shape::newtype) {
        return read_value(r, d.field.get(a));
    } else if constexpr (d.shape == Shape::tuple) {
        return read_tuple_fields(r, a, "tuple variant", owner);
    } else {
        return read_record(r, a, "struct variant", owner);
    }
}

// An enumeration's variants as the reader looks them up at run time, compiled once in msgpack.cpp like
// the records' fields.
using VariantReader = VariantReaderOf<Reader>;

struct EnumRead {
    std::span<const VariantReader> variants;
    EnumRules rules;
    // What a variant identifier is expected to be, in the identifier's errors.
    std::string_view identifier = "variant identifier";
};

// An enumeration: a variant name or index alone (a unit variant), or the one-entry map {variant: payload}.
bool read_enum_body(Reader& r, void* value, const EnumRead& what);

template <class T, std::size_t I>
bool read_variant_at(Reader& r, void* value) {
    T& v = *static_cast<T*>(value);
    return read_payload<T>(r, static_cast<VariantBase<T>&>(v).template emplace<I>());
}

struct VariantPayload {
    template <class T, std::size_t I>
    static constexpr auto read() -> bool (*)(Reader&, void*) {
        return &read_variant_at<T, I>;
    }
};

template <class T>
inline constexpr auto variant_readers_of = variant_readers<Reader, VariantPayload, T>();

// The list of an enumeration's variant names as an expectation: "`Ok` or `Err`".
template <class T>
std::string_view names_expectation() {
    static const std::string text = [] {
        const std::vector<std::string_view> names = variant_names<T>();
        return one_of(names);
    }();
    return text;
}

template <class T>
bool read_enum(Reader& r, T& v) {
    constexpr EnumRules rules = describe_of<T>().rules;
    if constexpr (rules.identifier_expects_names) {
        return read_enum_body(r, &v, {variant_readers_of<T>, rules, names_expectation<T>()});
    } else {
        return read_enum_body(r, &v, {variant_readers_of<T>, rules});
    }
}

// A fixed number of elements (std::array, pair, tuple) from an array or a bin.
template <class T>
bool read_fixed(Reader& r, T& v) {
    constexpr std::size_t n = std::tuple_size_v<T>;
    Item it;
    if (!r.item(it)) return false;
    if (it.kind != Item::Kind::array && it.kind != Item::Kind::bin) return r.refuse(it, expectation<T>());
    const bool from_bin = it.kind == Item::Kind::bin;
    const std::uint64_t count = from_bin ? it.bytes.size() : it.count;
    if (!from_bin && !r.enter()) return false;
    std::size_t i = 0;
    bool ok = true;
    auto one = [&](auto& e) {
        if (!ok) return;
        if (i >= count) {
            ok = r.fail_message(invalid_length(count, expectation<T>()));
            return;
        }
        ok = from_bin ? read_byte(r, static_cast<std::uint8_t>(it.bytes[i]), e) : read_value(r, e);
        ++i;
    };
    if constexpr (IsStdArray<T>::value) {
        for (auto& e : v)
            one(e);
    } else {
        std::apply([&](auto&... e) { (one(e), ...); }, v);
    }
    if (!ok) return false;
    if (from_bin) return true;
    if (count > n) return r.length_mismatch(n);
    r.leave();
    return true;
}

template <class T>
bool read_list(Reader& r, T& v) {
    using E = typename T::value_type;
    const Bound bound = r.take_bound();
    Item it;
    if (!r.item(it)) return false;
    v.clear();
    if (it.kind == Item::Kind::bin) {
        std::uint64_t keep = it.bytes.size();
        if (!r.bounded_length(keep, bound, keep)) return false;
        const std::string_view bytes = it.bytes.substr(0, static_cast<std::size_t>(keep));
        if (!r.hold_list(bytes.size(), ListHeld<T>::per_element)) return false;
        if constexpr (std::is_same_v<E, std::uint8_t>) {
            if constexpr (IsSet<T>::value) {
                v.insert(bytes.begin(), bytes.end());
            } else {
                v.assign(bytes.begin(), bytes.end());
            }
            return true;
        } else {
            reserve_list(v, std::min<std::size_t>(bytes.size(), r.options().reserve_limit / sizeof(E) + 1));
            for (char c : bytes) {
                if (!append_read(v, [&](auto& e) { return read_byte(r, static_cast<std::uint8_t>(c), e); }))
                    return false;
            }
            return true;
        }
    }
    if (it.kind != Item::Kind::array) return r.refuse(it, "a sequence");
    std::uint64_t keep = it.count;
    if (!r.bounded_length(it.count, bound, keep)) return false;
    if (!r.hold_list(keep, ListHeld<T>::per_element) || !r.enter()) return false;
    const std::size_t ahead = r.reserve(keep, sizeof(E));
    reserve_list(v, ahead);
    bool ok = true;
    if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
        ok = r.read_byte_elements(keep, v);
    } else if constexpr (std::is_same_v<T, std::vector<bool>> && !HasAdapter<bool>) {
        ok = r.read_bool_elements(keep, v);
    } else if constexpr (UnsignedList<T>) {
        ok = r.read_unsigned_elements(keep, v);
    } else {
        for (std::uint64_t k = 0; k < keep; ++k) {
            if (!append_read(v, [&](auto& e) { return read_value(r, e); })) {
                ok = false;
                break;
            }
        }
    }
    r.unreserve(ahead, sizeof(E));
    // Elements past those kept are read and dropped.
    if (!ok || !r.skip_values(it.count - keep)) return false;
    r.leave();
    return true;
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
        static_assert(std::is_same_v<T, double>, "the binary forms know 64-bit floats only");
        double x = 0;
        if (!r.read_double(x)) return false;
        v = static_cast<T>(x);
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return r.read_string(v);
    } else if constexpr (IsOptional<T>::value) {
        std::uint8_t m = 0;
        if (!r.marker(m)) return false;
        if (m == 0xc0) {
            v.reset();
            return true;
        }
        r.put_back(m);
        v.emplace();
        return read_value(r, *v);
    } else if constexpr (IsUniquePtr<T>::value) {
        using E = typename T::element_type;
        if (!r.hold_box(Budget::heap_block(sizeof(E)) + made_bytes<E>())) return false;
        v = std::make_unique<E>();
        return read_value(r, *v);
    } else if constexpr (IsList<T>::value) {
        return detail::read_list(r, v);
    } else if constexpr (IsStdArray<T>::value || IsTupleLike<T>::value) {
        return detail::read_fixed(r, v);
    } else if constexpr (Described<T>) {
        constexpr auto d = describe_of<T>();
        if constexpr (d.shape == Shape::record) {
            return detail::read_record(r, v, "struct", "");
        } else if constexpr (d.shape == Shape::newtype) {
            return read_value(r, d.field.get(v));
        } else if constexpr (d.shape == Shape::tuple) {
            return detail::read_tuple_fields(r, v, "tuple struct", "");
        } else if constexpr (d.shape == Shape::unit) {
            Item it;
            if (!r.item(it)) return false;
            if (it.kind == Item::Kind::nil) return true;
            return r.refuse(it, detail::expectation<T>());
        } else {
            return detail::read_enum(r, v);
        }
    } else {
        static_assert(sizeof(T) == 0,
                      "type has no MessagePack form: describe it or specialise msgpack::Adapter");
    }
}

// The value of one byte of a bin read as a sequence: integers (and floats) take it as an unsigned number;
// every other type refuses it.
template <class T>
bool read_byte(Reader& r, std::uint8_t b, T& v) {
    if constexpr (HasAdapter<T>) {
        if constexpr (requires { Adapter<T>::read_byte(r, b, v); }) {
            return Adapter<T>::read_byte(r, b, v);
        } else {
            return r.fail_message(invalid_type(Unexpected::unsigned_integer(b), "a value"));
        }
    } else if constexpr (std::is_same_v<T, Usize>) {
        v.value = b;
        return true;
    } else if constexpr (Integer<T>) {
        if (static_cast<std::uint64_t>(b) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
            return r.fail_message(invalid_value(Unexpected::unsigned_integer(b), integer_name<T>()));
        }
        v = static_cast<T>(b);
        return true;
    } else if constexpr (std::is_floating_point_v<T>) {
        static_assert(std::is_same_v<T, double>, "the binary forms know 64-bit floats only");
        v = static_cast<T>(b);
        return true;
    } else if constexpr (IsUniquePtr<T>::value) {
        using E = typename T::element_type;
        if (!r.hold_box(Budget::heap_block(sizeof(E)) + made_bytes<E>())) return false;
        v = std::make_unique<E>();
        return read_byte(r, b, *v);
    } else if constexpr (Described<T>) {
        return r.fail_message(invalid_type(Unexpected::unsigned_integer(b), detail::expectation<T>()));
    } else {
        return r.fail_message(invalid_type(Unexpected::unsigned_integer(b), detail::expectation<T>()));
    }
}

// ---- entry points ----

template <class T>
Result<std::vector<std::uint8_t>> to_bytes(const T& value, WriterOptions options = {}) {
    std::vector<std::uint8_t> out;
    Writer w(out, options);
    if (!write_value(w, value)) return std::unexpected(w.take_error());
    return out;
}

template <class T>
Result<T> from_bytes(std::span<const std::uint8_t> bytes, ReaderOptions options = {}) {
    Reader r(bytes, options);
    T value{};
    if (!read_value(r, value)) return std::unexpected(r.take_error());
    return value;
}

}  // namespace qx::codec::msgpack

template <>
struct fmt::formatter<qx::codec::msgpack::Error> : fmt::formatter<std::string_view> {
    auto format(const qx::codec::msgpack::Error& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.text, ctx);
    }
};
