/*
 * Decodes a PNG file with libspng into 8-bit RGBA so that tests can look at single pixels. The
 * header fields describe the file as stored, not the decoded bytes. A file that cannot be opened
 * or decoded gives an empty optional.
 */
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include <spng.h>

// Reads a PNG back as RGBA 8 for probing.
namespace qx::game::test {

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t color_type = 0;
    std::uint8_t bit_depth = 0;
    std::uint8_t interlace = 0;
    std::vector<std::uint8_t> rgba;

    std::array<std::uint8_t, 4> at(std::uint32_t x, std::uint32_t y) const {
        // Rows follow each other without padding, four bytes a pixel: at width 320, pixel 160,100
        // starts at (100 * 320 + 160) * 4 = 128640. The caller keeps x and y inside the picture.
        const std::size_t i = (std::size_t{y} * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

inline std::optional<Picture> read_png(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    spng_ctx* ctx = spng_ctx_new(0);
    Picture p;
    spng_ihdr ihdr{};
    std::size_t size = 0;
    bool ok = spng_set_png_buffer(ctx, bytes.data(), bytes.size()) == 0 && spng_get_ihdr(ctx, &ihdr) == 0 &&
              spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
    if (ok) {
        p.width = ihdr.width;
        p.height = ihdr.height;
        p.color_type = ihdr.color_type;
        p.bit_depth = ihdr.bit_depth;
        p.interlace = ihdr.interlace_method;
        p.rgba.resize(size);
        ok = spng_decode_image(ctx, p.rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0;
    }
    // Reached on success and failure alike, so the context is freed before either return.
    spng_ctx_free(ctx);
    if (!ok) return std::nullopt;
    return p;
}

// Each channel within ±2.
inline bool near(std::array<std::uint8_t, 4> got, std::array<std::uint8_t, 4> want) {
    // The sums are computed as int, so 254 + 2 does not wrap.
    for (int i = 0; i < 4; ++i)
        if (got[i] + 2 < want[i] || want[i] + 2 < got[i]) return false;
    return true;
}

}  // namespace qx::game::test
