/*
 * Small tools for the intro tests: one folds a flat float list into a 64-bit hash to pin against
 * golden values, the other reads one vertex's floats by name. Both only look at the caller's
 * storage, which must outlive a view.
 */
#pragma once

#include <bit>
#include <cstdint>
#include <span>

#include "qx/front/intro.hpp"

namespace qx::front::test {

// FNV-1a 64 over the floats' bits, as the GPU receives them.
inline std::uint64_t fnv(std::span<const float> values) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const float v : values) {
        const auto bits = std::bit_cast<std::uint32_t>(v);
        // Low byte first by shifting, so the host's byte order cannot change a golden hash.
        for (int b = 0; b < 4; ++b) {
            h ^= (bits >> (8 * b)) & 0xFFu;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

// Vertex n of a flat list.
struct VertexView {
    std::span<const float> f;
    float x() const { return f[0]; }
    float y() const { return f[1]; }
    float u() const { return f[2]; }
    float v() const { return f[3]; }
    float r() const { return f[4]; }
    float g() const { return f[5]; }
    float b() const { return f[6]; }
    float a() const { return f[7]; }
    float mode() const { return f[8]; }
};
inline VertexView vertex(std::span<const float> vertices, std::size_t n) {
    return {vertices.subspan(n * intro::VERTEX_FLOATS, intro::VERTEX_FLOATS)};
}

}  // namespace qx::front::test
