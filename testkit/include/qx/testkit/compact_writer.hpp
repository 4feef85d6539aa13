#pragma once

// Writer of the compact positional encoding, generic over the record declarations (see
// qx/codec/describe.hpp): the exact inverse of qx::codec::compact's reader. The program never writes this
// form; tests use it for golden inputs and fixtures of older saves. Test code only.
//
//     const std::vector<std::uint8_t> bytes = qx::testkit::to_compact(route);
//
// u8/i8 one raw byte; bool 0 or 1; u16, u32, u64 and counts as LEB128 varints (at most 3, 5 and 10 bytes);
// i16..i64 zigzag first; f64 8 bytes little-endian; strings and lists a count then the contents (byte lists
// raw); optionals a tag byte; enumerations the variant index as a u32 varint, then the payload; tuples and
// fixed arrays their items. A type with a compact::Adapter that can write is written by it.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "qx/codec/compact.hpp"
#include "qx/codec/describe.hpp"

namespace qx::testkit {

class CompactWriter {
  public:
    std::vector<std::uint8_t> bytes;

    void byte(std::uint8_t b) { bytes.push_back(b); }

    void varint(std::uint64_t v) {
        while (v >= 0x80) {
            bytes.push_back(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        bytes.push_back(static_cast<std::uint8_t>(v));
    }

    template <class S>
    void zigzag(S v) {
        using U = std::make_unsigned_t<S>;
        const U u = static_cast<U>(v);
        varint(static_cast<U>(static_cast<U>(u << 1) ^ static_cast<U>(v < 0 ? ~U{0} : U{0})));
    }

    void f64(double v) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        for (int k = 0; k < 8; ++k)
            bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
    }

    template <class T>
    void value(const T& v);
};

template <class T>
void CompactWriter::value(const T& v) {
    using namespace qx::codec;
    if constexpr (std::is_same_v<T, bool>) {
        byte(v ? 1 : 0);
    } else if constexpr (std::is_same_v<T, Usize>) {
        varint(v.value);
    } else if constexpr (Integer<T>) {
        if constexpr (sizeof(T) == 1) {
            byte(static_cast<std::uint8_t>(v));
        } else if constexpr (std::is_signed_v<T>) {
            zigzag(v);
        } else {
            varint(v);
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        static_assert(std::is_same_v<T, double>, "the binary forms know 64-bit floats only");
        f64(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        varint(v.size());
        bytes.insert(bytes.end(), v.begin(), v.end());
    } else if constexpr (IsOptional<T>::value) {
        byte(v ? 1 : 0);
        if (v) value(*v);
    } else if constexpr (IsUniquePtr<T>::value) {
        // A missing box is written as a default value: the reader always builds one.
        if (v) {
            value(*v);
        } else {
            value(typename T::element_type{});
        }
    } else if constexpr (IsList<T>::value) {
        varint(v.size());
        for (const auto& e : v)
            value(static_cast<const typename T::value_type&>(e));
    } else if constexpr (IsStdArray<T>::value) {
        for (const auto& e : v)
            value(e);
    } else if constexpr (IsTupleLike<T>::value) {
        std::apply([&](const auto&... e) { (value(e), ...); }, v);
    } else if constexpr (requires { compact::Adapter<T>::write(*this, v); }) {
        compact::Adapter<T>::write(*this, v);
    } else if constexpr (Described<T>) {
        constexpr Shape shape = shape_of<T>;
        if constexpr (shape == Shape::record || shape == Shape::newtype || shape == Shape::tuple) {
            for_each_field(v, [&](std::string_view, const auto& member) { value(member); });
        } else if constexpr (shape == Shape::unit) {
            // Nothing but its place.
        } else {
            varint(variant_index(v));
            if constexpr (shape == Shape::enumeration) {
                visit_variant(v, [&](const auto& alternative) { value(alternative); });
            }
        }
    } else {
        static_assert(sizeof(T) == 0, "CompactWriter: type not described");
    }
}

template <class T>
std::vector<std::uint8_t> to_compact(const T& v) {
    CompactWriter w;
    w.value(v);
    return std::move(w.bytes);
}

}  // namespace qx::testkit
