#pragma once

// Record descriptors: every type that crosses a boundary declares its shape once, and every codec (JSON,
// MessagePack, compact, debug text) is generic over that declaration.
//
// A record lists its fields in order:
//
//     struct Pos {
//         std::uint16_t x = 0;
//         std::uint16_t y = 0;
//         static constexpr auto describe() {
//             return qx::codec::record("Pos", qx::codec::field("x", &Pos::x), qx::codec::field("y",
//             &Pos::y));
//         }
//     };
//
// An enumeration with data is a struct deriving from std::variant whose alternatives describe themselves;
// the variant's name is the alternative's descriptor name:
//
//     struct Human { static constexpr auto describe() { return qx::codec::unit("Human"); } };
//     struct Computer {
//         std::uint8_t level = 0;
//         static constexpr auto describe() { return qx::codec::newtype("Computer", &Computer::level); }
//     };
//     struct SlotKind : std::variant<Human, Computer> {
//         using variant::variant;
//         static constexpr auto describe() { return qx::codec::enumeration("SlotKind"); }
//     };
//
// A plain enumeration (values 0..N-1) is described by a free function found by argument-dependent lookup:
//
//     enum class Amount { Few, Medium, Many };
//     constexpr auto describe(std::type_identity<Amount>) {
//         return qx::codec::names<Amount>("Amount", "Few", "Medium", "Many");
//     }
//
// Alternatives may also be `record(...)` (a struct variant) or `tuple(...)` (a tuple variant). Outside an
// enumeration a `newtype` is its inner value alone and a `tuple` an array of its values.
//
// Described types must be default-constructible: readers build a default value and fill it in.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace qx::codec {

// How long a list field may be, as the program itself keeps it: the binary readers check it when the
// list's length is read, before anything of it is held, and the load checks of a decoded value read the
// same declaration (`for_each_bound`).
struct Bound {
    enum class Kind : std::uint8_t {
        none,
        at_most,      // a longer list is refused
        keeps_first,  // the first `most` elements are kept, the rest are read past and dropped
        cells,        // at most one element per cell of the map being read (the reader's cell count)
    };
    Kind kind = Kind::none;
    std::uint64_t most = UINT64_MAX;

    constexpr bool bounded() const { return kind != Kind::none; }
    bool operator==(const Bound&) const = default;
};

// Whether a list of `count` elements passes a bound of `most` by more than the readers let through: a list
// a little past it is read, so that the load checks name it exactly; one far past it is refused at its
// length, before anything of it is held (at most twice the bound and a few thousand elements are read).
constexpr bool bound_passed(std::uint64_t count, std::uint64_t most) {
    constexpr std::uint64_t SLACK = 4096;
    return count > most && count - most > std::max(most, SLACK);
}

template <class C, class M>
struct Field {
    using Class = C;
    using Member = M;
    std::string_view name;
    M C::*member;
    // A defaulted field may be absent from the map form, or left off the end of the array form; it then
    // keeps the value of a default-constructed record.
    bool has_default = false;
    Bound bound{};

    constexpr Field defaulted() const {
        Field f = *this;
        f.has_default = true;
        return f;
    }
    constexpr Field at_most(std::uint64_t n) const { return with({Bound::Kind::at_most, n}); }
    constexpr Field keeps_first(std::uint64_t n) const { return with({Bound::Kind::keeps_first, n}); }
    constexpr Field cells() const { return with({Bound::Kind::cells, UINT64_MAX}); }
    constexpr M& get(C& c) const { return c.*member; }
    constexpr const M& get(const C& c) const { return c.*member; }

  private:
    constexpr Field with(Bound b) const {
        Field f = *this;
        f.bound = b;
        return f;
    }
};

template <class C, class M>
constexpr Field<C, M> field(std::string_view name, M C::*member) {
    return {name, member};
}

enum class Shape { record, unit, newtype, tuple, enumeration, names };

template <class... F>
struct RecordDesc {
    static constexpr Shape shape = Shape::record;
    static constexpr std::size_t size = sizeof...(F);
    std::string_view name;
    std::tuple<F...> fields;
};

struct UnitDesc {
    static constexpr Shape shape = Shape::unit;
    std::string_view name;
};

