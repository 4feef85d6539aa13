// The synthetic 64 x 64 map drawn headless at 320 x 200 through the scene's GPU side, probed at known places.
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_fixture.hpp"
#include "qx/formats/palette.hpp"
#include "qx/render/scene_gpu.hpp"
#include "qx/sim/core/setup.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/hd_patch.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/synthetic_game.hpp"
#include "qx/testkit/zip_writer.hpp"
#include "synthetic_scene.hpp"

namespace {

using namespace qx::render;
using namespace qx::render::test;
using scene::MapScene;
using scene::SceneGpu;
using scene::SpriteRequest;
namespace testkit = qx::testkit;

constexpr std::uint32_t W = 320;
constexpr std::uint32_t H = 200;
constexpr float HEIGHT_PX = 16.0f / 17;  // the program's lift per height unit
constexpr std::uint8_t LAND_HEIGHT = 4;  // the synthetic map west of column 40
// Ground 20 is tiled with its uniform cell, whose strip rows all lie in this band.
constexpr std::uint32_t GROUND_20_BAND = 44;

Rgba rgba(std::uint16_t stored) {
    return qx::formats::rgba_from_16bit(stored, true);
}

Rgba scaled(Rgba c, double factor) {
    for (std::size_t i = 0; i < 3; ++i)
        c[i] = static_cast<std::uint8_t>(std::min(255.0, c[i] * factor + 0.5));
    return c;
}

const Rgba GROUND = rgba(testkit::synthetic_strip_colour(GROUND_20_BAND * testkit::SYNTH_BAND_ROWS));
const Rgba BLACK{0, 0, 0, 255};

struct Pixel {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};

class RenderedScene : public SyntheticGameSuite {
  protected:
    void SetUp() override {
        device = headless_device();
        ASSERT_TRUE(device);
        s = std::make_unique<MapScene>(scene64());
        ASSERT_EQ(s->size, 64u);
        auto made = scene::upload(*s, *device, gpu::Format::Rgba8Unorm);
        ASSERT_TRUE(made) << made.error().to_string();
        gpu.emplace(std::move(*made));
    }

    // The view centred on world pixel `centre` at zoom 1.
    static ViewParams view_at(std::array<float, 2> centre) {
        return {centre, {float(W), float(H)}, 1, HEIGHT_PX};
    }
    // The middle of the upper half of tile (col, row) (inside its first triangle) on flat land.
    static std::array<float, 2> tile_middle(std::uint16_t col, std::uint16_t row) {
        const auto [x, y] = scene::world_flat(col, row);
        return {x, y + 6 - LAND_HEIGHT * HEIGHT_PX};
    }
    // The screen pixel three rows above the hotspot of a sprite at map point (col, row): its body colour.
    static Pixel body_pixel(const ViewParams& v, std::uint16_t col, std::uint16_t row, std::uint8_t height) {
        const auto [x, y] = scene::world_flat(col, row);
        const float sx = (x - v.center[0]) * v.zoom + v.size[0] / 2;
        const float sy = (y - float(height) * v.height_px - v.center[1]) * v.zoom + v.size[1] / 2;
        return {static_cast<std::uint32_t>(std::floor(sx)), static_cast<std::uint32_t>(std::floor(sy) - 3)};
    }

    Picture shot(const ViewParams& view) {
        gpu->prepare(*device, view);
        return render(*device, W, H, CLEAR, [&](gpu::RenderPass& pass) { gpu->paint(pass); });
    }

    // The body colour of the frames of `frame` in `set`.
    static Rgba frame_colour(std::uint32_t set, std::size_t frame) {
        const auto stored = game_->frame_colour(set, frame);
        if (!stored) ADD_FAILURE() << "no frame " << frame << " in set " << set;
        return stored ? rgba(*stored) : Rgba{};
    }

    std::size_t at(std::uint16_t col, std::uint16_t row) const { return std::size_t{row} * s->size + col; }

