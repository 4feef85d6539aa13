/*
 * Turns a value into text by choosing a form for its type at compile time and appending to one
 * string. `text` starts the string and `write` picks the branch; containers, optionals and
 * described types call `write` again for their parts, down to numbers, strings and names. Since
 * the state hash reads the result, a change of a separator, bracket or name here changes the hash
 * of equal states.
 */
#pragma once

// The structural debug text of described values, on one line: `Pos { x: 3, y: 4 }`, `Stack(17)`,
// `Some(Pos { x: 1, y: 2 })`, `[(0, 0), (3, 8)]`. Commands are shown in it, and the state hash reads it.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qx/codec/describe.hpp"

namespace qx::sim::debug {

// Declared ahead of the helpers because they call it for element types such as integers, for which
// argument-dependent lookup would find nothing.
template <class T>
void write(std::string& out, const T& value);

namespace detail {

template <class List>
void write_list(std::string& out, const List& list, char open, char close) {
    out += open;
    bool first = true;
    for (const auto& e : list) {
        // The separator goes before each element but the first, so 3 and 8 give `[3, 8]` and an
        // empty list gives `[]`.
        if (!first) out += ", ";
        first = false;
        write(out, e);
    }
    out += close;
}

template <class Tuple>
void write_tuple(std::string& out, const Tuple& t) {
    out += '(';
    // The comma fold runs from left to right, which keeps the elements in order and lets `first`
    // change between them.
    std::apply(
        [&](const auto&... e) {
            bool first = true;
            ((out += first ? "" : ", ", first = false, write(out, e)), ...);
        },
        t);
    out += ')';
}

// The fields of a record, newtype or tuple descriptor in declaration order.
template <class T>
constexpr auto fields_of() {
    constexpr auto d = codec::describe_of<T>();
    if constexpr (d.shape == codec::Shape::newtype) {
        // A newtype descriptor has a single `field`; wrapped in a tuple of one, it goes through
        // the same std::apply as the fields of a tuple descriptor.
        return std::make_tuple(d.field);
    } else {
        return d.fields;
    }
}

template <class T>
void write_described(std::string& out, const T& value) {
    constexpr auto d = codec::describe_of<T>();
    if constexpr (d.shape == codec::Shape::names) {
        out += codec::variant_name<T>(codec::variant_index(value));
    } else if constexpr (d.shape == codec::Shape::enumeration) {
        // Only the alternative is written, so its own description must supply the name that tells
        // it from the others.
        codec::visit_variant(value, [&](const auto& alt) { write(out, alt); });
    } else if constexpr (d.shape == codec::Shape::unit) {
        out += d.name;
    } else if constexpr (d.shape == codec::Shape::record) {
        out += d.name;
        // A record without fields prints its bare name: the crowd state reads `Crowd`, with no
        // braces.
        if constexpr (d.size > 0) {
            out += " { ";
            bool first = true;
            std::apply(
                [&](const auto&... f) {
                    ((out += first ? "" : ", ", first = false, out += f.name, out += ": ",
                      write(out, f.get(value))),
                     ...);
                },
                d.fields);
            out += " }";
        }
    } else {
        // newtype or tuple: the name and the values in parentheses
        out += d.name;
        out += '(';
        bool first = true;
        std::apply(
            [&](const auto&... f) {
                ((out += first ? "" : ", ", first = false, write(out, f.get(value))), ...);
            },
            fields_of<T>());
        out += ')';
    }
}

}  // namespace detail

template <class T>
void write(std::string& out, const T& value) {
    // Tested before the integers because bool is an integral type too.
    if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (codec::Integer<T>) {
        // Widened to 64 bits of the same signedness, so that an 8-bit 65 prints as `65` and not as
        // a letter.
        if constexpr (std::is_signed_v<T>)
            fmt::format_to(std::back_inserter(out), "{}", static_cast<std::int64_t>(value));
        else
            fmt::format_to(std::back_inserter(out), "{}", static_cast<std::uint64_t>(value));
    } else if constexpr (std::is_same_v<T, std::string>) {
        // The debug format quotes and escapes the string, so a line break inside it becomes `\n`
        // and the text stays on one line.
        fmt::format_to(std::back_inserter(out), "{:?}", value);
    } else if constexpr (codec::IsOptional<T>::value) {
        if (value) {
            out += "Some(";
            write(out, *value);
            out += ')';
        } else {
            out += "None";
        }
    } else if constexpr (codec::IsUniquePtr<T>::value) {
        // The pointee is written without `Some(...)`, unlike an optional; only a null pointer
        // shows as `None`.
        if (value)
            write(out, *value);
        else
            out += "None";
    } else if constexpr (codec::IsSet<T>::value) {
        detail::write_list(out, value, '{', '}');
    } else if constexpr (codec::IsList<T>::value || codec::IsStdArray<T>::value) {
        // std::array also has the tuple interface, so it must be caught before the tuple branch:
        // three zero bytes print `[0, 0, 0]`, not `(0, 0, 0)`.
        detail::write_list(out, value, '[', ']');
    } else if constexpr (codec::IsTupleLike<T>::value) {
        detail::write_tuple(out, value);
    } else {
        // A type that no branch knows stops the build here with a readable message.
        static_assert(codec::Described<T>, "type has no debug text: describe it");
        detail::write_described(out, value);
    }
}

template <class T>
std::string text(const T& value) {
    std::string out;
    write(out, value);
    return out;
}

}  // namespace qx::sim::debug
