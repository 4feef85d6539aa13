/*
 * Checks how a map scene is built, ordered and refreshed, on a small synthetic game written by the
 * test kit. Scenes come from a loaded map, from a bare world handed to from_world, or from a
 * hand-filled MapScene when the function under test needs no installation. Expected job and frame
 * numbers are mostly looked up in the synthetic catalog by name instead of being written out. The
 * later tests change the world, refresh or assemble the scene, then read back the object layer,
 * the sprite requests or the image ids. A refresh reacts to version counters and view settings, so
 * edits after the first one must bump the matching counter.
 */
#include "qx/render/scene.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qx/sim/core/setup.hpp"
#include "qx/testkit/env_guard.hpp"
#include "qx/testkit/gh_writer.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/sim_rules.hpp"
#include "qx/testkit/sprite_writer.hpp"
#include "qx/testkit/synthetic_game.hpp"
#include "synthetic_scene.hpp"

namespace {

using qx::assets::HdSource;
using qx::assets::Installation;
using qx::render::FrameRange;
using qx::render::scene::MapScene;
using qx::render::scene::SceneError;
namespace scene = qx::render::scene;
namespace testkit = qx::testkit;

// Shares one synthetic game across the suite: the static helpers read it through game_ and
// install(), so they work only inside tests of this fixture or of one derived from it.
class SyntheticScene : public qx::render::test::SyntheticGameSuite {
  protected:
    // A scene around a bare world of the given size and player races, for the tables and the waves.
    static MapScene scene_of(qx::sim::World world) {
        // ASSERT_TRUE can stand only in functions returning void, so a helper that returns a scene
        // reports a failed build with EXPECT_TRUE and the error's debug text.
        auto s = MapScene::from_world(install(), std::move(world));
        EXPECT_TRUE(s) << s.error().debug();
        return std::move(*s);
    }
    // Gives the world as many players as races are listed, in list order, so {4, 0} makes player 0
    // race 4 and player 1 race 0.
    static qx::sim::World world_of(std::uint16_t size, std::initializer_list<std::uint8_t> races) {
        qx::sim::World w = testkit::sim_world(size, races.size());
        std::size_t i = 0;
        for (const std::uint8_t r : races)
            w.players[i++].race = r;
        return w;
    }
    // Looks a job up by class and name, so that expectations don't depend on where the synthetic
    // catalog places it.
    static std::size_t job(std::uint8_t job_class, std::string_view name) {
        return names().find_job(job_class, name).value();
    }
    static qx::assets::catalog::Names names() { return qx::assets::catalog::Names(game_->names); }
    // Returns the start of the frame range of direction d of job j. The ranges are half-open, so
    // this is the first image that belongs to the direction.
    static std::size_t first_frame(std::uint32_t set, std::size_t j, std::size_t d = 0) {
        return game_->frames(set, j, d).value().first;
    }
};

TEST_F(SyntheticScene, LoadSetupBuildsTheSixtyFourMapWithAGoldenSummary) {
    const MapScene s = scene64();
    EXPECT_EQ(s.size, 64u);
    EXPECT_EQ(s.world.players.size(), 2u);
    EXPECT_EQ(
        s.summary_de(),
        "64×64 · 2 Spieler · Textur-Fallback 3.66 % · 0 Objekte, 2 Gebäude (0 im Bau), 12 Sarnek, 0 Tiere, "
        "1 Stapel, 0 Effekte, 0 Flieger · Atlas 1 Seite(n)");
    // The initial values the application relies on.
    EXPECT_TRUE(s.fog);
    // These are the values before the first refresh: the object layer is still empty, and tests
    // that call refresh_objects once after editing the grid rely on that to get a full build.
    EXPECT_EQ(s.view_player, 0);
    EXPECT_EQ(s.fog_key.fog, 2);
    EXPECT_EQ(s.object_key.fog, 2);
    EXPECT_EQ(s.memory_view.fog, 0);
    EXPECT_TRUE(s.objects.empty());
    EXPECT_FALSE(s.selected_building);
    EXPECT_FALSE(s.preview);
    EXPECT_EQ(s.water.seed, 19710629u);
}

TEST_F(SyntheticScene, MinimapColoursComeFromTheEngineLibrary) {
    const MapScene s = scene64();
    // Stops the test if the colours are absent, because the loop below dereferences them.
    ASSERT_TRUE(s.minimap_colors);
    for (std::size_t g = 0; g < game_->ground_colours.size(); ++g)
        EXPECT_EQ((*s.minimap_colors)[g], game_->ground_colours[g]) << g;
}

TEST_F(SyntheticScene, OpensTheFixedSetsAndThreePerRace) {
    struct Case {
        std::initializer_list<std::uint8_t> races;
        std::set<std::uint32_t> sets;
    };
    // A race r adds sets 10 + r, 20 + r and 30 + r to the seven fixed ones. Race 2 gives 12, 22
    // and 32, and three players of that race still give just one of each. A world without players
    // opens the fixed sets alone.
    const Case cases[] = {
        {{}, {1, 3, 5, 6, 7, 8, 37}},
        {{2, 2, 2}, {1, 3, 5, 6, 7, 8, 37, 12, 22, 32}},
        {{4, 0}, {1, 3, 5, 6, 7, 8, 37, 10, 20, 30, 14, 24, 34}},
    };
    for (const Case& c : cases) {
        const MapScene s = scene_of(world_of(16, c.races));
        std::set<std::uint32_t> opened;
        // Collects only the set numbers. Comparing whole std::set values catches a surplus set as
        // well as a missing one, whatever order they were opened in.
        for (const auto& [n, set] : s.frames.sets)
            opened.insert(n);
        EXPECT_EQ(opened, c.sets) << c.races.size();
    }
}

TEST_F(SyntheticScene, AnEmptyLandscapeFileFailsTheConstruction) {
    // Builds its own data folder instead of using the suite's, since one of the files is replaced
    // here and the other tests need theirs intact.
    testkit::TempDir dir;
    testkit::DataFolderBuilder folder;
    const auto game = testkit::add_synthetic_game(folder);
    // Added after the synthetic game so that this strip without images takes the place of the good
    // one.
    folder.file("Gfx/2.gh6", testkit::GhWriter().finish());
    folder.write(dir.path());
    auto inst = Installation::open_with_hd(dir.path(), HdSource::off());
    ASSERT_TRUE(inst);
    // The map key has to be in force while load_setup runs, so the guard lives until the end of
    // the test and covers both loads.
    testkit::ScopedMapKey key;
    const auto s = MapScene::load_setup(*inst, game.map16, qx::sim::Setup{});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), SceneError{"2.gh6 is empty"});
    EXPECT_EQ(fmt::format("{}", s.error()), "2.gh6 is empty");
    EXPECT_EQ(s.error().debug(), "SceneError(\"2.gh6 is empty\")");

    // A missing map must also come back as an error value. Only the file name is looked for, which
    // leaves the rest of the wording free.
    const auto missing = MapScene::load_setup(*inst, "map/multiplayer/none.map", qx::sim::Setup{});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("none.map"), std::string::npos) << missing.error().message;
}

