#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "app_fixture.hpp"
#include "png_probe.hpp"
#include "qx/front/campaign.hpp"
#include "qx/front/lan.hpp"
#include "qx/game/entry.hpp"
#include "qx/game/front.hpp"
#include "qx/net/codec.hpp"
#include "qx/net/savegame.hpp"
#include "qx/testkit/menu_screens.hpp"
#include "qx/testkit/sim_rules.hpp"

namespace qx::game {
namespace {

namespace fs = std::filesystem;

// The legible synthetic game: it has the start screens, single-player maps, missions and tutorials.
class MenuSuite : public test::AppSuite {
  protected:
    static void SetUpTestSuite() {
        legible_ = std::make_unique<test::SyntheticFolder>(std::vector<test::ExtraMap>{},
                                                           testkit::SyntheticOptions{.legible = true});
    }
    static void TearDownTestSuite() { legible_.reset(); }

    static assets::Installation menu_install() { return legible_->install(); }
    static std::vector<std::string> menu_maps() { return entry::map_list(legible_->install()); }

    // The window with the menu on the legible game; `sound` plays on the test recorder. `maps` replaces the
    // map list, `index` is the map's place in it.
    App menu_app(Args args = {.mute = true}, std::optional<std::vector<std::string>> maps = std::nullopt,
                 std::size_t index = 0) {
        args.no_intro = true;
        AppEnv env;
        env.clock = time.clock();
        env.log = [this](std::string_view line) { lines.emplace_back(line); };
        env.audio = [this] {
            audio::Environment e;
            e.facility = audio::test::recorder(recording);
            e.clock = time.clock();
            return e;
        };
        App app =
            App::make(menu_install(), maps.value_or(menu_maps()), index, std::move(args), std::move(env));
        app.resumed(loop);
        return app;
    }
    // Whether the menu offers the element with that id on its screen.
    static bool offered(const App& app, std::uint16_t id) {
        const formats::Element* e = app.front->front.element(id);
        EXPECT_NE(e, nullptr) << id;
        return e != nullptr && app.front->front.show(*e).enabled;
    }

    // A click at a canvas point of the menu, through the window's events.
    void click(App& app, float cx, float cy) {
        const auto w = static_cast<float>(app.surface->config.width);
        const auto h = static_cast<float>(app.surface->config.height);
        const float s = front::menu_scale(w, h);
        const float ox = std::floor((w / s - 800) / 2), oy = std::floor((h / s - 600) / 2);
        app.window_event(loop, event::PointerMoved{(cx + ox) * s, (cy + oy) * s});
        app.window_event(loop, event::Button{MouseButton::Left, true});
        app.window_event(loop, event::Button{MouseButton::Left, false});
    }
    void press(App& app, std::uint16_t id) {
        ASSERT_TRUE(app.front);
        const formats::Element* e = app.front->front.element(id);
        ASSERT_NE(e, nullptr) << id;
        click(app, float(e->x) + float(e->width) / 2, float(e->y) + float(e->height) / 2);
    }

    Result<void> shot(Args args, const std::string& name, std::vector<std::string>& out) {
        args.shot = (shots.path() / name).string();
        args.size = args.size.value_or(U32Pair{400, 300});
        return front_shot(menu_install(), menu_maps(), args,
                          [&](std::string_view l) { out.emplace_back(l); });
    }

