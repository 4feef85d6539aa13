// The legible synthetic game through the scene: its map shows every ground and transition of the ground
// table with relief, its figures turn and move visibly, its kinds agree with the world's fixed ones, and the
// sets hold what the producers ask for.
#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "qx/render/ground.hpp"
#include "qx/render/scene.hpp"
#include "qx/sim/core/setup.hpp"
#include "qx/sim/transport/vehicle.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/synthetic_game.hpp"

namespace qx::render {
namespace {

using scene::MapScene;

// Loads one synthetic game for the whole suite, because writing the data folder and opening the
// map is shared work that every test only needs done once. The scene is a static object, so a
// change one test makes to it is still there for the tests that run after it in the same process.
class LegibleGame : public ::testing::Test {
  protected:
    // The folder has to be written to disk before the installation opens it. A failed ASSERT only
    // returns from this function and leaves `scene_` null, which is why each test starts by
    // asserting it.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<testkit::TempDir>();
        testkit::DataFolderBuilder folder;
        game_ =
            std::make_unique<testkit::SyntheticGame>(testkit::add_synthetic_game(folder, {.legible = true}));
        folder.write(dir_->path());
        // Both guards stay in scope to the end of the function, so they span the open as well as
        // the map load.
        const testkit::ScopedMapKey key;
        const scene::ScopedHd hd;
        scene::set_hd(false);
        auto inst = assets::Installation::open_with_hd(dir_->path(), assets::HdSource::off());
        ASSERT_TRUE(inst) << inst.error().to_string();
        auto s = MapScene::load_setup(*inst, game_->map128, sim::Setup{});
        ASSERT_TRUE(s) << s.error().debug();
        scene_ = std::make_unique<MapScene>(std::move(*s));
    }
    // Releases in the reverse order of creation, so the scene is gone before the directory its
    // data was loaded from.
    static void TearDownTestSuite() {
        scene_.reset();
        game_.reset();
        dir_.reset();
    }

    // The pixels of the first frame of (set, job, direction), tinted for player 0.
    static std::vector<std::uint8_t> pixels(std::uint32_t set, std::size_t frame) {
        // `frame` is an index within the whole set, as `frames.range` hands it out. A missing
        // image gives an empty vector, so two missing frames compare equal and fail the difference
        // checks below instead of crashing.
        const auto image = scene_->frames.image(set, frame, true, 0);
        return image ? image->pixels : std::vector<std::uint8_t>{};
    }

    static inline std::unique_ptr<testkit::TempDir> dir_;
    static inline std::unique_ptr<testkit::SyntheticGame> game_;
    static inline std::unique_ptr<MapScene> scene_;
};

TEST_F(LegibleGame, DefaultMapIsTheFirstAndHasReliefEveryGroundAndEveryTransition) {
    ASSERT_TRUE(scene_);
    EXPECT_EQ(game_->map128, "map/multiplayer/synth128.map");
    const sim::Grid& g = scene_->world.grid;
    ASSERT_EQ(g.size, 128);
    const auto [low, high] = std::minmax_element(g.height.begin(), g.height.end());
    EXPECT_GE(*high - *low, 40) << "a mountain stands out of the land";

    // Every triangle pattern the map's tiles make, as the terrain tiles them.
    const int n = g.size;
    // Points past the far edges repeat the last row or column: with n = 128, x = 128 reads column
    // 127. Only the upper side is clamped, so callers must not pass negative coordinates.
    const auto at = [&](int x, int y) {
        return g.ground[std::size_t(std::min(y, n - 1)) * n + std::min(x, n - 1)];
    };
    std::set<Pattern, PatternLess> seen;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // Each tile splits along the diagonal from (x, y) to (x + 1, y + 1), giving one
            // triangle through the point below and one through the point to the right.
            seen.insert({at(x, y), at(x, y + 1), at(x + 1, y + 1)});
            seen.insert({at(x, y), at(x + 1, y + 1), at(x + 1, y)});
        }
    }
    const GroundTable table = GroundTable::make();
    for (const auto& [ground, entry] : table.by_ground)
        EXPECT_TRUE(seen.contains(Pattern{ground, ground, ground})) << "ground " << int{ground};
    for (std::size_t e = 0; e < table.entries.size(); ++e) {
        if (!std::holds_alternative<Transition>(table.entries[e])) continue;
        // Several patterns can lead to the same entry; one of them on the map is enough.
        const bool shown = std::any_of(table.by_pattern.begin(), table.by_pattern.end(), [&](const auto& p) {
            return p.second == e && seen.contains(p.first);
        });
        EXPECT_TRUE(shown) << "transition entry " << e;
    }
    EXPECT_GT(std::count(scene_->world.dark.begin(), scene_->world.dark.end(), true), 20) << "dark land";
}