// Damaged graphics are still skipped, but never in silence: one line per damaged set, and the errors that
// stop the start name their file or the key.
TEST_F(SyntheticScene, DamagedGraphicsAndAWrongKeyAreNamed) {
    testkit::TempDir dir;
    testkit::DataFolderBuilder folder;
    const auto game = testkit::add_synthetic_game(folder);
    folder.write(dir.path());
    // A missing palette loses set 20; a cut palette spoils set 21, a cut image file set 5.
    std::filesystem::remove(dir / "Gfx/20.pa6");
    auto palette = testkit::read_file(dir / "Gfx/21.pa6");
    // Keeps the first third of the palette, so the file exists and the set can be opened, but
    // images further on lack their colours. That separates a damaged set from a missing one.
    palette.resize(palette.size() / 3);
    testkit::write_file(dir / "Gfx/21.pa6", palette);
    auto images = testkit::read_file(dir / "Gfx/5.gfx");
    images.resize(images.size() / 2);
    testkit::write_file(dir / "Gfx/5.gfx", images);
    auto inst = Installation::open_with_hd(dir.path(), HdSource::off());
    ASSERT_TRUE(inst);
    {
        testkit::ScopedMapKey key;
        // Both races of the 64-point map: sets 20 and 21 are opened.
        ::testing::internal::CaptureStderr();
        // Three sets are spoiled and the load must still succeed: damaged sprite sets cost images,
        // not the scene.
        auto s = MapScene::load_setup(*inst, game.map64, qx::sim::Setup{});
        ASSERT_TRUE(s) << s.error().debug();
        // Up to forty images of the halved file are asked for, yet the line count below leaves
        // room for a single line about set 5, so repeated failures in one set must not repeat the
        // message.
        for (std::size_t i = 0; i < 40; ++i)
            s->frames.get(5, i, false, 0);
        // Ends the capture, so it has to come after the image requests, whose messages would
        // otherwise be missed.
        const std::string said = ::testing::internal::GetCapturedStderr();
        // Without its palette, set 20 is left out of the map entirely, while set 21 with a cut
        // palette stays open and loses only the images that can't be read.
        EXPECT_FALSE(s->frames.sets.contains(20));
        EXPECT_TRUE(s->frames.sets.contains(21));
        // One newline for each of sets 5, 20 and 21. Printing the captured text on failure shows
        // which line was surplus or absent.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 3) << said;
        for (const char* line :
             {"Grafik: Satz 5 (gfx/5.*) beschädigt: image ",
              "Grafik: Satz 20 (gfx/20.*) fehlt: ", "Grafik: Satz 21 (gfx/21.*) beschädigt: image "})
            EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
    }
    {
        // The guard of the block above has ended by now, so this key is the one in force. The
        // ground strip is still whole at this point, which keeps the failure down to the key.
        testkit::ScopedMapKey wrong("000102030405060708090a0b");
        const auto s = MapScene::load_setup(*inst, game.map16, qx::sim::Setup{});
        ASSERT_FALSE(s);
        EXPECT_TRUE(s.error().message.ends_with(" (the map key QX_MAP_KEY is probably wrong)"))
            << s.error().message;
    }
    // The installation was opened before this cut and has loaded maps since, so the strip must be
    // read anew by load_setup. Unlike a sprite set, a damaged ground strip stops the load.
    auto strip = testkit::read_file(dir / "Gfx/2.gh6");
    strip.resize(strip.size() / 2);
    testkit::write_file(dir / "Gfx/2.gh6", strip);
    testkit::ScopedMapKey key;
    const auto cut = MapScene::load_setup(*inst, game.map16, qx::sim::Setup{});
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().message.starts_with("gfx/2.gh6: ")) << cut.error().message;
}

TEST(SceneHd, QxNoHdTurnsHdOffOnlyWhileTheSwitchIsUnset) {
    // set_hd changes state that belongs to no object, so this guard is declared first and outlives
    // every call of it in the test.
    const scene::ScopedHd restore;
    {
        // Scoped to the block so that its removal of the variable is over before the next guard
        // sets it.
        const testkit::EnvGuard env("QX_NO_HD", std::nullopt);
        EXPECT_TRUE(scene::hd_enabled());
    }
    const testkit::EnvGuard env("QX_NO_HD", "");
    EXPECT_FALSE(scene::hd_enabled());
    // An explicit switch wins over the variable, which is still set here.
    scene::set_hd(true);
    EXPECT_TRUE(scene::hd_enabled());
    scene::set_hd(false);
    EXPECT_FALSE(scene::hd_enabled());
    // With the variable gone an untouched switch would give true, as in the first block. The false
    // below therefore comes from set_hd(false), which stays in force.
    const testkit::EnvGuard unset("QX_NO_HD", std::nullopt);
    EXPECT_FALSE(scene::hd_enabled());
}

TEST(SceneHd, TheSwitchChoosesTheHdLandscapeAndSheets) {
    const scene::ScopedHd restore;
    testkit::TempDir dir;
    testkit::DataFolderBuilder folder;
    const auto game = testkit::add_synthetic_game(folder, {.hd = true});
    folder.write(dir.path());
    auto inst = Installation::open_with_hd(dir.path(), HdSource::by_default());
    ASSERT_TRUE(inst);
    const testkit::ScopedMapKey key;
    // Both loads use the same installation, so the switch must take effect when a scene is loaded,
    // not when the data folder is opened.
    for (const bool on : {true, false}) {
        scene::set_hd(on);
        auto s = MapScene::load_setup(*inst, game.map16, qx::sim::Setup{});
        ASSERT_TRUE(s) << s.error().debug();
        EXPECT_EQ(s->terrain.atlas.scale, on ? 2u : 1u);
        EXPECT_EQ(s->frames.hd.contains(5), on);
        EXPECT_EQ(s->frames.masks.contains(5), on);
        // Set 20 has no HD sheet in the synthetic game, so it stays classic even with the switch
        // on.
        EXPECT_FALSE(s->frames.hd.contains(20));
        if (!on) continue;
        // The HD sheet's frame stands in for the classic one, at twice its size and in the player's colour.
        const auto image = s->frames.image(5, 0, false, 0);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 2u * testkit::SYNTH_FRAME_W);
        EXPECT_EQ(image->pixels[0], testkit::SYNTH_HD_SHEET[0]);
    }
}

