#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qx/formats/reader.hpp"

namespace qx::formats {

// Why a raw DEFLATE stream could not be inflated.
enum class InflateError {
    Broken,    // not DEFLATE, damaged or cut short
    TooLarge,  // would produce more than the caller's limit
};

std::string_view to_string(InflateError e);

// Inflates one whole raw DEFLATE stream (no zlib or gzip header) into at most `limit` bytes; bytes after
// the stream's final block are ignored. The buffer grows with the output, so a large limit costs nothing
// until the stream really produces that much.
std::expected<std::vector<std::uint8_t>, InflateError> inflate_raw(Bytes input, std::size_t limit);

// The same for a stream whose output size the caller's container states: inflated once into a buffer of
// `stated` bytes (at most `limit`), with no regrowth and no copy. Output past `stated` is TooLarge.
std::expected<std::vector<std::uint8_t>, InflateError> inflate_raw(Bytes input, std::size_t stated,
                                                                   std::size_t limit);

// An allocator that leaves new elements of trivial types uninitialised: a buffer that an inflate fills needs
// no zeroes first, and the pages of an over-sized buffer that the stream never reaches are never touched.
template <class T>
struct NoInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = NoInitAllocator<U>;
    };
    NoInitAllocator() = default;
    template <class U>
    NoInitAllocator(const NoInitAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using InflatedBytes = std::vector<std::uint8_t, NoInitAllocator<std::uint8_t>>;

// The same for a stream whose container states no output size: one pass into a buffer of `estimate` bytes
// (at least 64 KiB, at most `limit`) that is neither zero-filled nor copied; only a stream that needs more
// is measured with inflated_size and then inflated again into a buffer of its size.
std::expected<InflatedBytes, InflateError> inflate_raw_estimated(Bytes input, std::size_t estimate,
                                                                 std::size_t limit);

// The size of a raw DEFLATE stream's whole output, found by inflating it through a small window that keeps
// nothing: TooLarge as soon as the output passes `limit`, whatever the stream goes on to produce.
std::expected<std::size_t, InflateError> inflated_size(Bytes input, std::size_t limit);

// The first bytes of a raw DEFLATE stream's output, at most `size` of them (fewer when the stream is
// shorter or breaks off); the rest of the stream is not inflated. For a glance at a container's head.
std::vector<std::uint8_t> inflate_raw_prefix(Bytes input, std::size_t size);

// Deflates a whole buffer as raw DEFLATE at `level` (0 stores, 1 fastest … 12 smallest; 6 is zlib's default).
std::vector<std::uint8_t> deflate_raw(Bytes input, int level = 6);

}  // namespace qx::formats

template <>
struct fmt::formatter<qx::formats::InflateError> : fmt::formatter<std::string_view> {
    auto format(qx::formats::InflateError e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(qx::formats::to_string(e), ctx);
    }
};