    std::optional<gpu::Device> device;
    std::unique_ptr<MapScene> s;
    std::optional<SceneGpu> gpu;
};

constexpr std::uint8_t TREE = 1;

TEST_F(RenderedScene, FogOffShowsTheShadedGroundTheObjectsAndTheClearColourOutsideTheMap) {
    s->fog = false;
    gpu->update(*device, *s);

    const Picture centre = shot(view_at(tile_middle(24, 24)));
    EXPECT_TRUE(near(centre.at(W / 2, H / 2), scaled(GROUND, 0.95)));

    // Trees stand on (34..37, 4), (34..37, 6) and (34..37, 8); each object frame is its job's colour.
    const auto tree_job = s->names.find_job(4, "OBJECT_TREE_GROWNUP");
    ASSERT_TRUE(tree_job);
    const Rgba tree = rgba(testkit::synthetic_colour(5, *tree_job));
    const ViewParams trees = view_at(tile_middle(35, 6));
    const Picture woods = shot(trees);
    for (const auto& [col, row] : {std::pair{34, 4}, {37, 4}, {35, 6}, {36, 8}}) {
        const Pixel p = body_pixel(trees, std::uint16_t(col), std::uint16_t(row), LAND_HEIGHT);
        EXPECT_TRUE(near(woods.at(p.x, p.y), tree)) << col << ", " << row;
    }
    // Between the trees of one row lies ground.
    const Pixel gap = body_pixel(trees, 35, 4, LAND_HEIGHT);
    EXPECT_TRUE(near(woods.at(gap.x + 12, gap.y), scaled(GROUND, 0.95)));

    // The map's top-left corner: above row 0 nothing is drawn; the first tiles are ground.
    const Picture corner = shot(view_at({100, 60}));
    EXPECT_TRUE(near(corner.at(10, 5), CLEAR_BYTES));
    EXPECT_TRUE(near(corner.at(W - 10, 5), CLEAR_BYTES));
    EXPECT_TRUE(near(corner.at(160, 110), scaled(GROUND, 0.95)));
}

TEST_F(RenderedScene, FogOnShowsUnknownLandBlackAndExploredLandDarkenedForTheViewPlayer) {
    // Player 1 has explored the rows above 32 and sees none of them; player 0 knows everything.
    for (std::size_t i = 0; i < s->world.seen.size(); ++i) {
        s->world.seen[i] = 1;
        s->world.explored[i] = i < at(0, 32) ? 3 : 1;
    }
    s->world.fog_version++;
    s->fog = true;
    s->view_player = 1;
    gpu->update(*device, *s);

    const Picture explored = shot(view_at(tile_middle(24, 20)));
    EXPECT_TRUE(near(explored.at(W / 2, H / 2), scaled(GROUND, 0.95 * 140 / 255)));
    const Picture unknown = shot(view_at(tile_middle(24, 52)));
    EXPECT_TRUE(near(unknown.at(W / 2, H / 2), BLACK));
    EXPECT_TRUE(near(unknown.at(10, 10), BLACK));
    // Beyond the map the clear colour stays, under fog as without.
    const Picture corner = shot(view_at({100, 60}));
    EXPECT_TRUE(near(corner.at(10, 5), CLEAR_BYTES));

    // The view player's seen light reaches the terrain as soon as the view changes to player 0.
    s->view_player = 0;
    gpu->update(*device, *s);
    EXPECT_TRUE(near(shot(view_at(tile_middle(24, 52))).at(W / 2, H / 2), scaled(GROUND, 0.95)));
}

TEST_F(RenderedScene, DarkLandShowsItsDarkTextureAndTheLandBesideItTheDarkBorder) {
    // Dark land in rows 16 to 18 and 21 to 23: rows 19 and 20 between them lie next to dark land.
    for (const std::uint16_t row : std::array<std::uint16_t, 6>{16, 17, 18, 21, 22, 23})
        for (std::uint16_t col = 0; col < s->size; ++col)
            s->world.dark[at(col, row)] = true;
    s->world.dark_version++;
    s->fog = false;
    gpu->update(*device, *s);

    const Rgba dark =
        rgba(testkit::synthetic_strip_colour(DARK_OFFSET + GROUND_20_BAND * testkit::SYNTH_BAND_ROWS));
    EXPECT_TRUE(near(shot(view_at(tile_middle(24, 16))).at(W / 2, H / 2), scaled(dark, 0.95)));
    // The terrain takes the bordered light (255 x 108 / 256), the sprites the plain one.
    EXPECT_TRUE(near(shot(view_at(tile_middle(24, 19))).at(W / 2, H / 2), scaled(GROUND, 0.95 * 107 / 255)));
    EXPECT_TRUE(near(shot(view_at(tile_middle(24, 25))).at(W / 2, H / 2), scaled(GROUND, 0.95)));
}

TEST_F(RenderedScene, AnUpdateAfterTheWorldChangedDrawsTheObjectAtItsNewPlace) {
    s->fog = false;
    gpu->update(*device, *s);
    const auto tree_job = s->names.find_job(4, "OBJECT_TREE_GROWNUP");
    ASSERT_TRUE(tree_job);
    const Rgba tree = rgba(testkit::synthetic_colour(5, *tree_job));
    const ViewParams view = view_at(tile_middle(30, 6));
    const Pixel old_place = body_pixel(view, 34, 4, LAND_HEIGHT);
    const Pixel new_place = body_pixel(view, 28, 8, LAND_HEIGHT);
    const Picture before = shot(view);
    EXPECT_TRUE(near(before.at(old_place.x, old_place.y), tree));
    EXPECT_TRUE(near(before.at(new_place.x, new_place.y), scaled(GROUND, 0.95)));

    s->world.grid.object[at(34, 4)] = 0;
    s->world.grid.object[at(28, 8)] = TREE;
    s->world.object_version++;
    gpu->update(*device, *s);
    const Picture after = shot(view);
    EXPECT_TRUE(near(after.at(old_place.x, old_place.y), scaled(GROUND, 0.95)));
    EXPECT_TRUE(near(after.at(new_place.x, new_place.y), tree));
}

TEST_F(RenderedScene, TheFrameDrawsAWalkingVeskerBetweenItsPointsAndAnAnimal) {
    s->fog = false;
    ASSERT_FALSE(s->world.veskers.empty());
    qx::sim::Vesker& v = s->world.veskers.front();
    const auto anim = s->vesker_anim(v);
    ASSERT_TRUE(anim);
    const Rgba vesker = frame_colour(anim->first, anim->second.start);
    const ViewParams view = view_at(tile_middle(v.pos.x, v.pos.y));
    const Pixel start = body_pixel(view, v.pos.x, v.pos.y, LAND_HEIGHT);
    const Pixel half_way{start.x + 12, start.y};

    // Half a step east, and a deer two points up and one east, on land where nothing stood.
    v.path = {{std::uint16_t(v.pos.x + 1), v.pos.y}};
    v.step_len = 8;
    v.progress = 4;
    qx::sim::Animal deer;
    deer.kind = 1;
    deer.pos = {std::uint16_t(v.pos.x + 1), std::uint16_t(v.pos.y - 2)};
    s->world.animals.push_back(deer);
    const auto walk = s->animal_jobs.at(1)[0];
    ASSERT_TRUE(walk);
    const Rgba animal = frame_colour(8, s->frames.range(8, *walk, 0).value().start);
    ASSERT_NE(animal, vesker);
    gpu->update(*device, *s);
    const Picture picture = shot(view);
    EXPECT_TRUE(near(picture.at(half_way.x, half_way.y), vesker));
    EXPECT_TRUE(near(picture.at(start.x, start.y), scaled(GROUND, 0.95)));
    const Pixel deer_at = body_pixel(view, deer.pos.x, deer.pos.y, LAND_HEIGHT);
    EXPECT_TRUE(near(picture.at(deer_at.x, deer_at.y), animal));
}

TEST_F(RenderedScene, ABuildingAStackAndAMovedVeskerShowTheirColoursAtTheirProjectedHotspots) {
    s->fog = false;
    ASSERT_FALSE(s->world.buildings.empty());
    ASSERT_FALSE(s->world.veskers.empty());
    ASSERT_FALSE(s->world.stacks.empty());
    const qx::sim::Building b = s->world.buildings.front();
    const auto images = s->building_images.at({b.race, b.kind});
    const std::size_t building_frame = images.second ? *images.second : images.first.value();
    const Rgba building = frame_colour(10 + b.race, building_frame);
    qx::sim::Vesker& v = s->world.veskers.front();
    const std::uint8_t race = s->world.players.at(v.player).race;
    const auto walk =
        s->frames.range(20 + race, s->walk_jobs.at(race).at(v.kind).value(), std::size_t(v.dir));
    const Rgba vesker = frame_colour(20 + race, walk.value().start);
    const qx::sim::Stack stack = s->world.stacks.front();
    const Rgba goods = frame_colour(3, s->frames.range(3, stack.good, stack.amount - 1u).value().start);
    ASSERT_NE(building, vesker);
    ASSERT_NE(goods, vesker);
    gpu->update(*device, *s);

    // Midway between the building at (20, 12) and the vesker at (14, 20); the stack lies at (24, 20).
    const auto [bx, by] = scene::world_flat(b.pos.x, b.pos.y);
    const auto [vx, vy] = scene::world_flat(v.pos.x, v.pos.y);
    const ViewParams view = view_at({(bx + vx) / 2, (by + vy) / 2});
    const Pixel home = body_pixel(view, b.pos.x, b.pos.y, LAND_HEIGHT);
    const Pixel start = body_pixel(view, v.pos.x, v.pos.y, LAND_HEIGHT);
    const Pixel pile = body_pixel(view, stack.pos.x, stack.pos.y, LAND_HEIGHT);
    const Picture before = shot(view);
    EXPECT_TRUE(near(before.at(home.x, home.y), building));
    EXPECT_TRUE(near(before.at(start.x, start.y), vesker));
    EXPECT_TRUE(near(before.at(pile.x, pile.y), goods));

    // Two points up and one east: onto land where nothing stood.
    const qx::sim::grid::Pos to{std::uint16_t(v.pos.x + 1), std::uint16_t(v.pos.y - 2)};
    const Pixel goal = body_pixel(view, to.x, to.y, LAND_HEIGHT);
    EXPECT_TRUE(near(before.at(goal.x, goal.y), scaled(GROUND, 0.95)));
    v.pos = to;
    s->world.stacks.clear();
    gpu->update(*device, *s);
    const Picture after = shot(view);
    EXPECT_TRUE(near(after.at(goal.x, goal.y), vesker));
    EXPECT_TRUE(near(after.at(start.x, start.y), scaled(GROUND, 0.95)));
    EXPECT_TRUE(near(after.at(home.x, home.y), building));
    EXPECT_TRUE(near(after.at(pile.x, pile.y), scaled(GROUND, 0.95)));
}

// A foreign building under the fog: drawn darkened while it is remembered out of sight, gone once its point
// is seen empty at the next refresh.
TEST_F(RenderedScene, AForeignBuildingBurntOutOfSightStaysUntilItsPointIsSeen) {
    ASSERT_GE(s->world.buildings.size(), 2u);
    const qx::sim::Building b = s->world.buildings.back();
    ASSERT_EQ(b.player, 1);
    const auto images = s->building_images.at({b.race, b.kind});
    const Rgba building = frame_colour(10 + b.race, images.second ? *images.second : images.first.value());
    const ViewParams view = view_at(tile_middle(b.pos.x, b.pos.y));
    const Pixel home = body_pixel(view, b.pos.x, b.pos.y, s->world.grid.height[at(b.pos.x, b.pos.y)]);
    const auto sight = [&](std::uint8_t seen) {
        s->world.seen.assign(s->world.seen.size(), seen);
        s->world.explored.assign(s->world.explored.size(), 1);
        s->world.fog_version++;
    };
    s->fog = true;
    s->view_player = 0;
    sight(1);
    s->world.tick += 16;
    gpu->update(*device, *s);
    EXPECT_TRUE(near(shot(view).at(home.x, home.y), building));

    // It burns down out of sight: its last sight stays, darkened by the fog light (140 / 255).
    sight(0);
    s->world.buildings.pop_back();
    s->world.tick += 16;
    gpu->update(*device, *s);
    EXPECT_TRUE(near(shot(view).at(home.x, home.y), scaled(building, 140.0 / 255)));

    sight(1);
    s->world.tick += 16;
    gpu->update(*device, *s);
    EXPECT_TRUE(near(shot(view).at(home.x, home.y), scaled(GROUND, 0.95)));
}

// The HD landscape is drawn when it covers the ground table (with its dark rows); one too short for it left
// the land black, so it is refused with one line on standard error and the classic ground is drawn.
TEST(HdGround, ACoveringHdLandscapeIsDrawnAndAShortOneLeavesTheClassicGround) {
    const scene::ScopedHd restore;
    scene::set_hd(true);
    const testkit::ScopedMapKey key;
    auto device = headless_device();
    ASSERT_TRUE(device);
    const auto [cx, cy] = scene::world_flat(24, 24);
    const ViewParams view{{cx, cy + 6 - LAND_HEIGHT * HEIGHT_PX}, {float(W), float(H)}, 1, HEIGHT_PX};
    const testkit::SyntheticOptions hd{.hd = true};
    const Rgba hd_ground{testkit::SYNTH_HD_LANDSCAPE[0], testkit::SYNTH_HD_LANDSCAPE[1],
                         testkit::SYNTH_HD_LANDSCAPE[2], 255};
    for (const bool covers : {false, true}) {
        SCOPED_TRACE(covers);
        testkit::TempDir dir;
        testkit::DataFolderBuilder folder;
        const auto game = testkit::add_synthetic_game(folder, hd);
        if (!covers) {
            const auto rows = testkit::png_rgba(512, 16, std::vector<std::uint8_t>(512 * 16 * 4, 200));
            testkit::add_hd_pak(folder, "2#Orig",
                                testkit::ZipWriter().stored("1.png", rows).stored("2.png", rows));
        }
        folder.write(dir.path());
        auto inst = qx::assets::Installation::open_with_hd(dir.path(), qx::assets::HdSource::by_default());
        ASSERT_TRUE(inst);
        ::testing::internal::CaptureStderr();
        auto s = MapScene::load_setup(*inst, game.map64, qx::sim::Setup{});
        const std::string said = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(s) << s.error().debug();
        EXPECT_EQ(s->terrain.atlas.scale, covers ? 2u : 1u);
        if (covers)
            EXPECT_EQ(said, "");
        else
            EXPECT_EQ(said,
                      "Grafik: HD-Landschaft Orig: 32 Zeilen, die Bodentabelle braucht 22528, "
                      "die klassische bleibt\n");
        s->fog = false;
        auto gpu = scene::upload(*s, *device, gpu::Format::Rgba8Unorm);
        ASSERT_TRUE(gpu) << gpu.error().to_string();
        gpu->update(*device, *s);
        gpu->prepare(*device, view);
        const Picture p = render(*device, W, H, CLEAR, [&](gpu::RenderPass& pass) { gpu->paint(pass); });
        EXPECT_TRUE(near(p.at(W / 2, H / 2), scaled(covers ? hd_ground : GROUND, 0.95)));
    }
}

}  // namespace