TEST_F(SyntheticScene, NameLookupsAreExact) {
    const MapScene s = scene_of(world_of(16, {0}));
    EXPECT_EQ(s.building_kind("BUILDING_WOODCUTTER"), 1u);
    // Letter case and length both count: a lower-case name, or one short of its last letter, gives
    // no value instead of the nearest kind.
    EXPECT_EQ(s.building_kind("building_woodcutter"), std::nullopt);
    EXPECT_EQ(s.building_kind("BUILDING_WOODCUTTE"), std::nullopt);
    EXPECT_EQ(s.good_index("GOOD_BOARD"), 3u);
    EXPECT_EQ(s.vesker_kind("VESKER_PRIEST"), 2u);
    EXPECT_EQ(s.vehicle_kind("VEHICLE_SHIP"), 2u);
    EXPECT_EQ(s.vehicle_kind(""), std::nullopt);
}

TEST(SceneSummary, ShowsTheFallbackShareWithTwoDecimalsAndTheFirstFlierOfEachKind) {
    // A default scene is enough, because the summary reads plain counts and sizes and needs no
    // installation.
    MapScene s;
    s.size = 256;
    s.terrain.fallback = 10;
    // A flier of kind 3 is counted but gets no position in the text, unlike kinds 11 and 15 below.
    s.world.fliers.list = {{3, {}, {5, 6}, 0, 0}};
    const std::string plain = s.summary_de();
    EXPECT_EQ(
        plain,
        "256×256 · 0 Spieler · Textur-Fallback 0.01 % · 0 Objekte, 0 Gebäude (0 im Bau), 0 Sarnek, 0 Tiere, "
        "0 Stapel, 0 Effekte, 1 Flieger · Atlas 1 Seite(n)");
    // The positions come out with kind 11 before kind 15, although the list holds them the other
    // way round. The second flier of kind 15, at 9,9, adds to the total of 3 but isn't listed.
    s.world.fliers.list = {{15, {}, {1, 2}, 0, 0}, {11, {}, {3, 4}, 0, 0}, {15, {}, {9, 9}, 0, 0}};
    s.world.buildings.resize(2);
    // One of the two buildings is done, so 2 - 1 = 1 counts as under construction.
    s.world.buildings[0].done = true;
    EXPECT_NE(s.summary_de().find("2 Gebäude (1 im Bau)"), std::string::npos);
    EXPECT_TRUE(s.summary_de().ends_with("3 Flieger 11@3,4 15@1,2 · Atlas 1 Seite(n)")) << s.summary_de();
}

TEST_F(SyntheticScene, BuildingTablesNameTheImagesOfEachRacesSet) {
    const MapScene s = scene_of(world_of(16, {1}));
    // Building sets are numbered 10 + race, so race 1 uses set 11.
    const std::uint32_t set = 11;
    // Job 1 (BUILDING_WOODCUTTER): directions _BUILD, _STANDARD, _FRONTWALL, _WORK at slots 1 to 4.
    const auto images = s.building_images.at({1, 1});
    // building_images is keyed by race and job and pairs the first frame of the build image with
    // that of the finished one. Either half may be empty.
    EXPECT_EQ(images.first, first_frame(set, 1, 0));
    EXPECT_EQ(images.second, first_frame(set, 1, 1));
    EXPECT_EQ(s.front_walls.at({1, 1}), std::vector<std::size_t>{first_frame(set, 1, 2)});
    const auto work = game_->frames(set, 1, 3).value();
    // direction_frames is keyed by race and slot, not by job. Slots run on across the jobs of a
    // set: job 0 takes slot 0 with its one direction, so direction 3 of job 1 is slot 1 + 3 = 4.
    EXPECT_EQ(s.direction_frames.at({1, 4}), (FrameRange{work.first, work.second}));
    // The first job's one direction is "BUILDING_NO_BUILDING_BUILD"; it has no standard.
    EXPECT_EQ(s.building_images.at({1, 0}),
              std::pair(std::optional<std::size_t>{0}, std::optional<std::size_t>{}));
    // A job without a front wall has no entry at all, so readers must look the key up and not
    // expect an empty list.
    EXPECT_FALSE(s.front_walls.contains({1, 0}));
    EXPECT_FALSE(s.building_images.contains({0, 1}));  // race 0's set is not open
}

TEST_F(SyntheticScene, JobTablesResolveTheCatalogNames) {
    const MapScene s = scene_of(world_of(16, {0}));
    // Indexed by good: good 0 carries nothing and has no job, and good 3, the board, maps to the
    // walk job with the same ending.
    EXPECT_EQ(s.good_jobs,
              (std::vector<std::optional<std::size_t>>{std::nullopt, job(10, "C_WALK_WOOD"),
                                                       job(10, "C_WALK_STONE"), job(10, "C_WALK_BOARD")}));
    EXPECT_EQ(s.build_job, job(10, "B_WORK"));
    EXPECT_EQ(s.donkey_job, job(10, "DONKEY_WALK_FULLBASKET"));
    ASSERT_EQ(s.vehicle_jobs.size(), 3u);
    // The cart moves with "_MOVE"; the ship has only "_MOVE_EMPTY".
    EXPECT_EQ(s.vehicle_jobs[1][0], job(11, "VEHICLE_CART_MOVE"));
    // A slot whose job name the catalog lacks stays empty. The ship fills this same slot with its
    // _BUILD job.
    EXPECT_EQ(s.vehicle_jobs[1][1], std::nullopt);
    EXPECT_EQ(s.vehicle_jobs[2], (std::array<std::optional<std::size_t>, 5>{
                                     job(11, "VEHICLE_SHIP_MOVE_EMPTY"), job(11, "VEHICLE_SHIP_BUILD"),
                                     job(11, "VEHICLE_SHIP_MOVE_FULL"), job(11, "VEHICLE_SHIP_BOWWAVE"),
                                     job(11, "VEHICLE_SHIP_FIRE")}));
    EXPECT_EQ(s.animal_jobs[1], (std::array<std::optional<std::size_t>, 4>{
                                    job(6, "ANIMAL_DEER_WALK"), job(6, "ANIMAL_DEER_SMELL"),
                                    job(6, "ANIMAL_DEER_DIE"), job(6, "ANIMAL_DEER_JUMP")}));
    // The peg is kept as a frame number because it is a single image, whereas the flag below is
    // kept as a job number.
    EXPECT_EQ(s.peg_frame, first_frame(5, job(4, "OBJECT_PEG01_OBJECT")));
    EXPECT_EQ(s.flag_job, job(4, "OBJECT_FLAG01_OBJECT"));
    const std::size_t roman = first_frame(5, job(4, "OBJECT_STANDARTE_R_OBJECT"));
    const std::size_t maya = first_frame(5, job(4, "OBJECT_STANDARTE_M_OBJECT"));
    // Entry 3 has no standard, and entry 4 shows the same image as entry 2.
    EXPECT_EQ(s.standard_frames,
              (std::array<std::optional<std::size_t>, 5>{
                  roman, first_frame(5, job(4, "OBJECT_STANDARTE_V_OBJECT")), maya, std::nullopt, maya}));
}