template <class F>
struct NewtypeDesc {
    static constexpr Shape shape = Shape::newtype;
    std::string_view name;
    F field;
};

template <class... F>
struct TupleDesc {
    static constexpr Shape shape = Shape::tuple;
    static constexpr std::size_t size = sizeof...(F);
    std::string_view name;
    std::tuple<F...> fields;
};

// How an enumeration's binary readers treat the few points on which record families differ. The defaults
// are those of the save state's world records.
struct EnumRules {
    // The one-entry map around a variant takes a unit of the nesting budget.
    bool map_takes_depth = false;
    // A map of other than one entry is reported as "array had incorrect length, expected 1" rather than
    // with the map's own count.
    bool count_error_expects_one = false;
    // A variant name given as a str that is not UTF-8 fails with the UTF-8 error rather than as an
    // unknown variant.
    bool bad_utf8_name_is_utf8_error = false;
    // The variant identifier expects the list of the variant names ("`Ok` or `Err`") instead of "variant
    // identifier": its type errors name that list, an index past the last variant is an invalid value
    // against it, and so is a bin name that is not UTF-8.
    bool identifier_expects_names = false;
};

template <class D>
struct EnumRuleSetters {
    constexpr D map_takes_depth() const {
        D d = static_cast<const D&>(*this);
        d.rules.map_takes_depth = true;
        return d;
    }
    constexpr D count_error_expects_one() const {
        D d = static_cast<const D&>(*this);
        d.rules.count_error_expects_one = true;
        return d;
    }
    constexpr D bad_utf8_name_is_utf8_error() const {
        D d = static_cast<const D&>(*this);
        d.rules.bad_utf8_name_is_utf8_error = true;
        return d;
    }
    constexpr D identifier_expects_names() const {
        D d = static_cast<const D&>(*this);
        d.rules.identifier_expects_names = true;
        return d;
    }
};

struct EnumDesc : EnumRuleSetters<EnumDesc> {
    static constexpr Shape shape = Shape::enumeration;
    std::string_view name;
    EnumRules rules;
};

template <class E, std::size_t N>
struct NamesDesc : EnumRuleSetters<NamesDesc<E, N>> {
    static constexpr Shape shape = Shape::names;
    static constexpr std::size_t size = N;
    std::string_view name;
    std::array<std::string_view, N> names;
    EnumRules rules;
};

template <class... F>
constexpr RecordDesc<F...> record(std::string_view name, F... fields) {
    return {name, std::tuple<F...>(fields...)};
}
constexpr UnitDesc unit(std::string_view name) {
    return {name};
}
template <class C, class M>
constexpr auto newtype(std::string_view name, M C::*member) {
    return NewtypeDesc<Field<C, M>>{name, Field<C, M>{"0", member}};
}
template <class C, class... M>
constexpr auto tuple(std::string_view name, M C::*... members) {
    return TupleDesc<Field<C, M>...>{name, std::tuple<Field<C, M>...>(Field<C, M>{"", members}...)};
}
constexpr EnumDesc enumeration(std::string_view name) {
    EnumDesc d;
    d.name = name;
    return d;
}
template <class E, class... S>
constexpr NamesDesc<E, sizeof...(S)> names(std::string_view name, S... variant_names) {
    NamesDesc<E, sizeof...(S)> d;
    d.name = name;
    d.names = {std::string_view(variant_names)...};
    return d;
}

// ---- finding a type's descriptor ----

namespace detail {
template <class T>
concept HasMemberDescribe = requires {
    T::describe();
};
template <class T>
concept HasFreeDescribe = requires {
    describe(std::type_identity<T>{});
};
}  // namespace detail

template <class T>
concept Described = detail::HasMemberDescribe<T> || detail::HasFreeDescribe<T>;

template <Described T>
constexpr auto describe_of() {
    if constexpr (detail::HasMemberDescribe<T>) {
        return T::describe();
    } else {
        return describe(std::type_identity<T>{});
    }
}

template <Described T>
inline constexpr Shape shape_of = decltype(describe_of<T>())::shape;

