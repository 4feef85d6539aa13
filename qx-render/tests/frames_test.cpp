#include "qx/render/frames.hpp"

#include <gtest/gtest.h>

#include <string>

#include "qx/assets/catalog.hpp"
#include "qx/testkit/data_folder.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/hd_patch.hpp"
#include "qx/testkit/sprite_writer.hpp"

using namespace qx::render;
using namespace qx::testkit;
using qx::assets::HdFrame;
using qx::formats::Pixel;

namespace {

using Rgba = std::array<std::uint8_t, 4>;

constexpr std::uint8_t PLAYER_INDEX = 0xDF;  // the unshaded player colour
constexpr std::uint8_t PLAIN_INDEX = 9;

// Set 20 (tinted) and 10 (never tinted), the same classic frames in both:
// job 0: direction 0 = frames 0 (3 x 2, hotspot (-1, 2)) and 1 (width 0), direction 1 = frame 2 (2 x 1);
// job 1: direction 0 = frame 3 (1 x 1).
SpriteSetFiles classic_set() {
    SpriteSetWriter w;
    w.add_colours(player_palette());
    w.set_palette(0, 0);
    w.set_palette(1, 0);
    auto image = [](std::uint16_t width, std::uint16_t height, std::vector<std::uint8_t> indices,
                    std::int16_t left, std::int16_t top) {
        auto im = SpriteImage::from_indices(width, height, indices, SpriteImage::Form::Long);
        im.left = left;
        im.top = top;
        return im;
    };
    w.begin_job();
    w.begin_direction();
    w.add_image(
        image(3, 2, {PLAYER_INDEX, PLAIN_INDEX, PLAIN_INDEX, PLAIN_INDEX, PLAIN_INDEX, PLAIN_INDEX}, -1, 2));
    w.add_image(image(0, 0, {}, 0, 0));
    w.begin_direction();
    w.add_image(image(2, 1, {PLAIN_INDEX, PLAIN_INDEX}, 0, 0));
    w.begin_job();
    w.begin_direction();
    w.add_image(image(1, 1, {PLAIN_INDEX}, 0, 0));
    return w.finish();
}

std::vector<std::uint8_t> filled(std::uint32_t w, std::uint32_t h, Rgba colour) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
        out.insert(out.end(), colour.begin(), colour.end());
    return out;
}

// HD sheets of set 20: frame 0 is 4 x 3 white texels trimmed at (1, 1) from a 6 x 4 source (twice the
// classic 3 x 2), frame 1 an HD image of the width-0 classic frame, frame 2 a single texel, frame 3 on a
// sheet that does not decode. The mask of frame 0: row 0 red 255, row 1 red 128, row 2 red 0.
struct Fixture {
    TempDir dir;
    Frames frames;

    Fixture() {
        DataFolderBuilder b;
        SheetFrameDesc big = sheet_frame("0", 0, 0, 4, 3);
        big.trim_x = big.trim_y = 1;
        big.source_w = 6;
        big.source_h = 4;
        const auto white = filled(8, 4, {255, 255, 255, 200});
        add_hd_sheet(b, "20", "s.json", "s.png", 8, 4,
                     {big, sheet_frame("1", 4, 0, 4, 4), sheet_frame("2", 5, 0, 1, 1)},
                     png_rgba(8, 4, white));
        add_hd_sheet(b, "20", "t.json", "t.png", 4, 4, {sheet_frame("3", 0, 0, 4, 4)}, bytes_of("not a png"));
        std::vector<std::uint8_t> mask;
        for (const std::uint8_t red : {std::uint8_t{255}, std::uint8_t{128}, std::uint8_t{0}}) {
            const auto row = filled(4, 1, {red, 0, 0, 255});
            mask.insert(mask.end(), row.begin(), row.end());
        }
        SheetFrameDesc mask_frame = big;
        add_hd_sheet(b, "20-m", "m.json", "m.png", 4, 3, {mask_frame}, png_rgba(4, 3, mask));
        b.write(dir.path() / "data");
        auto inst =
            qx::assets::Installation::open_with_hd(dir.path() / "data", qx::assets::HdSource::by_default());
        EXPECT_TRUE(inst.has_value());

        auto set = classic_set().open();
        EXPECT_TRUE(set.has_value());
        frames.sets.emplace(10, *set);
        frames.sets.emplace(20, std::move(*set));
        frames.hd.emplace(20, std::move(qx::assets::hd_sprites(*inst, 20).value().value()));
        frames.masks.emplace(20, std::move(qx::assets::hd_masks(*inst, 20).value().value()));
    }
};

Rgba pixel(const AtlasImage& image, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * image.width + x) * 4;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

