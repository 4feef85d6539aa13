#pragma once

// Reader of the compact positional encoding of older saves (read only; nothing writes it).
//
//   compact::from_bytes<T>(bytes [, Options]) -> Result<T>; bytes after the value are not looked at
//   compact::read_value(reader, value)         -> bool, for reading several values one after another
//
// No names, no markers: fields in declaration order; u8/i8 one byte; bool one byte 0 or 1; u16, u32, u64 and
// counts as LEB128 varints of at most 3, 5 and 10 bytes; i16..i64 zigzag varints; f64 8 bytes little-endian;
// strings and lists a count varint then the contents (byte lists raw); optionals a tag byte 0 or 1;
// enumerations a u32 varint variant index then the payload; tuples and fixed arrays their items.
// Types with a form of their own specialise compact::Adapter<T> with static bool read(Reader&, T&).

#include <array>
#include <cstddef>
#include <cstdint>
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

namespace qx::codec::compact {

struct Error {
    enum class Kind { end_of_input, bad_varint, bad_bool, bad_utf8, bad_option, generic };
    Kind kind = Kind::generic;
    std::string text;

    static Error of(Kind kind);
    static Error generic(std::string detail);
    std::string to_string() const { return text; }
    bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

struct Options {
    // Nesting budget for records, enumeration payloads, lists and tuples, as for MessagePack: recursive
    // records must not exhaust the stack.
    unsigned depth = 1024;
    // Room reserved ahead for lists, in bytes, shared by all lists being read at once. Under a list budget
    // (below) a list the input can hold reserves its whole length instead: the budget has counted it, and
    // growing by doubling would hold up to three times its bytes at once.
    std::size_t reserve_limit = std::size_t{1} << 20;
    // List elements that consume no input (records without fields yet), summed over the whole value: each
    // costs nothing to declare, so a count read from the input must not run the loop unchecked.
    std::size_t empty_elements = 4096;
    // The most bytes all lists read may hold together, each counted as its length times what an element
    // holds (`ListHeld`): a list past what is left is refused as soon as its length is read.
    // Strings count their heap bytes, boxed values theirs, in the same way.
    std::size_t list_bytes = SIZE_MAX;  // SIZE_MAX: no limit
    // A budget shared with the other parts of one decode, in place of list_bytes.
    Budget* budget = nullptr;
    // The most elements a list field declared `cells()` may hold: the cells of the map being read.
    std::uint64_t cells = UINT64_MAX;
};

class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> input, Options options = {})
        : input_(input),
          depth_left_(options.depth),
          reserve_left_(options.reserve_limit),
          empty_left_(options.empty_elements),
          cells_(options.cells),
          own_budget_(options.list_bytes),
          budget_(options.budget ? options.budget : &own_budget_) {}
    // The budget points into the reader itself.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return input_.size() - pos_; }

    bool fail(Error e);
    bool failed() const { return error_.has_value(); }
    const Error& error() const { return *error_; }
    Error take_error() { return std::move(*error_); }

    bool byte(std::uint8_t& out);
    bool bytes(std::size_t n, std::span<const std::uint8_t>& out);
    // An unsigned varint of at most `max_bytes` bytes whose last byte is at most `last_max`.
    bool varint(int max_bytes, std::uint8_t last_max, std::uint64_t& out);
    bool u16(std::uint16_t& out);
    bool u32(std::uint32_t& out);
    bool u64(std::uint64_t& out);
    bool boolean(bool& out);
    bool f64(double& out);
    bool string(std::string& out);
    // The tag of an optional value.
    bool option_tag(bool& present);

    bool enter();
    void leave() { ++depth_left_; }
    std::size_t reserve(std::uint64_t count, std::size_t size);
    void unreserve(std::size_t elements, std::size_t size) {
        if (!budget_->limited()) reserve_left_ += elements * size;
    }
    // Counts one list element that consumed no input against the allowance; fails once it is spent.
    bool empty_element();
    // Counts a list of `count` elements of `size` bytes against Options::list_bytes; fails with "too
    // large" once it would pass it.
    bool hold_list(std::uint64_t count, std::size_t size);
    // The same for a string of `length` bytes and for a value made on the heap of `size` bytes.
    bool hold_string(std::size_t length);
    bool hold_box(std::size_t size);
    const Budget& budget() const { return *budget_; }

