#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "intro_fixture.hpp"
#include "qx/front/intro.hpp"
#include "qx/render/text.hpp"

using namespace qx::front;
using namespace qx::front::intro;
using qx::front::test::fnv;
using qx::front::test::vertex;

namespace {

struct Parts {
    Frame backdrop, streaks, motes;
};

Parts parts_at(float w, float h, float t) {
    Parts p;
    backdrop(p.backdrop, w, h, t);
    Lcg rng{SCENE_SEED};
    streaks(p.streaks, w, h, t, rng);
    motes(p.motes, w, h, t, rng);
    return p;
}

const qx::render::text::Font& title_font() {
    static const qx::render::text::Font font = [] {
        const auto bytes = qx::render::text::builtin("Junicode-Bold");
        return std::move(*qx::render::text::Font::parse({bytes->begin(), bytes->end()}));
    }();
    return font;
}

}  // namespace

// Golden vertex lists: any change to the geometry, its colours or the generator's sequence shows here.
// When they were taken, every value agreed within 3e-6 with a separate double-precision evaluation of the
// formulas. They hold for IEEE floats without fused multiply-adds (the library is built so) and the C
// library's sinf and fmodf.
TEST(IntroScene, BackdropStreaksAndMotesMatchTheirGoldenVertexLists) {
    struct Case {
        float w, h, t;
        std::uint64_t backdrop, streaks, motes;
    };
    const Case cases[] = {
        {1280, 800, 0.5f, 0x26aabd44612d2aebu, 0x5ce35a20dab9ffceu, 0xc5faaa3cddd31a84u},
        {1280, 800, 3.7f, 0x2b68c3236eb46c0du, 0x62fadcbf2a881434u, 0xb5f482491ce00100u},
        {800, 1000, 7.0f, 0xc6a90cf1919d6d39u, 0x1ef0a9a8cecb3c35u, 0xbfd3b363fb62d0ccu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.t);
        const Parts p = parts_at(c.w, c.h, c.t);
        ASSERT_EQ(p.backdrop.vertex_count(), BACKDROP_VERTICES);
        ASSERT_EQ(p.streaks.vertex_count(), STREAK_VERTICES);
        ASSERT_EQ(p.motes.vertex_count(), MOTE_VERTICES);
        EXPECT_EQ(fnv(p.backdrop.vertices), c.backdrop) << std::hex << fnv(p.backdrop.vertices);
        EXPECT_EQ(fnv(p.streaks.vertices), c.streaks) << std::hex << fnv(p.streaks.vertices);
        EXPECT_EQ(fnv(p.motes.vertices), c.motes) << std::hex << fnv(p.motes.vertices);
    }
}

TEST(IntroScene, TheSceneIsOneDrawOfFlatTrianglesAndTheSameAtTheSameTime) {
    Frame a;
    scene(a, 1024, 768, 2.25f);
    ASSERT_EQ(a.draws, (std::vector<Draw>{{0, 0, BACKDROP_VERTICES + STREAK_VERTICES + MOTE_VERTICES}}));
    for (std::size_t n = 0; n < a.vertex_count(); ++n)
        ASSERT_EQ(vertex(a.vertices, n).mode(), 0.0f) << n;
    // Reseeded every frame: a second frame at the same time is identical, another time moves things.
    Frame b;
    scene(b, 1024, 768, 2.25f);
    EXPECT_EQ(a.vertices, b.vertices);
    Frame later;
    scene(later, 1024, 768, 2.3f);
    EXPECT_NE(a.vertices, later.vertices);
}

