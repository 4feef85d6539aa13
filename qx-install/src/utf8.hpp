/*
 * Checks in one forward pass, without allocating, whether a byte string is well-formed UTF-8; an
 * empty string counts as well-formed.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qx::install {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
inline bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1Fu;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0Fu;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07u;
        } else {
            return false;
        }
        // The last continuation byte sits at i + n, so that index must lie inside the string: E2
        // 82 alone gives n = 2 with size 2, and 2 >= 2 refuses it.
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3Fu);
        }
        const std::uint32_t min[] = {0, 0x80, 0x800, 0x10000};
        // C0 80 decodes to 0, below min[1] = 0x80, so it fails as overlong.
        if (cp < min[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

}  // namespace qx::install