Rgba palette_colour(std::size_t index) {
    const std::uint16_t v = player_palette()[index];
    // 5-6-5 widened as the installation reads it.
    const auto widen = [](unsigned c, unsigned bits) {
        return static_cast<std::uint8_t>((c << (8 - bits)) | (c >> (2 * bits - 8)));
    };
    return {widen(v >> 11, 5), widen((v >> 5) & 63, 6), widen(v & 31, 5), 255};
}

}  // namespace

TEST(Frames, RequestsAreCachedByKeyAndMissesAreRemembered) {
    Fixture f;
    Frames& fr = f.frames;

    // Outside the vesker and vehicle sets a tinted request is the untinted one.
    const auto plain10 = fr.get(10, 0, false, 0);
    ASSERT_TRUE(plain10);
    EXPECT_EQ(fr.get(10, 0, true, 3), plain10);
    // Untinted requests ignore the player.
    const auto plain20 = fr.get(20, 0, false, 1);
    ASSERT_TRUE(plain20);
    EXPECT_EQ(fr.get(20, 0, false, 5), plain20);
    // Tints are keyed by slot: slot 9 wears colour 1 but is a key of its own.
    const auto red20 = fr.get(20, 0, true, 1);
    ASSERT_TRUE(red20);
    EXPECT_NE(red20, plain20);
    EXPECT_EQ(fr.get(20, 0, true, 1), red20);
    EXPECT_NE(fr.get(20, 0, true, 9), red20);
    const std::size_t images = fr.atlas.rects().size();
    EXPECT_EQ(images, 4u);

    // Misses: a width-0 frame, a frame beyond the set, a set that is not loaded. Asked twice, they add
    // nothing.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(fr.get(20, 1, false, 0), std::nullopt);
        EXPECT_EQ(fr.get(10, 1, true, 0), std::nullopt);
        EXPECT_EQ(fr.get(20, 99, false, 0), std::nullopt);
        EXPECT_EQ(fr.get(55, 0, false, 0), std::nullopt);
        EXPECT_EQ(fr.get_small(20, 1, 2.0f), std::nullopt);
    }
    EXPECT_EQ(fr.atlas.rects().size(), images);
    EXPECT_EQ(fr.cache.at(FrameKey{20, 1, std::nullopt}), std::nullopt);

    // Small frames: their own ids, the scale times the factor, keyed by the factor.
    const auto half = fr.get_small(20, 0, 2.0f);
    ASSERT_TRUE(half);
    EXPECT_NE(half, plain20);
    EXPECT_EQ(fr.get_small(20, 0, 2.0f), half);
    EXPECT_NE(fr.get_small(20, 0, 3.0f), half);
    EXPECT_EQ(fr.atlas.rects()[*half].scale_x, 2 * fr.atlas.rects()[*plain20].scale_x);
    EXPECT_EQ(fr.atlas.rects()[*half].scale_y, 2 * fr.atlas.rects()[*plain20].scale_y);
    EXPECT_EQ(fr.atlas.rects()[*half].w, fr.atlas.rects()[*plain20].w);
}

