#pragma once

// What the fuzz targets share: the input as a span, and inputs made of several files. The seed generator
// writes several files as one input in the same form.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qx::fuzz {

using Bytes = std::span<const std::uint8_t>;

inline std::string_view text(Bytes b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// `n` parts: every part but the last behind a little-endian u32 length (cut to what is left); the last takes
// the rest. Missing parts are empty.
inline std::vector<Bytes> parts(Bytes in, std::size_t n) {
    std::vector<Bytes> out;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        std::size_t len = 0;
        if (in.size() >= 4) {
            len = std::size_t{in[0]} | std::size_t{in[1]} << 8 | std::size_t{in[2]} << 16 |
                  std::size_t{in[3]} << 24;
            in = in.subspan(4);
        } else {
            in = {};
        }
        len = len < in.size() ? len : in.size();
        out.push_back(in.first(len));
        in = in.subspan(len);
    }
    out.push_back(in);
    return out;
}

// The inverse of `parts`.
inline std::vector<std::uint8_t> join(std::span<const std::vector<std::uint8_t>> files) {
    std::vector<std::uint8_t> out;
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (k + 1 < files.size()) {
            const auto len = static_cast<std::uint32_t>(files[k].size());
            for (int s = 0; s < 32; s += 8)
                out.push_back(static_cast<std::uint8_t>(len >> s));
        }
        out.insert(out.end(), files[k].begin(), files[k].end());
    }
    return out;
}

}  // namespace qx::fuzz

#define QX_FUZZ_TARGET(in)                                                              \
    static void qx_fuzz_one(qx::fuzz::Bytes in);                                        \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
        qx_fuzz_one(qx::fuzz::Bytes(data, size));                                       \
        return 0;                                                                       \
    }                                                                                   \
    static void qx_fuzz_one(qx::fuzz::Bytes in)
