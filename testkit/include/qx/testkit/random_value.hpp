#pragma once

// Random values of any described type (see qx/codec/describe.hpp), for round trips of the codecs: integers
// over their whole range with the edges of every MessagePack form drawn often, both states of an optional,
// every variant of an enumeration, lists of bounded random length. Test code only.
//
//     qx::testkit::TestRng rng(7);
//     const auto share = qx::testkit::random_value<qx::sim::Share>(rng);

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "qx/codec/describe.hpp"
#include "qx/testkit/fixtures.hpp"

namespace qx::testkit {

struct RandomLimits {
    // Lists hold 0 to max_list elements.
    std::size_t max_list = 6;
    // Below this many nested lists, options and boxes, lists are empty and options absent, so that
    // recursive records end.
    std::size_t max_depth = 6;
};

template <class T>
void random_fill(T& v, TestRng& rng, const RandomLimits& limits = {}, std::size_t depth = 0);

template <class T>
T random_value(TestRng& rng, const RandomLimits& limits = {}) {
    T v{};
    random_fill(v, rng, limits);
    return v;
}

namespace random_detail {

// A value of integer type T: one time in two an edge (0, the extremes, or a MessagePack form boundary
// nearby), else uniform over T's range.
template <class T>
T random_integer(TestRng& rng) {
    using L = std::numeric_limits<T>;
    const std::uint64_t bits = rng.next();
    if (rng.below(2) == 0) return static_cast<T>(bits);
    static constexpr std::int64_t EDGES[] = {
        0,   1,    127,  128,    255,    256,          65535,        65536,         -1,           -32,
        -33, -128, -129, -32768, -32769, 4294967295LL, 4294967296LL, -2147483648LL, -2147483649LL};
    const std::size_t pick = rng.below(static_cast<std::uint32_t>(std::size(EDGES)) + 2);
    if (pick == std::size(EDGES)) return L::max();
    if (pick == std::size(EDGES) + 1) return L::min();
    const std::int64_t e = EDGES[pick];
    if constexpr (std::is_signed_v<T>) {
        if (e < static_cast<std::int64_t>(L::min()) || e > static_cast<std::int64_t>(L::max())) return T{0};
    } else {
        if (e < 0 || static_cast<std::uint64_t>(e) > static_cast<std::uint64_t>(L::max())) return L::max();
    }
    return static_cast<T>(e);
}

inline std::string random_text(TestRng& rng, std::size_t max_len) {
    static constexpr std::string_view PIECES[] = {
        "a", "Z", "0", " ", "\"", "\\", "\n", "ä", "ß", "€", "\xf0\x9f\x98\x80"};
    std::string s;
    const std::size_t n = rng.below(static_cast<std::uint32_t>(max_len) + 1);
    for (std::size_t i = 0; i < n; ++i)
        s += PIECES[rng.below(static_cast<std::uint32_t>(std::size(PIECES)))];
    return s;
}

}  // namespace random_detail

template <class T>
void random_fill(T& v, TestRng& rng, const RandomLimits& limits, std::size_t depth) {
    using namespace qx::codec;
    if constexpr (std::is_same_v<T, bool>) {
        v = rng.below(2) == 1;
    } else if constexpr (std::is_same_v<T, Usize>) {
        v = random_detail::random_integer<std::uint64_t>(rng);
    } else if constexpr (Integer<T>) {
        v = random_detail::random_integer<T>(rng);
    } else if constexpr (std::is_floating_point_v<T>) {
        // Finite values that compare equal after a round trip.
        v = static_cast<T>(static_cast<std::int32_t>(rng.next())) / T{64};
    } else if constexpr (std::is_same_v<T, std::string>) {
        v = random_detail::random_text(rng, 12);
    } else if constexpr (IsOptional<T>::value) {
        if (depth >= limits.max_depth || rng.below(2) == 0) {
            v.reset();
        } else {
            random_fill(v.emplace(), rng, limits, depth + 1);
        }
    } else if constexpr (IsUniquePtr<T>::value) {
        v = std::make_unique<typename T::element_type>();
        random_fill(*v, rng, limits, depth + 1);
    } else if constexpr (IsList<T>::value) {
        v.clear();
        const std::size_t n =
            depth >= limits.max_depth ? 0 : rng.below(static_cast<std::uint32_t>(limits.max_list) + 1);
        for (std::size_t i = 0; i < n; ++i) {
            typename T::value_type e{};
            random_fill(e, rng, limits, depth + 1);
            v.insert(v.end(), std::move(e));
        }
    } else if constexpr (IsStdArray<T>::value) {
        for (auto& e : v)
            random_fill(e, rng, limits, depth);
    } else if constexpr (IsTupleLike<T>::value) {
        std::apply([&](auto&... e) { (random_fill(e, rng, limits, depth), ...); }, v);
    } else if constexpr (Described<T>) {
        constexpr Shape shape = shape_of<T>;
        if constexpr (shape == Shape::record || shape == Shape::newtype || shape == Shape::tuple) {
            for_each_field(v,
                           [&](std::string_view, auto& member) { random_fill(member, rng, limits, depth); });
        } else if constexpr (shape == Shape::unit) {
            // Nothing to fill.
        } else {
            const std::size_t i = rng.below(static_cast<std::uint32_t>(variant_count<T>()));
            emplace_variant(v, i, [&](auto& alternative) {
                if constexpr (shape != Shape::names) random_fill(alternative, rng, limits, depth);
            });
        }
    } else {
        static_assert(sizeof(T) == 0, "random_fill: type not described");
    }
}

}  // namespace qx::testkit
