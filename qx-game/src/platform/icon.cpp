#include "qx/game/platform/icon.hpp"

#include <cstddef>
#include <memory>

#include <spng.h>

namespace qx::game::platform {

namespace embedded {
extern const unsigned char window_icon_png[];
extern const std::size_t window_icon_png_size;
}  // namespace embedded

namespace {
// An icon has no business being larger; the cap also bounds what a bad header can make us allocate.
constexpr std::uint32_t MAX_SIDE = 1024;
}  // namespace

std::optional<Icon> decode_icon(std::span<const std::uint8_t> png) {
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), &spng_ctx_free);
    if (!ctx) return std::nullopt;
    spng_set_image_limits(ctx.get(), MAX_SIDE, MAX_SIDE);
    spng_set_chunk_limits(ctx.get(), 1u << 20, 1u << 22);
    if (spng_set_png_buffer(ctx.get(), png.data(), png.size()) != 0) return std::nullopt;
    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return std::nullopt;
    if (ihdr.bit_depth != 8) return std::nullopt;
    if (ihdr.color_type != SPNG_COLOR_TYPE_TRUECOLOR && ihdr.color_type != SPNG_COLOR_TYPE_TRUECOLOR_ALPHA)
        return std::nullopt;
    // Decoding RGB as RGBA8 fills in alpha 255; RGBA comes through unchanged.
    std::size_t size = 0;
    if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) return std::nullopt;
    if (size != std::size_t{ihdr.width} * ihdr.height * 4) return std::nullopt;
    Icon icon{ihdr.width, ihdr.height, std::vector<std::uint8_t>(size)};
    if (spng_decode_image(ctx.get(), icon.rgba.data(), size, SPNG_FMT_RGBA8, 0) != 0) return std::nullopt;
    return icon;
}

std::optional<Icon> window_icon() {
    return decode_icon({embedded::window_icon_png, embedded::window_icon_png_size});
}

}  // namespace qx::game::platform