TEST(Frames, ImagesComeFromUsableHdFramesElseFromTheClassicSet) {
    Fixture f;
    Frames& fr = f.frames;

    // HD: the trimmed texels, scale source / classic size, anchor round(scale x offset) - trim.
    const auto hd = fr.image(20, 0, false, 0);
    ASSERT_TRUE(hd);
    EXPECT_EQ(hd->width, 4u);
    EXPECT_EQ(hd->height, 3u);
    EXPECT_EQ(hd->scale_x, 2.0f);
    EXPECT_EQ(hd->scale_y, 2.0f);
    EXPECT_EQ(hd->anchor_x, -3);  // round(2 x -1) - 1
    EXPECT_EQ(hd->anchor_y, 3);   // round(2 x 2) - 1
    EXPECT_EQ(pixel(*hd, 0, 0), (Rgba{255, 255, 255, 200}));

    // Tinted through the mask: full red takes the colour, half red a blend, no red leaves white; alpha kept.
    const auto tinted = fr.image(20, 0, true, 8);  // slot 8 wears colour 0
    ASSERT_TRUE(tinted);
    EXPECT_EQ(pixel(*tinted, 3, 0), (Rgba{240, 21, 21, 200}));
    EXPECT_EQ(pixel(*tinted, 0, 1), (Rgba{247, 137, 137, 200}));
    EXPECT_EQ(pixel(*tinted, 2, 2), (Rgba{255, 255, 255, 200}));
    // Set 10 has no HD sheets: classic.
    EXPECT_EQ(fr.image(10, 0, false, 0)->scale_x, 1.0f);

    // Classic fall-backs: a single HD texel, and a sheet that does not decode (the error is dropped).
    struct Case {
        std::string name;
        std::size_t frame;
        std::uint32_t width, height;
    };
    for (const Case& c : {Case{"1 x 1 HD frame", 2, 2, 1}, Case{"undecodable sheet", 3, 1, 1}}) {
        SCOPED_TRACE(c.name);
        const auto classic = fr.image(20, c.frame, false, 0);
        ASSERT_TRUE(classic);
        EXPECT_EQ(classic->width, c.width);
        EXPECT_EQ(classic->height, c.height);
        EXPECT_EQ(classic->scale_x, 1.0f);
        EXPECT_EQ(pixel(*classic, 0, 0), palette_colour(PLAIN_INDEX));
    }
    // Width 0 gives none on the HD path (the sheet has the frame) and on the classic one.
    EXPECT_EQ(fr.image(20, 1, false, 0), std::nullopt);
    EXPECT_EQ(fr.image(10, 1, false, 0), std::nullopt);

    // The classic path: signed anchor, player colour drawn in PLAYER_COLOURS[p & 7].
    const auto classic = fr.image(10, 0, true, 11);
    ASSERT_TRUE(classic);
    EXPECT_EQ(classic->anchor_x, -1);
    EXPECT_EQ(classic->anchor_y, 2);
    EXPECT_EQ(pixel(*classic, 0, 0), (Rgba{250, 238, 0, 255}));
    EXPECT_EQ(pixel(*classic, 1, 0), palette_colour(PLAIN_INDEX));
    EXPECT_EQ(pixel(*fr.image(10, 0, false, 11), 0, 0), palette_colour(PLAYER_INDEX));
}

TEST(Frames, RangeGivesTheFramesOfAJobInADirection) {
    Fixture f;
    struct Case {
        std::uint32_t set;
        std::size_t job, direction;
        std::optional<FrameRange> want;
    };
    for (const Case c : {Case{20, 0, 0, FrameRange{0, 2}}, Case{20, 0, 1, FrameRange{2, 3}},
                         Case{20, 1, 0, FrameRange{3, 4}}, Case{20, 1, 1, std::nullopt},
                         Case{20, 2, 0, std::nullopt}, Case{77, 0, 0, std::nullopt}}) {
        SCOPED_TRACE(::testing::Message() << c.set << " " << c.job << " " << c.direction);
        EXPECT_EQ(f.frames.range(c.set, c.job, c.direction), c.want);
    }
}

TEST(ApplyMask, RecoloursWhereTheMaskIsSetAndOnlyWhereTheTrimsOverlap) {
    const auto frame = [](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                          std::vector<std::uint8_t> pixels) {
        return HdFrame{std::move(pixels), x, y, 8, 8, w, h};
    };
    const Rgb colour{240, 21, 21};
    struct Case {
        std::string name;
        HdFrame image, mask;
        std::vector<std::uint8_t> want;
    };
    const std::vector<Case> cases = {
        {"red 255 takes the colour, 0 keeps white, 128 blends; alpha kept",
         frame(0, 0, 3, 1, {255, 255, 255, 77, 255, 255, 255, 78, 255, 255, 255, 79}),
         frame(0, 0, 3, 1, {255, 0, 0, 0, 0, 9, 9, 9, 128, 0, 0, 0}),
         {240, 21, 21, 77, 255, 255, 255, 78, 247, 137, 137, 79}},
        {"a darker pixel is multiplied",
         frame(0, 0, 1, 1, {100, 200, 50, 255}),
         frame(0, 0, 1, 1, {255, 0, 0, 0}),
         {94, 16, 4, 255}},
        {"a mask to the right touches only the overlap",
         frame(0, 0, 3, 1, {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}),
         frame(2, 0, 2, 1, {255, 0, 0, 0, 255, 0, 0, 0}),
         {255, 255, 255, 255, 255, 255, 255, 255, 240, 21, 21, 255}},
        {"a mask above and left reaches the image's first pixel only",
         frame(1, 1, 2, 2, std::vector<std::uint8_t>(16, 255)),
         frame(0, 0, 2, 2, std::vector<std::uint8_t>(16, 255)),
         {240, 21, 21, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
        {"an empty image stays empty", frame(0, 0, 0, 0, {}), frame(0, 0, 1, 1, {255, 0, 0, 0}), {}},
        {"a mask with too few bytes changes nothing",
         frame(0, 0, 1, 1, {255, 255, 255, 255}),
         frame(0, 0, 2, 2, {255, 0, 0, 0}),
         {255, 255, 255, 255}},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        apply_mask(c.image, c.mask, colour);
        EXPECT_EQ(c.image.pixels, c.want);
    }
}