TEST(IntroScene, TheBackdropIsAWarmVignetteFadingInAndOut) {
    const float w = 1200, h = 900;
    // A grid point and its expected brightness k.
    const auto k_at = [](float fx, float fy) {
        const float dx = (fx - 0.5f) * 1.3f, dy = (fy - 0.45f) * 1.6f;
        const float v = std::clamp(1.0f - (dx * dx + dy * dy), 0.0f, 1.0f);
        return 0.18f + 0.82f * v * v;
    };
    Frame f;
    backdrop(f, w, h, 3.0f);
    float brightest = 0;
    std::size_t at = 0;
    for (std::size_t n = 0; n < f.vertex_count(); ++n) {
        const auto v = vertex(f.vertices, n);
        const float fx = (v.x() + 1) / 2, fy = (1 - v.y()) / 2;
        ASSERT_NEAR(v.r(), 0.17f * k_at(fx, fy), 1e-5f) << n;
        ASSERT_NEAR(v.g() / v.r(), 0.12f / 0.17f, 1e-4f) << n;
        ASSERT_NEAR(v.b() / v.r(), 0.075f / 0.17f, 1e-4f) << n;
        ASSERT_EQ(v.a(), 1.0f);
        if (v.r() > brightest) brightest = v.r(), at = n;
    }
    // Brightest at the grid point nearest to (0.5, 0.45), slightly above the middle.
    EXPECT_NEAR(vertex(f.vertices, at).x(), 0.0f, 1e-6f);
    EXPECT_NEAR((1 - vertex(f.vertices, at).y()) / 2, 7.0f / 16.0f, 1e-6f);
    // The first cell's two triangles: (x0, y0), (x0, y1), (x1, y0) and (x1, y0), (x0, y1), (x1, y1).
    const float x1 = 2.0f / 24 - 1, y1 = 1 - 2.0f / 16;
    const float want[6][2] = {{-1, 1}, {-1, y1}, {x1, 1}, {x1, 1}, {-1, y1}, {x1, y1}};
    for (std::size_t n = 0; n < 6; ++n) {
        EXPECT_NEAR(vertex(f.vertices, n).x(), want[n][0], 1e-6f);
        EXPECT_NEAR(vertex(f.vertices, n).y(), want[n][1], 1e-6f);
    }

    struct Fade {
        float t, rgb_scale, alpha;
    };
    for (const Fade c : {Fade{0.0f, 0.0f, 1.0f}, Fade{0.4f, 0.5f, 1.0f}, Fade{6.0f, 1.0f, 1.0f},
                         Fade{7.05f, 1.0f, 0.5f}, Fade{7.8f, 1.0f, 0.0f}, Fade{9.0f, 1.0f, 0.0f}}) {
        SCOPED_TRACE(c.t);
        Frame g;
        backdrop(g, w, h, c.t);
        const auto v = vertex(g.vertices, at);
        EXPECT_NEAR(v.r(), brightest * c.rgb_scale, 1e-6f);
        EXPECT_NEAR(v.a(), c.alpha, 1e-6f);
    }
}

TEST(IntroScene, StreaksAndMotesFollowTheGeneratorAndVanishAtTheEnds) {
    const float w = 1000, h = 700, m = std::min(h, 0.9f * w);
    // The generator's first numbers, from its definition.
    std::uint32_t state = SCENE_SEED;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    Lcg rng{SCENE_SEED};
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(rng.next(), next());

    const float t = 4.0f;
    const Parts p = parts_at(w, h, t);
    // Streak 0 from the first seven numbers: its tail at x, its length L.
    state = SCENE_SEED;
    const float u1 = next(), u2 = next(), u3 = next(), u4 = next(), u5 = next(), u6 = next(), u7 = next();
    const float speed = w * (0.9f + 0.8f * u1), length = w * (0.08f + 0.12f * u2);
    const float period = (w + 2 * length) / speed + 0.6f + u5;
    const float x = std::fmod(t + 3 * u4, period) * speed - length;
    const float y = h * (0.08f + 0.84f * u3) + 0.012f * h * std::sin(1.7f * t);
    const float half = m * (0.0012f + 0.001f * u6);
    // Corners in quad order 0, 2, 1 | 1, 2, 3: top left, bottom left, top right.
    EXPECT_NEAR(vertex(p.streaks.vertices, 0).x(), 2 * x / w - 1, 1e-5f);
    EXPECT_NEAR(vertex(p.streaks.vertices, 0).y(), 1 - 2 * (y - half) / h, 1e-5f);
    EXPECT_NEAR(vertex(p.streaks.vertices, 2).x(), 2 * (x + length) / w - 1, 1e-5f);
    EXPECT_NEAR(vertex(p.streaks.vertices, 2).y(), 1 - 2 * (y + 0.015f * h * (x / w - 0.5f) - half) / h,
                1e-5f);
    EXPECT_EQ(vertex(p.streaks.vertices, 0).a(), 0.0f);
    EXPECT_NEAR(vertex(p.streaks.vertices, 2).a(), 0.05f + 0.06f * u7, 1e-6f);

    // Every streak: transparent tail, head of 0.05 to 0.11; every mote square of the stated size.
    for (std::size_t s = 0; s < 16; ++s) {
        const auto tail = vertex(p.streaks.vertices, 6 * s), head = vertex(p.streaks.vertices, 6 * s + 2);
        EXPECT_EQ(tail.a(), 0.0f);
        EXPECT_GE(head.a(), 0.05f);
        EXPECT_LE(head.a(), 0.11f);
    }
    for (std::size_t s = 0; s < 90; ++s) {
        const auto tl = vertex(p.motes.vertices, 6 * s), tr = vertex(p.motes.vertices, 6 * s + 2);
        const float side = (tr.x() - tl.x()) * w / 2;
        EXPECT_GE(side, m * 0.003f - 1e-3f);
        EXPECT_LE(side, m * 0.009f + 1e-3f);
        EXPECT_GE(tl.a(), 0.25f);
        EXPECT_LE(tl.a(), 0.6f);
    }

    for (const float edge : {0.0f, 7.8f, 8.5f}) {
        SCOPED_TRACE(edge);
        const Parts q = parts_at(w, h, edge);
        for (const Frame* f : {&q.streaks, &q.motes})
            for (std::size_t n = 0; n < f->vertex_count(); ++n)
                ASSERT_EQ(vertex(f->vertices, n).a(), 0.0f) << n;
    }
}

