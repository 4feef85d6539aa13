// The intro's backdrop, wind streaks, dust motes and title quads, built on the CPU every frame.
#include <algorithm>
#include <cmath>

#include "qx/front/intro.hpp"
#include "vertex.hpp"

namespace qx::front::intro {

// Eases from 0 to 1 between e0 and e1, which must differ; outside them the result stays at the
// nearer end. A quarter of the way gives 0.0625 * 2.5 = 0.15625.
float smoothstep(float e0, float e1, float x) {
    const float c = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return c * c * (3.0f - 2.0f * c);
}

// fin rises from t = 0 to 0.8 and fout from 6.3 to 7.8, both linear; vis eases and combines them.
Fades Fades::at(float t) {
    Fades f;
    f.fin = std::clamp(t / 0.8f, 0.0f, 1.0f);
    f.fout = std::clamp((t - 6.3f) / 1.5f, 0.0f, 1.0f);
    f.vis = smoothstep(0.0f, 1.0f, f.fin) * (1.0f - smoothstep(0.0f, 1.0f, f.fout));
    // The backdrop is opaque from the start, since it appears by brightening from black and only
    // its end is a fade to transparent. What lies beneath is therefore hidden from the first
    // frame.
    f.backdrop = t < 6.3f ? 1.0f : 1.0f - smoothstep(0.0f, 1.0f, f.fout);
    return f;
}

// With a 32-bit state, dropping the low 8 bits leaves 24, which a float holds exactly, so the
// result is at least 0 and always below 1.
float Lcg::next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
}

// Turns pixels with y downwards into device coordinates with y upwards: (0, 0) becomes (-1, 1) and
// (w, h) becomes (1, -1). Neither size may be zero.
Point to_device(float x, float y, float w, float h) {
    return {2.0f * x / w - 1.0f, 1.0f - 2.0f * y / h};
}

// Corners and colours come in the order top left, top right, bottom left, bottom right.
void quad(std::vector<float>& vertices, const std::array<Point, 4>& corners,
          const std::array<Rgba, 4>& colours) {
    for (const std::size_t c : {0u, 2u, 1u, 1u, 2u, 3u})
        push_vertex(vertices, corners[c], {0, 0}, colours[c], Mode::Flat);
}

// Paints a brown glow, brightest at (0.5, 0.45) and down to about 0.18 of that in the corners. The
// colour is computed at the vertices alone, so the curve needs a grid of cells rather than one
// quad.
void backdrop(Frame& frame, float w, float h, float t) {
    const Fades f = Fades::at(t);
    const float rise = smoothstep(0.0f, 1.0f, f.fin);
    const auto vertex = [&](float fx, float fy) {
        const float dx = (fx - 0.5f) * 1.3f;
        const float dy = (fy - 0.45f) * 1.6f;
        const float v = std::clamp(1.0f - (dx * dx + dy * dy), 0.0f, 1.0f);
        const float k = 0.18f + 0.82f * v * v;
        const Rgba colour{0.17f * k * rise, 0.12f * k * rise, 0.075f * k * rise, f.backdrop};
        push_vertex(frame.vertices, to_device(fx * w, fy * h, w, h), {0, 0}, colour, Mode::Flat);
    };
    for (int i = 0; i < 16; ++i) {
        // A cell's far edge uses the same expression as the next cell's near edge, so neighbours
        // meet exactly and no gaps show.
        const float y0 = static_cast<float>(i) / 16.0f, y1 = static_cast<float>(i + 1) / 16.0f;
        for (int j = 0; j < 24; ++j) {
            const float x0 = static_cast<float>(j) / 24.0f, x1 = static_cast<float>(j + 1) / 24.0f;
            vertex(x0, y0);
            vertex(x0, y1);
            vertex(x1, y0);
            vertex(x1, y0);
            vertex(x0, y1);
            vertex(x1, y1);
        }
    }
}

void streaks(Frame& frame, float w, float h, float t, Lcg& rng) {
    const Fades f = Fades::at(t);
    const float m = std::min(h, 0.9f * w);
    for (int i = 0; i < 16; ++i) {
        // Separate declarations fix the order of the draws, which function arguments would not.
        // Every streak takes exactly seven numbers, and motes continue the same sequence, so one
        // more here would move every mote.
        const float u1 = rng.next(), u2 = rng.next(), u3 = rng.next(), u4 = rng.next(), u5 = rng.next(),
                    u6 = rng.next(), u7 = rng.next();
        const float speed = w * (0.9f + 0.8f * u1);
        const float length = w * (0.08f + 0.12f * u2);
        const float y0 = h * (0.08f + 0.84f * u3);
        const float phase = 3.0f * u4;
        // Time to cross the window and both overhangs, plus a pause of 0.6 to 1.6. With w = 1000,
        // speed 1000, length 140 and u5 = 0.4, the crossing takes 1.28 and the period is 2.28.
        const float period = (w + 2.0f * length) / speed + 0.6f + u5;
        // The tail's x: the streak crosses the window, then waits for its next turn.
        const float x = std::fmod(t + phase, period) * speed - length;
        const float y = y0 + 0.012f * h * std::sin(1.7f * t + static_cast<float>(i));
        const float half = m * (0.0012f + 0.001f * u6);
        const float a = 0.05f + 0.06f * u7;
        // The front end lies slightly higher than the tail on the left of the window and slightly
        // lower on the right.
        const float head = y + 0.015f * h * (x / w - 0.5f);
        const std::array<Point, 4> corners{
            to_device(x, y - half, w, h), to_device(x + length, head - half, w, h),
            to_device(x, y + half, w, h), to_device(x + length, head + half, w, h)};
        const Rgba tail{0.95f, 0.86f, 0.68f, 0.0f};
        const Rgba lead{0.95f, 0.86f, 0.68f, f.vis * a};
        // The tail corners have alpha 0, so the streak fades out backwards through interpolation.
        quad(frame.vertices, corners, {tail, lead, tail, lead});
    }
}

