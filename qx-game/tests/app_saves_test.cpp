// Saving and loading in the window: the header of the running game, the quick save, loading a save with its
// players, map and view, refusals that leave the game as it was, and a start from a save.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app_fixture.hpp"
#include "qx/game/saves.hpp"
#include "qx/net/savegame.hpp"

namespace qx::game::test {
namespace {

namespace sg = net::savegame;

class AppSaves : public AppSuite {
  protected:
    std::filesystem::path save_dir() const { return config_dir.path() / "Save"; }
    void run_ticks(App& app, int frames) {
        for (int i = 0; i < frames; ++i)
            frame(app, std::chrono::milliseconds(100));
    }
};

// Loading gets a suite of its own: each test starts two games.
using AppLoads = AppSaves;

TEST_F(AppSaves, HeaderKindFollowsTheCampaignAndTheMap) {
    struct Case {
        std::uint8_t campaign;
        std::string map;
        sg::Kind kind;
    };
    const Case cases[] = {
        {0, "map/multiplayer/a.map", sg::Kind::Free},
        {0, "map/tutorial/t1.map", sg::Kind::Tutorial},
        {2, "map/campaign/c.map", sg::Kind::ThreePeoples},
        {4, "map/campaign/d.map", sg::Kind::DarkTribe},
    };
    App app = started({.mute = true});
    for (const Case& c : cases) {
        app.maps[app.map_index] = c.map;
        app.campaign = c.campaign;
        app.mission = 3;
        const auto h = app.save_header("x");
        ASSERT_TRUE(h);
        EXPECT_EQ(h->kind, c.kind) << c.map;
        EXPECT_EQ(h->map, c.map);
        EXPECT_EQ(h->mission, c.campaign == 0
                                  ? std::nullopt
                                  : std::optional(std::pair<std::uint8_t, std::uint8_t>{c.campaign, 3}));
    }
    app.map_index = app.maps.size();
    EXPECT_FALSE(app.save_header("x"));
}

TEST_F(AppSaves, QuickSaveKeyWritesQuickSaveAndRemembersTheTick) {
    App app = started({.mute = true});
    run_ticks(app, 5);
    const std::uint64_t tick = app.scene->map.world.tick;
    ASSERT_GT(tick, 0u);
    ASSERT_TRUE(app.hud);
    const std::size_t logged = app.hud->ui.log.entries().size();
    app.ctrl = true;
    app.window_event(loop,
                     KeyEvent{.key = NamedKey::Character, .character = "s", .pressed = true, .text = "s"});
    const auto path = save_dir() / "QuickSave.qxsave";
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(app.saved_tick, tick);
    EXPECT_FALSE(app.scroll[3]);
    EXPECT_EQ(count_lines("Gespeichert: "), 1u) << ::testing::PrintToString(lines);
    const auto parts = sg::split(*sg::read_file(path));
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->header.name, "QuickSave");
    EXPECT_EQ(parts->header.tick, tick);
    // The window says so: the saved message in the log, at the middle of the view.
    const auto& log = app.hud->ui.log.entries();
    ASSERT_EQ(log.size(), logged + 1);
    EXPECT_EQ(log.back().text, app.hud->ui.message_text(1957));
    EXPECT_FALSE(log.back().text.empty());
    const auto middle = view_cell(app);
    ASSERT_TRUE(middle);
    EXPECT_EQ(log.back().x, middle->x);
    EXPECT_EQ(log.back().y, middle->y);
}

// The panel's name typed and confirmed writes the save; the panel lists it after every save, the quick
// save's too.
TEST_F(AppSaves, ThePanelSavesUnderTheTypedNameAndListsTheSave) {
    App app = started({.mute = true});
    ASSERT_TRUE(app.hud);
    const auto type = [&](NamedKey k, std::optional<std::string> text = std::nullopt) {
        app.window_event(loop,
                         KeyEvent{.key = k, .character = text.value_or(""), .pressed = true, .text = text});
    };
    EXPECT_TRUE(app.hud->ui.save_panel.saves.empty());
    app.hud->ui.save_typing = true;
    for (const char* c : {"B", "u", "r", "g"})
        type(NamedKey::Character, c);
    EXPECT_EQ(app.hud->ui.save_panel.save_name, "Burg");
    type(NamedKey::Enter);
    EXPECT_TRUE(std::filesystem::exists(save_dir() / "Burg.qxsave"));
    using Names = std::vector<std::string>;
    const auto listed = [&] {
        Names out;
        for (const auto& [path, name] : app.hud->ui.save_panel.saves)
            out.push_back(name);
        std::ranges::sort(out);
        return out;
    };
    EXPECT_EQ(listed(), (Names{"Burg"}));
    app.quick_save();
    EXPECT_EQ(listed(), (Names{"Burg", "QuickSave"}));
    EXPECT_EQ(count_lines("Gespeichert: "), 2u) << ::testing::PrintToString(lines);
}

// A save that cannot be written says so in the window, naming the file and why, from the save key and from
// the panel alike; nothing counts as saved and the game goes on.
TEST_F(AppSaves, ASaveThatFailsSaysSoInTheLogNamingTheFile) {
    // A file where the save folder belongs: no save goes there, not even for the superuser.
    std::filesystem::create_directories(save_dir().parent_path());
    std::ofstream(save_dir()) << "no folder";
    App app = started({.mute = true});
    ASSERT_TRUE(app.hud);
    run_ticks(app, 3);
    const std::uint64_t saved = app.saved_tick;
    const auto type = [&](NamedKey k, std::optional<std::string> text = std::nullopt) {
        app.window_event(loop,
                         KeyEvent{.key = k, .character = text.value_or(""), .pressed = true, .text = text});
    };
    struct Case {
        const char* name;
        std::function<void()> save;
        std::string file;
    };
    const Case cases[] = {
        {"the save key",
         [&] {
             app.ctrl = true;
             type(NamedKey::Character, "s");
             app.ctrl = false;
         },
         "QuickSave.qxsave"},
        {"the panel",
         [&] {
             app.hud->ui.save_typing = true;
             for (const char* c : {"B", "u", "r", "g"})
                 type(NamedKey::Character, c);
             type(NamedKey::Enter);
         },
         "Burg.qxsave"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t logged = app.hud->ui.log.entries().size();
        app.hud->ui.log_open = false;
        lines.clear();
        c.save();
        const std::string path = (save_dir() / c.file).string();
        const auto& log = app.hud->ui.log.entries();
        ASSERT_EQ(log.size(), logged + 1);
        EXPECT_TRUE(log.back().text.starts_with("Spielstand nicht gespeichert: " + path + " ("))
            << log.back().text;
        EXPECT_TRUE(app.hud->ui.log_open) << "the log opens to show it";
        EXPECT_EQ(count_lines("Spielstand " + path + ": "), 1u) << ::testing::PrintToString(lines);
        EXPECT_EQ(count_lines("Gespeichert: "), 0u);
        EXPECT_EQ(app.saved_tick, saved);
    }
    run_ticks(app, 1);
    EXPECT_GT(app.scene->map.world.tick, saved);
}

// The panel's rows come from the save folder: a save of which only the header is read is listed under the
// name it was saved with.
TEST_F(AppSaves, SaveRowsListTheFolderUnderTheSavedNames) {
    std::filesystem::create_directories(save_dir());
    sg::Header h;
    h.name = "Erster";
    h.saved = 1;
    const std::string head = sg::header_json(h);
    std::string bytes(sg::MAGIC);
    for (int k = 0; k < 4; ++k)
        bytes += static_cast<char>(head.size() >> (8 * k));
    std::ofstream(save_dir() / "a.qxsave", std::ios::binary) << bytes << head;
    const auto rows = save_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].second, "Erster");
}

