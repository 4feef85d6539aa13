// Draws the window icon, a 256 x 256 RGB PNG: a banner with a tower on a night-blue field inside a gold
// ring. Run once and commit its output (qx-game/data/icon.png); the build embeds the committed file.
//
//   qx_icon_generator OUT.png
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <spng.h>

namespace {

constexpr int SIDE = 256;

struct Rgb {
    float r, g, b;
};

Rgb mix(Rgb a, Rgb b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Coverage of a shape given by its signed distance (negative inside), one pixel of soft edge.
float cover(float distance) {
    return std::clamp(0.5f - distance, 0.0f, 1.0f);
}

float box(float x, float y, float x0, float y0, float x1, float y1) {
    const float dx = std::max(x0 - x, x - x1);
    const float dy = std::max(y0 - y, y - y1);
    return std::max(dx, dy);
}

Rgb pixel(float x, float y) {
    const Rgb night{18, 26, 58}, dusk{52, 70, 120}, gold{226, 180, 72}, stone{196, 190, 176},
        shadow{120, 112, 104}, red{186, 32, 36};
    const float cx = 128, cy = 128;
    const float r = std::hypot(x - cx, y - cy);
    Rgb c = mix(dusk, night, r / 128.0f);
    // The tower: a shaft with battlements and a gate.
    float tower = box(x, y, 92, 96, 164, 206);
    for (int i = 0; i < 4; ++i) {
        const float x0 = 88 + 22.0f * static_cast<float>(i);
        tower = std::min(tower, box(x, y, x0, 78, x0 + 14, 100));
    }
    // The gate: a door with a round top, cut out of the shaft.
    const float gate = std::min(box(x, y, 116, 164, 140, 206), std::hypot(x - 128, y - 164) - 12);
    const float wall = std::max(tower, -gate);
    c = mix(c, mix(stone, shadow, (x - 92) / 90.0f), cover(wall));
    // The banner on its pole.
    c = mix(c, shadow, cover(box(x, y, 127, 34, 131, 80)));
    const float flag = std::max(box(x, y, 131, 36, 172, 60), (x - 131) * 0.35f + std::abs(y - 48) - 16);
    c = mix(c, red, cover(flag));
    // The ring.
    c = mix(c, gold, cover(std::abs(r - 116) - 6));
    if (r > 122) c = mix(c, night, cover(122 - r));
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qx_icon_generator OUT.png\n");
        return 1;
    }
    std::vector<std::uint8_t> rgb(SIDE * SIDE * 3);
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x) {
            // Four samples a pixel smooth the edges.
            Rgb sum{0, 0, 0};
            for (int s = 0; s < 4; ++s) {
                const Rgb p = pixel(static_cast<float>(x) + 0.25f + 0.5f * static_cast<float>(s & 1),
                                    static_cast<float>(y) + 0.25f + 0.5f * static_cast<float>(s >> 1));
                sum = {sum.r + p.r / 4, sum.g + p.g / 4, sum.b + p.b / 4};
            }
            std::uint8_t* out = &rgb[static_cast<std::size_t>((y * SIDE + x) * 3)];
            out[0] = static_cast<std::uint8_t>(std::lround(std::clamp(sum.r, 0.0f, 255.0f)));
            out[1] = static_cast<std::uint8_t>(std::lround(std::clamp(sum.g, 0.0f, 255.0f)));
            out[2] = static_cast<std::uint8_t>(std::lround(std::clamp(sum.b, 0.0f, 255.0f)));
        }
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = SIDE;
    ihdr.height = SIDE;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(ctx.get(), &ihdr);
    if (int ret = spng_encode_image(ctx.get(), rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
        ret != 0) {
        std::fprintf(stderr, "cannot encode: %s\n", spng_strerror(ret));
        return 1;
    }
    std::size_t size = 0;
    int error = 0;
    std::unique_ptr<void, void (*)(void*)> png(spng_get_png_buffer(ctx.get(), &size, &error), &free);
    if (!png) {
        std::fprintf(stderr, "cannot encode: %s\n", spng_strerror(error));
        return 1;
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr || std::fwrite(png.get(), 1, size, file) != size || std::fclose(file) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
