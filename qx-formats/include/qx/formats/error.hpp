#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <system_error>
#include <variant>

#include <fmt/format.h>

namespace qx::formats {

// The one error of every classic-format reader.
struct Error {
    struct Eof {
        std::size_t offset;  // where the failing read started
        std::size_t need;    // bytes it needed there
        std::size_t len;     // length of the whole buffer being read
        bool operator==(const Eof&) const = default;
    };
    struct BadMagic {
        std::uint32_t expected;
        std::uint32_t found;
        bool operator==(const BadMagic&) const = default;
    };
    struct Invalid {
        std::string text;
        bool operator==(const Invalid&) const = default;
    };
    struct Decompress {
        std::string text;
        bool operator==(const Decompress&) const = default;
    };
    // Transparent wrapper of an operating-system error: shown exactly as the wrapped error.
    struct Io {
        std::error_code code;
        bool operator==(const Io&) const = default;
    };

    using Kind = std::variant<Eof, BadMagic, Invalid, Decompress, Io>;
    Kind kind;

    static Error eof(std::size_t offset, std::size_t need, std::size_t len) { return {Eof{offset, need, len}}; }
    static Error bad_magic(std::uint32_t expected, std::uint32_t found) { return {BadMagic{expected, found}}; }
    static Error invalid(std::string text) { return {Invalid{std::move(text)}}; }
    static Error decompress(std::string text) { return {Decompress{std::move(text)}}; }
    static Error io(std::error_code code) { return {Io{code}}; }

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(kind);
    }
    template <class T>
    const T* get() const {
        return std::get_if<T>(&kind);
    }

    // The fixed display text.
    std::string to_string() const;
    // The debug form: the variant and its fields by name, or the one field as a tuple.
    std::string debug() const;

    bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }

}  // namespace qx::formats

template <>
struct fmt::formatter<qx::formats::Error> : fmt::formatter<std::string_view> {
    auto format(const qx::formats::Error& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
    }
};
