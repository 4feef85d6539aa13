#pragma once

// Helpers of the byte readers: little-endian values at checked places, signature search, and the one way a
// reader passes a failed step up.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>

#include "qx/formats/reader.hpp"

namespace qx::formats {

// Little-endian values at a place the caller has already checked to lie inside its buffer.
constexpr std::uint16_t load_u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
constexpr std::uint32_t load_u32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
constexpr std::uint16_t load_u16(Bytes b, std::size_t at) {
    return load_u16(b.data() + at);
}
constexpr std::uint32_t load_u32(Bytes b, std::size_t at) {
    return load_u32(b.data() + at);
}

// Where `needle` first occurs in `hay` (Boyer-Moore-Horspool), or none.
std::optional<std::size_t> find_bytes(Bytes hay, Bytes needle);

}  // namespace qx::formats

// A failed step's error becomes the enclosing function's own (any std::expected whose error converts).
// QX_READ binds `var` to the value of a successful `expr`; QX_TRY only checks it.
#define QX_READ(var, expr)                                            \
    auto var##_r = (expr);                                            \
    if (!var##_r) return std::unexpected(std::move(var##_r.error())); \
    auto var = *std::move(var##_r)
#define QX_TRY(expr) \
    if (auto qx_try_ = (expr); !qx_try_) return std::unexpected(std::move(qx_try_.error()))