TEST_F(SyntheticScene, JobSoundsKeepKnownSoundsWithClampedFrames) {
    const MapScene s = scene_of(world_of(16, {0}));
    // WOODCUTTER_CHOP: SOUND_CHOP at frame 1, an unknown sound skipped, SOUND_HAMMER at 70000 clamped; the
    // job sounds of a job the catalog lacks are skipped.
    using Sounds = std::vector<std::pair<std::uint16_t, std::uint16_t>>;
    // Each pair is sound, then frame. Clamping matters for 70000: cut to 16 bits it would wrap to
    // 70000 - 65536 = 4464, a plausible but wrong frame, while 65535 stays out at the end.
    // Comparing the whole map also shows that the job the catalog lacks left no entry.
    EXPECT_EQ(s.job_sounds,
              (std::map<std::size_t, Sounds>{{job(10, "WOODCUTTER_CHOP"), {{3, 1}, {1, 65535}}}}));
}

TEST_F(SyntheticScene, WalkJobsAndWaterLifeFollowTheRules) {
    const MapScene s = scene64();
    // The size checks are assertions because the lines after them index into the tables.
    ASSERT_EQ(s.walk_jobs.size(), 5u);
    ASSERT_GT(s.walk_jobs[0].size(), 1u);
    EXPECT_EQ(s.walk_jobs[0][1], job(10, "CARRIER_WALK"));
    // The empty kind 0 has no rule of its own and walks the plain walk.
    EXPECT_EQ(s.walk_jobs[0][0], job(10, "C_WALK"));

    EXPECT_EQ(s.water.fish, job(6, "ANIMAL_FISH_SWIM"));
    EXPECT_EQ(s.water.nessy_left, job(6, "ANIMAL_NESSY_VIEW_LEFT"));
    EXPECT_EQ(s.water.nessy_right, job(6, "ANIMAL_NESSY_VIEW_RIGHT"));
    // The swimmers hold the fish alone; the two nessy jobs are kept in their own fields and don't
    // join this list.
    EXPECT_EQ(s.water.swimmers, std::vector<std::size_t>{job(6, "ANIMAL_FISH_SWIM")});
    EXPECT_TRUE(s.water.jumps.empty());
}

TEST_F(SyntheticScene, WavesLieOnOpenWaterByTheGroundRules) {
    // Every ground of interest on its own map; the expected cells follow the window and ground rules.
    for (const std::uint8_t ground : {std::uint8_t{1}, std::uint8_t{3}, std::uint8_t{6}, std::uint8_t{20}}) {
        // With side 24 the loops below cover k from 2 to 15 and l from 4 to 17, 196 cells. Ground
        // 1 keeps 172 of them, ground 3 keeps 48, ground 6 takes the 24 gaps that ground 1 leaves,
        // and ground 20 has none.
        const std::uint16_t n = 24;
        qx::sim::World w = world_of(n, {0});
        w.grid.ground.assign(std::size_t{n} * n, ground);
        w.grid.height.assign(std::size_t{n} * n, 7);
        MapScene s = scene_of(std::move(w));
        std::set<std::pair<std::uint32_t, std::uint32_t>> want;
        for (std::uint32_t k = 2; k + 9 <= n; ++k) {
            for (std::uint32_t l = 4; l + 7 <= n; ++l) {
                // True where l has its bit of value 2 set and k leaves 3 on division by 4, as at k
                // 3, l 6. Grounds 1 and 6 split the window by this test, so no cell carries waves
                // on both.
                const bool lake_gap = (l & 2) != 0 && (k & 3) == 3;
                if ((ground == 1 && !lake_gap) || (ground == 3 && (l & k & 2) != 0) ||
                    (ground == 6 && lake_gap))
                    want.emplace(k, l);
            }
        }
        std::set<std::pair<std::uint32_t, std::uint32_t>> got;
        for (const auto& [sprite, anim] : s.waves) {
            // Turns the flat position back into a cell. Rows lie 12 apart and each row shifts by
            // half a column of 24, so k 3, l 6 stands at x 24 * (6 - 1.5) = 108, y 36, and 108 /
            // 24 + 1.5 gives 6 again.
            const auto k = static_cast<std::uint32_t>(sprite.y / 12);
            const auto l = static_cast<std::uint32_t>(sprite.x / 24 + float(k) / 2);
            got.emplace(k, l);
            EXPECT_EQ(sprite.height, 7.0f);
            EXPECT_EQ(anim.count, 4u);
            // The phase depends on the row alone, so neighbouring rows show different frames at
            // the same tick.
            EXPECT_EQ(anim.phase, k % 4);
            EXPECT_EQ(anim.set, 5u);
            // The kind follows the generator: ground 1 uses kinds 4 to 8, ground 3 kinds 2 to 5.
            const std::uint32_t i = k * n + l;
            // The number depends only on the cell index, not on earlier cells, and the unsigned
            // product may wrap. At k 2, l 4, i is 52, the sum is 13659687, and shifting by 16
            // gives 208. On ground 1 that makes kind 208 % 5 + 4 = 7.
            const std::uint32_t r = ((i * 214013u + 2531011u) >> 16) & 0x7FFF;
            // On ground 3 the remainders 0 and 1 are raised to 2, so kind 2 comes up for three of
            // the six remainders. Other grounds use the remainder as it is.
            const std::uint32_t kind = ground == 1 ? r % 5 + 4 : ground == 3 ? std::max(r % 6, 2u) : r % 6;
            EXPECT_EQ(anim.start, first_frame(5, job(4, scene::WAVE_NAMES[kind]))) << k << " " << l;
            // A new wave holds the first frame of its job; the phase is applied later, when the
            // sprite list is assembled.
            EXPECT_EQ(sprite.image, s.frames.get(5, anim.start, false, 0));
        }
        EXPECT_EQ(got, want) << int(ground);
        // Guards against a comparison of two empty sets: grounds 1, 3 and 6 must have wanted
        // cells.
        EXPECT_EQ(ground == 20, want.empty());
    }
    // A map of side 10 has no wave rows.
    qx::sim::World small = world_of(10, {0});
    // Ground 1 would carry waves on a larger map, so an empty result comes from the size: the
    // first row needs 2 + 9 = 11 points.
    small.grid.ground.assign(100, 1);
    EXPECT_TRUE(scene_of(std::move(small)).waves.empty());
}

