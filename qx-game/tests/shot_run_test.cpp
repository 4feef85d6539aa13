/*
 * Runs the headless screenshot on synthetic game folders and checks what comes out: the result,
 * the printed lines and the PNG files. Each fixture writes its game folder once per suite, while
 * every test gets its own output folder and environment guards. Most tests go through run() or
 * shot(), which collect the lines and leave the picture on disk for read_png. The later ones call
 * the camera and report functions directly, on worlds changed by hand. Lines are often counted
 * from the end, because the summary and the two player lines close the output.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "png_probe.hpp"
#include "qx/formats/palette.hpp"
#include "qx/game/automation.hpp"
#include "qx/render/scene.hpp"
#include "qx/testkit/env_guard.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/map_writer.hpp"
#include "qx/testkit/synthetic_game.hpp"
#include "synthetic_folder.hpp"

namespace qx::game {
namespace {

using test::read_png;
using Pixel = std::array<std::uint8_t, 4>;
// The colour of the picture where no map is drawn. PicturePixels uses it both ways: the ground
// must differ from it and the outside of the map must match it.
constexpr Pixel CLEAR{5, 5, 8, 255};

// The synthetic game with a 16 × 16 map without players.
class ShotRun : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Shared by the suite's tests, which write their own output to the temporary folder and
        // not here.
        folder_ = std::make_unique<test::SyntheticFolder>(
            std::vector<test::ExtraMap>{{"Map/multiplayer/empty16.map", test::flat_map16()}});
    }
    static void TearDownTestSuite() { folder_.reset(); }

    // The lines are kept even when the run fails, so a test can tell how far it came before the
    // error.
    struct Outcome {
        Result<void> result;
        std::vector<std::string> lines;
    };
    // Pictures of one test share an output folder, so runs to be compared need different names.
    // The map may be empty when the arguments load a saved game.
    Outcome run(Args args, std::string_view map = "map/multiplayer/synth64.map",
                std::string name = "shot.png", sim::Setup setup = {}) {
        const assets::Installation inst = folder_->install();
        Outcome o{{}, {}};
        o.result = headless_shot(inst, map, args, setup, (out.path() / name).string(),
                                 [&](std::string_view line) { o.lines.emplace_back(line); });
        return o;
    }
    // The map's scene as a run starts it.
    static render::scene::MapScene scene(std::string_view map = "map/multiplayer/synth16.map") {
        const assets::Installation inst = folder_->install();
        auto s = render::scene::MapScene::load_setup(inst, map, {});
        EXPECT_TRUE(s) << s.error().to_string();
        return std::move(*s);
    }
    // The body colour of the synthetic frame `frame` of `set`.
    static Pixel frame_colour(std::uint32_t set, std::size_t frame) {
        // A missing frame is reported as a failure and gives an all-zero pixel, so the test goes
        // on instead of reading an empty optional.
        const auto stored = folder_->game().frame_colour(set, frame);
        if (!stored) ADD_FAILURE() << "no frame " << frame << " in set " << set;
        return stored ? formats::rgba_from_16bit(*stored, true) : Pixel{};
    }
    static Args small(Args args = {}) {
        // Leaves a size that is already set alone. At 320 by 200 the middle of the picture is
        // pixel 160,100, which the pixel tests rely on.
        if (!args.size) args.size = U32Pair{320, 200};
        return args;
    }

    // Keeps variables of the developer's shell from changing the result. The effect test further
    // down sets QX_EFFECTS itself to get the longer report.
    testkit::EnvGuard no_hd{"QX_NO_HD", std::nullopt};
    testkit::EnvGuard no_effects{"QX_EFFECTS", std::nullopt};
    render::scene::ScopedHd hd;
    testkit::ScopedMapKey key;
    testkit::TempDir out;

    static inline std::unique_ptr<test::SyntheticFolder> folder_;
};

TEST_F(ShotRun, NoOptionsPicturesTickZeroAtTheDefaultSize) {
    const Outcome o = run({});
    ASSERT_TRUE(o.result) << o.result.error().to_string();
    // One music line, the summary and one line for each of the two players.
    ASSERT_EQ(o.lines.size(), 4u) << fmt::format("{}", fmt::join(o.lines, ""));
    EXPECT_EQ(o.lines[0], "Musik: Rudidi\n");
    const std::string& summary = o.lines[1];
    const std::string_view tail = " · Tick 0 · Hash ";
    ASSERT_TRUE(summary.starts_with("map/multiplayer/synth64.map: ")) << summary;
    const std::size_t at = summary.find(tail);
    ASSERT_NE(at, std::string::npos) << summary;
    const std::string hash = summary.substr(at + tail.size());
    // Sixteen hexadecimal digits and the line's newline make 17 characters; the next check finds
    // the newline at index 16.
    EXPECT_EQ(hash.size(), 17u) << summary;
    EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), 16u) << summary;
    EXPECT_EQ(o.lines[2], "  Spieler 1: Volk 0, Team 1, Start 16,16, 6 Sarnek, 1 Gebäude, 1 Stapel\n");
    EXPECT_EQ(o.lines[3], "  Spieler 2: Volk 1, Team 2, Start 48,48, 6 Sarnek, 1 Gebäude, 0 Stapel\n");
    const auto p = read_png(out.path() / "shot.png");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, SHOT_WIDTH);
    EXPECT_EQ(p->height, SHOT_HEIGHT);
}

TEST_F(ShotRun, TwoRunsOfTheSameTicksPrintTheSameLines) {
    // The output name is the only difference between the two runs, so equal lines also show that
    // the file name is not printed.
    const Outcome a = run(small({.ticks = 200}), "map/multiplayer/synth64.map", "a.png");
    const Outcome b = run(small({.ticks = 200}), "map/multiplayer/synth64.map", "b.png");
    ASSERT_TRUE(a.result && b.result);
    EXPECT_EQ(a.lines, b.lines);
    // Third from the end: the two player lines follow the summary.
    EXPECT_NE(a.lines.at(a.lines.size() - 3).find("· Tick 200 ·"), std::string::npos);
}

TEST_F(ShotRun, PlayerOptions) {
    struct Case {
        const char* name;
        Args args;
        std::string player1, player2;
    };
    // The expected text is either the beginning or the end of a player's line: the race stands at
    // the front, the computer level at the back. With --ai the first player's line still ends in
    // "Stapel", so only the second is given to the computer. Levels print one higher than the
    // option: 0 shows as 1, and 7 is limited to 2 and shows as 3.
    const std::vector<Case> cases{
        {"race", small({.race = 2}), "  Spieler 1: Volk 2,", "  Spieler 2: Volk 1,"},
        {"equal race", small({.race = 0}), "  Spieler 1: Volk 0,", "  Spieler 2: Volk 1,"},
        {"ai at the map's difficulty", small({.ai = true}), "Stapel\n", "Stapel, KI-Stufe 2\n"},
        {"difficulty 0", small({.difficulty = 0, .ai = true}), "Stapel\n", "Stapel, KI-Stufe 1\n"},
        {"difficulty 7 is 2", small({.difficulty = 7, .ai = true}), "Stapel\n", "Stapel, KI-Stufe 3\n"},
    };
    for (const Case& c : cases) {
        const Outcome o = run(c.args);
        ASSERT_TRUE(o.result) << c.name << ": " << o.result.error().to_string();
        const auto& p1 = o.lines.at(o.lines.size() - 2);
        const auto& p2 = o.lines.back();
        // Either end may match, which lets one table hold both kinds of expectation.
        EXPECT_TRUE(p1.starts_with(c.player1) || p1.ends_with(c.player1)) << c.name << ": " << p1;
        EXPECT_TRUE(p2.starts_with(c.player2) || p2.ends_with(c.player2)) << c.name << ": " << p2;
    }
}

TEST_F(ShotRun, ErrorsEndTheRunWithoutAPicture) {
    // This map has no players, so there is nobody to give the race to.
    const Outcome race = run(small({.race = 1}), "map/multiplayer/empty16.map");
    ASSERT_FALSE(race.result);
    EXPECT_EQ(race.result.error().to_string(), "--race: the map has no player 1");
    const Outcome missing = run(small(), "map/multiplayer/nothing.map");
    EXPECT_FALSE(missing.result);
    EXPECT_TRUE(missing.lines.empty());
    // Both failed runs would have written this default name. The check has to come before the last
    // run, which does write it.
    EXPECT_FALSE(std::filesystem::exists(out.path() / "shot.png"));
    // A map without players still pictures.
    EXPECT_TRUE(run(small(), "map/multiplayer/empty16.map").result);
}

TEST_F(ShotRun, ASizeBeyondTheDeviceEndsTheRunBeforeTheWorldRuns) {
    // So many ticks would take long if they were run; the size has to be refused first.
    Args args{.ticks = 20000};
    args.size = U32Pair{100000, 100000};
    const Outcome o = run(args);
    ASSERT_FALSE(o.result);
    // Only the start is compared, as the upper limit depends on the graphics device.
    EXPECT_TRUE(o.result.error().to_string().starts_with("screenshot size 100000x100000 outside 1 to "))
        << o.result.error().to_string();
    // A run that reached the world would have printed lines, so their absence shows the order of
    // the checks.
    EXPECT_TRUE(o.lines.empty()) << "the world was made and run";
    EXPECT_FALSE(std::filesystem::exists(out.path() / "shot.png"));
}

TEST_F(ShotRun, StepsOfTheRunNameWhatTheyCannotFind) {
    struct Case {
        const char* name;
        Args args;
        std::string error;
    };
    // Three different stages of a run, each with an error that names the building or the cell it
    // looked for.
    const std::vector<Case> cases{
        {"set-up step", small({.place = {{"NOPE", {3, 3}}}}), "unknown building NOPE"},
        {"preview", small({.preview = NamedCell{"NOPE", {3, 3}}}), "unknown building NOPE"},
        {"demolition", small({.demolish = {{2, 2}}}), "no building at 2,2"},
    };
    for (const Case& c : cases) {
        const Outcome o = run(c.args, "map/multiplayer/synth64.map", "err.png");
        ASSERT_FALSE(o.result) << c.name;
        EXPECT_EQ(o.result.error().to_string(), c.error) << c.name;
        // All cases share one file name, which works because none of them may write it.
        EXPECT_FALSE(std::filesystem::exists(out.path() / "err.png")) << c.name;
    }
}

TEST_F(ShotRun, PreviewOnABlockedCellSaysWhy) {
    // The first building kind on the lake: refused, with the reason, and the run goes on.
    const Outcome o = run(small({.preview = NamedCell{"BUILDING_WOODCUTTER", {18, 38}}}));
    ASSERT_TRUE(o.result) << o.result.error().to_string();
    ASSERT_FALSE(o.lines.empty());
    // An unknown name ends the run, but a refused spot is just reported. The reason after the
    // colon is left open here.
    EXPECT_TRUE(o.lines[0].starts_with("Vorschau BUILDING_WOODCUTTER bei 18,38: ")) << o.lines[0];
}

TEST_F(ShotRun, FilmFramesFollowThePicture) {
    const Outcome still = run(small());
    const Outcome film =
        run(small({.film = U32Pair{3, 10}, .no_ui = true}), "map/multiplayer/synth64.map", "a.png");
    ASSERT_TRUE(film.result) << film.result.error().to_string();
    for (const char* f : {"a.png", "a_01.png", "a_02.png", "a_03.png"}) {
        // The plain picture is taken first, then three film frames, numbered from 01.
        const auto p = read_png(out.path() / f);
        ASSERT_TRUE(p) << f;
        EXPECT_EQ(p->width, 320u);
    }
    EXPECT_FALSE(std::filesystem::exists(out.path() / "a_04.png"));
    // Three frames 10 ticks apart from tick 0 end at tick 30, and the summary tells the tick after
    // the film.
    EXPECT_NE(film.lines.at(film.lines.size() - 3).find("· Tick 30 ·"), std::string::npos);
    // Without --no-ui the film is ignored.
    ASSERT_TRUE(run(small({.film = U32Pair{2, 5}}), "map/multiplayer/synth64.map", "b.png").result);
    EXPECT_FALSE(std::filesystem::exists(out.path() / "b_01.png"));
}

TEST_F(ShotRun, PicturePixels) {
    // Without fog the middle of the picture shows the ground; with fog the unexplored far corner is black;
    // beyond the map's top-left corner lies the clear colour.
    ASSERT_TRUE(run(small({.no_fog = true}), "map/multiplayer/synth64.map", "open.png").result);
    // Cell 60,60 is far from the first player's start at 16,16, so it is still unexplored and fog
    // stays on for this run.
    ASSERT_TRUE(run(small({.at = U32Pair{60, 60}}), "map/multiplayer/synth64.map", "fog.png").result);
    // Centred on the first cell, the picture's upper left part lies outside the map.
    ASSERT_TRUE(run(small({.at = U32Pair{0, 0}}), "map/multiplayer/synth64.map", "corner.png").result);
    const auto open = read_png(out.path() / "open.png");
    const auto fog = read_png(out.path() / "fog.png");
    const auto corner = read_png(out.path() / "corner.png");
    ASSERT_TRUE(open && fog && corner);
    const Pixel ground = open->at(160, 100);
    EXPECT_NE(ground, CLEAR);
    // The three channels together must exceed 30, which rules out ground that is drawn but nearly
    // black.
    EXPECT_GT(int{ground[0]} + ground[1] + ground[2], 30) << "lit ground";
    EXPECT_TRUE(test::near(fog->at(160, 100), {0, 0, 0, 255}));
    EXPECT_TRUE(test::near(corner->at(5, 5), CLEAR));
}

TEST_F(ShotRun, APlacedBuildingShowsItsColourAtItsCell) {
    // Player 1's first build spot, the building finished at once and the picture centred on its cell.
    const render::scene::MapScene s = scene("map/multiplayer/synth64.map");
    const auto kind = s.building_kind("BUILDING_WOODCUTTER");
    ASSERT_TRUE(kind);
    // Taken from the world itself, so the spot is one where player slot 0 may build and the
    // placement is not refused.
    const auto spots = s.world.build_spots(0, static_cast<std::uint8_t>(*kind));
    ASSERT_FALSE(spots.empty());
    const auto [x, y, effort] = spots.front();
    const auto images = s.building_images.at({s.world.players.at(0).race, static_cast<std::uint8_t>(*kind)});
    // The second image is used when the building has one, otherwise the first.
    const std::size_t frame = images.second ? *images.second : images.first.value();
    // The buildings' frame sets are numbered from 10 by race, so race 0 reads set 10.
    const Pixel body = frame_colour(10 + s.world.players.at(0).race, frame);
    const Args args{
        .at = U32Pair{x, y}, .no_fog = true, .done = true, .place = {{"BUILDING_WOODCUTTER", {x, y}}}};
    ASSERT_TRUE(run(small(args), "map/multiplayer/synth64.map", "house.png").result);
    // The same view without the building. If the body colour were also found there, the match in
    // the first picture would prove nothing.
    Args bare = args;
    bare.place.clear();
    ASSERT_TRUE(run(small(bare), "map/multiplayer/synth64.map", "bare.png").result);
    const auto house = read_png(out.path() / "house.png");
    const auto ground = read_png(out.path() / "bare.png");
    ASSERT_TRUE(house && ground);
    // Three rows above the frame's hotspot, which the cell's height lifts above the picture's middle.
    const float lift = float(s.world.grid.height.at(std::size_t{y} * s.size + x)) * HEIGHT_PX;
    // Row 100 is the middle of the 200-row picture. With a lift of 4.5 the row is floor(95.5) - 3
    // = 92; on flat ground of height 0 it is 97.
    const auto row = static_cast<std::uint32_t>(std::floor(100 - lift) - 3);
    EXPECT_TRUE(test::near(house->at(160, row), body));
    EXPECT_FALSE(test::near(ground->at(160, row), body));
}

// ---- the legible synthetic game ----

// The folder a newcomer writes with the test kit's tool, and the README's picture of it.
class LegibleShot : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<test::SyntheticFolder>(std::vector<test::ExtraMap>{},
                                                          testkit::SyntheticOptions{.legible = true});
    }
    static void TearDownTestSuite() { folder_.reset(); }

    // Appends to the caller's lines. A failed run is only expected against, because gtest's ASSERT
    // macros cannot be used in a function that returns a value; the caller checks the optional.
    std::optional<test::Picture> shot(Args args, const std::string& name, std::vector<std::string>& lines) {
        const assets::Installation inst = folder_->install();
        const auto result =
            headless_shot(inst, folder_->game().map128, args, {}, (out.path() / name).string(),
                          [&](std::string_view line) { lines.emplace_back(line); });
        EXPECT_TRUE(result) << result.error().to_string();
        return read_png(out.path() / name);
    }

    testkit::EnvGuard no_hd{"QX_NO_HD", std::nullopt};
    // The map script has to run, since the colony test looks for vehicles that it puts on the map.
    testkit::EnvGuard no_script{"QX_NO_SCRIPT", std::nullopt};
    render::scene::ScopedHd hd;
    testkit::ScopedMapKey key;
    testkit::TempDir out;

    static inline std::unique_ptr<test::SyntheticFolder> folder_;
};

TEST_F(LegibleShot, TheColonyLivesBetweenTick500And2000) {
    // The first player's colony at tick 500 and, as the film's one frame, at tick 2000: its people carry the
    // start goods and the woodcutter's logs about.
    Args args;
    args.at = U32Pair{40, 50};
    args.size = U32Pair{320, 200};
    args.ticks = 500;
    // One frame after 1500 more ticks: 500 + 1500 = 2000.
    args.film = U32Pair{1, 1500};
    // Needed for the film: without it the run ignores the option and writes no second picture.
    args.no_ui = true;
    std::vector<std::string> lines;
    const auto a = shot(args, "a.png", lines);
    const auto b = read_png(out.path() / "a_01.png");
    ASSERT_TRUE(a && b);
    // Equal sizes are asserted first, as the loop walks both buffers with one index.
    ASSERT_EQ(a->rgba.size(), b->rgba.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < a->rgba.size(); i += 4)
        changed += !std::equal(a->rgba.begin() + i, a->rgba.begin() + i + 4, b->rgba.begin() + i);
    // Four bytes make a pixel and a fiftieth is 2 %: of 64000 pixels more than 1280 must differ.
    EXPECT_GT(changed, a->rgba.size() / 4 / 50) << "at least 2 % of the picture moved";
    // Nobody lost: both colonies keep their people.
    ASSERT_GE(lines.size(), 2u);
    for (std::size_t p : {lines.size() - 2, lines.size() - 1}) {
        EXPECT_TRUE(lines[p].starts_with("  Spieler ")) << lines[p];
        // The comma in the search text matters: without it, a count such as 10 would match too.
        EXPECT_EQ(lines[p].find(", 0 Sarnek"), std::string::npos) << lines[p];
    }
    // The map script put the vehicles on the map, the cart (kind 5) among them.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("Fahrzeug ") && l.find(" (5) ") != std::string::npos;
    }));
}

// ---- the camera ----

TEST(RunCamera, ViewAndZoom) {
    struct Case {
        std::optional<float> zoom;
        float want;
    };
    // The zoom is held between 1 and 2.5, so 0.5 becomes 1 and 4 becomes 2.5, while 1.75 passes
    // unchanged. No zoom given means 1.
    for (const Case c : {Case{std::nullopt, 1}, Case{0.5f, 1}, Case{4, 2.5f}, Case{1.75f, 1.75f}}) {
        const CameraController cam = automation::run_camera(1600, 1000, 64, {.zoom = c.zoom});
        EXPECT_EQ(cam.zoom, c.want);
        // For a map of 64 cells: the left limit is -12 * 64 = -768, the right 24 * 64 = 1536 and
        // the bottom 12 * 64 = 768.
        EXPECT_EQ(cam.min, (Vec2{-768, 0}));
        EXPECT_EQ(cam.max, (Vec2{1536, 768}));
        EXPECT_EQ(cam.height_px, HEIGHT_PX);
        EXPECT_EQ(cam.size, (Vec2{1600, 1000}));
    }
    const CameraController at = automation::run_camera(100, 100, 64, {.at = U32Pair{10, 4}});
    // Cell x,y lies at 24x - 12y, 12y in the world: for 10,4 that is 240 - 48 = 192 and 48.
    EXPECT_EQ(at.center, (Vec2{192, 48}));
}

TEST(RunCamera, ViewOfAndMapView) {
    const CameraController cam = automation::run_camera(1600, 1000, 255, {});
    const automation::ViewOf v = automation::view_of(cam, 255);
    // The default centre is the middle cell, 255 / 2 = 127: 24 * 127 - 12 * 127 = 1524 across and
    // 12 * 127 = 1524 down.
    EXPECT_EQ(cam.center, (Vec2{1524, 1524}));
    EXPECT_EQ(v.centre, (sim::Pos{127, 127}));
    // Half the view on each side of the centre: 1524 - 800 = 724 and 1524 - 500 = 1024 for the
    // left and top edges.
    EXPECT_EQ(v.rect, (WorldRect{724, 1024, 2324, 2024}));
    // The interface's left panel: 210 interface pixels at scale 1 (height 1000).
    EXPECT_EQ(automation::map_view(cam, 255), (WorldRect{934, 1024, 2324, 2024}));
    // Far outside the map the centre cell clamps to its edge.
    CameraController far = cam;
    // The last cell of a 255-cell map is 254, so the result stays within 0 to 254 however far the
    // camera is moved.
    far.center = {-1e9f, 1e9f};
    EXPECT_EQ(automation::view_of(far, 255).centre, (sim::Pos{0, 254}));
    // A wide panel at a small width leaves nothing: left never passes right.
    CameraController narrow = automation::run_camera(100, 1000, 64, {});
    const WorldRect m = automation::map_view(narrow, 64);
    // The panel is wider than the 100-pixel view, so the left edge stops at the right one and the
    // rectangle is empty, not inverted.
    EXPECT_EQ(m.left, m.right);
}

// ---- report lines ----

using RunReports = ShotRun;

TEST_F(RunReports, VehicleLinesLeaveOutOthersYardsAndWaitingOnes) {
    // The world is taken out of the loaded scene and edited by hand, so the report depends on the
    // vehicles below alone.
    sim::World world = scene().world;
    world.vehicles.clear();
    sim::Vehicle ready;
    ready.id = 7;
    ready.kind = 4;
    ready.player = 0;
    ready.pos = {3, 4};
    ready.hp = 90;
    ready.ammo = 5;
    // The report adds up the amounts and not the entries: 3 + 2 = 5 goods.
    ready.hold = {{1, 3}, {2, 2}};
    sim::Vehicle yard = ready;
    yard.id = 8;
    yard.yard = 2;
    sim::Vehicle waiting = ready;
    waiting.id = 9;
    // A vehicle that still needs something counts as waiting, even if just one of its entries is
    // above zero.
    waiting.needs = {1, 0};
    sim::Vehicle other = ready;
    other.id = 10;
    other.player = 1;
    sim::Vehicle aiming = ready;
    aiming.id = 11;
    // The only difference to the first vehicle that may show in the report: its target is printed
    // in place of None.
    aiming.aim = sim::Target{sim::target::Vehicle{3}};
    world.vehicles = {ready, yard, waiting, other, aiming};
    const auto lines = automation::vehicle_lines(world);
    // Vehicles 7 and 11 remain, in list order. The one in a yard, the waiting one and the one of
    // player slot 1 are left out.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Fahrzeug 7 (4) bei 3,4: 5 Waren, 90 LP, 5 Schuss, Ziel None");
    EXPECT_EQ(lines[1], "Fahrzeug 11 (4) bei 3,4: 5 Waren, 90 LP, 5 Schuss, Ziel Some(Vehicle(3))");
}

TEST_F(RunReports, RefusedCommandsAreReportedOnceAndTheLogEmptied) {
    sim::World world = scene().world;
    // Names a building that does not exist. Submitting alone reports nothing; the step carries the
    // command out and records the refusal.
    world.submit(sim::command::Demolish{0, 9999});
    world.step();
    const auto lines = automation::failed_command_lines(world);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Befehl Demolish")) << lines[0];
    // Reading the report clears the world's outcomes, so a second call returns nothing and no
    // refusal is printed twice.
    EXPECT_TRUE(world.outcomes.empty());
    EXPECT_TRUE(automation::failed_command_lines(world).empty());
}

TEST_F(RunReports, EffectLinesWithAndWithoutTheVariable) {
    sim::World world = scene().world;
    world.effects.clear();
    EXPECT_TRUE(automation::effect_lines(world).empty());
    // Kind 5 comes first in the list on purpose: the summary sorts by kind, while the detailed
    // lines keep the list's order. The second effect has no start and prints 0.
    world.effects = {sim::Effect{.kind = 5, .pos = {1, 2}, .start = 3}, sim::Effect{.kind = 2, .pos = {4, 5}},
                     sim::Effect{.kind = 5, .pos = {6, 7}, .start = 9}};
    EXPECT_EQ(automation::effect_lines(world), std::vector<std::string>{"Effekte je Art: {2: 1, 5: 2}"});
    // From here to the end of the test the variable is set, which adds one line per effect below
    // the summary.
    testkit::EnvGuard set{"QX_EFFECTS", ""};
    EXPECT_EQ(automation::effect_lines(world),
              (std::vector<std::string>{"Effekte je Art: {2: 1, 5: 2}", "  Effekt 5 bei 1,2 ab 3",
                                        "  Effekt 2 bei 4,5 ab 0", "  Effekt 5 bei 6,7 ab 9"}));
}

TEST_F(RunReports, DefeatRemovesTheFiveKindsOfTheSlotOnly) {
    sim::World world = scene().world;
    world.buildings.clear();
    for (const int kind : {46, 47, 48, 49, 50, 51, 1})
        for (const int player : {0, 1}) {
            sim::Building b;
            // Counts up from 1, so the 14 buildings have distinct ids.
            b.id = static_cast<std::uint32_t>(world.buildings.size() + 1);
            b.kind = static_cast<std::uint8_t>(kind);
            b.player = static_cast<std::uint8_t>(player);
            world.buildings.push_back(b);
        }
    // Takes slots, not player numbers. Slot 3 owns nothing here and changes nothing.
    automation::remove_defeated(world, std::vector<std::uint8_t>{1, 3});
    std::vector<std::pair<std::uint8_t, std::uint8_t>> left;
    for (const sim::Building& b : world.buildings)
        left.emplace_back(b.kind, b.player);
    // Slot 1 loses kinds 46, 47, 48, 50 and 51 but keeps 49 and 1; slot 0 loses none. 14 - 5 = 9
    // buildings remain, in their old order.
    EXPECT_EQ(left, (std::vector<std::pair<std::uint8_t, std::uint8_t>>{
                        {46, 0}, {47, 0}, {48, 0}, {49, 0}, {49, 1}, {50, 0}, {51, 0}, {1, 0}, {1, 1}}));
}

// A run saved after its ticks and a run of that save go on with the same world, and a name that cleans
// to nothing saves nothing.
TEST_F(ShotRun, SavedRunLoadsAndGoesOnLikeTheOriginal) {
    // Saved games go to the Save folder below this directory, so the test leaves the user's own
    // saves alone and can find the file.
    testkit::EnvGuard cfg("QX_CONFIG_DIR", out.path().string());
    Args save = small();
    save.ticks = 200;
    save.save = "Lauf 1";
    save.final = 30;
    const Outcome original = run(save);
    ASSERT_TRUE(original.result) << original.result.error().to_string();
    ASSERT_TRUE(std::filesystem::exists(out.path() / "Save" / "Lauf 1.qxsave"));

    Args load = small();
    load.load = "Lauf 1";
    load.final = 30;
    // No map is given: the save names its own, as the first printed line shows.
    const Outcome loaded = run(load, "");
    ASSERT_TRUE(loaded.result) << loaded.result.error().to_string();
    ASSERT_FALSE(loaded.lines.empty());
    // The save was made at tick 200, before the final 30 ticks, which both runs then play for
    // themselves.
    EXPECT_TRUE(
        loaded.lines[0].starts_with("Geladen: Lauf 1 (map/multiplayer/synth64.map, Tick 200) · Hash "))
        << loaded.lines[0];
    // The line about the loaded game also contains a hash, so the summary is told apart by its
    // start, the map's path.
    const auto summary = [](const Outcome& o) {
        auto it = std::ranges::find_if(o.lines, [](const std::string& l) {
            return l.find(" · Hash ") != std::string::npos && l.starts_with("map/");
        });
        return it == o.lines.end() ? std::string() : *it;
    };
    // Checked first, because two missing summaries would be equal as well.
    EXPECT_NE(summary(original), "");
    EXPECT_EQ(summary(loaded), summary(original));

    Args nameless = small();
    // Blanks and dots alone leave no usable file name, so the run is refused with an error about
    // the name.
    nameless.save = " .. ";
    const Outcome refused = run(nameless);
    ASSERT_FALSE(refused.result);
    EXPECT_EQ(refused.result.error().to_string(), "Name des Spielstands");
    Args missing = small();
    missing.load = "fehlt";
    EXPECT_FALSE(run(missing, "").result);
}

}  // namespace
}  // namespace qx::game
