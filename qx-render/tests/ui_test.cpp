/*
 * Exercises the GUI image layer of the renderer on a headless device, from building images to
 * drawn pixels. Helpers build a small sprite set and zip paks of PNGs in memory, and each test
 * hands them to a fresh UiGpu. The getters fill caches and an atlas of numbered images, so most
 * checks compare image numbers for cache hits and read texels from the atlas's pending uploads,
 * which are there only until sync takes them. The last test goes the whole way: images, sync with
 * the quads, prepare, then paint inside a render pass, with single pixels compared exactly.
 */
#include "qx/render/ui.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gpu_fixture.hpp"
#include "qx/testkit/hd_patch.hpp"
#include "qx/testkit/sprite_writer.hpp"
#include "qx/testkit/zip_writer.hpp"
#include "test_font.hpp"

using namespace qx::render;
using namespace qx::render::ui;
using namespace qx::testkit;
using qx::render::test::headless_device;
using qx::render::test::Picture;
using qx::render::test::Rgba;

namespace {

constexpr std::uint32_t SIDE = 256;

// Palette: white, magenta, blue, red; all widen to exact bytes.
constexpr std::uint8_t WHITE_I = 2, MAGENTA_I = 3, BLUE_I = 4, RED_I = 5;
constexpr Rgba WHITE{255, 255, 255, 255}, BLUE{0, 0, 255, 255}, RED{255, 0, 0, 255};

// GUI images: 0 a classic 2 x 2 with a magenta texel; 1 a 1 x 1 with a 4 x 4 HD image; 2 a 2 x 2 with a
// 6 x 6 HD image; 3 a 2 x 1 with a 4 x 2 HD image and its mask; 4 a 1 x 1 with a 2 x 2 HD image and a mask
// of the wrong size; 5 of width 0. There is no image 6.
qx::formats::GfxFile gui_set() {
    SpriteSetWriter w;
    // The position in this array is the palette index: the two leading zeros move white to 2,
    // magenta to 3, blue to 4 and red to 5, matching the constants above. Reordering one without
    // the other changes every expected texel.
    const std::uint16_t colours[] = {
        0, 0, rgb565(255, 255, 255), rgb565(255, 0, 255), rgb565(0, 0, 255), rgb565(255, 0, 0)};
    w.add_colours(colours);
    const auto raw = [](std::uint16_t width, std::uint16_t height, std::vector<std::uint8_t> indices) {
        return SpriteImage::from_indices(width, height, indices, SpriteImage::Form::Raw);
    };
    w.add_image(raw(2, 2, {WHITE_I, MAGENTA_I, BLUE_I, RED_I}));
    w.add_image(raw(1, 1, {WHITE_I}));
    w.add_image(raw(2, 2, {RED_I, RED_I, RED_I, RED_I}));
    w.add_image(raw(2, 1, {WHITE_I, WHITE_I}));
    w.add_image(raw(1, 1, {WHITE_I}));
    // This image exists in the set but has no area, so id 5 tests a different path to "no frame"
    // than id 6, which lies past the end.
    w.add_image(SpriteImage::from_indices(0, 0, {}, SpriteImage::Form::Long));
    // The bound must follow the number of add_image calls above: all six images share palette 0.
    for (std::size_t i = 0; i < 6; ++i)
        w.set_palette(i, 0);
    // EXPECT is used here and in the helpers below because the fatal ASSERT macros compile only in
    // functions that return void.
    auto set = w.finish().open();
    EXPECT_TRUE(set.has_value());
    return std::move(*set);
}

// Flattens texels to four bytes each in the order red, green, blue, alpha, the layout that the PNG
// writer and the image calls take.
std::vector<std::uint8_t> texels(const std::vector<Rgba>& list) {
    std::vector<std::uint8_t> out;
    for (const Rgba& t : list)
        out.insert(out.end(), t.begin(), t.end());
    return out;
}

// The width is widened to size_t before multiplying, so the texel count is not computed in 32 bits
// where size_t is larger.
std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, Rgba colour) {
    return texels(std::vector<Rgba>(std::size_t{w} * h, colour));
}

