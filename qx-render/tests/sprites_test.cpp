#include "qx/render/sprites.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>

#include "gpu_fixture.hpp"

using namespace qx::render;
using namespace qx::render::test;
using gpu::LogEntry;

namespace {

constexpr Rgba RED{255, 0, 0, 255}, BLUE{0, 0, 255, 255}, GREEN{0, 255, 0, 255}, WHITE{255, 255, 255, 255};
constexpr ViewParams VIEW{{0, 0}, {64, 64}, 1, 0};

AtlasImage solid(std::uint32_t w, std::uint32_t h, Rgba colour, std::int32_t ax = 0, std::int32_t ay = 0) {
    AtlasImage image{
        .pixels = {}, .scale_x = 1, .scale_y = 1, .width = w, .height = h, .anchor_x = ax, .anchor_y = ay};
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
        image.pixels.insert(image.pixels.end(), colour.begin(), colour.end());
    return image;
}

// 8 x 6 with its hotspot at the bottom middle (4, 6): rows 0 to 2 red, 3 to 5 blue, column 0 transparent,
// column 7 half-transparent orange.
AtlasImage rows_image() {
    AtlasImage image = solid(8, 6, RED, 4, 6);
    for (std::size_t y = 0; y < 6; ++y) {
        for (std::size_t x = 0; x < 8; ++x) {
            Rgba c = y < 3 ? RED : BLUE;
            if (x == 0) c = {0, 0, 0, 0};
            if (x == 7) c = {200, 100, 50, 128};
            std::copy(c.begin(), c.end(),
                      image.pixels.begin() + static_cast<std::ptrdiff_t>((y * 8 + x) * 4));
        }
    }
    return image;
}

struct Probe {
    std::uint32_t x, y;
    Rgba want;
};

Picture draw(gpu::Device& device, SpriteGpu& sprites, DynamicAtlas& atlas,
             const std::vector<SpriteInstance>& instances, const ViewParams& view = VIEW) {
    sprites.sync(device, atlas, instances);
    sprites.prepare(device, view);
    return render(device, 64, 64, CLEAR, [&](gpu::RenderPass& pass) { sprites.paint(pass); });
}

void check(const Picture& picture, const std::vector<Probe>& probes) {
    for (const Probe& p : probes)
        EXPECT_TRUE(near(picture.at(p.x, p.y), p.want)) << "at (" << p.x << ", " << p.y << ")";
}

}  // namespace

