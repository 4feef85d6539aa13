#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app_fixture.hpp"
#include "qx/game/platform/icon.hpp"
#include "qx/testkit/hd_patch.hpp"

namespace qx::game::test {
namespace {

using AppRecord = AppSuite;

TEST_F(AppRecord, AnyValueOfQxNoHdTurnsHdOffAndTheRendererFollowsTheOption) {
    testkit::TempDir hd_dir;
    testkit::DataFolderBuilder folder;
    testkit::add_synthetic_game(folder, {.hd = true});
    folder.write(hd_dir.path());
    for (const std::optional<std::string>& value :
         {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{"1"}}) {
        const testkit::EnvGuard env("QX_NO_HD", value);
        render::scene::set_hd(true);
        auto inst = assets::Installation::open_with_hd(hd_dir.path(), assets::HdSource::by_default());
        ASSERT_TRUE(inst) << inst.error().to_string();
        Args args;
        args.mute = true;
        const App app =
            App::make(std::move(*inst), maps(), 0, args, {.clock = time.clock(), .log = [](auto) {}});
        EXPECT_TRUE(app.options.hd_available);
        EXPECT_EQ(app.options.hd, !value.has_value()) << value.value_or("unset");
        EXPECT_EQ(render::scene::hd_enabled(), app.options.hd);
    }
}

TEST_F(AppRecord, SettingsFileFillsTheOptionsButNeverTheResolution) {
    GameSettings file;
    Options o;
    o.resolution = 1;
    o.edge_scroll = false;
    file.store(o, audio::Settings{.music = false}, WindowSize{1024, 768});
    config::save(file);
    Args args;
    args.mute = true;
    const App app = make(args);
    EXPECT_FALSE(app.options.resolution.has_value());
    EXPECT_FALSE(app.options.edge_scroll);
    EXPECT_FALSE(app.audio_settings.music);
    EXPECT_FALSE(app.camera.edge);
}

TEST_F(AppRecord, MuteOpensNoAudioAndSetSoundOnlyStoresAndWrites) {
    Args args;
    args.mute = true;
    App app = make(args);
    EXPECT_FALSE(app.audio.has_value());
    EXPECT_EQ(recording->opens, 0u);
    const audio::Settings quiet{.sfx = false, .music = false, .sfx_volume = 0.25f};
    app.set_sound(quiet);
    EXPECT_EQ(app.audio_settings, quiet);
    audio::Settings back;
    Options options;
    config::load().apply(options, back);
    EXPECT_FALSE(back.sfx);
    EXPECT_FALSE(back.music);
    EXPECT_FLOAT_EQ(back.sfx_volume, 0.25f);
}

TEST_F(AppRecord, WithoutMuteTheAudioOpensWithTheSettings) {
    App app = make();
    ASSERT_TRUE(app.audio.has_value());
    EXPECT_EQ(recording->opens, 1u);
    app.set_sound({.music = false});
    EXPECT_FALSE(app.audio->settings().music);
    EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST_F(AppRecord, SubmitWithoutAGameDropsAndWithOneStampsTheLocalSlot) {
    App idle = make({.mute = true});
    idle.submit(sim::command::Demolish{3, 7});
    EXPECT_FALSE(idle.scene.has_value());

    App app = started({.mute = true});
    app.local = 1;
    app.submit(sim::command::Demolish{5, 7});
    const auto& queued = app.scene->map.world.commands;
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].second, sim::Command(sim::command::Demolish{1, 7}));
}

TEST_F(AppRecord, TitleNamesTheMapZoomRateAndHover) {
    App app = started({.mute = true});
    app.camera.zoom = 1.5f;
    app.frames = 57;
    EXPECT_EQ(app.title_text(), "Sarnek IV – multiplayer/synth64.map – Zoom 1.50 – 57 FPS");
    app.hover = "Holzfäller";
    app.update_title();
    EXPECT_EQ(loop.window->title(), "Sarnek IV – multiplayer/synth64.map – Zoom 1.50 – 57 FPS – Holzfäller");
    app.map_index = 9;
    app.hover.reset();
    EXPECT_EQ(app.title_text(), "Sarnek IV –  – Zoom 1.50 – 57 FPS");
}

TEST_F(AppRecord, SaveSettingsStoresTheLogicalWindowSizeRounded) {
    loop.scale = 1.5;
    App app = make({.mute = true});
    app.resumed(loop);
    loop.window->resize(1537, 1151);  // 1024.67 x 767.33 logical
    app.save_settings();
    const GameSettings back = config::load();
    EXPECT_EQ(back.int_value("WindowWidth"), 1025);
    EXPECT_EQ(back.int_value("WindowHeight"), 767);
}

// The settings file the window leaves behind names the one line a user edits by hand, and that line,
// added where the head says, is read by the next start and written back when its window closes.
TEST_F(AppRecord, TheSettingsFileNamesTheLineAUserMayEditAndKeepsIt) {
    const auto read = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::filesystem::path file = config_dir / "Config" / "GameSettings.cfg";
    {
        App app = started({.mute = true});
        app.window_event(loop, event::CloseRequested{});
        ASSERT_TRUE(loop.exited);
    }
    std::string text = read(file);
    EXPECT_EQ(text.find("Do not edit"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n//     MapKey = <24 hex digits>\r\n"), std::string::npos) << text;

    const std::string hex = testkit::map_key_hex(testkit::TEST_MAP_KEY);
    const std::string opening = "[GAMESETTINGS]\r\n{\r\n";
    const std::size_t section = text.find(opening);
    ASSERT_NE(section, std::string::npos) << text;
    text.insert(section + opening.size(), "    MapKey = " + hex + "\r\n");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    {
        App app = started({.mute = true});
        app.window_event(loop, event::CloseRequested{});
    }
    const GameSettings back = config::load();
    const auto keys = std::ranges::count_if(back.entries, [](const auto& e) { return e.first == "MapKey"; });
    EXPECT_EQ(keys, 1) << "the head's example is no entry";
    const auto kept = std::ranges::find_if(back.entries, [](const auto& e) { return e.first == "MapKey"; });
    ASSERT_NE(kept, back.entries.end());
    EXPECT_EQ(kept->second, hex);
}

TEST(WindowIcon, RgbGetsOpaqueAlphaRgbaStaysAndOtherPicturesGiveNone) {
    using testkit::PngColour;
    const auto rgb = testkit::png_encode(testkit::png_layout(2, 1, PngColour::Rgb, 8, {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(platform::decode_icon(rgb), (Icon{2, 1, {1, 2, 3, 255, 4, 5, 6, 255}}));
    const auto rgba = testkit::png_encode(testkit::png_layout(1, 1, PngColour::Rgba, 8, {9, 8, 7, 6}));
    EXPECT_EQ(platform::decode_icon(rgba), (Icon{1, 1, {9, 8, 7, 6}}));
    const auto grey = testkit::png_encode(testkit::png_layout(2, 1, PngColour::Grey, 8, {1, 2}));
    EXPECT_EQ(platform::decode_icon(grey), std::nullopt);
    const auto deep = testkit::png_encode(testkit::png_layout(1, 1, PngColour::Rgb, 16, {0, 1, 0, 2, 0, 3}));
    EXPECT_EQ(platform::decode_icon(deep), std::nullopt);
    EXPECT_EQ(platform::decode_icon(std::span(rgb).first(rgb.size() / 2)), std::nullopt);
    EXPECT_EQ(platform::decode_icon({}), std::nullopt);

    const auto icon = platform::window_icon();
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->width, 256u);
    EXPECT_EQ(icon->height, 256u);
    for (std::size_t i = 3; i < icon->rgba.size(); i += 4)
        ASSERT_EQ(icon->rgba[i], 255) << i;
}

}  // namespace
}  // namespace qx::game::test