void motes(Frame& frame, float w, float h, float t, Lcg& rng) {
    const Fades f = Fades::at(t);
    const float m = std::min(h, 0.9f * w);
    for (int i = 0; i < 90; ++i) {
        const float u1 = rng.next(), u2 = rng.next(), u3 = rng.next(), u4 = rng.next(), u5 = rng.next(),
                    u6 = rng.next();
        const float vx = w * (0.15f + 0.35f * u1);
        const float y0 = h * u2;
        const float x0 = w * u3;
        const float half = m * (0.0015f + 0.003f * u4);
        // Wraps from 10 pixels beyond the right edge to 10 before the left, so the jump happens
        // outside the window.
        const float x = std::fmod(t * vx + x0, w + 20.0f) - 10.0f;
        // Slowly rising while they sway.
        const float y =
            y0 + 0.03f * h * std::sin(t * (1.0f + 2.0f * u5) + static_cast<float>(i)) - 0.01f * h * t;
        const Rgba colour{0.92f, 0.82f, 0.62f, f.vis * (0.25f + 0.35f * u6)};
        quad(frame.vertices,
             {to_device(x - half, y - half, w, h), to_device(x + half, y - half, w, h),
              to_device(x - half, y + half, w, h), to_device(x + half, y + half, w, h)},
             {colour, colour, colour, colour});
    }
}

// Puts backdrop, streaks and motes into one draw, in that order, since later triangles cover
// earlier ones.
void scene(Frame& frame, float w, float h, float t) {
    const std::uint32_t first = frame.vertex_count();
    backdrop(frame, w, h, t);
    // Reseeded every frame, so every streak and mote keeps its parameters from frame to frame.
    Lcg rng{SCENE_SEED};
    streaks(frame, w, h, t, rng);
    motes(frame, w, h, t, rng);
    // Flat mode never samples a texture; group 0 merely fills the binding.
    frame.draws.push_back({0, first, frame.vertex_count() - first});
}

// Centres each title horizontally at its pixel size, so the image is not scaled. Without sizes, as
// after a failed build, it adds nothing.
void title_quads(Frame& frame, float w, float h, float t, std::span<const std::pair<float, float>> sizes) {
    const Fades f = Fades::at(t);
    for (std::size_t k = 0; k < std::min(sizes.size(), TITLES.size()); ++k) {
        const TitleLine& line = TITLES[k];
        // Each line eases in between its own from and until, while all fade out together with
        // fout.
        const float alpha =
            (1.0f - smoothstep(0.0f, 1.0f, f.fout)) *
            smoothstep(0.0f, 1.0f, std::clamp((t - line.from) / (line.until - line.from), 0.0f, 1.0f));
        if (!(alpha > 0.0f)) continue;
        const auto [width, height] = sizes[k];
        const float left = (w - width) / 2.0f;
        const float top = line.centre * h - height / 2.0f;
        const Point tl = to_device(left, top, w, h), tr = to_device(left + width, top, w, h);
        const Point bl = to_device(left, top + height, w, h),
                    br = to_device(left + width, top + height, w, h);
        const Rgba white{1.0f, 1.0f, 1.0f, alpha};
        const std::uint32_t first = frame.vertex_count();
        push_vertex(frame.vertices, tl, {0, 0}, white, Mode::Tinted);
        push_vertex(frame.vertices, bl, {0, 1}, white, Mode::Tinted);
        push_vertex(frame.vertices, tr, {1, 0}, white, Mode::Tinted);
        push_vertex(frame.vertices, tr, {1, 0}, white, Mode::Tinted);
        push_vertex(frame.vertices, bl, {0, 1}, white, Mode::Tinted);
        push_vertex(frame.vertices, br, {1, 1}, white, Mode::Tinted);
        // Uses the line's index rather than a count of the lines drawn, so a title keeps its own
        // texture even when an earlier one is still invisible.
        frame.draws.push_back({2 + k, first, 6});
    }
}

// The order of these calls is the order of painting: the titles lie over the scene, and the
// photographs fly in front of them.
Frame frame(float w, float h, float t, std::span<const std::pair<float, float>> title_sizes) {
    Frame out;
    // Reserves room for the largest frame up front, so the many small pushes need not reallocate.
    out.vertices.reserve(std::size_t{MAX_FRAME_VERTICES} * VERTEX_FLOATS);
    scene(out, w, h, t);
    title_quads(out, w, h, t, title_sizes);
    flights(out, w, h, t);
    return out;
}

}  // namespace qx::front::intro
