/*
 * Paints two synthetic pictures and turns RGB pixels into JPEG data with TurboJPEG. Each scene
 * function lays shapes on a half-size Canvas from back to front: a shape is a signed distance plus
 * a colour function, and its coverage mixes the new colour over what is already there, so the
 * order of the calls decides what hides what. Canvas::finish then enlarges the result to 8-bit RGB
 * and jpeg_rgb compresses it. Noise and grain come from fixed seeds, not from a clock or random
 * device. The encoded pair is built on first use and kept for later calls.
 */
#include "qx/testkit/photo_writer.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

namespace qx::testkit {

namespace {

// Channels use the 0..255 scale but stay unclamped floats while painting; Canvas::finish clamps
// them and drops the fraction.
struct Colour {
    float r, g, b;
};

Colour mix(Colour a, Colour b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

float clamp01(float x) {
    return std::clamp(x, 0.0f, 1.0f);
}

// Coverage of a shape whose signed distance (negative inside) is d pixels: a soft one-pixel edge.
float inside(float d) {
    // A distance of -0.5 or less gives 1, exactly on the outline gives 0.5, and 0.5 or more gives
    // 0.
    return clamp01(0.5f - d);
}

// Exact for a circle, where it reduces to the distance from the centre minus the radius. For a
// stretched ellipse it is too small along the longer axis: with radii 20 and 4, a point 10 pixels
// beyond the right end gives (1.5 - 1) * 4 = 2. The sign is still right, but the soft edge gets
// wider there.
float ellipse(float x, float y, float cx, float cy, float rx, float ry) {
    const float dx = (x - cx) / rx, dy = (y - cy) / ry;
    return (std::sqrt(dx * dx + dy * dy) - 1.0f) * std::min(rx, ry);
}

// The largest of the four side distances wins, so the result is negative only when the point is
// inside all four sides. Beyond a corner this is less than the true distance, which keeps corners
// square instead of rounding them.
float box(float x, float y, float x0, float y0, float x1, float y1) {
    return std::max(std::max(x0 - x, x - x1), std::max(y0 - y, y - y1));
}

// Value noise in 0..1 on a lattice of `cell` pixels.
float lattice(int x, int y, std::uint32_t seed) {
    // Unsigned arithmetic wraps by definition, and negative lattice coordinates convert modulo
    // 2^32, so every lattice point has a valid hash.
    std::uint32_t h =
        static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u + seed;
    h = (h ^ (h >> 13)) * 1274126177u;
    // Sixteen bits divided by 65535 make both 0 and 1 reachable.
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}
float noise(float x, float y, float cell, std::uint32_t seed) {
    const float fx = x / cell, fy = y / cell;
    // floor, not a plain cast, because a cast rounds towards zero and would fold the cells on
    // either side of zero into one.
    const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
    const float ux = fx - static_cast<float>(ix), uy = fy - static_cast<float>(iy);
    // Smoothstep weights have zero slope at both ends, so neighbouring cells join without visible
    // creases. A quarter of the way across, the weight is 0.0625 * 2.5, about 0.156.
    const float sx = ux * ux * (3 - 2 * ux), sy = uy * uy * (3 - 2 * uy);
    const float a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed);
    const float c = lattice(ix, iy + 1, seed), d = lattice(ix + 1, iy + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Painted at half the picture's resolution in the picture's own coordinates, then enlarged: the soft look
// of an old print, at a quarter of the work (the test kit is built with the sanitizers).
struct Box {
    // The defaults reach far past any canvas, so a call without a box paints everything; paint
    // cuts the box to the canvas.
    float x0 = -1e9f, y0 = -1e9f, x1 = 1e9f, y1 = 1e9f;
};

class Canvas {
  public:
    static constexpr std::uint32_t STEP = 2;

    // The canvas sizes are declared before px_, and px_ needs them for its own size, so keep the
    // member order. Odd sizes round down: width 5 gives 2 canvas columns. A side of 1 would leave
    // no canvas pixel for finish to read.
    Canvas(std::uint32_t width, std::uint32_t height)
        : w_(width), h_(height), cw_(width / STEP), ch_(height / STEP), px_(std::size_t{cw_} * ch_) {}

    // Paints the pixels inside the box with `colour_at(x, y, current)`.
    template <class F>
    void paint(F&& colour_at, Box box = {}) {
        // Box edges are in picture pixels and are padded when converted, so rounding can't cut off
        // a soft edge. A box from 100 to 200 covers canvas columns 49 up to, but not including,
        // 102. Clamping at 0 comes before the cast because converting a negative float to unsigned
        // is undefined.
        const auto first = [](float v) { return static_cast<std::uint32_t>(std::max(0.0f, v / STEP - 1)); };
        const std::uint32_t y_end =
            std::min(ch_, static_cast<std::uint32_t>(std::max(0.0f, box.y1 / STEP + 2)));
        const std::uint32_t x_end =
            std::min(cw_, static_cast<std::uint32_t>(std::max(0.0f, box.x1 / STEP + 2)));
        for (std::uint32_t y = first(box.y0); y < y_end; ++y)
            for (std::uint32_t x = first(box.x0); x < x_end; ++x) {
                Colour& c = px_[std::size_t{y} * cw_ + x];
                // The callback gets the centre of the canvas pixel in picture coordinates: canvas
                // column 0 is sampled at x = 1, column 1 at x = 3.
                c = colour_at((static_cast<float>(x) + 0.5f) * STEP, (static_cast<float>(y) + 0.5f) * STEP,
                              c);
            }
    }
    // A shape given by its signed distance, in one colour or a colour per point, within its box.
    template <class D, class C>
    void shape(D&& distance, C&& colour, Box box = {}) {
        paint(
            [&](float x, float y, Colour now) {
                // Distances arrive in picture pixels; dividing by STEP makes the soft edge one
                // canvas pixel wide, which is two picture pixels.
                const float cover = inside(distance(x, y) / static_cast<float>(STEP));
                // The colour function runs only where the shape has coverage, so costly noise
                // colours are skipped elsewhere in the box.
                return cover > 0 ? mix(now, colour(x, y), cover) : now;
            },
            box);
    }

    // Enlarged to the full size (the intro shows a photograph at well under half its size), with grain and
    // a darker rim as on an old print, as 8-bit RGB.
    ByteVec finish(std::uint32_t seed) const {
        ByteVec rgb(std::size_t{w_} * h_ * 3);
        // One generator runs through all rows in order, so changing the loop order or the steps
        // per pixel changes the grain of the whole picture.
        std::uint32_t grain_state = seed;
        for (std::uint32_t y = 0; y < h_; ++y) {
            const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(h_) - 0.5f;
            // Each canvas pixel fills a 2 by 2 block. With an odd size the last row or column has
            // no canvas pixel of its own, and min repeats the one before it.
            const Colour* row = &px_[std::size_t{std::min(y / STEP, ch_ - 1)} * cw_];
            std::uint8_t* out = &rgb[std::size_t{y} * w_ * 3];
            for (std::uint32_t x = 0; x < w_; ++x) {
                const Colour c = row[std::min(x / STEP, cw_ - 1)];
                const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(w_) - 0.5f;
                // u and v run from -0.5 to 0.5. In a corner the sum is 0.55 + 0.5 = 1.05, clamped
                // to 1, and the rim factor falls to 0.45; halfway down a side q is 0.55 and the
                // factor is still about 0.83.
                const float q = clamp01(u * u * 2.2f + v * v * 2.0f);
                const float rim = 1.0f - 0.55f * q * q;
                grain_state = grain_state * 1664525u + 1013904223u;
                // Takes the top byte, as the low bits of such a generator repeat after short
                // periods. It maps to -7..7 and is added equally to all three channels, so the
                // grain changes brightness and not hue.
                const float grain = static_cast<float>(grain_state >> 24) / 255.0f * 14.0f - 7.0f;
                // Clamping has to come before the cast: grain can push a dark channel below 0 or a
                // bright one above 255, and converting such a float to a byte is undefined.
                out[3 * x] = static_cast<std::uint8_t>(std::clamp(c.r * rim + grain, 0.0f, 255.0f));
                out[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(c.g * rim + grain, 0.0f, 255.0f));
                out[3 * x + 2] = static_cast<std::uint8_t>(std::clamp(c.b * rim + grain, 0.0f, 255.0f));
            }
        }
        return rgb;
    }

    float w() const { return static_cast<float>(w_); }
    float h() const { return static_cast<float>(h_); }

  private:
    std::uint32_t w_, h_, cw_, ch_;
    std::vector<Colour> px_;
};

// The box around a centre with half extents, and a margin for soft edges.
Box around(float cx, float cy, float rx, float ry) {
    return {cx - rx - 4, cy - ry - 4, cx + rx + 4, cy + ry + 4};
}

template <class C>
auto flat(C colour) {
    // Captures the colour by value, because the returned function outlives the parameter.
    return [colour](float, float) { return colour; };
}

// A village below a wooded hill: sky with clouds, a far ridge, the forest's edge, a meadow with a path, a
// house with a pitched roof, and a large tree in front.
ByteVec village() {
    Canvas c(INTRO_PHOTO_W, INTRO_PHOTO_H);
    const float W = c.w(), H = c.h();
    const float horizon = 0.52f * H;
    c.paint([&](float x, float y, Colour) {
        const Colour top{196, 204, 206}, low{236, 230, 212};
        Colour sky = mix(top, low, clamp01(y / horizon));
        // Scaling y by about two squeezes the noise vertically, which makes the clouds wider than
        // they are tall. Noise up to 0.52 stays clear sky and 0.77 is full cloud; the factor in
        // the mix below starts thinning the clouds at 0.3 of the horizon height.
        const float cloud =
            clamp01((noise(x, y * 2.2f, 110, 7) * 0.7f + noise(x, y * 2.0f, 37, 9) * 0.3f - 0.52f) * 4);
        return mix(sky, Colour{246, 244, 238}, cloud * clamp01(1.3f - y / horizon));
    });
    const auto ridge = [&](float x) {
        return 0.47f * H - 0.035f * H * std::sin(x / W * 3.1f + 0.4f) - 0.02f * H * std::sin(x / W * 9.0f);
    };
    // A height line minus y is negative below the line, so the shape fills everything under the
    // ridge. Its box ends at 0.62 H, lower than the forest's top edge, so the next layer hides the
    // cut.
    c.shape([&](float x, float y) { return ridge(x) - y; }, flat(Colour{150, 158, 160}),
            {0, 0.4f * H, W, 0.62f * H});
    // The forest's edge: a band of round crowns.
    const auto forest = [&](float x) {
        const float bumps = std::abs(std::sin(x / W * 38.0f)) * 0.018f * H + noise(x, 0, 23, 3) * 0.02f * H;
        return 0.55f * H - 0.05f * H * std::sin(x / W * 2.0f + 1.0f) - bumps;
    };
    c.shape([&](float x, float y) { return forest(x) - y; },
            [&](float x, float y) {
                return mix(Colour{70, 82, 64}, Colour{48, 58, 46}, noise(x, y, 9, 5));
            },
            {0, 0.44f * H, W, 0.66f * H});
    c.shape([&](float x, float y) { return 0.6f * H + 0.02f * H * std::sin(x / W * 4.0f) - y; },
            [&](float x, float y) {
                const Colour near{96, 104, 66}, far{132, 138, 96};
                return mix(mix(far, near, clamp01((y - 0.6f * H) / (0.4f * H))), Colour{150, 150, 110},
                           noise(x, y * 3, 30, 11) * 0.3f);
            },
            {0, 0.57f * H, W, H});
    // The path winding down from the house.
    c.shape(
        [&](float x, float y) {
            // t goes from 0 at the far end of the path to 1 at the lower edge. Squaring it for the
            // half width, from 6 to 76 pixels, gives the look of perspective.
            const float t = clamp01((y - 0.66f * H) / (0.34f * H));
            const float centre = W * (0.62f - 0.25f * t + 0.06f * std::sin(t * 5.0f));
            const float half = 6.0f + 70.0f * t * t;
            // The huge distance cuts the path off sharply at its far end, where the formula alone
            // would carry on upwards at constant width.
            return y < 0.66f * H ? 1e9f : std::abs(x - centre) - half;
        },
        flat(Colour{196, 184, 150}), {0.15f * W, 0.65f * H, 0.85f * W, H});
    // The house: walls, a dark gable roof, a door and two windows.
    const float hx0 = 0.52f * W, hx1 = 0.84f * W, hy0 = 0.58f * H, hy1 = 0.68f * H;
    c.shape([&](float x, float y) { return box(x, y, hx0, hy0, hx1, hy1); },
            [&](float x, float) {
                return x < 0.6f * W ? Colour{176, 166, 146} : Colour{214, 204, 182};
            },
            {hx0 - 4, hy0 - 4, hx1 + 4, hy1 + 4});
    c.shape(
        [&](float x, float y) {
            // The span is half the house width plus 16 pixels, so the eaves stick out past the
            // walls. The roof line falls from the ridge at mid to 4 pixels below the wall top,
            // which leaves no gap between them.
            const float mid = 0.5f * (hx0 + hx1), top = 0.515f * H, span = 0.5f * (hx1 - hx0) + 16.0f;
            const float roof = top + (hy0 + 4.0f - top) * std::abs(x - mid) / span;
            return std::max(roof - y, y - (hy0 + 4.0f)) + (std::abs(x - mid) > span ? 1e9f : 0.0f);
        },
        flat(Colour{104, 66, 52}), {hx0 - 24, 0.5f * H, hx1 + 24, hy0 + 8});
    c.shape([&](float x, float y) { return box(x, y, 0.66f * W, 0.625f * H, 0.7f * W, hy1); },
            flat(Colour{62, 44, 34}), {0.65f * W, 0.62f * H, 0.71f * W, hy1 + 4});
    for (const float wx : {0.56f, 0.76f})
        c.shape([&](float x, float y) { return box(x, y, wx * W, 0.61f * H, (wx + 0.045f) * W, 0.645f * H); },
                flat(Colour{54, 56, 60}), {wx * W - 4, 0.6f * H, (wx + 0.05f) * W, 0.65f * H});
    c.shape([&](float x, float y) { return box(x, y, 0.78f * W, 0.49f * H, 0.8f * W, 0.54f * H); },
            flat(Colour{90, 60, 50}), {0.77f * W, 0.48f * H, 0.81f * W, 0.55f * H});
    // The tree in front: trunk and a crown of overlapping clusters.
    c.shape(
        [&](float x, float y) {
            return box(x, y, 0.16f * W - 14 + (y - 0.5f * H) * 0.02f, 0.5f * H, 0.16f * W + 14, 0.86f * H);
        },
        flat(Colour{72, 56, 42}), {0.16f * W - 30, 0.49f * H, 0.16f * W + 20, 0.87f * H});
    // Positions are fractions of width and height, but the radius is a fraction of the width for
    // both axes, which keeps the clusters nearly round.
    struct Blob {
        float x, y, r;
    };
    for (const Blob b : {Blob{0.16f, 0.34f, 0.15f}, Blob{0.05f, 0.42f, 0.11f}, Blob{0.28f, 0.41f, 0.12f},
                         Blob{0.12f, 0.24f, 0.1f}, Blob{0.22f, 0.27f, 0.1f}, Blob{0.18f, 0.47f, 0.09f}})
        c.shape(
            [&](float x, float y) {
                // Noise shifts the outline by up to 9 pixels either way, for a leafy edge. The box
                // below is widened by 12 for this; a larger wobble needs a larger box.
                const float wobble = (noise(x, y, 14, 21) - 0.5f) * 18.0f;
                return ellipse(x, y, b.x * W, b.y * H, b.r * W, b.r * W * 0.95f) + wobble;
            },
            [&](float x, float y) {
                // Light falls from the upper left: 0.6 at the centre of a cluster, 1 at its top
                // and 0.1 at its bottom.
                const float light =
                    clamp01(0.6f - (y - b.y * H) / (b.r * W) * 0.5f - (x - b.x * W) / (b.r * W) * 0.3f);
                return mix(Colour{40, 56, 36}, Colour{96, 118, 70},
                           light * (0.6f + 0.4f * noise(x, y, 6, 13)));
            },
            around(b.x * W, b.y * H, b.r * W + 12, b.r * W + 12));
    return c.finish(101);
}

// A man in a hat before a studio backdrop: coat and collar, face with eyes, nose, moustache, and the hat.
ByteVec portrait() {
    Canvas c(INTRO_PHOTO_W, INTRO_PHOTO_H);
    const float W = c.w(), H = c.h();
    c.paint([&](float x, float y, Colour) {
        const float dx = x / W - 0.45f, dy = y / H - 0.35f;
        const float glow = clamp01(1.0f - (dx * dx + dy * dy) * 3.2f);
        return mix(Colour{112, 98, 82}, Colour{204, 190, 164}, glow * (0.85f + 0.15f * noise(x, y, 80, 17)));
    });
    const float cx = 0.5f * W;
    // Coat: shoulders as a wide ellipse down to the lower edge.
    c.shape([&](float x, float y) { return ellipse(x, y, cx, 1.04f * H, 0.56f * W, 0.44f * H); },
            [&](float x, float y) {
                return mix(Colour{52, 48, 50}, Colour{84, 78, 76},
                           clamp01(0.4f - (x - cx) / W + noise(x, y, 20, 3) * 0.2f));
            },
            around(cx, 1.04f * H, 0.56f * W, 0.44f * H));
    // Shirt collar and a dark tie.
    c.shape(
        [&](float x, float y) {
            // The half width grows by 0.55 pixels per row from a point at 0.6 H, which gives a
            // triangle standing on its base.
            return std::max(std::abs(x - cx) - (y - 0.6f * H) * 0.55f, std::max(0.6f * H - y, y - 0.78f * H));
        },
        flat(Colour{226, 220, 204}), {cx - 0.12f * W, 0.59f * H, cx + 0.12f * W, 0.79f * H});
    c.shape(
        [&](float x, float y) {
            return std::max(std::abs(x - cx) - 10.0f - (y - 0.64f * H) * 0.05f,
                            std::max(0.64f * H - y, y - 0.8f * H));
        },
        flat(Colour{40, 34, 36}), {cx - 24, 0.63f * H, cx + 24, 0.81f * H});
    // Neck and face.
    c.shape([&](float x, float y) { return box(x, y, cx - 0.06f * W, 0.45f * H, cx + 0.06f * W, 0.62f * H); },
            flat(Colour{190, 156, 130}), {cx - 0.07f * W, 0.44f * H, cx + 0.07f * W, 0.63f * H});
    const float fy = 0.42f * H, rx = 0.135f * W, ry = 0.125f * H;
    c.shape([&](float x, float y) { return ellipse(x, y, cx, fy, rx, ry); },
            [&](float x, float y) {
                const float light = clamp01(0.75f - (x - cx) / rx * 0.35f - (y - fy) / ry * 0.15f);
                return mix(Colour{170, 132, 108}, Colour{230, 200, 174}, light);
            },
            around(cx, fy, rx, ry));
    // Mirrors an eye and the brow above it about the centre line.
    for (const float side : {-1.0f, 1.0f}) {
        c.shape(
            [&](float x, float y) { return ellipse(x, y, cx + side * 0.05f * W, fy - 0.015f * H, 11, 6); },
            flat(Colour{46, 36, 32}), around(cx + side * 0.05f * W, fy - 0.015f * H, 11, 6));
        c.shape(
            [&](float x, float y) { return ellipse(x, y, cx + side * 0.05f * W, fy - 0.035f * H, 20, 4); },
            flat(Colour{90, 66, 50}), around(cx + side * 0.05f * W, fy - 0.035f * H, 20, 4));
    }
    c.shape(
        [&](float x, float y) {
            return std::max(std::abs(x - cx) - 3.0f - (y - fy + 0.01f * H) * 0.12f,
                            std::max(fy - 0.01f * H - y, y - (fy + 0.035f * H)));
        },
        flat(Colour{168, 128, 104}), {cx - 12, fy - 0.02f * H, cx + 12, fy + 0.045f * H});
    c.shape([&](float x, float y) { return ellipse(x, y, cx, fy + 0.055f * H, 0.06f * W, 0.012f * H); },
            flat(Colour{78, 58, 44}), around(cx, fy + 0.055f * H, 0.06f * W, 0.012f * H));
    c.shape([&](float x, float y) { return ellipse(x, y, cx, fy + 0.082f * H, 0.025f * W, 0.006f * H); },
            flat(Colour{132, 84, 76}), around(cx, fy + 0.082f * H, 0.025f * W, 0.006f * H));
    // The hat: a brim and a rounded crown.
    c.shape([&](float x, float y) { return ellipse(x, y, cx, 0.32f * H, 0.22f * W, 0.03f * H); },
            flat(Colour{34, 30, 30}), around(cx, 0.32f * H, 0.22f * W, 0.03f * H));
    c.shape(
        [&](float x, float y) {
            // The larger of two distances is the intersection of the shapes. The box gives the
            // flat top at 0.2 H, and the ellipse trims the corners, where its sum of squares is
            // about 1.21 and so outside.
            return std::max(box(x, y, cx - 0.14f * W, 0.2f * H, cx + 0.14f * W, 0.32f * H),
                            ellipse(x, y, cx, 0.26f * H, 0.16f * W, 0.09f * H));
        },
        [&](float x, float) {
            return mix(Colour{30, 28, 28}, Colour{70, 64, 60}, clamp01(0.5f - (x - cx) / W * 2.0f));
        },
        around(cx, 0.26f * H, 0.16f * W, 0.09f * H));
    c.shape(
        [&](float x, float y) { return box(x, y, cx - 0.14f * W, 0.285f * H, cx + 0.14f * W, 0.305f * H); },
        flat(Colour{96, 80, 60}), around(cx, 0.295f * H, 0.14f * W, 0.01f * H));
    return c.finish(202);
}

}  // namespace

ByteVec jpeg_rgb(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb, int quality) {
    // The size is computed in size_t, so large dimensions don't wrap at 32 bits. The check matters
    // because the compressor reads by width and height alone and would run past a short buffer.
    if (rgb.size() != std::size_t{width} * height * 3)
        throw std::invalid_argument("jpeg_rgb: wrong pixel count");
    // The handle is released on every way out, including the throws below.
    const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitCompress(), &tjDestroy);
    if (!handle) throw std::runtime_error("tjInitCompress failed");
    // A null pointer with size 0 and no TJFLAG_NOREALLOC makes TurboJPEG allocate the output
    // itself, so it must be released with tjFree and not with free or delete.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(handle.get(), rgb.data(), static_cast<int>(width), static_cast<int>(width * 3),
                    static_cast<int>(height), TJPF_RGB, &out, &size, TJSAMP_420, quality, 0) != 0)
        throw std::runtime_error(std::string("tjCompress2: ") + tjGetErrorStr2(handle.get()));
    ByteVec bytes(out, out + size);
    tjFree(out);
    return bytes;
}

ByteVec jpeg_solid(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 3> rgb) {
    ByteVec pixels;
    pixels.reserve(std::size_t{width} * height * 3);
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
        pixels.insert(pixels.end(), rgb.begin(), rgb.end());
    return jpeg_rgb(width, height, pixels);
}

// The order must match INTRO_PHOTOS, since add_intro_photos pairs names and pictures by index. The
// static is initialised on the first call only, and the language makes concurrent first calls wait
// for it.
const std::array<ByteVec, 2>& intro_photos() {
    static const std::array<ByteVec, 2> photos{jpeg_rgb(INTRO_PHOTO_W, INTRO_PHOTO_H, village()),
                                               jpeg_rgb(INTRO_PHOTO_W, INTRO_PHOTO_H, portrait())};
    return photos;
}

void add_intro_photos(DataFolderBuilder& folder) {
    for (std::size_t i = 0; i < INTRO_PHOTOS.size(); ++i)
        folder.file(INTRO_PHOTOS[i], intro_photos()[i]);
}

}  // namespace qx::testkit