TEST_F(LegibleGame, FiguresLookDifferentInEachDirectionAndFrame) {
    ASSERT_TRUE(scene_);
    constexpr std::uint32_t VESKERS = 20;
    std::size_t walks = 0;
    for (std::size_t j = 0; j < scene_->names.dummy_jobs.size(); ++j) {
        const std::string& job = scene_->names.dummy_jobs[j];
        if (!job.ends_with("_WALK")) continue;
        ++walks;
        SCOPED_TRACE(job);
        std::vector<std::vector<std::uint8_t>> firsts;
        for (std::size_t d = 0; d < 6; ++d) {
            const auto range = scene_->frames.range(VESKERS, j, d);
            ASSERT_TRUE(range);
            EXPECT_EQ(range->end - range->start, 8u);
            firsts.push_back(pixels(VESKERS, range->start));
            std::set<std::vector<std::uint8_t>> frames;
            // The set drops repeats, so of the eight frames up to four may duplicate others, which
            // leaves room for a pose that recurs within the cycle.
            for (std::size_t f = range->start; f < range->end; ++f)
                frames.insert(pixels(VESKERS, f));
            EXPECT_GE(frames.size(), 4u) << "direction " << d << " moves";
        }
        // A single pair of equal pictures brings the count down to 5.
        EXPECT_EQ(std::set(firsts.begin(), firsts.end()).size(), 6u) << "six different directions";
    }
    // Also catches the case where no job name matches and the loop above checks nothing.
    EXPECT_EQ(walks, scene_->names.veskers.size()) << "one walk per kind and the carriers' plain walk";
}

TEST_F(LegibleGame, KindsAgreeWithTheWorldsFixedMeanings) {
    ASSERT_TRUE(scene_);
    // The scene finds a kind by its name in the loaded data while the simulation uses fixed
    // numbers, so reordering the synthetic names would break this match.
    EXPECT_EQ(scene_->vehicle_kind("VEHICLE_WARSHIP"), std::size_t{sim::vehicle_kind::WARSHIP});
    EXPECT_EQ(scene_->vehicle_kind("VEHICLE_FERRY"), std::size_t{sim::vehicle_kind::FERRY});
    EXPECT_EQ(scene_->vehicle_kind("VEHICLE_TRADESHIP"), std::size_t{sim::vehicle_kind::TRADE_SHIP});
    EXPECT_EQ(scene_->vehicle_kind("VEHICLE_CATAPULT"), std::size_t{sim::vehicle_kind::WAR_MACHINE});
    EXPECT_EQ(scene_->vehicle_kind("VEHICLE_CART"), std::size_t{sim::vehicle_kind::CART});
    EXPECT_FALSE(sim::is_ship(sim::vehicle_kind::CART));
    // The castles keep their players in the game; the tower is a fort.
    EXPECT_EQ(scene_->building_kind("BUILDING_CASTLE"), 50u);
    EXPECT_EQ(scene_->building_kind("BUILDING_GUARDTOWERSMALL"), 46u);
    for (std::uint8_t p = 0; p < 2; ++p)
        EXPECT_TRUE(scene_->world.has_qualifying_building(p)) << "player " << int{p};
}

TEST_F(LegibleGame, BuildingsHaveStagesAndFlagsHaveEveryColour) {
    ASSERT_TRUE(scene_);
    std::size_t houses = 0;
    // `key.second` indexes the building names and `key.first` picks the image set, 10 +
    // `key.first`. Kind 0 and the spare names are left out of the count.
    for (const auto& [key, images] : scene_->building_images) {
        const std::string& name = scene_->names.buildings.at(key.second);
        if (name.starts_with("BUILDING_SPARE") || key.second == 0) continue;
        ++houses;
        ASSERT_TRUE(images.first && images.second) << name;
        EXPECT_NE(pixels(10u + key.first, *images.first), pixels(10u + key.first, *images.second)) << name;
    }
    EXPECT_GE(houses, 8u);
    ASSERT_TRUE(scene_->flag_job);
    std::set<std::vector<std::uint8_t>> flags;
    for (std::size_t c = 0; c < 8; ++c) {
        // The flags are eight consecutive jobs from `flag_job`. `pixels` tints all of them for
        // player 0, so the differences must come from the frames themselves.
        const auto range = scene_->frames.range(5, *scene_->flag_job + c, 0);
        ASSERT_TRUE(range) << c;
        flags.insert(pixels(5, range->start));
    }
    EXPECT_EQ(flags.size(), 8u);
}

TEST_F(LegibleGame, ManakopterShowsShadowBodyAndRotor) {
    ASSERT_TRUE(scene_);
    MapScene& s = *scene_;
    s.fog = false;
    // Counted after the fog is switched off, so that both counts are taken under the same setting
    // and differ only by the new craft.
    const std::size_t before = s.instances().size();
    ASSERT_TRUE(s.world.add_manakopter(0, 60, 60));
    EXPECT_EQ(s.instances().size(), before + 3);
    // The scene is shared by the suite, so the craft must not stay in its world.
    s.world.manakopters.clear();
}

}  // namespace
}  // namespace qx::render
