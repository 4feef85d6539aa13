#pragma once

// Hostile saves made from the saved types' own descriptions: for every list and string field reachable from
// a root record (the world, the script part, ...), a state that holds the path down to that field and states
// the field as large as a small state allows. A field added to a record later gets its own state without a
// new test.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "qx/codec/describe.hpp"
#include "qx/codec/msgpack.hpp"

namespace qx::sim::testing {

// One field stated large: its path ("ai_players[].given_up") and the MessagePack that opens every record,
// list and variant down to it and then states its value.
struct FieldProbe {
    std::string path;
    std::vector<std::uint8_t> bytes;
};

// How large a field is stated: the bytes its value takes at most, and so the elements stated.
inline constexpr std::size_t PROBE_VALUE_BYTES = std::size_t{1} << 20;

namespace probe_detail {

using Bytes = std::vector<std::uint8_t>;

inline void head(Bytes& b, std::uint8_t marker, std::uint32_t n) {
    b.push_back(marker);
    for (int k = 3; k >= 0; --k)
        b.push_back(static_cast<std::uint8_t>(n >> (8 * k)));
}
inline void str(Bytes& b, std::string_view s) {
    head(b, 0xdb, static_cast<std::uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

// The writer's array form of a default value, the smallest it writes.
template <class T>
Bytes default_bytes() {
    if constexpr (std::is_default_constructible_v<T>) {
        auto r = codec::msgpack::to_bytes(T{}, {.struct_map = false});
        return r ? *r : Bytes{0xc0};
    } else {
        return Bytes{0xc0};
    }
}

struct Walk {
    std::vector<FieldProbe>& out;
    // Record types already opened: each record's fields are stated once, at the first path that reaches it.
    std::set<std::string> opened;
};

template <class T, int Depth>
void probe(Walk& w, const std::string& path, const Bytes& prefix);

template <class T, int Depth>
void fields_of(Walk& w, const std::string& path, const Bytes& prefix, bool positional) {
    constexpr auto d = codec::describe_of<T>();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        Bytes before;  // the positional form's values ahead of field I
        const auto one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
            const auto& f = std::get<K>(d.fields);
            using M = typename std::remove_cvref_t<decltype(f)>::Member;
            Bytes p = prefix;
            if (positional) {
                head(p, 0xdd, static_cast<std::uint32_t>(d.size));
                p.insert(p.end(), before.begin(), before.end());
            } else {
                head(p, 0xdf, 1);
                str(p, f.name);
            }
            const std::string name = positional ? std::to_string(K) : std::string(f.name);
            probe<M, Depth - 1>(w, path.empty() ? name : path + "." + name, p);
            const Bytes mine = default_bytes<M>();
            before.insert(before.end(), mine.begin(), mine.end());
        };
        (one(std::integral_constant<std::size_t, I>{}), ...);
    }
    (std::make_index_sequence<d.size>{});
}

template <class T, int Depth>
void probe(Walk& w, const std::string& path, const Bytes& prefix) {
    using codec::Shape;
    if constexpr (Depth <= 0) {
        return;
    } else if constexpr (codec::IsOptional<T>::value) {
        probe<typename T::value_type, Depth>(w, path, prefix);
    } else if constexpr (codec::IsUniquePtr<T>::value) {
        probe<typename T::element_type, Depth>(w, path, prefix);
    } else if constexpr (std::is_same_v<T, std::string>) {
        Bytes b = prefix;
        str(b, std::string(PROBE_VALUE_BYTES, 's'));
        w.out.push_back({path, std::move(b)});
    } else if constexpr (codec::IsList<T>::value) {
        using E = typename T::value_type;
        const Bytes one = default_bytes<E>();
        const std::size_t n = PROBE_VALUE_BYTES / std::max<std::size_t>(one.size(), 1);
        Bytes b = prefix;
        head(b, 0xdd, static_cast<std::uint32_t>(n));
        b.reserve(b.size() + n * one.size());
        for (std::size_t k = 0; k < n; ++k)
            b.insert(b.end(), one.begin(), one.end());
        w.out.push_back({path, std::move(b)});
        Bytes inner = prefix;
        head(inner, 0xdd, 1);
        probe<E, Depth - 1>(w, path + "[]", inner);
    } else if constexpr (codec::IsStdArray<T>::value) {
        Bytes inner = prefix;
        head(inner, 0xdd, static_cast<std::uint32_t>(std::tuple_size_v<T>));
        probe<typename T::value_type, Depth - 1>(w, path + "[0]", inner);
    } else if constexpr (codec::IsTupleLike<T>::value) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            Bytes before;
            const auto one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
                using M = std::tuple_element_t<K, T>;
                Bytes p = prefix;
                head(p, 0xdd, static_cast<std::uint32_t>(sizeof...(I)));
                p.insert(p.end(), before.begin(), before.end());
                probe<M, Depth - 1>(w, path + "." + std::to_string(K), p);
                const Bytes mine = default_bytes<M>();
                before.insert(before.end(), mine.begin(), mine.end());
            };
            (one(std::integral_constant<std::size_t, I>{}), ...);
        }
        (std::make_index_sequence<std::tuple_size_v<T>>{});
    } else if constexpr (codec::Described<T>) {
        constexpr auto d = codec::describe_of<T>();
        if constexpr (d.shape == Shape::record || d.shape == Shape::tuple) {
            if (!w.opened.insert(typeid(T).name()).second) return;
            fields_of<T, Depth>(w, path, prefix, d.shape == Shape::tuple);
        } else if constexpr (d.shape == Shape::newtype) {
            probe<typename decltype(d.field)::Member, Depth>(w, path, prefix);
        } else if constexpr (d.shape == Shape::enumeration) {
            using V = codec::VariantBase<T>;
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                const auto one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
                    using A = std::variant_alternative_t<K, V>;
                    constexpr auto a = codec::describe_of<A>();
                    if constexpr (a.shape != Shape::unit) {
                        Bytes p = prefix;
                        head(p, 0xdf, 1);
                        str(p, a.name);
                        const std::string at = path + "::" + std::string(a.name);
                        if constexpr (a.shape == Shape::newtype) {
                            probe<typename decltype(a.field)::Member, Depth - 1>(w, at, p);
                        } else if (w.opened.insert(typeid(A).name()).second) {
                            fields_of<A, Depth - 1>(w, at, p, a.shape == Shape::tuple);
                        }
                    }
                };
                (one(std::integral_constant<std::size_t, I>{}), ...);
            }
            (std::make_index_sequence<std::variant_size_v<V>>{});
        }
    }
}

}  // namespace probe_detail

// A state per list and string field reachable from T, each after `prefix` (what opens T's value: a root's
// other fields, say). Records met again further down are not opened twice.
template <class T>
std::vector<FieldProbe> field_probes(const std::vector<std::uint8_t>& prefix = {}) {
    std::vector<FieldProbe> out;
    probe_detail::Walk walk{out, {}};
    probe_detail::probe<T, 12>(walk, "", prefix);
    return out;
}

}  // namespace qx::sim::testing
