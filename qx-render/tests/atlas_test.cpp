/*
 * Checks the packing, the upload queue and the draw records of the sprite atlas with plain
 * numbers, without a GPU device. Images go in through add, which returns an id; rects() then tells
 * where the image lies, and pending() holds the pixels to upload until take_pending empties it.
 * reuse and replace queue new pixels under an id that add gave out earlier. The last two tests
 * check what pack_sprite and sprite_params derive from a rectangle and a view.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "qx/render/sprites.hpp"

using namespace qx::render;

namespace {

AtlasImage image(std::uint32_t w, std::uint32_t h, float scale = 1) {
    AtlasImage i;
    i.width = w;
    i.height = h;
    i.scale_x = i.scale_y = scale;
    i.pixels.assign(std::size_t{w} * h * 4, 0);
    return i;
}

struct Placed {
    std::uint32_t layer, x, y, w, h;
};

}  // namespace

// An image takes its size plus one gap texel each way, and the default side is 4096. A shelf has
// room while x + w + 1 <= 4096, so 4095 fits and 4096 does not. The next shelf starts below the
// tallest image and its gap, which on an empty shelf is y = 0 again.
TEST(DynamicAtlas, ShelfPackingPlacesImagesAsTheRulesSay) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;  // added in order
        Placed last;                                                 // where the last one went
        std::uint32_t layers;
        std::pair<std::uint32_t, std::uint32_t> used;  // what a texture must hold, gaps included
    };
    // With a single layer the used size is the furthest edge plus the gap, capped at the side: {8,
    // 7} then {4096, 2} gives 8 + 2 + 1 = 11 rows. Once a second layer exists it is the full 4096
    // x 4096, even if the image there is only 5 wide.
    const std::vector<Case> cases = {
        {"first image at the origin", {{10, 5}}, {0, 0, 0, 10, 5}, 1, {11, 6}},
        {"the next one after a one-texel gap", {{10, 5}, {3, 3}}, {0, 11, 0, 3, 3}, 1, {15, 6}},
        {"4095 wide fits an empty shelf", {{4095, 2}}, {0, 0, 0, 4095, 2}, 1, {4096, 3}},
        {"4096 wide starts a new shelf", {{4096, 2}}, {0, 0, 0, 4096, 2}, 1, {4096, 3}},
        {"4096 wide after another image goes below it",
         {{8, 7}, {4096, 2}},
         {0, 0, 8, 4096, 2},
         1,
         {4096, 11}},
        {"a full row starts a shelf below the tallest image",
         {{4000, 9}, {50, 3}, {60, 1}},
         {0, 0, 10, 60, 1},
         1,
         {4052, 12}},
        {"4096 high opens a layer even as the first image", {{5, 4096}}, {1, 0, 0, 5, 4096}, 2, {4096, 4096}},
        {"too tall beside the shelf opens a layer, not a shelf",
         {{4090, 99}, {10, 5}, {10, 4000}},
         {1, 0, 0, 10, 4000},
         2,
         {4096, 4096}},
        {"5000 x 20 is cut to 4096 x 20", {{5000, 20}}, {0, 0, 0, 4096, 20}, 1, {4096, 21}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DynamicAtlas atlas;
        std::uint32_t id = 0;
        for (const auto& [w, h] : c.sizes)
            id = atlas.add(image(w, h));
        // Ids count up from 0 in the order of adding.
        EXPECT_EQ(id, c.sizes.size() - 1);
        const AtlasRect& r = atlas.rects().at(id);
        EXPECT_EQ(r.layer, c.last.layer);
        EXPECT_EQ(r.x, c.last.x);
        EXPECT_EQ(r.y, c.last.y);
        EXPECT_EQ(r.w, c.last.w);
        EXPECT_EQ(r.h, c.last.h);
        EXPECT_EQ(atlas.layers(), c.layers);
        EXPECT_EQ(atlas.pending().size(), c.sizes.size());
        EXPECT_EQ(atlas.used_width(), c.used.first);
        EXPECT_EQ(atlas.used_height(), c.used.second);
    }
}

TEST(DynamicAtlas, UsedPartCoversRoomsAndReusedRooms) {
    DynamicAtlas atlas(64);
    EXPECT_EQ(atlas.used_width(), 0u);
    EXPECT_EQ(atlas.used_height(), 0u);
    // A room counts in full, not only the image in it.
    const std::uint32_t id = atlas.add(image(4, 4), 16, 8);
    EXPECT_EQ(atlas.used_width(), 17u);
    EXPECT_EQ(atlas.used_height(), 9u);
    // A room asked larger on reuse reaches further, but never past the side.
    atlas.reuse(id, image(4, 4), 30, 20);
    EXPECT_EQ(atlas.used_width(), 31u);
    EXPECT_EQ(atlas.used_height(), 21u);
    atlas.reuse(id, image(4, 4), 100, 100);
    EXPECT_EQ(atlas.used_width(), 64u);
    EXPECT_EQ(atlas.used_height(), 64u);
    // The queued rectangle spans the whole clipped room, 64 texels, although the image is only 4 x
    // 4.
    const AtlasRect room = atlas.pending().back().rect;
    EXPECT_EQ(room.x + room.w, 64u);
    EXPECT_EQ(room.y + room.h, 64u);
}

TEST(DynamicAtlas, CutsOversizedPixelsRowByRowAndKeepsScalesAndAnchors) {
    DynamicAtlas atlas;
    AtlasImage wide = image(5000, 3, -2.0f);
    for (std::uint32_t row = 0; row < 3; ++row) {
        wide.pixels[std::size_t{row} * 5000 * 4] = static_cast<std::uint8_t>(10 + row);  // first column
        wide.pixels[(std::size_t{row} * 5000 + 4095) * 4] = static_cast<std::uint8_t>(20 + row);  // last kept
        // If the buffer were merely cut off at its end instead of row by row, this 99 would land
        // at the start of output row 1, where 11 is expected.
        wide.pixels[(std::size_t{row} * 5000 + 4096) * 4] = 99;                                   // cut away
    }
    wide.anchor_x = -3;
    wide.anchor_y = 7;
    const std::uint32_t id = atlas.add(std::move(wide));
    const PendingImage& p = atlas.pending().at(0);
    ASSERT_EQ(p.pixels.size(), 4096u * 3 * 4);
    for (std::size_t row = 0; row < 3; ++row) {
        EXPECT_EQ(p.pixels[row * 4096 * 4], 10 + row);
        EXPECT_EQ(p.pixels[(row * 4096 + 4095) * 4], 20 + row);
    }
    const AtlasRect& r = atlas.rects()[id];
    EXPECT_EQ(r, (AtlasRect{1, 1, 0, 0, 0, 4096, 3, -3, 7}));

    // Scales that are not greater than 0 (a NaN included) become 1; others stay.
    const AtlasImage scaled[] = {image(1, 1, 0.0f), image(1, 1, NAN), image(1, 1, 2.5f)};
    const float want[] = {1.0f, 1.0f, 2.5f};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(atlas.rects()[atlas.add(scaled[i])].scale_x, want[i]);

    // A buffer shorter than its size says is filled up with transparency, never read past.
    AtlasImage short_image = image(4, 4);
    short_image.pixels.resize(5);
    atlas.add(std::move(short_image));
    EXPECT_EQ(atlas.pending().back().pixels.size(), 64u);
}

TEST(DynamicAtlas, ReplaceQueuesSameSizedPixelsAndDropsOthers) {
    DynamicAtlas atlas;
    const std::uint32_t id = atlas.add(image(3, 2));
    atlas.add(image(4, 4));
    // Taking the queue empties it, so the count further down covers the replacements alone.
    EXPECT_EQ(atlas.take_pending().size(), 2u);
    EXPECT_TRUE(atlas.pending().empty());

    atlas.replace(id, image(2, 3));  // same byte count, other shape: taken, the rectangle decides
    AtlasImage wrong = image(3, 2);
    // 25 bytes where the 3 x 2 rectangle needs 24: one byte too many is enough to drop the image.
    wrong.pixels.push_back(0);
    atlas.replace(id, std::move(wrong));
    atlas.replace(id, image(1, 1));
    ASSERT_EQ(atlas.pending().size(), 1u);
    EXPECT_EQ(atlas.pending()[0].rect, atlas.rects()[id]);
    EXPECT_EQ(atlas.rects().size(), 2u);
}

TEST(DynamicAtlasDeath, ReplaceOfAnIdThisAtlasDidNotHandOutAborts) {
    DynamicAtlas atlas;
    atlas.add(image(1, 1));
    // The only image has id 0, so 1 is the first id out of range. EXPECT_DEATH runs the call in a
    // child process and matches its error output.
    EXPECT_DEATH(atlas.replace(1, image(1, 1)), "internal error");
}

TEST(GpuSprite, PackingCutsFromTheTopAndPlacesInWorldPixels) {
    const AtlasRect rect{1, 1, 3, 100, 200, 10, 31, 4, 30};
    struct Case {
        float fill;
        std::uint32_t cut;
    };
    for (const Case c :
         {Case{0.5f, 16}, Case{1.5f, 0}, Case{1.0f, 0}, Case{-1.0f, 31}, Case{0.0f, 31}, Case{NAN, 31}}) {
        SCOPED_TRACE(c.fill);
        // For fill 0.5 the cut is 31 x 0.5 = 15.5, rounded to 16, which leaves 15 rows. The source
        // then starts at 216 and the place moves from -30 to -14, so the bottom edge stays at 1.
        // Fill is clamped to 0..1, and NaN counts as 0.
        const GpuSprite s = pack_sprite({7.5f, -2.0f, 3.0f, 0, c.fill}, rect);
        const float visible = static_cast<float>(31 - c.cut);
        EXPECT_EQ(s.pos, (std::array<float, 4>{7.5f, -2.0f, 3.0f, 3.0f}));
        EXPECT_EQ(s.rect, (std::array<float, 4>{100, 200.0f + static_cast<float>(c.cut), 10, visible}));
        EXPECT_EQ(s.place, (std::array<float, 4>{-4, static_cast<float>(c.cut) - 30, 10, visible}));
    }

    // Negative anchors move the picture right and down of the hotspot; scale 2 halves the world size.
    const GpuSprite hd = pack_sprite({0, 0, 0, 0, 1}, AtlasRect{2, 2, 0, 0, 0, 20, 8, -6, -4});
    // 6 / 2 = 3 and 4 / 2 = 2 for the offset, 20 / 2 = 10 and 8 / 2 = 4 for the size.
    EXPECT_EQ(hd.place, (std::array<float, 4>{3, 2, 10, 4}));
}

TEST(GpuSprite, ParamsScaleTheViewAndCarryTheFogSize) {
    const SpriteParams p = sprite_params({{10, 20}, {64, 0}, 2, 1.5f}, 7);
    EXPECT_EQ(p.center, (std::array<float, 2>{10, 20}));
    // Clip space is 2 wide, so zoom 2 over 64 pixels gives 2 x 2 / 64. A view height of 0 counts
    // as 1, which avoids a division by zero.
    EXPECT_EQ(p.scale, (std::array<float, 2>{4.0f / 64, 4.0f}));
    EXPECT_EQ(p.height_px, 1.5f);
    EXPECT_EQ(p.fog_size, 7.0f);
    EXPECT_EQ(p.padding, (std::array<float, 2>{0, 0}));
}