TEST(SceneTables, TheFirstBuildDirectionWinsAndShortNamesGetNoCarrierJob) {
    // Building set 10 with job 1 holding two directions named like its "_BUILD"; goods without the prefix.
    MapScene s;
    s.names.buildings = {"BUILDING_NO_BUILDING", "BUILDING_X"};
    // The names stand by slot, so slots 1 and 2 carry the same build name and compete for one
    // entry.
    s.names.building_builds = {"BUILDING_NO_BUILDING_BUILD", "BUILDING_X_BUILD", "BUILDING_X_BUILD",
                               "BUILDING_X_FRONTWALL"};
    s.names.goods = {"GOOD_NO_GOOD", "GOOD_X", "WOOD", "GOOD"};
    // The bare "C_WALK_" is there to be hit by mistake: a good called "GOOD" has nothing after its
    // prefix and must not be matched to it, nor may "WOOD", which lacks the prefix.
    s.names.dummy_jobs = {"DUMMY_NONE", "C_WALK_X", "C_WALK_"};
    testkit::SpriteSetWriter w;
    const std::uint8_t px[] = {7};
    const auto image = testkit::SpriteImage::from_indices(1, 1, px);
    // Job 0: slot 0 (image 0); job 1: slot 1 (images 1, 2), slot 2 (3 to 5), slot 3 (6).
    const std::pair<bool, std::size_t> directions[] = {{true, 1}, {true, 2}, {false, 3}, {false, 1}};
    for (const auto& [new_job, frames] : directions) {
        // The flag starts a new job only at slots 0 and 1, so slots 1 to 3 all belong to job 1.
        // The images number 1 + 2 + 3 + 1 = 7, and the front wall is image 6.
        if (new_job) w.begin_job();
        w.begin_direction();
        for (std::size_t i = 0; i < frames; ++i)
            w.add_image(image);
    }
    auto set = w.finish().open();
    ASSERT_TRUE(set);
    // The set and the player must both be in place before build_tables runs: set 10 supplies the
    // images and the player, left at race 0, leads to it.
    s.frames.sets.emplace(10, std::move(*set));
    s.world.players.resize(1);
    scene::build_tables(s, qx::data::GameData{});
    EXPECT_EQ(s.building_images.at({0, 1}).first, 1u);  // the direction at slot 1, not the one at slot 2
    EXPECT_EQ(s.building_images.at({0, 1}).second, std::nullopt);
    EXPECT_EQ(s.front_walls.at({0, 1}), std::vector<std::size_t>{6});
    // Losing the choice of build image doesn't drop slot 2: it keeps its own half-open range,
    // images 3 to 5.
    EXPECT_EQ(s.direction_frames.at({0, 2}), (FrameRange{3, 6}));
    EXPECT_EQ(s.good_jobs,
              (std::vector<std::optional<std::size_t>>{std::nullopt, 1, std::nullopt, std::nullopt}));
    // Without rules every table that reads them stays empty.
    EXPECT_TRUE(s.walk_jobs.size() == 5 && s.walk_jobs[0].empty());
    EXPECT_TRUE(s.water.swimmers.empty());
}

}  // namespace