TEST_F(AppLoads, LoadRestoresPlayersMapViewAndWorld) {
    App app = started({.mute = true});
    run_ticks(app, 3);
    app.campaign = 4;
    app.mission = 2;
    app.colors = {3, 1};
    app.names = {"Anna", "Bert"};
    app.map_name = "Sechzehn";
    app.camera.center = {100.5f, 40.25f};
    app.camera.zoom = 2.0f;
    app.save_game("Burg am See");
    const auto path = save_dir() / "Burg am See.qxsave";
    ASSERT_TRUE(std::filesystem::exists(path));
    const std::uint64_t hash = app.scene->map.world.state_hash();
    const std::uint64_t tick = app.scene->map.world.tick;

    App other = started({.mute = true}, 1);
    other.load_game(path);
    ASSERT_TRUE(other.scene);
    EXPECT_EQ(other.scene->map.world.tick, tick);
    EXPECT_EQ(other.scene->map.world.state_hash(), hash);
    EXPECT_EQ(other.campaign, 4);
    EXPECT_EQ(other.mission, 2);
    EXPECT_EQ(other.colors, (std::vector<std::uint8_t>{3, 1}));
    EXPECT_EQ(other.names, (std::vector<std::string>{"Anna", "Bert"}));
    EXPECT_EQ(other.map_name, "Sechzehn");
    EXPECT_EQ(other.map_index, 0u);
    EXPECT_EQ(other.camera.center, (Vec2{100.5f, 40.25f}));
    EXPECT_FLOAT_EQ(other.camera.zoom, 2.0f);
    EXPECT_EQ(other.saved_tick, tick);
}