    // The bound declared for the field being read, for the list read next; taking it clears it.
    void bound_next(Bound b) { bound_ = b; }
    Bound take_bound() { return std::exchange(bound_, Bound{}); }
    // How many of a list's `count` elements to keep under `b`; fails when the list is longer than it allows.
    bool bounded_length(std::uint64_t count, Bound b, std::uint64_t& keep);

  private:
    std::span<const std::uint8_t> input_;
    std::size_t pos_ = 0;
    unsigned depth_left_;
    std::size_t reserve_left_;
    std::size_t empty_left_;
    std::uint64_t cells_;
    Budget own_budget_;
    Budget* budget_;
    Bound bound_{};
    std::optional<Error> error_;
};

template <class T>
struct Adapter;

template <class T>
concept HasAdapter = requires {
    sizeof(Adapter<T>);
};

template <class T>
bool read_value(Reader& r, T& v);

namespace detail {

// A record's or variant's fields, each read by one small function of its own; the loops, the nesting budget
// and the variant index check are compiled once in compact.cpp.
using FieldRead = bool (*)(Reader& r, void* record);

// The fields in order, one nesting level deeper.
bool read_fields_body(Reader& r, void* record, std::span<const FieldRead> fields);

template <class T, std::size_t I>
bool read_field(Reader& r, void* record) {
    constexpr auto f = std::get<I>(describe_of<T>().fields);
    constexpr Bound bound = field_bound<T, I>();
    if constexpr (bound.bounded()) {
        r.bound_next(bound);
        const bool ok = read_value(r, f.get(*static_cast<T*>(record)));
        r.take_bound();  // an absent optional list leaves it unread
        return ok;
    } else {
        return read_value(r, f.get(*static_cast<T*>(record)));
    }
}

template <class T>
constexpr auto field_reads() {
    return []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<FieldRead, sizeof...(I)>{&read_field<T, I>...};
    }
    (std::make_index_sequence<describe_of<T>().size>{});
}

template <class T>
inline constexpr auto field_reads_of = field_reads<T>();

template <class T>
bool read_fields(Reader& r, T& v) {
    return read_fields_body(r, &v, field_reads_of<T>);
}

// Makes the value variant I, default-constructed, and reads its payload.
using VariantRead = bool (*)(Reader& r, void* value);

// The variant index, then (one nesting level deeper) the payload of that variant.
bool read_enum_body(Reader& r, void* value, std::span<const VariantRead> variants);

template <class T, std::size_t I>
bool read_variant_at(Reader& r, void* value) {
    T& v = *static_cast<T*>(value);
    if constexpr (shape_of<T> == Shape::names) {
        v = static_cast<T>(I);
        return true;
    } else {
        auto& a = static_cast<VariantBase<T>&>(v).template emplace<I>();
        using A = std::remove_cvref_t<decltype(a)>;
        constexpr auto d = describe_of<A>();
        if constexpr (d.shape == Shape::unit) {
            return true;
        } else if constexpr (d.shape == Shape::newtype) {
            return read_value(r, d.field.get(a));
        } else {
            return std::apply([&](const auto&... f) { return (read_value(r, f.get(a)) && ...); }, d.fields);
        }
    }
}

template <class T>
constexpr auto variant_reads() {
    return []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<VariantRead, sizeof...(I)>{&read_variant_at<T, I>...};
    }
    (std::make_index_sequence<variant_count<T>()>{});
}

template <class T>
inline constexpr auto variant_reads_of = variant_reads<T>();

template <class T>
bool read_enum(Reader& r, T& v) {
    return read_enum_body(r, &v, variant_reads_of<T>);
}

}  // namespace detail