// The std::variant an enumeration derives from.
template <class... A>
std::variant<A...> variant_base_of(const std::variant<A...>&);
template <class T>
using VariantBase = decltype(variant_base_of(std::declval<const T&>()));

template <class T>
constexpr std::size_t variant_count() {
    if constexpr (shape_of<T> == Shape::names) {
        return decltype(describe_of<T>())::size;
    } else {
        return std::variant_size_v<VariantBase<T>>;
    }
}

// The name of variant `i` of an enumeration.
template <class T>
constexpr std::string_view variant_name(std::size_t i) {
    if constexpr (shape_of<T> == Shape::names) {
        return describe_of<T>().names[i];
    } else {
        using V = VariantBase<T>;
        std::string_view out;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((i == I ? (out = describe_of<std::variant_alternative_t<I, V>>().name, 0) : 0), ...);
        }
        (std::make_index_sequence<std::variant_size_v<V>>{});
        return out;
    }
}

template <class T>
std::vector<std::string_view> variant_names() {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < variant_count<T>(); ++i)
        out.push_back(variant_name<T>(i));
    return out;
}

template <class T>
std::vector<std::string_view> field_names() {
    std::vector<std::string_view> out;
    std::apply([&](const auto&... f) { (out.push_back(f.name), ...); }, describe_of<T>().fields);
    return out;
}

// Index of the variant called `name`, or variant_count<T>() when there is none.
template <class T>
std::size_t find_variant(std::string_view name) {
    for (std::size_t i = 0; i < variant_count<T>(); ++i) {
        if (variant_name<T>(i) == name) return i;
    }
    return variant_count<T>();
}

template <class T>
Shape variant_shape(std::size_t i) {
    if constexpr (shape_of<T> == Shape::names) {
        return Shape::unit;
    } else {
        Shape out = Shape::unit;
        using V = VariantBase<T>;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((i == I ? (out = shape_of<std::variant_alternative_t<I, V>>, 0) : 0), ...);
        }
        (std::make_index_sequence<std::variant_size_v<V>>{});
        return out;
    }
}

// Index of the variant held by an enumeration value.
template <class T>
std::size_t variant_index(const T& value) {
    if constexpr (shape_of<T> == Shape::names) {
        return static_cast<std::size_t>(value);
    } else {
        return static_cast<const VariantBase<T>&>(value).index();
    }
}

// Sets `value` to a default-constructed variant I (for a plain enumeration: the value I), through a
// type-erased pointer: the readers keep one such function per variant in their tables.
template <class T, std::size_t I>
void emplace_variant_at(void* value) {
    T& v = *static_cast<T*>(value);
    if constexpr (shape_of<T> == Shape::names) {
        v = static_cast<T>(I);
    } else {
        static_cast<VariantBase<T>&>(v).template emplace<I>();
    }
}

// ---- the readers' look-up tables ----
// The JSON and MessagePack readers find a record's fields and an enumeration's variants in tables built at
// compile time, so that reading the forms, looking keys up and the error texts compile once per reader, not
// once per type. Each reader brings its own entry functions; the tables' shapes are shared here.

// A record or struct-variant body, or a tuple struct or variant, being read: its fields (the reader's own
// field entries) and the words of its expectation text ("struct variant Owner::Name").
template <class FieldEntry>
struct RecordReadOf {
    std::span<const FieldEntry> fields;
    std::string_view kind;
    std::string_view owner;
    std::string_view name;
};

// One variant of an enumeration as a reader finds it by name or index.
template <class Reader>
struct VariantReaderOf {
    std::string_view name;
    Shape shape = Shape::unit;
    // Makes the value this variant, default-constructed, and reads its payload; none for a plain
    // enumeration, or where the reader reads the payload of that shape itself.
    bool (*read)(Reader& r, void* value) = nullptr;
    // Makes the value this variant, default-constructed.
    void (*emplace)(void* value) = nullptr;
};

namespace detail {

template <class Reader, class Payload, class T, std::size_t I>
constexpr VariantReaderOf<Reader> variant_reader() {
    if constexpr (shape_of<T> == Shape::names) {
        return {describe_of<T>().names[I], Shape::unit, nullptr, &emplace_variant_at<T, I>};
    } else {
        using A = std::variant_alternative_t<I, VariantBase<T>>;
        return {describe_of<A>().name, shape_of<A>, Payload::template read<T, I>(),
                &emplace_variant_at<T, I>};
    }
}

}  // namespace detail

