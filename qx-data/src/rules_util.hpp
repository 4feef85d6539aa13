#pragma once

// Helpers of the rule compilation (not part of the component's public interface).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qx/data/game_data.hpp"
#include "qx/formats/names.hpp"

namespace qx::data::rules::util {

// Position of the first entry equal to the name, byte for byte.
inline std::optional<std::size_t> find(std::span<const std::string> list, std::string_view name) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == name) return i;
    }
    return std::nullopt;
}

// The kind of a name stored in T; a name that is missing, or whose position does not fit T, has none.
template <class T>
std::optional<T> kind(std::span<const std::string> list, std::string_view name) {
    const auto i = find(list, name);
    if (!i || *i > std::numeric_limits<T>::max()) return std::nullopt;
    return static_cast<T>(*i);
}

inline std::optional<std::uint8_t> kind8(std::span<const std::string> list, std::string_view name) {
    return kind<std::uint8_t>(list, name);
}
inline std::optional<std::uint16_t> kind16(std::span<const std::string> list, std::string_view name) {
    return kind<std::uint16_t>(list, name);
}
// The kind, 0 when missing.
inline std::uint8_t kind_or0(std::span<const std::string> list, std::string_view name) {
    return kind8(list, name).value_or(0);
}

template <class T>
T clamp(std::int64_t v, std::int64_t lo, std::int64_t hi) {
    return static_cast<T>(std::clamp(v, lo, hi));
}

// The value clamped to the whole range of T.
template <class T>
T clamp_to(std::int64_t v) {
    return clamp<T>(v, static_cast<std::int64_t>(std::numeric_limits<T>::min()),
                    static_cast<std::int64_t>(std::numeric_limits<T>::max()));
}

// An optional "+" then decimal digits, at most 255.
inline std::optional<std::uint8_t> parse_u8(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
        if (v > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(v);
}

// An optional "+" then decimal digits, within 32 bits.
inline std::optional<std::uint32_t> parse_u32(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

inline Race race_of(std::uint8_t race) {
    return static_cast<Race>(race);
}

}  // namespace qx::data::rules::util
