#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app_fixture.hpp"
#include "png_probe.hpp"
#include "qx/game/intro.hpp"
#include "qx/testkit/photo_writer.hpp"

namespace qx::game::test {
namespace {

using std::chrono::milliseconds;
namespace fs = std::filesystem;

class IntroWindow : public AppSuite {
  protected:
    void SetUp() override { intro = true; }

    // The window's last frame at (x, y).
    std::array<std::uint8_t, 4> pixel(App& app, std::uint32_t x, std::uint32_t y) {
        auto& device = app.surface->gpu.device();
        const render::gpu::Texture& frame = loop.window->frame;
        const std::uint32_t row = (frame.width() * 4 + 255) / 256 * 256;
        auto buffer = device.create_buffer({"readback", std::uint64_t{row} * frame.height(),
                                            render::gpu::USAGE_MAP_READ | render::gpu::USAGE_COPY_DST});
        auto encoder = device.create_encoder("readback");
        encoder.copy_to_buffer(frame, 0, frame.width(), frame.height(), *buffer, 0, row);
        device.submit(encoder.finish());
        const auto bytes = device.read_buffer(*buffer);
        const std::size_t i = std::size_t{y} * row + std::size_t{x} * 4;
        return {(*bytes)[i], (*bytes)[i + 1], (*bytes)[i + 2], (*bytes)[i + 3]};
    }
    std::size_t intro_draws(App& app) {
        const auto& log = app.surface->gpu.device().log();
        return static_cast<std::size_t>(std::count_if(
            log.begin(), log.end(), [](const render::gpu::LogEntry& e) { return e.label == "intro"; }));
    }
};

TEST_F(IntroWindow, RunsOverTheFirstEightSecondsWithItsWindThenIsGone) {
    App app = make();
    app.resumed(loop);
    ASSERT_TRUE(app.intro);
    ASSERT_EQ(recording->clips.size(), 1u);
    EXPECT_TRUE(recording->clips[0].playing);
    app.surface->gpu.device().set_logging(true);

    // At first the backdrop covers the game in black.
    frame(app, milliseconds(16));
    EXPECT_GT(intro_draws(app), 0u);
    const auto [w, h] = loop.window->inner_size();
    EXPECT_EQ(pixel(app, w / 2, h / 2), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    // Frames follow each other while it runs, even with the game paused (once the frame's time has come).
    app.paused = true;
    time.advance(app.min_frame);
    app.about_to_wait(loop);
    EXPECT_TRUE(loop.polling);
    app.paused = false;

    // At 8 s it is dropped; the game shows. Its wind ends by itself.
    frame(app, milliseconds(7'900));
    EXPECT_TRUE(app.intro);
    app.surface->gpu.device().clear_log();
    frame(app, milliseconds(100));
    EXPECT_FALSE(app.intro);
    EXPECT_EQ(intro_draws(app), 0u);
    EXPECT_NE(pixel(app, w / 2, h / 2), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_TRUE(recording->clips[0].playing);
}

TEST_F(IntroWindow, AKeyOrButtonPressEndsItStopsTheWindAndGoesNoFurther) {
    for (const WindowEvent& press : {WindowEvent{KeyEvent{.key = NamedKey::ArrowLeft, .pressed = true}},
                                     WindowEvent{event::Button{MouseButton::Left, true}}}) {
        App app = make();
        app.resumed(loop);
        ASSERT_TRUE(app.intro);
        frame(app, milliseconds(500));
        // A release while the intro runs passes on and ends nothing.
        app.window_event(loop, KeyEvent{.key = NamedKey::ArrowRight, .pressed = false});
        EXPECT_TRUE(app.intro);
        app.window_event(loop, press);
        EXPECT_FALSE(app.intro);
        EXPECT_FALSE(recording->clips.back().playing);
        // The press reached neither the scrolling nor the map.
        EXPECT_FALSE(app.scroll[0]);
        EXPECT_FALSE(app.press);
        // Afterwards keys reach the game again.
        app.window_event(loop, KeyEvent{.key = NamedKey::ArrowLeft, .pressed = true});
        EXPECT_TRUE(app.scroll[0]);
    }
}

TEST_F(IntroWindow, OnlyWhenTheMenuOpensAndNotWhenSwitchedOff) {
    struct Case {
        Args args;
        bool intro;
    };
    // Muted (no audio to open): the intro runs without its wind.
    const Case cases[] = {
        {{.mute = true}, true},
        {{.map = std::string("map/multiplayer/synth16.map"), .mute = true}, false},
        {{.front = 1, .mute = true}, false},
        {{.mute = true, .no_intro = true}, false},
    };
    for (const Case& c : cases) {
        App app = make(c.args);
        app.resumed(loop);
        EXPECT_EQ(app.intro.has_value(), c.intro);
    }
    EXPECT_TRUE(recording->clips.empty());
}

TEST(IntroShot, ThreeMomentsOfTheIntroOverTheEmptyMenuFrame) {
    testkit::TempDir dir;
    testkit::DataFolderBuilder folder;
    testkit::add_synthetic_game(folder);
    folder.write(dir / "game");
    const auto inst = assets::Installation::open_with_hd(dir / "game", assets::HdSource::off());
    ASSERT_TRUE(inst);
    const auto shot_at = [&](float t) {
        Args args;
        args.size = U32Pair{320, 200};
        args.intro = t;
        const fs::path path = dir / fmt::format("intro{}.png", t);
        const auto written = intro_shot(*inst, args, path);
        EXPECT_TRUE(written) << written.error().full();
        return read_png(path).value_or(Picture{320, 200, 0, 0, 0, std::vector<std::uint8_t>(320 * 200 * 4)});
    };
    // The first frame is black; the last is the frame beneath; in between a photograph rests at about
    // 0.37 of the width: lighter than the dark backdrop around it.
    const auto first = shot_at(0.0f);
    EXPECT_EQ(first.width, 320u);
    EXPECT_EQ(first.height, 200u);
    EXPECT_EQ(first.at(160, 100), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    const auto gone = shot_at(7.9f);
    const std::array<std::uint8_t, 4> empty{static_cast<std::uint8_t>(CLEAR_COLOUR[0] * 255 + 0.5f),
                                            static_cast<std::uint8_t>(CLEAR_COLOUR[1] * 255 + 0.5f),
                                            static_cast<std::uint8_t>(CLEAR_COLOUR[2] * 255 + 0.5f), 255};
    EXPECT_EQ(gone.at(160, 100), empty);
    const auto resting = shot_at(2.6f);
    const auto photo = resting.at(118, 94), backdrop = resting.at(300, 30);
    EXPECT_GT(photo[0] + photo[1] + photo[2], 3 * (backdrop[0] + backdrop[1] + backdrop[2]));

    // Without its photographs the run ends with an error naming the first.
    testkit::DataFolderBuilder bare;
    bare.write(dir / "bare");
    const auto none = assets::Installation::open_with_hd(dir / "bare", assets::HdSource::off());
    Args args;
    args.intro = 1.0f;
    const auto failed = intro_shot(*none, args, dir / "none.png");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().chain()[0], "Intro-Bild 0");
    EXPECT_FALSE(fs::exists(dir / "none.png"));
}

}  // namespace
}  // namespace qx::game::test