// T's variants in order, for a reader whose `Payload::read<T, I>()` gives variant I's payload function.
template <class Reader, class Payload, class T>
constexpr auto variant_readers() {
    return []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<VariantReaderOf<Reader>, sizeof...(I)>{
            detail::variant_reader<Reader, Payload, T, I>()...};
    }
    (std::make_index_sequence<variant_count<T>()>{});
}

// Sets `value` to a default-constructed variant `i` and calls `fn` with a reference to it (for a plain
// enumeration: with the enumeration value itself). `i` must be below variant_count<T>().
template <class T, class Fn>
decltype(auto) emplace_variant(T& value, std::size_t i, Fn&& fn) {
    if constexpr (shape_of<T> == Shape::names) {
        value = static_cast<T>(i);
        return fn(value);
    } else {
        using V = VariantBase<T>;
        using R = decltype(fn(std::declval<std::variant_alternative_t<0, V>&>()));
        return [&]<std::size_t... I>(std::index_sequence<I...>)->R {
            if constexpr (std::is_void_v<R>) {
                ((i == I ? (fn(static_cast<V&>(value).template emplace<I>()), 0) : 0), ...);
            } else {
                R out{};
                ((i == I ? (out = fn(static_cast<V&>(value).template emplace<I>()), 0) : 0), ...);
                return out;
            }
        }
        (std::make_index_sequence<std::variant_size_v<V>>{});
    }
}

// Calls `fn` with the held alternative (for a plain enumeration, the enumeration value).
template <class T, class Fn>
decltype(auto) visit_variant(const T& value, Fn&& fn) {
    if constexpr (shape_of<T> == Shape::names) {
        return fn(value);
    } else {
        return std::visit(fn, static_cast<const VariantBase<T>&>(value));
    }
}

// Calls fn(name, member) for every field of a record (or newtype/tuple) in declaration order.
template <class T, class Fn>
void for_each_field(T& value, Fn&& fn) {
    using U = std::remove_const_t<T>;
    std::apply([&](const auto&... f) { (fn(f.name, f.get(value)), ...); },
               [] {
                   constexpr auto d = describe_of<U>();
                   if constexpr (d.shape == Shape::newtype) {
                       return std::make_tuple(d.field);
                   } else {
                       return d.fields;
                   }
               }());
}

// ---- type classification shared by the codecs ----

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsUniquePtr : std::false_type {};
template <class T>
struct IsUniquePtr<std::unique_ptr<T>> : std::true_type {};

// Lists: growable sequences, double-ended queues and ordered sets, all written as arrays in their order.
template <class T>
struct IsList : std::false_type {};
template <class T, class A>
struct IsList<std::vector<T, A>> : std::true_type {};
template <class T, class A>
struct IsList<std::deque<T, A>> : std::true_type {};
template <class T, class C, class A>
struct IsList<std::set<T, C, A>> : std::true_type {};

template <class T>
struct IsSet : std::false_type {};
template <class T, class C, class A>
struct IsSet<std::set<T, C, A>> : std::true_type {};

// Appends an element to a list and reads it with `read(element&)`. Sets and std::vector<bool> read into a
// plain element first (set members are const, vector<bool> elements not addressable); a set keeps a member
// met twice once.
template <class V, class Read>
bool append_read(V& list, Read&& read) {
    using E = typename V::value_type;
    if constexpr (std::is_same_v<E, bool> || IsSet<V>::value) {
        E e{};
        if (!read(e)) return false;
        list.insert(list.end(), std::move(e));
        return true;
    } else {
        return read(list.emplace_back());
    }
}

template <class V>
void reserve_list(V& list, std::size_t n) {
    if constexpr (requires { list.reserve(n); }) list.reserve(n);
}

// A count or index of machine-word size: read and written as a 64-bit unsigned integer, named "usize" in
// reading errors.
struct Usize {
    std::uint64_t value = 0;
    constexpr Usize() = default;
    constexpr Usize(std::uint64_t v) : value(v) {}  // NOLINT: converts like the integer it stands for
    constexpr operator std::uint64_t() const { return value; }
    constexpr auto operator<=>(const Usize&) const = default;
};

