/*
 * Drives the application frame by frame on a clock the tests move, and checks what a frame does to
 * the world, the camera, the sound, the log and the window. Elapsed time becomes simulation ticks
 * at 845 a minute, with the fraction kept in tick_acc, and the same frame empties the world's
 * queues of messages, command outcomes, game events and script requests. The rules for the frame
 * period and for the world's news are also tested directly, through frame_period and drain_world.
 * Many expected numbers follow from 100 ms being worth 1.408 ticks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "app_fixture.hpp"

namespace qx::game::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

using FrameLoop = AppSuite;

constexpr nanoseconds SIXTIETH{16'666'667};

TEST_F(FrameLoop, RealTimeBecomesTicksWithTheRemainderCarried) {
    struct Case {
        const char* name;
        double start_acc;
        int frames;
        nanoseconds dt;
        std::uint64_t ticks;
        // What is left in tick_acc afterwards. Sixty frames bring 845 / 60 = 14.083 ticks, so
        // 0.083 stays; 0.9 carried plus 1.408 makes 2.308, so two ticks run and 0.308 stays.
        double carried;
    };
    const Case cases[] = {
        // 0.2347 a frame: 14 ticks a second at 60 frames.
        {"60 frames of 1/60 s", 0.0, 60, SIXTIETH, 14, 60 * (1.0 / 60) * 845 / 60 - 14},
        // A hitch counts as 0.1 s: one tick runs and the lost time is not made up.
        {"a 2 s hitch", 0.0, 1, seconds(2), 1, 0.408},
        {"0.9 carried, 0.1 s", 0.9, 1, milliseconds(100), 2, 0.308},
        {"no time", 0.5, 1, nanoseconds(0), 0, 0.5},
    };
    for (const Case& c : cases) {
        App app = started({.mute = true}, 1);
        app.tick_acc = c.start_acc;
        const std::uint64_t tick = app.scene->map.world.tick;
        for (int i = 0; i < c.frames; ++i)
            frame(app, c.dt);
        EXPECT_EQ(app.scene->map.world.tick - tick, c.ticks) << c.name;
        EXPECT_NEAR(app.tick_acc, c.carried, 1e-3) << c.name;
    }
}

// Without a present that waits for the display (Xvfb, no vertical synchronisation) the loop drew as fast as
// it could; now it waits out the rest of the frame, and waiting never delays a frame that is due.
TEST_F(FrameLoop, AfterAnEarlyPresentTheLoopWaitsOutTheFrame) {
    App app = started({.mute = true}, 1);
    ASSERT_EQ(app.min_frame, nanoseconds(seconds(1)) / 60);
    frame(app, milliseconds(5));
    const Instant drawn = time.t;
    // Two milliseconds into the wait: the deadline must count from the drawn frame, not from this
    // moment, or the time already spent would be added to the period.
    time.advance(milliseconds(2));
    app.about_to_wait(loop);
    EXPECT_FALSE(loop.polling);
    EXPECT_EQ(loop.until, drawn + app.min_frame);
    const std::uint32_t redraws = loop.window->redraws;
    time.advance(app.min_frame);
    app.about_to_wait(loop);
    EXPECT_TRUE(loop.polling);
    EXPECT_EQ(loop.window->redraws, redraws + 1);
}

TEST(FramePeriod, TheSettingWinsThenTheDisplaysRateThenSixty) {
    struct Case {
        const char* setting;
        std::optional<std::uint32_t> display;
        std::uint32_t rate;
    };
    // A setting of 0 gives way to the display's 75. With "-5" and "x" there is no display rate, or
    // one of 0, to fall back on, so both end at 60. 100000 is capped at 1000 frames a second, a
    // period of 1 ms.
    const Case cases[] = {{nullptr, std::nullopt, 60},
                          {nullptr, 144, 144},
                          {"30", 144, 30},
                          {"0", 75, 75},
                          {"-5", std::nullopt, 60},
                          {"x", 0, 60},
                          {"100000", std::nullopt, 1000}};
    for (const Case& c : cases) {
        GameSettings settings;
        if (c.setting != nullptr) settings.set("MaxFrameRate", std::string_view(c.setting));
        EXPECT_EQ(frame_period(settings, c.display), nanoseconds(seconds(1)) / c.rate)
            << (c.setting ? c.setting : "none") << " " << c.display.value_or(0);
    }
}

// 9.99 plus 1.408 for the 100 ms makes 11.398. Ten ticks run, the eleventh whole one is dropped
// and the fraction 0.398 stays, so the backlog does not carry over into the next frame.
TEST_F(FrameLoop, AtMostTenTicksRunInOneFrame) {
    App app = started({.mute = true}, 1);
    app.tick_acc = 9.99;  // more than any frame can bring, as after a network reset
    const std::uint64_t tick = app.scene->map.world.tick;
    frame(app, milliseconds(100));
    EXPECT_EQ(app.scene->map.world.tick - tick, 10u);
    EXPECT_NEAR(app.tick_acc, 0.398, 1e-3);
}

// Pausing stops the ticks but not the frame: the camera still moves with real time and the picture
// is presented.
TEST_F(FrameLoop, APausedGameRunsNoTicksButScrolls) {
    App app = started({.mute = true}, 1);
    app.paused = true;
    app.scroll = {false, true, true, false};  // right and up
    const Vec2 before = app.camera.center;
    const std::uint64_t tick = app.scene->map.world.tick;
    frame(app, milliseconds(100));
    EXPECT_EQ(app.scene->map.world.tick, tick);
    // 900 px a second at speed 1 for 0.1 s, at zoom 1.
    EXPECT_FLOAT_EQ(app.camera.center.x, before.x + 90);
    EXPECT_FLOAT_EQ(app.camera.center.y, before.y - 90);
    EXPECT_EQ(loop.window->presents, 1u);
}

TEST_F(FrameLoop, TheEdgeStripScrollsOnlyWithFocusAndTheOptionOn) {
    struct Case {
        Point pointer;
        bool edge;
        bool focused;
        float dx;
        float dy;
    };
    // The left strip ends between 6 and 7 pixels. In the corner both axes move by the full 90,
    // without shortening the diagonal. The rows without the option or without focus reuse the
    // first row's pointer, so the flag alone makes the difference.
    const Case cases[] = {
        {{6, 300}, true, true, -90, 0}, {{7, 300}, true, true, 0, 0},  {{1274, 6}, true, true, 90, -90},
        {{6, 300}, false, true, 0, 0},  {{6, 300}, true, false, 0, 0}, {{600, 794}, true, true, 0, 90},
    };
    for (const Case& c : cases) {
        App app = started({.mute = true}, 1);
        app.paused = true;
        app.pointer = c.pointer;
        app.camera.edge = c.edge;
        app.focused = c.focused;
        const Vec2 before = app.camera.center;
        frame(app, milliseconds(100));
        EXPECT_FLOAT_EQ(app.camera.center.x - before.x, c.dx) << c.pointer.x << "," << c.pointer.y;
        EXPECT_FLOAT_EQ(app.camera.center.y - before.y, c.dy) << c.pointer.x << "," << c.pointer.y;
    }
}

TEST_F(FrameLoop, TheSaveReminderMovesSavedTickSilentlyAtExactlyItsPeriod) {
    // The saved tick is placed so that the one tick run here lands exactly on the period, or one
    // short of it. The subtraction is unsigned and wraps when the world is younger than the gap;
    // next minus the wrapped value still gives the gap.
    for (const std::uint64_t gap : {SAVE_REMINDER_TICKS, SAVE_REMINDER_TICKS - 1}) {
        App app = started({.mute = true}, 1);
        const std::uint64_t next = app.scene->map.world.tick + 1;
        app.saved_tick = next - gap;
        lines.clear();
        frame(app, milliseconds(100));  // one tick
        ASSERT_EQ(app.scene->map.world.tick, next);
        EXPECT_EQ(app.saved_tick, gap == SAVE_REMINDER_TICKS ? next : next - gap) << gap;
        EXPECT_TRUE(lines.empty());
    }
}

TEST(WorldNews, MessagesForTheLocalSlotRingUnlessTheirCategoryIsOff) {
    struct Case {
        std::uint8_t player;
        std::uint16_t text;
        std::uint32_t mask;
        std::uint32_t bells;
    };
    // A message for the local slot rings when its text has no category or its category's bit is
    // set in the mask. Neighbouring texts can differ: 2459 has no category, 2460 is in 18 and 2461
    // in 19; under an empty mask 1939 is silent while 1940 rings.
    const Case cases[] = {
        {0, 100, 0, 1},              // no category: always
        {1, 100, ALL_MESSAGES, 0},   // another player's
        {0, 2460, ALL_MESSAGES, 1},  // category 18 shown by default
        {0, 2460, ALL_MESSAGES & ~(1u << 18), 0},
        {0, 2448, 1u << 9, 1},
        {0, 2448, 0, 0},
        {0, 2461, 1u << 18, 0},
        {0, 2461, 1u << 19, 1},
        {0, 1919, 1u << 26, 1},
        {0, 1939, 0, 0},
        {0, 1940, 0, 1},
        {0, 313, 1u << 18, 1},
        {0, 2543, 1u << 17, 1},
        {0, 2459, 0, 1},
    };
    for (const Case& c : cases) {
        sim::World w;
        w.messages.push_back({c.player, c.text, {1, 2}, 0});
        const WorldNews news = drain_world(w, 0, c.mask);
        EXPECT_EQ(news.bells, c.bells) << c.text << " mask " << c.mask;
        EXPECT_TRUE(w.messages.empty());
    }
}

TEST(WorldNews, RefusedCommandsGiveOneLineEachAndGameEventsRing) {
    sim::World w;
    // A refused command and an accepted one share the queue: the error becomes a line, the success
    // gives none, and both are removed.
    w.outcomes.push_back(
        {1, sim::command::Demolish{0, 9},
         sim::CommandResult::of(std::unexpected(sim::CommandError(sim::command_error::NoSuchBuilding{9})))});
    w.outcomes.push_back(
        {1, sim::command::Demolish{0, 8}, sim::CommandResult::of(std::optional<std::uint32_t>{})});
    w.game_events = {sim::game_event::Won{1}, sim::game_event::Ended{}};
    const WorldNews news = drain_world(w, 0, ALL_MESSAGES);
    ASSERT_EQ(news.refusals.size(), 1u);
    EXPECT_TRUE(news.refusals[0].starts_with("Befehl ")) << news.refusals[0];
    EXPECT_EQ(news.refusals[0].find('\n'), std::string::npos);
    EXPECT_EQ(news.bells, 2u);
    EXPECT_TRUE(w.outcomes.empty());
    EXPECT_TRUE(w.game_events.empty());
}

// Messages reach the sound even in a frame of 0 ns, which runs no tick, so nothing the world does
// adds to the count. The middle message is for slot 1 and stays silent, hence two effects from
// three messages.
TEST_F(FrameLoop, TwoMessagesRingTheBellTwice) {
    App app = started({}, 1);
    ASSERT_TRUE(app.audio);
    app.last_ambience = time.t;  // no ambience this frame
    auto& world = app.scene->map.world;
    world.messages = {{0, 100, {1, 1}, 0}, {1, 100, {1, 1}, 0}, {0, 101, {1, 1}, 0}};
    const std::size_t before = recording->effects.size();
    frame(app, nanoseconds(0));
    EXPECT_EQ(recording->effects.size() - before, 2u);
    EXPECT_TRUE(world.messages.empty());
}

TEST_F(FrameLoop, AFailedCommandPrintsOneBefehlLine) {
    App app = started({.mute = true}, 1);
    app.submit(sim::command::Demolish{0, 4242});
    app.submit(sim::command::Demolish{0, 4243});
    // Cleared after the commands are submitted, so both lines counted below must come from the
    // frame.
    lines.clear();
    frame(app, milliseconds(100));
    EXPECT_EQ(count_lines("Befehl "), 2u);
    ASSERT_FALSE(lines.empty());
    // The log gets the line with its newline at the end; a second one inside would split the
    // refusal over two lines.
    EXPECT_TRUE(lines[0].ends_with("\n"));
    EXPECT_EQ(lines[0].find('\n'), lines[0].size() - 1);
}

TEST_F(FrameLoop, TheTitleShowsTheFrameRateOnceASecondAndSkippedFramesDoNotCount) {
    App app = started({.mute = true}, 1);
    for (int i = 0; i < 9; ++i)
        frame(app, milliseconds(100));
    EXPECT_EQ(app.frames, 9u);
    loop.window->next_acquire = Acquire::Occluded;
    const std::uint64_t tick = app.scene->map.world.tick;
    frame(app, milliseconds(50));
    EXPECT_EQ(app.frames, 9u);
    // The simulation runs before the drawing: 0.675 carried and 0.704 more make one tick.
    EXPECT_EQ(app.scene->map.world.tick, tick + 1);
    loop.window->next_acquire = Acquire::Delivered;
    // This fills the second: 900 + 50 + 50 ms. The occluded frame's time counts but the frame
    // itself does not, so nine frames and this one give 10 FPS, and the counter starts again from
    // 0.
    frame(app, milliseconds(50));
    EXPECT_EQ(app.frames, 0u);
    EXPECT_EQ(loop.window->title(), "Sarnek IV – multiplayer/synth16.map – Zoom 1.00 – 10 FPS");
}

// Without an interface the first request alone decides: of two sounds one plays, and a sound
// behind a TutorialExit does not play at all. The queue is emptied in both cases, so skipped
// requests do not run later.
TEST_F(FrameLoop, ALeadingScriptSoundPlaysAndTheOtherRequestsAreDropped) {
    App app = started({}, 1);
    // Without an interface.
    app.hud.reset();
    app.last_ambience = time.t;
    auto& world = app.scene->map.world;
    world.script_ui = {sim::script::ui::Sound{3}, sim::script::ui::Sound{3}};
    std::size_t before = recording->effects.size();
    frame(app, nanoseconds(0));
    EXPECT_EQ(recording->effects.size() - before, 1u);
    EXPECT_TRUE(world.script_ui.empty());
    world.script_ui = {sim::script::ui::TutorialExit{}, sim::script::ui::Sound{3}};
    before = recording->effects.size();
    frame(app, nanoseconds(0));
    EXPECT_EQ(recording->effects.size() - before, 0u);
    EXPECT_TRUE(world.script_ui.empty());
}

TEST_F(FrameLoop, WithAnInterfaceTheScriptsRequestsRunInOrder) {
    App app = started({}, 1);
    ASSERT_TRUE(app.hud);
    app.last_ambience = time.t;
    auto& world = app.scene->map.world;
    // The requests use different units: Clock{60} is in seconds, 60 * 845 / 60 = 845 ticks from
    // now, and Zoom{17} in tenths, 1.7. Entries of DisableExcept that do not fit 16 bits, here -1
    // and 70000, are left out rather than wrapped to 65535 and 4464.
    world.script_ui = {sim::script::ui::Sound{3}, sim::script::ui::TutorialText{1, 4},
                       sim::script::ui::Clock{60}, sim::script::ui::Zoom{17},
                       sim::script::ui::DisableExcept{{3, -1, 70000, 5}}};
    const std::size_t before = recording->effects.size();
    const std::uint64_t tick = world.tick;
    frame(app, nanoseconds(0));
    EXPECT_EQ(recording->effects.size() - before, 1u);
    ASSERT_TRUE(app.hud->ui.tutorial);
    EXPECT_EQ(app.hud->ui.tutorial->second, "Vier") << "text 4 of the table";
    EXPECT_EQ(app.hud->ui.clock, tick + 845);
    EXPECT_FLOAT_EQ(app.camera.zoom, 1.7f);
    EXPECT_EQ(app.hud->ui.tutorial->allowed, (std::vector<std::uint16_t>{3, 5}));
    // The script's end leaves the game: the map starts anew.
    world.script_ui = {sim::script::ui::TutorialExit{}};
    frame(app, nanoseconds(0));
    // Read through app.scene again, because the restart may have replaced the map that the
    // reference above belongs to.
    EXPECT_EQ(app.scene->map.world.tick, 0u);
}

TEST_F(FrameLoop, MessagesAndTheGamesEndReachTheLog) {
    App app = started({.mute = true}, 1);
    ASSERT_TRUE(app.hud);
    auto& world = app.scene->map.world;
    world.messages = {sim::Message{0, 1, {3, 4}, 0}, sim::Message{1, 1, {5, 5}, 0}};
    // Won names a team, not a slot, so player 0's team is looked up. The win adds the second log
    // row; the message's row stands before it.
    world.game_events = {sim::GameEvent{sim::game_event::Won{world.players[0].team}}};
    app.paused = false;
    time.advance(milliseconds(100));
    app.redraw();
    const auto& entries = app.hud->ui.log.entries();
    ASSERT_EQ(entries.size(), 2u) << "another slot's message is left out";
    EXPECT_EQ(entries[0].text, "Eins");
    EXPECT_EQ(entries[0].x, 3);
    EXPECT_EQ(app.hud->ui.end_banner, 2255);
    EXPECT_EQ(count_lines("Meldung bei (3, 4): Eins"), 1u);
    EXPECT_EQ(count_lines("Spiel: Won"), 1u);
}

// A message whose text the table lacks is never an empty row: it names the missing text (and shows the
// argument it came with), whether the world, the game's end or the save key brought it; a text the table
// holds shows as it is.
TEST_F(FrameLoop, AMessageWithoutItsTextIsNeverAnEmptyRow) {
    struct Case {
        const char* name;
        std::uint16_t text;
        std::function<void(App&)> cause;
        std::string held;     // the table's text, when it holds one
        std::string shown;    // the row then
        std::string missing;  // the row without the text
    };
    const Case cases[] = {
        {"a world message", 2528,
         [](App& app) {
             app.scene->map.world.messages = {sim::Message{0, 2528, {3, 4}, 0}};
         },
         "Das Lager ist voll.", "Das Lager ist voll.", "(Text 2528 fehlt)"},
        {"another player lost", 2257,
         [](App& app) { app.scene->map.world.game_events = {sim::GameEvent{sim::game_event::Lost{1}}}; },
         "%s ist ausgeschieden.", "Bea ist ausgeschieden.", "(Text 2257 fehlt) Bea"},
        {"the save key", 1957,
         [this](App& app) {
             app.ctrl = true;
             app.window_event(
                 loop, KeyEvent{.key = NamedKey::Character, .character = "s", .pressed = true, .text = "s"});
             app.ctrl = false;
         },
         "Spiel gespeichert.", "Spiel gespeichert.", "(Text 1957 fehlt)"},
    };
    // One application serves all the runs, so its log grows from run to run, and a run looks at
    // the rows added since its own start.
    App app = started({.mute = true}, 1);
    ASSERT_TRUE(app.hud);
    ASSERT_TRUE(app.hud->ui.texts);
    // Lost{1} leads to the second name: Bea takes the place of %s or, when the text is missing,
    // follows the note about it.
    app.names = {"Ann", "Bea"};
    std::vector<std::string>& table = app.hud->ui.texts->strings;
    for (const Case& c : cases)
        for (const bool held : {false, true}) {
            SCOPED_TRACE(fmt::format("{}, {}", c.name, held ? "held" : "missing"));
            // The table may be shorter than the text's number. Growing it fills the gap with empty
            // strings, which count as missing just like the one set below.
            if (table.size() <= c.text) table.resize(c.text + 1u);
            table[c.text] = held ? c.held : std::string();
            const std::size_t before = app.hud->ui.log.entries().size();
            c.cause(app);
            frame(app, milliseconds(20));
            const auto& log = app.hud->ui.log.entries();
            ASSERT_GT(log.size(), before);
            std::vector<std::string> rows;
            for (std::size_t i = before; i < log.size(); ++i)
                rows.push_back(log[i].text);
            // Searched for among the new rows rather than compared with the last one, so other
            // rows from the same frame do no harm.
            EXPECT_NE(std::ranges::find(rows, held ? c.shown : c.missing), rows.end())
                << ::testing::PrintToString(rows);
            EXPECT_EQ(std::ranges::count(rows, std::string()), 0) << ::testing::PrintToString(rows);
        }
}

}  // namespace
}  // namespace qx::game::test