TEST(SpriteGpu, DrawsInstancesWhereTheFormulasPlaceThem) {
    auto device = headless_device();
    ASSERT_TRUE(device);
    auto sprites = SpriteGpu::create(*device, gpu::Format::Rgba8Unorm);
    ASSERT_TRUE(sprites) << sprites.error().to_string();
    EXPECT_EQ(sprites->instance_capacity(), 49'152u);
    EXPECT_EQ(sprites->layer_count(), 1u);

    DynamicAtlas atlas;
    const std::uint32_t rows = atlas.add(rows_image());
    const std::uint32_t green = atlas.add(solid(4, 4, GREEN));
    const std::uint32_t white = atlas.add(solid(4, 4, WHITE));

    // The half-transparent texel over the clear colour: colour src x a + dst x (1 - a), alpha a + 1 x (1 -
    // a).
    const float a = 128.0f / 255;
    const Rgba blended{static_cast<std::uint8_t>(200 * a + 5 * (1 - a) + 0.5f),
                       static_cast<std::uint8_t>(100 * a + 5 * (1 - a) + 0.5f),
                       static_cast<std::uint8_t>(50 * a + 8 * (1 - a) + 0.5f), 255};
    struct Case {
        std::string name;
        std::vector<SpriteInstance> instances;
        ViewParams view;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        {"the anchor sits on the hotspot and row 0 is the top",
         {{0, 0, 0, rows, 1}},
         VIEW,
         {{29, 26, RED},
          {34, 28, RED},
          {29, 29, BLUE},
          {34, 31, BLUE},
          {28, 27, CLEAR_BYTES},  // transparent texels
          {35, 27, blended},
          {35, 30, blended},
          {36, 27, CLEAR_BYTES},
          {29, 25, CLEAR_BYTES},
          {29, 32, CLEAR_BYTES}}},
        {"a later instance covers an earlier one",
         {{0, 0, 0, rows, 1}, {-3, -5, 0, green, 1}},
         VIEW,
         {{30, 28, GREEN}, {32, 30, GREEN}, {34, 26, RED}, {33, 31, BLUE}}},
        {"fill 0.5 draws the lower half",
         {{0, 0, 0, rows, 0.5f}},
         VIEW,
         {{29, 26, CLEAR_BYTES}, {33, 28, CLEAR_BYTES}, {29, 29, BLUE}, {34, 31, BLUE}}},
        {"zoom 2 doubles it",
         {{0, 0, 0, green, 1}},
         {{0, 0}, {64, 64}, 2, 0},
         {{32, 32, GREEN},
          {39, 39, GREEN},
          {40, 39, CLEAR_BYTES},
          {39, 40, CLEAR_BYTES},
          {31, 31, CLEAR_BYTES}}},
        {"height lifts the hotspot by height x height_px",
         {{0, 0, 2, green, 1}},
         {{0, 0}, {64, 64}, 1, 3},
         {{32, 26, GREEN}, {35, 29, GREEN}, {32, 25, CLEAR_BYTES}, {32, 30, CLEAR_BYTES}}},
        {"the view centre moves the world",
         {{0, 0, 0, green, 1}},
         {{-10, 4}, {64, 64}, 1, 0},
         {{42, 28, GREEN}, {45, 31, GREEN}, {41, 28, CLEAR_BYTES}}},
        {"no instances leave the clear colour", {}, VIEW, {{32, 32, CLEAR_BYTES}, {0, 0, CLEAR_BYTES}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        check(draw(*device, *sprites, atlas, c.instances, c.view), c.probes);
    }

    // The log: pending images are uploaded once, the instances every sync, and an empty list draws nothing.
    device->set_logging(true);
    draw(*device, *sprites, atlas, {});
    EXPECT_EQ(device->log(), (std::vector<LogEntry>{{LogEntry::Kind::Write, "sprite instances", 0},
                                                    {LogEntry::Kind::Write, "sprite params", 32}}));
    device->clear_log();
    const std::uint32_t late = atlas.add(solid(2, 3, WHITE));
    draw(*device, *sprites, atlas, {{0, 0, 0, late, 1}});
    EXPECT_EQ(device->log(), (std::vector<LogEntry>{{LogEntry::Kind::Write, "sprite atlas", 24},
                                                    {LogEntry::Kind::Write, "sprite instances", 48},
                                                    {LogEntry::Kind::Write, "sprite params", 32},
                                                    {LogEntry::Kind::Draw, "sprites", 0, 6, 1}}));

    // 1025 instances: the buffer grows to the next power of two and the last one is drawn.
    device->clear_log();
    std::vector<SpriteInstance> many(1024, SpriteInstance{0, 0, 0, green, 1});
    many.push_back({0, 0, 0, white, 1});
    check(draw(*device, *sprites, atlas, many), {{33, 33, WHITE}});
    EXPECT_EQ(sprites->instance_capacity(), 65'536u);
    EXPECT_EQ(device->log().back(), (LogEntry{LogEntry::Kind::Draw, "sprites", 0, 6, 1025}));
    device->set_logging(false);

    // Fog: the light at the hotspot's map point. Map point (1, 1) lies at world (12, 12); (0, 0) stays lit.
    for (const std::uint8_t light :
         {std::uint8_t{5}, std::uint8_t{6}, std::uint8_t{128}, std::uint8_t{255}}) {
        SCOPED_TRACE(int{light});
        std::vector<std::uint8_t> fog(16, 255);
        fog[1 * 4 + 1] = light;
        sprites->set_fog(*device, 4, fog);
        EXPECT_EQ(sprites->fog_size(), 4u);
        const Rgba want = light <= 5 ? CLEAR_BYTES : Rgba{light, light, light, 255};
        check(draw(*device, *sprites, atlas, {{12, 12, 0, white, 1}, {0, 0, 0, white, 1}}),
              {{45, 45, want}, {33, 33, WHITE}});
    }
}

TEST(SpriteGpu, GrowsTheAtlasByPowersOfTwoUpToTheLayerLimit) {
    auto device = headless_device();
    ASSERT_TRUE(device);
    constexpr std::uint32_t SIDE = 64;
    auto sprites = SpriteGpu::create(*device, gpu::Format::Rgba8Unorm, SIDE);
    ASSERT_TRUE(sprites) << sprites.error().to_string();
    DynamicAtlas atlas(SIDE);

    // 40 x 40 images take a layer each.
    const std::uint32_t first = atlas.add(solid(40, 40, RED));
    check(draw(*device, *sprites, atlas, {{0, 0, 0, first, 1}}), {{33, 33, RED}});
    const std::uint32_t second = atlas.add(solid(40, 40, BLUE));
    ASSERT_EQ(atlas.rects()[second].layer, 1u);
    // Layer 0 came through the copy: both draw.
    check(draw(*device, *sprites, atlas, {{-40, -20, 0, first, 1}, {10, -20, 0, second, 1}}),
          {{0, 15, RED}, {31, 15, RED}, {42, 15, BLUE}, {63, 15, BLUE}, {36, 15, CLEAR_BYTES}});
    EXPECT_EQ(sprites->layer_count(), 2u);
    const std::uint32_t third = atlas.add(solid(40, 40, GREEN));
    check(draw(*device, *sprites, atlas, {{0, 0, 0, third, 1}, {-40, -40, 0, first, 1}}),
          {{33, 33, GREEN}, {20, 20, RED}});
    EXPECT_EQ(sprites->layer_count(), 4u);

    // Beyond the device's layer limit the atlas stops growing: images on missing layers are not drawn, and
    // one line says so.
    const std::uint32_t limit = device->limits().max_array_layers;
    std::vector<std::uint32_t> ids;
    while (atlas.layers() < limit + 2)
        ids.push_back(atlas.add(solid(40, 40, WHITE)));
    const std::uint32_t last_drawn = ids[limit - 4];
    ASSERT_EQ(atlas.rects()[last_drawn].layer, limit - 1);
    testing::internal::CaptureStderr();
    check(draw(*device, *sprites, atlas, {{0, 0, 0, last_drawn, 1}, {-40, -40, 0, ids.back(), 1}}),
          {{33, 33, WHITE}, {20, 20, CLEAR_BYTES}});
    draw(*device, *sprites, atlas, {});
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(sprites->layer_count(), limit);
    EXPECT_EQ(said, fmt::format(
                        "Grafik: der Sprite-Atlas ist voll ({} Ebenen); Bilder auf weiteren Ebenen fehlen\n",
                        limit));
}

// The texture starts small and grows to the part of the layers the atlas uses, by powers of two, copying what
// it holds: every image drawn before a growth still draws after it.
TEST(SpriteGpu, GrowsTheAtlasTextureWithTheImagesAndKeepsThemDrawn) {
    auto device = headless_device();
    ASSERT_TRUE(device);
    constexpr std::uint32_t SIDE = 1024;
    auto sprites = SpriteGpu::create(*device, gpu::Format::Rgba8Unorm, SIDE);
    ASSERT_TRUE(sprites) << sprites.error().to_string();
    DynamicAtlas atlas(SIDE);
    const auto size = [&] {
        const gpu::Texture& t = sprites->atlas_texture();
        return std::array{t.width(), t.height(), t.layers()};
    };
    EXPECT_EQ(size(), (std::array{256u, 256u, 1u}));

    const std::uint32_t red = atlas.add(solid(20, 20, RED));
    struct Step {
        std::string name;
        AtlasImage image;
        std::array<std::uint32_t, 3> size;
    };
    std::vector<Step> steps;
    steps.push_back({"fits the first texture", solid(4, 4, WHITE), {256, 256, 1}});
    steps.push_back({"wider: only the width grows", solid(300, 10, BLUE), {512, 256, 1}});
    steps.push_back({"taller: the height follows", solid(10, 300, GREEN), {512, 512, 1}});
    steps.push_back({"a second layer takes the whole side", solid(1000, 1000, BLUE), {SIDE, SIDE, 2}});
    std::vector<std::uint32_t> ids;
    for (Step& step : steps) {
        SCOPED_TRACE(step.name);
        const Rgba colour{step.image.pixels[0], step.image.pixels[1], step.image.pixels[2], 255};
        ids.push_back(atlas.add(std::move(step.image)));
        // The new image's top left corner at the view's centre, the first one's at the top left.
        check(draw(*device, *sprites, atlas, {{-32, -32, 0, red, 1}, {0, 0, 0, ids.back(), 1}}),
              {{0, 0, RED}, {19, 19, RED}, {20, 20, CLEAR_BYTES}, {33, 33, colour}});
        EXPECT_EQ(size(), step.size);
    }
    // All of them again, from the last texture.
    check(draw(*device, *sprites, atlas,
               {{-32, -32, 0, ids[0], 1}, {-32, 0, 0, ids[1], 1}, {0, -32, 0, ids[2], 1}, {0, 0, 0, red, 1}}),
          {{1, 1, WHITE}, {1, 33, BLUE}, {33, 1, GREEN}, {33, 33, RED}});
}

// Only the sprites whose quad meets the view are uploaded. Each case draws one green sprite that reaches into
// the 64 x 64 view by a pixel or less (at an edge, tall from below, lifted by its height, cut by its fill)
// and must colour the probed pixel; the same sprite moved a few pixels further out is not uploaded at all.
TEST(SpriteGpu, DrawsEverySpriteThatReachesTheViewAndUploadsNoOther) {
    auto device = headless_device();
    ASSERT_TRUE(device);
    auto sprites = SpriteGpu::create(*device, gpu::Format::Rgba8Unorm);
    ASSERT_TRUE(sprites) << sprites.error().to_string();
    DynamicAtlas atlas;
    const std::uint32_t square = atlas.add(solid(4, 4, GREEN));        // hotspot at the top left
    const std::uint32_t tall = atlas.add(solid(4, 60, GREEN, 2, 60));  // hotspot at the bottom middle

    struct Case {
        std::string name;
        SpriteInstance in;   // reaches into the view
        SpriteInstance out;  // the same a few pixels beyond it
        ViewParams view;
        Probe probe;
    };
    const ViewParams lifted{{0, 0}, {64, 64}, 1, 1};
    const std::vector<Case> cases = {
        {"left edge", {-35, 0, 0, square, 1}, {-40, 0, 0, square, 1}, VIEW, {0, 33, GREEN}},
        {"right edge", {31, 0, 0, square, 1}, {36, 0, 0, square, 1}, VIEW, {63, 33, GREEN}},
        {"top edge", {0, -35, 0, square, 1}, {0, -40, 0, square, 1}, VIEW, {33, 0, GREEN}},
        {"bottom edge", {0, 31, 0, square, 1}, {0, 36, 0, square, 1}, VIEW, {33, 63, GREEN}},
        {"tall from below", {0, 91, 0, tall, 1}, {0, 96, 0, tall, 1}, VIEW, {32, 63, GREEN}},
        {"tall above the view", {0, -31, 0, tall, 1}, {0, -37, 0, tall, 1}, VIEW, {32, 0, GREEN}},
        {"lifted by its height", {0, 100, 69, square, 1}, {0, 100, 64, square, 1}, lifted, {33, 63, GREEN}},
        {"tall and lifted", {0, 191, 100, tall, 1}, {0, 196, 100, tall, 1}, lifted, {32, 63, GREEN}},
        {"its height unused without height_px",
         {0, 31, 69, square, 1},
         {0, 36, 69, square, 1},
         VIEW,
         {33, 63, GREEN}},
        {"half filled keeps its lower half",
         {0, 61, 0, tall, 0.5f},
         {0, 66, 0, tall, 0.5f},
         VIEW,
         {32, 63, GREEN}},
        {"zoom 2, right edge",
         {15, 0, 0, square, 1},
         {19, 0, 0, square, 1},
         {{0, 0}, {64, 64}, 2, 0},
         {63, 35, GREEN}},
        {"zoom 0.5, left edge",
         {-66, 0, 0, square, 1},
         {-73, 0, 0, square, 1},
         {{0, 0}, {64, 64}, 0.5f, 0},
         {0, 32, GREEN}},
        {"moved centre",
         {1031, -500, 0, square, 1},
         {1036, -500, 0, square, 1},
         {{1000, -500}, {64, 64}, 1, 0},
         {63, 33, GREEN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        check(draw(*device, *sprites, atlas, {c.in}, c.view), {c.probe});
        EXPECT_EQ(sprites->instance_count(), 1u);
        check(draw(*device, *sprites, atlas, {c.out}, c.view), {{c.probe.x, c.probe.y, CLEAR_BYTES}});
        EXPECT_EQ(sprites->instance_count(), 0u);
        EXPECT_EQ(sprites->packed_count(), 1u);
    }

    // The drawn ones keep their order, so a later one still covers an earlier one.
    const std::vector<SpriteInstance> mixed = {
        {0, 0, 0, square, 1}, {-40, 0, 0, square, 1}, {2, 2, 0, tall, 1}, {0, 200, 0, tall, 1}};
    draw(*device, *sprites, atlas, mixed);
    const auto& rects = atlas.rects();
    EXPECT_EQ(
        std::vector<GpuSprite>(sprites->drawn().begin(), sprites->drawn().end()),
        (std::vector<GpuSprite>{pack_sprite(mixed[0], rects[square]), pack_sprite(mixed[2], rects[tall])}));

    // A view that cannot be measured leaves every sprite to the GPU.
    for (const float zoom : {0.0f, std::numeric_limits<float>::quiet_NaN()}) {
        draw(*device, *sprites, atlas, mixed, {{0, 0}, {64, 64}, zoom, 0});
        EXPECT_EQ(sprites->instance_count(), 4u) << zoom;
    }

    // Moving the view alone chooses again; an unchanged view and list upload no instances.
    device->set_logging(true);
    sprites->prepare(*device, {{-40, 0}, {64, 64}, 1, 0});
    EXPECT_EQ(sprites->instance_count(), 1u);
    device->clear_log();
    sprites->prepare(*device, {{-40, 0}, {64, 64}, 1, 0});
    EXPECT_EQ(device->log(), (std::vector<LogEntry>{{LogEntry::Kind::Write, "sprite params", 32}}));
    device->set_logging(false);
}

// A sprite on every point of a 256 x 256 map, lifted by hills: a 1920 x 1080 view draws each one whose quad
// meets it (worked out here in doubles, without a margin) and only a small share of the whole list.
TEST(SpriteGpu, AViewOfALargeMapDrawsOnlyWhatItShows) {
    auto device = headless_device();
    ASSERT_TRUE(device);
    auto sprites = SpriteGpu::create(*device, gpu::Format::Rgba8Unorm);
    ASSERT_TRUE(sprites) << sprites.error().to_string();
    DynamicAtlas atlas;
    const std::uint32_t tree = atlas.add(solid(40, 90, GREEN, 20, 85));
    const AtlasRect& rect = atlas.rects()[tree];

    constexpr std::uint32_t SIDE = 256;
    std::vector<SpriteInstance> map;
    for (std::uint32_t row = 0; row < SIDE; ++row)
        for (std::uint32_t col = 0; col < SIDE; ++col)
            map.push_back({TILE_W * (float(col) - float(row) / 2), TILE_H * float(row),
                           float((col * 7 + row * 13) % 256), tree, 1});

    const float lift = 16.0f / 17;
    for (const ViewParams& view :
         {ViewParams{{1536, 1536}, {1920, 1080}, 1, lift}, ViewParams{{-1000, 2900}, {1920, 1080}, 1, lift},
          ViewParams{{3000, 600}, {1920, 1080}, 1.5f, lift}}) {
        SCOPED_TRACE(::testing::Message()
                     << view.center[0] << "," << view.center[1] << " zoom " << view.zoom);
        sprites->sync(*device, atlas, map);
        sprites->prepare(*device, view);
        const double hw = view.size[0] / (2.0 * view.zoom), hh = view.size[1] / (2.0 * view.zoom);
        const auto drawn = sprites->drawn();
        std::size_t next = 0, shown = 0;
        for (const SpriteInstance& s : map) {
            const bool in_list = next < drawn.size() && drawn[next] == pack_sprite(s, rect);
            if (in_list) ++next;
            const double x0 = double(s.x) - rect.anchor_x,
                         y0 = double(s.y) - s.height * view.height_px - rect.anchor_y;
            const bool meets = x0 + rect.w >= view.center[0] - hw && x0 <= view.center[0] + hw &&
                               y0 + rect.h >= view.center[1] - hh && y0 <= view.center[1] + hh;
            shown += meets ? 1 : 0;
            EXPECT_TRUE(in_list || !meets) << s.x << "," << s.y << " height " << s.height;
        }
        EXPECT_EQ(next, drawn.size());  // nothing drawn that is not in the list, in its order
        EXPECT_GT(shown, 1000u);
        EXPECT_LT(drawn.size(), map.size() / 6);
    }
}

TEST(SpriteGpuDeath, AnInstanceOfAnotherAtlasAborts) {
    // The rasterizer runs threads: the child re-runs the test instead of forking mid-way.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto device = headless_device();
    ASSERT_TRUE(device);
    auto sprites = SpriteGpu::create(*device, gpu::Format::Rgba8Unorm, 64);
    ASSERT_TRUE(sprites);
    DynamicAtlas atlas(64);
    atlas.add(solid(1, 1, RED));
    const std::vector<SpriteInstance> bad = {{0, 0, 0, 1, 1}};
    EXPECT_DEATH(sprites->sync(*device, atlas, bad), "internal error");
}