// The 4 x 4 HD image of GUI image 1, four 2 x 2 blocks chosen so that the box filter's + 2 shows.
const std::vector<Rgba> HD4X{
    {0, 10, 255, 255}, {1, 10, 255, 255}, {100, 0, 7, 0},    {101, 0, 7, 0},
    {1, 10, 255, 255}, {1, 11, 254, 255}, {102, 0, 7, 0},    {103, 2, 7, 255},
    {255, 1, 2, 128},  {255, 0, 2, 128},  {50, 200, 9, 255}, {60, 200, 9, 255},
    {255, 0, 2, 128},  {255, 0, 2, 128},  {70, 201, 9, 255}, {80, 201, 10, 254},
};
// Each channel of a 2 x 2 block becomes (sum + 2) / 4, rounded down. Red of the first block: 0 + 1
// + 1 + 1 = 3, so 5 / 4 = 1, where plain truncation would give 0. Alpha is averaged like the rest
// and does not weight the colours: the second block has one opaque texel in four, giving alpha 257
// / 4 = 64, yet its red is the mean of all four, 408 / 4 = 102.
const std::vector<Rgba> HD4X_HALVED{{1, 10, 255, 255}, {102, 1, 7, 64}, {255, 0, 2, 128}, {65, 201, 9, 255}};

// GUI image 3's HD texels and mask reds: unmasked, fully and half masked, then colour-key cases.
const std::vector<Rgba> HD3{{200, 100, 50, 255}, {200, 100, 50, 255}, {200, 100, 50, 255},
                            {248, 0, 248, 255},  {224, 0, 255, 255},  {225, 0, 255, 255},
                            {255, 31, 225, 200}, {255, 32, 255, 255}};
const std::vector<std::uint8_t> MASK3_RED{0, 255, 128, 0, 0, 0, 0, 0};
constexpr Rgb PLAYER{100, 200, 50};
// A full mask multiplies by the player colour: red 200 * 100 / 255 = 78.4, shown as 78. Mask 128
// blends the two: green is (100 * 127 + 78.43 * 128) / 255 = 89.2, shown as 89; cutting the
// product to 78 before blending would give 88. The last five texels probe the colour key on both
// sides of its limits: red 225 is keyed but 224 is not, green 31 is keyed but 32 is not. A keyed
// texel loses only its alpha and keeps its colour.
const std::vector<Rgba> HD3_SHOWN{{200, 100, 50, 255}, {78, 78, 9, 255},   {138, 89, 29, 255},
                                  {248, 0, 248, 0},    {224, 0, 255, 255}, {225, 0, 255, 0},
                                  {255, 31, 225, 0},   {255, 32, 255, 255}};

qx::assets::HdPak pak(const ZipWriter& zip) {
    auto parsed = qx::assets::HdPak::parse(zip.finish());
    EXPECT_TRUE(parsed.has_value());
    return std::move(*parsed);
}

// Entries are named by GUI image number. Against the classic sizes they are 4, 3, 2 and 2 times as
// large, in the order of images 1 to 4, which is what selects halving, rejection or direct use.
qx::assets::HdPak hd_pak() {
    return pak(ZipWriter()
                   .stored("1.png", png_rgba(4, 4, texels(HD4X)))
                   .stored("2.png", png_rgba(6, 6, solid(6, 6, BLUE)))
                   .stored("3.png", png_rgba(4, 2, texels(HD3)))
                   .stored("4.png", png_rgba(2, 2, solid(2, 2, {10, 20, 30, 255}))));
}

// Only the red channel of a mask carries the tint strength. Entry 4 is 4 x 4 while its HD image is
// 2 x 2, so the two cannot be matched texel by texel.
qx::assets::HdPak mask_pak() {
    std::vector<Rgba> mask;
    for (const std::uint8_t red : MASK3_RED)
        mask.push_back({red, 0, 0, 255});
    return pak(ZipWriter()
                   .stored("3.png", png_rgba(4, 2, texels(mask)))
                   .stored("4.png", png_rgba(4, 4, solid(4, 4, {255, 0, 0, 255}))));
}

// The result has no HD pak and no font yet; cases that need them call set_hd or set_font first.
UiGpu make_ui(qx::render::gpu::Device& device) {
    auto ui = UiGpu::create(device, qx::render::gpu::Format::Rgba8Unorm, gui_set(), SIDE);
    EXPECT_TRUE(ui.has_value());
    return std::move(*ui);
}

qx::render::text::Font test_font() {
    auto font = qx::render::text::Font::parse(qx::render::test::test_font_bytes());
    EXPECT_TRUE(font.has_value());
    return std::move(*font);
}