TEST(IntroScene, TitleQuadsFadeInOneAfterTheOtherAndOutAtTheEnd) {
    const float w = 1600, h = 1000;
    const std::pair<float, float> sizes[] = {{900, 60}, {300, 40}};
    struct Case {
        float t;
        std::vector<std::size_t> groups;
    };
    const Case cases[] = {{0.0f, {}},     {1.0f, {}},     {1.5f, {2}},    {1.8f, {2}},
                          {2.0f, {2, 3}}, {5.0f, {2, 3}}, {7.0f, {2, 3}}, {7.8f, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        Frame f;
        title_quads(f, w, h, c.t, sizes);
        std::vector<std::size_t> groups;
        for (const Draw& d : f.draws) {
            groups.push_back(d.group);
            EXPECT_EQ(d.count, 6u);
        }
        EXPECT_EQ(groups, c.groups);
    }
    Frame f;
    title_quads(f, w, h, 5.0f, sizes);
    ASSERT_EQ(f.vertex_count(), 12u);
    // The first line, centred at 0.865 h: top left, bottom left, top right | top right, bottom left,
    // bottom right, textured 0..1, tinted white at full strength.
    const float left = (w - 900) / 2, top = 0.865f * h - 30;
    const float want[6][4] = {{left, top, 0, 0},       {left, top + 60, 0, 1}, {left + 900, top, 1, 0},
                              {left + 900, top, 1, 0}, {left, top + 60, 0, 1}, {left + 900, top + 60, 1, 1}};
    for (std::size_t n = 0; n < 6; ++n) {
        const auto v = vertex(f.vertices, n);
        EXPECT_NEAR(v.x(), 2 * want[n][0] / w - 1, 1e-6f);
        EXPECT_NEAR(v.y(), 1 - 2 * want[n][1] / h, 1e-6f);
        EXPECT_EQ(v.u(), want[n][2]);
        EXPECT_EQ(v.v(), want[n][3]);
        EXPECT_EQ(v.a(), 1.0f);
        EXPECT_EQ(v.mode(), 3.0f);
    }
    // Halfway through its fade the second line has smoothstep(0.5) = 0.5.
    Frame half;
    title_quads(half, w, h, 2.5f, sizes);
    ASSERT_EQ(half.draws.size(), 2u);
    EXPECT_NEAR(vertex(half.vertices, 6).a(), 0.5f, 1e-6f);
}

TEST(IntroScene, QuadsAreTwoTrianglesOverTheirCornersInTheirColours) {
    std::vector<float> v;
    const std::array<Point, 4> corners{Point{-1, 1}, Point{1, 1}, Point{-1, -1}, Point{1, -1}};
    const std::array<Rgba, 4> colours{Rgba{1, 0, 0, 1}, Rgba{0, 1, 0, 1}, Rgba{0, 0, 1, 1}, Rgba{1, 1, 1, 0}};
    quad(v, corners, colours);
    ASSERT_EQ(v.size(), 6 * VERTEX_FLOATS);
    const std::size_t order[6] = {0, 2, 1, 1, 2, 3};
    for (std::size_t n = 0; n < 6; ++n) {
        const auto got = vertex(v, n);
        EXPECT_EQ(got.x(), corners[order[n]].x);
        EXPECT_EQ(got.y(), corners[order[n]].y);
        EXPECT_EQ(got.r(), colours[order[n]][0]);
        EXPECT_EQ(got.a(), colours[order[n]][3]);
        EXPECT_EQ(got.u(), 0.0f);
        EXPECT_EQ(got.mode(), 0.0f);
    }
}

TEST(IntroScene, TitleImagesSpaceTheirGlyphsAndKeepEveryGlyphWhereBoxesOverlap) {
    const qx::render::text::Font& font = title_font();
    const TitleLine& line = TITLES[1];
    const float h = 700, size = h * line.letter, spacing = 0.22f * size;
    const auto [glyphs, advances] = spaced(font, line.text, size, TITLE_COLOUR, spacing);
    ASSERT_EQ(glyphs.size(), line.text.size());
    ASSERT_EQ(advances.size(), line.text.size());
    float total = 0;
    std::uint32_t tallest = 1;
    for (std::size_t n = 0; n < glyphs.size(); ++n) {
        EXPECT_EQ(glyphs[n], font.render(line.text.substr(n, 1), TITLE_COLOUR, size));
        EXPECT_FLOAT_EQ(advances[n], font.measure(line.text.substr(n, 1), size) + spacing);
        total += advances[n];
        tallest = std::max(tallest, glyphs[n].height);
    }
    const qx::render::text::TextImage image = title_image(font, line, h);
    EXPECT_EQ(image.width, static_cast<std::uint32_t>(std::ceil(total - spacing)) + 8);
    EXPECT_EQ(image.height, tallest);

    EXPECT_EQ(image, spaced_image(glyphs, advances, spacing));
}

TEST(IntroScene, OverlappingGlyphBoxesKeepTheMoreOpaquePixel) {
    using qx::render::text::TextImage;
    // Glyphs of 6 x 2 pixels: a margin in the first 3 columns (clear, or faint as a shadow's edge), ink in
    // the last 3; each glyph's margin lies on its predecessor's ink.
    const auto glyph = [](std::uint8_t ink, std::uint8_t margin) {
        TextImage g{{}, 6, 2};
        for (std::uint32_t r = 0; r < 2; ++r)
            for (std::uint32_t c = 0; c < 6; ++c) {
                const std::uint8_t a = c < 3 ? margin : ink;
                g.pixels.insert(g.pixels.end(), {a, a, a, a});
            }
        return g;
    };
    const std::vector<TextImage> glyphs{glyph(200, 0), glyph(150, 0), glyph(255, 50)};
    // The pen starts at 2; advances 3.4 and 2.6 place the glyphs at round(2) = 2, round(5.4) = 5, round(8)
    // = 8.
    const std::vector<float> advances{3.4f, 2.6f, 4.0f};
    const TextImage image = spaced_image(glyphs, advances, 1.0f);
    EXPECT_EQ(image.width, 9u + 8u);
    EXPECT_EQ(image.height, 2u);
    std::vector<int> alpha;
    for (std::uint32_t c = 0; c < image.width; ++c)
        alpha.push_back(image.pixels[c * 4 + 3]);
    // The clear margin of the second glyph leaves the first one's ink; the faint margin of the third is
    // weaker than the second one's ink and leaves it too.
    EXPECT_EQ(alpha, (std::vector<int>{0, 0, 0, 0, 0, 200, 200, 200, 150, 150, 150, 255, 255, 255, 0, 0, 0}));
}
