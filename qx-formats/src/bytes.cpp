/*
 * Looks for a byte string in a buffer and gives the offset of its first occurrence, or none.
 */
#include "qx/formats/bytes.hpp"

#include <algorithm>
#include <functional>

namespace qx::formats {

std::optional<std::size_t> find_bytes(Bytes hay, Bytes needle) {
    const auto found =
        std::search(hay.begin(), hay.end(), std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
    // An empty needle is found at 0, except in an empty hay.
    if (found == hay.end()) return std::nullopt;
    return static_cast<std::size_t>(found - hay.begin());
}

}  // namespace qx::formats