// The texels of the image last added, before `sync` takes them.
const std::vector<std::uint8_t>& last_pixels(const UiGpu& ui) {
    // At least one upload must be pending, since back() on an empty list is undefined. A cache hit
    // adds nothing, so after one this still returns the image made before it.
    return ui.atlas().pending().back().pixels;
}

const AtlasRect& rect(const UiGpu& ui, std::uint32_t image) {
    return ui.atlas().rects().at(image);
}

}  // namespace

// Runs a table of independent cases, each with its own UiGpu, so no cache or atlas content leaks
// from one to the next; only the device is shared.
TEST(UiGpu, CachesAndImageSources) {
    auto device = headless_device();
    ASSERT_TRUE(device);
    struct Case {
        std::string name;
        // A failed ASSERT inside a check returns from that lambda alone, so the remaining cases
        // still run.
        std::function<void(UiGpu&)> check;
    };
    const std::vector<Case> cases = {
        {"a missing GUI frame is none and is remembered as none",
         [](UiGpu& ui) {
             for (const std::uint16_t id : {std::uint16_t{5}, std::uint16_t{6}, std::uint16_t{60000}}) {
                 EXPECT_EQ(ui.frame(id), std::nullopt) << id;
                 EXPECT_EQ(ui.frame_size(id), std::nullopt) << id;
                 EXPECT_EQ(ui.pixels(id), nullptr) << id;
                 // The key must be present with an empty value: that is how a known miss differs
                 // from an id never asked for.
                 ASSERT_TRUE(ui.frames().contains(id));
                 EXPECT_EQ(ui.frames().at(id), std::nullopt);
             }
             EXPECT_TRUE(ui.atlas().rects().empty());
         }},
        {"a classic frame: its texels at scale 1 with the magenta one keyed out",
         [](UiGpu& ui) {
             const auto id = ui.frame(0);
             ASSERT_TRUE(id);
             // The same number, with the atlas still at one image, shows that the second call came
             // from the cache.
             EXPECT_EQ(ui.frame(0), id);
             EXPECT_EQ(ui.atlas().rects().size(), 1u);
             EXPECT_EQ(ui.frame_size(0), (std::pair<std::uint16_t, std::uint16_t>{2, 2}));
             EXPECT_EQ(rect(ui, *id).scale_x, 1.0f);
             // The fields are the texels, the logical width and height, and the texels per logical
             // pixel. The keyed texel keeps its magenta and only its alpha drops to 0.
             const FramePixels want{texels({WHITE, {255, 0, 255, 0}, BLUE, RED}), 2, 2, 1};
             ASSERT_NE(ui.pixels(0), nullptr);
             EXPECT_EQ(*ui.pixels(0), want);
             EXPECT_EQ(last_pixels(ui), want.pixels);
         }},
        {"a 4w x 4h HD frame is box-filtered to 2w x 2h texels at w x h",
         [](UiGpu& ui) {
             ui.set_hd(hd_pak(), std::nullopt, PLAYER);
             const auto id = ui.frame(1);
             ASSERT_TRUE(id);
             // The frame size stays that of the classic image, so layout does not change when an
             // HD pak is loaded.
             EXPECT_EQ(ui.frame_size(1), (std::pair<std::uint16_t, std::uint16_t>{1, 1}));
             const AtlasRect& r = rect(ui, *id);
             EXPECT_EQ(std::pair(r.w, r.h), std::pair(2u, 2u));
             EXPECT_EQ(std::pair(r.scale_x, r.scale_y), std::pair(2.0f, 2.0f));
             EXPECT_EQ(*ui.pixels(1), (FramePixels{texels(HD4X_HALVED), 1, 1, 2}));
         }},
        {"a 3w x 3h HD frame is ignored for the classic one",
         [](UiGpu& ui) {
             ui.set_hd(hd_pak(), mask_pak(), PLAYER);
             // Red is the classic image and blue the HD one, so the colour alone tells which
             // source was used.
             EXPECT_EQ(*ui.pixels(2), (FramePixels{solid(2, 2, RED), 2, 2, 1}));
         }},
        {"a 2w x 2h HD frame is used as it is, tinted by its mask and colour-keyed",
         [](UiGpu& ui) {
             ui.set_hd(hd_pak(), mask_pak(), PLAYER);
             EXPECT_EQ(*ui.pixels(3), (FramePixels{texels(HD3_SHOWN), 2, 1, 2}));
             // A mask of another size leaves the texels as they are.
             EXPECT_EQ(*ui.pixels(4), (FramePixels{solid(2, 2, {10, 20, 30, 255}), 1, 1, 2}));
         }},
        {"without a mask pak the HD texels stay untinted",
         [](UiGpu& ui) {
             ui.set_hd(hd_pak(), std::nullopt, PLAYER);
             // Byte 4 is the red of the second texel, the one a full mask would turn from 200 into
             // 78.
             EXPECT_EQ(ui.pixels(3)->pixels[4], 200);
         }},
        {"set_hd empties the frames but keeps their sizes",
         [](UiGpu& ui) {
             ui.set_hd(hd_pak(), std::nullopt, PLAYER);
             const auto hd = ui.frame(1);
             ASSERT_TRUE(hd);
             ui.set_hd(std::nullopt, std::nullopt, PLAYER);
             EXPECT_TRUE(ui.frames().empty());
             // Sizes come from the classic images whatever pak is set, so they stay valid when the
             // frames are dropped.
             EXPECT_TRUE(ui.frame_sizes().contains(1));
             const auto classic = ui.frame(1);
             ASSERT_TRUE(classic);
             EXPECT_NE(classic, hd);
             EXPECT_EQ(ui.pixels(1)->scale, 1u);
             // Images already made stay in the atlas.
             EXPECT_EQ(ui.atlas().rects().size(), 2u);
         }},
        {"define makes a composed image a GUI frame, and pixels and replace keep to it",
         [](UiGpu& ui) {
             const auto composed = solid(4, 2, {1, 2, 3, 4});
             // The size is logical: 2 x 1 at scale 2 needs 4 x 2 texels. The id lies outside the
             // sprite set, so the frame can only come from this call.
             ui.define(65281, 2, 1, 2, composed);
             const auto id = ui.frame(65281);
             ASSERT_TRUE(id);
             EXPECT_EQ(ui.frame_size(65281), (std::pair<std::uint16_t, std::uint16_t>{2, 1}));
             EXPECT_EQ(*ui.pixels(65281), (FramePixels{composed, 2, 1, 2}));
             EXPECT_EQ(rect(ui, *id).scale_x, 2.0f);
             // Takes the atlas image number, not the GUI id, yet the texels kept for the GUI id
             // must follow.
             ui.replace(*id, solid(4, 2, {9, 9, 9, 9}));
             EXPECT_EQ(ui.pixels(65281)->pixels, solid(4, 2, {9, 9, 9, 9}));
             ui.replace(*id, solid(4, 1, {7, 7, 7, 7}));  // another size: ignored
             EXPECT_EQ(ui.pixels(65281)->pixels, solid(4, 2, {9, 9, 9, 9}));
             EXPECT_EQ(last_pixels(ui), solid(4, 2, {9, 9, 9, 9}));
         }},
        {"image and image_scaled add uncached images",
         [](UiGpu& ui) {
             const auto a = ui.image(3, 2, solid(3, 2, RED));
             EXPECT_NE(ui.image(3, 2, solid(3, 2, RED)), a);
             // As with define, the size is logical and the texels are size times scale: 3 x 2 at 2
             // is 6 x 4.
             const auto b = ui.image_scaled(3, 2, 2, solid(6, 4, RED));
             EXPECT_EQ(std::tuple(rect(ui, b).w, rect(ui, b).h, rect(ui, b).scale_x),
                       std::tuple(6u, 4u, 2.0f));
         }},
        {"text_box (1, 1) is a 2 x 2 border and (3, 3) has one inside texel",
         [](UiGpu& ui) {
             const auto small = ui.text_box(1, 1);
             EXPECT_EQ(rect(ui, small).w, 2u);
             EXPECT_EQ(last_pixels(ui), solid(2, 2, TEXT_BOX_BORDER));
             // Each side is raised to at least 2 before the cache lookup, so (2, 0) and (1, 1) are
             // both the 2 x 2 box.
             EXPECT_EQ(ui.text_box(2, 0), small);
             ui.text_box(3, 3);
             std::vector<Rgba> want(9, TEXT_BOX_BORDER);
             want[4] = TEXT_BOX_INSIDE;
             EXPECT_EQ(last_pixels(ui), texels(want));
         }},
        {"shade, dot and fill: one colour, cached after clamping",
         [](UiGpu& ui) {
             // A side of 0 is raised to 1 before the lookup, which is why (1, 3) below finds the
             // same image.
             const auto shade = ui.shade(0, 3);
             EXPECT_EQ(last_pixels(ui), solid(1, 3, SHADE));
             EXPECT_EQ(ui.shade(1, 3), shade);
             const Rgba c{13, 77, 201, 99};
             const auto fill = ui.fill(0, 0, c);
             EXPECT_EQ(ui.fill(1, 1, c), fill);
             // Alpha is part of the cache key: 99 and 100 are different fills.
             EXPECT_NE(ui.fill(1, 1, {13, 77, 201, 100}), fill);
             const auto dot = ui.dot(c);
             EXPECT_EQ(last_pixels(ui), solid(1, 1, c));
             EXPECT_EQ(ui.dot(c), dot);
             // A dot and a 1 x 1 fill of one colour have equal texels but separate caches, hence
             // separate images.
             EXPECT_NE(dot, fill);
         }},
        {"ring (20) at scale 1 is 49 x 29 with half sizes 24.5 and 14.5",
         [](UiGpu& ui) {
             const Rgba c{40, 200, 80, 200};
             const RingImage ring = ui.ring(20, c);
             EXPECT_EQ(std::pair(ring.half_width, ring.half_height), std::pair(24.5f, 14.5f));
             EXPECT_EQ(std::pair(rect(ui, ring.image).w, rect(ui, ring.image).h), std::pair(49u, 29u));
             const auto& px = last_pixels(ui);
             const auto at = [&](std::size_t x, std::size_t y) {
                 // Rows are 49 texels wide with four bytes per texel. The centre texel is (24,
                 // 14), so the line on the right lies at 24 + 20 = 44.
                 const std::size_t i = (y * 49 + x) * 4;
                 return Rgba{px[i], px[i + 1], px[i + 2], px[i + 3]};
             };
             // On the line (logical x = cx + rx, at texel 44) full colour; the middle and corners empty;
             // just outside the line black at a falling alpha.
             EXPECT_EQ(at(44, 14), c);
             EXPECT_EQ(at(24, 14), (Rgba{0, 0, 0, 0}));
             EXPECT_EQ(at(0, 0), (Rgba{0, 0, 0, 0}));
             const Rgba outer = at(46, 14);
             EXPECT_EQ((std::array{outer[0], outer[1], outer[2]}), (std::array<std::uint8_t, 3>{0, 0, 0}));
             EXPECT_GT(outer[3], 0);
             // The shadow stays below about 0.55 of the ring's own alpha: 0.55 * 200 + 1 = 111.
             EXPECT_LT(outer[3], 0.55 * 200 + 1);
             EXPECT_EQ(ui.ring(20, c), ring);
         }},
        {"texts need a font, and are cached by text, size and colour",
         [](UiGpu& ui) {
             EXPECT_EQ(ui.text("I", 8, {1, 2, 3}), std::nullopt);
             EXPECT_EQ(ui.measure("I", 8), std::nullopt);
             ui.set_font(test_font());
             const auto text = ui.text("I", 8, {1, 2, 3});
             ASSERT_TRUE(text);
             EXPECT_EQ(std::pair(text->width, text->height), std::pair(9.0f, 11.0f));
             EXPECT_EQ(ui.text("I", 8, {1, 2, 3}), text);
             EXPECT_NE(ui.text("I", 8, {1, 2, 4}), text);
             EXPECT_NE(ui.text("I", 9, {1, 2, 3}), text);
             // Measuring gives the text's width without the extra room of its image: even an empty
             // text gets an image 3 wide.
             EXPECT_EQ(ui.measure("II", 8), 12.0f);
             // An empty text is a small transparent image, not none.
             const auto empty = ui.text("", 8, {1, 2, 3});
             ASSERT_TRUE(empty);
             EXPECT_EQ(std::pair(empty->width, empty->height), std::pair(3.0f, 11.0f));
             // A new font renders anew.
             ui.set_font(test_font());
             EXPECT_NE(ui.text("I", 8, {1, 2, 3}), text);
         }},
        {"set_text_scale: 0 or the current value change nothing, a new one renders texts and rings anew",
         [](UiGpu& ui) {
             ui.set_font(test_font());
             const auto text = ui.text("I", 8, {1, 2, 3});
             const auto ring = ui.ring(20, {1, 1, 1, 255});
             // Each of these must leave the scale at its initial 1 and keep the caches, so the
             // earlier text and ring are returned unchanged.
             for (const float same : {0.0f, -1.0f, 1.0f, std::nanf("")}) {
                 ui.set_text_scale(same);
                 EXPECT_EQ(ui.text_scale(), 1.0f);
                 EXPECT_EQ(ui.text("I", 8, {1, 2, 3}), text);
                 EXPECT_EQ(ui.ring(20, {1, 1, 1, 255}), ring);
             }
             ui.set_text_scale(2);
             // Rendered at 16 pixels: 16 x 20 texels shown at 8 x 10.
             const auto sharp = ui.text("I", 8, {1, 2, 3});
             ASSERT_TRUE(sharp);
             EXPECT_NE(sharp->image, text->image);
             EXPECT_EQ(std::pair(sharp->width, sharp->height), std::pair(8.0f, 10.0f));
             EXPECT_EQ(std::tuple(rect(ui, sharp->image).w, rect(ui, sharp->image).h,
                                  rect(ui, sharp->image).scale_x),
                       std::tuple(16u, 20u, 2.0f));
             // Measured widths do not depend on the scale, so layout stays put while the texels
             // get finer.
             EXPECT_EQ(ui.measure("II", 8), 12.0f);
             const RingImage sharp_ring = ui.ring(20, {1, 1, 1, 255});
             EXPECT_NE(sharp_ring.image, ring.image);
             EXPECT_EQ(std::pair(rect(ui, sharp_ring.image).w, rect(ui, sharp_ring.image).h),
                       std::pair(97u, 57u));
             // The image is 2 * 24 * scale + 1 texels wide, with a single centre texel at any
             // scale. At 2 that is 97, and 97 / 2 / 2 = 24.25, against 24.5 at scale 1; the height
             // gives 57 / 4 = 14.25.
             EXPECT_EQ(std::pair(sharp_ring.half_width, sharp_ring.half_height), std::pair(24.25f, 14.25f));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiGpu ui = make_ui(*device);
        c.check(ui);
    }
}

TEST(UiGpu, ImagesOverTheSideLimitAreRefusedUnmade) {
    auto device = headless_device();
    ASSERT_TRUE(device);
    UiGpu ui = make_ui(*device);
    // A refused size returns this transparent dot instead of failing. It is made before the count
    // is taken, so that the count shows whether a refused call added anything.
    const std::uint32_t empty = ui.dot({0, 0, 0, 0});
    const std::size_t before = ui.atlas().rects().size();
    // Sizes a GUI file can state (two u16 sides) would ask for gigabytes.
    EXPECT_EQ(ui.shade(65535, 65535), empty);
    EXPECT_EQ(ui.shade(MAX_IMAGE_SIDE + 1, 1), empty);
    EXPECT_EQ(ui.fill(1, MAX_IMAGE_SIDE + 1, RED), empty);
    EXPECT_EQ(ui.text_box(70000, 2), empty);
    // No texels are passed, so the size alone has to decide the refusal.
    EXPECT_EQ(ui.image(MAX_IMAGE_SIDE + 1, 1, {}), empty);
    EXPECT_EQ(ui.image_scaled(65535, 2, 65535, {}), empty) << "the scaled side does not wrap around";
    EXPECT_EQ(ui.atlas().rects().size(), before);
    // At the limit the image is made.
    EXPECT_NE(ui.shade(MAX_IMAGE_SIDE, 1), empty);
}

TEST(UiGpu, TheTextCacheStaysBoundedOverManyDistinctTexts) {
    auto device = headless_device();
    ASSERT_TRUE(device);
    UiGpu ui = make_ui(*device);
    ui.set_font(test_font());
    const auto clock = ui.text("Uhr", 8, {1, 2, 3});
    ASSERT_TRUE(clock);
    // 500 frames of 200 new texts each (a clock, counts, chat): each frame also shows the one text
    // that never changes.
    constexpr int FRAMES = 500, PER_FRAME = 200;
    std::size_t rects_then = 0;
    std::uint32_t layers_then = 0;
    for (int f = 0; f < FRAMES; ++f) {
        EXPECT_EQ(ui.text("Uhr", 8, {1, 2, 3}), clock) << "a text of every frame keeps its image";
        for (int k = 0; k < PER_FRAME; ++k) {
            // The numbers run from 100000 to 199999, so each text is new and has six digits.
            const auto t = ui.text(std::to_string(100000 + f * PER_FRAME + k), 8, {1, 2, 3});
            ASSERT_TRUE(t);
            // The room may have belonged to an evicted text, so its rectangle must have taken the
            // new text's size. At scale 1 texels and logical pixels agree, which allows the direct
            // comparison.
            const AtlasRect& r = ui.atlas().rects().at(t->image);
            ASSERT_EQ(std::pair(r.w, r.h),
                      std::pair(static_cast<std::uint32_t>(t->width), static_cast<std::uint32_t>(t->height)));
        }
        // Nothing is drawn, but sync still ends the frame. The bound below leaves room for one
        // frame's texts on top of the cache size.
        ui.sync(*device, {});
        EXPECT_LE(ui.cached_texts(), TEXT_CACHE + PER_FRAME);
        // Ten frames have made 2000 texts by now. The other 490 add 98000 more and must not raise
        // either number.
        if (f == 9) {
            rects_then = ui.atlas().rects().size();
            layers_then = ui.atlas().layers();
        }
    }
    // After the first frames the atlas takes no more room: evicted texts give theirs to new ones.
    EXPECT_EQ(ui.atlas().rects().size(), rects_then);
    EXPECT_EQ(ui.atlas().layers(), layers_then);
    // A new font or scale renders every text anew, into the rooms of the old ones from the next frame on.
    ui.set_text_scale(2);
    const auto sharp = ui.text("Uhr", 8, {1, 2, 3});
    ASSERT_TRUE(sharp);
    EXPECT_NE(sharp->image, clock->image);
}

TEST(UiGpu, DrawsQuadsInLogicalPixelsUnfoggedAndUnfiltered) {
    auto device = headless_device();
    ASSERT_TRUE(device);
    UiGpu ui = make_ui(*device);
    const std::uint32_t red = ui.image(10, 10, solid(10, 10, RED));
    const std::uint32_t blue = ui.image(10, 10, solid(10, 10, BLUE));
    const Rgba exact{13, 77, 201, 255};
    const std::uint32_t fill = ui.fill(2, 2, exact);
    // Two texels, each 2 x 2 physical pixels: exact colours on both sides of the seam.
    const std::uint32_t pair = ui.image(2, 1, texels({RED, WHITE}));
    // The numbers are the image and its logical position. Order in the list is drawing order, so
    // blue covers red where they overlap.
    const std::vector<UiQuad> quads{{red, 3, 4}, {blue, 8, 9}, {fill, 20, 2}, {pair, 0, 20}};
    // The order matters: sync takes the pending texels and the quads, prepare sets the target size
    // and the scale, and only then can paint record into the pass.
    ui.sync(*device, quads);
    // The size is in physical pixels and must match the render target below. At scale 2 the 64 x
    // 64 target shows 32 x 32 logical pixels.
    ui.prepare(*device, 64, 64, 2);
    const Picture shot =
        test::render(*device, 64, 64, test::CLEAR, [&](gpu::RenderPass& pass) { ui.paint(pass); });

    // Probes sit on the first and last covered pixel of an edge and just past it, so a shift of
    // one physical pixel fails.
    const struct {
        std::uint32_t x, y;
        Rgba want;
    } probes[] = {
        // The red 10 x 10 at (3, 4) covers physical (6, 8) to (25, 27).
        {6, 8, RED},
        {15, 8, RED},
        {6, 15, RED},
        {5, 8, test::CLEAR_BYTES},
        {6, 7, test::CLEAR_BYTES},
        {25, 15, RED},
        {15, 27, RED},
        // The later blue one at (8, 9) lies over it from physical (16, 18) on.
        {16, 18, BLUE},
        {25, 27, BLUE},
        {15, 17, RED},
        {35, 37, BLUE},
        {36, 38, test::CLEAR_BYTES},
        // The fill keeps its exact colour.
        {40, 4, exact},
        {43, 7, exact},
        {44, 7, test::CLEAR_BYTES},
        // The pair at (0, 20): red on physical columns 0 and 1, white on 2 and 3, rows 40 and 41.
        {0, 40, RED},
        {1, 41, RED},
        {2, 40, WHITE},
        {3, 41, WHITE},
        {4, 40, test::CLEAR_BYTES},
        {1, 42, test::CLEAR_BYTES},
    };
    // The tolerance is 0: filtering between texels would show at once at the seam of the red and
    // white pair.
    for (const auto& p : probes)
        EXPECT_TRUE(test::near(shot.at(p.x, p.y), p.want, 0)) << "at (" << p.x << ", " << p.y << ")";
}
