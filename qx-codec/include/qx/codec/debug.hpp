/*
 * Turns a value into text by choosing a branch from its type at compile time. append_debug handles
 * plain values itself and passes described ones to debug_fields or debug_alternative, which call
 * back into it for each member, so nesting follows the value's own structure. Every step appends
 * to the same string, so output order is traversal order. Since a hash reads the text, a change to
 * spacing or punctuation here changes that hash too.
 */
#pragma once

// The debug text of a described value, generic over the same declarations as the codecs:
//   Pos { x: 3, y: 5 }    Computer(2)    Hidden    Some([1, 2])    None    "text"    {1, 2}    (1, true)
// Shown in diagnostics ("Befehl {}: {}") and read by the world's state hash; it never fails.

#include <iterator>
#include <string>
#include <type_traits>

#include <fmt/format.h>

#include "qx/codec/describe.hpp"
#include "qx/codec/text.hpp"

namespace qx::codec {

// Declared ahead because the helpers below call it; for members such as plain integers,
// argument-dependent lookup would not find a later definition.
template <class T>
void append_debug(std::string& out, const T& v);

namespace detail {

// Out of line, so that each field of each record adds a call instead of the appends themselves.
// debug_field_start: ", " before all but the first field, then "name: " when the fields are named.
void debug_field_start(std::string& out, bool& first, bool named, std::string_view name);
void debug_unsigned(std::string& out, std::uint64_t v);
void debug_signed(std::string& out, std::int64_t v);

// A descriptor without fields gives its name alone, with no brackets.
template <class T>
void debug_fields(std::string& out, const T& v, bool named) {
    constexpr auto d = describe_of<T>();
    out += d.name;
    if constexpr (d.size > 0) {
        out += named ? " { " : "(";
        bool first = true;
        // The comma fold runs left to right, which keeps declaration order and lets `first` work:
        // x = 3, y = 5 appends "x: ", "3", ", ", "y: ", "5".
        std::apply(
            [&](const auto&... f) {
                ((debug_field_start(out, first, named, f.name), append_debug(out, f.get(v))), ...);
            },
            d.fields);
        out += named ? " }" : ")";
    }
}

// A newtype's descriptor holds a single `field` and a unit's none, so neither can go through
// debug_fields, which needs `size` and `fields`.
template <class A>
void debug_alternative(std::string& out, const A& a) {
    constexpr auto d = describe_of<A>();
    if constexpr (d.shape == Shape::unit) {
        out += d.name;
    } else if constexpr (d.shape == Shape::newtype) {
        out += d.name;
        out += '(';
        append_debug(out, d.field.get(a));
        out += ')';
    } else {
        debug_fields(out, a, d.shape == Shape::record);
    }
}

}  // namespace detail

template <class T>
void append_debug(std::string& out, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        out += v ? "true" : "false";
    } else if constexpr (std::is_same_v<T, Usize>) {
        detail::debug_unsigned(out, v.value);
    } else if constexpr (Integer<T>) {
        // Both helpers take 64-bit integers, so a std::uint8_t of 65 arrives as a number, not as a
        // character.
        if constexpr (std::is_signed_v<T>) {
            detail::debug_signed(out, v);
        } else {
            detail::debug_unsigned(out, v);
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        out += show_float(static_cast<double>(v));
    } else if constexpr (std::is_same_v<T, std::string>) {
        out += show_string(v);
    } else if constexpr (IsOptional<T>::value) {
        if (v) {
            out += "Some(";
            append_debug(out, *v);
            out += ')';
        } else {
            out += "None";
        }
    } else if constexpr (IsUniquePtr<T>::value) {
        // Unlike an optional, a filled pointer adds no "Some(...)" around its value.
        if (v) {
            append_debug(out, *v);
        } else {
            out += "None";
        }
    } else if constexpr (IsList<T>::value || IsStdArray<T>::value) {
        out += IsSet<T>::value ? '{' : '[';
        bool first = true;
        for (const auto& e : v) {
            if (!first) out += ", ";
            first = false;
            // The cast makes T the declared element type even where iteration yields a proxy, as
            // std::vector<bool> may.
            append_debug(out, static_cast<const typename T::value_type&>(e));
        }
        out += IsSet<T>::value ? '}' : ']';
    } else if constexpr (IsTupleLike<T>::value) {
        out += '(';
        bool first = true;
        std::apply(
            [&](const auto&... e) {
                ((detail::debug_field_start(out, first, false, {}), append_debug(out, e)), ...);
            },
            v);
        out += ')';
    } else if constexpr (Described<T>) {
        constexpr auto d = describe_of<T>();
        if constexpr (d.shape == Shape::record) {
            detail::debug_fields(out, v, true);
        } else if constexpr (d.shape == Shape::tuple) {
            detail::debug_fields(out, v, false);
        } else if constexpr (d.shape == Shape::newtype || d.shape == Shape::unit) {
            // A newtype keeps its name here even outside an enumeration, where the compact form
            // reads only the inner value.
            detail::debug_alternative(out, v);
        } else if constexpr (d.shape == Shape::names) {
            // The value is the index, so enumerators must run from 0 in the order of the names:
            // Amount::Medium is 1 and gives "Medium".
            out += d.names[static_cast<std::size_t>(v)];
        } else {
            // Only the held alternative's name is written, never the enumeration's: "Computer(2)"
            // without "SlotKind".
            visit_variant(v, [&](const auto& a) { detail::debug_alternative(out, a); });
        }
    } else {
        static_assert(sizeof(T) == 0, "type has no debug text: describe it");
    }
}

template <class T>
std::string debug_text(const T& v) {
    std::string out;
    append_debug(out, v);
    return out;
}

}  // namespace qx::codec