// Headers the player did not write: a far zoom, a campaign past the last, a map no longer listed.
TEST_F(AppLoads, LoadClampsTheZoomAndKeepsWhatTheSaveCannotName) {
    struct Case {
        float zoom;
        std::optional<std::pair<std::uint8_t, std::uint8_t>> mission;
        std::string map;
        float want_zoom;
        std::uint8_t want_campaign;
        std::size_t want_index;
    };
    App app = started({.mute = true}, 1);
    const sim::World& world = app.scene->map.world;
    // One game loads them in turn: the map that is gone keeps the index of the game before.
    const Case cases[] = {
        {1.5f, std::pair<std::uint8_t, std::uint8_t>{3, 1}, "map/gone.map", 1.5f, 3, 0},
        {3.0f, std::nullopt, maps()[1], MAX_ZOOM, 0, 1},
        {0.5f, std::pair<std::uint8_t, std::uint8_t>{7, 1}, maps()[1], MIN_ZOOM, 0, 1},
    };
    App other = started({.mute = true}, 0);
    for (const Case& c : cases) {
        sg::Header h = *app.save_header("n");
        h.view = {0, 0, c.zoom};
        h.mission = c.mission;
        h.map = c.map;
        const auto path = save_dir() / "n.qxsave";
        ASSERT_TRUE(sg::write(path, h, world));
        other.load_game(path);
        ASSERT_TRUE(other.scene);
        EXPECT_FLOAT_EQ(other.camera.zoom, c.want_zoom);
        EXPECT_EQ(other.campaign, c.want_campaign);
        EXPECT_EQ(other.map_index, c.want_index) << c.map;
    }
}

// A view far off the map, as a damaged or crafted header holds it, puts the camera at the map's edge; a quick
// save made at once, before any scroll, lists and loads like any other.
TEST_F(AppLoads, AViewOffTheMapIsClampedAndAQuickSaveAtOnceLoads) {
    App app = started({.mute = true}, 1);
    sg::Header h = *app.save_header("fern");
    h.view = {150'000.0f, -150'000.0f, 2.0f};
    const auto path = save_dir() / "fern.qxsave";
    ASSERT_TRUE(sg::write(path, h, app.scene->map.world));

    App other = started({.mute = true}, 0);
    other.load_game(path);
    ASSERT_TRUE(other.scene);
    EXPECT_EQ(other.camera.center, (Vec2{other.camera.max.x, other.camera.min.y}));
    EXPECT_FLOAT_EQ(other.camera.zoom, 2.0f);

    other.quick_save();
    const auto quick = save_dir() / "QuickSave.qxsave";
    std::vector<std::string> listed;
    for (const sg::Entry& e : sg::list(save_dir()))
        listed.push_back(e.header.name);
    std::ranges::sort(listed);
    EXPECT_EQ(listed, (std::vector<std::string>{"QuickSave", "fern"}));
    App third = started({.mute = true}, 0);
    third.load_game(quick);
    ASSERT_TRUE(third.scene);
    EXPECT_EQ(third.camera.center, other.camera.center);
}

TEST_F(AppLoads, UnreadableSaveLeavesTheGameAsItWas) {
    App app = started({.mute = true});
    run_ticks(app, 2);
    const std::uint64_t tick = app.scene->map.world.tick;
    std::filesystem::create_directories(save_dir());
    const auto path = save_dir() / "kaputt.qxsave";
    std::ofstream(path) << "QXSAVE\x03\0\0\0{}";
    app.load_game(path);
    app.load_game(save_dir() / "missing.qxsave");
    ASSERT_TRUE(app.scene);
    EXPECT_EQ(app.scene->map.world.tick, tick);
    EXPECT_EQ(app.map_index, 0u);
    EXPECT_EQ(count_lines("Spielstand "), 2u) << ::testing::PrintToString(lines);
}

TEST_F(AppSaves, TheWindowStartsFromASaveNamedOnTheCommandLine) {
    App first = started({.mute = true}, 1);
    run_ticks(first, 2);
    first.save_game("Start");
    const std::uint64_t hash = first.scene->map.world.state_hash();
    Args args{.mute = true};
    args.load = "Start";
    App app = started(args, 0);
    ASSERT_TRUE(app.scene);
    EXPECT_EQ(app.scene->map.world.state_hash(), hash);
    EXPECT_EQ(app.map_index, 1u);
}

}  // namespace
}  // namespace qx::game::test