    testkit::TempDir shots;
    static inline std::unique_ptr<test::SyntheticFolder> legible_;
};

TEST_F(MenuSuite, TheWindowOpensTheMenuAndAMapAndRaceStartTheGame) {
    App app = menu_app();
    ASSERT_TRUE(app.front);
    EXPECT_FALSE(app.scene);
    EXPECT_EQ(app.front->front.screen, front::screen::MAIN);
    frame(app, std::chrono::milliseconds(16));

    press(app, 2531);  // single player
    press(app, 2404);  // free game
    ASSERT_EQ(app.front->front.screen, front::screen::SETUP);
    ASSERT_FALSE(app.front->front.maps.empty());
    frame(app, std::chrono::milliseconds(16));
    EXPECT_TRUE(app.front->front.preview_image);
    press(app, 2433);  // to the lobby
    ASSERT_EQ(app.front->front.screen, front::screen::LOBBY);
    const std::uint8_t race = app.front->front.lobby->slots[0].race;
    press(app, 2182);  // another race
    const std::uint8_t chosen = app.front->front.lobby->slots[0].race;
    EXPECT_NE(chosen, race);
    press(app, 2142);  // start
    EXPECT_FALSE(app.front);
    ASSERT_TRUE(app.scene);
    EXPECT_EQ(app.scene->map.world.players[0].race, chosen);
    frame(app, std::chrono::milliseconds(16));
}

// A save that lists (its header reads) but does not load leaves the menu with a box that says why.
TEST_F(MenuSuite, ASaveThatDoesNotLoadShowsWhyInTheMenu) {
    App app = menu_app();
    ASSERT_TRUE(app.front);
    const fs::path path = config_dir.path() / "Save" / "Kaputt.qxsave";
    {
        fs::create_directories(path.parent_path());
        net::savegame::Header h;
        h.format = net::savegame::FORMAT;
        h.name = "Kaputt";
        h.kind = net::savegame::Kind::Free;
        h.map = menu_maps().front();
        h.map_name = "Karte";
        h.colors = {0, 1};
        h.names = {"A", "B"};
        ASSERT_TRUE(net::savegame::write(path, h, testkit::sim_world(16, 2)));
        // The body cut short: the header still reads.
        fs::resize_file(path, fs::file_size(path) - 40);
    }
    press(app, 2537);  // load
    press(app, 2390);  // free games and tutorials
    ASSERT_EQ(app.front->front.saves.size(), 1u);
    press(app, 2115);  // the first row
    EXPECT_FALSE(app.scene);
    ASSERT_TRUE(app.front);
    ASSERT_TRUE(app.front->front.dialog);
    EXPECT_EQ(app.front->front.dialog->first, "Spiel laden");
    const std::string& detail = app.front->front.dialog->second;
    EXPECT_TRUE(detail.starts_with("Der Spielstand kann nicht gelesen werden.\nSpielstand ")) << detail;
    EXPECT_NE(detail.find("Kaputt.qxsave"), std::string::npos) << detail;
    EXPECT_EQ(count_lines("Spielstand "), 1u);
    click(app, 400, 300);
    EXPECT_FALSE(app.front->front.dialog) << "a click closes the box";
}

// A won mission opens the next one of its campaign, also after the program starts again; a lost one opens
// nothing. Leaving the game brings back the menu's music.
TEST_F(MenuSuite, AWonMissionOpensTheNextOneAlsoAfterARestart) {
    constexpr unsigned CAMPAIGN_SCREEN = 8;
    constexpr std::uint16_t SECOND = 2045, THIRD = 2046;  // the Roman missions after the first
    const auto play = [&](App& app, std::uint16_t mission, bool win) {
        press(app, mission);  // its briefing
        press(app, 2056);     // start
        ASSERT_TRUE(app.scene);
        EXPECT_EQ(app.campaign, front::campaign::ROMAN);
        if (app.audio) {
            EXPECT_FALSE(app.audio->menu());
        }
        sim::World& world = app.scene->map.world;
        world.game_over = true;
        world.winner = static_cast<std::uint8_t>(world.players.at(app.local).team + (win ? 0 : 1));
        app.ui_action(ui::action::EndGame{});
        ASSERT_FALSE(app.scene);
        ASSERT_TRUE(app.front);
        EXPECT_EQ(app.campaign, 0);
        app.front->front.open(app.installation, CAMPAIGN_SCREEN);
    };

    App app = menu_app({});
    ASSERT_TRUE(app.audio);
    press(app, 2531);  // single player
    press(app, 2401);  // the campaigns
    ASSERT_EQ(app.front->front.screen, front::screen::CAMPAIGN);
    EXPECT_FALSE(offered(app, SECOND));
    play(app, 2044, true);
    EXPECT_TRUE(app.audio->menu());
    EXPECT_TRUE(offered(app, SECOND));
    EXPECT_FALSE(offered(app, THIRD));
    EXPECT_EQ(config::load(*config::path()).int_value("Campaign1"), 1);

    App again = menu_app();
    again.front->front.open(again.installation, CAMPAIGN_SCREEN);
    EXPECT_TRUE(offered(again, SECOND)) << "the progress is kept in the settings";
    play(again, SECOND, false);
    EXPECT_FALSE(offered(again, THIRD));
    EXPECT_EQ(config::load(*config::path()).int_value("Campaign1"), 1);
}

// A won mission stays won however the player leaves: the progress is written when the game is won, so
// closing the window, quitting the game or a program that ends without leaving all keep it.
TEST_F(MenuSuite, AWinIsKeptWhicheverWayThePlayerLeaves) {
    struct Case {
        const char* name;
        std::function<void(App&)> leave;
    };
    const Case cases[] = {
        {"the window closed", [this](App& app) { app.window_event(loop, event::CloseRequested{}); }},
        {"a frame, then the program ends", [this](App& app) { frame(app, std::chrono::milliseconds(16)); }},
        {"the game's quit", [](App& app) { app.ui_action(ui::action::Quit{}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config::save(GameSettings{});
        App app = menu_app();
        press(app, 2531);  // single player
        press(app, 2401);  // the campaigns
        press(app, 2044);  // the first Roman mission's briefing
        press(app, 2056);  // start
        ASSERT_TRUE(app.scene);
        sim::World& world = app.scene->map.world;
        world.game_over = true;
        world.winner = world.players.at(app.local).team;
        c.leave(app);
        EXPECT_EQ(config::load(*config::path()).int_value("Campaign1"), 1);
    }
}

// A start that cannot build its game goes back to the menu, whose box says why, instead of leaving the
// window black: from the command line and from the menu, for a map the data lacks or without the map key.
TEST_F(MenuSuite, AStartThatFailsShowsTheMenuWithTheReason) {
    const std::string gone = "map/multiplayer/gone.map";
    const std::string mission = "map/campaign/roman01.map";
    std::vector<std::string> maps = menu_maps();
    maps.push_back(gone);
    const auto in_box = [&](const App& app, const std::string& reason) {
        EXPECT_FALSE(app.scene);
        ASSERT_TRUE(app.front);
        ASSERT_TRUE(app.front->front.dialog);
        EXPECT_EQ(app.front->front.dialog->first, app.front->front.text(2028));
        EXPECT_TRUE(app.front->front.dialog->second.starts_with(reason + ": "))
            << app.front->front.dialog->second;
        EXPECT_NE(std::ranges::find(lines, app.front->front.dialog->second + "\n"), lines.end())
            << "the same line on standard error";
    };
    struct Case {
        std::string name;
        std::string map;
        bool key;
    };
    for (const Case& c : {Case{"a map the data lacks", gone, true}, Case{"no map key", mission, false}}) {
        SCOPED_TRACE(c.name);
        std::optional<testkit::ScopedMapKey> no_key;
        if (!c.key) no_key.emplace(std::nullopt);
        Args args{.mute = true};
        args.map = c.map;
        const auto at = std::ranges::find(maps, c.map);
        ASSERT_NE(at, maps.end());
        App app = menu_app(args, maps, static_cast<std::size_t>(at - maps.begin()));
        in_box(app, c.map);
        click(app, 400, 300);
        EXPECT_FALSE(app.front->front.dialog) << "the menu answers: a click closes the box";
    }

    App app = menu_app();
    press(app, 2531);
    press(app, 2401);
    press(app, 2044);
    testkit::ScopedMapKey no_key{std::nullopt};
    press(app, 2056);
    in_box(app, mission);
}

// While the menu searches for LAN games or holds a session, frames keep coming without input, so found
// games and lobby changes show; the wheel scrolls the list of found games.
TEST_F(MenuSuite, TheNetworkScreensRunWithoutInputAndTheirListScrolls) {
    testkit::EnvGuard port{"QX_DISCOVERY_PORT",
                           std::to_string(20000 + static_cast<unsigned>(::getpid()) % 20000)};
    const auto runs_on = [&](App& app) {
        time.advance(std::chrono::seconds(1));
        app.about_to_wait(loop);
        return loop.polling;
    };
    App app = menu_app();
    EXPECT_FALSE(runs_on(app)) << "the main screen waits for input";

    app.front->front.open(app.installation, front::screen::LAN_SEARCH);
    ASSERT_EQ(app.front->front.screen, front::screen::LAN_SEARCH);
    ASSERT_TRUE(app.front->front.net && app.front->front.net->finder);
    EXPECT_TRUE(runs_on(app));

    // Twelve games found, each hosted on a machine of its own (the list keeps only a few answers per
    // sender): the eight rows scroll by the wheel over the list, and no further than its end.
    net::Finder& finder = *app.front->front.net->finder;
    for (std::uint16_t k = 0; k < 12; ++k) {
        net::Offer offer;
        offer.game = fmt::format("Spiel {}", k);
        offer.port = static_cast<std::uint16_t>(30000 + k);
        const std::string json = net::to_json(offer);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(json.data());
        ASSERT_TRUE(
            finder.take({bytes, json.size()}, net::Address{0x0A000001u + k, 47610}, net::Clock::now()));
    }
    const formats::Element* row = app.front->front.element(2277);
    ASSERT_NE(row, nullptr);
    const auto w = static_cast<float>(app.surface->config.width);
    const auto h = static_cast<float>(app.surface->config.height);
    const float s = front::menu_scale(w, h);
    const float ox = std::floor((w / s - 800) / 2), oy = std::floor((h / s - 600) / 2);
    app.window_event(loop, event::PointerMoved{(float(row->x) + 4 + ox) * s, (float(row->y) + 4 + oy) * s});
    for (const auto& [delta, scrolled] : {std::pair{-1.0f, 1u}, std::pair{-10.0f, 4u}, std::pair{2.0f, 2u}}) {
        app.window_event(loop, event::Wheel{delta});
        EXPECT_EQ(app.front->front.lan_scroll, scrolled) << delta;
    }

    app.window_event(loop, KeyEvent{.key = NamedKey::Escape, .pressed = true});
    EXPECT_NE(app.front->front.screen, front::screen::LAN_SEARCH);
    EXPECT_FALSE(runs_on(app)) << "off the search screen";

    app.front->front.open(app.installation, front::screen::LAN_LOBBY);
    ASSERT_TRUE(app.front->front.net && app.front->front.net->session) << "hosting";
    EXPECT_TRUE(runs_on(app));
}

TEST_F(MenuSuite, EscapeAndQuitFromTheMenu) {
    App app = menu_app();
    press(app, 2548);
    EXPECT_EQ(app.front->front.screen, front::screen::TUTORIALS);
    app.window_event(loop, KeyEvent{.key = NamedKey::Escape, .pressed = true});
    EXPECT_EQ(app.front->front.screen, front::screen::MAIN);
    EXPECT_FALSE(loop.exited);
    press(app, 2533);
    EXPECT_TRUE(loop.exited);
}

TEST_F(MenuSuite, ATutorialStartsFromTheMenu) {
    App app = menu_app();
    press(app, 2548);
    press(app, 2798);
    EXPECT_FALSE(app.front);
    ASSERT_TRUE(app.scene);
    EXPECT_EQ(app.maps[app.map_index], "map/tutorial/tutorial1.map");
    EXPECT_EQ(app.campaign, 0);
}

TEST_F(MenuSuite, TheLobbyBecomesTheWorldsSetup) {
    const assets::Installation inst = menu_install();
    const auto info = front::map_info(inst, "map/singleplayer/grenzland.map");
    ASSERT_TRUE(info);
    net::Lobby lobby = net::Lobby::create(*info, false, "Ada", 2, 2);
    lobby.mode = 2;
    lobby.slots[1].kind = net::slot_kind::Closed{};
    const auto setup = game_setup(inst, lobby);
    ASSERT_TRUE(setup) << setup.error().full();
    EXPECT_EQ(setup->mode, sim::GameMode::Cooperation);
    ASSERT_EQ(setup->players.size(), 2u);
    EXPECT_FALSE(setup->players[0].closed);
    EXPECT_EQ(setup->players[0].team, 1);
    EXPECT_TRUE(setup->players[1].closed);
    EXPECT_EQ(setup->players[1].team, 2);
    EXPECT_TRUE(setup->players[1].kit.empty());
}

TEST_F(MenuSuite, MenuShotsOfScreensAndClicks) {
    std::vector<std::string> out;
    ASSERT_TRUE(shot({.front = 8}, "campaign.png", out));
    const auto picture = test::read_png(shots.path() / "campaign.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 400u);
    EXPECT_TRUE(out.empty());

    // A quit click is reported and the picture is still taken; a missing save is reported in the menu.
    Args quit;
    quit.click = {Point{400, 150 + 7 * 44 + 17}};
    ASSERT_TRUE(shot(quit, "quit.png", out));
    EXPECT_EQ(out, (std::vector<std::string>{"Beenden\n"}));
    EXPECT_TRUE(fs::exists(shots.path() / "quit.png"));
}

TEST_F(MenuSuite, AClickThatStartsATutorialRunsTheGame) {
    std::vector<std::string> out;
    Args args;
    args.front = 11;
    args.ticks = 5;
    args.click = {Point{190, 115}, Point{400, 150}};
    const auto result = shot(args, "tutorial.png", out);
    ASSERT_TRUE(result) << result.error().full();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front(), "Start: map/tutorial/tutorial1.map (Schwierigkeit 0)\n");
    EXPECT_TRUE(fs::exists(shots.path() / "tutorial.png"));
}

}  // namespace
}  // namespace qx::game