namespace {

using qx::render::SpriteInstance;
using qx::render::scene::DepthSprite;
using qx::render::scene::LayerEntry;
using qx::render::scene::ObjectAnim;
using qx::render::scene::SpriteRequest;

// A scene with sprite set 5 of ten one-frame jobs and vesker set 20, no world.
MapScene list_scene() {
    MapScene s;
    // One frame for each job makes job and frame numbers equal, so the tests can name images by
    // small numbers.
    const std::size_t jobs[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    auto objects = testkit::sprite_set_with_jobs(jobs).open();
    auto veskers = testkit::sprite_set_with_jobs(jobs).open();
    EXPECT_TRUE(objects && veskers);
    s.frames.sets.emplace(5, std::move(*objects));
    s.frames.sets.emplace(20, std::move(*veskers));
    return s;
}

// Fills the fields that no case varies with fixed values. The depth is written twice, as the fifth
// field and as the sort depth.
SpriteRequest request(std::size_t frame, float depth, std::optional<std::uint8_t> tint = std::nullopt,
                      std::uint32_t set = 5) {
    return SpriteRequest{set, frame, tint, 0, depth, 0, depth, 1};
}

// Reduces a sprite list to its image ids, which tell the entries apart and are enough to check the
// order.
std::vector<std::uint32_t> images(const std::vector<SpriteInstance>& list) {
    std::vector<std::uint32_t> out;
    for (const SpriteInstance& i : list)
        out.push_back(i.image);
    return out;
}

TEST(SceneSpriteList, AssemblesResolvesSortsAndMerges) {
    constexpr float NEG_INF = -std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::function<std::vector<std::uint32_t>(MapScene&)> run;  // fills the scene, returns the wanted ids
        std::function<std::vector<SpriteRequest>()> requests;
    };
    // Asks for the image by set and frame, as the assembly does later. The comparisons rely on
    // both requests yielding the same id.
    const auto img = [](MapScene& s, std::size_t frame) { return s.frames.get(5, frame, false, 0).value(); };
    const Case cases[] = {
        {"equal depths keep push order",
         [&](MapScene& s) {
             return std::vector{img(s, 3), img(s, 1), img(s, 2)};
         },
         [] {
             return std::vector{request(3, 5), request(1, 5), request(2, 7)};
         }},
        {"-0 sorts before +0",
         [&](MapScene& s) {
             // The two zeros are equal under the float operator <, so a plain comparison would
             // keep the pushed order 1, 2. The sort key tells them apart.
             return std::vector{img(s, 2), img(s, 1)};
         },
         [] {
             return std::vector{request(1, 0.0f), request(2, -0.0f)};
         }},
        {"an object wins a tie",
         [&](MapScene& s) {
             // The object and the request share depth 5. The layer's entry is taken first, though
             // the two are sorted separately.
             s.objects.push_back({5, SpriteInstance{0, 0, 0, 99, 1}, std::nullopt});
             return std::vector{99u, img(s, 1)};
         },
         [] { return std::vector{request(1, 5)}; }},
        {"spots come after the waves at -inf",
         [&](MapScene& s) {
             s.objects.push_back({NEG_INF, SpriteInstance{0, 0, 0, 77, 1}, std::nullopt});
             // A spot carries no depth of its own. It is placed after the layer's entries at -inf
             // and before the area mark at -1, so the result runs 77, 88, 66 and then the request
             // at 0.
             s.spots.push_back(SpriteInstance{0, 0, 0, 88, 1});
             s.area_marks.emplace_back(-1.0f, SpriteInstance{0, 0, 0, 66, 1});
             return std::vector{77u, 88u, 66u, img(s, 1)};
         },
         [] { return std::vector{request(1, 0)}; }},
        {"a missing frame gives no instance", [](MapScene&) { return std::vector<std::uint32_t>{}; },
         [] {
             // Frame 1000 lies beyond the ten frames of set 5, and set 40 isn't open. Both
             // requests are dropped without stopping the assembly.
             return std::vector{request(1000, 1), request(0, 1, std::nullopt, 40)};
         }},
        {"a tint slot beyond the colours is its own index",
         [](MapScene& s) {
             s.colors = {3};
             // Tint 0 reads the colour table and becomes 3. Tint 5 lies past the table's single
             // entry and is used directly as colour 5.
             return std::vector{s.frames.get(20, 0, true, 3).value(), s.frames.get(20, 0, true, 5).value()};
         },
         [] {
             return std::vector{request(0, 1, 0, 20), request(0, 2, 5, 20)};
         }},
        {"an object animation without an image keeps its last one",
         [&](MapScene& s) {
             s.world.tick = 4;  // (4 / 2 + phase 1) mod 2 = 1
             // Frame 1000 + (2 + 0) % 2 doesn't exist, so image 55 remains. The next entry moves
             // to frame 0 + (2 + 1) % 2 = 1 and loses its 56.
             s.objects.push_back({1, SpriteInstance{0, 0, 0, 55, 1}, ObjectAnim{1000, 2, 0, 5, 1}});
             s.objects.push_back({2, SpriteInstance{0, 0, 0, 56, 1}, ObjectAnim{0, 2, 1, 5, 1}});
             return std::vector{55u, img(s, 1)};
         },
         [] { return std::vector<SpriteRequest>{}; }},
    };
    for (const Case& c : cases) {
        MapScene s = list_scene();
        // Runs before the assembly because it fills the scene as well as naming the wanted ids. A
        // fresh scene for each case keeps the entries apart.
        const std::vector<std::uint32_t> want = c.run(s);
        const auto requests = c.requests();
        EXPECT_EQ(images(s.assemble(requests, {})), want) << c.name;
    }
}

TEST(SceneSpriteList, MarkersJoinTheSortAndTheFogDecidesWhatIsSeen) {
    MapScene s = list_scene();
    // The marker's depth of 3 falls between the requests at 2 and 4, so it must be sorted in, not
    // appended.
    const DepthSprite markers[] = {{3, SpriteInstance{0, 0, 0, 44, 1}}};
    const auto ids = images(s.assemble(std::vector{request(1, 4), request(2, 2)}, markers));
    EXPECT_EQ(ids,
              (std::vector{s.frames.get(5, 2, false, 0).value(), 44u, s.frames.get(5, 1, false, 0).value()}));

    s.world = testkit::sim_world(4, 2);
    // One byte for each of the 4 x 4 points, with one bit for each player: here players 0 and 7
    // have seen everything.
    s.world.seen.assign(16, 0b1000'0001);
    s.view_player = 7;
    EXPECT_TRUE(s.seen(0));
    s.view_player = 8;  // no bit: only its own things
    EXPECT_FALSE(s.seen(0));
    // A thing's owner sees it whatever the fog says, so the owner is compared before the seen
    // layer matters.
    EXPECT_TRUE(s.shows_owned(8, 0));
    EXPECT_FALSE(s.shows_owned(0, 0));
    s.view_player = 1;
    EXPECT_FALSE(s.seen(3));
    EXPECT_FALSE(s.seen(16));  // beyond the layer
    // Switching the fog off overrides the seen bits, for the same point 3 that was hidden a moment
    // ago.
    s.fog = false;
    EXPECT_TRUE(s.seen(3) && s.shows_owned(0, 3));

    // With the fog off the remembered copies go.
    s.remembered_buildings[4] = qx::sim::Building{};
    // Clearing the flag alone doesn't drop the copies; the call of instances() below does.
    s.remembered_stacks[5] = qx::sim::Stack{};
    (void)s.instances();
    EXPECT_TRUE(s.remembered_buildings.empty());
    EXPECT_TRUE(s.remembered_stacks.empty());
}

// The object layer over a 16 x 16 world of the synthetic game, everything seen by player 0.
class ObjectLayer : public SyntheticScene {
  protected:
    static MapScene layer_scene() {
        qx::sim::World w = world_of(16, {0});
        // The value 1 is the bit of player 0, set on all 16 x 16 = 256 points.
        w.seen.assign(256, 1);
        return scene_of(std::move(w));
    }
    // Row-major index with the width fixed at 16, so it fits only the worlds made by layer_scene.
    static std::size_t at(std::uint16_t col, std::uint16_t row) { return std::size_t{row} * 16 + col; }
    // The layer entries standing on (col, row).
    static std::vector<LayerEntry> entries(const MapScene& s, std::uint16_t col, std::uint16_t row) {
        const auto [x, y] = scene::world_flat(col, row);
        std::vector<LayerEntry> out;
        for (const LayerEntry& e : s.objects) {
            // Exact float comparison works because the expected position comes from the same kind
            // of grid conversion, with no rounding in between for these small maps.
            if (e.sprite.x == x && e.sprite.y == y) out.push_back(e);
        }
        return out;
    }
    static constexpr std::uint8_t TREE = 1;
    static constexpr std::uint8_t GRASS1 = 3;
    static constexpr std::uint8_t GRASSLAND = 4;
};

TEST_F(ObjectLayer, ShowsTheObjectsWithTheirAnimationsAndSmallPlantsAtHalfSize) {
    MapScene s = layer_scene();
    auto& object = s.world.grid.object;
    object[at(1, 2)] = TREE;
    object[at(2, 2)] = GRASS1;
    object[at(3, 2)] = GRASSLAND;
    scene::refresh_objects(s);
    const auto tree = entries(s, 1, 2);
    ASSERT_EQ(tree.size(), 1u);
    const std::size_t start = first_frame(5, job(4, "OBJECT_TREE_GROWNUP"));
    EXPECT_EQ(tree[0].anim, (ObjectAnim{start, 5, 3, 5, 1}));  // (13 x 2 + 7 x 1) mod 5
    // The refresh stores the first frame, not the one at phase 3. The phase takes effect when
    // instances() runs.
    EXPECT_EQ(tree[0].sprite.image, s.frames.get(5, start, false, 0));
    // Depth grows by 12 for each row, so row 2 gives 24.
    EXPECT_EQ(tree[0].depth, 24.0f);
    const std::size_t grass = first_frame(5, job(4, "OBJECT_GRASS1_OBJECT"));
    ASSERT_EQ(entries(s, 2, 2).size(), 1u);
    EXPECT_EQ(entries(s, 2, 2)[0].anim->factor, 2.0f);
    // The factor 2 is also the divisor for the smaller image, so the same number must reach both
    // the animation and the image lookup.
    EXPECT_EQ(entries(s, 2, 2)[0].sprite.image, s.frames.get_small(5, grass, 2));
    ASSERT_EQ(entries(s, 3, 2).size(), 1u);
    EXPECT_EQ(entries(s, 3, 2)[0].anim->factor, 1.0f);
    EXPECT_EQ(s.objects.size(), 3u);
}

// The layer's order is the stable sort by depth of the entries as pushed: waves, objects row by row, then the
// border stones row by row. Each case compares with the stable sort itself, by image id.
TEST(ObjectLayerOrder, EqualsTheStableSortOfTheEntriesAsPushed) {
    const float NEG = -std::numeric_limits<float>::infinity();
    struct Case {
        std::string name;
        std::vector<float> depths;  // the entry's image id is its index
        std::size_t stones;         // where the second run starts
    };
    // In the first case the runs are entries 0 to 6 and 7 to 10, and the order becomes 0, 1, 2, 3,
    // 7, 4, 8, 9, 5, 6, 10: at equal depth the first run goes ahead of the stones. The last two
    // cases have runs that aren't sorted by themselves, where a merge alone would give a wrong
    // order.
    const std::vector<Case> cases = {
        {"waves, rows, then stones on the same rows", {NEG, NEG, 0, 0, 12, 24, 24, 0, 12, 12, 36}, 7},
        {"no stones", {NEG, 0, 12, 12}, 4},
        {"only stones", {0, 12, 12}, 0},
        {"empty", {}, 0},
        {"-0 before +0 across the runs", {0.0f, 5}, 1},
        {"-0 before +0 across the runs, reversed", {5, -0.0f, 0.0f}, 1},
        {"an unsorted first run falls back to the sort", {12, 0, 24, 0, 12}, 3},
        {"an unsorted second run falls back to the sort", {0, 12, 24, 12, 0}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LayerEntry> layer;
        for (std::size_t i = 0; i < c.depths.size(); ++i)
            layer.push_back(
                {c.depths[i], SpriteInstance{0, 0, 0, static_cast<std::uint32_t>(i), 1}, std::nullopt});
        // Copied before order_layer changes the layer in place.
        std::vector<LayerEntry> want = layer;
        std::stable_sort(want.begin(), want.end(), [](const LayerEntry& a, const LayerEntry& b) {
            // Compares keys and not the floats, because with floats -0 and +0 would tie and keep
            // their pushed order.
            return scene::depth_key(a.depth) < scene::depth_key(b.depth);
        });
        scene::order_layer(layer, c.stones);
        std::vector<std::uint32_t> got_ids, want_ids;
        for (const LayerEntry& e : layer)
            got_ids.push_back(e.sprite.image);
        for (const LayerEntry& e : want)
            want_ids.push_back(e.sprite.image);
        EXPECT_EQ(got_ids, want_ids);
    }
}

TEST_F(ObjectLayer, AnimatedObjectsShowTheFrameOfTheHalfTickAlsoRightAfterARebuild) {
    MapScene s = layer_scene();
    s.world.grid.object[at(1, 2)] = TREE;
    const std::size_t start = first_frame(5, job(4, "OBJECT_TREE_GROWNUP"));
    struct Case {
        std::string name;
        std::function<void()> change;
        std::size_t frame;  // (tick / 2 + phase 3) mod 5
    };
    // The cases share one scene and build on one another, so their order matters. For tick 2 the
    // sum is 1 + 3 = 4, and for tick 4 it is 2 + 3 = 5, which wraps to frame 0.
    const std::vector<Case> cases = {
        {"tick 0", [] {}, 3},
        {"tick 1, the same half tick", [&] { s.world.tick = 1; }, 3},
        {"tick 2", [&] { s.world.tick = 2; }, 4},
        // The rebuilt layer starts on the first frame; the half tick has not moved, yet it shows frame 4.
        {"a rebuild within the half tick",
         [&] {
             s.world.tick = 3;
             // A changed version makes the next instances() call build the layer anew, which is
             // what sets this case apart from a mere tick.
             s.world.object_version++;
         },
         4},
        {"tick 4", [&] { s.world.tick = 4; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        (void)s.instances();
        // instances() writes the current frame back into the layer's entries, so the layer can be
        // read here in place of the returned list.
        const auto tree = entries(s, 1, 2);
        ASSERT_EQ(tree.size(), 1u);
        EXPECT_EQ(tree[0].sprite.image, s.frames.get(5, start + c.frame, false, 0));
    }
}

TEST_F(ObjectLayer, GrowthStagesAndCutTreesShowTheirOwnFirstFrame) {
    MapScene s = layer_scene();
    auto& w = s.world;
    for (const std::uint16_t col : {std::uint16_t{1}, std::uint16_t{2}, std::uint16_t{3}})
        w.grid.object[at(col, 1)] = TREE;
    // The growth value falls as the stage number rises: 900 belongs to stage 1 and 500 to stage 2.
    w.growth[at(1, 1)] = 900;  // stage 1 with the default growth time
    w.growth[at(2, 1)] = 500;  // stage 2: no "_GROW_02", so "_GROW"
    w.cut.emplace_back(qx::sim::grid::Pos{3, 1}, 0);
    scene::refresh_objects(s);
    const auto first = [&](std::string_view name) {
        const std::size_t f = first_frame(5, job(4, name));
        // The range covers one frame, f to f + 1, even if the job has more, so these trees stand
        // still.
        return std::optional(std::pair{5u, FrameRange{f, f + 1}});
    };
    EXPECT_EQ(s.object_sprites.at({TREE, 1}), first("OBJECT_TREE_GROW_01"));
    EXPECT_EQ(s.object_sprites.at({TREE, 2}), first("OBJECT_TREE_GROW"));
    // A cut tree is stored under stage 255, apart from the growth stages, and takes precedence
    // over the standing tree on that point.
    EXPECT_EQ(s.object_sprites.at({TREE, 255}), first("OBJECT_TREE_CUT"));
    for (const std::uint16_t col : {std::uint16_t{1}, std::uint16_t{2}, std::uint16_t{3}}) {
        ASSERT_EQ(entries(s, col, 1).size(), 1u) << col;
        // No animation is attached, so instances() leaves the image chosen by the refresh alone.
        EXPECT_FALSE(entries(s, col, 1)[0].anim) << col;
    }
}

TEST_F(ObjectLayer, HerbsAndFelledTreesHideTheGridObject) {
    MapScene s = layer_scene();
    auto& w = s.world;
    for (const std::uint16_t col : {std::uint16_t{4}, std::uint16_t{5}, std::uint16_t{6}})
        w.grid.object[at(col, 3)] = TREE;
    // Herbs and felled trees are drawn by their own requests, so leaving the grid's tree in the
    // layer would show two things on one point. Column 6 has neither and keeps its tree.
    w.herbs.emplace_back(qx::sim::grid::Pos{4, 3}, 0);
    w.felled.push_back({qx::sim::grid::Pos{5, 3}, TREE, {}, 0});
    scene::refresh_objects(s);
    EXPECT_TRUE(entries(s, 4, 3).empty());
    EXPECT_TRUE(entries(s, 5, 3).empty());
    EXPECT_EQ(entries(s, 6, 3).size(), 1u);
}

TEST_F(ObjectLayer, RemembersWhatWasSeenAndRebuildsOnlyWhenItsKeyChanges) {
    MapScene s = layer_scene();
    auto& w = s.world;
    w.grid.object[at(7, 7)] = TREE;
    scene::refresh_objects(s);
    ASSERT_EQ(entries(s, 7, 7).size(), 1u);
    // Felled out of sight: the standing tree stays until the point is seen again.
    w.seen[at(7, 7)] = 0;
    w.grid.object[at(7, 7)] = 0;
    // The bump forces a rebuild, so the tree that remains comes from what was remembered and not
    // from a skipped refresh.
    ++w.object_version;
    scene::refresh_objects(s);
    EXPECT_EQ(entries(s, 7, 7).size(), 1u);
    w.seen[at(7, 7)] = 1;
    // The seen layer was edited directly, so its counter must be raised too; the refresh reacts to
    // the counter.
    ++w.fog_version;
    scene::refresh_objects(s);
    EXPECT_TRUE(entries(s, 7, 7).empty());

    // With the fog off the view player does not matter; switching the fog rebuilds.
    w.grid.object[at(7, 7)] = TREE;
    ++w.object_version;
    s.fog = false;
    scene::refresh_objects(s);
    // Emptied by hand as a probe: a rebuild would bring the tree back, so a layer still empty
    // after the next refresh proves that it was skipped.
    s.objects.clear();
    s.view_player = 3;
    scene::refresh_objects(s);
    EXPECT_TRUE(s.objects.empty());
    s.fog = true;
    scene::refresh_objects(s);
    // Player 3 sees nothing and remembers nothing after the switch: the live tree shows.
    EXPECT_EQ(entries(s, 7, 7).size(), 1u);
}

TEST_F(ObjectLayer, HerbsGrowAndFelledTreesFallRestAndDisappear) {
    MapScene s = layer_scene();
    auto& w = s.world;
    const auto frame_of = [&](std::string_view name, std::size_t step) {
        return first_frame(5, job(4, name)) + step;
    };
    // Sets the tick and gathers herb requests before felled ones. A returned list of one frame
    // thus also shows that nothing else was drawn.
    const auto frames_at = [&](std::uint64_t tick) {
        w.tick = tick;
        std::vector<SpriteRequest> out;
        scene::herb_requests(s, out);
        scene::felled_requests(s, out);
        std::vector<std::size_t> got;
        for (const SpriteRequest& r : out)
            got.push_back(r.frame);
        return got;
    };
    w.herbs.emplace_back(qx::sim::grid::Pos{2, 2}, 100);
    // At tick 50 the age would be 50 - 100, which must count as zero and not wrap round in
    // unsigned arithmetic.
    EXPECT_EQ(frames_at(50), std::vector{frame_of("OBJECT_SHADOWHERB_GROW", 0)});  // planted in the future
    EXPECT_EQ(frames_at(101), std::vector{frame_of("OBJECT_SHADOWHERB_GROW", 1)});
    EXPECT_EQ(frames_at(120), std::vector{frame_of("OBJECT_SHADOWHERB_GROWNUP", 1)});  // clamped
    // Planted at tick 100, the herb is 45 ticks old here and has gone on from grown to rotting.
    EXPECT_EQ(frames_at(145), std::vector{frame_of("OBJECT_SHADOWHERB_ROT", 0)});
    w.herbs.clear();

    w.felled.push_back({qx::sim::grid::Pos{3, 3}, TREE, qx::sim::felled_stage::Falling{}, 0});
    EXPECT_EQ(frames_at(1), std::vector{frame_of("OBJECT_TREE_FALLDOWN", 1)});
    // The fall stays on its last frame until tick 30, and the lying log follows at 31.
    EXPECT_EQ(frames_at(30), std::vector{frame_of("OBJECT_TREE_FALLDOWN", 1)});
    EXPECT_EQ(frames_at(31), std::vector{frame_of("OBJECT_TREE_LYING", 0)});
    w.felled[0].stage = qx::sim::felled_stage::Chopped{1};
    EXPECT_EQ(frames_at(31), std::vector{frame_of("OBJECT_TREE_CHOPLOG_01", 0)});
    w.felled[0].stage = qx::sim::felled_stage::Chopped{2};
    // The second chopping step yields no request at all; it doesn't keep showing the log of step
    // 1.
    EXPECT_TRUE(frames_at(31).empty());
    // At rest: the log, then the two frames of the disappearing tree, then nothing after 62 x (1 + 2) ticks.
    w.felled[0].stage = qx::sim::felled_stage::Rest{};
    EXPECT_EQ(frames_at(61), std::vector{frame_of("OBJECT_TREE_NO_MORE_LOG", 0)});
    // The step is the tick divided by 62: 61 gives 0, the log; 124 and 185 give 2, the second
    // disappearing frame; 186 gives 3, past the end.
    EXPECT_EQ(frames_at(124), std::vector{frame_of("OBJECT_TREE_DISAPPEAR", 1)});
    EXPECT_EQ(frames_at(185), std::vector{frame_of("OBJECT_TREE_DISAPPEAR", 1)});
    EXPECT_TRUE(frames_at(186).empty());
    // Out of sight nothing is drawn.
    w.seen[at(3, 3)] = 0;
    // Tick 61 showed the log above, so the empty result comes from the cleared seen bit and not
    // from the tree's age.
    EXPECT_TRUE(frames_at(61).empty());
}

}  // namespace