template <class T>
struct IsStdArray : std::false_type {};
template <class T, std::size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};

template <class T>
struct IsTupleLike : std::false_type {};
template <class A, class B>
struct IsTupleLike<std::pair<A, B>> : std::true_type {};
template <class... A>
struct IsTupleLike<std::tuple<A...>> : std::true_type {};

template <class T>
concept Integer = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>;

// What making a value allocates before anything is read into it, in bytes: a double-ended queue takes its
// map and first block at once (also as a member of a record or array); other lists, optionals and strings
// start empty.
inline constexpr std::size_t DEQUE_MADE_BYTES = 512 + 8 * sizeof(void*);

template <class T>
struct IsDeque : std::false_type {};
template <class T, class A>
struct IsDeque<std::deque<T, A>> : std::true_type {};

template <class T>
constexpr std::size_t made_bytes();

namespace detail {
template <class Tuple, std::size_t... I>
constexpr std::size_t fields_made_bytes(std::index_sequence<I...>) {
    return (std::size_t{0} + ... + made_bytes<typename std::tuple_element_t<I, Tuple>::Member>());
}
}  // namespace detail

template <class T>
constexpr std::size_t made_bytes() {
    if constexpr (IsDeque<T>::value) {
        return DEQUE_MADE_BYTES;
    } else if constexpr (IsStdArray<T>::value) {
        return std::tuple_size_v<T> * made_bytes<typename T::value_type>();
    } else if constexpr (IsTupleLike<T>::value) {
        return []<std::size_t... I>(std::index_sequence<I...>) {
            return (std::size_t{0} + ... + made_bytes<std::tuple_element_t<I, T>>());
        }
        (std::make_index_sequence<std::tuple_size_v<T>>{});
    } else if constexpr (Described<T>) {
        using D = decltype(describe_of<T>());
        if constexpr (D::shape == Shape::record || D::shape == Shape::tuple) {
            using Fields = decltype(D::fields);
            return detail::fields_made_bytes<Fields>(std::make_index_sequence<std::tuple_size_v<Fields>>{});
        } else if constexpr (D::shape == Shape::newtype) {
            return made_bytes<typename decltype(D::field)::Member>();
        } else {
            return 0;
        }
    } else {
        return 0;
    }
}

// What a list holds for each element once read, counted against a reader's list budget: the element, what
// making it allocates, and an ordered set's node. A list that keeps more beside each element (a table with
// side tables) specialises this.
template <class T>
struct ListHeld {
    using E = typename T::value_type;
    static constexpr std::size_t per_element =
        sizeof(E) + made_bytes<E>() + (IsSet<T>::value ? 4 * sizeof(void*) : 0);
};

// The expectation text of an integer type: "u8", "i32", ...
template <Integer T>
constexpr std::string_view integer_name() {
    if constexpr (std::is_signed_v<T>) {
        if constexpr (sizeof(T) == 1)
            return "i8";
        else if constexpr (sizeof(T) == 2)
            return "i16";
        else if constexpr (sizeof(T) == 4)
            return "i32";
        else
            return "i64";
    } else {
        if constexpr (sizeof(T) == 1)
            return "u8";
        else if constexpr (sizeof(T) == 2)
            return "u16";
        else if constexpr (sizeof(T) == 4)
            return "u32";
        else
            return "u64";
    }
}

// ---- declared list bounds ----

// The bound of field I of T.
template <class T, std::size_t I>
constexpr Bound field_bound() {
    return std::get<I>(describe_of<T>().fields).bound;
}

// The bounded list fields of a record's member type: a list, or an optional list.
template <class M>
constexpr bool boundable() {
    if constexpr (IsOptional<M>::value) {
        return IsList<typename M::value_type>::value;
    } else {
        return IsList<M>::value;
    }
}

