#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>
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

// Deflates a whole buffer as raw DEFLATE at `level` (0 stores, 1 fastest … 12 smallest; 6 is zlib's default).
std::vector<std::uint8_t> deflate_raw(Bytes input, int level = 6);

}  // namespace qx::formats

template <>
struct fmt::formatter<qx::formats::InflateError> : fmt::formatter<std::string_view> {
    auto format(qx::formats::InflateError e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(qx::formats::to_string(e), ctx);
    }
};
