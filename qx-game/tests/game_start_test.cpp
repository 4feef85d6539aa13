/*
 * Starts games through the app fixture and checks what a start leaves behind: camera, difficulty,
 * AI seats, log lines, window title and music state. Most tests call started() and inspect the app
 * it returns; those that must change a field before the start call make() and then resumed(loop)
 * themselves. load_map() switches the map of an app that is already running. Logged text collects
 * in lines, which is cleared where only the output of a later step may count. The last test needs
 * no app and calls music_mode() on worlds built by hand.
 */
#include <gtest/gtest.h>

#include "app_fixture.hpp"

namespace qx::game::test {
namespace {

using GameStart = AppSuite;

TEST_F(GameStart, KeepViewCentresOnTheCommandLineCellOrTheMapCentre) {
    // A cell (x, y) lies at ((x - y / 2) x 24, y x 12), so (10, 20) gives (0, 240) and (3, 0)
    // gives (72, 0). Without a zoom argument the view starts at 1; 7 and 0.25 are out of range and
    // end at the limits.
    struct Case {
        std::optional<U32Pair> at;
        std::optional<float> zoom;
        Vec2 center;
        float want_zoom;
    };
    // Map 64: the centre cell (32, 32) lies at ((32 - 16) x 24, 32 x 12).
    const Case cases[] = {
        {U32Pair{10, 20}, std::nullopt, {0, 240}, 1.0f},
        {std::nullopt, 2.0f, {384, 384}, 2.0f},
        {U32Pair{3, 0}, 7.0f, {72, 0}, MAX_ZOOM},
        {std::nullopt, 0.25f, {384, 384}, MIN_ZOOM},
    };
    for (const Case& c : cases) {
        Args args{.mute = true};
        args.at = c.at;
        args.zoom = c.zoom;
        const App app = started(args);
        EXPECT_EQ(app.camera.center, c.center);
        EXPECT_FLOAT_EQ(app.camera.zoom, c.want_zoom);
    }
}

TEST_F(GameStart, WithoutKeepViewTheMapCentreIsTakenAndTheZoomKept) {
    Args args{.mute = true};
    args.at = U32Pair{10, 20};
    args.zoom = 2.0f;
    App app = started(args);
    // Differs from the 2.0 in the arguments and from the default 1.0, so the check after loading
    // passes only if the current zoom survives.
    app.camera.zoom = 1.25f;
    // With false the cell from the arguments is ignored: (10, 20) would give (0, 240), while the
    // centre gives ((8 - 4) x 24, 8 x 12).
    app.load_map(1, false);
    // Map 16: the centre cell (8, 8).
    EXPECT_EQ(app.camera.center, (Vec2{96, 96}));
    EXPECT_FLOAT_EQ(app.camera.zoom, 1.25f);
    EXPECT_EQ(app.map_index, 1u);
}

TEST_F(GameStart, CameraBoundsFollowTheMapSize) {
    App app = started({.mute = true});
    // Each row starts half a cell further left, so the left bound is negative: 64 / 2 x 24 = 768.
    // The right bound is 64 x 24 and the lower one 64 x 12.
    EXPECT_EQ(app.camera.min, (Vec2{-768, 0}));
    EXPECT_EQ(app.camera.max, (Vec2{1536, 768}));
    app.load_map(1, true);
    EXPECT_EQ(app.camera.min, (Vec2{-192, 0}));
    EXPECT_EQ(app.camera.max, (Vec2{384, 192}));
}

TEST_F(GameStart, DifficultyIsCappedAtTwoAndAiFillsTheOpenSeats) {
    struct Case {
        std::optional<std::uint8_t> difficulty;
        bool ai;
        std::uint8_t want_difficulty;
        // With ai set, the expected level is the capped difficulty plus one; without it the seat
        // stays empty.
        std::optional<std::uint8_t> want_ai;
    };
    const Case cases[] = {
        {5, false, 2, std::nullopt},
        {0, true, 0, 1},
        {std::nullopt, true, 1, 2},  // the world's own default difficulty
        {2, true, 2, 3},
    };
    for (const Case& c : cases) {
        Args args{.mute = true};
        args.difficulty = c.difficulty;
        args.ai = c.ai;
        const App app = started(args);
        const sim::World& w = app.scene->map.world;
        EXPECT_EQ(w.difficulty, c.want_difficulty);
        ASSERT_EQ(w.players.size(), 2u);
        EXPECT_EQ(w.players[0].ai, std::nullopt);  // the local player
        EXPECT_EQ(w.players[1].ai, c.want_ai);
    }
}

TEST_F(GameStart, WithoutTheRacesInterfaceNoPlayerGetsATransportOrder) {
    // This game folder has no interface screens: the goods screen's order cannot be read.
    const App app = started({.mute = true});
    const sim::World& w = app.scene->map.world;
    // The loop would pass on an empty player list without checking anything.
    ASSERT_FALSE(w.players.empty());
    for (const sim::Player& p : w.players)
        EXPECT_TRUE(p.transport_rank.empty());
}

TEST_F(GameStart, InstallSetsTheSceneViewTicksAndPrintsTheSummary) {
    Args args{.mute = true};
    args.no_fog = true;
    App app = make(args);
    // These stale values must be in place before resumed(), so that the checks show the start
    // replacing them.
    app.colors = {3, 1};
    app.saved_tick = 99;
    app.resumed(loop);
    ASSERT_TRUE(app.scene);
    const auto& map = app.scene->map;
    EXPECT_FALSE(map.fog);
    EXPECT_EQ(map.view_player, 0);
    EXPECT_EQ(map.colors, std::vector<std::uint8_t>{});  // a start from the command line has no lobby colours
    EXPECT_EQ(app.saved_tick, map.world.tick);
    EXPECT_EQ(app.minimap_tick, map.world.tick);
    ASSERT_EQ(count_lines("map/multiplayer/synth64.map: "), 1u);
    EXPECT_EQ(lines.back(), fmt::format("map/multiplayer/synth64.map: {}\n", map.summary_de()));
    EXPECT_EQ(loop.window->title(), "Sarnek IV – multiplayer/synth64.map – Zoom 1.00 – 0 FPS");
}

TEST_F(GameStart, AMapWithoutPlayersRunsWithTheFirstRacesMusic) {
    App app = started({}, 2);
    EXPECT_TRUE(app.scene->map.world.players.empty());
    ASSERT_TRUE(app.audio);
    EXPECT_FALSE(app.audio->menu());
    // One frame of 100 ms must bring the tick to exactly 1, so the simulation advances even with
    // no players.
    frame(app, std::chrono::milliseconds(100));
    EXPECT_EQ(app.scene->map.world.tick, 1u);
}

TEST_F(GameStart, TheFallbackGameStartsWithoutMenuMusic) {
    // No --map: the menu would open; without one the current map starts, and its music stays.
    App app = started();
    ASSERT_TRUE(app.audio);
    EXPECT_FALSE(app.audio->menu());
}

TEST_F(GameStart, AnIndexOutsideTheMapListChangesNothing) {
    App app = started({.mute = true});
    const std::uint64_t tick = app.scene->map.world.tick;
    // Marks the running world: had a rejected index reloaded the map, the shifted tick would be
    // gone.
    app.scene->map.world.tick = tick + 5;
    // The fixture lists four maps, so 4 is the first index past the end.
    for (const std::size_t index : {std::size_t{4}, std::size_t{1000}}) {
        lines.clear();
        app.load_map(index, true);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with("Spielstart: ")) << lines[0];
        EXPECT_EQ(app.map_index, 0u);
        EXPECT_EQ(app.scene->map.world.tick, tick + 5);
    }
    // A start without maps.
    App none = App::make(install(), {}, 0, {.mute = true},
                         {.clock = time.clock(), .log = [this](auto l) { lines.emplace_back(l); }});
    // The second app logs into the same lines, so what the first one wrote must go before
    // counting.
    lines.clear();
    none.resumed(loop);
    EXPECT_FALSE(none.scene.has_value());
    EXPECT_EQ(count_lines("Spielstart: "), 1u);
}

TEST_F(GameStart, AMapThatCannotBeReadLeavesNoGameAndSaysWhy) {
    App app = make({.mute = true});
    // Lands at index 4, behind the four maps of the fixture, and is selected before resumed()
    // tries to load it.
    app.maps.push_back("map/multiplayer/missing.map");
    app.map_index = 4;
    app.resumed(loop);
    EXPECT_FALSE(app.scene.has_value());
    EXPECT_EQ(count_lines("map/multiplayer/missing.map: "), 1u);
    // The title is still updated.
    EXPECT_EQ(loop.window->title(), "Sarnek IV – multiplayer/missing.map – Zoom 1.00 – 0 FPS");
}

TEST_F(GameStart, TheScriptsOriginIsPrintedAndAMapWithoutOneSaysNothing) {
    App app = started({.mute = true}, 3);
    EXPECT_EQ(count_lines("Skript: Map"), 1u);
    EXPECT_TRUE(app.scene->map.world.script.has_value());
    lines.clear();
    app.load_map(1, true);
    // The shorter prefix catches any line starting with Skript, not just one that names an origin.
    EXPECT_EQ(count_lines("Skript"), 0u);
}

TEST_F(GameStart, MapStartIsTheStartCellOfThatPlayer) {
    const auto inst = install();
    EXPECT_EQ(map_start(inst, game().map64, 1), (sim::Pos{48, 48}));
    // A player number without a seat, a map without players and an unreadable file all give the
    // same nullopt, so a caller cannot tell them apart.
    EXPECT_EQ(map_start(inst, game().map64, 2), std::nullopt);
    EXPECT_EQ(map_start(inst, "map/multiplayer/empty16.map", 0), std::nullopt);
    EXPECT_EQ(map_start(inst, "map/multiplayer/missing.map", 0), std::nullopt);
}

TEST(MusicMode, FightWithin32TicksOfABlowThenDarkOrNormal) {
    struct Case {
        std::uint64_t last_blow;
        std::uint64_t tick;
        bool dark_cell;
        audio::MusicMode want;
    };
    using audio::MusicMode;
    const Case cases[] = {
        {100, 132, false, MusicMode::Fight}, {100, 133, false, MusicMode::Rudidi},
        {100, 133, true, MusicMode::Dark},   {100, 132, true, MusicMode::Fight},
        {100, 50, false, MusicMode::Fight},  // a blow "after" the tick counts as just now
        {0, 10, false, MusicMode::Rudidi},   // never a blow
        {0, 10, true, MusicMode::Dark},
    };
    for (const Case& c : cases) {
        sim::World w;
        w.grid.size = 4;
        w.dark.assign(16, false);
        // Row 2, column 1 is cell (1, 2). The light cell is its mirror image (2, 1), so swapped
        // coordinates would fail the test.
        w.dark[2 * 4 + 1] = true;
        w.last_blow = c.last_blow;
        w.tick = c.tick;
        const sim::Pos cell = c.dark_cell ? sim::Pos{1, 2} : sim::Pos{2, 1};
        // A blow counts for up to 32 ticks, 132 - 100 but not 133 - 100, and wins over darkness. A
        // last_blow of 0 means none, although 10 - 0 would be within range.
        EXPECT_EQ(music_mode(w, cell), c.want) << c.last_blow << " " << c.tick;
    }
    sim::World w;
    w.grid.size = 4;
    // With the whole map dark, Rudidi can only come from treating a missing or outside cell as not
    // dark. Cell (9, 9) would be index 45 in a list of 16.
    w.dark.assign(16, true);
    EXPECT_EQ(music_mode(w, std::nullopt), MusicMode::Rudidi);
    EXPECT_EQ(music_mode(w, sim::Pos{9, 9}), MusicMode::Rudidi);
}

}  // namespace
}  // namespace qx::game::test