namespace detail {

// Whether a value of T may hold a field with a declared bound. Types nested deeper than the search looks
// (recursive records) are taken to hold one.
template <class T, int Depth>
constexpr bool holds_bounds_at() {
    if constexpr (Depth == 0) {
        return true;
    } else if constexpr (IsOptional<T>::value) {
        return holds_bounds_at<typename T::value_type, Depth - 1>();
    } else if constexpr (IsUniquePtr<T>::value) {
        return holds_bounds_at<typename T::element_type, Depth - 1>();
    } else if constexpr (IsList<T>::value || IsStdArray<T>::value) {
        return holds_bounds_at<typename T::value_type, Depth - 1>();
    } else if constexpr (IsTupleLike<T>::value) {
        return []<std::size_t... I>(std::index_sequence<I...>) {
            return (holds_bounds_at<std::tuple_element_t<I, T>, Depth - 1>() || ...);
        }
        (std::make_index_sequence<std::tuple_size_v<T>>{});
    } else if constexpr (Described<T>) {
        using D = decltype(describe_of<T>());
        if constexpr (D::shape == Shape::record || D::shape == Shape::tuple) {
            using Fields = decltype(D::fields);
            return []<std::size_t... I>(std::index_sequence<I...>) {
                return ((field_bound<T, I>().bounded() ||
                         holds_bounds_at<typename std::tuple_element_t<I, Fields>::Member, Depth - 1>()) ||
                        ...);
            }
            (std::make_index_sequence<std::tuple_size_v<Fields>>{});
        } else if constexpr (D::shape == Shape::newtype) {
            return holds_bounds_at<typename decltype(D::field)::Member, Depth - 1>();
        } else if constexpr (D::shape == Shape::enumeration) {
            using V = VariantBase<T>;
            return []<std::size_t... I>(std::index_sequence<I...>) {
                return (holds_bounds_at<std::variant_alternative_t<I, V>, Depth - 1>() || ...);
            }
            (std::make_index_sequence<std::variant_size_v<V>>{});
        } else {
            return false;
        }
    } else {
        return false;
    }
}

}  // namespace detail

template <class T>
inline constexpr bool holds_bounds = detail::holds_bounds_at<T, 12>();

// Calls fn(name, length, bound) for every list field with a declared bound inside `value`, walking only
// what may hold one; stops at the first call that returns false, and returns false then.
template <class T, class Fn>
bool for_each_bound(const T& value, Fn&& fn) {
    if constexpr (!holds_bounds<T>) {
        return true;
    } else if constexpr (IsOptional<T>::value || IsUniquePtr<T>::value) {
        return !value || for_each_bound(*value, fn);
    } else if constexpr (IsList<T>::value || IsStdArray<T>::value) {
        for (const auto& e : value)
            if (!for_each_bound(e, fn)) return false;
        return true;
    } else if constexpr (IsTupleLike<T>::value) {
        return std::apply([&](const auto&... e) { return (for_each_bound(e, fn) && ...); }, value);
    } else if constexpr (Described<T>) {
        constexpr auto d = describe_of<T>();
        if constexpr (d.shape == Shape::record || d.shape == Shape::tuple) {
            return [&]<std::size_t... I>(std::index_sequence<I...>) {
                const auto one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
                    const auto& m = std::get<K>(d.fields).get(value);
                    using M = std::remove_cvref_t<decltype(m)>;
                    constexpr Bound b = field_bound<T, K>();
                    if constexpr (b.bounded()) {
                        static_assert(boundable<M>(), "bounds are declared on list fields only");
                        std::size_t n = 0;
                        if constexpr (IsOptional<M>::value)
                            n = m ? m->size() : 0;
                        else
                            n = m.size();
                        if (!fn(std::get<K>(d.fields).name, n, b)) return false;
                    }
                    return for_each_bound(m, fn);
                };
                return (one(std::integral_constant<std::size_t, I>{}) && ...);
            }
            (std::make_index_sequence<d.size>{});
        } else if constexpr (d.shape == Shape::newtype) {
            return for_each_bound(d.field.get(value), fn);
        } else if constexpr (d.shape == Shape::enumeration) {
            return std::visit([&](const auto& a) { return for_each_bound(a, fn); },
                              static_cast<const VariantBase<T>&>(value));
        } else {
            return true;
        }
    } else {
        return true;
    }
}

}  // namespace qx::codec