template <class T>
bool read_value(Reader& r, T& v) {
    if constexpr (HasAdapter<T>) {
        return Adapter<T>::read(r, v);
    } else if constexpr (std::is_same_v<T, bool>) {
        return r.boolean(v);
    } else if constexpr (std::is_same_v<T, Usize>) {
        return r.u64(v.value);
    } else if constexpr (Integer<T>) {
        if constexpr (sizeof(T) == 1) {
            std::uint8_t b = 0;
            if (!r.byte(b)) return false;
            v = static_cast<T>(b);
            return true;
        } else {
            using U = std::make_unsigned_t<T>;
            std::uint64_t u = 0;
            bool ok = false;
            if constexpr (sizeof(T) == 2) {
                ok = r.varint(3, 0x03, u);
            } else if constexpr (sizeof(T) == 4) {
                ok = r.varint(5, 0x0f, u);
            } else {
                ok = r.varint(10, 0x01, u);
            }
            if (!ok) return false;
            if constexpr (std::is_signed_v<T>) {
                // Zigzag: 0, 1, 2, 3, ... stand for 0, -1, 1, -2, ...
                const U z = static_cast<U>(u);
                v = static_cast<T>(static_cast<U>(z >> 1) ^ static_cast<U>(0 - static_cast<U>(z & 1)));
            } else {
                v = static_cast<T>(u);
            }
            return true;
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        static_assert(std::is_same_v<T, double>, "the binary forms know 64-bit floats only");
        double x = 0;
        if (!r.f64(x)) return false;
        v = static_cast<T>(x);
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return r.string(v);
    } else if constexpr (IsOptional<T>::value) {
        bool present = false;
        if (!r.option_tag(present)) return false;
        if (!present) {
            v.reset();
            return true;
        }
        v.emplace();
        return read_value(r, *v);
    } else if constexpr (IsUniquePtr<T>::value) {
        using E = typename T::element_type;
        if (!r.hold_box(Budget::heap_block(sizeof(E)) + made_bytes<E>())) return false;
        v = std::make_unique<E>();
        return read_value(r, *v);
    } else if constexpr (IsList<T>::value) {
        using E = typename T::value_type;
        const Bound bound = r.take_bound();
        std::uint64_t count = 0;
        if (!r.u64(count)) return false;
        v.clear();
        std::uint64_t keep = count;
        if (!r.bounded_length(count, bound, keep)) return false;
        if (!r.hold_list(keep, ListHeld<T>::per_element)) return false;
        if constexpr (std::is_same_v<E, std::uint8_t>) {
            std::span<const std::uint8_t> raw;
            if (count > r.remaining()) return r.fail(Error::of(Error::Kind::end_of_input));
            if (!r.bytes(static_cast<std::size_t>(count), raw)) return false;
            raw = raw.first(static_cast<std::size_t>(keep));
            if constexpr (IsSet<T>::value) {
                v.insert(raw.begin(), raw.end());
            } else {
                v.assign(raw.begin(), raw.end());
            }
            return true;
        } else {
            if (!r.enter()) return false;
            const std::size_t ahead = r.reserve(keep, sizeof(E));
            reserve_list(v, ahead);
            bool ok = true;
            for (std::uint64_t k = 0; k < count && ok; ++k) {
                const std::size_t before = r.position();
                if (k < keep) {
                    ok = append_read(v, [&](auto& e) { return read_value(r, e); });
                } else {
                    // Past those kept: read and dropped, one at a time (this form cannot be skipped).
                    E dropped{};
                    ok = read_value(r, dropped);
                }
                if (ok && r.position() == before) ok = r.empty_element();
            }
            r.unreserve(ahead, sizeof(E));
            if (!ok) return false;
            r.leave();
            return true;
        }
    } else if constexpr (IsStdArray<T>::value) {
        if (!r.enter()) return false;
        for (auto& e : v) {
            if (!read_value(r, e)) return false;
        }
        r.leave();
        return true;
    } else if constexpr (IsTupleLike<T>::value) {
        if (!r.enter()) return false;
        const bool ok = std::apply([&](auto&... e) { return (read_value(r, e) && ...); }, v);
        if (ok) r.leave();
        return ok;
    } else if constexpr (Described<T>) {
        constexpr auto d = describe_of<T>();
        if constexpr (d.shape == Shape::record || d.shape == Shape::tuple) {
            return detail::read_fields(r, v);
        } else if constexpr (d.shape == Shape::newtype) {
            return read_value(r, d.field.get(v));
        } else if constexpr (d.shape == Shape::unit) {
            return true;
        } else {
            return detail::read_enum(r, v);
        }
    } else {
        static_assert(sizeof(T) == 0, "type has no compact form: describe it or specialise compact::Adapter");
    }
}

template <class T>
Result<T> from_bytes(std::span<const std::uint8_t> bytes, Options options = {}) {
    Reader r(bytes, options);
    T value{};
    if (!read_value(r, value)) return std::unexpected(r.take_error());
    return value;
}

}  // namespace qx::codec::compact

template <>
struct fmt::formatter<qx::codec::compact::Error> : fmt::formatter<std::string_view> {
    auto format(const qx::codec::compact::Error& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.text, ctx);
    }
};
